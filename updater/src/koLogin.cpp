// Logins of the web-service session: the shared reply and the request of
// each kind, and the session's login operations.
#include "koLogin.h"
#include "koKopmasterGetFile.h"
#include "koResults.h"
#include "koSessionStatus.h"
#include "koSystem.h"

#include <cstdio>

namespace
{
bool nonEmpty(const char *text)
{
  return text && *text;
}

std::string text(const char *value)
{
  return value ? value : "";
}

std::string decimal(int32_t value)
{
  char buf[16];
  snprintf(buf, sizeof(buf), "%d", int(value));
  return buf;
}
} // namespace

// ---------------------------------------------------------------- the reply

CommonLoginAction::CommonLoginAction(KoSession &session, IKovala2Cb *callback, uint32_t id, Kovala2Msg msg)
    : AuthFailbackAction(session, callback, id, msg)
{
}

Kovala2Status CommonLoginAction::parseServerAnswer(const KoBytes &body)
{
  KoParserVal root;
  const Kovala2Status status = KoSessionStatus::fromJson(body, root);
  if (status != KOVALA2_OK) return onErrorStatus(root, status);
  const std::string tags = root.at("tags").s();
  // Whole pieces only: "psnrestricted2" or " psnrestricted" are other tags.
  if (rejectPsnRestricted && KoStr::explodeSet(tags, ',').count("psnrestricted")) return KOVALA2_PSN_RESTRICTED;
  session.onLogin(root.at("login").s(), root.at("nick").s(), root.at("user_id").s(), root.at("token").s(), tags,
                  root.at("lang").s(), int64_t(root.at("token_exp").i()));
  onOkStatus();
  return KOVALA2_OK;
}

Kovala2Status CommonLoginAction::onErrorStatus(const KoParserVal &reply, Kovala2Status status)
{
  return KoSessionStatus::refineLogin(status, reply);
}

void CommonLoginAction::onAuthResponse(const std::string &, const KoBytes &body)
{
  // Stored also when nobody listens: a login that succeeded has succeeded.
  const Kovala2Status status = parseServerAnswer(body);
  report(status, nullptr);
}

bool CommonLoginAction::start(KoSession::Endpoint endpoint)
{
  return send(session.endpoint(endpoint));
}

Kovala2Status CommonLoginAction::runBlocking(KoSession::Endpoint endpoint)
{
  KoBytes body;
  Kovala2Status status = KOVALA2_ERROR;
  if (!sendSync(session.endpoint(endpoint), body, status)) return status;
  return parseServerAnswer(body);
}

// ---------------------------------------------------------------- the kinds

LoginAction::LoginAction(KoSession &session, IKovala2Cb *callback) : CommonLoginAction(session, callback, actionId, message)
{
  rejectPsnRestricted = true;
}

void LoginAction::fill(const std::string &login, const std::string &password, bool sendClient)
{
  path = "/login.php";
  if (sendClient) fields["client"] = KoSystem::getSystemId();
  fields["login"] = login;
  fields["password"] = password;
}

bool LoginAction::run(const std::string &login, const std::string &password, bool sendClient)
{
  fill(login, password, sendClient);
  return start(KoSession::EP_LOGIN);
}

Kovala2Status LoginAction::runSync(const std::string &login, const std::string &password, bool sendClient)
{
  fill(login, password, sendClient);
  return runBlocking(KoSession::EP_LOGIN);
}

TwoStepLoginAction::TwoStepLoginAction(KoSession &session, IKovala2Cb *callback)
    : CommonLoginAction(session, callback, actionId, message)
{
  rejectPsnRestricted = true;
}

void TwoStepLoginAction::fill(const std::string &login, const std::string &password, const std::string &code, bool sendClient)
{
  path = "/login.php";
  fields["2step"] = code;
  if (sendClient) fields["client"] = KoSystem::getSystemId();
  fields["login"] = login;
  fields["password"] = password;
}

bool TwoStepLoginAction::run(const std::string &login, const std::string &password, const std::string &code, bool sendClient)
{
  fill(login, password, code, sendClient);
  return start(KoSession::EP_LOGIN);
}

Kovala2Status TwoStepLoginAction::runSync(const std::string &login, const std::string &password, const std::string &code,
                                          bool sendClient)
{
  fill(login, password, code, sendClient);
  return runBlocking(KoSession::EP_LOGIN);
}

