// The engine's script machine: starting and closing it, running script files
// through the engine's file layer (once or again), executing script text, and
// the list of the files that ran.
#pragma once

#include <generic/zar_tab.h>
#include <squirrel.h>

class SquirrelObject;
class SquirrelError;

namespace bindsquirrel
{
// Opens the machine through the binding kit, adds array.find, and sends
// everything scripts print to the log under "SQRL".
void init_vm(unsigned flags = 0);
HSQUIRRELVM get_vm();
// Every reloadable registration must be undone first.
void close_vm(bool flag = false);
void extend_sq_base_lib(HSQUIRRELVM v);

// Runs one script file, trying the name and then the name with ".nut". True
// when it ran or was empty; a missing file is logged and answers false. A
// failure goes to squirrel_error_handler when one is set, else it is fatal.
bool run_script(const char *name);
// Runs the file (under the include path) unless it already ran.
void include_once(const char *name);
void set_include_path(const char *path);
const char *get_include_path();
// Compiles and runs the text as "console_buffer" with `self` as this (the
// root table when null). Null on success (the value goes to `result`), else
// the error's description.
const char *exec_script_code(const char *code, SquirrelObject *result = nullptr, SquirrelObject *self = nullptr);
// The names of the files that ran, in the order they first ran.
void get_run_files(Tab<const char *> &out);

extern void (*squirrel_error_handler)(const SquirrelError &e);
} // namespace bindsquirrel
