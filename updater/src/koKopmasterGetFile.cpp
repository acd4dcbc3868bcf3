// The kop manifest fetch: service request, download, digest check and the
// retries that avoid the addresses that failed.
#include "koKopmasterGetFile.h"
#include "koDebug.h"
#include "koEvent.h"
#include "koResults.h"
#include "koSessionStatus.h"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <climits>

namespace
{
// How long a stopped blocking fetch may take to wind down before its caller
// gives up on it; the fetch then finishes and releases itself on its own.
constexpr int stopGraceMs = 30000;

bool nonEmpty(const char *text)
{
  // Null and "" are both treated as missing.
  return text && *text;
}
} // namespace

// The blocking form's private callback, owned jointly by the waiting caller
// and the fetcher so that neither outlives what the other still uses.
struct KopmasterGetFile::SyncState final : IHttpCallback
{
  bool onHttpStart(const std::string &) override { return true; }
  void onHttpResponse(const std::string &, const KoBytes &answer) override
  {
    {
      // The body and ok are written under the lock and before done is set, so a caller woken by
      // the event sees both.
      std::lock_guard<std::mutex> guard(lock);
      body = answer;
      ok = true;
    }
    done.set();
  }
  // Leaves ok false, which is how the waiting caller tells a failure from a verified body.
  void onHttpError(const std::string &, int) override { done.set(); }
  // The event stays set once set, so this second signal after a response or an error changes
  // nothing.
  void onHttpEnd(const std::string &) override { done.set(); }
  void onHttpProgress(const std::string &, int) override {}

  std::mutex lock;
  KopmasterGetFile *fetcher = nullptr; // cleared when the fetcher goes
  bool ok = false;
  KoBytes body;
  KoEvent done;
};

KopmasterGetFile::KopmasterGetFile(uint32_t attemptLimit) : attemptLimit(attemptLimit) {}

// Waits for a caller that is inside stop() through the shared state, then clears the pointer so
// that a later timeout cannot reach a deleted fetcher. The fetcher's share of the state is dropped
// only after the guard has let go of its mutex.
KopmasterGetFile::~KopmasterGetFile()
{
  if (!sync) return;
  std::lock_guard<std::mutex> guard(sync->lock);
  sync->fetcher = nullptr;
}

std::string KopmasterGetFile::md5Hex(const KoBytes &data)
{
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // An empty result never equals a 32-character digest, so a failed computation is handled as a
  // damaged download.
  if (!EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr)) return std::string();
  static const char hex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i)
  {
    // High half first: the byte 0xA7 gives "a7", and the 16 bytes of an MD5 give 32 characters.
    text.push_back(hex[digest[i] >> 4]);
    text.push_back(hex[digest[i] & 15]);
  }
  return text;
}

// Takes the lock itself, and std::mutex is not recursive, so it must be called before the caller
// locks m.
bool KopmasterGetFile::readyForRequest(IHttpCallback *cb)
{
  std::lock_guard<std::mutex> guard(m);
  if (!cb)
  {
    KoDebug::out("There is no reason to download a file without callback");
    return false;
  }
  // The callback is never cleared again, so a fetcher that has begun a fetch refuses a second one
  // for the rest of its life.
  if (userCallback)
  {
    KoDebug::out("Already performing a request");
    return false;
  }
  return true;
}

KoHttp::Handle KopmasterGetFile::post(const std::string &url, const KoHttp::Params &f, IHttpCallback *cb)
{
  return request(url, f, cb, true);
}

KoHttp::Handle KopmasterGetFile::get(const std::string &url, const KoHttp::Params &f, IHttpCallback *cb)
{
  return request(url, f, cb, false);
}

KoHttp::Handle KopmasterGetFile::request(const std::string &url, const KoHttp::Params &f, IHttpCallback *cb, bool asPost)
{
  if (!readyForRequest(cb)) return nullptr;
  KoHttp::Handle first;
  {
    // Held until the request has started, so that a response handled on another thread waits until
    // the handle and counters are in place.
    std::lock_guard<std::mutex> guard(m);
    method = asPost;
    userCallback = cb;
    serviceUrl = url;
    fields = f;
    Outcome unused; // a fetch that cannot start reports nothing
    first = retryRequest(unused);
  }
  // Done after the lock is released, because the mutex is a member and must not be destroyed while
  // held. On success only the local handle is returned: the fetch may already be over and the
  // fetcher gone.
  if (!first) delete this;
  return first;
}