TokenLoginAction::TokenLoginAction(KoSession &session, IKovala2Cb *callback)
    : CommonLoginAction(session, callback, actionId, message)
{
}

bool TokenLoginAction::run(const std::string &token)
{
  path = "/login_token.php";
  fields["token"] = token;
  return start(KoSession::EP_TOKEN_LOGIN);
}

Kovala2Status TokenLoginAction::runSync(const std::string &token)
{
  path = "/login_token.php";
  fields["token"] = token;
  return runBlocking(KoSession::EP_TOKEN_LOGIN);
}

StokenLoginAction::StokenLoginAction(KoSession &session, IKovala2Cb *callback)
    : CommonLoginAction(session, callback, actionId, message)
{
  failbackEnabled = false;
}

bool StokenLoginAction::run(const std::string &stoken)
{
  fields["stoken"] = stoken;
  return start(KoSession::EP_SHORT_TOKEN_LOGIN);
}

Kovala2Status StokenLoginAction::runSync(const std::string &stoken)
{
  fields["stoken"] = stoken;
  return runBlocking(KoSession::EP_SHORT_TOKEN_LOGIN);
}

PsnLoginAction::PsnLoginAction(KoSession &session, IKovala2Cb *callback) : CommonLoginAction(session, callback, actionId, message)
{
  // The only request with the session's own time-outs (0: the client's).
  connectTimeout = session.requestConnectTimeout();
  totalTimeout = session.requestTotalTimeout();
}

void PsnLoginAction::fill(const std::string &code, const std::string &titleId, int32_t issuer, const std::string &lang)
{
  path = "/login_psn.php";
  fields["code"] = code;
  fields["issuer"] = decimal(issuer);
  fields["lang"] = lang;
  fields["title_id"] = titleId;
}

bool PsnLoginAction::run(const std::string &code, const std::string &titleId, int32_t issuer, const std::string &lang)
{
  fill(code, titleId, issuer, lang);
  return start(KoSession::EP_PSN_LOGIN);
}

Kovala2Status PsnLoginAction::runSync(const std::string &code, const std::string &titleId, int32_t issuer,
                                      const std::string &lang)
{
  fill(code, titleId, issuer, lang);
  return runBlocking(KoSession::EP_PSN_LOGIN);
}

SteamLoginAction::SteamLoginAction(KoSession &session, IKovala2Cb *callback)
    : CommonLoginAction(session, callback, actionId, message)
{
}

void SteamLoginAction::fill(bool useSessionToken, const KoBytes &ticket, int32_t appId, const std::string &nick,
                            const std::string &lang)
{
  path = "/login_steam.php";
  form["app_id"] = decimal(appId);
  form["code"] = ticket;
  form["lang"] = lang;
  form["nick"] = nick;
  // Sent either way; empty unless the session's token goes along.
  form["token"] = useSessionToken ? session.token() : std::string();
}

bool SteamLoginAction::run(bool useSessionToken, const KoBytes &ticket, int32_t appId, const std::string &nick,
                           const std::string &lang)
{
  fill(useSessionToken, ticket, appId, nick, lang);
  return start(KoSession::EP_STEAM_LOGIN);
}

Kovala2Status SteamLoginAction::runSync(bool useSessionToken, const KoBytes &ticket, int32_t appId, const std::string &nick,
                                        const std::string &lang)
{
  fill(useSessionToken, ticket, appId, nick, lang);
  return runBlocking(KoSession::EP_STEAM_LOGIN);
}

OstrelLoginAction::OstrelLoginAction(KoSession &session, IKovala2Cb *callback)
    : CommonLoginAction(session, callback, actionId, message)
{
}

void OstrelLoginAction::fill(bool useSessionToken, const std::string &ostrelId, const std::string &ostrelToken,
                             const std::string &appId)
{
  path = "/login_ostrel.php";
  fields["app_id"] = appId;
  fields["ostrel_id"] = ostrelId;
  fields["ostrel_token"] = ostrelToken;
  if (useSessionToken)
  {
    const std::string token = session.token();
    if (!token.empty()) fields["token"] = token;
  }
}

bool OstrelLoginAction::run(bool useSessionToken, const std::string &ostrelId, const std::string &ostrelToken,
                            const std::string &appId)
{
  fill(useSessionToken, ostrelId, ostrelToken, appId);
  return start(KoSession::EP_OSTREL_LOGIN);
}

