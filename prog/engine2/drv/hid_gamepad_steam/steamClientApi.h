// The Steam client library ("libsteam_api.so") as this program uses it: the
// entry points it resolves by name, the operations it calls on the interfaces
// those entry points return, the callback-object contract and the records it
// reads. Nothing else of the library is declared. The program never links the
// library (steamapi.cpp opens it at run time); the tests build a stand-in from
// this same file.
//
// Records keep the library's 4-byte packing; fields this program does not read
// are kept only as room, so that the sizes match what the library hands over.
// Interface operations are virtual, one slot each in the order declared here.
#pragma once

#include <stdint.h>

// --- Callback objects -----------------------------------------------------------

// What the library calls back. The library sets `callbackFlags` bit 0 while the
// object is registered and `callbackId` to the record id it was registered for.
class CCallbackBase
{
public:
  enum
  {
    FLAG_REGISTERED = 1
  };
  virtual void Run(void *record) = 0;
  virtual void Run(void *record, bool ioFailure, uint64_t apiCall) = 0;
  virtual int GetCallbackSizeBytes() = 0;

  uint8_t callbackFlags = 0;
  int32_t callbackId = 0;

protected:
  ~CCallbackBase() = default;
};

// --- Records -----------------------------------------------------------------------

#pragma pack(push, 4)
struct GetAuthSessionTicketResponse_t
{
  static constexpr int ID = 163;
  uint32_t ticketHandle;
  int32_t result; // 1: OK
};
struct PersonaStateChange_t
{
  static constexpr int ID = 304;
  uint64_t steamId;
  int32_t unread;
};
struct GameOverlayActivated_t
{
  static constexpr int ID = 331;
  uint8_t active;
};
struct GamepadTextInputDismissed_t
{
  static constexpr int ID = 714;
  bool submitted;
  uint32_t submittedTextLength;
};
struct UserStatsReceived_t
{
  static constexpr int ID = 1101;
  uint64_t gameId;
  int32_t result; // 1: OK
  uint64_t unread;
};
struct UserStatsStored_t
{
  static constexpr int ID = 1102;
  uint64_t gameId;
  int32_t result;
};
struct UserAchievementStored_t
{
  static constexpr int ID = 1103;
  uint64_t gameId;
  bool unread0;
  char achievementName[128];
  uint32_t unread1, unread2;
};

// One controller's state as the controller interface reads it.
struct SteamControllerState_t
{
  uint32_t packetNum;
  uint64_t buttons;
  int16_t leftPadX, leftPadY, rightPadX, rightPadY;
};
#pragma pack(pop)

static_assert(sizeof(GetAuthSessionTicketResponse_t) == 8);
static_assert(sizeof(PersonaStateChange_t) == 12);
static_assert(sizeof(GameOverlayActivated_t) == 1);
static_assert(sizeof(GamepadTextInputDismissed_t) == 8);
static_assert(sizeof(UserStatsReceived_t) == 20);
static_assert(sizeof(UserStatsStored_t) == 12);
static_assert(sizeof(UserAchievementStored_t) == 148);
static_assert(sizeof(SteamControllerState_t) == 20);

// --- Interfaces ----------------------------------------------------------------------

class ISteamUtils
{
public:
  virtual uint32_t GetAppID() = 0;
  virtual void SetOverlayNotificationPosition(int corner) = 0; // 0 top left, 1 top right, 2 bottom left, 3 bottom right
  virtual bool IsOverlayEnabled() = 0;
  // Modes: input 1 password, 0 normal; line 1 multi-line, 0 single. True when the dialog opened.
  virtual bool ShowGamepadTextInput(int inputMode, int lineMode, const char *description, uint32_t maxChars) = 0;
  virtual bool GetEnteredGamepadTextInput(char *text, uint32_t size) = 0;

protected:
  ~ISteamUtils() = default;
};

class ISteamUser
{
public:
  virtual uint64_t GetSteamID() = 0;
  virtual bool BLoggedOn() = 0;
  // The ticket handle, 0 when none.
  virtual uint32_t GetAuthSessionTicket(void *ticket, int maxSize, uint32_t *size) = 0;
  virtual void CancelAuthSessionTicket(uint32_t ticketHandle) = 0;

protected:
  ~ISteamUser() = default;
};

