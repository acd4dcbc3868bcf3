// KopmasterGetFile: fetches a kop manifest through the kop master service.
// GetKopAction: the session operation built on it.
//
// The service does not send the manifest: it answers with its MD5 digest and
// an address to download it from. The fetcher downloads it, checks the
// digest, and after a failed or damaged download asks the service again,
// naming every address that failed ("ignore[n]"), up to its attempt limit.
//
// A fetcher serves one fetch and releases itself once that fetch is over:
// after its one forwarded outcome (the verified body, or an error: a libcurl
// code, 91 for an unusable service reply, 92 for the exhausted limit) and the
// end of its last request, it forwards onHttpEnd and deletes itself. A fetch
// that could not even start releases it at once. Its handlers run on the
// request threads; each new request is started from a handler of the
// previous one, so at most two requests (one ending, one starting) overlap.
#pragma once

#include "koHttp.h"
#include "koSessionAction.h"

#include <memory>
#include <mutex>
#include <set>
#include <string>

class KopmasterGetFile final : public IHttpCallback
{
public:
  static constexpr int CODE_BAD_REPLY = 91;
  static constexpr int CODE_LIMIT = 92;

  explicit KopmasterGetFile(uint32_t attemptLimit);
  // Only for a fetcher whose fetch never began (refused for want of a
  // callback); every other fetcher releases itself.
  ~KopmasterGetFile();
  KopmasterGetFile(const KopmasterGetFile &) = delete;
  KopmasterGetFile &operator=(const KopmasterGetFile &) = delete;

  bool readyForRequest(IHttpCallback *cb);
  // The first attempt's handle, or null; the service request is a form POST
  // (post) or a GET with the fields as its query (get).
  KoHttp::Handle post(const std::string &url, const KoHttp::Params &fields, IHttpCallback *cb);
  KoHttp::Handle get(const std::string &url, const KoHttp::Params &fields, IHttpCallback *cb);
  KoHttp::Handle request(const std::string &url, const KoHttp::Params &fields, IHttpCallback *cb, bool method);
  // Blocking forms: whether a verified body arrived within timeoutSeconds for
  // the whole fetch. A fetch still going at the deadline is stopped. The
  // fetcher must not be used after the call.
  bool postSync(const std::string &url, const KoHttp::Params &fields, KoBytes &out, uint32_t timeoutSeconds);
  bool getSync(const std::string &url, const KoHttp::Params &fields, KoBytes &out, uint32_t timeoutSeconds);
  bool requestSync(const std::string &url, const KoHttp::Params &fields, KoBytes &out, bool method, uint32_t timeoutSeconds);
  // Cancels the request in flight and forbids further attempts; the fetch
  // then ends with the cancel's error.
  void stop();

  bool onHttpStart(const std::string &url) override;
  void onHttpResponse(const std::string &url, const KoBytes &body) override;
  void onHttpError(const std::string &url, int code) override;
  void onHttpEnd(const std::string &url) override;
  void onHttpProgress(const std::string &url, int percent) override;

  // 32 lower-case hexadecimal digits.
  static std::string md5Hex(const KoBytes &data);

private:
  struct SyncState;
  // What a handler forwards once it has let go of the lock.
  struct Outcome
  {
    enum Kind
    {
      NONE,
      ERROR,
      RESPONSE
    } kind = NONE;
    std::string url;
    int code = 0;
  };

  // Starts the next attempt; with `lk` held. Fills `outcome` when the fetch
  // ends here instead (limit reached, stopped, request refused).
  KoHttp::Handle retryRequest(Outcome &outcome);
  void forward(const Outcome &outcome, const KoBytes *body);

  std::mutex m; // guards everything below
  IHttpCallback *userCallback = nullptr;
  KoHttp::Handle requestHandle = nullptr;
  bool method = true;
  std::string serviceUrl;
  KoHttp::Params fields;
  const uint32_t attemptLimit;
  uint32_t attempts = 0;
  bool downloadStage = false;
  bool finished = false;
  std::string downloadUrl;
  std::string expectedDigest;
  std::set<std::string> ignored;
  bool stopped = false;
  // Requests whose end has not come yet.
  int open = 0;
  // The blocking form's hand-over, shared with the waiting caller so that
  // either side may go first.
  std::shared_ptr<SyncState> sync;
};

class GetKopAction : public AsyncHttpAction
{
public:
  static constexpr uint32_t actionId = 8;
  static constexpr Kovala2Msg message = KOVALA2_MSG_GET_KOP;
  static constexpr uint32_t attemptLimit = 5;

  GetKopAction(KoSession &session, IKovala2Cb *callback) : AsyncHttpAction(session, callback, actionId, message) {}

  bool run(const std::string &project, const std::string &tag);
  Kovala2Status runSync(const std::string &project, const std::string &tag, IKovala2Binary **out);
  void onHttpResponse(const std::string &url, const KoBytes &body) override;
  void stop() override;

  static KoHttp::Params fields(const std::string &project, const std::string &tag);
  // A verified manifest read by the raw-reply rule; "DONE" and an empty
  // body carry no manifest and are failures.
  static Kovala2Status readManifest(const KoBytes &body, IKovala2Binary *&result);

private:
  KopmasterGetFile *fetcher = nullptr; // alive while this action is
};
