// registerNatives: the standard libraries, the engine's script API and the
// launcher's natives in the root table, in one fixed order; and the binding of
// one native closure over its dispatcher.
#include "natives.h"
#include "nativeDispatch.h"
#include "scriptMachine.h"

#include <bindSquirrel/localization.h>
#include <bindSquirrel/sqBindDataBlock.h>
#include <bindSquirrel/sqBindMath.h>
#include <bindSquirrel/sqZarvoApi.h>
#include <kernel/log.h>
#include <sqplus/squirrelVM.h>
#include <sqstdblob.h>
#include <sqstdio.h>
#include <sqstdsystem.h>

#include <iterator>

String natives::resultStr;

void (*script::after_register_natives)() = nullptr;

const char *natives::set_result(const char *text)
{
  resultStr = text;
  return resultStr.str();
}

void natives::not_available(const char *name)
{
  ::debug("script native %s is not available in this build", name);
}

namespace
{
// The last text of each native, held with a reference, in a small table by
// the native's address (a collision only replaces the older entry). Valid
// for the machine it was made in: a user data in that machine's registry
// forgets the table when the machine closes, whose own shutdown then frees
// the strings.
struct CachedText
{
  uintptr_t fn = 0;
  HSQOBJECT str;
  const char *chars = nullptr; // str's own text
  SQInteger len = 0;
};
constexpr size_t TEXT_SLOTS = 64;
CachedText texts[TEXT_SLOTS];
HSQUIRRELVM textMachine = nullptr;

SQInteger forget_texts(SQUserPointer, SQInteger)
{
  for (CachedText &c : texts) c = CachedText();
  textMachine = nullptr;
  return 1;
}

void watch_machine(HSQUIRRELVM v)
{
  if (textMachine == v) return;
  for (CachedText &c : texts)
    if (c.fn && textMachine) sq_release(textMachine, &c.str);
  forget_texts(nullptr, 0);
  sq_pushregistrytable(v);
  sq_pushstring(v, "launcher.textCache", -1);
  sq_newuserdata(v, 1);
  sq_setreleasehook(v, -1, forget_texts);
  sq_newslot(v, -3, SQFalse);
  sq_poptop(v);
  textMachine = v;
}
} // namespace

namespace
{
// Short texts (speeds, counts, states) compared in words, without a call.
bool same_text(const char *a, const char *b, size_t n)
{
  for (; n >= 8; a += 8, b += 8, n -= 8)
  {
    uint64_t x, y;
    memcpy(&x, a, 8);
    memcpy(&y, b, 8);
    if (x != y) return false;
  }
  for (; n; a++, b++, n--)
    if (*a != *b) return false;
  return true;
}
} // namespace

void natives::push_text(HSQUIRRELVM v, uintptr_t fn, const char *s, SQInteger len)
{
  // Script threads of the machine, or another machine, go without the table.
  if (v != textMachine || !fn) return sq_pushstring(v, s, len);
  CachedText &c = texts[((fn >> 4) ^ (fn >> 12)) % TEXT_SLOTS];
  if (c.fn == fn && c.len == len && same_text(c.chars, s, size_t(len))) return sq_pushobject(v, c.str);
  sq_pushstring(v, s, len);
  if (c.fn) sq_release(v, &c.str);
  sq_getstackobj(v, -1, &c.str);
  sq_addref(v, &c.str);
  c.chars = sq_objtostring(&c.str);
  c.fn = fn;
  c.len = len;
}

void natives::bind_raw(const char *name, SQFUNCTION dispatch, const void *fn, size_t size)
{
  HSQUIRRELVM v = SquirrelVM::GetVMPtr();
  watch_machine(v);
  sq_pushroottable(v);
  sq_pushstring(v, name, -1);
  memcpy(sq_newuserdata(v, 8), fn, size);
  sq_newclosure(v, dispatch, 1);
  sq_setnativepayload(v, -1, fn, size);
  sq_setnativeclosurename(v, -1, name);
  sq_newslot(v, -3, SQFalse);
  sq_poptop(v);
}

