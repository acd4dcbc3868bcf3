// Logged URLs, item pages and Steam link tokens.
#include "koLoggedUrl.h"
#include "koResults.h"
#include "koSessionStatus.h"
#include "koUserInfo.h"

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
} // namespace

std::string LoggedUrlAction::loginPath(const std::string &stoken, const std::string &returnTo)
{
  return "/kovala/token_login.php?stoken=" + KoUrl::urlencode(stoken) + "&ret=" + KoUrl::urlencode(returnTo);
}

// ---------------------------------------------------------------- logged URL

KoUrl LoggedUrlAction::signInSite() const
{
  KoUrl site(session.serviceUrl(KoSession::SVC_ONLINE, ""));
  if (!host.empty())
    site.setHost(host);
  else if (!target.proto().empty())
    site.setHost(target.host());
  return site;
}

Kovala2Status LoggedUrlAction::parseServerAnswer(const KoBytes &body, IKovala2String **out) const
{
  std::string stoken;
  const Kovala2Status status = GetStokenAction::parseStoken(body, stoken);
  if (status != KOVALA2_OK) return status;
  KoUrl url = signInSite();
  url.append(loginPath(stoken, target));
  *out = new KoSessionString(url);
  return KOVALA2_OK;
}

bool LoggedUrlAction::run(const std::string &url, const std::string &signInHost)
{
  target = url;
  host = signInHost;
  if (!session.signInAllowed(signInSite()))
  {
    // No sign-in off the service's own hosts: the plain target, at once.
    if (callback) report(KOVALA2_OK, static_cast<IKovala2String *>(new KoSessionString(target)));
    delete this;
    return true;
  }
  handle = KoHttp::self().post(session.endpoint(KoSession::EP_SHORT_TOKEN), GetStokenAction::fields(session), this);
  return handle != nullptr;
}

Kovala2Status LoggedUrlAction::runSync(const std::string &url, const std::string &signInHost, IKovala2String **out)
{
  target = url;
  host = signInHost;
  if (!session.signInAllowed(signInSite()))
  {
    *out = new KoSessionString(target);
    return KOVALA2_OK;
  }
  KoBytes body;
  Kovala2Status status = KOVALA2_ERROR;
  if (!postSync(session.endpoint(KoSession::EP_SHORT_TOKEN), GetStokenAction::fields(session), body, status)) return status;
  return parseServerAnswer(body, out);
}

void LoggedUrlAction::onHttpResponse(const std::string &, const KoBytes &body)
{
  if (!callback) return;
  IKovala2String *url = nullptr;
  const Kovala2Status status = parseServerAnswer(body, &url);
  report(status, url);
}

// ---------------------------------------------------------------- item page

Kovala2Status OpenItemPageAction::onItemInfoReceived(const KoBytes &body)
{
  KoParserVal root;
  const Kovala2Status status = KoSessionStatus::fromJson(body, root);
  if (status != KOVALA2_OK) return status;
  pageAddress = root.at("items").at(guid).at("url").s();
  return pageAddress.empty() ? KOVALA2_ERROR : KOVALA2_OK;
}

Kovala2Status OpenItemPageAction::onUserStokenReceived(const KoBytes &body)
{
  return GetStokenAction::parseStoken(body, stoken);
}

KoUrl OpenItemPageAction::getLoginUrl() const
{
  return KoUrl::combine(KoUrl(pageAddress).site(), LoggedUrlAction::loginPath(stoken, pageAddress));
}

bool OpenItemPageAction::signsIn() const
{
  return !token.empty() && session.signInAllowed(pageAddress);
}

void OpenItemPageAction::openUrlInBrowser(const std::string &address)
{
  stage = DONE;
  session.openPage(address);
  report(KOVALA2_OK, nullptr);
}

void OpenItemPageAction::done(Kovala2Status status)
{
  stage = DONE;
  report(status, nullptr);
}

KoHttp::Handle OpenItemPageAction::start(const std::string &url, const KoHttp::Params &fields)
{
  ++openRequests;
  KoHttp::Handle h = KoHttp::self().post(url, fields, this);
  if (!h) --openRequests;
  return h;
}

bool OpenItemPageAction::run(const std::string &itemGuid)
{
  guid = itemGuid;
  token = session.token();
  KoHttp::Params fields{{"guid", guid}};
  if (!token.empty()) fields["token"] = token;
  handle = start(session.serviceUrl(KoSession::SVC_API, "/item_info.php"), fields);
  return handle != nullptr;
}

void OpenItemPageAction::onHttpResponse(const std::string &, const KoBytes &body)
{
  if (stage == ITEM_INFO)
  {
    if (onItemInfoReceived(body) != KOVALA2_OK)
    {
      done(KOVALA2_ERROR);
      return;
    }
    if (!signsIn())
    {
      openUrlInBrowser(pageAddress);
      return;
    }
    {
      std::lock_guard<const KoCriticalSection> guard(session.lock);
      if (!stopped)
      {
        stage = SHORT_TOKEN;
        if (KoHttp::Handle h = start(session.endpoint(KoSession::EP_SHORT_TOKEN), {{"token", token}}))
        {
          handle = h;
          return;
        }
      }
    }
    // Without a short token the page is still shown, only not signed in.
    openUrlInBrowser(pageAddress);
    return;
  }
  if (stage != SHORT_TOKEN) return;
  const Kovala2Status status = onUserStokenReceived(body);
  if (status == KOVALA2_OK)
    openUrlInBrowser(getLoginUrl());
  else if (status == KOVALA2_PSN_RESTRICTED)
    done(status);
  else
    openUrlInBrowser(pageAddress);
}

