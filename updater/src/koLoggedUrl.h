// Turning the user's token into something a page or another service can
// use: logged URLs (a sign-in address on the maker's site with a fresh short
// token, forwarding to a target), item pages (the store page of an item,
// signed in), and Steam link tokens.
//
// A short token signs the user in wherever it goes, so it goes only to
// https hosts on the session's sign-in list; a logged URL or item page for
// any other host is the plain address, and no short token is asked for it.
#pragma once

#include "koSessionAction.h"
#include "koUrl.h"

#include <atomic>
#include <string>

class LoggedUrlAction : public AsyncHttpAction
{
public:
  static constexpr uint32_t actionId = 19;
  static constexpr Kovala2Msg message = KOVALA2_MSG_LOGGED_URL;

  LoggedUrlAction(KoSession &session, IKovala2Cb *callback) : AsyncHttpAction(session, callback, actionId, message) {}

  bool run(const std::string &url, const std::string &host);
  Kovala2Status runSync(const std::string &url, const std::string &host, IKovala2String **out);
  void onHttpResponse(const std::string &url, const KoBytes &body) override;

  Kovala2Status parseServerAnswer(const KoBytes &body, IKovala2String **out) const;

  // "/kovala/token_login.php?stoken=...&ret=..." with both values encoded.
  static std::string loginPath(const std::string &stoken, const std::string &returnTo);

private:
  // The online site with the host the user signs in on: the host argument,
  // else the target's when it has a protocol, else the site's own.
  KoUrl signInSite() const;

  KoUrl target;
  std::string host;
};

class OpenItemPageAction : public AsyncHttpAction
{
public:
  static constexpr uint32_t actionId = 16;
  static constexpr Kovala2Msg message = KOVALA2_MSG_OPEN_ITEM_PAGE;

  enum Stage : uint32_t
  {
    ITEM_INFO = 0,
    SHORT_TOKEN = 1,
    DONE = 2,
  };

  OpenItemPageAction(KoSession &session, IKovala2Cb *callback) : AsyncHttpAction(session, callback, actionId, message) {}

  bool run(const std::string &guid);
  Kovala2Status runSync(const std::string &guid);
  void onHttpResponse(const std::string &url, const KoBytes &body) override;
  void onHttpError(const std::string &url, int code) override;
  void onHttpEnd(const std::string &url) override;
  void stop() override;

  // The item-information reply: its page address ("items"/guid/"url").
  Kovala2Status onItemInfoReceived(const KoBytes &body);
  Kovala2Status onUserStokenReceived(const KoBytes &body);
  // The sign-in address on the page's own site.
  KoUrl getLoginUrl() const;
  // The page is ready: the action is done and reports 0.
  void openUrlInBrowser(const std::string &address);

private:
  // Whether the page may be shown signed in: a token, and a page on an
  // https host of the sign-in list.
  bool signsIn() const;
  void done(Kovala2Status status);
  KoHttp::Handle start(const std::string &url, const KoHttp::Params &fields);

  std::atomic<uint32_t> stage{ITEM_INFO};
  std::string guid;
  std::string token;
  std::string stoken;
  std::string pageAddress;
  // Requests whose end has not come: the short-token request starts inside
  // the item-information request's handler, and either may end last.
  std::atomic<int> openRequests{0};
  bool stopped = false; // under the session's lock
};

class SteamLinkTokenAction : public AuthFailbackAction
{
public:
  static constexpr uint32_t actionId = 31;
  static constexpr Kovala2Msg message = KOVALA2_MSG_STEAM_LINK_TOKEN;

  SteamLinkTokenAction(KoSession &session, IKovala2Cb *callback) : AuthFailbackAction(session, callback, actionId, message) {}

  bool run(const KoBytes &ticket, int32_t appId);
  Kovala2Status runSync(const KoBytes &ticket, int32_t appId, IKovala2String **out);
  // On status 0 the link token ("token", non-empty).
  static Kovala2Status parseServerAnswer(const KoBytes &body, std::string &linkToken);

protected:
  void onAuthResponse(const std::string &url, const KoBytes &body) override;

private:
  void fill(const KoBytes &ticket, int32_t appId);
};
