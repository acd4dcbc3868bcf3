// KoHttp: the updater library's HTTP client over libcurl.
//
// KoHttp::HttpReq is one exchange: URL, method, what to send (query or form
// parameters, raw bytes or multipart fields), extra headers, an optional
// client certificate, time-outs, and the callback that hears the outcome.
// KoHttp is the process-wide client: its settings (time-outs, per-host CA
// files, name servers, user-agent text) apply to every request, its
// synchronous calls block the caller, and its asynchronous calls run each
// request on a pool thread of its own.
//
// A callback hears, in order: onHttpStart, then at most one of
// onHttpResponse (status 200) or onHttpError (libcurl's code, 22 for any
// other status), then onHttpEnd. Asynchronous callbacks come on the
// request's thread; onHttpEnd is the last call a request makes.
//
// Transfers speak only http and https and always verify the server.
// Redirects are followed one hop at a time, at most 10, and each hop is
// checked as a request of its own: its CA file is chosen by its own host
// (as libcurl reads it: lower case, no brackets), a chain begun on https
// never goes on over http, a request carrying a password, token or ticket
// (in a parameter, field, header, raw body or the URL) goes on only over
// https, and Authorization and Cookie headers stay with the first origin.
// The answer's headers are those of the final answer.
#pragma once

#include "koFormData.h"
#include "koPath.h"
#include "koStr.h"
#include "koThread.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class IHttpCallback
{
public:
  // false skips the transfer (onHttpEnd still follows).
  virtual bool onHttpStart(const std::string &url) = 0;
  virtual void onHttpResponse(const std::string &url, const KoBytes &answer) = 0;
  // libcurl's error code; 22 for an HTTP status other than 200.
  virtual void onHttpError(const std::string &url, int code) = 0;
  virtual void onHttpEnd(const std::string &url) = 0;
  // 0 to 100 of the download.
  virtual void onHttpProgress(const std::string &url, int percent) = 0;
  // The answer's headers; false suppresses onHttpResponse.
  virtual bool onHttpHeaders(const std::string &url, const std::map<std::string, std::string> &headers)
  {
    (void)url;
    (void)headers;
    return true;
  }

protected:
  // Callbacks are owned by their callers, never deleted through this type.
  ~IHttpCallback() = default;
};

class KoHttp
{
public:
  using Params = std::map<std::string, std::string>;
  using Headers = std::map<std::string, std::string>;

  class HttpReq
  {
  public:
    enum Method : int32_t
    {
      POST = 0,
      GET = 1,
      HEAD = 2,
    };

    HttpReq(const std::string &url, Method method, uint32_t connect, uint32_t total, IHttpCallback *cb);
    HttpReq(const std::string &url, const KoBytes &body, uint32_t connect, uint32_t total, IHttpCallback *cb);
    HttpReq(const std::string &url, const Params &params, Method method, uint32_t connect, uint32_t total, IHttpCallback *cb);
    HttpReq(const std::string &url, const Params &params, const Headers &headers, Method method, uint32_t connect, uint32_t total,
            IHttpCallback *cb);
    HttpReq(const std::string &url, const KoBytes &body, const Headers &headers, uint32_t connect, uint32_t total,
            IHttpCallback *cb);
    HttpReq(const std::string &url, const KoFormData &form, uint32_t connect, uint32_t total, IHttpCallback *cb);
    HttpReq(const std::string &url, const KoFormData &form, const Headers &headers, uint32_t connect, uint32_t total,
            IHttpCallback *cb);
    HttpReq(const HttpReq &) = delete;
    HttpReq &operator=(const HttpReq &) = delete;

    // Whether the request was asked to stop; polled throughout the transfer.
    virtual bool terminated() const { return false; }

    // onHttpStart, the transfer when it was accepted, then onHttpEnd.
    void send();
    // The transfer itself. Consumes params, body and formData.
    void sendRequest();

    bool headerPresented(const std::string &name) const;
    void removeHeader(const std::string &name);
    // "name=value&..." in name order, names and values encoded by urlEncode.
    KoBytes combineUri() const;
    // Letters and digits stay, a space becomes "+", every other byte "%xx".
    static KoBytes urlEncode(const std::string &text);

