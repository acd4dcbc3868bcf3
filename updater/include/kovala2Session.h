// The updater library's session with the maker's web services.
//
// One object serves every web operation and is seen through IKovala2Session
// and three narrower views (user(), item(), game()) of the same object. Each
// operation has a blocking form (...Sync) that runs on the caller's thread
// and an asynchronous form (...Async) that reports through IKovala2Cb; both
// return a Kovala2Status. All texts are zero-terminated; a required text must
// be non-null and non-empty.
//
// The views carry only the operations built so far; the user, purchase,
// statistics and game-data operations join them as they are added.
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
};

class IKovala2UserProc
{
protected:
  ~IKovala2UserProc() = default;
};

class IKovala2ItemProc
{
public:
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

protected:
  ~IKovala2ItemProc() = default;
};

class IKovala2GameProc
{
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

protected:
  ~IKovala2Session() = default;
};

// Creates a session. A non-empty text becomes the user-agent suffix of every
// later request of the process (of any session): "kovala2 lib / <text>".
extern "C" IKovala2Session *kovala2_create_session(const char *userAgent);
