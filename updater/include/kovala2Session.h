// The updater library's session with the maker's web services.
//
// One object serves every web operation and is seen through IKovala2Session
// and three narrower views (user(), item(), game()) of the same object. Each
// operation has a blocking form (...Sync) that runs on the caller's thread
// and an asynchronous form (...Async) that reports through IKovala2Cb; both
// return a Kovala2Status. All texts are zero-terminated; a required text must
// be non-null and non-empty.
//
// Results that are objects (user information, item information, purchase
// counts, statistics) belong to the receiver, which releases each with its
// own free(); the slot order of every interface here is the contract with
// callers outside the library.
#pragma once

#include "kovala2Results.h"
#include "kovala2Status.h"

#include <stdint.h>

enum Kovala2SessionOptions : int
{
  KOVALA2_OPT_CONNECT_TIMEOUT = 1,         // int: seconds, every request of the process and the session's own
  KOVALA2_OPT_TOTAL_TIMEOUT = 2,           // int: seconds, every request of the process and the session's own
  KOVALA2_OPT_REQUEST_CONNECT_TIMEOUT = 3, // int: seconds, the session's own requests only
  KOVALA2_OPT_REQUEST_TOTAL_TIMEOUT = 4,   // int: seconds, the session's own requests only
  KOVALA2_OPT_VERBOSE = 5,                 // int: non-zero traces every transfer into the log
  KOVALA2_OPT_LOGIN_URL = 6,               // string: address; null or empty restores the default
  KOVALA2_OPT_TOKEN_LOGIN_URL = 7,
  KOVALA2_OPT_PSN_LOGIN_URL = 8,
  KOVALA2_OPT_GAME_VERSION_URL = 9,
  KOVALA2_OPT_KOP_URL = 10,
  KOVALA2_OPT_SHORT_TOKEN_URL = 11,
  KOVALA2_OPT_SHORT_TOKEN_LOGIN_URL = 12,
  KOVALA2_OPT_TAG_USER_URL = 13,
  KOVALA2_OPT_PENDRA_LOGIN_URL = 14,
  KOVALA2_OPT_CA_CERTIFICATE = 15, // strings: host, CA certificate file
  KOVALA2_OPT_DNS_SERVERS = 16,    // strings: name server addresses
  KOVALA2_OPT_FAILBACK = 17,       // int: non-zero resends failed authentication requests
  KOVALA2_OPT_FAILBACK_IP = 18,    // string: bare IPv4 address
  KOVALA2_OPT_STEAM_LOGIN_URL = 19,
  KOVALA2_OPT_STEAM_LINK_URL = 20,
  KOVALA2_OPT_HARCOVE_PURCHASE_GOLD_URL = 21, // stored, but answers 2
  KOVALA2_OPT_HARCOVE_PAYMENT_CONF_URL = 22,  // stored, but answers 2
  KOVALA2_OPT_OSTREL_LOGIN_URL = 23,
  // int: seconds one blocking operation may take as a whole (a manifest fetch
  // with all its retries included); 0 restores the default of 180. A blocking
  // call holds the session, so it must end for free() and shutdown to end.
  KOVALA2_OPT_BLOCKING_TIMEOUT = 24,
  // strings: the hosts a logged URL or an item page may sign the user in on
  // (over https only); any other target gets its plain address without a
  // short token. The default holds the hosts of the service addresses.
  KOVALA2_OPT_SIGN_IN_HOSTS = 25,
};

// The payment method of an item purchase; or-ed together, the automatic
// payment methods of a user.
enum Kovala2PaymentMethods : uint32_t
{
  KOVALA2_PAY_DEFAULT = 0, // no method chosen: the service decides
  KOVALA2_PAY_QIWI = 1,
  KOVALA2_PAY_YAM = 2,
};

enum Kovala2GameStatAction : int32_t
{
  KOVALA2_STAT_INC = 0,
  KOVALA2_STAT_DEC = 1,
  KOVALA2_STAT_SET = 2,
};