class ISteamFriends
{
public:
  enum
  {
    FRIEND_FLAG_IMMEDIATE = 4
  };
  virtual const char *GetPersonaName() = 0;
  virtual const char *GetFriendPersonaName(uint64_t steamId) = 0;
  // True: the name comes later in a PersonaStateChange_t; false: it is known already.
  virtual bool RequestUserInformation(uint64_t steamId, bool namesOnly) = 0;
  virtual int GetFriendCount(int friendFlags) = 0;
  virtual uint64_t GetFriendByIndex(int index, int friendFlags) = 0;
  virtual void ActivateGameOverlay(const char *dialog) = 0;
  virtual void ActivateGameOverlayToWebPage(const char *url) = 0;

protected:
  ~ISteamFriends() = default;
};

class ISteamUserStats
{
public:
  virtual bool RequestCurrentStats() = 0;
  virtual bool GetAchievement(const char *name, bool *achieved) = 0;
  virtual bool SetAchievement(const char *name) = 0;
  virtual bool StoreStats() = 0;

protected:
  ~ISteamUserStats() = default;
};

class ISteamController
{
public:
  virtual bool Init(const char *configFile) = 0;
  virtual bool Shutdown() = 0;
  virtual void TriggerHapticPulse(uint32_t controller, int pad, uint16_t durationMicroSec) = 0; // pad 0 left, 1 right
  // True when the controller is connected and the state is filled.
  virtual bool GetControllerState(uint32_t controller, SteamControllerState_t *state) = 0;

protected:
  ~ISteamController() = default;
};

// Interfaces the layer hands out by their accessors but never calls.
class ISteamClient;
class ISteamMatchmaking;
class ISteamNetworking;
class ISteamMatchmakingServers;
class ISteamRemoteStorage;
class ISteamScreenshots;
class ISteamHTTP;
class ISteamUnifiedMessages;
class ISteamUGC;

// --- Entry points, by the names they are resolved with ------------------------------

// The signature of each entry point; X(name, return type, parameters, arguments) for each.
#define STEAM_API_ENTRY_POINTS(X)                                                                                                \
  X(SteamAPI_IsSteamRunning, bool, (), ())                                                                                       \
  X(SteamAPI_Init, bool, (), ())                                                                                                 \
  X(SteamAPI_Shutdown, void, (), ())                                                                                             \
  X(SteamAPI_RunCallbacks, void, (), ())                                                                                         \
  X(SteamAPI_RegisterCallback, void, (CCallbackBase * cb, int id), (cb, id))                                                     \
  X(SteamAPI_UnregisterCallback, void, (CCallbackBase * cb), (cb))                                                               \
  X(SteamAPI_RegisterCallResult, void, (CCallbackBase * cb, uint64_t call), (cb, call))                                          \
  X(SteamAPI_UnregisterCallResult, void, (CCallbackBase * cb, uint64_t call), (cb, call))                                        \
  X(SteamAPI_WriteMiniDump, void, (uint32_t code, void *info, uint32_t build), (code, info, build))                              \
  X(SteamAPI_SetMiniDumpComment, void, (const char *text), (text))                                                               \
  X(SteamClient, ISteamClient *, (), ())                                                                                         \
  X(SteamUser, ISteamUser *, (), ())                                                                                             \
  X(SteamFriends, ISteamFriends *, (), ())                                                                                       \
  X(SteamUtils, ISteamUtils *, (), ())                                                                                           \
  X(SteamMatchmaking, ISteamMatchmaking *, (), ())                                                                               \
  X(SteamUserStats, ISteamUserStats *, (), ())                                                                                   \
  X(SteamNetworking, ISteamNetworking *, (), ())                                                                                 \
  X(SteamMatchmakingServers, ISteamMatchmakingServers *, (), ())                                                                 \
  X(SteamRemoteStorage, ISteamRemoteStorage *, (), ())                                                                           \
  X(SteamScreenshots, ISteamScreenshots *, (), ())                                                                               \
  X(SteamHTTP, ISteamHTTP *, (), ())                                                                                             \
  X(SteamUnifiedMessages, ISteamUnifiedMessages *, (), ())                                                                       \
  X(SteamController, ISteamController *, (), ())                                                                                 \
  X(SteamUGC, ISteamUGC *, (), ())
