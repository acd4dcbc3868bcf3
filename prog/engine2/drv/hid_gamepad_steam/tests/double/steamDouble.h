// The tests' stand-in for the Steam client library: a shared library named
// libsteam_api.so, built from this folder and never shipped, that answers as
// the test scripts it and records what it was asked. A test opens the same
// file itself and reaches the script through steam_double_script(), so the
// script outlives the layer's own open and close of the library.
//
// The bare variant exports SteamAPI_Init, SteamAPI_Shutdown, SteamUtils and
// SteamUser only: the layer finds every other name missing.
#pragma once

#include "steamClientApi.h"

#include <stdint.h>

#include <string>
#include <vector>

struct SteamDoubleScript
{
  // Answers.
  bool initOk = true;
  uint32_t appId = 480;
  uint64_t steamId = 0x0110000100000042ull;
  std::string personaName = "tester";
  bool noUtils = false, noUser = false, noFriends = false, noStats = false, noController = false; // accessor answers null
  bool loggedOn = true;
  bool overlayEnabled = true;
  bool textInputOpens = true;
  bool enteredTextOk = true;
  std::string enteredText;
  std::vector<uint64_t> friends;
  std::string friendName = "friend";
  bool requestUserInfo = true;
  uint32_t ticketHandle = 7;
  uint32_t ticketSize = 16;        // bytes 0, 1, 2, ... are written
  uint32_t ticketSizeReported = 0; // when not 0, the size reported in place of the bytes written
  bool requestStatsOk = true, setAchievementOk = true, storeStatsOk = true;
  bool achieved = false;
  bool controllerInitOk = true, controllerShutdownOk = true;
  struct Pad
  {
    bool connected = false;
    SteamControllerState_t state = {};
  } pads[4];
  bool countPackets = false; // every read of a connected pad brings the next packet number

  // What the double saw: one line per call, except controller reads, which are only counted.
  std::vector<std::string> calls;
  int stateReads = 0;
  struct Registration
  {
    CCallbackBase *cb;
    int id;
  };
  std::vector<Registration> registered;
  std::vector<int> unregistered; // ids, in order
  struct Record
  {
    int id;
    std::vector<uint8_t> bytes;
  };
  std::vector<Record> queued; // delivered by the next SteamAPI_RunCallbacks

  template<typename R> void post(const R &r)
  {
    const uint8_t *p = (const uint8_t *)&r;
    queued.push_back(Record{R::ID, std::vector<uint8_t>(p, p + sizeof(R))});
  }
  // Calls that start with `prefix`.
  std::vector<std::string> callsOf(const std::string &prefix) const
  {
    std::vector<std::string> out;
    for (const std::string &c : calls)
      if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
    return out;
  }
};

extern "C" SteamDoubleScript *steam_double_script();
