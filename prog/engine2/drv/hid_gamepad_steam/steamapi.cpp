// The Steam client layer over the run-time opened client library.
//
// Contents:
//   1. The library: opening, entry points resolved by name and cached
//   2. Callback objects and the two owners of registrations
//   3. Start-up, shutdown and the per-turn update
//   4. User, overlay and friends
//   5. Session ticket
//   6. Achievements
//   7. The on-screen keyboard provider
//
// Running under Steam means the client started and gave a non-zero user id;
// every operation checks it first. An accessor that the library lacks or
// answers null switches just its feature off.
#include <steam/steamapi.h>

#include "steamClientApi.h"

#include <generic/zar_tab.h>
#include <ioSys/dataBlock.h>
#include <kernel/log.h>
#include <memory/memAlloc.h>
#include <osApiWrappers/critSec.h>
#include <osApiWrappers/dll.h>
#include <startup/globals.h>
#include <startup/inpDevDrv.h>

#include <new>
#include <type_traits>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

namespace
{
// Loads the Steam client library at run time and offers its features through free functions that
// answer false, zero or empty when there is no client. init opens the library, stores the user id
// that the other operations test, and registers the callback objects. Each turn update runs the
// client's callbacks; their handlers only change state or finish a keyboard request, and the
// polling functions read that state later. Unlocks asked for before the stats arrive wait in a
// queue that update sends. shutdown undoes init in reverse order and closes the library last,
// because the cached entry points lead into it.
const char *const LIB_NAME = "libsteam_api.so";

// --- 1. The library ---------------------------------------------------------------

void *lib = nullptr;
// Read only when the library is opened, so a change made after a successful init has no effect
// until the next shutdown and init.
SimpleString lib_folder; // the tests' folder; empty: the executable's

// One cached pointer per entry point; `tried` keeps a missing name from being looked up again.
#define STEAM_CACHE(name, ret, params, args)                                                                                     \
  ret(*func##name) params = nullptr;                                                                                             \
  bool tried##name = false;
STEAM_API_ENTRY_POINTS(STEAM_CACHE)
#undef STEAM_CACHE

void forget_entry_points()
{
#define STEAM_FORGET(name, ret, params, args)                                                                                    \
  func##name = nullptr;                                                                                                          \
  tried##name = false;
  STEAM_API_ENTRY_POINTS(STEAM_FORGET)
#undef STEAM_FORGET
}

// Looks a name up on first use and caches the address. While no library is open the name is not
// marked as tried, so an early call does not spoil the lookup once init has opened it.
template<typename F> F resolve(F &cache, bool &tried, const char *name)
{
  if (!cache && !tried && lib)
  {
    tried = true;
    cache = (F)os_dll_get_symbol(lib, name);
  }
  return cache;
}

void *open_library()
{
  SimpleString folder = lib_folder;
  if (folder.empty())
  {
    // The executable's folder, never a relative path: that would be the current folder.
    const char *exe = zgs_get_exe_path();
    // The cut is at the last slash: "/opt/game/bin" gives "/opt/game". An executable directly
    // under the root gives an empty folder, so only the bare name is left to try.
    const char *slash = exe ? strrchr(exe, '/') : nullptr;
    if (slash && exe[0] == '/')
    {
      char buf[4096];
      snprintf(buf, sizeof(buf), "%.*s", (int)(slash - exe), exe);
      folder = buf;
    }
  }
  // A folder that is not absolute is skipped, including one given through set_library_folder.
  if (!folder.empty() && folder.str()[0] == '/')
  {
    char path[4096];
    snprintf(path, sizeof(path), "%s/%s", folder.str(), LIB_NAME);
    if (void *h = os_dll_load(path)) return h;
  }
  // The bare name is the last resort, for when there is no absolute folder or loading from it
  // failed.
  return os_dll_load(LIB_NAME);
}

void close_library()
{
  if (lib) os_dll_close(lib);
  lib = nullptr;
  // The cached addresses point into the library just closed. Clearing the tried marks as well lets
  // the next opened library be searched afresh for names this one lacked.
  forget_entry_points();
}

// What an entry point answers while the library lacks it.
template<typename T> T zero()
{
  // The void case returns nothing; other types give their empty value: null for an accessor, false
  // for bool, 0 for a number.
  if constexpr (!std::is_void_v<T>) return T{};
}

// Pairs with drop: the object is built in place in midmem, so it must be destroyed by hand and
// freed to the same heap, not with delete.
template<typename T, typename... A> T *make(A &&...a)
{
  return new (midmem->alloc(sizeof(T))) T(static_cast<A &&>(a)...);
}
template<typename T> void drop(T *&p)
{
  if (!p) return;
  p->~T();
  midmem->free(p);
  // The caller's pointer is cleared through the reference, so tests such as "if (callback_obj)"
  // fail after the drop and a second drop does nothing.
  p = nullptr;
}
} // namespace

// Defines the public function for each entry point in the list. A missing name costs one failed
// lookup and then yields the zero value, so callers need only test the result.
#define STEAM_FORWARD(name, ret, params, args)                                                                                   \
  ret steamapi::name params                                                                                                      \
  {                                                                                                                              \
    if (auto f = resolve(func##name, tried##name, #name)) return f args;                                                         \
    return zero<ret>();                                                                                                          \
  }
STEAM_API_ENTRY_POINTS(STEAM_FORWARD)
#undef STEAM_FORWARD

void steamapi::set_library_folder(const char *folder)
{
  lib_folder = folder;
}

// --- 2. Callback objects --------------------------------------------------------------

namespace steamapi
{
// A registration: calls the owner's handler with the record of id P::ID.
template<class T, class P> class CCallback final : public CCallbackBase
{
public:
  typedef void (T::*Handler)(P *record);
  CCallback(T *owner, Handler handler) : owner(owner), handler(handler) {}
  ~CCallback() = default;

  void Run(void *record) override { (owner->*handler)((P *)record); }
  // The two extra arguments are ignored: both forms of Run reach the same handler.
  void Run(void *record, bool, uint64_t) override { (owner->*handler)((P *)record); }
  int GetCallbackSizeBytes() override { return (int)sizeof(P); }

  // Starts from cleared flags so that FLAG_REGISTERED afterwards reflects this registration. If
  // the library lacks SteamAPI_RegisterCallback the forwarder does nothing, the flag stays clear
  // and unreg has nothing to undo.
  void reg()
  {
    callbackFlags = 0;
    callbackId = 0;
    SteamAPI_RegisterCallback(this, P::ID);
  }
  void unreg()
  {
    if (callbackFlags & FLAG_REGISTERED) SteamAPI_UnregisterCallback(this);
  }

private:
  // A plain pointer, not owned. The owner holds this object as a member, so it must stay at one
  // address while registered and be unregistered before it is destroyed.
  T *owner;
  Handler handler;
};

// Holds the state that the client's callbacks change outside achievements: the overlay flag and
// the one session ticket. There is a single instance, alive from a successful init until shutdown.
struct SteamCallback
{
  SteamCallback();
  ~SteamCallback();
  void onTicket(GetAuthSessionTicketResponse_t *r);
  void onPersonaState(PersonaStateChange_t *r);
  void onOverlay(GameOverlayActivated_t *r);
  void onTextInputDismissed(GamepadTextInputDismissed_t *r);

  CritSecStorage critSec;
  CCallback<SteamCallback, GetAuthSessionTicketResponse_t> cbTicket;
  CCallback<SteamCallback, PersonaStateChange_t> cbPersona;
  CCallback<SteamCallback, GameOverlayActivated_t> cbOverlay;
  CCallback<SteamCallback, GamepadTextInputDismissed_t> cbTextInput;
  bool overlayActive = false;
  uint32_t ticketHandle = 0;
  // 0 while waiting for the client's answer, 1 when the ticket is confirmed, 2 when it failed or
  // none was asked for. get_auth_result hands the same numbers to its caller.
  int ticketState = 2;
  // Filled by begin_auth at once, but given out only after onTicket has moved the state to 1.
  uint8_t ticket[4096];
  uint32_t ticketSize = 0;
};

// Tracks one stats request and the unlocks that wait for it. Names are queued only while
// requestPending is set, and update sends them once statsReceived is true.
struct CSteamAchievements
{
  CSteamAchievements();
  ~CSteamAchievements();
  void onStatsReceived(UserStatsReceived_t *r);
  void onStatsStored(UserStatsStored_t *r);
  void onAchievementStored(UserAchievementStored_t *r);
  void clearPending();

  CCallback<CSteamAchievements, UserStatsReceived_t> cbReceived;
  CCallback<CSteamAchievements, UserStatsStored_t> cbStored;
  CCallback<CSteamAchievements, UserAchievementStored_t> cbAchievement;
  bool statsRequested = false;
  bool statsReceived = false;
  bool requestPending = false;
  // Zero until init_achievements sets it; the handlers drop records that carry another game's id.
  uint64_t gameId = 0;
  // Owned copies of achievement names, released by clearPending.
  Tab<char *> pending;
};
} // namespace steamapi

using namespace steamapi;

namespace
{
uint32_t app_id = 0;
uint64_t user_id = 0;
SimpleString persona_name;

// The single outstanding keyboard request. A default constructed value means none, which is how
// the code below clears it.
struct TextInputRequest
{
  void (*onDone)(void *user_data, const char *text, int status) = nullptr;
  void *userData = nullptr;
  bool active = false;
} text_input;

// Set by the first open_web or big picture keyboard request and cleared only by shutdown. While
// set, show_ime skips the step that brings the overlay up.
bool overlay_opened = false;
// The one user whose name is awaited; 0 means none. onPersonaState marks the answer and
// request_name_by_steamid consumes it.
uint64_t pending_name_id = 0;
bool pending_name_answered = false;

SteamCallback *callback_obj = nullptr;
CSteamAchievements *achievements = nullptr;

bool show_ime_provider(const DataBlock &params, HumanInput::ScreenKeyboardDone on_done, void *user_data)
{
  return steamapi::show_ime(params, on_done, user_data);
}
} // namespace

SteamCallback::SteamCallback()
    : cbTicket(this, &SteamCallback::onTicket), cbPersona(this, &SteamCallback::onPersonaState),
      cbOverlay(this, &SteamCallback::onOverlay), cbTextInput(this, &SteamCallback::onTextInputDismissed)
{
  create_critical_section(&critSec, "steam callbacks");
}

SteamCallback::~SteamCallback()
{
  destroy_critical_section(&critSec);
}

void SteamCallback::onPersonaState(PersonaStateChange_t *r)
{
  // The zero test keeps a record with id 0 from counting as an answer when nothing is awaited.
  if (pending_name_id && r->steamId == pending_name_id) pending_name_answered = true;
}

void SteamCallback::onOverlay(GameOverlayActivated_t *r)
{
  overlayActive = r->active != 0;
}

void SteamCallback::onTicket(GetAuthSessionTicketResponse_t *r)
{
  WinAutoLock lock(&critSec);
  debug("GetAuthSessionTicketResponse : hTicket %d, result %d", r->ticketHandle, r->result);
  // Only the first answer for the current handle counts. An answer to an earlier begin_auth
  // carries another handle and must not confirm the newer ticket.
  if (ticketState != 0 || r->ticketHandle != ticketHandle) return;
  if (r->result == 1)
  {
    ticketState = 1;
    debug("Ticket received, sz = %d", ticketSize);
  }
  else
    ticketState = 2;
}

void SteamCallback::onTextInputDismissed(GamepadTextInputDismissed_t *r)
{
  if (!text_input.active) return;
  // The request is copied and cleared before the handler runs, so the handler may call show_ime
  // again without being taken for a double start.
  TextInputRequest req = text_input;
  text_input = TextInputRequest();
  if (!req.onDone) return;
  if (!r->submitted)
  {
    // Status -1 tells the handler that the player cancelled; a submitted text comes with status 1.
    req.onDone(req.userData, "", -1);
    return;
  }
  ISteamUtils *utils = SteamUtils();
  // The length is checked because adding 1 to UINT32_MAX would wrap to 0, giving an empty buffer
  // and a terminator written far outside it.
  if (!utils || r->submittedTextLength == UINT32_MAX)
  {
    req.onDone(req.userData, "", 1);
    return;
  }
  const uint32_t size = r->submittedTextLength + 1;
  char *text = (char *)tmpmem->alloc(size);
  const bool ok = utils->GetEnteredGamepadTextInput(text, size);
  // The last byte is forced to zero whatever the library wrote. For a length of 5 the size is 6
  // and text[5] ends the string.
  if (ok) text[size - 1] = 0;
  req.onDone(req.userData, ok ? text : "", 1);
  // The text lives only during the onDone call, so a handler that needs it later must copy it.
  tmpmem->free(text);
}

CSteamAchievements::CSteamAchievements()
    : cbReceived(this, &CSteamAchievements::onStatsReceived), cbStored(this, &CSteamAchievements::onStatsStored),
      cbAchievement(this, &CSteamAchievements::onAchievementStored), pending(midmem)
{
}

CSteamAchievements::~CSteamAchievements()
{
  clearPending();
}

void CSteamAchievements::clearPending()
{
  for (char *n : pending) memfree_anywhere(n);
  pending.clear();
}

void CSteamAchievements::onStatsReceived(UserStatsReceived_t *r)
{
  if (r->gameId != gameId) return;
  if (r->result == 1)
  {
    debug("Received stats and achievements from Steam\n");
    // Names queued so far go out from update in the same turn, since it checks this flag right
    // after running the callbacks.
    statsReceived = true;
  }
  else
  {
    statsReceived = false;
    debug("StatsReceived - failed, %d\n", r->result);
  }
  // Cleared on failure too: from then on unlock_achievement refuses names instead of queueing them
  // for an answer that has already come.
  requestPending = false;
}

void CSteamAchievements::onStatsStored(UserStatsStored_t *r)
{
  if (r->gameId != gameId) return;
  if (r->result == 1)
    debug("Stored stats for Steam\n");
  else
    debug("Steam: StatsStored - failed, %d\n", r->result);
}

void CSteamAchievements::onAchievementStored(UserAchievementStored_t *r)
{
  if (r->gameId != gameId) return;
  // The record's name is a fixed array that may be filled to its end, so it is copied into a
  // buffer one byte longer and terminated there.
  char name[sizeof(r->achievementName) + 1];
  memcpy(name, r->achievementName, sizeof(r->achievementName));
  name[sizeof(r->achievementName)] = 0;
  debug("Steam: got achievment: %s", name);
}

// --- 3. Start-up, shutdown, update ---------------------------------------------------------

void steamapi::init(int /*app_id*/)
{
  // An open library means init has already succeeded, so a repeated call does nothing. The failure
  // paths below close it again, which leaves a later init free to retry.
  if (lib) return;
  lib = open_library();
  if (!lib)
  {
    debug("Running NOT from steam - couldn't load library %s", LIB_NAME);
    return;
  }
  if (!SteamAPI_Init())
  {
    debug("Running NOT from steam");
    close_library();
    return;
  }
  ISteamUtils *utils = SteamUtils();
  app_id = utils ? utils->GetAppID() : 0;
  debug("Running from steam - appId %d", app_id);

  // Without a user the client is of no use: it is shut down as if it had not started.
  ISteamUser *user = SteamUser();
  const uint64_t id = user ? user->GetSteamID() : 0;
  if (!id)
  {
    debug("Running NOT from steam");
    SteamAPI_Shutdown();
    close_library();
    return;
  }
  ISteamFriends *friends = SteamFriends();
  const char *name = friends ? friends->GetPersonaName() : nullptr;
  persona_name = name;
  // The account number only: the whole id and the name are the user's own.
  debug("Unique Steam ID %d", (uint32_t)id);
  // From here on is_running is true and the other operations stop refusing.
  user_id = id;

  callback_obj = make<SteamCallback>();
  callback_obj->cbTicket.reg();
  callback_obj->cbPersona.reg();
  callback_obj->cbOverlay.reg();
  callback_obj->cbTextInput.reg();

  achievements = make<CSteamAchievements>();
  achievements->cbReceived.reg();
  achievements->cbStored.reg();
  achievements->cbAchievement.reg();

  HumanInput::reg_cb_show_ime_steam(&show_ime_provider);
}

void steamapi::shutdown()
{
  // The provider goes first, so no keyboard request can come through it while the rest is torn
  // down.
  HumanInput::reg_cb_show_ime_steam(nullptr);
  // The user id is non-zero only after a complete init, so calling shutdown without one, or twice,
  // skips the client teardown.
  if (user_id)
  {
    if (achievements)
    {
      achievements->clearPending();
      // Both objects are unregistered before they are dropped, and before SteamAPI_Shutdown, so
      // the client is not left holding pointers to freed memory.
      achievements->cbAchievement.unreg();
      achievements->cbStored.unreg();
      achievements->cbReceived.unreg();
      drop(achievements);
    }
    if (callback_obj)
    {
      callback_obj->cbTextInput.unreg();
      callback_obj->cbOverlay.unreg();
      callback_obj->cbPersona.unreg();
      callback_obj->cbTicket.unreg();
      drop(callback_obj);
    }
    SteamAPI_Shutdown();
    user_id = 0;
  }
  // An outstanding keyboard request is forgotten without calling its handler.
  text_input = TextInputRequest();
  overlay_opened = false;
  pending_name_id = 0;
  pending_name_answered = false;
  close_library();
}

void steamapi::update()
{
  if (!user_id) return;
  // The handlers run inside this call, so the flags tested below already include what arrived this
  // turn.
  SteamAPI_RunCallbacks();
  CSteamAchievements *a = achievements;
  if (!a || !a->statsRequested || !a->statsReceived || a->requestPending || !a->pending.size()) return;
  if (ISteamUserStats *stats = SteamUserStats())
  {
    // All waiting names are set first and then stored with one StoreStats call.
    for (const char *n : a->pending) stats->SetAchievement(n);
    stats->StoreStats();
  }
  a->clearPending();
}

// --- 4. User, overlay, friends -------------------------------------------------------------

uint32_t steamapi::get_app_id()
{
  return app_id;
}

bool steamapi::is_running()
{
  return user_id != 0;
}

uint64_t steamapi::get_my_id()
{
  return user_id;
}

const char *steamapi::get_my_name()
{
  return persona_name.str();
}

bool steamapi::is_overlay_active()
{
  return user_id && callback_obj && callback_obj->overlayActive;
}

bool steamapi::is_overlay_enabled()
{
  if (!user_id) return false;
  ISteamUtils *utils = SteamUtils();
  return utils && utils->IsOverlayEnabled();
}

void steamapi::set_overlay_notification_position(OverlayNotificationPosition pos)
{
  if (!user_id) return;
  const int p = (int)pos;
  // Positions outside 0 to 2 become 3: both -1 and 7 are passed on as 3.
  if (ISteamUtils *utils = SteamUtils()) utils->SetOverlayNotificationPosition(p >= 0 && p <= 2 ? p : 3);
}

bool steamapi::is_big_picture_active()
{
  if (!user_id) return false;
  const char *v = getenv("SteamTenfoot");
  // Unset, empty, or starting with '0' means no; "1" means yes.
  return v && *v && *v != '0';
}

void steamapi::open_web(const char *url)
{
  if (!user_id || !url) return;
  // The overlay's browser would follow any scheme; only web pages go there.
  if (strncasecmp(url, "http://", 7) != 0 && strncasecmp(url, "https://", 8) != 0)
  {
    logwarn("Steam: open_web dropped a URL that is not http or https");
    return;
  }
  overlay_opened = true;
  if (ISteamFriends *friends = SteamFriends()) friends->ActivateGameOverlayToWebPage(url);
}

const char *steamapi::get_name_by_steamid(uint64_t id)
{
  if (!user_id) return "";
  ISteamFriends *friends = SteamFriends();
  const char *name = friends ? friends->GetFriendPersonaName(id) : nullptr;
  return name ? name : "";
}

// Made for polling: true means the name is still on its way. The first call sends the request,
// repeated calls answer true until onPersonaState sees the id, and the next one answers false once
// and clears the wait. Then get_name_by_steamid can be asked. Only one id is tracked, so asking
// for another replaces it.
bool steamapi::request_name_by_steamid(uint64_t id)
{
  if (!user_id || !id) return false;
  if (id == pending_name_id)
  {
    if (!pending_name_answered) return true;
    pending_name_id = 0;
    pending_name_answered = false;
    return false;
  }
  ISteamFriends *friends = SteamFriends();
  if (!friends || !friends->RequestUserInformation(id, true)) return false;
  pending_name_id = id;
  pending_name_answered = false;
  return true;
}

// Appends the ids as decimal text and does not clear the list. A 64-bit id has at most 20 digits,
// so 32 bytes are enough.
void steamapi::get_friends(DynTab<SimpleString> &out)
{
  if (!user_id) return;
  ISteamFriends *friends = SteamFriends();
  if (!friends) return;
  const int n = friends->GetFriendCount(ISteamFriends::FRIEND_FLAG_IMMEDIATE);
  for (int i = 0; i < n; i++)
  {
    char buf[32];
    snprintf(buf, sizeof(buf), "%llu", (unsigned long long)friends->GetFriendByIndex(i, ISteamFriends::FRIEND_FLAG_IMMEDIATE));
    out.push_back(SimpleString(buf));
  }
}

// --- 5. Session ticket ---------------------------------------------------------------------

void steamapi::begin_auth()
{
  if (!user_id || !callback_obj) return;
  SteamCallback *cb = callback_obj;
  ISteamUser *user = SteamUser();
  cb->ticketSize = 0;
  cb->ticketHandle = user ? user->GetAuthSessionTicket(cb->ticket, (int)sizeof(cb->ticket), &cb->ticketSize) : 0;
  debug("GetAuthSessionTicket returned %d", cb->ticketHandle);
  // A zero handle means no ticket was issued, so the state is failed at once rather than waiting
  // for an answer.
  cb->ticketState = cb->ticketHandle ? 0 : 2;
}

void steamapi::get_auth_result(int &state, void *buf, int buf_size, int &size)
{
  if (!user_id || !callback_obj)
  {
    state = 2;
    return;
  }
  const SteamCallback *cb = callback_obj;
  state = cb->ticketState;
  // While waiting or after a failure, buf and size are left as the caller set them.
  if (state != 1) return;
  // A size past the ticket buffer is the library's mistake: no bytes behind it are ours to copy.
  if (buf_size < 0 || cb->ticketSize > (uint32_t)buf_size || cb->ticketSize > sizeof(cb->ticket))
  {
    // Only the caller's state changes. With a 16 byte ticket and an 8 byte buffer this call fails,
    // yet a later call with a larger buffer can still succeed.
    state = 2;
    return;
  }
  memcpy(buf, cb->ticket, cb->ticketSize);
  size = (int)cb->ticketSize;
}

void steamapi::end_auth()
{
  if (!callback_obj) return;
  if (ISteamUser *user = SteamUser()) user->CancelAuthSessionTicket(callback_obj->ticketHandle);
}

// --- 6. Achievements -----------------------------------------------------------------------

void steamapi::init_achievements()
{
  if (!user_id || !achievements) return;
  CSteamAchievements *a = achievements;
  ISteamUserStats *stats = SteamUserStats();
  ISteamUser *user = SteamUser();
  ISteamUtils *utils = SteamUtils();
  if (!stats || !user || !utils)
  {
    a->statsRequested = false;
    return;
  }
  if (!user->BLoggedOn())
  {
    a->statsRequested = false;
    return;
  }
  a->gameId = utils->GetAppID();
  a->statsReceived = false;
  a->requestPending = true;
  // A refused request leaves this false, and unlock_achievement then turns names away even though
  // requestPending is set.
  a->statsRequested = stats->RequestCurrentStats();
  debug("Steam: calling RequestCurrentStats");
}

bool steamapi::unlock_achievement(const char *name)
{
  if (!user_id || !achievements || !name) return false;
  CSteamAchievements *a = achievements;
  if (!a->statsRequested) return false;
  if (a->statsReceived)
  {
    ISteamUserStats *stats = SteamUserStats();
    if (!stats) return false;
    if (stats->SetAchievement(name))
      debug("Steam: SetAchievement(%s) OK", name);
    else
      debug("Steam: SetAchievement(%s) failed", name);
    const bool stored = stats->StoreStats();
    if (stored)
      debug("Steam: StoreStats() OK");
    else
      debug("Steam: StoreStats() failed");
    // The result is that of StoreStats; a failed SetAchievement is only logged.
    return stored;
  }
  if (!a->requestPending) return false;
  // The name is copied because it is used in a later update, when the caller's string may be gone.
  // True here means queued, not yet unlocked.
  a->pending.push_back(str_dup(name, midmem));
  return true;
}

bool steamapi::is_achievement_list_received()
{
  return user_id && achievements && achievements->statsReceived;
}

bool steamapi::is_achievement_unlocked(const char *name)
{
  if (!user_id || !achievements || !achievements->statsReceived || !name) return false;
  ISteamUserStats *stats = SteamUserStats();
  // Stays false when the stats interface is null or the call leaves the flag untouched.
  bool flag = false;
  if (stats) stats->GetAchievement(name, &flag);
  return flag;
}

// --- 7. On-screen keyboard -----------------------------------------------------------------

bool steamapi::show_ime(const DataBlock &params, void (*on_done)(void *user_data, const char *text, int status), void *user_data)
{
  if (!user_id) return false;
  if (is_big_picture_active() && !overlay_opened)
  {
    // In big picture the first request only brings the overlay up.
    overlay_opened = true;
    if (ISteamFriends *friends = SteamFriends()) friends->ActivateGameOverlay("Settings");
    return false;
  }
  // Empty params with no handler but with user data is the cancel form. It succeeds only for the
  // user data that started the active request, and the handler is not called; a dismissal that
  // comes later finds no active request and is ignored.
  if (params.paramCount() == 0 && !on_done && user_data)
  {
    if (!text_input.active || text_input.userData != user_data) return false;
    text_input = TextInputRequest();
    return true;
  }
  if (text_input.active)
  {
    logwarn("IME double start prevented");
    // The first request stays in place; the second caller's handler is not stored.
    return true;
  }
  ISteamUtils *utils = SteamUtils();
  if (!utils) return false;
  text_input.onDone = on_done;
  text_input.userData = user_data;
  text_input.active = true;
  const bool opened =
      utils->ShowGamepadTextInput(params.getBool("optPassw", false) ? 1 : 0, params.getBool("optMultiLine", false) ? 1 : 0,
                                  params.getStr("hint", ""), (uint32_t)params.getInt("maxChars", 512));
  // A dialog that did not open sends no dismissal: holding the request would
  // answer every later start as a double start, with no keyboard ever shown.
  if (!opened) text_input = TextInputRequest();
  return opened;
}