// One counter change.
struct Kovala2GameStatSet
{
  Kovala2GameStatAction action;
  const char *name;
  int64_t value;
};

// One counter read back; the name points into the statistics object.
struct Kovala2GameStatVar
{
  const char *name;
  int64_t value;
};

class IKovala2UserBase
{
public:
  virtual int64_t getId() = 0;
  // Valid until free().
  virtual const char *getNick() = 0;
  virtual const char *getToken() = 0;
  // A new list, the caller's to free.
  virtual IKovala2Strings *getTags() = 0;
  // Or of Kovala2PaymentMethods values.
  virtual uint32_t getPaymentMethods() = 0;
  virtual void free() = 0;

protected:
  ~IKovala2UserBase() = default;
};

class IKovala2UserInfo : public IKovala2UserBase
{
protected:
  ~IKovala2UserInfo() = default;
};

class IKovala2ItemInfoBase
{
public:
  // The texts are valid until free().
  virtual const char *getGuid() = 0;
  virtual const char *getTitle() = 0;
  virtual const char *getUrl() = 0;
  virtual const char *getShortDesc() = 0;
  virtual float getPrice() = 0;
  // Bit 0: the item may be bought more than once.
  virtual uint32_t getFlags() = 0;
  virtual void free() = 0;

protected:
  ~IKovala2ItemInfoBase() = default;
};

class IKovala2ItemInfo : public IKovala2ItemInfoBase
{
protected:
  ~IKovala2ItemInfo() = default;
};

class IKovala2ItemsInfo
{
public:
  // Releases the collection and every item in it.
  virtual void free() = 0;
  // The item asked for under exactly that guid, or null; it belongs to the
  // collection and must not be freed on its own.
  virtual IKovala2ItemInfo *itemInfo(const char *guid) = 0;
  virtual uint32_t getGuidsCount() = 0;
  virtual const char *getGuid(uint32_t index) = 0;

protected:
  ~IKovala2ItemsInfo() = default;
};

class IKovala2ItemPurchases
{
public:
  virtual void free() = 0;
  // 0 for a null or unknown guid.
  virtual int32_t purchaseCount(const char *guid) = 0;
  virtual uint32_t getGuidsCount() = 0;
  virtual const char *getGuid(uint32_t index) = 0;

protected:
  ~IKovala2ItemPurchases() = default;
};

class IKovala2UserStats
{
public:
  virtual void free() = 0;
  virtual bool varPresented(const char *name) = 0;
  virtual bool getVar(const char *name, long *value) = 0;
  virtual uint32_t count() = 0;
  // Fills count() records in name order when capacity suffices.
  virtual bool getVars(Kovala2GameStatVar *vars, uint32_t capacity) = 0;

protected:
  ~IKovala2UserStats() = default;
};

class IKovala2UserProc
{
public:
  // The logged-in user's identity as the last login stored it; the
  // asynchronous forms report before they return.
  virtual Kovala2Status getUserInfoSync(IKovala2UserInfo **out) = 0;
  virtual Kovala2Status getUserInfoAsync(Kovala2AsyncCall *call) = 0;
  virtual Kovala2Status getBasicUserInfoSync(IKovala2UserInfo **out) = 0;
  virtual Kovala2Status getBasicUserInfoAsync(Kovala2AsyncCall *call) = 0;
  // The user's counters of a title, and reading some of them back.
  virtual Kovala2Status setUserStatsSync(const char *titleId, const Kovala2GameStatSet *stats, uint32_t count) = 0;
  virtual Kovala2Status setUserStatsAsync(const char *titleId, const Kovala2GameStatSet *stats, uint32_t count,
                                          Kovala2AsyncCall *call) = 0;
  virtual Kovala2Status getUserStatsSync(const char *titleId, const char **names, uint32_t count, IKovala2UserStats **stats) = 0;
  virtual Kovala2Status getUserStatsAsync(const char *titleId, const char **names, uint32_t count, Kovala2AsyncCall *call) = 0;
  // Adds tags to the user's account; the service's new tag text replaces the
  // session's.
  virtual Kovala2Status addUserTagSync(const char *tag) = 0;
  virtual Kovala2Status addUserTagAsync(const char *tag, Kovala2AsyncCall *call) = 0;
  virtual Kovala2Status addUserTagsSync(const char **tags, uint32_t count) = 0;
  virtual Kovala2Status addUserTagsAsync(const char **tags, uint32_t count, Kovala2AsyncCall *call) = 0;

protected:
  ~IKovala2UserProc() = default;
};

