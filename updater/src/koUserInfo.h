// What the session hands out of the logged-in user and how it keeps the
// user's credentials alive: the user-information object (built from the
// stored identity, no request), the renewal of the token, short tokens, and
// the tags the service adds to the account.
#pragma once

#include "kovala2Session.h"
#include "koSessionAction.h"

#include <set>
#include <string>

class KoBasicUserInfo final : public IKovala2UserInfo
{
public:
  KoBasicUserInfo(const std::string &userId, const std::string &nick, const std::string &token, const std::string &tags);

  int64_t getId() override { return id; }
  const char *getNick() override { return nick.c_str(); }
  const char *getToken() override { return token.c_str(); }
  IKovala2Strings *getTags() override;
  uint32_t getPaymentMethods() override { return paymentMethods; }
  void free() override { delete this; }

  static KoBasicUserInfo *make(const KoSession::Identity &user);

private:
  ~KoBasicUserInfo() = default;

  int64_t id;
  std::string nick;
  std::string token;
  std::set<std::string> tags;
  uint32_t paymentMethods = 0;
};

// getUserInfo (1/2) and getBasicUserInfo (15/16): the same snapshot under two
// slots. Needs no request, so the asynchronous form reports before it
// returns.
template<uint32_t Id, Kovala2Msg Msg> class BasicUserinfoAction : public AsyncAction
{
public:
  static constexpr uint32_t actionId = Id;
  static constexpr Kovala2Msg message = Msg;

  BasicUserinfoAction(KoSession &session, IKovala2Cb *callback) : AsyncAction(session, callback, Id, Msg) {}

  bool run()
  {
    if (callback) report(KOVALA2_OK, static_cast<IKovala2UserInfo *>(KoBasicUserInfo::make(session.identity())));
    delete this;
    return true;
  }
  Kovala2Status runSync(IKovala2UserInfo **out)
  {
    *out = KoBasicUserInfo::make(session.identity());
    return KOVALA2_OK;
  }
  void stop() override {}
};

class RenewTokenAction : public AuthFailbackAction
{
public:
  static constexpr uint32_t actionId = 11;
  static constexpr Kovala2Msg message = KOVALA2_MSG_RENEW_TOKEN;

  RenewTokenAction(KoSession &session, IKovala2Cb *callback) : AuthFailbackAction(session, callback, actionId, message) {}

  bool run();
  Kovala2Status runSync();
  // On status 0 the new token and its lifetime in seconds.
  static Kovala2Status parseServerAnswer(const KoBytes &body, std::string &token, int64_t &tokenExp);

protected:
  void onAuthResponse(const std::string &url, const KoBytes &body) override;

private:
  void fill();
  // Stores a successful renewal.
  Kovala2Status take(const KoBytes &body);
};

class GetStokenAction : public AsyncHttpAction
{
public:
  static constexpr uint32_t actionId = 21;
  static constexpr Kovala2Msg message = KOVALA2_MSG_USER_STOKEN;

  GetStokenAction(KoSession &session, IKovala2Cb *callback) : AsyncHttpAction(session, callback, actionId, message) {}

  bool run();
  Kovala2Status runSync(IKovala2String **out);
  void onHttpResponse(const std::string &url, const KoBytes &body) override;

  // The short-token reply: on status 0 a non-empty "stoken" (empty: 65535).
  static Kovala2Status parseStoken(const KoBytes &body, std::string &stoken);
  // The request: the user's token, copied now.
  static KoHttp::Params fields(const KoSession &session);
};

class TagUserAction : public AuthFailbackAction
{
public:
  static constexpr uint32_t actionId = 24;
  static constexpr Kovala2Msg message = KOVALA2_MSG_TAG_USER;

  TagUserAction(KoSession &session, IKovala2Cb *callback) : AuthFailbackAction(session, callback, actionId, message) {}

  bool run(const std::set<std::string> &tags);
  Kovala2Status runSync(const std::set<std::string> &tags);
  // On status 0 the reply's tag text replaces the session's.
  Kovala2Status parseServerAnswer(const KoBytes &body);

protected:
  void onAuthResponse(const std::string &url, const KoBytes &body) override;

private:
  void fill(const std::set<std::string> &tags);
};
