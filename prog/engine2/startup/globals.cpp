// The stored command line and the running program's resolved path.
#include <startup/zarvoGlobals.h>

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int zgs_argc = 0;
char **zgs_argv = nullptr;

static char exe_path[4096];

static void free_argv()
{
  if (!zgs_argv) return;
  for (int i = 0; i < zgs_argc; i++) free(zgs_argv[i]);
  free(zgs_argv);
  zgs_argv = nullptr;
  zgs_argc = 0;
}

void zgs_init_argv(int argc, char **argv)
{
  free_argv();
  if (argc < 0) argc = 0;
  zgs_argv = (char **)calloc((size_t)argc + 1, sizeof(char *));
  for (int i = 0; i < argc; i++) zgs_argv[i] = argv[i] && argv[i][0] ? strdup(argv[i]) : nullptr;
  zgs_argc = argc;

  // Recorded now: after a self-update replaced the file, the link would read "(deleted)".
  ssize_t n = readlink("/proc/self/exe", exe_path, sizeof(exe_path) - 1);
  exe_path[n > 0 ? n : 0] = 0;
  static bool registered = false;
  if (!registered)
  {
    registered = true;
    atexit(free_argv);
  }
}

const char *zgs_get_exe_path()
{
  return exe_path;
}
