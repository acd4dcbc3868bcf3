// The action frame of the web-service session.
//
// AsyncAction is one run of one operation. It registers itself in the
// session's slot of its id when it is made and leaves the slot when it is
// destroyed: a blocking run lives on the caller's stack for the call, an
// asynchronous one on the heap until the end of its last request.
// AsyncHttpAction adds the HTTP callback side; AuthFailbackAction resends a
// failed authentication request once to the session's failback address.
//
// koStartAsync and koRunSync are the two shapes every operation takes: check
// the slot (1) and the login (4) under the session's lock, then start the
// action (0, or 65535 when it cannot start) or run it to its end.
#pragma once

#include "kovala2Status.h"
#include "koHttp.h"
#include "koSession.h"

#include <atomic>
#include <mutex>
#include <string>
#include <utility>

class AsyncAction
{
public:
  AsyncAction(KoSession &session, IKovala2Cb *callback, uint32_t id, Kovala2Msg msg);
  virtual ~AsyncAction();
  AsyncAction(const AsyncAction &) = delete;
  AsyncAction &operator=(const AsyncAction &) = delete;

  // Called under the session's lock, by free() among others.
  virtual void stop() = 0;

  Kovala2Handle handleId() { return static_cast<void *>(this); }

protected:
  // Hands the outcome to the caller's callback, when there is one; the
  // result object then belongs to the receiver.
  void report(Kovala2Status status, void *result);
  // Destroys an asynchronous action from its request thread. The session's
  // lock is taken first, so neither a starting call nor free() can see the
  // action half destroyed.
  void finish();

  KoSession &session;
  IKovala2Cb *const callback;
  const uint32_t id;
  const Kovala2Msg msg;
};

class AsyncHttpAction : public AsyncAction, public IHttpCallback
{
public:
  using AsyncAction::AsyncAction;

  bool onHttpStart(const std::string &url) override;
  void onHttpError(const std::string &url, int code) override;
  void onHttpEnd(const std::string &url) override;
  void onHttpProgress(const std::string &url, int percent) override;
  void stop() override;

protected:
  // Blocking transfers, each ending at the session's limit on a blocking
  // call at the latest (connect and total 0: the client's defaults). False
  // with libcurl's code, 0 when the client made no transfer at all; `sent`
  // tells whether any hop's request went out.
  bool transferSync(const std::string &url, const KoHttp::Params &fields, bool get, uint32_t connect, uint32_t total,
                    KoBytes &body, int &code, bool &sent);
  bool transferSync(const std::string &url, const KoFormData &form, KoBytes &body, int &code, bool &sent);
  // A blocking form POST (multipart form); false with the mapped status.
  bool postSync(const std::string &url, const KoHttp::Params &fields, KoBytes &body, Kovala2Status &status);
  bool postSync(const std::string &url, const KoFormData &form, KoBytes &body, Kovala2Status &status);
  // The status of a transfer failure; no code is a failure of its own.
  static Kovala2Status failedTransfer(int code);

  // The request in flight; guarded by the session's lock.
  KoHttp::Handle handle = nullptr;
};

class AuthFailbackAction : public AsyncHttpAction
{
public:
  AuthFailbackAction(KoSession &session, IKovala2Cb *callback, uint32_t id, Kovala2Msg msg);

  void onHttpResponse(const std::string &url, const KoBytes &body) final;
  void onHttpError(const std::string &url, int code) override;
  void onHttpEnd(const std::string &url) override;
  void stop() override;

  // Whether a failure of the first request may be resent: any but a cancel
  // of an asynchronous request (a blocking form resends that too). A call
  // that must not happen twice (one that spends money) goes again only when
  // no hop's request went out, so that nothing is bought twice, also when a
  // redirect's later hop is what failed.
  bool mayResend(int code, bool blocking, bool sent) const;

protected:
  // The reply of whichever request succeeded.
  virtual void onAuthResponse(const std::string &url, const KoBytes &body) = 0;

  // Starts the first request to url: the multipart form when it has fields,
  // else the form fields (as a GET's query with `get`); false when the client
  // refused it.
  bool send(const std::string &url);
  // The blocking form: url first, then once the failback address when that
  // fails and may be resent. False with the status of the last attempt.
  bool sendSync(const std::string &url, KoBytes &body, Kovala2Status &status);

  bool failbackInProgress = false;
  bool failbackEnabled; // the session's option when the action was made
  // False for a call that must not reach the server twice.
  bool repeatable = true;
  // The first request is a GET; the failback resend is always a POST.
  bool get = false;
  // Non-zero: the first request's own time-outs in seconds (the resend's too).
  uint32_t connectTimeout = 0;
  uint32_t totalTimeout = 0;
  std::string path; // e.g. "/login.php": the same path is asked of the failback address
  KoHttp::Params fields;
  KoFormData form;

private:
  KoHttp::Handle start(const std::string &url, bool resend);
  bool transfer(const std::string &url, bool resend, KoBytes &body, int &code, bool &sent);

  // Requests whose end has not come yet: with a failback the first request's
  // end and the second request's handlers run on different threads, and the
  // action may go only after both ends.
  std::atomic<int> openRequests{0};
  bool stopped = false; // under the session's lock
};

template<class A, class... Args>
Kovala2Status koStartAsync(KoSession &session, bool needLogin, Kovala2AsyncCall *call, Args &&...args)
{
  std::lock_guard<const KoCriticalSection> guard(session.lock);
  if (session.running(A::actionId)) return KOVALA2_RUNNING;
  if (needLogin && !(session.getStateSync() & 1)) return KOVALA2_NOT_LOGGED_IN;
  A *action = new A(session, call->callback);
  // Set before the start: an action that finishes inside it reports with
  // this handle before the call returns.
  const Kovala2Handle previous = call->handle;
  call->handle = action->handleId();
  if (action->run(std::forward<Args>(args)...)) return KOVALA2_OK;
  delete action;
  call->handle = previous;
  return KOVALA2_ERROR;
}

template<class A, class... Args> Kovala2Status koRunSync(KoSession &session, bool needLogin, Args &&...args)
{
  std::lock_guard<const KoCriticalSection> guard(session.lock);
  if (session.running(A::actionId)) return KOVALA2_RUNNING;
  if (needLogin && !(session.getStateSync() & 1)) return KOVALA2_NOT_LOGGED_IN;
  A action(session, nullptr);
  return action.runSync(std::forward<Args>(args)...);
}
