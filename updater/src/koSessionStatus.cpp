// Status words and transfer codes of the web-service session.
#include "koSessionStatus.h"
#include "koJson.h"

#include <curl/curl.h>

#include <cstring>

namespace
{
struct Word
{
  const char *text;
  Kovala2Status status;
};

// Compared in this order; the first equal word wins.
const Word jsonWords[] = {
    {"OK", KOVALA2_OK},
    {"ERROR", KOVALA2_ERROR},
    {"LOGINERROR", KOVALA2_LOGIN_ERROR},
    {"EXPIRED", KOVALA2_EXPIRED},
    {"NOMONEY", KOVALA2_NO_MONEY},
    {"NOITEM", KOVALA2_NO_ITEM},
    {"FROZEN", KOVALA2_FROZEN},
    {"NOTOWNER", KOVALA2_NOT_OWNER},
    {"ERASED", KOVALA2_ERASED},
    {"PSNUNKNOWN", KOVALA2_PSN_UNKNOWN},
    {"PSN_RESTRICTED", KOVALA2_PSN_RESTRICTED},
    {"NOEULA", KOVALA2_NO_EULA},
    {"2STEP", KOVALA2_TWO_STEP},
    {"BADPAYMENT", KOVALA2_BAD_PAYMENT},
    {"2STEPERROR", KOVALA2_TWO_STEP_ERROR},
    {"ALREADY", KOVALA2_ALREADY},
    {"PAYLIMIT", KOVALA2_PAY_LIMIT},
    {"NOTFOUND", KOVALA2_NOT_FOUND},
};

// Tested as prefixes of the body, in this order.
const Word rawWords[] = {
    {"DONE", KOVALA2_OK},        {"ERROR", KOVALA2_ERROR},     {"LOGINERROR", KOVALA2_LOGIN_ERROR}, {"WRONG", KOVALA2_WRONG},
    {"EMPTY", KOVALA2_NO_ITEM},  {"ALREADY", KOVALA2_ALREADY}, {"FORBIDDEN", KOVALA2_FORBIDDEN},    {"FROZEN", KOVALA2_FROZEN},
    {"NOITEM", KOVALA2_NO_ITEM},
};
} // namespace

Kovala2Status KoSessionStatus::fromTransfer(int curlCode)
{
  switch (curlCode)
  {
    case CURLE_OPERATION_TIMEDOUT:
      return KOVALA2_TIMEOUT;
    case CURLE_COULDNT_RESOLVE_HOST:
      return KOVALA2_UNRESOLVED;
    case CURLE_PEER_FAILED_VERIFICATION:
      return KOVALA2_BAD_CERTIFICATE;
    case CURLE_SSL_CACERT_BADFILE:
      return KOVALA2_BAD_CA_FILE;
    case CURLE_SSL_CONNECT_ERROR:
      return KOVALA2_TLS_FAILED;
    default:
      return KOVALA2_ERROR;
  }
}

Kovala2Status KoSessionStatus::fromJson(const KoBytes &body, KoParserVal &root)
{
  KoJson json;
  if (!json.decode(body)) return KOVALA2_ERROR;
  root = json.root;
  const std::string word = root.at("status").s();
  for (const Word &w : jsonWords)
    if (word == w.text) return w.status;
  return KOVALA2_ERROR;
}

Kovala2Status KoSessionStatus::refineLogin(Kovala2Status status, const KoParserVal &root)
{
  if (status == KOVALA2_FROZEN && root.at("error").s().find("Account bruteforce") != std::string::npos) return KOVALA2_LOCKED;
  return status;
}

KoSessionStatus::RawReply KoSessionStatus::fromRaw(const KoBytes &body)
{
  for (const Word &w : rawWords)
  {
    const size_t n = strlen(w.text);
    if (body.size() >= n && memcmp(body.data(), w.text, n) == 0)
      return {w.status == KOVALA2_OK ? Raw::Done : Raw::Word, w.status};
  }
  return {Raw::Text, KOVALA2_OK};
}