void OpenItemPageAction::onHttpError(const std::string &, int code)
{
  if (stage == SHORT_TOKEN)
    openUrlInBrowser(pageAddress);
  else if (stage == ITEM_INFO)
    done(KoSessionStatus::fromTransfer(code));
}

void OpenItemPageAction::onHttpEnd(const std::string &)
{
  if (--openRequests != 0) return;
  // A request stopped before it went out ends without an error: the one
  // report is still owed.
  if (stage != DONE) done(KOVALA2_ERROR);
  finish();
}

void OpenItemPageAction::stop()
{
  stopped = true;
  AsyncHttpAction::stop();
}

Kovala2Status OpenItemPageAction::runSync(const std::string &itemGuid)
{
  guid = itemGuid;
  token = session.token();
  KoHttp::Params fields{{"guid", guid}};
  if (!token.empty()) fields["token"] = token;
  KoBytes body;
  Kovala2Status status = KOVALA2_ERROR;
  if (!postSync(session.serviceUrl(KoSession::SVC_API, "/item_info.php"), fields, body, status)) return status;
  if (onItemInfoReceived(body) != KOVALA2_OK) return KOVALA2_ERROR;
  if (signsIn())
  {
    KoBytes answer;
    if (postSync(session.endpoint(KoSession::EP_SHORT_TOKEN), {{"token", token}}, answer, status))
    {
      status = onUserStokenReceived(answer);
      if (status == KOVALA2_PSN_RESTRICTED) return status;
      if (status == KOVALA2_OK)
      {
        openUrlInBrowser(getLoginUrl());
        return KOVALA2_OK;
      }
    }
  }
  openUrlInBrowser(pageAddress);
  return KOVALA2_OK;
}

// ---------------------------------------------------------------- Steam link token

Kovala2Status SteamLinkTokenAction::parseServerAnswer(const KoBytes &body, std::string &linkToken)
{
  KoParserVal root;
  const Kovala2Status status = KoSessionStatus::fromJson(body, root);
  if (status != KOVALA2_OK) return status;
  linkToken = root.at("token").s();
  return linkToken.empty() ? KOVALA2_ERROR : KOVALA2_OK;
}

void SteamLinkTokenAction::fill(const KoBytes &ticket, int32_t appId)
{
  path = "/steam_link.php";
  char id[16];
  snprintf(id, sizeof(id), "%d", int(appId));
  form["app_id"] = std::string(id);
  form["code"] = ticket;
  form["token"] = session.token();
}

bool SteamLinkTokenAction::run(const KoBytes &ticket, int32_t appId)
{
  fill(ticket, appId);
  return send(session.endpoint(KoSession::EP_STEAM_LINK));
}

Kovala2Status SteamLinkTokenAction::runSync(const KoBytes &ticket, int32_t appId, IKovala2String **out)
{
  fill(ticket, appId);
  KoBytes body;
  Kovala2Status status = KOVALA2_ERROR;
  if (!sendSync(session.endpoint(KoSession::EP_STEAM_LINK), body, status)) return status;
  std::string linkToken;
  status = parseServerAnswer(body, linkToken);
  if (status == KOVALA2_OK) *out = new KoSessionString(linkToken);
  return status;
}

void SteamLinkTokenAction::onAuthResponse(const std::string &, const KoBytes &body)
{
  if (!callback) return;
  std::string linkToken;
  const Kovala2Status status = parseServerAnswer(body, linkToken);
  report(status, status == KOVALA2_OK ? static_cast<IKovala2String *>(new KoSessionString(linkToken)) : nullptr);
}

// ---------------------------------------------------------------- the session's operations

Kovala2Status KoSession::getLoggedUrlSync(const char *url, IKovala2String **out, const char *host)
{
  if (!nonEmpty(url) || !out) return KOVALA2_WRONG;
  return koRunSync<LoggedUrlAction>(*this, true, std::string(url), text(host), out);
}

Kovala2Status KoSession::getLoggedUrlAsync(const char *url, Kovala2AsyncCall *call, const char *host)
{
  if (!nonEmpty(url) || !call) return KOVALA2_WRONG;
  return koStartAsync<LoggedUrlAction>(*this, true, call, std::string(url), text(host));
}

Kovala2Status KoSession::openItemPageSync(const char *guid)
{
  if (!nonEmpty(guid)) return KOVALA2_WRONG;
  return koRunSync<OpenItemPageAction>(*this, false, std::string(guid));
}

Kovala2Status KoSession::openItemPageAsync(const char *guid, Kovala2AsyncCall *call)
{
  if (!nonEmpty(guid) || !call) return KOVALA2_WRONG;
  return koStartAsync<OpenItemPageAction>(*this, false, call, std::string(guid));
}

namespace
{
// A null ticket is taken only with no bytes: its count cannot be read.
bool ticketBytes(const void *ticket, uint32_t size, KoBytes &bytes)
{
  if (!ticket) return size == 0;
  const char *data = static_cast<const char *>(ticket);
  bytes.assign(data, data + size);
  return true;
}
} // namespace

Kovala2Status KoSession::getSteamLinkTokenSync(const void *ticket, uint32_t ticketSize, int32_t appId, IKovala2String **out)
{
  KoBytes bytes;
  if (!out || !ticketBytes(ticket, ticketSize, bytes)) return KOVALA2_WRONG;
  return koRunSync<SteamLinkTokenAction>(*this, true, bytes, appId, out);
}

Kovala2Status KoSession::getSteamLinkTokenAsync(const void *ticket, uint32_t ticketSize, int32_t appId, Kovala2AsyncCall *call)
{
  KoBytes bytes;
  if (!call || !ticketBytes(ticket, ticketSize, bytes)) return KOVALA2_WRONG;
  return koStartAsync<SteamLinkTokenAction>(*this, true, call, bytes, appId);
}
