// Tests of the HTTP client: encoding helpers and multipart forms, the shape of
// requests as the in-test server sees them, answers and failures of the
// synchronous calls, TLS checks and client certificates, and the life cycle of
// asynchronous requests (callback order, cancel, stopAll, low-speed abort).
#include "koHttp.h"

#include "koCares.h"

#include "koLogCapture.h"
#include "support/dnsResponder.h"
#include "support/downloaderKit.h"
#include "support/httpServer.h"
#include "support/manualClock.h"
#include "support/tempFolder.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

using kotest::HttpReply;
using kotest::HttpRequest;
using kotest::HttpServer;
using kotest::TestCa;

namespace
{

std::string str(const KoBytes &b)
{
  return std::string(b.begin(), b.end());
}
KoBytes bytes(const std::string &s)
{
  return KoBytes(s.begin(), s.end());
}

// Records what a request reports, in order; safe to call from a pool thread.
class Recorder : public IHttpCallback
{
public:
  bool onHttpStart(const std::string &url) override
  {
    {
      std::lock_guard<std::mutex> g(mutex);
      thread = std::this_thread::get_id();
    }
    add("start", url);
    return accept;
  }
  void onHttpResponse(const std::string &url, const KoBytes &data) override
  {
    std::lock_guard<std::mutex> g(mutex);
    answer = data;
    addLocked("response", url);
  }
  void onHttpError(const std::string &url, int code) override
  {
    std::lock_guard<std::mutex> g(mutex);
    errorCode = code;
    addLocked("error", url);
  }
  // Notified under the lock: a waiter that sees the end may destroy the
  // recorder as soon as it can take the lock.
  void onHttpEnd(const std::string &url) override
  {
    std::lock_guard<std::mutex> g(mutex);
    addLocked("end", url);
    cv.notify_all();
  }
  void onHttpProgress(const std::string &, int percent) override
  {
    std::lock_guard<std::mutex> g(mutex);
    ++progressCalls;
    lastPercent = percent;
    cv.notify_all();
  }
  bool onHttpHeaders(const std::string &url, const std::map<std::string, std::string> &h) override
  {
    std::lock_guard<std::mutex> g(mutex);
    headers = h;
    addLocked("headers", url);
    return acceptHeaders;
  }

  bool waitEnd(int ms)
  {
    std::unique_lock<std::mutex> g(mutex);
    return cv.wait_for(g, std::chrono::milliseconds(ms), [&] { return !events.empty() && events.back() == "end"; });
  }
  // Waits until the transfer loop has gone round at least `rounds` more
  // times (progress comes once a round, 50 ms apart at most); false when it
  // ended or did not in time.
  bool waitRounds(int rounds, int ms = 5000)
  {
    std::unique_lock<std::mutex> g(mutex);
    const int target = progressCalls + rounds;
    return cv.wait_for(g, std::chrono::milliseconds(ms), [&] { return progressCalls >= target || ended(); }) && !ended();
  }
  std::vector<std::string> seen()
  {
    std::lock_guard<std::mutex> g(mutex);
    return events;
  }
  int error()
  {
    std::lock_guard<std::mutex> g(mutex);
    return errorCode;
  }

  bool accept = true;
  bool acceptHeaders = true;
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::string> events;
  std::vector<std::string> urls;
  KoBytes answer;
  std::map<std::string, std::string> headers;
  int errorCode = 0;
  int progressCalls = 0;
  int lastPercent = -1;
  std::thread::id thread;

private:
  bool ended() const { return !events.empty() && events.back() == "end"; }
  void add(const char *e, const std::string &url)
  {
    std::lock_guard<std::mutex> g(mutex);
    addLocked(e, url);
  }
  void addLocked(const char *e, const std::string &url)
  {
    events.push_back(e);
    urls.push_back(url);
  }
};

const std::vector<std::string> okOrder = {"start", "headers", "response", "end"};
const std::vector<std::string> errorOrder = {"start", "error", "end"};

// Restores the client's settings, which are process-wide, after each test.
class KoHttpTest : public ::testing::Test
{
protected:
  void TearDown() override
  {
    KoHttp &c = KoHttp::self();
    c.stopAll();
    c.connectTimeout = 15;
    c.totalTimeout = 0;
    c.lowSpeedLimit = 64;
    c.lowSpeedTime = 10000;
    c.verbose = false;
    c.caCertificates.clear();
    c.dnsServers.clear();
    c.userAgentText.clear();
  }
  KoHttp &http = KoHttp::self();
};
} // namespace

// ---------------------------------------------------------------- encoding helpers

TEST(KoHttpEncode, UrlEncodeKeepsOnlyLettersAndDigits)
{
  struct Case
  {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"aZ09", "aZ09"},
      {"x y", "x+y"},
      {"1.5", "1%2e5"},
      {"a&b=c", "a%26b%3dc"},
      {"-_~/?%+", "%2d%5f%7e%2f%3f%25%2b"},
      {std::string("\0\xff", 2), "%00%ff"},
      {"\xc3\xa9", "%c3%a9"},
  };
  for (const Case &c : cases) EXPECT_EQ(str(KoHttp::HttpReq::urlEncode(c.in)), c.out) << c.in;
}

TEST(KoHttpEncode, CombineUriEncodesNamesAndValuesInNameOrder)
{
  KoHttp::HttpReq req("http://127.0.0.1/", {{"b", "x y"}, {"a", "1.5"}, {"n&admin=1", "v"}}, KoHttp::HttpReq::GET, 1, 1, nullptr);
  EXPECT_EQ(str(req.combineUri()), "a=1%2e5&b=x+y&n%26admin%3d1=v");
  KoHttp::HttpReq empty("http://127.0.0.1/", KoHttp::HttpReq::GET, 1, 1, nullptr);
  EXPECT_TRUE(empty.combineUri().empty());
}

TEST(KoHttpEncode, HeaderLookupAndRemovalIgnoreCase)
{
  KoHttp::HttpReq req("http://127.0.0.1/", {}, {{"content-TYPE", "a"}, {"Content-Type", "b"}, {"X", "c"}}, KoHttp::HttpReq::POST,
                      1, 1, nullptr);
  EXPECT_TRUE(req.headerPresented("Content-Type"));
  EXPECT_FALSE(req.headerPresented("Content"));
  req.removeHeader("CONTENT-type");
  EXPECT_FALSE(req.headerPresented("content-type"));
  EXPECT_EQ(req.headers.size(), 1u);
}

