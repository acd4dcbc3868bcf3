// Run by the restart test. First run: quits with code 7 and a restart. The
// restarted run (marked through the environment) writes its argument count,
// its arguments (one per line, in brackets) and its running program's path
// to the file named by its first argument, then exits with 0.
#include <kernel/fatal.h>
#include <startup/globals.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char **argv)
{
  zgs_init_argv(argc, argv);
  // From here on the process's own vector is the title area: read the stored copy.
  argv = zgs_argv;
  if (argc < 2 || !argv[1]) return 2;
  if (!getenv("ZAR_RESTARTED"))
  {
    setenv("ZAR_RESTARTED", "1", 1);
    quit_game(7, true);
  }
  FILE *f = fopen(argv[1], "w");
  if (!f) return 3;
  fprintf(f, "%d\n", argc);
  for (int i = 0; i < argc; i++) fprintf(f, "[%s]\n", argv[i] ? argv[i] : "");
  fprintf(f, "exe=%s\n", zgs_get_exe_path());
  fclose(f);
  return 0;
}
