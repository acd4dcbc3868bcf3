// Natives of the application, the OS layer, language and files. Exit and
// restart are requests that the main loop obeys after its turn; neither
// clears the other's flag.
//
// Programs named by scripts are started only from where the launcher allows:
// an absolute path, or a path inside the launcher folder (never a name looked
// up in PATH); the command run at exit only from inside the launcher folder,
// as the "execute" option.
#include "natives.h"

#include <app.h>
#include <osLinux.h>

#include <coreUtil/localization.h>
#include <kernel/log.h>
#include <osApiWrappers/directory.h>
#include <steam/steamapi.h>

#include "koFs.h"
#include "koPath.h"

#include <stdio.h>
#include <string.h>
#include <time.h>

#include <string>

namespace
{
// The folder part of a save_file path is worked out in a buffer of this size.
const size_t SAVE_PATH_BUF = 520;

// Null means the system time. A replacement serves getTimeDiff, the one reader of the clock here.
int64_t (*clock_source)() = nullptr;
// A flag of its own, because 0 is a possible clock reading and cannot mean "no stamp yet".
bool stamp_set = false;
int64_t stamp = 0;

int64_t now_seconds()
{
  return clock_source ? clock_source() : int64_t(time(nullptr));
}

// A String may return a null pointer for its text; callers here get "" instead.
const char *text_or_empty(const String &s)
{
  return s.str() ? s.str() : "";
}
} // namespace

void natives::set_time_diff_clock(int64_t (*now)())
{
  clock_source = now;
  // The old stamp came from another clock, so a difference against it would mean nothing. The next
  // getTimeDiff sets a new one and returns 0.
  stamp_set = false;
}

void natives::exitApplication()
{
  app::exit_requested = true;
}

// Sets both flags: the first ends the main loop, the second makes that exit a restart. A later
// exitApplication leaves the restart in force.
void natives::restartApplication()
{
  app::exit_requested = true;
  app::restart_on_exit = true;
}

void natives::debug(const char *text)
{
  // The text is the format: with no arguments its directives print as text.
  logmessage_fmt(LOGLEVEL_DEBUG, text, nullptr, 0);
}

const char *natives::getCurrentLanguage()
{
  return set_result(app::properties ? text_or_empty(app::properties->language) : "");
}

void natives::setCurrentLanguage(const char *lang)
{
  if (!app::properties) return;
  // Only the stored setting is written here. getCurrentLanguage reads app::properties->language,
  // which this function does not assign.
  os::set_reg_string(text_or_empty(app::properties->regKey), "language", lang);
}

const char *natives::getLocalizedText(const char *key)
{
  if (LocalizedTextEntry *e = get_localized_text_id(key))
    if (const char *t = get_localized_text(e)) return t;
  // Reached both when the key has no entry and when its entry has no text.
  return get_fake_loc_for_missing_key(key);
}

void natives::openUrl(const char *url)
{
  const bool running = steamapi::is_running();
  const bool overlay = steamapi::is_overlay_enabled();
  ::debug("Steam api is running: %d", running ? 1 : 0);
  ::debug("Steam is overlay enabled: %d", overlay ? 1 : 0);
  // Both are needed: with Steam running but its overlay off, the page goes to the system's
  // handler.
  if (running && overlay)
  {
    ::debug("Opening external url via SteamAPI");
    steamapi::open_web(url);
    return;
  }
  ::debug("Opening external url via shellexecute/execv");
  os::open_url(url);
}

const char *natives::makeFullPath(const char *path, const char *name)
{
  KoPath p(path);
  p.append(name);
  // The text belongs to p, which ends with this call, so it goes through set_result instead of
  // being returned directly.
  return set_result(p.c_str());
}

bool natives::fileExists(const char *path)
{
  return zd_file_exist(path);
}

// Returns true only when every byte was written and the file closed without an error. Content that
// is not a string is refused, not converted.
bool natives::saveFile(const char *path, SquirrelObject content)
{
  if (content.GetType() != OT_STRING)
  {
    ::debug("save_file(\"%s\"): the content is no string", path);
    return false;
  }
  // The longest path accepted has 519 characters, which leaves room for the closing zero in
  // folder.
  if (strlen(path) >= SAVE_PATH_BUF)
  {
    ::debug("save_file: a path of %d characters is too long", (int)strlen(path));
    return false;
  }
  char folder[SAVE_PATH_BUF];
  const char *slash = strrchr(path, '/');
  // Keeps the slash: "a/b.txt" gives 2 and the folder "a/". Without a slash it is 0, the folder
  // stays empty and none is made.
  const size_t len = slash ? size_t(slash - path) + 1 : 0;
  memcpy(folder, path, len);
  folder[len] = 0;
  ::debug("Trying to create folder %s", folder);
  // The result is not looked at, since the folder may exist already; if it is unusable, fopen
  // fails below.
  if (*folder) zd_mkdir(folder);

  FILE *f = fopen(path, "wb");
  if (!f)
  {
    ::debug("Couldn't open %s for writing", path);
    return false;
  }
  const char *text = content.ToString();
  // The script string's own length, so zero bytes inside the content are written too.
  const size_t size = size_t(content.Len());
  const size_t written = size ? fwrite(text, 1, size, f) : 0;
  // Buffered bytes may reach the disk only now, so a full disk can show up here first. Closing
  // comes before the comparison so that a short write closes the file as well.
  const bool closed = fclose(f) == 0;
  return written == size && closed;
}