class IKovala2ItemProc
{
public:
  // How often the user bought an item (several items).
  virtual Kovala2Status getPurchasesCountSync(const char *guid, int *count) = 0;
  virtual Kovala2Status getPurchasesCountAsync(const char *guid, Kovala2AsyncCall *call) = 0;
  virtual Kovala2Status getMultiPurchasesCountSync(const char **guids, uint32_t count, IKovala2ItemPurchases **purchases) = 0;
  virtual Kovala2Status getMultiPurchasesCountAsync(const char **guids, uint32_t count, Kovala2AsyncCall *call) = 0;
  // Buys an item; never sent twice.
  virtual Kovala2Status buyItemSync(const char *guid, Kovala2PaymentMethods method) = 0;
  virtual Kovala2Status buyItemAsync(const char *guid, Kovala2PaymentMethods method, Kovala2AsyncCall *call) = 0;
  virtual Kovala2Status getItemInfoSync(const char *guid, IKovala2ItemInfo **info) = 0;
  virtual Kovala2Status getItemInfoAsync(const char *guid, Kovala2AsyncCall *call) = 0;
  // Prepares the item's page, signed in where the page is on one of the
  // service's own hosts.
  virtual Kovala2Status openItemPageSync(const char *guid) = 0;
  virtual Kovala2Status openItemPageAsync(const char *guid, Kovala2AsyncCall *call) = 0;
  virtual Kovala2Status getMultiItemsInfoSync(const char **guids, uint32_t count, IKovala2ItemsInfo **info) = 0;
  virtual Kovala2Status getMultiItemsInfoAsync(const char **guids, uint32_t count, Kovala2AsyncCall *call) = 0;
  // Whether the version the manifest service names differs from the one in
  // the manifest installed in folder ("%folder/%project.kop"); 7 without one.
  virtual Kovala2Status checkVersionAsync(const char *folder, const char *project, Kovala2AsyncCall *call) = 0;
  virtual Kovala2Status checkVersionSync(const char *folder, const char *project, bool *differs) = 0;
  virtual Kovala2Status checkTagVersionAsync(const char *folder, const char *project, const char *tag,
                                             Kovala2AsyncCall *call) = 0;
  virtual Kovala2Status checkTagVersionSync(const char *folder, const char *project, const char *tag, bool *differs) = 0;
  // The version recorded in the installed manifest; the asynchronous form
  // reports before it returns.
  virtual Kovala2Status getLocalVersionAsync(const char *folder, const char *project, Kovala2AsyncCall *call) = 0;
  virtual Kovala2Status getLocalVersionSync(const char *folder, const char *project, IKovala2Binary **out) = 0;
  // The current manifest of the project (of a release tag), checked against
  // its digest and fetched again from other hosts when damaged.
  virtual Kovala2Status getCurrentKopAsync(const char *project, Kovala2AsyncCall *call) = 0;
  virtual Kovala2Status getCurrentKopSync(const char *project, IKovala2Binary **out) = 0;
  virtual Kovala2Status getTagCurrentKopAsync(const char *project, const char *tag, Kovala2AsyncCall *call) = 0;
  virtual Kovala2Status getTagCurrentKopSync(const char *project, const char *tag, IKovala2Binary **out) = 0;
  // The version the manifest service names; a null or empty tag is the
  // default tag.
  virtual Kovala2Status getRemoteVersionAsync(const char *project, const char *tag, Kovala2AsyncCall *call) = 0;
  virtual Kovala2Status getRemoteVersionSync(const char *project, const char *tag, IKovala2String **out) = 0;
  // The Harcove edition's gold purchase (never sent twice) and gold rate
  // (read once, then kept).
  virtual Kovala2Status buyHarcoveGoldAsync(uint32_t amount, Kovala2AsyncCall *call) = 0;
  virtual Kovala2Status buyHarcoveGoldSync(uint32_t amount) = 0;
  virtual Kovala2Status getHarcoveGoldRateAsync(Kovala2AsyncCall *call) = 0;
  virtual Kovala2Status getHarcoveGoldRateSync(float *rate) = 0;

protected:
  ~IKovala2ItemProc() = default;
};

