// The stored command line. zgs_argv holds zgs_argc owned copies and a final
// null; an empty argument is held as a null entry.
#pragma once

extern int zgs_argc;
extern char **zgs_argv;

// Stores a copy of the command line and records the running program's
// resolved path, which restart in place executes.
void zgs_init_argv(int argc, char **argv);
// The resolved path of the running program ("" when it could not be read).
const char *zgs_get_exe_path();