bool KopmasterGetFile::postSync(const std::string &url, const KoHttp::Params &f, KoBytes &out, uint32_t timeoutSeconds)
{
  return requestSync(url, f, out, true, timeoutSeconds);
}

bool KopmasterGetFile::getSync(const std::string &url, const KoHttp::Params &f, KoBytes &out, uint32_t timeoutSeconds)
{
  return requestSync(url, f, out, false, timeoutSeconds);
}

// Runs the asynchronous fetch with the shared state as its callback and sleeps on the state's
// event. On false, out is left untouched.
bool KopmasterGetFile::requestSync(const std::string &url, const KoHttp::Params &f, KoBytes &out, bool asPost,
                                   uint32_t timeoutSeconds)
{
  std::shared_ptr<SyncState> state = std::make_shared<SyncState>();
  {
    std::lock_guard<std::mutex> guard(m);
    if (userCallback)
    {
      KoDebug::out("Already performing a request");
      return false;
    }
    state->fetcher = this;
    // userCallback is a plain pointer, so this share is what keeps the state alive if the caller
    // gives up first.
    sync = state;
  }
  if (!request(url, f, state.get(), asPost)) return false;
  // From here on the fetcher may release itself at any moment: only the
  // shared state is used.
  const int ms = timeoutSeconds && timeoutSeconds < unsigned(INT_MAX / 1000) ? int(timeoutSeconds * 1000) : -1;
  // A timeout of 30 gives 30000 ms. 0, or 2147483 seconds and more, gives -1, which waits without
  // limit and also keeps the multiplication from overflowing an int.
  if (!state->done.wait(ms))
  {
    KoDebug::out("Fetch of %s took longer than %u seconds, stopping it", url.c_str(), timeoutSeconds);
    {
      // The destructor needs this lock to clear the pointer, so the fetcher cannot disappear
      // during stop(). The order is state lock, then m; handlers therefore call the callback only
      // after releasing m.
      std::lock_guard<std::mutex> guard(state->lock);
      if (state->fetcher) state->fetcher->stop();
    }
    if (!state->done.wait(stopGraceMs)) KoDebug::out("Fetch of %s does not stop, leaving it", url.c_str());
  }
  std::lock_guard<std::mutex> guard(state->lock);
  // Decided by the body and not by the timeout: one that was verified during the grace period
  // still counts as success.
  if (!state->ok) return false;
  out.swap(state->body);
  return true;
}

void KopmasterGetFile::stop()
{
  std::lock_guard<std::mutex> guard(m);
  // Set along with the cancel, so that a handler already waiting for m starts neither a download
  // nor another attempt.
  stopped = true;
  if (requestHandle) KoHttp::self().cancel(requestHandle);
}

// Called with m held. Null means the fetch has ended and outcome says why; otherwise outcome is
// left as it was.
KoHttp::Handle KopmasterGetFile::retryRequest(Outcome &outcome)
{
  ++attempts;
  // The count is raised first: with a limit of 5, calls one to five ask the service and the sixth
  // ends the fetch with CODE_LIMIT. A stop takes precedence over the limit in the reported code.
  if (attempts > attemptLimit || stopped)
  {
    finished = true;
    requestHandle = nullptr;
    outcome = {Outcome::ERROR, serviceUrl, stopped ? int(CURLE_ABORTED_BY_CALLBACK) : CODE_LIMIT};
    return nullptr;
  }
  // Empty on the first attempt; later it is the address that has just failed. The set keeps each
  // address once.
  if (!downloadUrl.empty()) ignored.insert(downloadUrl);
  // A copy, so the "ignore" entries are built afresh from the set each time and the original
  // fields stay as given.
  KoHttp::Params p = fields;
  KoHttp::addArrayToUri(p, "ignore", ignored);
  downloadStage = false;
  finished = false;
  // Counted while the previous request may still be ending, which keeps that request's onHttpEnd
  // from releasing the fetcher.
  ++open;
  KoHttp &http = KoHttp::self();
  requestHandle = method ? http.post(serviceUrl, p, this) : http.get(serviceUrl, p, this);
  if (!requestHandle)
  {
    // A refused request will send no end, so its count is taken back here.
    --open;
    finished = true;
    outcome = {Outcome::ERROR, serviceUrl, int(CURLE_FAILED_INIT)};
  }
  return requestHandle;
}

