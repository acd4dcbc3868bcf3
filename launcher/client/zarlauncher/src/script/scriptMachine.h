// The launcher's script machine: "script.nut" from the launcher's images run
// once over the launcher's natives, then the host's calls into its global
// functions (start, work cycle, close, GUI handlers). Main thread only.
#pragma once

class DataBlock;
namespace zagui
{
class Object;
}

namespace script
{
// Creates the machine, registers the natives and runs the script's top level.
// False (and app::return_code 1) when the script is missing, does not compile
// or a binding error stops the set-up.
bool init();
// Closes the machine; harmless without one.
void shutdown();

// Calls the root-table function `name` with the root table as this. True when
// it was found and called, whatever the script then did; `result` receives
// the function's value by truthiness.
bool run_function(const char *name);
bool run_function(const char *name, bool *result);
// The block goes in as a "DataBlock" instance the script does not own.
bool run_function(const char *name, bool *result, DataBlock *blk);
// The element goes in as a "ZaGuiObject" instance over its weak handle.
bool run_function(const char *name, zagui::Object *obj);

// Fault injection for tests: called at the end of the native registration,
// where a binding error would stop the set-up.
extern void (*after_register_natives)();
} // namespace script
