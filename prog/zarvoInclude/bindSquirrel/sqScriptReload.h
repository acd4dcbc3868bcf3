// Hot reload of script files: changed files are run again, and the function
// handles and class instances the host registered are moved over to the
// functions and classes now found at the same key paths from the root table.
#pragma once

#include <squirrel.h>

class SquirrelObject;

namespace bindsquirrel
{
// The handle (host-owned, kept by address while registered) follows the
// function found at its key path after each reload.
void register_reloadable_function(SquirrelObject *func);
void unregister_reloadable_function(SquirrelObject *func);
// The value (host-owned, kept by address) must hold an instance; it is moved
// to the class found at its class's key path after each reload.
void register_reloadable_class_instance(tagSQObject *inst);
void unregister_reloadable_class_instance(tagSQObject *inst);
// Called regularly with the seconds since the last call; about every 1.3 s it
// runs again each script file whose modification time changed since it ran.
// True when a file was run again.
bool check_changed_script_files(float dt);
} // namespace bindsquirrel
