// The launcher main function: start-up, main loop, exit sequence, restart.
#include "launcherCalls.h"

#include "app.h"
#include "crashHooks.h"
#include "fileManager.h"
#include "guiHost.h"
#include "osLinux.h"
#include "scriptMachine.h"

#include <3d/createTexFactory.h>
#include <3d/drv3d.h>
#include <3d/picMgr.h>
#include <coreUtil/settings.h>
#include <humanInput/keyboardDrv.h>
#include <humanInput/mouseDrv.h>
#include <ioSys/dataBlock.h>
#include <ioSys/memIo.h>
#include <kernel/fatal.h>
#include <kernel/hooks.h>
#include <kernel/log.h>
#include <osApiWrappers/basePath.h>
#include <osApiWrappers/localConv.h>
#include <shaders/shadersRestart.h>
#include <startup/globals.h>
#include <startup/inpDevDrv.h>
#include <steam/steamapi.h>
#include <workCycle/videoInit.h>
#include <workCycle/workCycle.h>

#include "koConfig.h"
#include "koDebug.h"
#include "koFs.h"
#include "koPath.h"
#include "koWatchdog.h"

#include <openssl/evp.h>
#include <osApiWrappers/msgBox.h>

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#ifndef ZARVO_LAUNCHER_STEAM_APP_ID
#define ZARVO_LAUNCHER_STEAM_APP_ID 0
#endif

