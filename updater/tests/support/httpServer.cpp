// Test-support HTTP and HTTPS server and certificate authority; see httpServer.h.
//
// One accept thread polls the listening socket; each connection gets a
// thread of its own, so a trickling reply never holds up other requests. A
// connection's socket is closed only after its thread has been joined, so
// stop() can shut sockets down from outside without racing a reused fd.
#include "httpServer.h"
#include "tempFolder.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <list>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace kotest
{

namespace
{

// Reports the oldest error in this thread's OpenSSL queue. As it does not return, callers can use
// the checked value straight after.
[[noreturn]] void fail(const char *what)
{
  char err[256] = "";
  ERR_error_string_n(ERR_get_error(), err, sizeof(err));
  throw std::runtime_error(std::string(what) + ": " + err);
}

// Changes ASCII letters only, whatever the locale, which is enough for header names and tokens.
std::string lower(std::string s)
{
  for (char &c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

std::string trim(const std::string &s)
{
  size_t b = s.find_first_not_of(" \t");
  // A blank string has to leave here, because substr from npos would throw.
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

struct PkeyDel
{
  void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
};
struct X509Del
{
  void operator()(X509 *p) const { X509_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyDel>;
using Cert = std::unique_ptr<X509, X509Del>;

// An elliptic-curve key is quick to make, so each certificate can have a key of its own.
Pkey newKey()
{
  EVP_PKEY *k = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  if (!k) fail("EVP_PKEY_Q_keygen");
  return Pkey(k);
}

// Takes over the BIO. The text lies in the BIO's own memory, so it is copied before the BIO is
// freed.
std::string bioText(BIO *bio)
{
  char *data = nullptr;
  long len = BIO_get_mem_data(bio, &data);
  std::string s(data, size_t(len));
  BIO_free(bio);
  return s;
}

std::string certPem(X509 *x)
{
  BIO *bio = BIO_new(BIO_s_mem());
  if (!PEM_write_bio_X509(bio, x)) fail("PEM_write_bio_X509");
  return bioText(bio);
}

// An empty password writes the key unencrypted; any other encrypts it with AES-256-CBC.
std::string keyPem(EVP_PKEY *k, const std::string &password)
{
  BIO *bio = BIO_new(BIO_s_mem());
  const EVP_CIPHER *cipher = password.empty() ? nullptr : EVP_aes_256_cbc();
  if (!PEM_write_bio_PrivateKey(bio, k, cipher, password.empty() ? nullptr : (unsigned char *)password.data(),
                                int(password.size()), nullptr, nullptr))
    fail("PEM_write_bio_PrivateKey");
  return bioText(bio);
}

// The context names both certificates because "hash" is computed from the subject's public key and
// "keyid" is taken from the issuer. The key must therefore be set before, and the CA needs its own
// key identifier before it issues anything.
void addExt(X509 *cert, X509 *issuer, int nid, const char *value)
{
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) fail("X509V3_EXT_conf_nid");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// An unsigned certificate for `key` named `cn`, issued by `issuer` (by itself
// when issuer is null).
Cert makeCert(EVP_PKEY *key, const std::string &cn, X509 *issuer)
{
  Cert x(X509_new());
  // The field counts from zero, so 2 means X.509 version 3, the one that allows extensions.
  X509_set_version(x.get(), 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof(serial));
  // With the top bit clear, the serial stays positive in ASN.1 without an extra leading byte.
  serial[0] &= 0x7f;
  BIGNUM *bn = BN_bin2bn(serial, sizeof(serial), nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(x.get()));
  BN_free(bn);
  // Valid from an hour ago, so a slightly different clock does no harm, until two days from now.
  X509_gmtime_adj(X509_getm_notBefore(x.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x.get()), 2 * 24 * 3600);
  X509_NAME *name = X509_get_subject_name(x.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, (const unsigned char *)cn.c_str(), -1, -1, 0);
  // name points into the certificate itself, so the common name is already in place when a
  // self-issued certificate copies it as issuer.
  X509_set_issuer_name(x.get(), issuer ? X509_get_subject_name(issuer) : name);
  X509_set_pubkey(x.get(), key);
  return x;
}

// Must come last: the signature covers the extensions, and any change after it would make the
// certificate invalid.
void sign(X509 *x, EVP_PKEY *key)
{
  if (!X509_sign(x, key, EVP_sha256())) fail("X509_sign");
}

} // namespace

// ---------------------------------------------------------------- TestCa

struct TestCa::Impl
{
  Pkey key;
  Cert cert;
  TempFolder folder{"kotestca"};
  std::string pem, file;
};

// The CA is its own issuer, so it is passed twice to addExt and signed with its own key. The PEM
// text is taken only after signing.
TestCa::TestCa(const std::string &commonName) : impl(std::make_unique<Impl>())
{
  impl->key = newKey();
  impl->cert = makeCert(impl->key.get(), commonName, nullptr);
  X509 *x = impl->cert.get();
  addExt(x, x, NID_basic_constraints, "critical,CA:TRUE");
  addExt(x, x, NID_key_usage, "critical,keyCertSign,cRLSign");
  // The issued certificates refer to this identifier through their "keyid" extension.
  addExt(x, x, NID_subject_key_identifier, "hash");
  sign(x, impl->key.get());
  impl->pem = certPem(x);
  impl->file = writeFile("ca.pem", impl->pem);
}

TestCa::~TestCa() = default;

const std::string &TestCa::caPem() const
{
  return impl->pem;
}
const std::string &TestCa::caFile() const
{
  return impl->file;
}
const std::string &TestCa::dir() const
{
  return impl->folder.path;
}

std::string TestCa::writeFile(const std::string &name, const std::string &content) const
{
  return impl->folder.put(name, content);
}

TestPem TestCa::issueServer(const std::vector<std::string> &altNames) const
{
  Pkey key = newKey();
  // The common name is the first alternative name without its type: "DNS:localhost" gives
  // "localhost". With no colon, npos + 1 is 0 and the whole name is used.
  std::string cn = altNames.empty() ? "server" : altNames.front().substr(altNames.front().find(':') + 1);
  Cert x = makeCert(key.get(), cn, impl->cert.get());
  X509 *ca = impl->cert.get();
  addExt(x.get(), ca, NID_basic_constraints, "critical,CA:FALSE");
  addExt(x.get(), ca, NID_key_usage, "critical,digitalSignature,keyEncipherment");
  addExt(x.get(), ca, NID_ext_key_usage, "serverAuth");
  addExt(x.get(), ca, NID_authority_key_identifier, "keyid");
  if (!altNames.empty())
  {
    std::string san;
    for (const std::string &n : altNames) san += (san.empty() ? "" : ",") + n;
    addExt(x.get(), ca, NID_subject_alt_name, san.c_str());
  }
  sign(x.get(), impl->key.get());
  // The server's key is written without a password, because setupTls reads it without supplying
  // one.
  return {certPem(x.get()), keyPem(key.get(), {})};
}

// Differs from a server certificate in its "clientAuth" usage and in having no alternative names.
// With a password, the client under test has to decrypt the key.
TestPem TestCa::issueClient(const std::string &commonName, const std::string &keyPassword) const
{
  Pkey key = newKey();
  Cert x = makeCert(key.get(), commonName, impl->cert.get());
  X509 *ca = impl->cert.get();
  addExt(x.get(), ca, NID_basic_constraints, "critical,CA:FALSE");
  addExt(x.get(), ca, NID_key_usage, "critical,digitalSignature");
  addExt(x.get(), ca, NID_ext_key_usage, "clientAuth");
  addExt(x.get(), ca, NID_authority_key_identifier, "keyid");
  sign(x.get(), impl->key.get());
  return {certPem(x.get()), keyPem(key.get(), keyPassword)};
}

// ---------------------------------------------------------------- requests

std::string HttpRequest::header(const std::string &name) const
{
  std::string n = lower(name);
  for (const auto &h : headers)
    if (lower(h.first) == n) return h.second;
  return {};
}

bool HttpRequest::hasHeader(const std::string &name) const
{
  std::string n = lower(name);
  for (const auto &h : headers)
    if (lower(h.first) == n) return true;
  return false;
}

HttpReply HttpReply::text(int status, std::string body)
{
  HttpReply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

HttpReply HttpReply::redirect(int status, std::string location)
{
  HttpReply r = text(status, "moved");
  r.headers = {{"Location", std::move(location)}};
  return r;
}

// ---------------------------------------------------------------- server

namespace
{

const char *reasonText(int status)
{
  switch (status)
  {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 503:
      return "Service Unavailable";
    default:
      // Any status not listed, such as 206 or 416, gets this text unless the reply brings its own
      // reason.
      return "Status";
  }
}

// The connection's thread creates ssl, but reap frees it and closes fd after joining that thread.
// The flag done is set as the thread's last act, which tells the accept thread that joining will
// not block for long.
struct Conn
{
  int fd = -1;
  SSL *ssl = nullptr;
  std::thread thread;
  std::atomic<bool> done{false};
};

// Limits the request line and headers to about 1 MiB; the body is not measured against it.
constexpr size_t maxHead = 1 << 20;

} // namespace

struct HttpServer::Impl
{
  HttpServerOptions opt;
  SSL_CTX *ctx = nullptr;
  int listenFd = -1;
  // A pipe that only stop() writes to, so that the accept thread's poll wakes at once.
  int wake[2] = {-1, -1};
  uint16_t port = 0;
  std::thread acceptThread;
  std::atomic<bool> stopping{false};
  std::atomic<uint64_t> bodySent{0};
  // Marks that stop() has run. The atomic stopping above is the flag that the threads watch.
  bool stopped = false;

  // Guards routes, log, handshakeFailures and conns, which the connection threads, the accept
  // thread and the test's thread share.
  mutable std::mutex mutex;
  mutable std::condition_variable cv;
  std::vector<std::pair<std::string, Handler>> routes;
  std::vector<HttpRequest> log;
  size_t handshakeFailures = 0;
  std::list<std::unique_ptr<Conn>> conns;

  void setupTls();
  void acceptLoop();
  void reap(bool all);
  void serve(Conn *c);
  Handler find(const std::string &path);
  bool readSome(Conn *c, std::string &in);
  // Counts what the socket took into `counted` when given.
  bool writeAll(Conn *c, const char *data, size_t len, std::atomic<uint64_t> *counted = nullptr);
  void sleepMs(int ms);
};

void HttpServer::Impl::setupTls()
{
  ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx) fail("SSL_CTX_new");
  BIO *bio = BIO_new_mem_buf(opt.cert.cert.data(), int(opt.cert.cert.size()));
  X509 *x = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  bio = BIO_new_mem_buf(opt.cert.key.data(), int(opt.cert.key.size()));
  EVP_PKEY *k = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (!x || !k || SSL_CTX_use_certificate(ctx, x) != 1 || SSL_CTX_use_PrivateKey(ctx, k) != 1) fail("server certificate or key");
  // The context holds its own references to the certificate and key, so these are released.
  X509_free(x);
  EVP_PKEY_free(k);
  if (!opt.clientCaPem.empty())
  {
    bio = BIO_new_mem_buf(opt.clientCaPem.data(), int(opt.clientCaPem.size()));
    X509 *ca = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!ca) fail("client CA");
    X509_STORE_add_cert(SSL_CTX_get_cert_store(ctx), ca);
    // The store is used to verify client certificates; this list is only what the server names to
    // clients as acceptable issuers.
    SSL_CTX_add_client_CA(ctx, ca);
    X509_free(ca);
    // Without requireClientCert, a client may come without a certificate, but one that sends a
    // certificate which does not verify is still refused.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | (opt.requireClientCert ? SSL_VERIFY_FAIL_IF_NO_PEER_CERT : 0), nullptr);
  }
}

HttpServer::HttpServer(HttpServerOptions options) : impl(std::make_unique<Impl>())
{
  // A client that hangs up while we write must not kill the test process.
  static std::once_flag sigpipeOnce;
  // send() can suppress the signal with a flag, but SSL_write has no such option, so it is ignored
  // for the whole process.
  std::call_once(sigpipeOnce, [] { signal(SIGPIPE, SIG_IGN); });

  impl->opt = std::move(options);
  if (impl->opt.tls) impl->setupTls();

  const bool v6 = impl->opt.ipv6;
  impl->listenFd = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (impl->listenFd < 0) throw std::runtime_error("socket failed");
  int one = 1;
  setsockopt(impl->listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_storage storage{};
  socklen_t len;
  if (v6)
  {
    setsockopt(impl->listenFd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof(one));
    sockaddr_in6 *a = (sockaddr_in6 *)&storage;
    a->sin6_family = AF_INET6;
    a->sin6_addr = in6addr_loopback;
    len = sizeof(*a);
  }
  else
  {
    sockaddr_in *a = (sockaddr_in *)&storage;
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    len = sizeof(*a);
  }
  // The zeroed address asks for port 0, so the system picks a free port, which getsockname then
  // reads back. From here on clients can connect, and a request that arrives before its route is
  // added gets a 404.
  if (bind(impl->listenFd, (sockaddr *)&storage, len) != 0 || listen(impl->listenFd, 128) != 0)
    throw std::runtime_error(v6 ? "bind/listen on ::1 failed" : "bind/listen on 127.0.0.1 failed");
  getsockname(impl->listenFd, (sockaddr *)&storage, &len);
  impl->port = ntohs(v6 ? ((sockaddr_in6 *)&storage)->sin6_port : ((sockaddr_in *)&storage)->sin_port);
  if (pipe2(impl->wake, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // Started last, since the loop uses both the listening socket and the pipe.
  impl->acceptThread = std::thread([this] { impl->acceptLoop(); });
}

HttpServer::~HttpServer()
{
  stop();
  if (impl->ctx) SSL_CTX_free(impl->ctx);
}

void HttpServer::stop()
{
  // A second call does nothing, so an owner may stop the server early and leave the destructor to
  // call this again.
  if (impl->stopped) return;
  impl->stopped = true;
  impl->stopping = true;
  char b = 1;
  (void)!write(impl->wake[1], &b, 1);
  // The accept thread goes first: after this no connection can join the list and miss the shutdown
  // below.
  impl->acceptThread.join();
  {
    std::lock_guard<std::mutex> g(impl->mutex);
    // Shutting the sockets down wakes threads that are blocked in a read or write. The descriptors
    // stay open until reap has joined those threads.
    for (auto &c : impl->conns) shutdown(c->fd, SHUT_RDWR);
  }
  impl->reap(true);
  close(impl->listenFd);
  close(impl->wake[0]);
  close(impl->wake[1]);
  impl->cv.notify_all();
}

void HttpServer::Impl::reap(bool all)
{
  // Connections are moved out under the lock but joined without it, because a thread that is still
  // running may need the mutex to finish.
  std::list<std::unique_ptr<Conn>> finished;
  {
    std::lock_guard<std::mutex> g(mutex);
    for (auto it = conns.begin(); it != conns.end();)
    {
      if (all || (*it)->done)
      {
        finished.push_back(std::move(*it));
        it = conns.erase(it);
      }
      else
        ++it;
    }
  }
  for (auto &c : finished)
  {
    c->thread.join();
    // The TLS object goes before the socket it uses, and both only after the thread has ended.
    if (c->ssl) SSL_free(c->ssl);
    close(c->fd);
  }
}

void HttpServer::Impl::acceptLoop()
{
  while (!stopping)
  {
    pollfd fds[2] = {{listenFd, POLLIN, 0}, {wake[0], POLLIN, 0}};
    // The timeout lets finished connections be reaped within about 100 ms even when no new client
    // arrives.
    int n = poll(fds, 2, 100);
    reap(false);
    if (n <= 0 || !(fds[0].revents & POLLIN)) continue;
    int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    int one = 1;
    // Sends small slices at once instead of letting the kernel gather them, which a trickling
    // reply depends on.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    if (opt.sendBuffer > 0) setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &opt.sendBuffer, sizeof(opt.sendBuffer));
    // Bound every blocking read and write, so a silent client cannot keep a
    // thread (and the test) waiting forever.
    timeval tv{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
    auto c = std::make_unique<Conn>();
    c->fd = fd;
    // The pointer stays valid after the move, since the list holds the unique_ptr and reap
    // destroys the Conn only after its thread has ended.
    Conn *raw = c.get();
    std::lock_guard<std::mutex> g(mutex);
    conns.push_back(std::move(c));
    raw->thread = std::thread(
        [this, raw]
        {
          serve(raw);
          raw->done = true;
        });
  }
}

// An exact path wins over a pattern, and the newest exact route wins over older ones. It returns a
// copy, so the handler runs without the lock and may itself add routes.
HttpServer::Handler HttpServer::Impl::find(const std::string &path)
{
  std::lock_guard<std::mutex> g(mutex);
  for (auto it = routes.rbegin(); it != routes.rend(); ++it)
  {
    const std::string &r = it->first;
    if (r == path) return it->second;
  }
  size_t best = 0;
  Handler h;
  for (auto &r : routes)
    if (!r.first.empty() && r.first.back() == '*' && path.compare(0, r.first.size() - 1, r.first, 0, r.first.size() - 1) == 0 &&
        r.first.size() >= best)
    {
      best = r.first.size();
      h = r.second;
    }
  return h;
}

bool HttpServer::Impl::readSome(Conn *c, std::string &in)
{
  char buf[16384];
  int n;
  if (c->ssl)
    n = SSL_read(c->ssl, buf, sizeof(buf));
  else
    n = int(recv(c->fd, buf, sizeof(buf), 0));
  // A closed connection, an error, the ten-second timeout and stop() all end here, so a connection
  // kept alive but idle for ten seconds is dropped.
  if (n <= 0 || stopping) return false;
  in.append(buf, size_t(n));
  return true;
}

bool HttpServer::Impl::writeAll(Conn *c, const char *data, size_t len, std::atomic<uint64_t> *counted)
{
  while (len > 0)
  {
    if (stopping) return false;
    int n;
    // At most 1 MiB a time, which fits the int that SSL_write takes and lets stopping be checked
    // between chunks.
    int chunk = int(len > (1u << 20) ? (1u << 20) : len);
    if (c->ssl)
      n = SSL_write(c->ssl, data, chunk);
    else
      n = int(send(c->fd, data, size_t(chunk), MSG_NOSIGNAL));
    if (n <= 0) return false;
    // Counted after each write, so a transfer that breaks off still counts the part the socket
    // accepted.
    if (counted) *counted += uint64_t(n);
    data += n;
    len -= size_t(n);
  }
  return true;
}

// Sleeps in steps of 5 ms, so stop() does not have to wait out a long pause.
void HttpServer::Impl::sleepMs(int ms)
{
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!stopping && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// Handles one connection from the handshake to its end, one request after another. Returning does
// not close the socket; that happens when reap next runs, after this thread is joined.
void HttpServer::Impl::serve(Conn *c)
{
  std::string clientSubject;
  if (ctx)
  {
    c->ssl = SSL_new(ctx);
    SSL_set_fd(c->ssl, c->fd);
    // The handshake runs on the connection's thread, so a slow client does not hold up the accept
    // loop. A failed one is only counted and leaves no request in the log.
    if (SSL_accept(c->ssl) != 1)
    {
      ERR_clear_error();
      std::lock_guard<std::mutex> g(mutex);
      ++handshakeFailures;
      return;
    }
    // Gives a reference of our own, which is freed below. The subject is kept for the whole
    // connection and copied into each of its requests.
    if (X509 *peer = SSL_get1_peer_certificate(c->ssl))
    {
      char *s = X509_NAME_oneline(X509_get_subject_name(peer), nullptr, 0);
      clientSubject = s ? s : "";
      OPENSSL_free(s);
      X509_free(peer);
    }
  }

  // Holds bytes that have been read but not used. What follows one request stays here as the start
  // of the next.
  std::string in;
  for (;;)
  {
    size_t headEnd;
    while ((headEnd = in.find("\r\n\r\n")) == std::string::npos)
    {
      if (in.size() > maxHead || !readSome(c, in)) return;
    }
    HttpRequest req;
    req.tls = c->ssl != nullptr;
    req.clientCertSubject = clientSubject;
    std::string head = in.substr(0, headEnd);
    // What remains is the start of the body, if some of it came along with the headers.
    in.erase(0, headEnd + 4);

    size_t lineEnd = head.find("\r\n");
    std::string requestLine = head.substr(0, lineEnd);
    size_t sp1 = requestLine.find(' '), sp2 = requestLine.rfind(' ');
    // A line with no space, or just one, is not a request line, so the connection ends without a
    // reply.
    if (sp1 == std::string::npos || sp2 == sp1) return;
    req.method = requestLine.substr(0, sp1);
    // The target lies between the first and the last space: "GET /a?x=1 HTTP/1.1" gives "/a?x=1",
    // then the path "/a" and the query "x=1". Neither is percent-decoded, so routes must be
    // written as the client sends them.
    req.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    std::string version = requestLine.substr(sp2 + 1);
    size_t q = req.target.find('?');
    req.path = req.target.substr(0, q);
    if (q != std::string::npos) req.query = req.target.substr(q + 1);
    size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (pos < head.size())
    {
      size_t e = head.find("\r\n", pos);
      if (e == std::string::npos) e = head.size();
      std::string line = head.substr(pos, e - pos);
      size_t colon = line.find(':');
      if (colon != std::string::npos) req.headers.emplace_back(line.substr(0, colon), trim(line.substr(colon + 1)));
      pos = e + 2;
    }

    // Only bodies with a Content-Length are read. Without one the end of the body is unknown, so
    // the connection cannot go on; such a request is not logged either.
    if (!req.header("Transfer-Encoding").empty())
    {
      const char *r = "HTTP/1.1 501 Not Implemented\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      writeAll(c, r, strlen(r));
      return;
    }
    // A client that sends this header holds its body back until it gets this answer, so it must go
    // out before the body is read.
    if (lower(req.header("Expect")) == "100-continue")
    {
      const char *r = "HTTP/1.1 100 Continue\r\n\r\n";
      if (!writeAll(c, r, strlen(r))) return;
    }
    // A missing header converts to 0, which means no body.
    size_t length = size_t(strtoull(req.header("Content-Length").c_str(), nullptr, 10));
    while (in.size() < length)
      if (!readSome(c, in)) return;
    req.body = in.substr(0, length);
    in.erase(0, length);

    {
      std::lock_guard<std::mutex> g(mutex);
      // Logged before the handler runs, so a test can wait for a request whose reply is slow or
      // never completes.
      log.push_back(req);
    }
    cv.notify_all();

    Handler h = find(req.path);
    // Handlers run on the connection's thread without the lock, so two of them may run at the same
    // time and must guard any state they share.
    HttpReply reply = h ? h(req) : HttpReply::text(404, "not found");

    // Only HTTP/1.1 connections stay open, and only while neither the client nor the reply asks to
    // close.
    bool keepAlive = version == "HTTP/1.1" && lower(req.header("Connection")) != "close" && !reply.close;
    // A pattern length takes the place of the body, so large replies need no memory of their size.
    uint64_t total = reply.patternBytes ? reply.patternBytes : reply.body.size();
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                      (reply.reason.empty() ? std::string(reasonText(reply.status)) : reply.reason) + "\r\n";
    bool hasLength = false;
    for (const auto &hd : reply.headers)
    {
      out += hd.first + ": " + hd.second + "\r\n";
      // A reply that sets its own length has it sent unchanged, even if it differs from the bytes
      // that follow.
      if (lower(hd.first) == "content-length") hasLength = true;
    }
    if (!hasLength) out += "Content-Length: " + std::to_string(total) + "\r\n";
    if (!keepAlive) out += "Connection: close\r\n";
    out += "\r\n";
    if (!writeAll(c, out.data(), out.size())) return;

    if (req.method != "HEAD")
    {
      // The headers still announce the full total: with 1000 bytes and closeAfter 300, the client
      // gets 300 and then a closed connection. A value of 0 cuts right after the headers.
      uint64_t limit = reply.closeAfter >= 0 && uint64_t(reply.closeAfter) < total ? uint64_t(reply.closeAfter) : total;
      size_t slice = reply.trickleBytes ? reply.trickleBytes : size_t(1) << 16;
      std::string buf;
      for (uint64_t off = 0; off < limit;)
      {
        size_t n = size_t(std::min<uint64_t>(slice, limit - off));
        const char *data;
        if (reply.patternBytes)
        {
          // The pattern repeats every 64 bytes: one block serves any offset.
          if (buf.empty())
          {
            // One block of 65536 bytes plus 64 spare: a slice begins at most 63 bytes in, so 63 +
            // 65536 stays inside. Offset 100 begins at 100 % 64 = 36.
            buf.resize((size_t(1) << 16) + 64);
            for (size_t i = 0; i < buf.size(); ++i) buf[i] = HttpServer::patternByte(i);
          }
          n = std::min(n, size_t(1) << 16);
          data = buf.data() + off % 64;
        }
        else
          data = reply.body.data() + off;
        if (!writeAll(c, data, n, &bodySent)) return;
        off += n;
        // Pauses between slices but not after the last one.
        if (reply.trickleBytes && off < limit) sleepMs(reply.trickleMs);
        if (stopping) return;
      }
      if (reply.closeAfter >= 0)
      {
        // The shutdown makes the client see the cut now, not when reap closes the socket. Over TLS
        // no closing message is sent, so it looks like a broken connection.
        shutdown(c->fd, SHUT_RDWR);
        return;
      }
      // These bytes come after the body and are not part of the total or of the count of body
      // bytes.
      if (!reply.tail.empty() && !writeAll(c, reply.tail.data(), reply.tail.size())) return;
    }
    if (!keepAlive)
    {
      // Sends the TLS closing message, by which the client can tell a proper end from a cut.
      if (c->ssl) SSL_shutdown(c->ssl);
      return;
    }
  }
}

// Adds to the list without removing earlier routes. A request already being answered keeps the
// handler it was given.
void HttpServer::route(const std::string &path, Handler handler)
{
  std::lock_guard<std::mutex> g(impl->mutex);
  impl->routes.emplace_back(path, std::move(handler));
}

void HttpServer::reply(const std::string &path, HttpReply reply)
{
  // The reply is stored in the handler and copied for each request.
  route(path, [reply](const HttpRequest &) { return reply; });
}

uint16_t HttpServer::port() const
{
  return impl->port;
}

std::string HttpServer::url(const std::string &pathAndQuery) const
{
  return url(impl->opt.ipv6 ? "[::1]" : "127.0.0.1", pathAndQuery);
}

// Taking the host as an argument lets a test reach the same server by another name, for instance
// to check it against the certificate. The path must bring its leading slash.
std::string HttpServer::url(const std::string &host, const std::string &pathAndQuery) const
{
  return std::string(impl->opt.tls ? "https" : "http") + "://" + host + ":" + std::to_string(impl->port) + pathAndQuery;
}

std::vector<HttpRequest> HttpServer::requests() const
{
  std::lock_guard<std::mutex> g(impl->mutex);
  return impl->log;
}

HttpRequest HttpServer::lastRequest() const
{
  std::lock_guard<std::mutex> g(impl->mutex);
  return impl->log.empty() ? HttpRequest{} : impl->log.back();
}

size_t HttpServer::requestCount() const
{
  std::lock_guard<std::mutex> g(impl->mutex);
  return impl->log.size();
}

// Counts from the server's start, not from this call, so n includes earlier requests. Gives false
// if the time runs out first.
bool HttpServer::waitRequests(size_t n, int ms) const
{
  std::unique_lock<std::mutex> g(impl->mutex);
  return impl->cv.wait_for(g, std::chrono::milliseconds(ms), [&] { return impl->log.size() >= n; });
}

size_t HttpServer::handshakeFailures() const
{
  std::lock_guard<std::mutex> g(impl->mutex);
  return impl->handshakeFailures;
}

uint64_t HttpServer::bodyBytesSent() const
{
  return impl->bodySent;
}

size_t HttpServer::openConnections() const
{
  std::lock_guard<std::mutex> g(impl->mutex);
  size_t n = 0;
  // A connection whose thread has finished no longer counts, even if reap has not yet removed it.
  for (auto &c : impl->conns)
    if (!c->done) ++n;
  return n;
}

} // namespace kotest
