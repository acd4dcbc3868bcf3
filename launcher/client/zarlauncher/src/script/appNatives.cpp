// Natives of the application, the OS layer, language and files. Exit and
// restart are requests that the main loop obeys after its turn; neither
// clears the other's flag. The rest answer neutral values for now.
#include "natives.h"

#include <app.h>

using natives::not_available;

void natives::exitApplication()
{
  app::exit_requested = true;
}

void natives::restartApplication()
{
  app::exit_requested = true;
  app::restart_on_exit = true;
}

void natives::debug(const char *)
{
  not_available("debug");
}
const char *natives::getCurrentLanguage()
{
  return not_available("get_current_language"), "";
}
void natives::setCurrentLanguage(const char *)
{
  not_available("set_current_language");
}
const char *natives::getLocalizedText(const char *)
{
  return not_available("get_localized_text"), "";
}
void natives::openUrl(const char *)
{
  not_available("open_url");
}
const char *natives::makeFullPath(const char *, const char *)
{
  return not_available("make_full_path"), "";
}
bool natives::fileExists(const char *)
{
  return not_available("file_exists"), false;
}
bool natives::saveFile(const char *, SquirrelObject)
{
  return not_available("save_file"), false;
}
bool natives::removeFile(const char *)
{
  return not_available("remove_file"), false;
}
bool natives::shellExecute(const char *, const char *, const char *, unsigned)
{
  return not_available("shell_execute"), false;
}
bool natives::isJoystickActive()
{
  return not_available("is_joystick_active"), false;
}
void natives::setLauncherId(const char *)
{
  not_available("set_launcher_id");
}
void natives::setGameInfoPlistPath(const char *)
{
  not_available("set_game_info_plist_path");
}
void natives::setGameIcnsPath(const char *)
{
  not_available("set_game_icns_path");
}
void natives::setGameBundlePath(const char *)
{
  not_available("set_game_bundle_path");
}
const char *natives::getGameInfoPlistPath()
{
  return not_available("get_game_info_plist_path"), "";
}
const char *natives::getGameIcnsPath()
{
  return not_available("get_game_icns_path"), "";
}
const char *natives::getGameBundlePath()
{
  return not_available("get_game_bundle_path"), "";
}
void natives::setExecuteOnExit(const char *, const char *)
{
  not_available("set_execute_on_exit");
}
int natives::getTimeDiff(bool)
{
  return not_available("get_time_diff"), 0;
}
void natives::minimize(bool)
{
  not_available("minimize");
}
bool natives::questionMessage(const char *, const char *)
{
  return not_available("question_message"), false;
}
void natives::infoMessage(const char *, const char *)
{
  not_available("info_message");
}
void natives::errorMessage(const char *, const char *)
{
  not_available("error_message");
}
bool natives::isNvidia()
{
  return not_available("is_nvidia"), false;
}
bool natives::isWindowsXp()
{
  return not_available("is_windows_xp"), false;
}
bool natives::isWindows64bit()
{
  return not_available("is_windows_64bit"), false;
}
bool natives::isWindowsSse41()
{
  return not_available("is_windows_sse41"), false;
}
const char *natives::getPlatform()
{
  return not_available("get_platform"), "";
}
bool natives::isSteamos()
{
  return not_available("is_steamos"), false;
}