namespace launcher_main
{
namespace
{
const char VIEWER_ID[] = "/viewer_id=";
const char ONETIME_TOKEN[] = "/onetime_token=";
const size_t VIEWER_ID_LEN = sizeof(VIEWER_ID) - 1;
const size_t ONETIME_TOKEN_LEN = sizeof(ONETIME_TOKEN) - 1;
const int ALL_PROCS = 0x3fffffff;
const int INPUT_PROCS = 4;
const int64_t USEC_PER_SEC = 1000000;
const int LOOP_SLEEP_USEC = 30000;

std::string to_hex(const unsigned char *bytes, unsigned n)
{
  static const char HEX[] = "0123456789abcdef";
  std::string hex;
  for (unsigned i = 0; i < n; i++) hex += HEX[bytes[i] >> 4], hex += HEX[bytes[i] & 15];
  return hex;
}

bool starts_with(const char *s, const char *prefix, size_t n)
{
  return s && strncmp(s, prefix, n) == 0;
}

int64_t real_now_usec()
{
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * USEC_PER_SEC + ts.tv_nsec / 1000;
}

void real_sleep_usec(int usec)
{
  usleep(useconds_t(usec));
}

void real_start_video(const char *window_class, int show_mode, const char *title)
{
  register_common_game_tex_factories();
  register_common_tool_tex_factories();
  zarvo_init_video(window_class, show_mode, nullptr, title, 1, nullptr);
  startup_game(ALL_PROCS);
}

bool real_video_inited()
{
  return d3d::is_inited();
}

void real_start_devices(bool touch_screen, const char *shaders)
{
  PictureManager::init(nullptr);
  zarvo_init_keyboard_win();
  zarvo_init_mouse_win();
  LauncherJoystickRestartProc &joystick = launcher_joystick_restart_proc();
  if (!find_restart_proc(&joystick)) add_restart_proc(&joystick);
  HumanInput::stg_mouse.touchScreen = touch_screen;
  startup_shaders(shaders, 255);
  startup_game(ALL_PROCS);
  zarvo_common_startup();
}

void real_shutdown_game(int flags)
{
  // The pictures real_start_devices' manager loaded go before the driver does.
  if (flags == ALL_PROCS) PictureManager::release();
  shutdown_game(flags);
}

void real_steam_init(int app_id)
{
  steamapi::init(app_id);
}

bool real_script_run(const char *name, bool *ok, DataBlock *blk)
{
  if (blk) return script::run_function(name, ok, blk);
  if (ok) return script::run_function(name, ok);
  return script::run_function(name);
}

bool real_execute(const char *program, const std::vector<std::string> &args, const char *token)
{
  // The child takes the token from its environment: in its arguments every
  // user of the machine could read it.
  const bool withToken = token && *token;
  if (withToken) setenv(TOKEN_ENV, token, 1);
  const bool ok = os::shell_execute_argv(program, args, nullptr, args.size());
  if (withToken) unsetenv(TOKEN_ENV);
  return ok;
}

bool real_image_file(const char *name, std::string &out)
{
  MemGeneralLoadCB *f = app::file_manager ? app::file_manager->getFileHandle(name) : nullptr;
  if (!f) return false;
  out.assign((const char *)f->data(), size_t(f->size()));
  return true;
}

bool real_joystick_connected()
{
  HumanInput::IGenJoystick *joy = global_cls_drv_joy ? global_cls_drv_joy->getDefaultJoystick() : nullptr;
  return joy && joy->isConnected();
}

void real_start_failure_box(const char *text)
{
  os_message_box(text, "Torvex Launcher", GUI_MB_OK);
}

const Calls REAL_CALLS = {
    &real_now_usec,
    &real_sleep_usec,
    &KoFs::getCurrentExePath,
    &app::init,
    &app::shutdown,
    &enable_breakpad,
    &shutdown_breakpad,
    &real_steam_init,
    &steamapi::update,
    &steamapi::shutdown,
    &real_start_video,
    &real_video_inited,
    &real_start_devices,
    &zarvo_reset_spent_work_time,
    &zarvo_work_cycle,
    &real_shutdown_game,
    &script::init,
    &real_script_run,
    &script::shutdown,
    &gui::init,
    &gui::shutdown,
    &os::info_message,
    &os::error_message,
    &real_execute,
    &real_image_file,
    &real_joystick_connected,
    &real_start_failure_box,
};
Calls current_calls = REAL_CALLS;

// How far the start-up came: the exit sequence stops what was started.
enum class Stage
{
  NONE,
  APP,
  VIDEO,
  SCRIPT,
  GUI,
  RUNNING,
};
Stage stage = Stage::NONE;

KoPath marker_path;

// Whether the launcher's last steps (the Steam layer's shutdown and the exit
// line) ran: the end of the loop or the engine's quit path, whichever ends
// the process, runs them once, so that every way out ends the log alike.
bool finished = false;

void finish_exit(int code)
{
  if (finished) return;
  finished = true;
  current_calls.steam_shutdown();
  debug("Will exit with code %d", code);
}

// A start that ends before the window tells the user why where they look:
// on standard error, and in a box when there is a display. The log alone
// is a hidden file.
void report_start_failure()
{
  if (app::start_failure.empty()) return;
  fprintf(stderr, "zarlauncher: %s\n", app::start_failure.c_str());
  fflush(stderr);
  current_calls.start_failure_box(app::start_failure.c_str());
}

int exit_with_code(int code)
{
  debug("Exit app with code %d", code);
  return code;
}

// A start-up step failed: what already runs stops, so that no thread of
// ours outlives the return.
int fail_start(int code)
{
  launcher_post_shutdown();
  current_calls.steam_shutdown();
  return exit_with_code(code);
}

std::string pending_token;
bool token_taken = false;

void log_and_take_partner_values(int argc, char **argv)
{
  launcher_take_token_from_environment();
  if (!pending_token.empty()) ostrelToken.setStr(pending_token.c_str());
  pending_token.clear();
  token_taken = false;
  for (int i = 0; i < argc; i++)
  {
    const char *arg = argv[i] ? argv[i] : "";
    const bool isToken = starts_with(arg, ONETIME_TOKEN, ONETIME_TOKEN_LEN);
    debug("Command line argument: %s ", isToken ? ONETIME_TOKEN : arg);
    if (starts_with(arg, VIEWER_ID, VIEWER_ID_LEN))
      ostrelUserId.setStr(arg + VIEWER_ID_LEN);
    else if (isToken)
      ostrelToken.setStr(arg + ONETIME_TOKEN_LEN);
  }
}

int steam_app_id(const KoConfig &config)
{
  const std::string &text = config.getStr("steam_appid");
  if (!text.empty())
  {
    char *end = nullptr;
    errno = 0;
    const long id = strtol(text.c_str(), &end, 10);
    if (errno == 0 && end && !*end && id > 0 && id <= 0x7fffffff) return int(id);
    debug("steam_appid \"%s\" is no application id, using %d", text.c_str(), ZARVO_LAUNCHER_STEAM_APP_ID);
  }
  return ZARVO_LAUNCHER_STEAM_APP_ID;
}

const char *property_text(const String &s)
{
  return s.str() ? s.str() : "";
}

void start_self_updater()
{
  if (KoFs::fileExists(marker_path))
  {
    if (KoFs::removeFile(marker_path))
      debug("Removed file: %s", marker_path.c_str());
    else
      debug("Failed to remove file: %s", marker_path.c_str());
  }
  debug("Will launch startapp now.");

  const KoPath path = KoPath::combine(app::current_dir, "torvex_selfupdater");
  std::string digest, why;
  bool trusted = false;
  struct stat st;
  if (stat(path.c_str(), &st) != 0)
    debug("Couldn't get file attributes of %s", path.c_str());
  else if (!current_calls.image_file("torvex_selfupdater.sha256", digest))
    debug("No torvex_selfupdater.sha256 in the launcher's images: %s is not started", path.c_str());
  else if (!self_updater_trusted(path.c_str(), digest, why))
    debug("%s is not started: %s", path.c_str(), why.c_str());
  else
    trusted = true;
  if (trusted && !(st.st_mode & S_IXUSR) && chmod(path.c_str(), (st.st_mode & 07777) | S_IXUSR) != 0)
    debug("Couldn't set Executable attribute to %s", path.c_str());

  const char *appId = app::properties ? property_text(app::properties->appId) : "";
  const char *version = app::properties ? property_text(app::properties->version) : "";
  const std::vector<std::string> args = {
      "-notify_user_about_failure", "-appid", appId, "-localversion", version, "-execpath", "launcher"};
  if (!trusted || !current_calls.execute(path.c_str(), args, nullptr))
    debug("Warning: failed to run startapp. Launcher self update is unavailable");
}

// One turn's periodic work: the script cycle each second, the restart marker
// every three.
struct LoopTimers
{
  int64_t cycleOrigin, markerOrigin;