class IKovala2GameProc
{
public:
  // The data block the statistics service keeps for a title.
  virtual Kovala2Status getGameDataSync(const char *titleId, IKovala2Binary **data) = 0;
  virtual Kovala2Status getGameDataAsync(const char *titleId, Kovala2AsyncCall *call) = 0;
  // The title's counters.
  virtual Kovala2Status setGameStatsSync(const char *titleId, const Kovala2GameStatSet *stats, uint32_t count) = 0;
  virtual Kovala2Status setGameStatsAsync(const char *titleId, const Kovala2GameStatSet *stats, uint32_t count,
                                          Kovala2AsyncCall *call) = 0;

protected:
  ~IKovala2GameProc() = default;
};

class IKovala2Session
{
public:
  // Stops every running operation, waits for all of them to end and releases
  // the session, which must not be used afterwards.
  virtual void free() = 0;
  virtual IKovala2UserProc *user() = 0;
  virtual IKovala2ItemProc *item() = 0;
  virtual IKovala2GameProc *game() = 0;
  // Bit 0: logged in.
  virtual int getStateSync() = 0;
  virtual Kovala2Status setOptionIntSync(Kovala2SessionOptions option, int value) = 0;
  virtual Kovala2Status setOptionStringSync(Kovala2SessionOptions option, const char *value) = 0;
  virtual Kovala2Status setOptionStringsSync(Kovala2SessionOptions option, const char *const *values, uint32_t count) = 0;

