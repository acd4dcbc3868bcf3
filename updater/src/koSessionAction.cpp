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

Kovala2Status AsyncHttpAction::failedTransfer(int code)
{
  return code ? KoSessionStatus::fromTransfer(code) : KOVALA2_ERROR;
}

namespace
{
// One blocking request on the caller's stack.
template<class... A> bool sendBlocking(KoBytes &body, int &code, bool &sent, A &&...args)
{
  KoHttpSimpleCb cb(&body);
  KoHttp::HttpReq request(std::forward<A>(args)..., &cb);
  request.send();
  code = cb.code;
  sent = request.requestSent;
  return cb.ok;
}
} // namespace

bool AsyncHttpAction::transferSync(const std::string &url, const KoHttp::Params &fields, bool get, uint32_t connect,
                                   uint32_t total, KoBytes &body, int &code, bool &sent)
{
  const uint32_t limit = session.blockingTimeout();
  const uint32_t seconds = total && total < limit ? total : limit;
  KoHttp &http = KoHttp::self();
  return sendBlocking(body, code, sent, url, fields, get ? KoHttp::HttpReq::GET : KoHttp::HttpReq::POST,
                      connect ? connect : http.connectTimeout, seconds ? seconds : http.totalTimeout);
}

bool AsyncHttpAction::transferSync(const std::string &url, const KoFormData &form, KoBytes &body, int &code, bool &sent)
{
  return sendBlocking(body, code, sent, url, form, KoHttp::self().connectTimeout, session.blockingTimeout());
}

bool AsyncHttpAction::postSync(const std::string &url, const KoHttp::Params &fields, KoBytes &body, Kovala2Status &status)
{
  int code = 0;
  bool sent = false;
  if (transferSync(url, fields, false, 0, 0, body, code, sent)) return true;
  status = failedTransfer(code);
  return false;
}

bool AsyncHttpAction::postSync(const std::string &url, const KoFormData &form, KoBytes &body, Kovala2Status &status)
{
  int code = 0;
  bool sent = false;
  if (transferSync(url, form, body, code, sent)) return true;
  status = failedTransfer(code);
  return false;
}

AuthFailbackAction::AuthFailbackAction(KoSession &session, IKovala2Cb *callback, uint32_t id, Kovala2Msg msg)
    : AsyncHttpAction(session, callback, id, msg), failbackEnabled(session.failbackEnabled())
{
}

bool AuthFailbackAction::mayResend(int code, bool blocking, bool sent) const
{
  if (!repeatable) return !sent;
  return blocking || code != CURLE_ABORTED_BY_CALLBACK;
}

KoHttp::Handle AuthFailbackAction::start(const std::string &url, bool resend)
{
  KoHttp &http = KoHttp::self();
  ++openRequests;
  KoHttp::Handle h;
  if (!form.empty())
    h = connectTimeout || totalTimeout ? http.postTimeout(url, form, connectTimeout, totalTimeout, this)
                                       : http.post(url, form, this);
  else if (get && !resend)
    h = http.get(url, fields, this);
  else
    h = connectTimeout || totalTimeout ? http.postTimeout(url, fields, connectTimeout, totalTimeout, this)
                                       : http.post(url, fields, this);
  if (!h) --openRequests;
  return h;
}

bool AuthFailbackAction::send(const std::string &url)
{
  std::lock_guard<const KoCriticalSection> guard(session.lock);
  handle = start(url, false);
  return handle != nullptr;
}

bool AuthFailbackAction::transfer(const std::string &url, bool resend, KoBytes &body, int &code, bool &sent)
{
  if (!form.empty()) return transferSync(url, form, body, code, sent);
  return transferSync(url, fields, get && !resend, connectTimeout, totalTimeout, body, code, sent);
}

bool AuthFailbackAction::sendSync(const std::string &url, KoBytes &body, Kovala2Status &status)
{
  int code = 0;
  bool sent = false;
  bool ok = transfer(url, false, body, code, sent);
  if (!ok && failbackEnabled && mayResend(code, true, sent))
  {
    KoDebug::out("Couldn't work with %s, doing failback call", path.c_str());
    ok = transfer(session.getAuthFailbackUrl(path), true, body, code, sent);
  }
  if (!ok) status = failedTransfer(code);
  return ok;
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
    // The handle is still the failing request's: only this handler replaces
    // it, and a resent request never fails back again.
    const bool sent = handle && handle->requestSent;
    if (!failbackInProgress && failbackEnabled && !stopped && mayResend(code, false, sent))
    {
      KoDebug::out("Couldn't work with %s, doing failback call", path.c_str());
      failbackInProgress = true;
      if (KoHttp::Handle h = start(session.getAuthFailbackUrl(path), true))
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