  void cycle()
  {
    Calls &c = current_calls;
    if ((c.now_usec() - cycleOrigin) / USEC_PER_SEC >= 1)
    {
      const bool connected = c.joystick_connected();
      if (app::properties) app::properties->joystickActive = connected;
      c.script_run("scriptWorkCycle", nullptr, nullptr);
      cycleOrigin = c.now_usec();
    }
    if ((c.now_usec() - markerOrigin) / USEC_PER_SEC > 2)
    {
      markerOrigin = c.now_usec();
      if (KoFs::fileExists(marker_path)) on_marker();
    }
  }

  static void on_marker()
  {
    app::watchdog_enable(false);
    current_calls.info_message("launcher_update_ready", "Torvex Launcher");
    app::restart_on_exit = true;
    app::exit_requested = true;
    app::watchdog_enable(true);
    if (KoFs::removeFile(marker_path))
      debug("File \"%s\" was removed successfully", marker_path.c_str());
    else
    {
      // The new launcher would find the marker again and restart at once.
      debug("Failed to remove \"%s\" file", marker_path.c_str());
      app::restart_on_exit = false;
    }
  }
};

void restart_launcher()
{
  debug("Restarting launcher!");
  const std::vector<std::string> args = restart_arguments(ostrelUserId.str(), ostrelToken.str());
  const char *exe = app::properties ? property_text(app::properties->exePath) : "";
  // The new launcher checks for a running one before this one has ended.
  os::release_instance_lock();
  current_calls.execute(exe, args, args.empty() ? nullptr : ostrelToken.str());
}
} // namespace

Calls &calls()
{
  return current_calls;
}

void reset_calls()
{
  current_calls = REAL_CALLS;
}

std::vector<const char *> arguments_without_partner_values(int argc, char **argv)
{
  std::vector<const char *> out;
  for (int i = 0; i < argc; i++)
  {
    const char *arg = argv[i] ? argv[i] : "";
    if (i > 0 && (starts_with(arg, VIEWER_ID, VIEWER_ID_LEN) || starts_with(arg, ONETIME_TOKEN, ONETIME_TOKEN_LEN))) continue;
    out.push_back(arg);
  }
  return out;
}

std::string sha256_hex(const std::string &data)
{
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  if (EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr) != 1) return {};
  return to_hex(md, len);
}