TEST(KoHttpEncode, AddArrayToUriUsesSetOrderAndReplaces)
{
  KoHttp::Params p{{"n[0]", "old"}, {"m", "1"}};
  KoHttp::addArrayToUri(p, "n", {"b", "a"});
  EXPECT_EQ(p, (KoHttp::Params{{"m", "1"}, {"n[0]", "a"}, {"n[1]", "b"}}));
}

// ---------------------------------------------------------------- multipart forms

TEST(KoFormData, EncodesPlainAndFileFieldsInNameOrder)
{
  const kotest::TempFolder tmp("koHttpTest");
  const std::filesystem::path dir = tmp.path;
  std::ofstream(dir / "x.bin", std::ios::binary) << std::string("\x01\x00\x02", 3);

  KoFormData form;
  form["f"] = KoPath((dir / "x.bin").string());
  form["a"] = "1";
  EXPECT_EQ(form.fields["f"].fileName, "x.bin");

  KoBytes body;
  std::string boundary;
  form.encode(body, boundary);
  ASSERT_EQ(boundary.size(), 24u);
  EXPECT_EQ(boundary.find_first_not_of("0123456789ABCDEF"), std::string::npos);
  std::string b = "--" + boundary;
  EXPECT_EQ(str(body), b + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n" + b +
                           "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x.bin\"\r\n"
                           "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: binary\r\n\r\n" +
                           std::string("\x01\x00\x02", 3) + "\r\n" + b + "--\r\n");

  std::string boundary2;
  KoBytes body2;
  form.encode(body2, boundary2);
  EXPECT_NE(boundary, boundary2);
}

TEST(KoFormData, UnreadableFileLeavesFieldAndEmptyFormLeavesOutputs)
{
  KoFormData form;
  form["f"] = "keep";
  form["f"] = KoPath("/nonexistent/dir/y.bin");
  EXPECT_EQ(str(form.fields["f"].data), "keep");
  EXPECT_EQ(form.fields["f"].fileName, "");

  KoFormData none;
  KoBytes body = bytes("old");
  std::string boundary = "B";
  none.encode(body, boundary);
  EXPECT_EQ(str(body), "old");
  EXPECT_EQ(boundary, "B");
}

namespace
{
std::vector<std::string> scriptedBoundaries;
std::string nextScripted()
{
  std::string b = scriptedBoundaries.front();
  scriptedBoundaries.erase(scriptedBoundaries.begin());
  return b;
}
} // namespace

TEST(KoFormData, BoundaryFoundInTheDataIsReplaced)
{
  const std::string inData = "AAAAAAAAAAAAAAAAAAAAAAAA", inName = "BBBBBBBBBBBBBBBBBBBBBBBB", fresh = "0123456789ABCDEF01234567";
  scriptedBoundaries = {inData, inName, fresh};
  KoFormData::BoundarySource saved = KoFormData::boundarySource;
  KoFormData::boundarySource = &nextScripted;

  KoFormData form;
  form["x" + inName] = "..." + inData + "...";
  KoBytes body;
  std::string boundary;
  form.encode(body, boundary);
  KoFormData::boundarySource = saved;

  EXPECT_EQ(boundary, fresh);
  EXPECT_TRUE(scriptedBoundaries.empty());
  EXPECT_EQ(str(body).rfind("--" + fresh + "--\r\n"), body.size() - fresh.size() - 6);
}

// ---------------------------------------------------------------- request shape

namespace
{
struct ShapeCase
{
  const char *name;
  std::function<bool(KoHttp &, const std::string &url, std::string &out)> call;
  const char *method;
  const char *target;
  const char *contentType; // "" when the request must carry none
  std::string body;
};
} // namespace

TEST_F(KoHttpTest, RequestShapeAsTheServerSeesIt)
{
  HttpServer server;
  server.reply("/shape", HttpReply::text(200, "ok"));
  const std::string raw("r\0w\xff", 4);
  std::vector<ShapeCase> cases = {
      {"get without params", [](KoHttp &h, const std::string &u, std::string &o) { return h.getSync(u, o); }, "GET", "/shape", "",
       ""},
      {"get query encoding",
       [](KoHttp &h, const std::string &u, std::string &o) {
         return h.getSync(u, KoHttp::Params{{"b", "x y"}, {"a", "1.5"}}, o);
       },
       "GET", "/shape?a=1%2e5&b=x+y", "", ""},
      {"get field name cannot add fields",
       [](KoHttp &h, const std::string &u, std::string &o) {
         return h.getSync(u, KoHttp::Params{{"q&admin=1", "v"}}, o);
       },
       "GET", "/shape?q%26admin%3d1=v", "", ""},
      {"empty post form", [](KoHttp &h, const std::string &u, std::string &o) { return h.postSync(u, o); }, "POST", "/shape",
       "application/x-www-form-urlencoded", ""},
      {"post form",
       [](KoHttp &h, const std::string &u, std::string &o) {
         return h.postSync(u, KoHttp::Params{{"n", "v w"}, {"e", "\xc3\xa9"}}, o);
       },
       "POST", "/shape", "application/x-www-form-urlencoded", "e=%c3%a9&n=v+w"},
      {"post form drops caller content type",
       [](KoHttp &h, const std::string &u, std::string &o) {
         return h.postSync(u, KoHttp::Params{{"n", "1"}}, KoHttp::Headers{{"content-type", "text/plain"}}, o);
       },
       "POST", "/shape", "application/x-www-form-urlencoded", "n=1"},
      {"raw body", [&](KoHttp &h, const std::string &u, std::string &o) { return h.postSync(u, bytes(raw), o); }, "POST",
       "/shape", "application/octet-stream", raw},
      {"raw body keeps caller content type",
       [&](KoHttp &h, const std::string &u, std::string &o) {
         return h.postSync(u, bytes(raw), KoHttp::Headers{{"CONTENT-TYPE", "text/plain"}}, o);
       },
       "POST", "/shape", "text/plain", raw},
  };
  for (const ShapeCase &c : cases)
  {
    SCOPED_TRACE(c.name);
    size_t before = server.requestCount();
    std::string out;
    EXPECT_TRUE(c.call(http, server.url("/shape"), out));
    EXPECT_EQ(out, "ok");
    ASSERT_EQ(server.requestCount(), before + 1);
    HttpRequest r = server.lastRequest();
    EXPECT_EQ(r.method, c.method);
    EXPECT_EQ(r.target, c.target);
    EXPECT_EQ(r.body, c.body);
    int contentTypes = 0;
    for (const auto &h : r.headers) contentTypes += strcasecmp(h.first.c_str(), "Content-Type") == 0;
    EXPECT_EQ(contentTypes, *c.contentType ? 1 : 0);
    EXPECT_EQ(r.header("Content-Type"), c.contentType);
    if (r.method == "POST")
    {
      EXPECT_EQ(r.header("Content-Length"), std::to_string(c.body.size()));
    }
    EXPECT_EQ(r.header("X-Client-Id"), "unknown_");
    EXPECT_EQ(r.header("User-Agent"), "kovala2 lib");
  }
}

