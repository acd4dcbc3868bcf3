// The launcher program: the process entry over the launcher main function.
#include "launcherMain.h"
#include "logSystem.h"

#include <kernel/hooks.h>
#include <kernel/log.h>
#include <kernel/refTime.h>
#include <kernel/zarvoException.h>
#include <osApiWrappers/dbgStr.h>
#include <startup/globals.h>
#include <startup/settingsBlk.h>

#include <stdio.h>
#include <string.h>

#ifndef ZARVO_VERSION_TEXT
// Applies when the build passes no version of its own. The --version answer then prints this text,
// so the option works in any build.
#define ZARVO_VERSION_TEXT "zarvo (no version)"
#endif

namespace
{
const char USAGE[] = "Usage: zarlauncher [options]\n"
                     "The Torvex launcher: keeps the game current and starts it.\n"
                     "\n"
                     "Engine options:\n"
                     "  -noeh                    no hardware-exception handler\n"
                     "  -addpath:DIR             one more folder to look files up in (repeatable)\n"
                     "  -rootdir:DIR             change to DIR first\n"
                     "  -copy_log_to_stdout      write the log to standard output too\n"
                     "Launcher options:\n"
                     "  -log_dir DIR             the log folder\n"
                     "  -dontrunstartapp         do not start the self-updater\n"
                     "  -nocheck                 allow a second running launcher\n"
                     "  -silentupdate, -justupdate, -uninstall\n"
                     "  -execute \"PROGRAM ARGS\"  run PROGRAM of the launcher's folder after exit\n"
                     "  /viewer_id=ID /onetime_token=TOKEN   partner-platform login\n"
                     "\n"
                     "  --help                   this text\n"
                     "  --version                the build's version\n";
} // namespace

int main(int argc, char **argv)
{
  // Answered before anything starts: no log, image or display is touched.
  for (int i = 1; i < argc; i++)
  {
    // The whole argument must match, and the first of the two options wins: "-nocheck --version
    // --help" prints the version and returns 0.
    if (strcmp(argv[i], "--help") == 0)
    {
      fputs(USAGE, stdout);
      return 0;
    }
    if (strcmp(argv[i], "--version") == 0)
    {
      puts(ZARVO_VERSION_TEXT);
      return 0;
    }
  }

  // Comes before zgs_init_argv, the step at which the engine takes over the arguments and the
  // environment.
  launcher_take_token_from_environment();
  measure_cpu_freq(nullptr);
  // The option lookups and the two folder steps below read the arguments stored here, so none of
  // them may move above this line.
  zgs_init_argv(argc, argv);
  zgs_report_fatal_error = &messagebox_report_fatal_error;
  apply_hinstance(nullptr, nullptr);
  if (!zgs_get_argv("noeh", "")) ZarvoHwException::setHandler("main");
  default_crt_init_kernel_lib();
  // Relative -addpath folders are resolved against the current folder, so this runs before
  // -rootdir changes it: started in /a with -addpath:x and -rootdir:/b, the path is /a/x/.
  zarvo_init_base_path();
  zarvo_change_root_directory();
  start_classic_debug_system(launcher_init_log_system(".torvex_launcher_logs", "log"), true, false, 0, false);
  if (zgs_get_argv("copy_log_to_stdout", "")) set_debug_console_handle(stdout);

  // Lives until ZarvoWinMain has returned, so the settings outlast the whole run.
  ZarvoSettingsBlkHolder settings;
  default_crt_init_core_lib();
  return ZarvoWinMain(0, false);
}
