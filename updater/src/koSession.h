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

#include <functional>
#include <set>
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

  // Services whose addresses no option changes; the operations append
  // their fixed paths ("/item_info.php", ...) to these bases.
  enum Service : uint32_t
  {
    SVC_API,
    SVC_PURCHASE,
    SVC_STATS,
    SVC_ONLINE, // the site that logged URLs sign the user in on
    SVC_COUNT
  };

  // What the last login stored; a snapshot taken under the lock.
  struct Identity
  {
    std::string login, nick, userId, token, tags, language;
    // When the token ends, in nanoseconds of the library clock (KoClock):
    // a step of the wall clock neither ends nor revives it. Valid once a
    // login has stored a token.
    int64_t tokenDeadlineNs = 0;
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

  // Logins (koLogin.cpp)
  Kovala2Status loginSync(const char *login, const char *password, bool sendClient) override;
  Kovala2Status loginAsync(const char *login, const char *password, bool sendClient, Kovala2AsyncCall *call) override;
  Kovala2Status twoStepLoginSync(const char *login, const char *password, const char *code, bool sendClient) override;
  Kovala2Status twoStepLoginAsync(const char *login, const char *password, const char *code, bool sendClient,
                                  Kovala2AsyncCall *call) override;
  Kovala2Status psnLoginSync(const char *code, const char *titleId, int32_t issuer, const char *lang) override;
  Kovala2Status psnLoginAsync(const char *code, const char *titleId, int32_t issuer, const char *lang,
                              Kovala2AsyncCall *call) override;
  Kovala2Status steamLoginSync(bool useSessionToken, const void *ticket, uint32_t ticketSize, int32_t appId, const char *nick,
                               const char *lang) override;
  Kovala2Status steamLoginAsync(bool useSessionToken, const void *ticket, uint32_t ticketSize, int32_t appId, const char *nick,
                                const char *lang, Kovala2AsyncCall *call) override;
  Kovala2Status ostrelLoginSync(bool useSessionToken, const char *ostrelId, const char *ostrelToken, const char *appId) override;
  Kovala2Status ostrelLoginAsync(bool useSessionToken, const char *ostrelId, const char *ostrelToken, const char *appId,
                                 Kovala2AsyncCall *call) override;
  Kovala2Status tokenLoginSync(const char *token) override;
  Kovala2Status tokenLoginAsync(const char *token, Kovala2AsyncCall *call) override;
  Kovala2Status stokenLoginSync(const char *stoken) override;
  Kovala2Status stokenLoginAsync(const char *stoken, Kovala2AsyncCall *call) override;
  Kovala2Status harcoveLoginSync() override;
  Kovala2Status harcoveLoginAsync(Kovala2AsyncCall *call) override;
  uint32_t getHarcoveZoneIdSync() override;
  IKovala2String *getHarcoveAppDataSync() override;
  Kovala2Status pendraLoginSync(const char *login, const char *password) override;
  Kovala2Status pendraLoginAsync(const char *login, const char *password, Kovala2AsyncCall *call) override;

  // User information, tokens and tags (koUserInfo.cpp)
  IKovala2String *getUserTokenSync() override;
  int64_t getUserTokenExpirationTime() override;
  Kovala2Status renewUserTokenSync() override;
  Kovala2Status renewUserTokenAsync(Kovala2AsyncCall *call) override;
  Kovala2Status getUserStokenSync(IKovala2String **out) override;
  Kovala2Status getUserStokenAsync(Kovala2AsyncCall *call) override;
  Kovala2Status getUserInfoSync(IKovala2UserInfo **out) override;
  Kovala2Status getUserInfoAsync(Kovala2AsyncCall *call) override;
  Kovala2Status getBasicUserInfoSync(IKovala2UserInfo **out) override;
  Kovala2Status getBasicUserInfoAsync(Kovala2AsyncCall *call) override;
  Kovala2Status addUserTagSync(const char *tag) override;
  Kovala2Status addUserTagAsync(const char *tag, Kovala2AsyncCall *call) override;
  Kovala2Status addUserTagsSync(const char **tags, uint32_t count) override;
  Kovala2Status addUserTagsAsync(const char **tags, uint32_t count, Kovala2AsyncCall *call) override;

  // Logged URLs, item pages and Steam link tokens (koLoggedUrl.cpp)
  Kovala2Status getLoggedUrlSync(const char *url, IKovala2String **out, const char *host) override;
  Kovala2Status getLoggedUrlAsync(const char *url, Kovala2AsyncCall *call, const char *host) override;
  Kovala2Status openItemPageSync(const char *guid) override;
  Kovala2Status openItemPageAsync(const char *guid, Kovala2AsyncCall *call) override;
  Kovala2Status getSteamLinkTokenSync(const void *ticket, uint32_t ticketSize, int32_t appId, IKovala2String **out) override;
  Kovala2Status getSteamLinkTokenAsync(const void *ticket, uint32_t ticketSize, int32_t appId, Kovala2AsyncCall *call) override;

  // Items (koItemInfo.cpp) and purchases (koPurchase.cpp)
  Kovala2Status getItemInfoSync(const char *guid, IKovala2ItemInfo **info) override;
  Kovala2Status getItemInfoAsync(const char *guid, Kovala2AsyncCall *call) override;
  Kovala2Status getMultiItemsInfoSync(const char **guids, uint32_t count, IKovala2ItemsInfo **info) override;
  Kovala2Status getMultiItemsInfoAsync(const char **guids, uint32_t count, Kovala2AsyncCall *call) override;
  Kovala2Status getPurchasesCountSync(const char *guid, int *count) override;
  Kovala2Status getPurchasesCountAsync(const char *guid, Kovala2AsyncCall *call) override;
  Kovala2Status getMultiPurchasesCountSync(const char **guids, uint32_t count, IKovala2ItemPurchases **purchases) override;
  Kovala2Status getMultiPurchasesCountAsync(const char **guids, uint32_t count, Kovala2AsyncCall *call) override;
  Kovala2Status buyItemSync(const char *guid, Kovala2PaymentMethods method) override;
  Kovala2Status buyItemAsync(const char *guid, Kovala2PaymentMethods method, Kovala2AsyncCall *call) override;
  Kovala2Status buyHarcoveGoldAsync(uint32_t amount, Kovala2AsyncCall *call) override;
  Kovala2Status buyHarcoveGoldSync(uint32_t amount) override;
  Kovala2Status getHarcoveGoldRateAsync(Kovala2AsyncCall *call) override;
  Kovala2Status getHarcoveGoldRateSync(float *rate) override;

  // Statistics and game data (koStats.cpp)
  Kovala2Status setUserStatsSync(const char *titleId, const Kovala2GameStatSet *stats, uint32_t count) override;
  Kovala2Status setUserStatsAsync(const char *titleId, const Kovala2GameStatSet *stats, uint32_t count,
                                  Kovala2AsyncCall *call) override;
  Kovala2Status getUserStatsSync(const char *titleId, const char **names, uint32_t count, IKovala2UserStats **stats) override;
  Kovala2Status getUserStatsAsync(const char *titleId, const char **names, uint32_t count, Kovala2AsyncCall *call) override;
  Kovala2Status getGameDataSync(const char *titleId, IKovala2Binary **data) override;
  Kovala2Status getGameDataAsync(const char *titleId, Kovala2AsyncCall *call) override;
  Kovala2Status setGameStatsSync(const char *titleId, const Kovala2GameStatSet *stats, uint32_t count) override;
  Kovala2Status setGameStatsAsync(const char *titleId, const Kovala2GameStatSet *stats, uint32_t count,
                                  Kovala2AsyncCall *call) override;

  // Versions (koVersion.cpp) and manifests (koKopmasterGetFile.cpp)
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
  // The base of a fixed service plus the path.
  std::string serviceUrl(Service which, const std::string &path) const;
  static std::string defaultServiceBase(Service which);
  // A deployment's (or a test's) own base of a fixed service; null or
  // empty restores the default.
  void setServiceBase(Service which, const char *base);
  // Whether an address that carries a short token may go there: https, a
  // host on the sign-in list (compared without ASCII case), at most a port
  // beside it and no user information.
  bool signInAllowed(const std::string &address) const;
  // Hands a prepared item page to the host's opener, when one is set. The
  // address may carry a sign-in token: it is never logged.
  void openPage(const std::string &address);
  void setPageOpener(std::function<void(const std::string &)> opener);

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

  // The identity the logins store and the operations read, each under the
  // lock. onLogin sets the logged-in bit; the expiries are "now" plus the
  // reply's seconds.
  void onLogin(const std::string &login, const std::string &nick, const std::string &userId, const std::string &token,
               const std::string &tags, const std::string &language, int64_t tokenExp);
  void onNewToken(const std::string &token, int64_t tokenExp);
  void onNewTags(const std::string &tags);
  Identity identity() const;
  std::string token() const;
  std::string userId() const;
  bool loggedIn() const;
  // The Harcove gold rate, kept once read (0: none yet).
  void onHarcovePaymentConf(float rate);
  float harcoveGoldRate() const;
  // The field itself, which a rate report points to; valid while the
  // session lives.
  float *harcoveGoldRateField() { return &goldRate; }

  // Slot bookkeeping of the actions, under the lock.
  bool running(uint32_t id) const;
  void registerAction(uint32_t id, AsyncAction *action);
  void unregisterAction(uint32_t id, AsyncAction *action);

  KoCriticalSection lock;

private:
  ~KoSession() = default;

  AsyncAction *slots[actionCount] = {};
  Identity who;
  std::string endpoints[EP_COUNT];
  std::string services[SVC_COUNT];
  std::set<std::string> signInHosts; // lower case
  std::function<void(const std::string &)> pageOpener;
  uint32_t state = 0;
  uint32_t harcoveZoneId = 0;
  float goldRate = 0;
  uint32_t reqConnectTimeout = 0;
  uint32_t reqTotalTimeout = 0;
  bool failback = true;
  uint32_t blockingLimit = defaultBlockingTimeout;
};
