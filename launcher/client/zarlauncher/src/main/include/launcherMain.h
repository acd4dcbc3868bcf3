// The launcher's entry and main function: the start-up order of the engine,
// the application layer, the video and input devices, the script machine and
// the GUI; the main loop with its watchdog ping, script cycle and restart
// marker; the exit sequence, run once; the self-restart and the start of the
// self-updater. Main thread only.
#pragma once

#include <util/restartProc.h>

// The launcher main function: starts everything, runs the loop until an exit
// is requested, shuts down and answers the process exit code. The integer is
// the window's show mode; the flag is not used.
int ZarvoWinMain(int show_mode, bool unused);
// The engine's start-up hook; nothing to do here.
void ZarvoWinMainInit(int show_mode, bool unused);

// Takes the partner token a restarting launcher left in the environment
// ("TORVEX_ONETIME_TOKEN") out of it, for the main function. The entry calls
// it before the engine takes the environment over; the main function calls it
// too, for callers that do not.
void launcher_take_token_from_environment();

// The base paths of the file layer from the command line: each "addpath"
// value in order (a relative one taken from the current folder), then the
// empty base path.
void zarvo_init_base_path();
// Changes the current folder to "rootdir" when the option is given.
void zarvo_change_root_directory();

// The updater library's debug sink: each line into the engine log.
void kovala_debug_to_log(const char *text);
// The exit sequence, also the engine's post-shutdown hook: runs once, later
// calls do nothing.
void launcher_post_shutdown();

// The launcher's joystick restart procedure: the composite of the Steam
// controller driver and the Linux joystick driver.
class LauncherJoystickRestartProc final : public SRestartProc
{
public:
  LauncherJoystickRestartProc() : SRestartProc(5, 100) {}
  const char *procname() override { return "LauncherJoystick"; }
  void startup() override;
  void shutdown() override;
};
// The one instance, created on first use and kept for the process.
LauncherJoystickRestartProc &launcher_joystick_restart_proc();
