// The scripted stand-in for the Steam client library (see steamDouble.h).
#include "steamDouble.h"

#include <string.h>

#include <algorithm>

namespace
{
// Implements the client interfaces as small objects that answer from one shared script and log
// their calls there as text lines. The exported C functions hand out these objects, or null where
// the script says so. Registrations are kept in the script too, and SteamAPI_RunCallbacks delivers
// the records a test has queued to the registrations that match. Since all state is in that
// script, a test sets answers before acting and reads the log afterwards.
SteamDoubleScript script;

// Numbers are logged as unsigned 64-bit values: true becomes "1", and a negative int such as -1
// becomes 18446744073709551615.
std::string num(uint64_t v)
{
  return std::to_string(v);
}

struct Utils final : ISteamUtils
{
  uint32_t GetAppID() override { return script.appId; }
  void SetOverlayNotificationPosition(int corner) override
  {
    script.calls.push_back("SetOverlayNotificationPosition " + num(corner));
  }
  bool IsOverlayEnabled() override { return script.overlayEnabled; }
  bool ShowGamepadTextInput(int input_mode, int line_mode, const char *description, uint32_t max_chars) override
  {
    // The fields are joined by single spaces, so a test can compare a whole line, such as
    // "ShowGamepadTextInput 0 1 hint 512".
    script.calls.push_back("ShowGamepadTextInput " + num(input_mode) + " " + num(line_mode) + " " + description + " " +
                           num(max_chars));
    return script.textInputOpens;
  }
  bool GetEnteredGamepadTextInput(char *text, uint32_t size) override
  {
    script.calls.push_back("GetEnteredGamepadTextInput " + num(size));
    // A size of 0 must stop here, since size - 1 below would wrap around and the terminator would
    // have no room.
    if (!script.enteredTextOk || size == 0) return false;
    // One byte is kept for the terminator: "hello" with a size of 4 is cut to "hel".
    const size_t n = std::min<size_t>(size - 1, script.enteredText.size());
    memcpy(text, script.enteredText.data(), n);
    text[n] = 0;
    return true;
  }
} utils;

struct User final : ISteamUser
{
  uint64_t GetSteamID() override { return script.steamId; }
  bool BLoggedOn() override { return script.loggedOn; }
  uint32_t GetAuthSessionTicket(void *ticket, int max_size, uint32_t *size) override
  {
    script.calls.push_back("GetAuthSessionTicket " + num(max_size));
    // The bytes written never exceed the caller's buffer, whatever size the script reports
    // afterwards.
    const uint32_t n = std::min<uint32_t>(script.ticketSize, (uint32_t)max_size);
    // The pattern is the index modulo 256, so a test can check a copied ticket byte by byte.
    for (uint32_t i = 0; i < n; i++) ((uint8_t *)ticket)[i] = (uint8_t)i;
    *size = script.ticketSizeReported ? script.ticketSizeReported : n;
    return script.ticketHandle;
  }
  void CancelAuthSessionTicket(uint32_t handle) override { script.calls.push_back("CancelAuthSessionTicket " + num(handle)); }
} user;

struct Friends final : ISteamFriends
{
  const char *GetPersonaName() override { return script.personaName.c_str(); }
  const char *GetFriendPersonaName(uint64_t id) override
  {
    script.calls.push_back("GetFriendPersonaName " + num(id));
    // The same name is given for every id; the id shows only in the log.
    return script.friendName.c_str();
  }
  bool RequestUserInformation(uint64_t id, bool names_only) override
  {
    script.calls.push_back("RequestUserInformation " + num(id) + " " + num(names_only));
    return script.requestUserInfo;
  }
  int GetFriendCount(int flags) override
  {
    script.calls.push_back("GetFriendCount " + num(flags));
    return (int)script.friends.size();
  }
  uint64_t GetFriendByIndex(int i, int flags) override
  {
    script.calls.push_back("GetFriendByIndex " + num(i) + " " + num(flags));
    // An index outside the list gives 0 instead of reading past the vector.
    return i >= 0 && i < (int)script.friends.size() ? script.friends[i] : 0;
  }
  void ActivateGameOverlay(const char *dialog) override { script.calls.push_back(std::string("ActivateGameOverlay ") + dialog); }
  void ActivateGameOverlayToWebPage(const char *url) override
  {
    script.calls.push_back(std::string("ActivateGameOverlayToWebPage ") + url);
  }
} friends [[maybe_unused]];

struct Stats final : ISteamUserStats
{
  bool RequestCurrentStats() override
  {
    script.calls.push_back("RequestCurrentStats");
    return script.requestStatsOk;
  }
  bool GetAchievement(const char *name, bool *achieved) override
  {
    script.calls.push_back(std::string("GetAchievement ") + name);
    *achieved = script.achieved;
    // The call itself succeeds for every name; only the flag is scripted.
    return true;
  }
  bool SetAchievement(const char *name) override
  {
    script.calls.push_back(std::string("SetAchievement ") + name);
    return script.setAchievementOk;
  }
  bool StoreStats() override
  {
    script.calls.push_back("StoreStats");
    return script.storeStatsOk;
  }
} stats [[maybe_unused]];

struct Controller final : ISteamController
{
  bool Init(const char *config) override
  {
    script.calls.push_back(std::string("Controller.Init ") + config);
    return script.controllerInitOk;
  }
  bool Shutdown() override
  {
    script.calls.push_back("Controller.Shutdown");
    return script.controllerShutdownOk;
  }
  void TriggerHapticPulse(uint32_t c, int pad, uint16_t usec) override
  {
    script.calls.push_back("TriggerHapticPulse " + num(c) + " " + num(pad) + " " + num(usec));
  }
  bool GetControllerState(uint32_t c, SteamControllerState_t *state) override
  {
    // Counted before the checks, so reads of missing or disconnected pads count as well.
    script.stateReads++;
    // The script has four pads, so the index is checked before it is used.
    if (c >= 4 || !script.pads[c].connected) return false;
    // The number rises before the state is copied: starting from 0, the first read returns packet
    // 1.
    if (script.countPackets) script.pads[c].state.packetNum++;
    *state = script.pads[c].state;
    return true;
  }
} controller [[maybe_unused]];
} // namespace

