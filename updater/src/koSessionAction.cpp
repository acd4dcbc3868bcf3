// The session's action frame: slot registration, reporting, the HTTP
// handlers shared by every request and the failback resend.
#include "koSessionAction.h"
#include "koDebug.h"
#include "koSessionStatus.h"

#include <curl/curl.h>

AsyncAction::AsyncAction(KoSession &session, IKovala2Cb *callback, uint32_t id, Kovala2Msg msg)
    : session(session), callback(callback), id(id), msg(msg)
{
  session.registerAction(id, this);
}

AsyncAction::~AsyncAction()
{
  session.unregisterAction(id, this);
}

void AsyncAction::report(Kovala2Status status, void *result)
{
  if (callback) callback->onResult(msg, handleId(), status, result);
}

void AsyncAction::finish()
{
  KoSession &s = session;
  std::lock_guard<const KoCriticalSection> guard(s.lock);
  delete this;
}

bool AsyncHttpAction::onHttpStart(const std::string &)
{
  return true;
}

void AsyncHttpAction::onHttpError(const std::string &, int code)
{
  report(KoSessionStatus::fromTransfer(code), nullptr);
}

void AsyncHttpAction::onHttpEnd(const std::string &)
{
  finish();
}

void AsyncHttpAction::onHttpProgress(const std::string &, int) {}

void AsyncHttpAction::stop()
{
  // The request's error and end handlers still run and destroy the action.
  if (handle)
    KoHttp::self().cancel(handle);
  else
    delete this;
}

bool AsyncHttpAction::postSync(const std::string &url, const KoHttp::Params &fields, KoBytes &body, Kovala2Status &status)
{
  int code = 0;
  if (KoHttp::self().postTimeoutSync(url, fields, 0, session.blockingTimeout(), body, code)) return true;
  // No code: the client could not even make the transfer.
  status = code ? KoSessionStatus::fromTransfer(code) : KOVALA2_ERROR;
  return false;
}

bool AsyncHttpAction::postSync(const std::string &url, const KoFormData &form, KoBytes &body, Kovala2Status &status)
{
  KoHttp &http = KoHttp::self();
  KoHttpSimpleCb cb(&body);
  KoHttp::HttpReq request(url, form, http.connectTimeout, session.blockingTimeout(), &cb);
  request.send();
  if (cb.ok) return true;
  status = cb.code ? KoSessionStatus::fromTransfer(cb.code) : KOVALA2_ERROR;
  return false;
}

AuthFailbackAction::AuthFailbackAction(KoSession &session, IKovala2Cb *callback, uint32_t id, Kovala2Msg msg)
    : AsyncHttpAction(session, callback, id, msg), failbackEnabled(session.failbackEnabled())
{
}

KoHttp::Handle AuthFailbackAction::post(const std::string &url)
{
  ++openRequests;
  KoHttp::Handle h = form.empty() ? KoHttp::self().post(url, fields, this) : KoHttp::self().post(url, form, this);
  if (!h) --openRequests;
  return h;
}

bool AuthFailbackAction::send(const std::string &url)
{
  std::lock_guard<const KoCriticalSection> guard(session.lock);
  handle = post(url);
  return handle != nullptr;
}

bool AuthFailbackAction::sendSync(const std::string &url, KoBytes &body, Kovala2Status &status)
{
  const bool ok = form.empty() ? postSync(url, fields, body, status) : postSync(url, form, body, status);
  if (ok || !failbackEnabled) return ok;
  KoDebug::out("Couldn't work with %s, doing failback call", path.c_str());
  const std::string again = session.getAuthFailbackUrl(path);
  return form.empty() ? postSync(again, fields, body, status) : postSync(again, form, body, status);
}

void AuthFailbackAction::onHttpResponse(const std::string &url, const KoBytes &body)
{
  failbackInProgress = false;
  onAuthResponse(url, body);
}

void AuthFailbackAction::onHttpError(const std::string &, int code)
{
  if (code == CURLE_ABORTED_BY_CALLBACK)
  {
    failbackInProgress = false;
    report(KOVALA2_ERROR, nullptr);
    return;
  }
  {
    // Under the lock, so that a stop() either sees the resent request's
    // handle or has already forbidden the resend.
    std::lock_guard<const KoCriticalSection> guard(session.lock);
    if (!failbackInProgress && failbackEnabled && !stopped)
    {
      KoDebug::out("Couldn't work with %s, doing failback call", path.c_str());
      failbackInProgress = true;
      if (KoHttp::Handle h = post(session.getAuthFailbackUrl(path)))
      {
        handle = h;
        return;
      }
    }
  }
  failbackInProgress = false;
  report(KoSessionStatus::fromTransfer(code), nullptr);
}

void AuthFailbackAction::onHttpEnd(const std::string &)
{
  if (--openRequests == 0) finish();
}

void AuthFailbackAction::stop()
{
  stopped = true;
  AsyncHttpAction::stop();
}
