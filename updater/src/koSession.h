// KoSession: the updater library's client of the maker's web services.
//
// One object carries the endpoint addresses, the per-operation running slots
// and the session's tunables, and serves every operation through
// IKovala2Session and its three views. Operations run as action objects
// (koSessionAction.h): an action occupies the slot of its id from its start
// to its end, so one operation never runs twice at a time, and free() stops
// and waits for whatever still occupies a slot.
//
// Locking: `lock` is recursive and guards every field. Blocking operations
// hold it for their whole request; asynchronous ones hold it only while they
// start, and report from their request thread without it.
#pragma once

#include "kovala2Session.h"
#include "koCriticalSection.h"
#include "koPath.h"

#include <stdint.h>
#include <string>

class AsyncAction;

class KoSession final : public IKovala2Session, public IKovala2UserProc, public IKovala2ItemProc, public IKovala2GameProc
{
public:
  static constexpr uint32_t actionCount = 33;

  // The endpoint texts, in table order; option numbers in kovala2Session.h.
  enum Endpoint : uint32_t
  {
    EP_LOGIN,
    EP_TOKEN_LOGIN,
    EP_PSN_LOGIN,
    EP_GAME_VERSION,
    EP_KOP,
    EP_SHORT_TOKEN,
    EP_SHORT_TOKEN_LOGIN,
    EP_TAG_USER,
    EP_PENDRA_LOGIN,
    EP_HARCOVE_APP_DATA, // not an address: filled by a Harcove login
    EP_FAILBACK_IP,      // a bare IPv4 address
    EP_STEAM_LOGIN,
    EP_STEAM_LINK,
    EP_HARCOVE_PURCHASE_GOLD,
    EP_HARCOVE_PAYMENT_CONF,
    EP_OSTREL_LOGIN,
    EP_COUNT
  };

  static constexpr uint32_t defaultBlockingTimeout = 180;

  KoSession();
  KoSession(const KoSession &) = delete;
  KoSession &operator=(const KoSession &) = delete;

  // IKovala2Session
  void free() override;
  IKovala2UserProc *user() override { return this; }
  IKovala2ItemProc *item() override { return this; }
  IKovala2GameProc *game() override { return this; }
  int getStateSync() override;
  Kovala2Status setOptionIntSync(Kovala2SessionOptions option, int value) override;
  Kovala2Status setOptionStringSync(Kovala2SessionOptions option, const char *value) override;
  Kovala2Status setOptionStringsSync(Kovala2SessionOptions option, const char *const *values, uint32_t count) override;

  // IKovala2Session and IKovala2ItemProc
  Kovala2Status checkVersionAsync(const char *folder, const char *project, Kovala2AsyncCall *call) override;
  Kovala2Status checkVersionSync(const char *folder, const char *project, bool *differs) override;
  Kovala2Status checkTagVersionAsync(const char *folder, const char *project, const char *tag, Kovala2AsyncCall *call) override;
  Kovala2Status checkTagVersionSync(const char *folder, const char *project, const char *tag, bool *differs) override;
  Kovala2Status getLocalVersionAsync(const char *folder, const char *project, Kovala2AsyncCall *call) override;
  Kovala2Status getLocalVersionSync(const char *folder, const char *project, IKovala2Binary **out) override;
  Kovala2Status getCurrentKopAsync(const char *project, Kovala2AsyncCall *call) override;
  Kovala2Status getCurrentKopSync(const char *project, IKovala2Binary **out) override;
  Kovala2Status getTagCurrentKopAsync(const char *project, const char *tag, Kovala2AsyncCall *call) override;
  Kovala2Status getTagCurrentKopSync(const char *project, const char *tag, IKovala2Binary **out) override;
  Kovala2Status getRemoteVersionAsync(const char *project, const char *tag, Kovala2AsyncCall *call) override;
  Kovala2Status getRemoteVersionSync(const char *project, const char *tag, IKovala2String **out) override;

  // The default text of an endpoint (the value null or empty restores).
  static std::string defaultEndpoint(Endpoint which);
  std::string endpoint(Endpoint which) const;
  // "https://" + the failback address + path.
  std::string getAuthFailbackUrl(const std::string &path) const;
  bool failbackEnabled() const;
  // Seconds one blocking operation may take in all: the session's limit, or
  // the client's total time-out when that is set and shorter.
  uint32_t blockingTimeout() const;
  uint32_t requestConnectTimeout() const;
  uint32_t requestTotalTimeout() const;

  // The installed manifest of a project: the folder, "/", the project name
  // with its extension set to "kop". Returns whether a file exists there.
  bool getDescFilePath(const char *folder, const char *project, KoPath &path) const;

  // Slot bookkeeping of the actions, under the lock.
  bool running(uint32_t id) const;
  void registerAction(uint32_t id, AsyncAction *action);
  void unregisterAction(uint32_t id, AsyncAction *action);

  KoCriticalSection lock;

private:
  ~KoSession() = default;

  AsyncAction *slots[actionCount] = {};
  std::string endpoints[EP_COUNT];
  uint32_t state = 0;
  uint32_t reqConnectTimeout = 0;
  uint32_t reqTotalTimeout = 0;
  bool failback = true;
  uint32_t blockingLimit = defaultBlockingTimeout;
};