Kovala2Status OstrelLoginAction::runSync(bool useSessionToken, const std::string &ostrelId, const std::string &ostrelToken,
                                         const std::string &appId)
{
  fill(useSessionToken, ostrelId, ostrelToken, appId);
  return runBlocking(KoSession::EP_OSTREL_LOGIN);
}

PendraLoginAction::PendraLoginAction(KoSession &session, IKovala2Cb *callback)
    : CommonLoginAction(session, callback, actionId, message)
{
  failbackEnabled = false;
}

std::string PendraLoginAction::passwordHash(const std::string &password)
{
  return KopmasterGetFile::md5Hex(KoBytes(password.begin(), password.end()));
}

void PendraLoginAction::fill(const std::string &login, const std::string &password)
{
  fields["hash"] = passwordHash(password);
  fields["login"] = login;
}

bool PendraLoginAction::run(const std::string &login, const std::string &password)
{
  fill(login, password);
  return start(KoSession::EP_PENDRA_LOGIN);
}

Kovala2Status PendraLoginAction::runSync(const std::string &login, const std::string &password)
{
  fill(login, password);
  return runBlocking(KoSession::EP_PENDRA_LOGIN);
}

void PendraLoginAction::onOkStatus()
{
  const std::string pendra = session.endpoint(KoSession::EP_PENDRA_LOGIN);
  session.setOptionStringSync(KOVALA2_OPT_LOGIN_URL, pendra.c_str());
  session.setOptionStringSync(KOVALA2_OPT_TOKEN_LOGIN_URL, pendra.c_str());
}

HarcoveLoginAction::HarcoveLoginAction(KoSession &session, IKovala2Cb *callback)
    : CommonLoginAction(session, callback, actionId, message)
{
  failbackEnabled = false;
}

void HarcoveLoginAction::runAndFail()
{
  report(KOVALA2_ERROR, nullptr);
  delete this;
}

// ---------------------------------------------------------------- the session's logins

Kovala2Status KoSession::loginSync(const char *login, const char *password, bool sendClient)
{
  if (!nonEmpty(login) || !nonEmpty(password)) return KOVALA2_WRONG;
  return koRunSync<LoginAction>(*this, false, std::string(login), std::string(password), sendClient);
}

Kovala2Status KoSession::loginAsync(const char *login, const char *password, bool sendClient, Kovala2AsyncCall *call)
{
  if (!nonEmpty(login) || !nonEmpty(password) || !call) return KOVALA2_WRONG;
  return koStartAsync<LoginAction>(*this, false, call, std::string(login), std::string(password), sendClient);
}

Kovala2Status KoSession::twoStepLoginSync(const char *login, const char *password, const char *code, bool sendClient)
{
  if (!nonEmpty(login) || !nonEmpty(password) || !nonEmpty(code)) return KOVALA2_WRONG;
  return koRunSync<TwoStepLoginAction>(*this, false, std::string(login), std::string(password), std::string(code), sendClient);
}

Kovala2Status KoSession::twoStepLoginAsync(const char *login, const char *password, const char *code, bool sendClient,
                                           Kovala2AsyncCall *call)
{
  if (!nonEmpty(login) || !nonEmpty(password) || !nonEmpty(code) || !call) return KOVALA2_WRONG;
  return koStartAsync<TwoStepLoginAction>(*this, false, call, std::string(login), std::string(password), std::string(code),
                                          sendClient);
}

Kovala2Status KoSession::psnLoginSync(const char *code, const char *titleId, int32_t issuer, const char *lang)
{
  if (!nonEmpty(code) || !nonEmpty(titleId)) return KOVALA2_WRONG;
  return koRunSync<PsnLoginAction>(*this, false, std::string(code), std::string(titleId), issuer, text(lang));
}

Kovala2Status KoSession::psnLoginAsync(const char *code, const char *titleId, int32_t issuer, const char *lang,
                                       Kovala2AsyncCall *call)
{
  if (!nonEmpty(code) || !nonEmpty(titleId) || !call) return KOVALA2_WRONG;
  return koStartAsync<PsnLoginAction>(*this, false, call, std::string(code), std::string(titleId), issuer, text(lang));
}

Kovala2Status KoSession::steamLoginSync(bool useSessionToken, const void *ticket, uint32_t ticketSize, int32_t appId,
                                        const char *nick, const char *lang)
{
  if (!ticket || !ticketSize || !nonEmpty(nick) || !nonEmpty(lang)) return KOVALA2_WRONG;
  const char *bytes = static_cast<const char *>(ticket);
  return koRunSync<SteamLoginAction>(*this, false, useSessionToken, KoBytes(bytes, bytes + ticketSize), appId, std::string(nick),
                                     std::string(lang));
}