std::vector<std::string> restart_arguments(const char *user_id, const char *token)
{
  if (!user_id || !*user_id || !token || !*token) return {};
  return {std::string(VIEWER_ID) + user_id};
}

bool self_updater_trusted(const char *path, const std::string &digest_text, std::string &why)
{
  // The expected digest: the first word, in hexadecimal.
  size_t b = 0;
  while (b < digest_text.size() && isspace((unsigned char)digest_text[b])) b++;
  size_t e = b;
  while (e < digest_text.size() && isxdigit((unsigned char)digest_text[e])) e++;
  if (e - b != 64 || (e < digest_text.size() && !isspace((unsigned char)digest_text[e])))
  {
    why = "torvex_selfupdater.sha256 holds no SHA-256 digest";
    return false;
  }
  std::string expected = digest_text.substr(b, 64);
  for (char &ch : expected) ch = char(tolower((unsigned char)ch));

  // The checks and the digest are of one and the same opened file.
  const int fd = open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
  {
    why = std::string("cannot be opened (") + strerror(errno) + ")";
    return false;
  }
  struct stat st;
  bool ok = fstat(fd, &st) == 0;
  if (!ok)
    why = "cannot be examined";
  else if (!S_ISREG(st.st_mode))
    why = "is no regular file", ok = false;
  else if (st.st_uid != geteuid())
    why = "is owned by another user", ok = false;
  else if (st.st_mode & (S_IWGRP | S_IWOTH))
    why = "is writable by group or others", ok = false;

  std::string actual;
  if (ok)
  {
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    ok = ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1;
    char buf[65536];
    for (ssize_t n; ok && (n = read(fd, buf, sizeof(buf))) != 0;)
    {
      if (n < 0 && errno == EINTR) continue;
      ok = n > 0 && EVP_DigestUpdate(ctx, buf, size_t(n)) == 1;
    }
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    ok = ok && EVP_DigestFinal_ex(ctx, md, &len) == 1;
    EVP_MD_CTX_free(ctx);
    if (ok) actual = to_hex(md, len);
    if (!ok)
      why = "cannot be read";
    else if (actual != expected)
      why = "its SHA-256 differs from torvex_selfupdater.sha256", ok = false;
  }
  close(fd);
  return ok;
}
} // namespace launcher_main

using launcher_main::current_calls;
using launcher_main::finish_exit;
using launcher_main::finished;
using launcher_main::pending_token;
using launcher_main::Stage;
using launcher_main::stage;
using launcher_main::token_taken;

void ZarvoWinMainInit(int, bool) {}

void launcher_take_token_from_environment()
{
  if (token_taken) return;
  token_taken = true;
  if (const char *token = getenv(launcher_main::TOKEN_ENV))
  {
    pending_token = token;
    // Not for the programs this one starts.
    unsetenv(launcher_main::TOKEN_ENV);
  }
}