TEST_F(KoHttpTest, MultipartPostCarriesFileFieldAndOwnContentType)
{
  HttpServer server;
  server.reply("/form", HttpReply::text(200, "ok"));
  const kotest::TempFolder tmp("koHttpTest");
  const std::filesystem::path dir = tmp.path;
  std::ofstream(dir / "x.bin", std::ios::binary) << std::string("\x00\x01", 2);
  KoFormData form;
  form["a"] = "1";
  form["f"] = KoPath((dir / "x.bin").string());

  std::string out;
  ASSERT_TRUE(http.postSync(server.url("/form"), form, KoHttp::Headers{{"Content-Type", "text/plain"}}, out));
  HttpRequest r = server.lastRequest();
  std::string ct = r.header("Content-Type");
  const std::string prefix = "multipart/form-data; boundary=";
  ASSERT_EQ(ct.compare(0, prefix.size(), prefix), 0) << ct;
  std::string b = "--" + ct.substr(prefix.size());
  EXPECT_EQ(r.body, b + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n" + b +
                        "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x.bin\"\r\n"
                        "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: binary\r\n\r\n" +
                        std::string("\x00\x01", 2) + "\r\n" + b + "--\r\n");
}

TEST_F(KoHttpTest, OwnHeadersGoOutSortedByTheirWholeLine)
{
  HttpServer server;
  server.reply("/h", HttpReply::text(200, "ok"));
  http.userAgentText = "Game 1.0";
  KoBytes out;
  ASSERT_TRUE(http.postSync(server.url("/h"), KoHttp::Params{{"n", "1"}}, KoHttp::Headers{{"Zed", "2"}, {"A", "1"}}, out));
  HttpRequest r = server.lastRequest();
  std::vector<std::string> ours;
  for (const auto &h : r.headers)
    if (h.first == "A" || h.first == "Zed" || h.first == "Content-Type" || h.first == "X-Client-Id") ours.push_back(h.first);
  EXPECT_EQ(ours, (std::vector<std::string>{"A", "Content-Type", "X-Client-Id", "Zed"}));
  EXPECT_EQ(r.header("User-Agent"), "kovala2 lib / Game 1.0");
}

// ---------------------------------------------------------------- answers and failures

TEST_F(KoHttpTest, AnswerHeadersKeepValuesWithColons)
{
  HttpServer server;
  HttpReply reply = HttpReply::text(200, "body");
  reply.headers = {{"Location", "http://a:1/b"}, {"X-Time", " 12:34:56 "}};
  server.reply("/a", reply);
  Recorder rec;
  KoHttp::HttpReq req(server.url("/a"), KoHttp::HttpReq::GET, 5, 10, &rec);
  req.send();
  EXPECT_EQ(rec.seen(), okOrder);
  EXPECT_EQ(str(rec.answer), "body");
  EXPECT_EQ(rec.headers["Location"], "http://a:1/b");
  EXPECT_EQ(rec.headers["X-Time"], "12:34:56");
  EXPECT_EQ(rec.headers.count("HTTP/1.1 200 OK"), 0u) << "status lines are no header fields";
  EXPECT_EQ(rec.lastPercent, 100);
}

TEST_F(KoHttpTest, HeadersCallbackCanSuppressTheResponse)
{
  HttpServer server;
  server.reply("/a", HttpReply::text(200, "body"));
  Recorder rec;
  rec.acceptHeaders = false;
  KoHttp::HttpReq req(server.url("/a"), KoHttp::HttpReq::GET, 5, 10, &rec);
  req.send();
  EXPECT_EQ(rec.seen(), (std::vector<std::string>{"start", "headers", "end"}));
}

TEST_F(KoHttpTest, LargeAnswerArrivesWhole)
{
  HttpServer server;
  HttpReply big;
  big.patternBytes = 9u << 20;
  server.reply("/big", big);
  KoBytes out;
  ASSERT_TRUE(http.getSync(server.url("/big"), out));
  ASSERT_EQ(out.size(), size_t(9u << 20));
  size_t wrong = 0;
  for (size_t i = 0; i < out.size(); ++i) wrong += out[i] != HttpServer::patternByte(i);
  EXPECT_EQ(wrong, 0u);
}

TEST_F(KoHttpTest, ErrorStatusGivesCode22WithTheBodyCollected)
{
  HttpServer server;
  server.reply("/missing", HttpReply::text(404, "no such page"));
  server.reply("/fail", HttpReply::text(500, "oops"));

  Recorder rec;
  KoHttp::HttpReq req(server.url("/missing"), KoHttp::HttpReq::GET, 5, 10, &rec);
  req.send();
  EXPECT_EQ(rec.seen(), errorOrder);
  EXPECT_EQ(rec.error(), 22);
  EXPECT_EQ(str(req.answer), "no such page");

  KoBytes out = bytes("untouched");
  int code = 0;
  EXPECT_FALSE(http.getSync(server.url("/fail"), out, code));
  EXPECT_EQ(code, 22);
  EXPECT_EQ(str(out), "untouched");
}

namespace
{
// A bound socket that does not listen refuses connections, and holding it
// keeps the port from going to another test meanwhile.
class RefusingPort
{
public:
  RefusingPort()
  {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, (sockaddr *)&addr, sizeof(addr));
    socklen_t len = sizeof(addr);
    getsockname(fd, (sockaddr *)&addr, &len);
    port = ntohs(addr.sin_port);
  }
  ~RefusingPort() { close(fd); }
  RefusingPort(const RefusingPort &) = delete;
  RefusingPort &operator=(const RefusingPort &) = delete;

  std::string url(const std::string &scheme, const std::string &path) const
  {
    return scheme + "://127.0.0.1:" + std::to_string(port) + path;
  }

  int fd = -1;
  uint16_t port = 0;
};
} // namespace

TEST_F(KoHttpTest, RefusedConnectionGivesConnectError)
{
  RefusingPort refusing;
  ASSERT_NE(refusing.port, 0);
  KoLogCapture log;
  KoBytes out;
  int code = 0;
  EXPECT_FALSE(http.getSync(refusing.url("http", "/"), out, code));
  EXPECT_EQ(code, 7);
  EXPECT_TRUE(log.hasPart("Couldn't send request to " + refusing.url("http", "/") + ". Error code = 7 ("));
}

