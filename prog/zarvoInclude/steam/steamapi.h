// The Steam client layer: the program's thin wrapper of the Steam client
// library, which is opened at run time when it is there and never linked.
// Without the library, or when the client does not start, every operation
// answers false, 0 or "" and calls nothing, so the program runs unchanged.
//
// The library is looked for as "libsteam_api.so" in the executable's folder,
// then by that bare name through the system loader; never in the current
// folder. The client's callbacks arrive only from inside update(), on the
// thread that calls it: the main loop calls it once per turn. Main thread.
#pragma once

#include <generic/zar_dynTab.h>
#include <util/simpleString.h>

#include <stdint.h>

class DataBlock;
class CCallbackBase;
class ISteamClient;
class ISteamUser;
class ISteamFriends;
class ISteamUtils;
class ISteamMatchmaking;
class ISteamUserStats;
class ISteamNetworking;
class ISteamMatchmakingServers;
class ISteamRemoteStorage;
class ISteamScreenshots;
class ISteamHTTP;
class ISteamUnifiedMessages;
class ISteamController;
class ISteamUGC;

namespace HumanInput
{
struct JoystickRawState;
}

namespace steamapi
{
// The overlay's notification corners.
enum OverlayNotificationPosition
{
  NOTIFY_TOP_LEFT = 0,
  NOTIFY_TOP_RIGHT = 1,
  NOTIFY_BOTTOM_LEFT = 2,
  NOTIFY_BOTTOM_RIGHT = 3,
};

enum SteamControllerPad
{
  PAD_LEFT = 0,
  PAD_RIGHT = 1,
};

// Opens the library and starts the client. `app_id` is the program's own
// setting; the id recorded is the one the client reports.
void init(int app_id);
// Safe in either state.
void shutdown();
// Runs the client's callbacks, then stores achievements queued before the stats came.
void update();

uint32_t get_app_id();
// Running under Steam: the client started and reported a user.
bool is_running();
uint64_t get_my_id();
// "" when none.
const char *get_my_name();

bool is_overlay_active();
bool is_overlay_enabled();
// 0, 1 and 2 as they are; any other value is the bottom right corner.
void set_overlay_notification_position(OverlayNotificationPosition pos);
bool is_big_picture_active();
// Opens an http or https page in the overlay; any other URL is logged and dropped.
void open_web(const char *url);

const char *get_name_by_steamid(uint64_t id);
// True while the name of `id` is still being fetched; once it came, false once and the request is forgotten.
bool request_name_by_steamid(uint64_t id);
// Appends the decimal ids of the user's immediate friends.
void get_friends(DynTab<SimpleString> &out);

// The authentication session ticket. State: 0 waiting, 1 ready, 2 failed or none.
void begin_auth();
// Copies a ready ticket that fits into buf and sets size; a ticket that does not fit reports state 2.
void get_auth_result(int &state, void *buf, int buf_size, int &size);
void end_auth();

void init_achievements();
// Before the stats arrive, queues the name (true) for the next update after them.
bool unlock_achievement(const char *name);
bool is_achievement_list_received();
bool is_achievement_unlocked(const char *name);

// The on-screen keyboard provider, installed while running (HumanInput::reg_cb_show_ime_steam).
// Params: "optPassw", "optMultiLine", "hint", "maxChars". Empty params, no
// on_done and a user_data cancel the request of that user_data.
bool show_ime(const DataBlock &params, void (*on_done)(void *user_data, const char *text, int status), void *user_data);

// The controller interface, used while is_running().
bool init_controller(const char *config_file);
bool shutdown_controller();
void trigger_haptic_pulse(uint32_t controller, SteamControllerPad pad, uint16_t duration_usec);
// Reads one controller into the X360 layout of the joysticks: whether it
// answers. A null state only asks; with last_packet an unchanged packet
// answers true and leaves the state as it was.
bool get_controller_state(uint32_t controller, HumanInput::JoystickRawState *state, uint32_t *last_packet);

// Where the library is looked for first; null restores the executable's
// folder. Only for tests, before init.
void set_library_folder(const char *folder);

// The library's own entry points and accessors, each resolved by name on first
// use; 0 or nothing while the library is not open or lacks the name.
bool SteamAPI_IsSteamRunning();
bool SteamAPI_Init();
void SteamAPI_Shutdown();
void SteamAPI_RunCallbacks();
void SteamAPI_RegisterCallback(CCallbackBase *cb, int id);
void SteamAPI_UnregisterCallback(CCallbackBase *cb);
void SteamAPI_RegisterCallResult(CCallbackBase *cb, uint64_t call);
void SteamAPI_UnregisterCallResult(CCallbackBase *cb, uint64_t call);
void SteamAPI_WriteMiniDump(uint32_t code, void *info, uint32_t build);
void SteamAPI_SetMiniDumpComment(const char *text);
ISteamClient *SteamClient();
ISteamUser *SteamUser();
ISteamFriends *SteamFriends();
ISteamUtils *SteamUtils();
ISteamMatchmaking *SteamMatchmaking();
ISteamUserStats *SteamUserStats();
ISteamNetworking *SteamNetworking();
ISteamMatchmakingServers *SteamMatchmakingServers();
ISteamRemoteStorage *SteamRemoteStorage();
ISteamScreenshots *SteamScreenshots();
ISteamHTTP *SteamHTTP();
ISteamUnifiedMessages *SteamUnifiedMessages();
ISteamController *SteamController();
ISteamUGC *SteamUGC();
} // namespace steamapi