    // libcurl's write, header and transfer-information functions.
    static size_t onDataReceived(char *data, size_t size, size_t count, void *request);
    static size_t onHeaderReceived(char *data, size_t size, size_t count, void *request);
    static int onProgress(void *request, int64_t downloadTotal, int64_t downloadNow, int64_t uploadTotal, int64_t uploadNow);
    // libcurl's call right before a hop's request goes out on its connection.
    static int onRequestGoing(void *request, char *remoteIp, char *localIp, int remotePort, int localPort);

    Method method;
    std::string url;
    Params params;
    Headers headers;
    std::map<std::string, KoFormData::Chunk> formData;
    KoBytes body;
    KoBytes sslCertificate;
    KoBytes sslPrivateKey;
    std::string sslCertificatePassword;
    IHttpCallback *callback;
    KoBytes answer;
    KoBytes answerHeaders;
    uint32_t connectTimeout;
    uint32_t totalTimeout;
    // Whether any hop's request went out to a server: set once a hop has its
    // connection and libcurl starts to send. A failure after that may have
    // been acted on by the server (a redirect's first hop certainly was), so
    // a request that must not happen twice is not resent then. Read it in
    // onHttpError or after send().
    bool requestSent = false;

    // Whether a URL carries a secret: user information, or a query
    // parameter whose name looks like a password, token or ticket.
    static bool urlCarriesSecret(const std::string &address);

  private:
    // One request of a redirect chain.
    struct Hop
    {
      std::string url;
      Method method = GET;
      int number = 0;           // redirects followed so far
      bool otherOrigin = false; // left the first URL's scheme, host or port
      int64_t totalLeft = 0;    // nanoseconds of the total time-out; 0: none
      // Of the first URL only.
      bool https = false;
      std::string scheme, host, port;
    };

    // Whether the request carries a secret: a parameter, form field or header
    // named like one, a secret word in a raw body, or a secret in the URL.
    bool carriesSecret() const;
    // The pieces of the transfer. `curl` is the request's easy handle.
    // The body and the header lines, the same on every hop.
    void prepare(Hop &hop, std::vector<std::string> &lines, KoBytes &data);
    // One hop: set-up, headers, body, then the transfer itself.
    int sendHop(const Hop &hop, const std::vector<std::string> &lines, const KoBytes &data, void *curl, bool &sent);
    // libcurl's lists of one hop, which must outlive its transfer.
    struct HopLists;
    void setUpHop(const Hop &hop, void *curl, HopLists &lists);
    void setHopHeaders(const Hop &hop, const std::vector<std::string> &lines, void *curl, HopLists &lists);
    void setHopBody(const Hop &hop, const KoBytes &data, void *curl);
    int nextHop(Hop &hop, long status, const std::string &location, const Hop &first, bool secret);
    // The log line and the callback's calls for the chain's result.
    void reportOutcome(int rc, long status, double seconds);

    // Whether the answer under way has a body (a HEAD's has none).
    bool bodyExpected = true;
  };

  // A request on a pool thread of its own; it deletes itself when done.
  class HttpReqAsync : public HttpReq, public KoThreadPool::PoolThread
  {
  public:
    HttpReqAsync(KoThreadPool &pool, const std::string &url, Method method, uint32_t connect, uint32_t total, IHttpCallback *cb);
    HttpReqAsync(KoThreadPool &pool, const std::string &url, const KoBytes &body, uint32_t connect, uint32_t total,
                 IHttpCallback *cb);
    HttpReqAsync(KoThreadPool &pool, const std::string &url, const Params &params, Method method, uint32_t connect,
                 uint32_t total, IHttpCallback *cb);
    HttpReqAsync(KoThreadPool &pool, const std::string &url, const Params &params, const Headers &headers, Method method,
                 uint32_t connect, uint32_t total, IHttpCallback *cb);
    HttpReqAsync(KoThreadPool &pool, const std::string &url, const KoBytes &body, const Headers &headers, uint32_t connect,
                 uint32_t total, IHttpCallback *cb);
    HttpReqAsync(KoThreadPool &pool, const std::string &url, const KoFormData &form, uint32_t connect, uint32_t total,
                 IHttpCallback *cb);
    HttpReqAsync(KoThreadPool &pool, const std::string &url, const KoFormData &form, const Headers &headers, uint32_t connect,
                 uint32_t total, IHttpCallback *cb);
    ~HttpReqAsync() override;

