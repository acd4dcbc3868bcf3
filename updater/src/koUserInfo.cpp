// User information, the token and its renewal, short tokens and user tags.
#include "koUserInfo.h"
#include "koClock.h"
#include "koResults.h"
#include "koSessionStatus.h"

#include <cstdlib>
#include <time.h>
#include <vector>

namespace
{
bool nonEmpty(const char *text)
{
  return text && *text;
}

// Tags that grant an automatic payment method.
const struct
{
  const char *tag;
  uint32_t method;
} paymentTags[] = {
    {"autopay_qiwi", KOVALA2_PAY_QIWI},
    {"autopay_yam", KOVALA2_PAY_YAM},
};
} // namespace

// ---------------------------------------------------------------- user information

KoBasicUserInfo::KoBasicUserInfo(const std::string &userId, const std::string &nick, const std::string &token,
                                 const std::string &tags)
    : id(strtoll(userId.c_str(), nullptr, 10)), nick(nick), token(token), tags(KoStr::explodeSet(tags, ','))
{
  for (const auto &row : paymentTags)
    if (this->tags.count(row.tag)) paymentMethods |= row.method;
}

KoBasicUserInfo *KoBasicUserInfo::make(const KoSession::Identity &user)
{
  return new KoBasicUserInfo(user.userId, user.nick, user.token, user.tags);
}

IKovala2Strings *KoBasicUserInfo::getTags()
{
  return new KoSessionStrings(std::vector<std::string>(tags.begin(), tags.end()));
}

// ---------------------------------------------------------------- token renewal

Kovala2Status RenewTokenAction::parseServerAnswer(const KoBytes &body, std::string &token, int64_t &tokenExp)
{
  KoParserVal root;
  const Kovala2Status status = KoSessionStatus::fromJson(body, root);
  if (status != KOVALA2_OK) return status;
  token = root.at("token").s();
  tokenExp = int64_t(root.at("token_exp").i());
  return KOVALA2_OK;
}

Kovala2Status RenewTokenAction::take(const KoBytes &body)
{
  std::string token;
  int64_t tokenExp = 0;
  const Kovala2Status status = parseServerAnswer(body, token, tokenExp);
  if (status == KOVALA2_OK) session.onNewToken(token, tokenExp);
  return status;
}

void RenewTokenAction::fill()
{
  path = "/login_token.php";
  fields["token"] = session.token();
}

bool RenewTokenAction::run()
{
  fill();
  return send(session.endpoint(KoSession::EP_TOKEN_LOGIN));
}

Kovala2Status RenewTokenAction::runSync()
{
  fill();
  KoBytes body;
  Kovala2Status status = KOVALA2_ERROR;
  if (!sendSync(session.endpoint(KoSession::EP_TOKEN_LOGIN), body, status)) return status;
  return take(body);
}

void RenewTokenAction::onAuthResponse(const std::string &, const KoBytes &body)
{
  // A new token counts whether or not anybody listens.
  report(take(body), nullptr);
}

// ---------------------------------------------------------------- short token

KoHttp::Params GetStokenAction::fields(const KoSession &session)
{
  return {{"token", session.token()}};
}

Kovala2Status GetStokenAction::parseStoken(const KoBytes &body, std::string &stoken)
{
  KoParserVal root;
  const Kovala2Status status = KoSessionStatus::fromJson(body, root);
  if (status != KOVALA2_OK) return status;
  stoken = root.at("stoken").s();
  return stoken.empty() ? KOVALA2_ERROR : KOVALA2_OK;
}

bool GetStokenAction::run()
{
  std::lock_guard<const KoCriticalSection> guard(session.lock);
  handle = KoHttp::self().post(session.endpoint(KoSession::EP_SHORT_TOKEN), fields(session), this);
  return handle != nullptr;
}

Kovala2Status GetStokenAction::runSync(IKovala2String **out)
{
  KoBytes body;
  Kovala2Status status = KOVALA2_ERROR;
  if (!postSync(session.endpoint(KoSession::EP_SHORT_TOKEN), fields(session), body, status)) return status;
  std::string stoken;
  status = parseStoken(body, stoken);
  if (status == KOVALA2_OK) *out = new KoSessionString(stoken);
  return status;
}

void GetStokenAction::onHttpResponse(const std::string &, const KoBytes &body)
{
  if (!callback) return;
  std::string stoken;
  const Kovala2Status status = parseStoken(body, stoken);
  report(status, status == KOVALA2_OK ? static_cast<IKovala2String *>(new KoSessionString(stoken)) : nullptr);
}

// ---------------------------------------------------------------- tags

void TagUserAction::fill(const std::set<std::string> &tags)
{
  path = "/tag.php";
  KoHttp::addArrayToUri(fields, "tags", tags);
  fields["token"] = session.token();
}

Kovala2Status TagUserAction::parseServerAnswer(const KoBytes &body)
{
  KoParserVal root;
  const Kovala2Status status = KoSessionStatus::fromJson(body, root);
  if (status != KOVALA2_OK) return status;
  session.onNewTags(root.at("tags").s());
  return KOVALA2_OK;
}