// Whether any hop's request went out, on the request's result: a failure
// after it may have been acted on, one before it never reached a server.
TEST_F(KoHttpTest, TheResultTellsWhetherAnyHopWasSent)
{
  RefusingPort refusing;
  HttpServer server;
  server.reply("/ok", HttpReply::text(200, "ok"));
  server.reply("/broken", HttpReply::text(500, "oops"));
  server.reply("/away", HttpReply::redirect(307, refusing.url("http", "/gone")));
  struct Case
  {
    const char *name;
    std::string url;
    bool accept;
    int code; // 0: success
    bool sent;
  } cases[] = {
      {"refused at once", refusing.url("http", "/"), true, 7, false},
      {"not started", server.url("/ok"), false, 0, false},
      {"answered", server.url("/ok"), true, 0, true},
      {"answered with an error", server.url("/broken"), true, 22, true},
      {"redirected, then refused", server.url("/away"), true, 7, true},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    Recorder rec;
    rec.accept = c.accept;
    KoHttp::HttpReq req(c.url, KoHttp::Params{{"guid", "g"}}, KoHttp::HttpReq::POST, 5, 10, &rec);
    req.send();
    EXPECT_EQ(rec.error(), c.code);
    EXPECT_EQ(req.requestSent, c.sent);
  }
  EXPECT_EQ(server.requestCount(), 3u);
}

TEST_F(KoHttpTest, RefusedStartSkipsTheTransferButEnds)
{
  HttpServer server;
  Recorder rec;
  rec.accept = false;
  KoHttp::HttpReq req(server.url("/a"), KoHttp::HttpReq::GET, 5, 10, &rec);
  req.send();
  EXPECT_EQ(rec.seen(), (std::vector<std::string>{"start", "end"}));
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(KoHttpTest, ZeroTimeoutsMeanTheClientDefaults)
{
  HttpServer server;
  server.reply("/p", HttpReply::text(200, "ok"));
  KoBytes a, b;
  int code = -1;
  EXPECT_TRUE(http.postTimeoutSync(server.url("/p"), KoHttp::Params{{"k", "v"}}, 0, 0, a, code));
  EXPECT_EQ(code, 0);
  HttpRequest first = server.lastRequest();
  EXPECT_TRUE(http.postSync(server.url("/p"), KoHttp::Params{{"k", "v"}}, b));
  HttpRequest second = server.lastRequest();
  EXPECT_EQ(a, b);
  EXPECT_EQ(first.body, second.body);
  EXPECT_EQ(first.headers, second.headers);
}

TEST_F(KoHttpTest, BrokenAnswersEndInAnErrorWithTheOrderIntact)
{
  HttpServer server;
  HttpReply cut = HttpReply::text(200, std::string(1000, 'x'));
  cut.closeAfter = 100;
  server.reply("/cut", cut);
  HttpReply huge = HttpReply::text(200, "x");
  huge.headers = {{"X-Huge", std::string(300 * 1024, 'h')}};
  server.reply("/huge", huge);
  HttpReply ftp = HttpReply::text(302, "");
  ftp.headers = {{"Location", "ftp://127.0.0.1:" + std::to_string(server.port()) + "/x"}};
  server.reply("/to-ftp", ftp);
  HttpReply file = HttpReply::text(302, "");
  file.headers = {{"Location", "file:///etc/passwd"}};
  server.reply("/to-file", file);

  // A length far beyond any real answer must not be taken as a size to
  // allocate up front.
  HttpReply liar = HttpReply::text(200, "abc");
  liar.headers = {{"Content-Length", "1000000000000"}};
  liar.closeAfter = 3;
  server.reply("/liar", liar);

  struct Case
  {
    const char *path;
    int code; // 0: any error
  } cases[] = {{"/cut", 18}, {"/liar", 18}, {"/huge", 0}, {"/to-ftp", 1}, {"/to-file", 1}};
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.path);
    Recorder rec;
    KoHttp::HttpReq req(server.url(c.path), KoHttp::HttpReq::GET, 5, 10, &rec);
    req.send();
    EXPECT_EQ(rec.seen(), errorOrder);
    if (c.code)
    {
      EXPECT_EQ(rec.error(), c.code);
    }
    else
    {
      EXPECT_NE(rec.error(), 0);
    }
  }
}

TEST_F(KoHttpTest, RequestsWithSecretsFollowRedirectsOnlyToHttps)
{
  HttpServer server;
  server.reply("/dest", HttpReply::text(200, "landed"));
  HttpReply redirect = HttpReply::text(302, "");
  redirect.headers = {{"Location", server.url("/dest")}};
  server.reply("/r", redirect);

  std::string out;
  EXPECT_TRUE(http.postSync(server.url("/r"), KoHttp::Params{{"name", "x"}}, out));
  EXPECT_EQ(out, "landed");

  for (const KoHttp::Params &secret :
       {KoHttp::Params{{"password", "s"}}, KoHttp::Params{{"refreshToken", "t"}}, KoHttp::Params{{"steam_ticket", "t"}}})
  {
    size_t before = server.requestCount();
    KoBytes bytes;
    int code = 0;
    EXPECT_FALSE(http.postSync(server.url("/r"), secret, bytes, code));
    EXPECT_EQ(code, 1) << secret.begin()->first;
    EXPECT_EQ(server.requestCount(), before + 1) << "the redirect target must not be asked";
  }
}

namespace
{
// A request on a thread of the test's own, so that the test can move the
// clock while it runs.
struct Running
{
  Running(const std::string &url, uint32_t total, Recorder &rec)
      : req(url, KoHttp::HttpReq::GET, 5, total, &rec), done(std::async(std::launch::async, [this] { req.send(); }))
  {
  }
  bool ended(int ms = 5000) { return done.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready; }
  KoHttp::HttpReq req;
  std::future<void> done;
};

HttpReply trickle(size_t bytes, int everyMs)
{
  HttpReply slow = HttpReply::text(200, std::string(bytes, 's'));
  slow.trickleBytes = 1;
  slow.trickleMs = everyMs;
  return slow;
}
} // namespace

TEST_F(KoHttpTest, TotalTimeoutCutsASlowAnswerAtItsDeadline)
{
  HttpServer server;
  server.reply("/slow", trickle(100, 100));
  // Thirty seconds outlast the low-speed rule's ten.
  http.lowSpeedLimit = 0;
  kotest::ManualClock clock;
  Recorder rec;
  Running run(server.url("/slow"), 30, rec);
  ASSERT_TRUE(server.waitRequests(1, 5000));
  clock.advance(29999);
  ASSERT_TRUE(rec.waitRounds(2)) << "cut before its 30 seconds were up";
  clock.advance(1);
  ASSERT_TRUE(run.ended());
  EXPECT_EQ(rec.seen(), errorOrder);
  EXPECT_EQ(rec.error(), 28);
}

