// The nine logins of the web-service session and the login reply they share.
//
// CommonLoginAction reads the service's reply: its status word, the lock-out
// against password guessing, the refusal of PSN-restricted accounts (for the
// password logins only) and, on success, the user's identity, which it
// stores in the session. Each kind below adds only its request: endpoint,
// failback path (none for the short-token and Pendra logins) and fields.
// The Harcove edition's login makes no request and always fails.
#pragma once

#include "koParserVal.h"
#include "koSessionAction.h"

#include <string>

class CommonLoginAction : public AuthFailbackAction
{
public:
  CommonLoginAction(KoSession &session, IKovala2Cb *callback, uint32_t id, Kovala2Msg msg);

  // The status of a login reply; on success the identity is stored.
  virtual Kovala2Status parseServerAnswer(const KoBytes &body);
  // Refines a non-zero status of a decoded reply.
  virtual Kovala2Status onErrorStatus(const KoParserVal &reply, Kovala2Status status);
  // After a successful reply has been stored.
  virtual void onOkStatus() {}

protected:
  void onAuthResponse(const std::string &url, const KoBytes &body) override;

  // Start and blocking run of the request the kind has filled in.
  bool start(KoSession::Endpoint endpoint);
  Kovala2Status runBlocking(KoSession::Endpoint endpoint);

  bool rejectPsnRestricted = false;
};

class LoginAction : public CommonLoginAction
{
public:
  static constexpr uint32_t actionId = 0;
  static constexpr Kovala2Msg message = KOVALA2_MSG_LOGIN;

  LoginAction(KoSession &session, IKovala2Cb *callback);
  bool run(const std::string &login, const std::string &password, bool sendClient);
  Kovala2Status runSync(const std::string &login, const std::string &password, bool sendClient);

private:
  void fill(const std::string &login, const std::string &password, bool sendClient);
};

class TwoStepLoginAction : public CommonLoginAction
{
public:
  static constexpr uint32_t actionId = 23;
  static constexpr Kovala2Msg message = KOVALA2_MSG_TWO_STEP_LOGIN;

  TwoStepLoginAction(KoSession &session, IKovala2Cb *callback);
  bool run(const std::string &login, const std::string &password, const std::string &code, bool sendClient);
  Kovala2Status runSync(const std::string &login, const std::string &password, const std::string &code, bool sendClient);

private:
  void fill(const std::string &login, const std::string &password, const std::string &code, bool sendClient);
};

class TokenLoginAction : public CommonLoginAction
{
public:
  static constexpr uint32_t actionId = 17;
  static constexpr Kovala2Msg message = KOVALA2_MSG_TOKEN_LOGIN;

  TokenLoginAction(KoSession &session, IKovala2Cb *callback);
  bool run(const std::string &token);
  Kovala2Status runSync(const std::string &token);
};

class StokenLoginAction : public CommonLoginAction
{
public:
  static constexpr uint32_t actionId = 22;
  static constexpr Kovala2Msg message = KOVALA2_MSG_STOKEN_LOGIN;

  StokenLoginAction(KoSession &session, IKovala2Cb *callback);
  bool run(const std::string &stoken);
  Kovala2Status runSync(const std::string &stoken);
};

class PsnLoginAction : public CommonLoginAction
{
public:
  static constexpr uint32_t actionId = 20;
  static constexpr Kovala2Msg message = KOVALA2_MSG_PSN_LOGIN;

  PsnLoginAction(KoSession &session, IKovala2Cb *callback);
  bool run(const std::string &code, const std::string &titleId, int32_t issuer, const std::string &lang);
  Kovala2Status runSync(const std::string &code, const std::string &titleId, int32_t issuer, const std::string &lang);

private:
  void fill(const std::string &code, const std::string &titleId, int32_t issuer, const std::string &lang);
};

class SteamLoginAction : public CommonLoginAction
{
public:
  static constexpr uint32_t actionId = 28;
  static constexpr Kovala2Msg message = KOVALA2_MSG_STEAM_LOGIN;

  SteamLoginAction(KoSession &session, IKovala2Cb *callback);
  bool run(bool useSessionToken, const KoBytes &ticket, int32_t appId, const std::string &nick, const std::string &lang);
  Kovala2Status runSync(bool useSessionToken, const KoBytes &ticket, int32_t appId, const std::string &nick,
                        const std::string &lang);

private:
  void fill(bool useSessionToken, const KoBytes &ticket, int32_t appId, const std::string &nick, const std::string &lang);
};

class OstrelLoginAction : public CommonLoginAction
{
public:
  static constexpr uint32_t actionId = 32;
  static constexpr Kovala2Msg message = KOVALA2_MSG_OSTREL_LOGIN;

  OstrelLoginAction(KoSession &session, IKovala2Cb *callback);
  bool run(bool useSessionToken, const std::string &ostrelId, const std::string &ostrelToken, const std::string &appId);
  Kovala2Status runSync(bool useSessionToken, const std::string &ostrelId, const std::string &ostrelToken,
                        const std::string &appId);

private:
  void fill(bool useSessionToken, const std::string &ostrelId, const std::string &ostrelToken, const std::string &appId);
};

class PendraLoginAction : public CommonLoginAction
{
public:
  static constexpr uint32_t actionId = 26;
  static constexpr Kovala2Msg message = KOVALA2_MSG_PENDRA_LOGIN;

  PendraLoginAction(KoSession &session, IKovala2Cb *callback);
  bool run(const std::string &login, const std::string &password);
  Kovala2Status runSync(const std::string &login, const std::string &password);
  // Later password and token logins go to the Pendra login host.
  void onOkStatus() override;

  // The password's MD5 digest in lower-case hexadecimal: all the service
  // gets of the password.
  static std::string passwordHash(const std::string &password);

private:
  void fill(const std::string &login, const std::string &password);
};

class HarcoveLoginAction : public CommonLoginAction
{
public:
  static constexpr uint32_t actionId = 25;
  static constexpr Kovala2Msg message = KOVALA2_MSG_HARCOVE_LOGIN;

  HarcoveLoginAction(KoSession &session, IKovala2Cb *callback);
  // Reports 65535 and destroys the action; there is no request to make.
  void runAndFail();
};
