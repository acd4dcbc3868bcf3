// Test-support HTTP and HTTPS server on 127.0.0.1.
//
// A small threaded server on plain sockets and OpenSSL, made for tests of the
// HTTP client and of everything built on it. It listens on a free port of
// 127.0.0.1 (or of [::1]) only, routes requests by path to handlers that script their reply
// (status, headers, body, or a misbehaving body: trickled, cut off, huge), and
// records every request it parsed so that tests can assert its shape on the
// server side. TestCa makes a throw-away certificate authority and the server
// and client certificates signed by it, all in memory with the OpenSSL API.
//
//   kotest::TestCa ca;
//   kotest::HttpServer server({.tls = true, .cert = ca.issueServer({"IP:127.0.0.1"})});
//   server.route("/a", [](const kotest::HttpRequest &) { return kotest::HttpReply::text(200, "hi"); });
//   ... request server.url("/a") ...
//   server.lastRequest().header("User-Agent")
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kotest
{

// A certificate and its private key, both in PEM.
struct TestPem
{
  std::string cert;
  std::string key;
};

// A certificate authority for one test run. Its files live in a fresh
// temporary folder that the destructor removes.
class TestCa
{
public:
  explicit TestCa(const std::string &commonName = "kovala2 test CA");
  ~TestCa();
  TestCa(const TestCa &) = delete;
  TestCa &operator=(const TestCa &) = delete;

  const std::string &caPem() const;
  // Path of the CA certificate in PEM, for clients that take a CA file.
  const std::string &caFile() const;
  // The folder holding caFile(); writeFile() puts further files here.
  const std::string &dir() const;
  std::string writeFile(const std::string &name, const std::string &content) const;

  // A server certificate with the given subject alternative names, each
  // "IP:<address>" or "DNS:<name>".
  TestPem issueServer(const std::vector<std::string> &altNames) const;
  // A client certificate; a non-empty keyPassword encrypts its key.
  TestPem issueClient(const std::string &commonName, const std::string &keyPassword = {}) const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl;
};

using TestHeaders = std::vector<std::pair<std::string, std::string>>;

// One request as the server parsed it.
struct HttpRequest
{
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;    // target up to "?"
  std::string query;   // after "?", without it
  TestHeaders headers; // in the order they arrived
  std::string body;
  bool tls = false;
  std::string clientCertSubject; // one-line subject of the client's certificate; empty: none

  // The first header of that name, ignoring ASCII case; empty when absent.
  std::string header(const std::string &name) const;
  bool hasHeader(const std::string &name) const;
};

// What the server answers. A handler returns one of these.
struct HttpReply
{
  int status = 200;
  std::string reason; // empty: the usual text for the status
  TestHeaders headers;
  std::string body;
  // Non-zero: the body is this many bytes of the server's pattern
  // (patternByte) in place of `body`, generated as it is sent.
  uint64_t patternBytes = 0;
  // Non-zero: the body goes out in slices of this many bytes, one slice
  // every trickleMs milliseconds, until it is sent or the server stops.
  size_t trickleBytes = 0;
  int trickleMs = 0;
  // At least 0: announce the whole body, send only this many bytes of it and
  // drop the connection.
  int64_t closeAfter = -1;
  // Answer "Connection: close" and close after the reply.
  bool close = false;
  // Bytes sent after the body on the same connection, outside any reply.
  std::string tail;

  static HttpReply text(int status, std::string body);
  // A redirect (301, 302, 303, 307, 308) to `location`, absolute or not.
  static HttpReply redirect(int status, std::string location);
};

struct HttpServerOptions
{
  bool tls = false;
  TestPem cert;                   // the server's certificate (TLS only)
  std::string clientCaPem;        // non-empty: ask for a client certificate signed by this CA
  bool requireClientCert = false; // with clientCaPem: refuse handshakes without one
  bool ipv6 = false;              // listen on [::1] instead of 127.0.0.1
  // Non-zero: the send buffer of every connection, so that what the
  // server counts as sent stays close to what the client has read.
  int sendBuffer = 0;
};

class HttpServer
{
public:
  using Handler = std::function<HttpReply(const HttpRequest &)>;

  // Listens at once on 127.0.0.1 (or [::1]) and a free port.
  explicit HttpServer(HttpServerOptions options = {});
  // Stops: drops open connections and joins every thread.
  ~HttpServer();
  HttpServer(const HttpServer &) = delete;
  HttpServer &operator=(const HttpServer &) = delete;

  // Exact path match; a path ending in "*" matches every path with that
  // prefix. Later routes for the same path replace earlier ones. Unrouted
  // paths answer 404 with the body "not found".
  void route(const std::string &path, Handler handler);
  // A route that always gives the same reply.
  void reply(const std::string &path, HttpReply reply);

  uint16_t port() const;
  // "http://127.0.0.1:<port>" (or https, or [::1]) followed by the path.
  std::string url(const std::string &pathAndQuery) const;
  // The same on another name of this machine, such as "localhost".
  std::string url(const std::string &host, const std::string &pathAndQuery) const;

  // Every request parsed so far, in arrival order.
  std::vector<HttpRequest> requests() const;
  HttpRequest lastRequest() const;
  size_t requestCount() const;
  // Waits up to ms milliseconds until at least n requests have arrived.
  bool waitRequests(size_t n, int ms) const;
  // TLS handshakes that failed (no or bad client certificate, client
  // refused the server's certificate, ...).
  size_t handshakeFailures() const;
  // Connections currently open.
  size_t openConnections() const;
  // Body bytes handed to the sockets so far, over every reply.
  uint64_t bodyBytesSent() const;

  void stop();

  // The byte at offset i of a pattern body.
  static char patternByte(uint64_t i) { return char('0' + (i % 64)); }

private:
  struct Impl;
  std::unique_ptr<Impl> impl;
};

} // namespace kotest