TEST_F(KoHttpTest, StalledTransferIsAbortedByTheLowSpeedLimit)
{
  // 64 bytes a second over 10 seconds by default, also without a total
  // time-out. The server sends a few bytes a second of real time, while the
  // clock that judges them moves in steps.
  HttpServer server;
  server.reply("/stall", trickle(40, 200));
  kotest::ManualClock clock;
  Recorder rec;
  Running run(server.url("/stall"), 0, rec);
  ASSERT_TRUE(server.waitRequests(1, 5000));
  ASSERT_TRUE(rec.waitRounds(2));
  clock.advance(9999);
  ASSERT_TRUE(rec.waitRounds(2)) << "cut before ten slow seconds were up";
  clock.advance(1);
  ASSERT_TRUE(run.ended());
  EXPECT_EQ(rec.seen(), errorOrder);
  EXPECT_EQ(rec.error(), 28);
}

TEST_F(KoHttpTest, LowSpeedLimitIsASetting)
{
  HttpServer server;
  server.reply("/slow", trickle(40, 50));
  http.lowSpeedLimit = 64;
  http.lowSpeedTime = 300;
  KoBytes out;
  int code = 0;
  // 20 bytes a second: cut after 300 ms of the real clock, not 10 seconds.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(http.getSync(server.url("/slow"), out, code));
  EXPECT_EQ(code, 28);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST_F(KoHttpTest, VerboseTraceShowsHeadersButNoBody)
{
  HttpServer server;
  server.reply("/v", HttpReply::text(200, "secret-body-text"));
  http.verbose = true;
  KoLogCapture log;
  std::string out;
  ASSERT_TRUE(http.postSync(server.url("/v"), KoHttp::Params{{"field", "private-value"}}, out));
  EXPECT_TRUE(log.hasPart("X-Client-Id: unknown_"));
  EXPECT_FALSE(log.hasPart("secret-body-text"));
  EXPECT_FALSE(log.hasPart("private-value"));
  EXPECT_TRUE(log.hasPart(" loaded with HTTP status code 200 ("));
}

TEST_F(KoHttpTest, VerboseTraceMasksCredentials)
{
  HttpServer server;
  server.reply("/v", HttpReply::text(200, "ok"));
  http.verbose = true;
  KoLogCapture log;
  std::string out;
  ASSERT_TRUE(http.getSync(server.url("/v"), KoHttp::Params{{"onetime_token", "tok-123"}, {"lang", "en"}}, out));
  KoBytes bytes;
  ASSERT_TRUE(http.postSync(server.url("/v"), KoHttp::Params{{"a", "b"}},
                            KoHttp::Headers{{"Authorization", "Bearer abc-secret"}, {"Cookie", "sid=cookie-secret"}}, bytes));
  EXPECT_TRUE(log.hasPart("token=***"));
  EXPECT_TRUE(log.hasPart("lang=en"));
  EXPECT_TRUE(log.hasPart("Authorization: ***"));
  EXPECT_FALSE(log.hasPart("tok-123"));
  EXPECT_FALSE(log.hasPart("abc-secret"));
  EXPECT_FALSE(log.hasPart("cookie-secret"));
}

// A bare URL may already carry a secret (a manifest's download address):
// every log line of the request masks it, on success and on failure.
TEST_F(KoHttpTest, LogLinesMaskSecretsInABareUrl)
{
  HttpServer server;
  server.reply("/v", HttpReply::text(200, "ok"));
  KoLogCapture log;
  KoBytes out;
  int code = 0;
  ASSERT_TRUE(http.getSync(server.url("/v?token=tok-in-url&lang=en"), out, code));
  EXPECT_FALSE(http.getSync("http://user:pw-in-url@127.0.0.1:1/?ticket=tik-in-url", out, code));
  EXPECT_TRUE(log.hasPart("token=***&lang=en"));
  EXPECT_TRUE(log.hasPart("ticket=***"));
  EXPECT_FALSE(log.hasPart("tok-in-url"));
  EXPECT_FALSE(log.hasPart("tik-in-url"));
  EXPECT_FALSE(log.hasPart("pw-in-url"));
}

TEST_F(KoHttpTest, NamesArePreResolvedThroughTheConfiguredServers)
{
  HttpServer server;
  server.reply("/d", HttpReply::text(200, "via dns"));
  DnsResponder dns;
  ASSERT_TRUE(dns.ok());
  dns.addA("game.kovala2.test", {"127.0.0.1"});
  const std::string url = "http://game.kovala2.test:" + std::to_string(server.port()) + "/d";
  // Only go on when the responder answers: should pre-resolution fail,
  // libcurl would ask the system's resolver, which may be off this machine.
  curl_slist *probe = dns_resolve_cares({url}, {dns.server()});
  ASSERT_NE(probe, nullptr);
  curl_slist_free_all(probe);

  http.dnsServers = {dns.server()};
  std::string out;
  EXPECT_TRUE(http.getSync(url, out));
  EXPECT_EQ(out, "via dns");
  EXPECT_GE(dns.queryCount("game.kovala2.test"), 2u);
  EXPECT_EQ(server.lastRequest().header("Host"), "game.kovala2.test:" + std::to_string(server.port()));
}

// ---------------------------------------------------------------- TLS

namespace
{
class KoHttpTls : public KoHttpTest
{
protected:
  static void SetUpTestSuite() { ca = new TestCa(); }
  static void TearDownTestSuite()
  {
    delete ca;
    ca = nullptr;
  }
  static TestCa *ca;
};
TestCa *KoHttpTls::ca = nullptr;

kotest::HttpServerOptions tlsOptions(kotest::TestPem cert)
{
  kotest::HttpServerOptions o;
  o.tls = true;
  o.cert = std::move(cert);
  return o;
}
} // namespace

TEST_F(KoHttpTls, ServerIsVerifiedAgainstThePerHostCa)
{
  HttpServer server(tlsOptions(ca->issueServer({"IP:127.0.0.1", "DNS:localhost"})));
  server.reply("/s", HttpReply::text(200, "secure"));

  // Not in the system's trust store: refused (60, or 77 on a machine
  // without a CA bundle at all).
  KoBytes out;
  int code = 0;
  EXPECT_FALSE(http.getSync(server.url("/s"), out, code));
  EXPECT_TRUE(code == 60 || code == 77) << code;

  // A CA file for another host does not help.
  http.caCertificates["localhost"] = KoPath(ca->caFile());
  EXPECT_FALSE(http.getSync(server.url("/s"), out, code));

  http.caCertificates["127.0.0.1"] = KoPath(ca->caFile());
  EXPECT_TRUE(http.getSync(server.url("/s"), out, code));
  EXPECT_EQ(str(out), "secure");
  EXPECT_TRUE(server.lastRequest().tls);
}

TEST_F(KoHttpTls, WrongHostNameIsRefused)
{
  HttpServer server(tlsOptions(ca->issueServer({"DNS:other.example"})));
  server.reply("/s", HttpReply::text(200, "secure"));
  http.caCertificates["127.0.0.1"] = KoPath(ca->caFile());
  KoBytes out;
  int code = 0;
  EXPECT_FALSE(http.getSync(server.url("/s"), out, code));
  EXPECT_EQ(code, 60);
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(KoHttpTls, RequiredClientCertificateIsSentFromMemory)
{
  kotest::HttpServerOptions options = tlsOptions(ca->issueServer({"IP:127.0.0.1"}));
  options.clientCaPem = ca->caPem();
  options.requireClientCert = true;
  HttpServer server(options);
  server.reply("/c", HttpReply::text(200, "hello client"));
  http.caCertificates["127.0.0.1"] = KoPath(ca->caFile());
  kotest::TestPem plain = ca->issueClient("plain client");
  kotest::TestPem locked = ca->issueClient("locked client", "pa55");

  struct Case
  {
    const char *name;
    const kotest::TestPem *pem;
    const char *password;
    bool ok;
  } cases[] = {
      {"plain key", &plain, "", true},
      {"encrypted key with its password", &locked, "pa55", true},
      {"no certificate", nullptr, "", false},
      {"encrypted key with a wrong password", &locked, "nope", false},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    Recorder rec;
    KoHttp::HttpReq req(server.url("/c"), KoHttp::HttpReq::GET, 5, 10, &rec);
    if (c.pem)
    {
      req.sslCertificate = bytes(c.pem->cert);
      req.sslPrivateKey = bytes(c.pem->key);
    }
    req.sslCertificatePassword = c.password;
    size_t before = server.requestCount();
    req.send();
    if (c.ok)
    {
      EXPECT_EQ(rec.seen(), okOrder);
      EXPECT_EQ(str(rec.answer), "hello client");
      ASSERT_EQ(server.requestCount(), before + 1);
      EXPECT_NE(server.lastRequest().clientCertSubject.find(c.pem == &plain ? "plain client" : "locked client"),
                std::string::npos);
    }
    else
    {
      EXPECT_EQ(rec.seen(), errorOrder);
      EXPECT_EQ(server.requestCount(), before);
    }
  }

  // The same through a pool-thread request, set up before it starts.
  Recorder rec;
  KoHttp::Handle h = http.createGet(server.url("/c"), &rec);
  ASSERT_TRUE(http.setSSLCertificate(h, bytes(locked.cert)));
  ASSERT_TRUE(http.setSSLPrivateKey(h, bytes(locked.key)));
  ASSERT_TRUE(http.setSSLCertificatePassword(h, "pa55"));
  ASSERT_TRUE(http.send(h));
  ASSERT_TRUE(rec.waitEnd(10000));
  EXPECT_EQ(rec.seen(), okOrder);
  EXPECT_NE(server.lastRequest().clientCertSubject.find("locked client"), std::string::npos);
}

TEST_F(KoHttpTls, RedirectsAreFollowedHopByHop)
{
  // Two names of this machine with a CA each, a plain listener and TLS ones:
  // "wrong" shows a certificate for localhost from 127.0.0.1's CA.
  TestCa other("kovala2 second test CA");
  HttpServer plain;
  HttpServer a(tlsOptions(ca->issueServer({"IP:127.0.0.1"})));
  HttpServer b(tlsOptions(other.issueServer({"DNS:localhost"})));
  HttpServer wrong(tlsOptions(ca->issueServer({"DNS:localhost"})));
  http.caCertificates["127.0.0.1"] = KoPath(ca->caFile());
  http.caCertificates["localhost"] = KoPath(other.caFile());

  plain.reply("/start", HttpReply::redirect(302, b.url("localhost", "/b")));
  b.reply("/b", HttpReply::redirect(307, a.url("/c")));
  HttpReply landed = HttpReply::text(200, "landed");
  landed.headers = {{"X-Final", "c"}};
  a.reply("/c", landed);
  a.reply("/loop", HttpReply::redirect(302, "/loop"));
  a.reply("/down", HttpReply::redirect(302, plain.url("/in-clear")));
  plain.reply("/hop", HttpReply::redirect(302, plain.url("/in-clear")));
  plain.reply("/in-clear", HttpReply::text(200, "clear"));
  a.reply("/to-b", HttpReply::redirect(303, b.url("localhost", "/b2")));
  b.reply("/b2", HttpReply::text(200, "b"));
  a.reply("/to-wrong", HttpReply::redirect(302, wrong.url("localhost", "/w")));
  wrong.reply("/w", HttpReply::text(200, "w"));

  const KoBytes jsonSecret = bytes("{\"password\":\"s3cr3t\"}");
  const KoHttp::Headers bearer{{"Authorization", "Bearer s3cr3t"}};
  using Call = std::function<bool(KoBytes &, int &)>;
  struct Case
  {
    const char *name;
    Call call;
    int code; // 0: success
    const char *answer;
    const char *logPart;
  };
  const Case cases[] = {
      {"chain across hosts and schemes", [&](KoBytes &o, int &c) { return http.getSync(plain.url("/start"), o, c); }, 0, "landed",
       nullptr},
      {"loop", [&](KoBytes &o, int &c) { return http.getSync(a.url("/loop"), o, c); }, 47, nullptr,
       "Redirect 11 of " /* the hop past the limit */},
      {"https to http", [&](KoBytes &o, int &c) { return http.getSync(a.url("/down"), o, c); }, 1, nullptr,
       "refused: a request begun on https is never followed to http"},
      {"https to http, token in the query", [&](KoBytes &o, int &c) { return http.getSync(a.url("/down?token=s3cr3t"), o, c); },
       1, nullptr, "?token=***"},
      {"https to http, header",
       [&](KoBytes &o, int &c) {
         return http.postSync(a.url("/down"), KoHttp::Params{{"a", "b"}}, bearer, o) || (c = 1, false);
       },
       1, nullptr, "refused"},
      {"https to http, form field",
       [&](KoBytes &o, int &c) {
         return http.postSync(a.url("/down"), KoHttp::Params{{"password", "s3cr3t"}}, o, c);
       },
       1, nullptr, "refused"},
      {"https to http, raw body",
       [&](KoBytes &o, int &c) { return http.postSync(a.url("/down"), jsonSecret, o) || (c = 1, false); }, 1, nullptr, "refused"},
      {"http to http", [&](KoBytes &o, int &c) { return http.getSync(plain.url("/hop"), o, c); }, 0, "clear", nullptr},
      {"http to http, token in the query",
       [&](KoBytes &o, int &c) { return http.getSync(plain.url("/hop?access_token=s3cr3t"), o, c); }, 1, nullptr,
       "refused: a request carrying a secret is followed only to https"},
      {"http to http, raw body",
       [&](KoBytes &o, int &c) { return http.postSync(plain.url("/hop"), jsonSecret, o) || (c = 1, false); }, 1, nullptr,
       "refused: a request carrying a secret"},
      {"cross-host with its own CA", [&](KoBytes &o, int &c) { return http.getSync(a.url("/to-b"), o, c); }, 0, "b", nullptr},
      {"cross-host with the first host's CA", [&](KoBytes &o, int &c) { return http.getSync(a.url("/to-wrong"), o, c); }, 60,
       nullptr, nullptr},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    KoLogCapture log;
    const size_t inClear = plain.requestCount();
    KoBytes out;
    int code = 0;
    const bool ok = c.call(out, code);
    EXPECT_EQ(ok, c.code == 0);
    if (c.code)
    {
      EXPECT_EQ(code, c.code);
    }
    if (c.answer)
    {
      EXPECT_EQ(str(out), c.answer);
    }
    if (c.logPart)
    {
      EXPECT_TRUE(log.hasPart(c.logPart)) << ::testing::PrintToString(log.lines());
    }
    for (const std::string &line : log.lines())
    {
      if (line.find("Redirect ") == std::string::npos) continue;
      EXPECT_EQ(line.find("s3cr3t"), std::string::npos) << line;
    }
    if (c.code == 1)
    {
      EXPECT_EQ(plain.requestCount() - inClear, strncmp(c.name, "http to", 7) == 0 ? 1u : 0u) << "nothing goes out in clear";
    }
  }
  EXPECT_EQ(wrong.requestCount(), 0u);
  size_t loops = 0;
  for (const HttpRequest &r : a.requests()) loops += r.path == "/loop";
  EXPECT_EQ(loops, 11u);
}

TEST_F(KoHttpTls, TheAnswerHeadersAreTheFinalAnswersAfterAChain)
{
  TestCa other("kovala2 second test CA");
  HttpServer plain;
  HttpServer a(tlsOptions(ca->issueServer({"IP:127.0.0.1"})));
  HttpServer b(tlsOptions(other.issueServer({"DNS:localhost"})));
  http.caCertificates["127.0.0.1"] = KoPath(ca->caFile());
  http.caCertificates["localhost"] = KoPath(other.caFile());
  HttpReply first = HttpReply::redirect(301, b.url("localhost", "/b"));
  first.headers.push_back({"X-Hop", "1"});
  plain.reply("/a", first);
  b.reply("/b", HttpReply::redirect(308, a.url("/c")));
  HttpReply last = HttpReply::text(200, "final");
  last.headers = {{"X-Final", "c"}};
  a.reply("/c", last);

  Recorder rec;
  KoHttp::HttpReq req(plain.url("/a"), KoHttp::HttpReq::GET, 5, 10, &rec);
  req.headers = {{"Authorization", "Bearer first-origin-only"}};
  req.send();
  EXPECT_EQ(rec.seen(), okOrder);
  EXPECT_EQ(str(rec.answer), "final");
  EXPECT_EQ(rec.headers, (std::map<std::string, std::string>{{"Content-Length", "5"}, {"X-Final", "c"}}));
  // Credentials stay with the origin they were given for.
  EXPECT_EQ(plain.lastRequest().header("Authorization"), "Bearer first-origin-only");
  EXPECT_FALSE(b.lastRequest().hasHeader("Authorization"));
  EXPECT_FALSE(a.lastRequest().hasHeader("Authorization"));
}

TEST_F(KoHttpTls, TheCaMapIsKeyedByTheHostAsLibcurlReadsIt)
{
  TestCa other("kovala2 second test CA");
  kotest::HttpServerOptions v6 = tlsOptions(ca->issueServer({"IP:::1"}));
  v6.ipv6 = true;
  HttpServer onV6(v6);
  HttpServer local(tlsOptions(other.issueServer({"DNS:localhost", "IP:127.0.0.1"})));
  onV6.reply("/k", HttpReply::text(200, "v6"));
  local.reply("/k", HttpReply::text(200, "local"));
  struct Case
  {
    const char *key;
    std::string url;
    const char *answer;
  };
  const Case cases[] = {
      {"::1", onV6.url("/k"), "v6"},
      {"[::1]", onV6.url("/k"), "v6"},
      {"127.0.0.1", local.url("user:pw@127.0.0.1", "/k"), "local"},
      {"localhost", local.url("LocalHost", "/k"), "local"},
      {"LocalHost", local.url("localhost", "/k"), "local"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(std::string(c.key) + " for " + c.url);
    http.caCertificates.clear();
    http.caCertificates[c.key] = KoPath(std::string(c.answer) == "v6" ? ca->caFile() : other.caFile());
    KoBytes out;
    int code = 0;
    EXPECT_TRUE(http.getSync(c.url, out, code)) << code;
    EXPECT_EQ(str(out), c.answer);
  }
}

TEST_F(KoHttpTest, HeadSendsItsParametersAndReadsNoBody)
{
  HttpServer server;
  HttpReply big;
  big.patternBytes = 1ull << 30;
  server.reply("/big", big);
  Recorder rec;
  KoHttp::HttpReq req(server.url("/big"), KoHttp::Params{{"v", "1 2"}}, KoHttp::HttpReq::HEAD, 5, 10, &rec);
  req.send();
  EXPECT_EQ(rec.seen(), okOrder);
  EXPECT_TRUE(rec.answer.empty());
  EXPECT_LT(req.answer.capacity(), size_t(1) << 20) << "no room made for a body that never comes";
  EXPECT_EQ(rec.headers["Content-Length"], std::to_string(1ull << 30));
  const HttpRequest r = server.lastRequest();
  EXPECT_EQ(r.method, "HEAD");
  EXPECT_EQ(r.target, "/big?v=1+2");
  EXPECT_EQ(server.requestCount(), 1u);
}

// ---------------------------------------------------------------- asynchronous requests

TEST_F(KoHttpTest, AsyncGetReportsInOrderOnItsOwnThreadAndFreesItself)
{
  HttpServer server;
  server.reply("/a", HttpReply::text(200, std::string(50000, 'a')));
  Recorder rec;
  KoHttp::Handle h = http.get(server.url("/a"), KoHttp::Params{{"q", "1"}}, &rec);
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(rec.waitEnd(10000));
  EXPECT_EQ(rec.seen(), okOrder);
  EXPECT_EQ(rec.answer.size(), 50000u);
  EXPECT_EQ(rec.urls.front(), server.url("/a"));
  EXPECT_NE(rec.thread, std::this_thread::get_id());
  EXPECT_EQ(server.lastRequest().target, "/a?q=1");
  ASSERT_TRUE(kotest::eventually([&] { return http.pool.getThreadsCount() == 0; }, 5000));
  EXPECT_FALSE(http.cancel(h));
  EXPECT_FALSE(http.wait(h, 0));
}

TEST_F(KoHttpTest, AsyncRefusedStartEndsWithoutTransfer)
{
  HttpServer server;
  Recorder rec;
  rec.accept = false;
  KoLogCapture log;
  KoHttp::Handle h = http.post(server.url("/a"), KoFormData(), &rec);
  ASSERT_TRUE(rec.waitEnd(10000));
  EXPECT_EQ(rec.seen(), (std::vector<std::string>{"start", "end"}));
  ASSERT_TRUE(kotest::eventually([&] { return http.pool.getThreadsCount() == 0; }, 5000));
  EXPECT_FALSE(http.send(h));
  EXPECT_TRUE(log.has("Attempt to start unknown HTTP request"));
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(KoHttpTest, CreatedRequestTakesCertificateOnlyBeforeItStartsAndCancels)
{
  HttpServer server;
  HttpReply slow = HttpReply::text(200, std::string(200, 's'));
  slow.trickleBytes = 1;
  slow.trickleMs = 200;
  server.reply("/slow", slow);
  Recorder rec;
  KoLogCapture log;

  KoHttp::Handle h = http.createGet(server.url("/slow"), &rec);
  EXPECT_TRUE(http.setSSLCertificatePassword(h, "x"));
  EXPECT_EQ(h->sslCertificatePassword, "x");
  ASSERT_TRUE(http.send(h));
  EXPECT_FALSE(http.send(h));
  EXPECT_TRUE(log.has("Attempt to start already started HTTP request"));
  EXPECT_FALSE(http.setSSLCertificate(h, bytes("cert")));
  EXPECT_FALSE(http.setSSLPrivateKey(h, bytes("key")));
  EXPECT_TRUE(h->sslCertificate.empty());
  EXPECT_TRUE(h->sslPrivateKey.empty());
  EXPECT_FALSE(http.send(nullptr));

  ASSERT_TRUE(server.waitRequests(1, 5000));
  EXPECT_FALSE(http.wait(h, 50));
  ASSERT_TRUE(http.cancel(h));
  ASSERT_TRUE(rec.waitEnd(5000));
  EXPECT_EQ(rec.seen(), errorOrder);
  EXPECT_TRUE(rec.error() == 42 || rec.error() == 23) << rec.error();
  EXPECT_TRUE(log.has("Download of " + server.url("/slow") + " terminated"));
  ASSERT_TRUE(kotest::eventually([&] { return http.pool.getThreadsCount() == 0; }, 5000));
  EXPECT_FALSE(http.cancel(h));
}

TEST_F(KoHttpTest, WaitSeesTheEndOfARequest)
{
  HttpServer server;
  HttpReply slow = HttpReply::text(200, std::string(4, 's'));
  slow.trickleBytes = 1;
  slow.trickleMs = 100;
  server.reply("/w", slow);
  Recorder rec;
  KoHttp::Handle h = http.get(server.url("/w"), &rec);
  EXPECT_TRUE(http.wait(h, 10000));
  EXPECT_EQ(rec.seen(), okOrder);
}

TEST_F(KoHttpTest, StopAllEndsRequestsInFlightAndDropsUnstartedOnes)
{
  HttpServer server;
  HttpReply slow = HttpReply::text(200, std::string(1000, 's'));
  slow.trickleBytes = 1;
  slow.trickleMs = 100;
  server.reply("/slow", slow);
  Recorder running[3];
  Recorder idle;
  for (Recorder &r : running) http.get(server.url("/slow"), &r);
  http.createPost(server.url("/slow"), KoHttp::Params{{"k", "v"}}, &idle);
  ASSERT_TRUE(server.waitRequests(3, 5000));

  kotest::ManualClock clock;
  std::future<void> stopped = std::async(std::launch::async, [&] { http.stopAll(); });
  // Running requests see the stop within a round of their loop; the one never
  // started goes once the pool's two seconds are up.
  for (Recorder &r : running) ASSERT_TRUE(r.waitEnd(5000));
  const int64_t took =
      clock.runUntil([&] { return stopped.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 100);
  stopped.get();
  EXPECT_GE(took, 2000);
  EXPECT_EQ(http.pool.getThreadsCount(), 0u);
  for (Recorder &r : running)
  {
    EXPECT_EQ(r.seen(), errorOrder);
    EXPECT_TRUE(r.error() == 42 || r.error() == 23) << r.error();
  }
  EXPECT_TRUE(idle.seen().empty());
}

namespace
{
// Eight requests on pool threads, then the end of the process: the client's
// destructor must not tear libcurl down under threads that are still ending.
void eightRequestsThenExit()
{
  TestCa ca;
  kotest::HttpServerOptions tls;
  tls.tls = true;
  tls.cert = ca.issueServer({"IP:127.0.0.1"});
  HttpServer server(tls);
  server.reply("/p", HttpReply::text(200, std::string(20000, 'p')));
  KoHttp &http = KoHttp::self();
  http.caCertificates["127.0.0.1"] = KoPath(ca.caFile());
  Recorder recs[8];
  for (Recorder &r : recs) http.get(server.url("/p"), &r);
  for (Recorder &r : recs)
    if (!r.waitEnd(10000) || r.seen() != okOrder) _exit(3);
  // At once: the threads that reported their end are still ending.
  exit(0);
}
} // namespace

TEST(KoHttpExitTest, EightPoolRequestsThenACleanExit)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Under LeakSanitizer a thread state left behind fails the exit code.
  EXPECT_EXIT(eightRequestsThenExit(), ::testing::ExitedWithCode(0), "");
}