void launcher_post_shutdown()
{
  if (app::stop_evt.check()) return;
  app::stop_evt.set();
  launcher_main::Calls &c = current_calls;
  if (stage >= Stage::RUNNING)
  {
    bool ok = false;
    c.script_run("onApplicationClose", &ok, nullptr);
  }
  if (stage >= Stage::SCRIPT) c.script_shutdown();
  // A start that failed inside the application layer saves no configuration.
  if (stage >= Stage::APP) c.app_shutdown(stage > Stage::APP);
  if (stage >= Stage::GUI) c.gui_shutdown();
  if (stage >= Stage::VIDEO)
  {
    c.shutdown_game(launcher_main::INPUT_PROCS);
    c.shutdown_game(launcher_main::ALL_PROCS);
  }
  c.shutdown_crash_reports();
  // The engine's quit (the window's close) ends the process past the loop's
  // end: the launcher's own end is logged here then, with the code the
  // process exits with.
  if (stage >= Stage::RUNNING && quit_game_code() != -1) finish_exit(quit_game_code());
}

int ZarvoWinMain(int show_mode, bool)
{
  using namespace launcher_main;
  Calls &c = current_calls;
  stage = Stage::NONE;
  finished = false;

  zgs_dont_use_cpu_in_background = true;
  zgs_post_shutdown_handler = &launcher_post_shutdown;
  zarvo_set_game_act_rate(-30);
  KoDebug::setExternalDebug(&kovala_debug_to_log);
  c.enable_crash_reports();

  app::make_blk_non_fatal();

  log_and_take_partner_values(zgs_argc, zgs_argv);

  zd_add_base_path("", false);
  zd_init_local_conv();
  force_debug_flush(true);

  KoConfig config;
  const std::vector<const char *> args = arguments_without_partner_values(zgs_argc, zgs_argv);
  config.parseCommandLine(args.data(), int(args.size()), 1);

  app::current_dir = c.exe_path().base();
  KoFs::setCurrentDir(app::current_dir);
  marker_path = KoPath::combine(app::current_dir, "launcher_restart.rq");

  c.steam_init(steam_app_id(config));
  steamapi::set_overlay_notification_position(steamapi::NOTIFY_BOTTOM_LEFT);

  stage = Stage::APP;
  if (!c.app_init(config))
  {
    debug("Native init application failed");
    report_start_failure();
    return fail_start(app::return_code);
  }

  zgs_set_settings(app::get_properties_blk());

  stage = Stage::VIDEO;
  c.start_video(property_text(app::properties->appId), show_mode, property_text(app::properties->caption));
  if (!c.video_inited())
  {
    debug("ERROR: zarvo_init_video() failed. Unsupported video card and/or drivers");
    c.error_message("err_video_driver", "err_video_driver_caption");
    return fail_start(-1);
  }

  const DataBlock *props = app::get_properties_blk();
  c.start_devices(props->getBool("touchScreen", false), props->getStr("shaders", "dorovi/game"));

  stage = Stage::SCRIPT;
  if (!c.script_init())
  {
    debug("Init script machine failed");
    return fail_start(app::return_code);
  }

  stage = Stage::GUI;
  c.gui_init();

  bool started = false;
  c.script_run("onApplicationStart", &started, app::config);
  if (!started)
  {
    debug("Script function onApplicationStart() failed");
    return fail_start(app::return_code);
  }
  stage = Stage::RUNNING;

  if (!config.getBool("dontrunstartapp")) start_self_updater();

  c.reset_spent_work_time();
  LoopTimers timers{c.now_usec(), 0};
  timers.markerOrigin = timers.cycleOrigin;
  while (!app::exit_requested)
  {
    if (app::watchdog) app::watchdog->counter = 0;
    c.work_cycle();
    // The Steam client's callbacks arrive only from here.
    c.steam_update();
    timers.cycle();
    c.sleep_usec(LOOP_SLEEP_USEC);
  }

  launcher_post_shutdown();
  finish_exit(app::return_code);
  if (app::restart_on_exit) restart_launcher();
  return app::return_code;
}