// Called without m. An outcome of kind NONE means the fetch goes on and nothing is forwarded; body
// may be null for any kind but RESPONSE.
void KopmasterGetFile::forward(const Outcome &outcome, const KoBytes *body)
{
  if (outcome.kind == Outcome::ERROR)
    userCallback->onHttpError(outcome.url, outcome.code);
  else if (outcome.kind == Outcome::RESPONSE)
    userCallback->onHttpResponse(outcome.url, *body);
}

bool KopmasterGetFile::onHttpStart(const std::string &url)
{
  return userCallback->onHttpStart(url);
}

void KopmasterGetFile::onHttpProgress(const std::string &url, int percent)
{
  bool downloading;
  {
    std::lock_guard<std::mutex> guard(m);
    // Progress of the service request is withheld, so the caller sees percentages of downloads
    // only. They can start over after a retry.
    downloading = downloadStage && !finished;
  }
  if (downloading) userCallback->onHttpProgress(url, percent);
}

void KopmasterGetFile::onHttpResponse(const std::string &url, const KoBytes &body)
{
  Outcome outcome;
  {
    std::lock_guard<std::mutex> guard(m);
    // The outcome is already decided; returning here keeps the callback from getting a second one.
    if (finished) return;
    if (!downloadStage)
    {
      // The first line is the digest, the second the address; further lines are ignored.
      const std::vector<std::string> lines = KoStr::explode(std::string(body.begin(), body.end()), '\n');
      if (lines.size() >= 2)
      {
        expectedDigest = lines[0];
        downloadUrl = lines[1];
      }
      downloadStage = true;
      // An unusable reply ends the fetch at once with 91; only failed downloads lead to another
      // attempt.
      if (expectedDigest.size() != 32 || downloadUrl.empty())
      {
        finished = true;
        outcome = {Outcome::ERROR, url, CODE_BAD_REPLY};
      }
      else if (stopped)
      {
        // The stop came too late to cancel the service request, so it takes effect here, before a
        // download begins.
        finished = true;
        outcome = {Outcome::ERROR, url, int(CURLE_ABORTED_BY_CALLBACK)};
      }
      else
      {
        // Now 2: the service request's own end brings it to 1, and only the download's end brings
        // it to 0.
        ++open;
        requestHandle = KoHttp::self().get(downloadUrl, this);
        if (!requestHandle)
        {
          // Counted as a failed download, so the fetch still ends.
          --open;
          KoDebug::out("Couldn't start the download of %s, retrying", downloadUrl.c_str());
          retryRequest(outcome);
        }
      }
    }
    else
    {
      const std::string digest = md5Hex(body);
      // The comparison is exact and md5Hex writes lower case, so a digest in capitals would not
      // match.
      if (digest != expectedDigest)
      {
        KoDebug::out("%s hash %s won't match hash %s", downloadUrl.c_str(), digest.c_str(), expectedDigest.c_str());
        retryRequest(outcome);
      }
      else
      {
        finished = true;
        outcome = {Outcome::RESPONSE, url, 0};
      }
    }
  }
  // The fetcher is still alive here even if the outcome is final, because the end of the current
  // request has yet to come.
  forward(outcome, &body);
}

void KopmasterGetFile::onHttpError(const std::string &url, int code)
{
  Outcome outcome;
  {
    std::lock_guard<std::mutex> guard(m);
    if (finished) return;
    // Codes that mean the transfer was broken off on this side are final, as is any error after
    // stop(); other download errors go on to a retry.
    const bool terminated = code == CURLE_ABORTED_BY_CALLBACK || code == CURLE_WRITE_ERROR || stopped;
    if (downloadStage && !terminated)
    {
      KoDebug::out("An error %d occured (%s), retrying", code, curl_easy_strerror(CURLcode(code)));
      retryRequest(outcome);
    }
    else
    {
      // A failed service request is never retried.
      if (downloadStage) KoDebug::out("This kopmaster request was terminated, we'll not retry it anymore");
      downloadStage = true;
      finished = true;
      outcome = {Outcome::ERROR, url, code};
    }
  }
  forward(outcome, nullptr);
}