    bool terminated() const override;
    void action() override;

  private:
    friend class KoHttp;
    struct Finish;
    void enter(KoThreadPool &pool);
    // Shared with waiters so that a wait never touches a freed request.
    std::shared_ptr<Finish> finish;
  };

  using Handle = HttpReqAsync *;

  static KoHttp &self();
  ~KoHttp();
  KoHttp(const KoHttp &) = delete;
  KoHttp &operator=(const KoHttp &) = delete;

  // Asks every request to stop and waits for them to end; see KoThreadPool::clear.
  void stopAll();
  // Starts a request made by createGet or createPost.
  bool send(Handle handle);
  // Asks a live request to stop; its callback still gets onHttpEnd.
  bool cancel(Handle handle);
  // Waits up to ms milliseconds (negative: without limit) for a live request to end.
  bool wait(Handle handle, int ms);
  // Only for a request that has not been started yet.
  bool setSSLCertificate(Handle handle, const KoBytes &bytes);
  bool setSSLPrivateKey(Handle handle, const KoBytes &bytes);
  bool setSSLCertificatePassword(Handle handle, const std::string &text);

  // params["name[i]"] = the i-th value in set order.
  static void addArrayToUri(Params &params, const std::string &name, const std::set<std::string> &values);

  // Synchronous calls: true when the answer had status 200; the output is
  // replaced by the answer only then. `code` gets 0, or the error's code.
  bool getSync(const std::string &url, std::string &text);
  bool getSync(const std::string &url, KoBytes &bytes);
  bool getSync(const std::string &url, KoBytes &bytes, int &code);
  bool getSync(const std::string &url, const Params &params, KoBytes &bytes);
  bool getSync(const std::string &url, const Params &params, KoBytes &bytes, int &code);
  bool getSync(const std::string &url, const Params &params, std::string &text);
  bool getTimeoutSync(const std::string &url, const Params &params, uint32_t connect, uint32_t total, KoBytes &bytes, int &code);
  bool postSync(const std::string &url, std::string &text);
  bool postSync(const std::string &url, KoBytes &bytes);
  bool postSync(const std::string &url, const KoBytes &body, std::string &text);
  bool postSync(const std::string &url, const KoBytes &body, KoBytes &bytes);
  bool postSync(const std::string &url, const Params &params, KoBytes &bytes);
  bool postSync(const std::string &url, const Params &params, KoBytes &bytes, int &code);
  bool postSync(const std::string &url, const Params &params, std::string &text);
  bool postTimeoutSync(const std::string &url, const Params &params, uint32_t connect, uint32_t total, KoBytes &bytes);
  bool postTimeoutSync(const std::string &url, const Params &params, uint32_t connect, uint32_t total, KoBytes &bytes, int &code);
  bool postSync(const std::string &url, const Params &params, const Headers &headers, KoBytes &bytes);
  bool postSync(const std::string &url, const Params &params, const Headers &headers, std::string &text);
  bool postSync(const std::string &url, const KoBytes &body, const Headers &headers, KoBytes &bytes);
  bool postSync(const std::string &url, const KoBytes &body, const Headers &headers, std::string &text);
  bool postSync(const std::string &url, const KoFormData &form, KoBytes &bytes);
  bool postSync(const std::string &url, const KoFormData &form, KoBytes &bytes, int &code);
  bool postSync(const std::string &url, const KoFormData &form, std::string &text);
  bool postSync(const std::string &url, const KoFormData &form, const Headers &headers, KoBytes &bytes);
  bool postSync(const std::string &url, const KoFormData &form, const Headers &headers, std::string &text);