extern "C"
{
  __attribute__((visibility("default"))) SteamDoubleScript *steam_double_script()
  {
    return &script;
  }

  __attribute__((visibility("default"))) bool SteamAPI_Init()
  {
    script.calls.push_back("SteamAPI_Init");
    return script.initOk;
  }
  __attribute__((visibility("default"))) void SteamAPI_Shutdown()
  {
    script.calls.push_back("SteamAPI_Shutdown");
  }
  __attribute__((visibility("default"))) ISteamUtils *SteamUtils()
  {
    // A null answer lets a test see how the layer behaves when this one interface is unavailable.
    return script.noUtils ? nullptr : &utils;
  }

  __attribute__((visibility("default"))) ISteamUser *SteamUser()
  {
    return script.noUser ? nullptr : &user;
  }

#ifndef STEAM_DOUBLE_BARE
  __attribute__((visibility("default"))) void SteamAPI_RegisterCallback(CCallbackBase *cb, int id)
  {
    // The layer's unreg tests this flag and would skip SteamAPI_UnregisterCallback if it were not
    // set here.
    cb->callbackFlags |= CCallbackBase::FLAG_REGISTERED;
    cb->callbackId = id;
    script.registered.push_back({cb, id});
  }
  __attribute__((visibility("default"))) void SteamAPI_UnregisterCallback(CCallbackBase *cb)
  {
    for (size_t i = 0; i < script.registered.size(); i++)
      if (script.registered[i].cb == cb)
      {
        // The id is saved before the entry is erased, which keeps the order of removal for the
        // test to check.
        script.unregistered.push_back(script.registered[i].id);
        script.registered.erase(script.registered.begin() + (long)i);
        // The loop must end after the erase, which shifts the later entries; only the first match
        // is removed.
        break;
      }
    cb->callbackFlags &= ~CCallbackBase::FLAG_REGISTERED;
  }
  __attribute__((visibility("default"))) void SteamAPI_RunCallbacks()
  {
    std::vector<SteamDoubleScript::Record> due;
    // Taking the queue out first means a record posted by a handler waits for the next call and
    // cannot disturb this loop.
    due.swap(script.queued);
    for (SteamDoubleScript::Record &r : due)
    {
      // A copy per record: handlers may register or unregister.
      const std::vector<SteamDoubleScript::Registration> regs = script.registered;
      // Both the id and the record size must match; a record of another size is passed over
      // without a call.
      for (const SteamDoubleScript::Registration &g : regs)
        if (g.id == r.id && g.cb->GetCallbackSizeBytes() == (int)r.bytes.size()) g.cb->Run(r.bytes.data());
    }
  }
  __attribute__((visibility("default"))) ISteamFriends *SteamFriends()
  {
    return script.noFriends ? nullptr : &friends;
  }
  __attribute__((visibility("default"))) ISteamUserStats *SteamUserStats()
  {
    return script.noStats ? nullptr : &stats;
  }
  __attribute__((visibility("default"))) ISteamController *SteamController()
  {
    return script.noController ? nullptr : &controller;
  }
#endif
}
