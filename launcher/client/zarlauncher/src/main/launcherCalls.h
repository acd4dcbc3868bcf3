// What the launcher main function reaches outside itself, and the pure
// decisions it makes, apart for its tests.
#pragma once

#include "launcherMain.h"

#include <stdint.h>
#include <string>
#include <vector>

class DataBlock;
class KoConfig;
class KoPath;

namespace launcher_main
{
// What the main function reaches outside itself, one entry each, so that its
// order, its loop and its decisions can be driven without a display, a clock
// or new processes. calls() starts with the real ones.
struct Calls
{
  // Monotonic microseconds; sleeps of the loop.
  int64_t (*now_usec)();
  void (*sleep_usec)(int usec);
  // The running executable's path.
  KoPath (*exe_path)();

  bool (*app_init)(KoConfig &cmd);
  void (*app_shutdown)(bool save_config);
  bool (*enable_crash_reports)();
  void (*shutdown_crash_reports)();

  void (*steam_init)(int app_id);
  void (*steam_update)();
  void (*steam_shutdown)();

  // Texture factories, the video procedure and the first start of the
  // restart procedures; then whether the 3D driver came up.
  void (*start_video)(const char *window_class, int show_mode, const char *title);
  bool (*video_inited)();
  // Pictures, keyboard, mouse, the joystick procedure, the touch switch and
  // the shaders, started with every other procedure.
  void (*start_devices)(bool touch_screen, const char *shaders);
  void (*reset_spent_work_time)();
  void (*work_cycle)();
  void (*shutdown_game)(int flags);

  bool (*script_init)();
  bool (*script_run)(const char *name, bool *ok, DataBlock *blk);
  void (*script_shutdown)();
  void (*gui_init)();
  void (*gui_shutdown)();

  void (*info_message)(const char *text_key, const char *caption_key);
  void (*error_message)(const char *text_key, const char *caption_key);
  // Starts a program without waiting, the arguments one each; a non-empty
  // `token` goes to the child in the environment variable
  // "TORVEX_ONETIME_TOKEN" only.
  bool (*execute)(const char *program, const std::vector<std::string> &args, const char *token);
  // A file of the launcher's images into `out`.
  bool (*image_file)(const char *name, std::string &out);
  // Whether the default joystick is connected (false without a driver).
  bool (*joystick_connected)();
  // The native box that tells why the start failed (none without a display).
  void (*start_failure_box)(const char *text);
};
Calls &calls();
// Puts the real calls back.
void reset_calls();

// Where a restarted launcher finds the partner token.
constexpr const char TOKEN_ENV[] = "TORVEX_ONETIME_TOKEN";

// The command line without the partner-platform arguments, which no parser
// may log or take as a value.
std::vector<const char *> arguments_without_partner_values(int argc, char **argv);
// The self-restart's arguments: the user id alone ("/viewer_id=..."), when
// both partner values are known; none otherwise.
std::vector<std::string> restart_arguments(const char *user_id, const char *token);
// The SHA-256 of the bytes in lower-case hexadecimal, as
// "torvex_selfupdater.sha256" holds it.
std::string sha256_hex(const std::string &data);
// Whether the self-updater at `path` may be started: owned by this user,
// writable by no one else, a regular file, and its SHA-256 equal to the
// digest text (hexadecimal, first word). Says why not in `why`.
bool self_updater_trusted(const char *path, const std::string &digest_text, std::string &why);
} // namespace launcher_main
