// The call frame shared by every operation of the updater library's
// web-service session: status codes, message ids, the asynchronous call
// record and the completion callback.
//
// Every operation returns a Kovala2Status. Its asynchronous form takes a
// Kovala2AsyncCall, returns at once and later reports through the record's
// callback, on a request thread of the library; the message tells which
// operation finished and the handle which started call it was.
#pragma once

#include <stdint.h>

typedef uint32_t Kovala2Status;
typedef uint32_t Kovala2Msg;

enum : Kovala2Status
{
  KOVALA2_OK = 0,
  KOVALA2_RUNNING = 1, // the same operation is already running
  KOVALA2_WRONG = 2,   // bad argument or unsupported option
  KOVALA2_LOGIN_ERROR = 3,
  KOVALA2_NOT_LOGGED_IN = 4,
  KOVALA2_NO_ITEM = 5, // no such item, empty
  KOVALA2_ALREADY = 6,
  KOVALA2_NOT_FOUND = 7, // also a missing local file
  KOVALA2_FORBIDDEN = 8,
  KOVALA2_EXPIRED = 9,
  KOVALA2_NO_MONEY = 10,
  KOVALA2_FROZEN = 11,
  KOVALA2_LOCKED = 12, // frozen against password guessing
  KOVALA2_NOT_OWNER = 13,
  KOVALA2_ERASED = 14,
  KOVALA2_PSN_UNKNOWN = 15,
  KOVALA2_PSN_RESTRICTED = 16,
  KOVALA2_NO_EULA = 17,
  KOVALA2_TWO_STEP = 18, // a two-step code is required
  KOVALA2_BAD_PAYMENT = 19,
  KOVALA2_TWO_STEP_ERROR = 22,
  KOVALA2_TIMEOUT = 23,         // transfer timed out
  KOVALA2_UNRESOLVED = 24,      // host name not resolvable
  KOVALA2_BAD_CERTIFICATE = 25, // server certificate not accepted
  KOVALA2_BAD_CA_FILE = 26,     // CA certificate file unusable
  KOVALA2_TLS_FAILED = 27,      // TLS handshake failed
  KOVALA2_PAY_LIMIT = 28,
  KOVALA2_ERROR = 65535, // any other failure
};

// Message ids: which operation a report is about. The short-token request
// and the short-token login share 22; 19 names no operation.
enum : Kovala2Msg
{
  KOVALA2_MSG_LOGIN = 1,
  KOVALA2_MSG_USER_INFO = 2,
  KOVALA2_MSG_PURCHASES_COUNT = 3,
  KOVALA2_MSG_SET_GAME_STATS = 4,
  KOVALA2_MSG_SET_USER_STATS = 5,
  KOVALA2_MSG_GET_USER_STATS = 6,
  KOVALA2_MSG_GAME_DATA = 7,
  KOVALA2_MSG_CHECK_VERSION = 8,
  KOVALA2_MSG_GET_KOP = 9,
  KOVALA2_MSG_LOCAL_VERSION = 10,
  KOVALA2_MSG_BUY_ITEM = 11,
  KOVALA2_MSG_RENEW_TOKEN = 12,
  KOVALA2_MSG_ITEM_INFO = 13,
  KOVALA2_MSG_MULTI_ITEMS_INFO = 14,
  KOVALA2_MSG_MULTI_PURCHASES_COUNT = 15,
  KOVALA2_MSG_BASIC_USER_INFO = 16,
  KOVALA2_MSG_OPEN_ITEM_PAGE = 17,
  KOVALA2_MSG_TOKEN_LOGIN = 18,
  KOVALA2_MSG_LOGGED_URL = 20,
  KOVALA2_MSG_PSN_LOGIN = 21,
  KOVALA2_MSG_USER_STOKEN = 22,
  KOVALA2_MSG_STOKEN_LOGIN = 22,
  KOVALA2_MSG_TWO_STEP_LOGIN = 23,
  KOVALA2_MSG_TAG_USER = 24,
  KOVALA2_MSG_HARCOVE_LOGIN = 25,
  KOVALA2_MSG_PENDRA_LOGIN = 26,
  KOVALA2_MSG_REMOTE_VERSION = 27,
  KOVALA2_MSG_STEAM_LOGIN = 28,
  KOVALA2_MSG_BUY_HARCOVE_GOLD = 29,
  KOVALA2_MSG_HARCOVE_GOLD_RATE = 30,
  KOVALA2_MSG_STEAM_LINK_TOKEN = 31,
  KOVALA2_MSG_OSTREL_LOGIN = 32,
};

// The identity of a started asynchronous operation; receivers only compare it.
typedef void *Kovala2Handle;

class IKovala2Cb
{
public:
  // The result, when not null, belongs to the receiver, which releases it
  // with its own free(); where an operation reports a flag, the pointer is
  // valid only during the call.
  virtual void onResult(Kovala2Msg msg, Kovala2Handle handle, Kovala2Status status, void *result) = 0;

protected:
  ~IKovala2Cb() = default;
};

// Owned by the caller; it only has to live until the asynchronous call returns.
struct Kovala2AsyncCall
{
  IKovala2Cb *callback = nullptr; // in: may be null, then nothing is reported
  Kovala2Handle handle = nullptr; // out: set when the operation started
};