namespace
{
using natives::Native;

template<typename R, typename... A> Native entry(const char *name, R (*fn)(A...))
{
  return {name, natives::Dispatch<R (*)(A...)>::call, reinterpret_cast<void (*)()>(fn)};
}

// "get_complete" stands twice: the second replaces the first with itself.
const Native *table(int &count)
{
  using namespace natives;
  static const Native list[] = {
      entry("debug", natives::debug),
      entry("get_current_language", getCurrentLanguage),
      entry("set_current_language", setCurrentLanguage),
      entry("get_default_resolution", getDefaultResolution),
      entry("open_url", openUrl),
      entry("make_full_path", makeFullPath),
      entry("file_exists", fileExists),
      entry("set_launcher_id", setLauncherId),
      entry("get_local_game_version", getLocalGameVersion),
      entry("save_file", saveFile),
      entry("remove_file", removeFile),
      entry("shell_execute", shellExecute),
      entry("start_downloader_project", startDownloaderProject),
      entry("check_files", checkFiles),
      entry("get_news", getNews),
      entry("exit_application", exitApplication),
      entry("get_localized_text", getLocalizedText),
      entry("fill_video_modes", fillVideoModes),
      entry("restart_application", restartApplication),
      entry("is_joystick_active", isJoystickActive),
      entry("is_nvidia", isNvidia),
      entry("get_platform", getPlatform),
      entry("is_steamos", isSteamos),
      entry("minimize", minimize),
      entry("question_message", questionMessage),
      entry("info_message", infoMessage),
      entry("error_message", errorMessage),
      entry("is_windows_xp", isWindowsXp),
      entry("is_windows_64bit", isWindows64bit),
      entry("is_windows_sse41", isWindowsSse41),
      entry("determine_download_folder", determineDownloadFolder),
      entry("set_download_folder", setDownloadFolder),
      entry("get_download_folder", getDownloadFolder),
      entry("set_packs_folder", setPacksFolder),
      entry("get_packs_folder", getPacksFolder),
      entry("set_kop_path", setKopPath),
      entry("get_kop_path", getKopPath),
      entry("add_cache_folder", addCacheFolder),
      entry("set_project", setProject),
      entry("get_project", getProject),
      entry("set_tag", setTag),
      entry("get_tag", getTag),
      entry("set_use_release_candidate", setUseReleaseCandidate),
      entry("get_use_release_candidate", getUseReleaseCandidate),
      entry("get_version", getVersion),
      entry("get_status", getStatus),
      entry("set_error", setError),
      entry("get_error", getError),
      entry("get_progress", getProgress),
      entry("get_complete", getComplete),
      entry("set_check_game_update", setCheckGameUpdate),
      entry("get_check_game_update", getCheckGameUpdate),
      entry("get_complete", getComplete),
      entry("set_game_info_plist_path", setGameInfoPlistPath),
      entry("set_game_icns_path", setGameIcnsPath),
      entry("set_game_bundle_path", setGameBundlePath),
      entry("get_game_icns_path", getGameIcnsPath),
      entry("get_game_bundle_path", getGameBundlePath),
      entry("get_game_info_plist_path", getGameInfoPlistPath),
      entry("set_execute_on_exit", setExecuteOnExit),
      entry("get_down_speed_p2p", getDownSpeedP2p),
      entry("get_down_speed_http", getDownSpeedHttp),
      entry("get_down_speed_total", getDownSpeedTotal),
      entry("get_up_speed_total", getUpSpeedTotal),
      entry("get_p2p_seeds", getP2pSeeds),
      entry("get_http_seeds", getHttpSeeds),
      entry("get_seeds_total", getSeedsTotal),
      entry("set_seeding_on", setSeedingOn),
      entry("pause_download", pauseDownload),
      entry("set_utp", setUtp),
      entry("set_upload_limit", setUploadLimit),
      entry("set_download_limit", setDownloadLimit),
      entry("set_dht", setDht),
      entry("set_peer_exchange", setPeerExchange),
      entry("set_tracker_exchange", setTrackerExchange),
      entry("get_time_diff", getTimeDiff),
  };
  count = int(std::size(list));
  return list;
}
} // namespace

const natives::Native *natives::native_table(int &count)
{
  return table(count);
}

void natives::registerNatives()
{
  HSQUIRRELVM v = SquirrelVM::GetVMPtr();
  sq_pushroottable(v);
  sqstd_register_iolib(v);
  sqstd_register_bloblib(v);
  sqstd_register_systemlib(v);
  sq_poptop(v);

  bindsquirrel::register_math_classes();
  bindsquirrel::register_data_block();
  bindsquirrel::register_zarvo_basic_api();
  bindsquirrel::register_zarvo_localization_api_sqplus();

  int count = 0;
  const Native *list = table(count);
  for (int i = 0; i < count; i++) bind_raw(list[i].name, list[i].dispatch, (const void *)&list[i].fn, sizeof(list[i].fn));

  if (script::after_register_natives) script::after_register_natives();
}