bool TagUserAction::run(const std::set<std::string> &tags)
{
  fill(tags);
  return send(session.endpoint(KoSession::EP_TAG_USER));
}

Kovala2Status TagUserAction::runSync(const std::set<std::string> &tags)
{
  fill(tags);
  KoBytes body;
  Kovala2Status status = KOVALA2_ERROR;
  if (!sendSync(session.endpoint(KoSession::EP_TAG_USER), body, status)) return status;
  return parseServerAnswer(body);
}

void TagUserAction::onAuthResponse(const std::string &, const KoBytes &body)
{
  // Without a listener the reply is not read and the tags stay as they were.
  if (callback) report(parseServerAnswer(body), nullptr);
}

// ---------------------------------------------------------------- the session's operations

IKovala2String *KoSession::getUserTokenSync()
{
  return new KoSessionString(token());
}

// The local time now plus what is left of the token on the library clock:
// after a step of the wall clock the answer moves with it, so a caller that
// compares it with the time finds the token as alive as before.
int64_t KoSession::getUserTokenExpirationTime()
{
  if (!loggedIn()) return 0;
  const int64_t left = identity().tokenDeadlineNs - KoClock::get().nowNs();
  timespec wall;
  clock_gettime(CLOCK_REALTIME, &wall);
  const int64_t at = int64_t(wall.tv_sec) * 1000000000 + wall.tv_nsec + left;
  // Whole seconds, rounded down also before the epoch.
  return at >= 0 ? at / 1000000000 : -((-at + 999999999) / 1000000000);
}

Kovala2Status KoSession::getUserInfoSync(IKovala2UserInfo **out)
{
  if (!out) return KOVALA2_WRONG;
  return koRunSync<BasicUserinfoAction<1, KOVALA2_MSG_USER_INFO>>(*this, true, out);
}

Kovala2Status KoSession::getUserInfoAsync(Kovala2AsyncCall *call)
{
  if (!call) return KOVALA2_WRONG;
  return koStartAsync<BasicUserinfoAction<1, KOVALA2_MSG_USER_INFO>>(*this, true, call);
}

Kovala2Status KoSession::getBasicUserInfoSync(IKovala2UserInfo **out)
{
  if (!out) return KOVALA2_WRONG;
  return koRunSync<BasicUserinfoAction<15, KOVALA2_MSG_BASIC_USER_INFO>>(*this, true, out);
}

Kovala2Status KoSession::getBasicUserInfoAsync(Kovala2AsyncCall *call)
{
  if (!call) return KOVALA2_WRONG;
  return koStartAsync<BasicUserinfoAction<15, KOVALA2_MSG_BASIC_USER_INFO>>(*this, true, call);
}

Kovala2Status KoSession::renewUserTokenSync()
{
  return koRunSync<RenewTokenAction>(*this, true);
}

Kovala2Status KoSession::renewUserTokenAsync(Kovala2AsyncCall *call)
{
  if (!call) return KOVALA2_WRONG;
  return koStartAsync<RenewTokenAction>(*this, true, call);
}

Kovala2Status KoSession::getUserStokenSync(IKovala2String **out)
{
  if (!out) return KOVALA2_WRONG;
  return koRunSync<GetStokenAction>(*this, true, out);
}

Kovala2Status KoSession::getUserStokenAsync(Kovala2AsyncCall *call)
{
  if (!call) return KOVALA2_WRONG;
  return koStartAsync<GetStokenAction>(*this, true, call);
}

namespace
{
// The tags to send, each once and in byte order; false for a missing one.
bool tagSet(const char *const *tags, uint32_t count, std::set<std::string> &set)
{
  if (!tags || !count) return false;
  for (uint32_t i = 0; i < count; ++i)
  {
    if (!nonEmpty(tags[i])) return false;
    set.insert(tags[i]);
  }
  return true;
}
} // namespace

Kovala2Status KoSession::addUserTagSync(const char *tag)
{
  std::set<std::string> tags;
  if (!tagSet(&tag, 1, tags)) return KOVALA2_WRONG;
  return koRunSync<TagUserAction>(*this, true, tags);
}

Kovala2Status KoSession::addUserTagAsync(const char *tag, Kovala2AsyncCall *call)
{
  std::set<std::string> tags;
  if (!tagSet(&tag, 1, tags) || !call) return KOVALA2_WRONG;
  return koStartAsync<TagUserAction>(*this, true, call, tags);
}

Kovala2Status KoSession::addUserTagsSync(const char **tags, uint32_t count)
{
  std::set<std::string> set;
  if (!tagSet(tags, count, set)) return KOVALA2_WRONG;
  return koRunSync<TagUserAction>(*this, true, set);
}

Kovala2Status KoSession::addUserTagsAsync(const char **tags, uint32_t count, Kovala2AsyncCall *call)
{
  std::set<std::string> set;
  if (!tagSet(tags, count, set) || !call) return KOVALA2_WRONG;
  return koStartAsync<TagUserAction>(*this, true, call, set);
}