Kovala2Status KoSession::steamLoginAsync(bool useSessionToken, const void *ticket, uint32_t ticketSize, int32_t appId,
                                         const char *nick, const char *lang, Kovala2AsyncCall *call)
{
  if (!ticket || !ticketSize || !nonEmpty(nick) || !nonEmpty(lang) || !call) return KOVALA2_WRONG;
  const char *bytes = static_cast<const char *>(ticket);
  return koStartAsync<SteamLoginAction>(*this, false, call, useSessionToken, KoBytes(bytes, bytes + ticketSize), appId,
                                        std::string(nick), std::string(lang));
}

Kovala2Status KoSession::ostrelLoginSync(bool useSessionToken, const char *ostrelId, const char *ostrelToken, const char *appId)
{
  if (!nonEmpty(ostrelId) || !nonEmpty(ostrelToken) || !nonEmpty(appId)) return KOVALA2_WRONG;
  return koRunSync<OstrelLoginAction>(*this, false, useSessionToken, std::string(ostrelId), std::string(ostrelToken),
                                      std::string(appId));
}

Kovala2Status KoSession::ostrelLoginAsync(bool useSessionToken, const char *ostrelId, const char *ostrelToken, const char *appId,
                                          Kovala2AsyncCall *call)
{
  if (!nonEmpty(ostrelId) || !nonEmpty(ostrelToken) || !nonEmpty(appId) || !call) return KOVALA2_WRONG;
  return koStartAsync<OstrelLoginAction>(*this, false, call, useSessionToken, std::string(ostrelId), std::string(ostrelToken),
                                         std::string(appId));
}

Kovala2Status KoSession::tokenLoginSync(const char *token)
{
  if (!nonEmpty(token)) return KOVALA2_WRONG;
  return koRunSync<TokenLoginAction>(*this, false, std::string(token));
}

Kovala2Status KoSession::tokenLoginAsync(const char *token, Kovala2AsyncCall *call)
{
  if (!nonEmpty(token) || !call) return KOVALA2_WRONG;
  return koStartAsync<TokenLoginAction>(*this, false, call, std::string(token));
}

Kovala2Status KoSession::stokenLoginSync(const char *stoken)
{
  if (!nonEmpty(stoken)) return KOVALA2_WRONG;
  return koRunSync<StokenLoginAction>(*this, false, std::string(stoken));
}

Kovala2Status KoSession::stokenLoginAsync(const char *stoken, Kovala2AsyncCall *call)
{
  if (!nonEmpty(stoken) || !call) return KOVALA2_WRONG;
  return koStartAsync<StokenLoginAction>(*this, false, call, std::string(stoken));
}

Kovala2Status KoSession::pendraLoginSync(const char *login, const char *password)
{
  if (!nonEmpty(login) || !nonEmpty(password)) return KOVALA2_WRONG;
  return koRunSync<PendraLoginAction>(*this, false, std::string(login), std::string(password));
}

Kovala2Status KoSession::pendraLoginAsync(const char *login, const char *password, Kovala2AsyncCall *call)
{
  if (!nonEmpty(login) || !nonEmpty(password) || !call) return KOVALA2_WRONG;
  return koStartAsync<PendraLoginAction>(*this, false, call, std::string(login), std::string(password));
}

Kovala2Status KoSession::harcoveLoginSync()
{
  std::lock_guard<const KoCriticalSection> guard(lock);
  return running(HarcoveLoginAction::actionId) ? KOVALA2_RUNNING : KOVALA2_ERROR;
}

Kovala2Status KoSession::harcoveLoginAsync(Kovala2AsyncCall *call)
{
  if (!call) return KOVALA2_WRONG;
  std::lock_guard<const KoCriticalSection> guard(lock);
  if (running(HarcoveLoginAction::actionId)) return KOVALA2_RUNNING;
  // Reports on the caller's thread and never counts as started: the call
  // record's handle stays as it was.
  (new HarcoveLoginAction(*this, call->callback))->runAndFail();
  return KOVALA2_ERROR;
}

IKovala2String *KoSession::getHarcoveAppDataSync()
{
  return new KoSessionString(endpoint(EP_HARCOVE_APP_DATA));
}