  // Logins. None needs an earlier one; a successful one stores the user's
  // identity, which a later one replaces. sendClient adds this machine's id.
  virtual Kovala2Status loginSync(const char *login, const char *password, bool sendClient) = 0;
  virtual Kovala2Status loginAsync(const char *login, const char *password, bool sendClient, Kovala2AsyncCall *call) = 0;
  virtual Kovala2Status twoStepLoginSync(const char *login, const char *password, const char *code, bool sendClient) = 0;
  virtual Kovala2Status twoStepLoginAsync(const char *login, const char *password, const char *code, bool sendClient,
                                          Kovala2AsyncCall *call) = 0;
  virtual Kovala2Status psnLoginSync(const char *code, const char *titleId, int32_t issuer, const char *lang) = 0;
  virtual Kovala2Status psnLoginAsync(const char *code, const char *titleId, int32_t issuer, const char *lang,
                                      Kovala2AsyncCall *call) = 0;
  // The ticket is the Steam client's authentication ticket, sent unchanged.
  virtual Kovala2Status steamLoginSync(bool useSessionToken, const void *ticket, uint32_t ticketSize, int32_t appId,
                                       const char *nick, const char *lang) = 0;
  virtual Kovala2Status steamLoginAsync(bool useSessionToken, const void *ticket, uint32_t ticketSize, int32_t appId,
                                        const char *nick, const char *lang, Kovala2AsyncCall *call) = 0;
  virtual Kovala2Status ostrelLoginSync(bool useSessionToken, const char *ostrelId, const char *ostrelToken,
                                        const char *appId) = 0;
  virtual Kovala2Status ostrelLoginAsync(bool useSessionToken, const char *ostrelId, const char *ostrelToken, const char *appId,
                                         Kovala2AsyncCall *call) = 0;
  virtual Kovala2Status tokenLoginSync(const char *token) = 0;
  virtual Kovala2Status tokenLoginAsync(const char *token, Kovala2AsyncCall *call) = 0;
  virtual Kovala2Status stokenLoginSync(const char *stoken) = 0;
  virtual Kovala2Status stokenLoginAsync(const char *stoken, Kovala2AsyncCall *call) = 0;
  // The Harcove edition's login has no request here: it always fails (65535).
  virtual Kovala2Status harcoveLoginSync() = 0;
  virtual Kovala2Status harcoveLoginAsync(Kovala2AsyncCall *call) = 0;
  virtual uint32_t getHarcoveZoneIdSync() = 0;
  virtual IKovala2String *getHarcoveAppDataSync() = 0;
  // The link token for a Steam ticket and the user's token.
  virtual Kovala2Status getSteamLinkTokenSync(const void *ticket, uint32_t ticketSize, int32_t appId, IKovala2String **out) = 0;
  virtual Kovala2Status getSteamLinkTokenAsync(const void *ticket, uint32_t ticketSize, int32_t appId,
                                               Kovala2AsyncCall *call) = 0;
  // Sends an MD5 digest of the password, never the password; after it later
  // password and token logins go to the Pendra login host.
  virtual Kovala2Status pendraLoginSync(const char *login, const char *password) = 0;
  virtual Kovala2Status pendraLoginAsync(const char *login, const char *password, Kovala2AsyncCall *call) = 0;
  // The user's token (empty before a login) and its expiry, seconds since
  // the epoch (0 before a login).
  virtual IKovala2String *getUserTokenSync() = 0;
  virtual int64_t getUserTokenExpirationTime() = 0;
  virtual Kovala2Status renewUserTokenSync() = 0;
  virtual Kovala2Status renewUserTokenAsync(Kovala2AsyncCall *call) = 0;
  // An address that signs the user in on host (or the target's host) and
  // then shows url; a target off the service's own hosts comes back as it is.
  virtual Kovala2Status getLoggedUrlSync(const char *url, IKovala2String **out, const char *host) = 0;
  virtual Kovala2Status getLoggedUrlAsync(const char *url, Kovala2AsyncCall *call, const char *host) = 0;
  // A fresh short token for the user's token.
  virtual Kovala2Status getUserStokenSync(IKovala2String **out) = 0;
  virtual Kovala2Status getUserStokenAsync(Kovala2AsyncCall *call) = 0;
  virtual Kovala2Status getUserInfoSync(IKovala2UserInfo **out) = 0;
  virtual Kovala2Status getUserInfoAsync(Kovala2AsyncCall *call) = 0;
  virtual Kovala2Status getBasicUserInfoSync(IKovala2UserInfo **out) = 0;
  virtual Kovala2Status getBasicUserInfoAsync(Kovala2AsyncCall *call) = 0;
  virtual Kovala2Status getPurchasesCountSync(const char *guid, int *count) = 0;
  virtual Kovala2Status getPurchasesCountAsync(const char *guid, Kovala2AsyncCall *call) = 0;
  virtual Kovala2Status getMultiPurchasesCountSync(const char **guids, uint32_t count, IKovala2ItemPurchases **purchases) = 0;
  virtual Kovala2Status getMultiPurchasesCountAsync(const char **guids, uint32_t count, Kovala2AsyncCall *call) = 0;
  virtual Kovala2Status buyItemSync(const char *guid, Kovala2PaymentMethods method) = 0;
  virtual Kovala2Status buyItemAsync(const char *guid, Kovala2PaymentMethods method, Kovala2AsyncCall *call) = 0;
  virtual Kovala2Status getItemInfoSync(const char *guid, IKovala2ItemInfo **info) = 0;
  virtual Kovala2Status getItemInfoAsync(const char *guid, Kovala2AsyncCall *call) = 0;
  virtual Kovala2Status openItemPageSync(const char *guid) = 0;
  virtual Kovala2Status openItemPageAsync(const char *guid, Kovala2AsyncCall *call) = 0;
  virtual Kovala2Status getMultiItemsInfoSync(const char **guids, uint32_t count, IKovala2ItemsInfo **info) = 0;
  virtual Kovala2Status getMultiItemsInfoAsync(const char **guids, uint32_t count, Kovala2AsyncCall *call) = 0;
  virtual Kovala2Status checkVersionAsync(const char *folder, const char *project, Kovala2AsyncCall *call) = 0;
  virtual Kovala2Status checkVersionSync(const char *folder, const char *project, bool *differs) = 0;
  virtual Kovala2Status checkTagVersionAsync(const char *folder, const char *project, const char *tag,
                                             Kovala2AsyncCall *call) = 0;
  virtual Kovala2Status checkTagVersionSync(const char *folder, const char *project, const char *tag, bool *differs) = 0;
  virtual Kovala2Status getLocalVersionAsync(const char *folder, const char *project, Kovala2AsyncCall *call) = 0;
  virtual Kovala2Status getLocalVersionSync(const char *folder, const char *project, IKovala2Binary **out) = 0;
  virtual Kovala2Status getCurrentKopAsync(const char *project, Kovala2AsyncCall *call) = 0;
  virtual Kovala2Status getCurrentKopSync(const char *project, IKovala2Binary **out) = 0;
  virtual Kovala2Status getTagCurrentKopAsync(const char *project, const char *tag, Kovala2AsyncCall *call) = 0;
  virtual Kovala2Status getTagCurrentKopSync(const char *project, const char *tag, IKovala2Binary **out) = 0;
  virtual Kovala2Status getRemoteVersionAsync(const char *project, const char *tag, Kovala2AsyncCall *call) = 0;
  virtual Kovala2Status getRemoteVersionSync(const char *project, const char *tag, IKovala2String **out) = 0;
  virtual Kovala2Status buyHarcoveGoldAsync(uint32_t amount, Kovala2AsyncCall *call) = 0;
  virtual Kovala2Status buyHarcoveGoldSync(uint32_t amount) = 0;
  virtual Kovala2Status getHarcoveGoldRateAsync(Kovala2AsyncCall *call) = 0;
  virtual Kovala2Status getHarcoveGoldRateSync(float *rate) = 0;
  virtual Kovala2Status setUserStatsSync(const char *titleId, const Kovala2GameStatSet *stats, uint32_t count) = 0;
  virtual Kovala2Status setUserStatsAsync(const char *titleId, const Kovala2GameStatSet *stats, uint32_t count,
                                          Kovala2AsyncCall *call) = 0;
  virtual Kovala2Status getUserStatsSync(const char *titleId, const char **names, uint32_t count, IKovala2UserStats **stats) = 0;
  virtual Kovala2Status getUserStatsAsync(const char *titleId, const char **names, uint32_t count, Kovala2AsyncCall *call) = 0;
  virtual Kovala2Status addUserTagSync(const char *tag) = 0;
  virtual Kovala2Status addUserTagAsync(const char *tag, Kovala2AsyncCall *call) = 0;
  virtual Kovala2Status addUserTagsSync(const char **tags, uint32_t count) = 0;
  virtual Kovala2Status addUserTagsAsync(const char **tags, uint32_t count, Kovala2AsyncCall *call) = 0;
  virtual Kovala2Status getGameDataSync(const char *titleId, IKovala2Binary **data) = 0;
  virtual Kovala2Status getGameDataAsync(const char *titleId, Kovala2AsyncCall *call) = 0;
  virtual Kovala2Status setGameStatsSync(const char *titleId, const Kovala2GameStatSet *stats, uint32_t count) = 0;
  virtual Kovala2Status setGameStatsAsync(const char *titleId, const Kovala2GameStatSet *stats, uint32_t count,
                                          Kovala2AsyncCall *call) = 0;

protected:
  ~IKovala2Session() = default;
};

// Creates a session. A non-empty text becomes the user-agent suffix of every
// later request of the process (of any session): "kovala2 lib / <text>".
extern "C" IKovala2Session *kovala2_create_session(const char *userAgent);