  // Asynchronous calls: create* leave the request unstarted (start it with
  // send), the others start it at once. The callback may be null; it is not
  // owned and must outlive onHttpEnd.
  Handle createGet(const std::string &url, IHttpCallback *cb);
  Handle createGet(const std::string &url, const Params &params, IHttpCallback *cb);
  Handle createGet(const std::string &url, const Params &params, const Headers &headers, IHttpCallback *cb);
  Handle get(const std::string &url, IHttpCallback *cb);
  Handle get(const std::string &url, const Params &params, IHttpCallback *cb);
  Handle get(const std::string &url, const Params &params, const Headers &headers, IHttpCallback *cb);
  Handle createPost(const std::string &url, IHttpCallback *cb);
  Handle createPost(const std::string &url, const KoBytes &body, IHttpCallback *cb);
  Handle createPost(const std::string &url, const Params &params, IHttpCallback *cb);
  Handle createPost(const std::string &url, const Params &params, const Headers &headers, IHttpCallback *cb);
  Handle createPost(const std::string &url, const KoBytes &body, const Headers &headers, IHttpCallback *cb);
  Handle createPost(const std::string &url, const KoFormData &form, IHttpCallback *cb);
  Handle createPost(const std::string &url, const KoFormData &form, const Headers &headers, IHttpCallback *cb);
  Handle post(const std::string &url, IHttpCallback *cb);
  Handle post(const std::string &url, const KoBytes &body, IHttpCallback *cb);
  Handle post(const std::string &url, const Params &params, IHttpCallback *cb);
  Handle post(const std::string &url, const Params &params, const Headers &headers, IHttpCallback *cb);
  Handle post(const std::string &url, const KoBytes &body, const Headers &headers, IHttpCallback *cb);
  Handle post(const std::string &url, const KoFormData &form, IHttpCallback *cb);
  Handle post(const std::string &url, const KoFormData &form, const Headers &headers, IHttpCallback *cb);
  Handle postTimeout(const std::string &url, const Params &params, uint32_t connect, uint32_t total, IHttpCallback *cb);
  Handle postTimeout(const std::string &url, const KoFormData &form, uint32_t connect, uint32_t total, IHttpCallback *cb);

  KoThreadPool pool;
  uint32_t connectTimeout = 15;
  uint32_t totalTimeout = 0;
  // A transfer that moves fewer than lowSpeedLimit bytes a second over the
  // whole of the last lowSpeedTime milliseconds is cut off with libcurl's
  // time-out code (28), also without a total time-out.
  uint32_t lowSpeedLimit = 64;
  uint32_t lowSpeedTime = 10000;
  bool verbose = false;
  std::map<std::string, KoPath> caCertificates;
  std::set<std::string> dnsServers;
  std::string userAgentText;

private:
  KoHttp();
  Handle start(Handle handle);
  uint32_t orDefault(uint32_t value, uint32_t fallback) const { return value ? value : fallback; }
};

// The callback of the synchronous calls with a byte answer.
class KoHttpSimpleCb : public IHttpCallback
{
public:
  explicit KoHttpSimpleCb(KoBytes *out) : out(out) {}
  bool onHttpStart(const std::string &) override { return true; }
  void onHttpResponse(const std::string &, const KoBytes &answer) override
  {
    ok = true;
    *out = answer;
  }
  void onHttpError(const std::string &, int errorCode) override
  {
    code = errorCode;
    ok = false;
  }
  void onHttpEnd(const std::string &) override {}
  void onHttpProgress(const std::string &, int) override {}

  bool ok = false;
  KoBytes *out;
  int32_t code = 0;
};

// The callback of the synchronous calls with a text answer.
class KoHttpSimpleCbString : public IHttpCallback
{
public:
  explicit KoHttpSimpleCbString(std::string *out) : out(out) {}
  bool onHttpStart(const std::string &) override { return true; }
  void onHttpResponse(const std::string &, const KoBytes &answer) override
  {
    ok = true;
    out->assign(answer.begin(), answer.end());
  }
  void onHttpError(const std::string &, int) override { ok = false; }
  void onHttpEnd(const std::string &) override {}
  void onHttpProgress(const std::string &, int) override {}

  bool ok = false;
  std::string *out;
};