void KopmasterGetFile::onHttpEnd(const std::string &url)
{
  bool silent = false;
  {
    std::lock_guard<std::mutex> guard(m);
    // The end of a service request whose download is running, or of a download being retried,
    // stops here.
    if (--open > 0) return;
    // The last request ended without an outcome: it was cancelled before
    // its transfer began.
    silent = !finished;
    finished = true;
  }
  if (silent) userCallback->onHttpError(url, CURLE_ABORTED_BY_CALLBACK);
  userCallback->onHttpEnd(url);
  // Last statement, after the guard's scope has closed; nothing may touch the fetcher afterwards.
  delete this;
}

// The session's operation.

KoHttp::Params GetKopAction::fields(const std::string &project, const std::string &tag)
{
  return {{"proj", project}, {"tag", tag}, {"consist", "1"}};
}

// Sets result only when it returns KOVALA2_OK. A reply recognised as a status word yields that
// status instead of a binary.
Kovala2Status GetKopAction::readManifest(const KoBytes &body, IKovala2Binary *&result)
{
  const KoSessionStatus::RawReply raw = KoSessionStatus::fromRaw(body);
  if (raw.kind == KoSessionStatus::Raw::Word) return raw.status;
  // "DONE" names no manifest; taking it for success would let the launcher
  // go on without one.
  if (raw.kind == KoSessionStatus::Raw::Done || body.empty()) return KOVALA2_ERROR;
  result = KoBinary::make(body);
  return KOVALA2_OK;
}

bool GetKopAction::run(const std::string &project, const std::string &tag)
{
  // One action runs one fetch; a second call is refused.
  if (fetcher) return false;
  KopmasterGetFile *f = new KopmasterGetFile(attemptLimit);
  // A fetch that cannot start has released its fetcher already.
  if (!f->post(session.endpoint(KoSession::EP_KOP), fields(project, tag), this)) return false;
  fetcher = f;
  return true;
}

Kovala2Status GetKopAction::runSync(const std::string &project, const std::string &tag, IKovala2Binary **out)
{
  KopmasterGetFile *f = new KopmasterGetFile(attemptLimit);
  KoBytes bytes;
  // The fetcher releases itself, so f is not used again. Whatever the cause, a timeout, a bad
  // digest or the attempt limit, the caller gets KOVALA2_ERROR.
  if (!f->postSync(session.endpoint(KoSession::EP_KOP), fields(project, tag), bytes, session.blockingTimeout()))
    return KOVALA2_ERROR;
  IKovala2Binary *result = nullptr;
  const Kovala2Status status = readManifest(bytes, result);
  if (status == KOVALA2_OK) *out = result;
  return status;
}

void GetKopAction::onHttpResponse(const std::string &, const KoBytes &body)
{
  // Without a callback there is nobody to take over the binary, so none is made.
  if (!callback) return;
  IKovala2Binary *result = nullptr;
  const Kovala2Status status = readManifest(body, result);
  report(status, result);
}

// The requests of a running fetch belong to the fetcher, so the stop has to go through it; the
// base class is used only when no fetcher is recorded.
void GetKopAction::stop()
{
  if (fetcher)
    fetcher->stop();
  else
    AsyncHttpAction::stop();
}

Kovala2Status KoSession::getCurrentKopSync(const char *project, IKovala2Binary **out)
{
  if (!nonEmpty(project) || !out) return KOVALA2_WRONG;
  return koRunSync<GetKopAction>(*this, false, std::string(project), std::string(), out);
}

Kovala2Status KoSession::getTagCurrentKopSync(const char *project, const char *tag, IKovala2Binary **out)
{
  // An empty tag is refused here, since it would turn the call into the untagged request.
  if (!nonEmpty(project) || !nonEmpty(tag) || !out) return KOVALA2_WRONG;
  return koRunSync<GetKopAction>(*this, false, std::string(project), std::string(tag), out);
}

Kovala2Status KoSession::getCurrentKopAsync(const char *project, Kovala2AsyncCall *call)
{
  if (!nonEmpty(project) || !call) return KOVALA2_WRONG;
  return koStartAsync<GetKopAction>(*this, false, call, std::string(project), std::string());
}

Kovala2Status KoSession::getTagCurrentKopAsync(const char *project, const char *tag, Kovala2AsyncCall *call)
{
  if (!nonEmpty(project) || !nonEmpty(tag) || !call) return KOVALA2_WRONG;
  return koStartAsync<GetKopAction>(*this, false, call, std::string(project), std::string(tag));
}