bool natives::removeFile(const char *path)
{
  if (!*path) return false;
  return KoFs::removeFile(KoPath(path));
}

// "/usr/bin/x" runs as given, "bin/x" must resolve to a place inside the launcher folder, and "x"
// or an empty name is refused.
bool natives::shellExecute(const char *program, const char *params, const char *folder, unsigned flags)
{
  // A bare name would be looked up in PATH, which the script does not choose.
  std::string run;
  if (program[0] == '/')
    run = program;
  else if (!strchr(program, '/') || !app::real_path_in_launcher_dir(program, run))
  {
    ::debug("shell_execute: refused \"%s\": only absolute programs or programs inside the launcher folder are started", program);
    return false;
  }
  // Starts the path that was checked, not the script's text, whose meaning could depend on the
  // current folder.
  return os::shell_execute(run.c_str(), params, folder, int(flags));
}

bool natives::isJoystickActive()
{
  return app::properties && app::properties->joystickActive;
}

void natives::setLauncherId(const char *id)
{
  // An empty id is ignored and the former one stays.
  if (!*id || !app::properties) return;
  app::properties->appId.setStr(id);
  ::debug("Launcher application ID was set to: %s", id);
}

namespace
{
// The member pointer lets one function serve all three path properties; without app::properties
// the call does nothing.
void set_path(String app::AppProperties::*field, const char *path)
{
  if (app::properties) (app::properties->*field).setStr(KoPath(path).c_str());
}
// Returns the property's own text without set_result, so the pointer should not be kept past the
// next change of that property.
const char *get_path(String app::AppProperties::*field)
{
  return app::properties ? text_or_empty(app::properties->*field) : "";
}
} // namespace

void natives::setGameInfoPlistPath(const char *path)
{
  set_path(&app::AppProperties::gameInfoPlistPath, path);
}
void natives::setGameIcnsPath(const char *path)
{
  set_path(&app::AppProperties::gameIcnsPath, path);
}
void natives::setGameBundlePath(const char *path)
{
  set_path(&app::AppProperties::gameBundlePath, path);
}
const char *natives::getGameInfoPlistPath()
{
  return get_path(&app::AppProperties::gameInfoPlistPath);
}
const char *natives::getGameIcnsPath()
{
  return get_path(&app::AppProperties::gameIcnsPath);
}
const char *natives::getGameBundlePath()
{
  return get_path(&app::AppProperties::gameBundlePath);
}

void natives::setExecuteOnExit(const char *program, const char *args)
{
  if (!app::properties) return;
  std::string real;
  // Checked before anything is stored, so a refused program leaves both the former path and its
  // arguments. Unlike shellExecute, an absolute path gets no exception.
  if (!app::real_path_in_launcher_dir(program, real))
  {
    ::debug("set_execute_on_exit: \"%s\" is not a program inside the launcher folder, the command stays \"%s\"", program,
            text_or_empty(app::properties->executePath));
    return;
  }
  app::properties->executePath.setStr(real.c_str());
  // A null args clears the former arguments, so they cannot end up with the new program.
  app::properties->executeArgs.setStr(args ? args : "");
}

// Seconds since the stamp. The first call and each reset set the stamp and return 0: calls at 100,
// 107, 110 with reset and 115 give 0, 7, 0 and 5.
int natives::getTimeDiff(bool reset)
{
  const int64_t now = now_seconds();
  if (!stamp_set || reset)
  {
    stamp = now;
    stamp_set = true;
  }
  // Negative if the clock was set back after the stamp.
  return int(now - stamp);
}

void natives::minimize(bool on)
{
  os::minimize(on);
}

bool natives::questionMessage(const char *text, const char *caption)
{
  return os::question_message(text, caption);
}
void natives::infoMessage(const char *text, const char *caption)
{
  os::info_message(text, caption);
}
void natives::errorMessage(const char *text, const char *caption)
{
  os::error_message(text, caption);
}

bool natives::isNvidia()
{
  return os::is_nvidia();
}
bool natives::isWindowsXp()
{
  return os::is_windows_xp();
}
bool natives::isWindows64bit()
{
  return os::is_windows_64bit();
}
bool natives::isWindowsSse41()
{
  return os::is_windows_sse41();
}
// Handed on just as the OS layer returns it, without set_result.
const char *natives::getPlatform()
{
  return os::get_platform_string();
}
bool natives::isSteamos()
{
  return os::is_steamos();
}
