// The launcher's fake services on 127.0.0.1.
#include "fakeServices.h"

#include "civetStop.h"

#include <testSupport/pollUntil.h>

#include <civetweb.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <condition_variable>

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace launchertest
{
// Answers the launcher's HTTP requests from a CivetWeb context and its news requests from a TLS
// listener on plain sockets, and collects statsd datagrams on a UDP socket. A test changes the
// answers through the setters while server threads read them, so the two sides meet in Impl under
// its lock. An HTTP request runs through handle, which logs it, copies the settings and picks an
// answer by path; a news request passes from the acceptor thread to a serve_news thread of its
// own. The destructor ends those threads before it frees what they use. StatsdReceiver has its own
// socket, thread and lock.
struct FakeServices::Impl
{
  mg_context *ctx = nullptr;
  std::string seedRoot;
  mutable std::mutex lock;
  std::string version, kop, kopWord, cdn = R"({"status":"OK"})";
  std::map<std::string, std::string> tagVersions; // empty: every tag gets `version`
  // Decoded forms by path, in order of arrival. Seed requests share the key "/seed/", and a news
  // request adds an empty form.
  std::map<std::string, std::vector<std::map<std::string, std::string>>> requests;
  uint16_t port = 0;
  std::atomic<uint64_t> seedBytes{0};
  std::map<std::string, uint64_t> seedFileBytes; // under the lock
  // trackerPeers are the ports that /announce hands out; announced are the ports that clients sent
  // to it.
  std::vector<uint16_t> trackerPeers, announced;

  // The news listener: plain sockets and OpenSSL (the system's CivetWeb
  // cannot serve TLS with OpenSSL 3), a thread per connection.
  SSL_CTX *ssl = nullptr;
  int tlsFd = -1;
  uint16_t tlsPort = 0;
  std::string caPem;
  std::atomic<bool> stopping{false};
  std::thread acceptor;
  std::vector<std::thread> connections; // under the lock
  std::map<std::string, std::pair<int, std::string>> news;
  std::map<std::string, bool> held;
  // Waited on with the lock; signalled when a hold changes or the object is ending.
  std::condition_variable released;

  std::string url(const std::string &path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
};

namespace
{
// Reads until mg_read gives zero or less, so a connection that breaks off yields the part that
// arrived.
std::string read_body(mg_connection *conn)
{
  std::string body;
  char buf[4096];
  for (int n; (n = mg_read(conn, buf, sizeof(buf))) > 0;) body.append(buf, size_t(n));
  return body;
}

// The returned status is not zero, which tells CivetWeb that the request is answered; after a zero
// it would go on to handle the request itself.
int reply(mg_connection *conn, const std::string &body, const char *type = "text/plain")
{
  mg_send_http_ok(conn, type, (long long)body.size());
  mg_write(conn, body.data(), body.size());
  return 200;
}

// The bytes a GET of the file sends for its Range header (one range, as the
// downloader asks).
uint64_t range_bytes(const char *range, const std::string &file)
{
  struct stat st;
  if (stat(file.c_str(), &st) != 0 || st.st_size <= 0) return 0;
  const long long size = st.st_size;
  // Without a Range header the whole file counts. For a file of 1000 bytes, "bytes=100-" fills
  // only first and gives 900, "bytes=900-2000" is cut at the end and gives 100, and a start of
  // 1000 or more gives 0.
  long long first = 0, last = size - 1;
  if (range && sscanf(range, "bytes=%lld-%lld", &first, &last) < 1) return 0;
  if (range && first < 0) return 0;
  if (last >= size) last = size - 1;
  return first > last ? 0 : uint64_t(last - first + 1);
}

// CivetWeb runs this on its worker threads, possibly several at once, so state that can change is
// touched under the lock or is atomic.
int handle(mg_connection *conn, void *data)
{
  auto *impl = static_cast<FakeServices::Impl *>(data);
  const mg_request_info *ri = mg_get_request_info(conn);
  const std::string path = ri->local_uri ? ri->local_uri : "";
  const std::string body = read_body(conn);
  std::string version, kop, kopWord, cdn, root;
  std::vector<uint16_t> peers;
  {
    // Logging and copying are one locked step, so the copied settings belong together; sending
    // from the copies then needs no lock.
    std::lock_guard<std::mutex> guard(impl->lock);
    impl->requests[path.rfind("/seed", 0) == 0 ? "/seed/" : path].push_back(decodeForm(body));
    version = impl->version, kop = impl->kop, kopWord = impl->kopWord, cdn = impl->cdn, root = impl->seedRoot;
    peers = impl->trackerPeers;
  }
  if (path == "/announce")
  {
    char port[8] = "";
    if (ri->query_string && mg_get_var(ri->query_string, strlen(ri->query_string), "port", port, sizeof(port)) > 0)
    {
      std::lock_guard<std::mutex> guard(impl->lock);
      // Text that is no number becomes 0 and is not recorded, and a port announced again is kept
      // once.
      const uint16_t p = uint16_t(atoi(port));
      if (p && std::find(impl->announced.begin(), impl->announced.end(), p) == impl->announced.end())
        impl->announced.push_back(p);
    }
    // Compact peers: four address bytes and two port bytes each.
    std::string compact;
    // The length 4 is needed because the address holds zero bytes. Port 6881 is 0x1AE1, so it is
    // sent as 0x1A, 0xE1; two peers make a string of 12 bytes.
    for (uint16_t p : peers) compact += std::string("\x7f\0\0\x01", 4) + char(p >> 8) + char(p & 0xff);
    return reply(conn, "d8:intervali30e5:peers" + std::to_string(compact.size()) + ":" + compact + "e");
  }
  if (path == "/koitem/get_version.php")
  {
    std::lock_guard<std::mutex> guard(impl->lock);
    // While no tag version is set the tag is ignored. After that an unknown tag gets "NOITEM", and
    // a request without a tag is looked up under the empty tag.
    if (impl->tagVersions.empty()) return reply(conn, version);
    const auto form = decodeForm(body);
    const auto tag = form.find("tag");
    auto it = impl->tagVersions.find(tag == form.end() ? "" : tag->second);
    return reply(conn, it == impl->tagVersions.end() ? "NOITEM" : it->second);
  }
  // The usual answer is two lines, the MD5 of the published manifest and the address of the branch
  // below that serves it. A status word replaces both.
  if (path == "/koitem/get_kop.php")
    return reply(conn, kopWord.empty() ? md5Hex(kop) + "\n" + impl->url("/kop/current.kop") + "\n" : kopWord);
  if (path == "/kop/current.kop") return reply(conn, kop, "application/octet-stream");
  if (path == "/launcher/cdn_conf.php") return reply(conn, cdn, "application/json");
  // The seed's base (with the project and version the downloader adds), then
  // the torrent's folder and the file's path.
  const size_t at = path.find("/game/");
  // "/seed/demo/1.0/game/data/a.bin" is read from root + "/game/data/a.bin"; what stands before
  // "/game/" does not matter. A path with ".." falls through to the 404.
  if (path.rfind("/seed", 0) == 0 && at != std::string::npos && path.find("..") == std::string::npos)
  {
    const std::string file = root + path.substr(at);
    const uint64_t sent = range_bytes(mg_get_header(conn, "Range"), file);
    // Counted before sending, from the file size and the Range header, so the totals are bytes
    // asked for, not bytes known to have arrived.
    impl->seedBytes += sent;
    {
      // The file's path inside the torrent's folder "game".
      std::lock_guard<std::mutex> guard(impl->lock);
      // The 6 skips "/game/", which leaves a key such as "data/a.bin".
      impl->seedFileBytes[path.substr(at + 6)] += sent;
    }
    mg_send_file(conn, file.c_str());
    return 200;
  }
  mg_send_http_error(conn, 404, "%s", "not found");
  return 404;
}

// One request on a TLS connection: the head is read, the body ignored, and
// the connection closed after the answer.
void serve_news(FakeServices::Impl *impl, int fd)
{
  // A silent client makes a read or write fail after ten seconds, so this thread ends and can be
  // joined.
  timeval tv = {10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
  SSL *ssl = SSL_new(impl->ssl);
  SSL_set_fd(ssl, fd);
  std::string head;
  // After a failed handshake head stays empty, and only the cleanup at the end runs.
  if (SSL_accept(ssl) == 1)
  {
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536)
    {
      const int n = SSL_read(ssl, buf, sizeof(buf));
      if (n <= 0) break;
      head.append(buf, size_t(n));
    }
  }
  // For "GET /news?lang=en HTTP/1.1" the spaces are at 3 and 17, so the target is the 13
  // characters from 4, and cutting at "?" leaves "/news". A missing first space makes sp2 npos
  // too, so one test below covers both.
  const size_t sp = head.find(' '), sp2 = sp == std::string::npos ? sp : head.find(' ', sp + 1);
  if (head.find("\r\n\r\n") != std::string::npos && sp2 != std::string::npos)
  {
    std::string path = head.substr(sp + 1, sp2 - sp - 1);
    path = path.substr(0, path.find('?'));
    int status = 404;
    std::string body;
    {
      std::unique_lock<std::mutex> guard(impl->lock);
      impl->requests[path].push_back({});
      // The wait gives up the lock, so other requests and the setters go on. A held path is
      // answered when it is released, when the object ends, or after 30 seconds at the latest.
      impl->released.wait_for(guard, std::chrono::seconds(30), [&] { return impl->stopping || !impl->held[path]; });
      // Looked up after the wait, so a reply set while the path was held is the one sent. A path
      // without a reply gets 404 and an empty body.
      auto it = impl->news.find(path);
      if (it != impl->news.end()) status = it->second.first, body = it->second.second;
    }
    const std::string out = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Error") +
                            "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
                            "\r\nConnection: close\r\n\r\n" + body;
    for (size_t at = 0; at < out.size();)
    {
      const int n = SSL_write(ssl, out.data() + at, int(out.size() - at));
      if (n <= 0) break;
      at += size_t(n);
    }
    SSL_shutdown(ssl);
  }
  SSL_free(ssl);
  close(fd);
}

// An EC key of its own for each certificate.
EVP_PKEY *new_key()
{
  return EVP_EC_gen("P-256");
}

// Without an issuer the certificate is self-signed: its own name is the issuer name and its own
// key signs it.
X509 *new_cert(EVP_PKEY *key, const char *cn, X509 *issuer, EVP_PKEY *issuer_key, bool ca, long serial)
{
  X509 *x = X509_new();
  // The field counts from zero, so 2 means X.509 version 3, the one that has extensions.
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
  // Valid from an hour ago, which tolerates a slightly different clock, until 30 days from now.
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 86400L * 30);
  X509_set_pubkey(x, key);
  X509_NAME *name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, (const unsigned char *)cn, -1, -1, 0);
  X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : name);
  X509V3_CTX v3;
  X509V3_set_ctx_nodb(&v3);
  X509V3_set_ctx(&v3, issuer ? issuer : x, x, nullptr, nullptr, 0);
  // A null value leaves the extension out. Clients match an address in the URL against an "IP:"
  // entry here, not against the common name.
  const char *exts[][2] = {{"basicConstraints", ca ? "critical,CA:TRUE" : "CA:FALSE"},
                           {"keyUsage", ca ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature"},
                           {"subjectAltName", ca ? nullptr : "IP:127.0.0.1"}};
  for (auto &e : exts)
  {
    if (!e[1]) continue;
    X509_EXTENSION *ext = X509V3_EXT_conf(nullptr, &v3, e[0], e[1]);
    // X509_add_ext stores a copy, so the extension is still ours to free.
    X509_add_ext(x, ext, -1);
    X509_EXTENSION_free(ext);
  }
  // Must come last, as the signature covers the fields and extensions set above.
  X509_sign(x, issuer_key ? issuer_key : key, EVP_sha256());
  return x;
}

std::string pem_of(X509 *x)
{
  BIO *b = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(b, x);
  char *p = nullptr;
  const long n = BIO_get_mem_data(b, &p);
  // The memory belongs to the BIO, so it is copied before BIO_free.
  std::string out(p, size_t(n));
  BIO_free(b);
  return out;
}

// The CA, and the listener's context with a certificate for 127.0.0.1 that it signed.
void make_tls(FakeServices::Impl &impl)
{
  EVP_PKEY *caKey = new_key(), *key = new_key();
  if (!caKey || !key) throw std::runtime_error("cannot make the news keys");
  X509 *ca = new_cert(caKey, "launcher test CA", nullptr, nullptr, true, 1);
  X509 *cert = new_cert(key, "127.0.0.1", ca, caKey, false, 2);
  impl.caPem = pem_of(ca);
  impl.ssl = SSL_CTX_new(TLS_server_method());
  // The context takes its own references to the certificate and key. Ours can be dropped below in
  // either case, and the failure is thrown only after that.
  const bool ok = impl.ssl && SSL_CTX_use_certificate(impl.ssl, cert) == 1 && SSL_CTX_use_PrivateKey(impl.ssl, key) == 1;
  X509_free(cert);
  X509_free(ca);
  EVP_PKEY_free(key);
  EVP_PKEY_free(caKey);
  if (!ok) throw std::runtime_error("cannot set up the news listener's TLS");
}

// Gives -1 for a character that is no hexadecimal digit.
int hex(char c)
{
  return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// "a%2Fb+c" becomes "a/b c": 2 * 16 + 15 is 47, the slash. An incomplete or malformed escape such
// as "%2" stays as it is.
std::string unescape(const std::string &s)
{
  std::string out;
  for (size_t i = 0; i < s.size(); i++)
    if (s[i] == '+')
      out += ' ';
    else if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0)
    {
      out += char(hex(s[i + 1]) * 16 + hex(s[i + 2]));
      i += 2;
    }
    else
      out += s[i];
  return out;
}
} // namespace

// "a=1&b&&a=2" gives a = "2" and b = "": the last duplicate wins, a name without "=" has an empty
// value, and empty pairs are skipped.
std::map<std::string, std::string> decodeForm(const std::string &body)
{
  std::map<std::string, std::string> out;
  size_t start = 0;
  while (start < body.size())
  {
    size_t amp = body.find('&', start);
    if (amp == std::string::npos) amp = body.size();
    // Split before unescaping, so an escaped "&" or "=" stays part of its name or value.
    const std::string pair = body.substr(start, amp - start);
    const size_t eq = pair.find('=');
    if (!pair.empty()) out[unescape(pair.substr(0, eq))] = eq == std::string::npos ? "" : unescape(pair.substr(eq + 1));
    start = amp + 1;
  }
  return out;
}

std::string md5Hex(const std::string &bytes)
{
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  EVP_Digest(bytes.data(), bytes.size(), md, &n, EVP_md5(), nullptr);
  std::string out;
  char h[3];
  for (unsigned i = 0; i < n; i++) snprintf(h, sizeof(h), "%02x", md[i]), out += h;
  return out;
}

FakeServices::FakeServices(const std::string &seed_root, uint16_t port) : impl(new Impl)
{
  impl->seedRoot = seed_root;
  mg_init_library(0);
  // With port 0 the system picks a free port, which is read back below.
  const std::string listen = "127.0.0.1:" + std::to_string(port);
  const char *options[] = {"listening_ports", listen.c_str(), "num_threads", "8", "enable_keep_alive", "yes", nullptr};
  impl->ctx = mg_start(nullptr, nullptr, options);
  if (!impl->ctx) throw std::runtime_error("cannot start the fake services");
  mg_server_port ports[2] = {};
  if (mg_get_server_ports(impl->ctx, 2, ports) < 1) throw std::runtime_error("no port for the fake services");
  // Set before the handler is registered, because handle builds addresses from the port without
  // the lock.
  httpPort = impl->port = (uint16_t)ports[0].port;
  mg_set_request_handler(impl->ctx, "/", handle, impl.get());

  make_tls(*impl);
  impl->tlsFd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(a);
  // The port in the address is still 0, so bind picks a free one and getsockname reports it.
  if (impl->tlsFd < 0 || bind(impl->tlsFd, (sockaddr *)&a, sizeof(a)) != 0 || ::listen(impl->tlsFd, 64) != 0 ||
      getsockname(impl->tlsFd, (sockaddr *)&a, &len) != 0)
    throw std::runtime_error("cannot start the news listener");
  tlsPort = impl->tlsPort = ntohs(a.sin_port);
  Impl *in = impl.get();
  impl->acceptor = std::thread(
      [in]
      {
        while (!in->stopping)
        {
          pollfd p = {in->tlsFd, POLLIN, 0};
          // The short timeout lets the loop notice stopping within about 20 ms without a
          // connection to wake it.
          if (poll(&p, 1, 20) <= 0) continue;
          const int fd = accept(in->tlsFd, nullptr, nullptr);
          if (fd < 0) continue;
          std::lock_guard<std::mutex> guard(in->lock);
          in->connections.emplace_back(serve_news, in, fd);
        }
      });
}

FakeServices::~FakeServices()
{
  {
    std::lock_guard<std::mutex> guard(impl->lock);
    // Set under the lock: otherwise a serve_news thread between its check and its sleep could miss
    // the wake-up and sit out the 30 seconds.
    impl->stopping = true;
  }
  impl->released.notify_all();
  // The acceptor goes first, so the list of connections no longer grows. The joins below run
  // without the lock, since the threads being joined need it to finish.
  if (impl->acceptor.joinable()) impl->acceptor.join();
  for (std::thread &t : impl->connections) t.join();
  if (impl->tlsFd >= 0) close(impl->tlsFd);
  if (impl->ssl) SSL_CTX_free(impl->ssl);
  // Impl still exists here, so handlers that are running can finish with it.
  stop_civetweb_promptly(impl->ctx);
}

std::string FakeServices::newsUrl(const std::string &path) const
{
  return "https://127.0.0.1:" + std::to_string(tlsPort) + path;
}

// Written only during construction, so the reference needs no lock and lasts as long as this
// object.
const std::string &FakeServices::caPem() const
{
  return impl->caPem;
}

void FakeServices::newsReply(const std::string &path, int status, const std::string &body)
{
  std::lock_guard<std::mutex> guard(impl->lock);
  impl->news[path] = {status, body};
}

void FakeServices::holdNews(const std::string &path, bool hold)
{
  {
    std::lock_guard<std::mutex> guard(impl->lock);
    impl->held[path] = hold;
  }
  impl->released.notify_all();
}

uint64_t FakeServices::seedBytes() const
{
  return impl->seedBytes;
}

// Takes the path below "game", such as "data/a.bin"; a file that was not requested gives 0.
uint64_t FakeServices::seedBytes(const std::string &file) const
{
  std::lock_guard<std::mutex> guard(impl->lock);
  auto it = impl->seedFileBytes.find(file);
  return it == impl->seedFileBytes.end() ? 0 : it->second;
}

std::string FakeServices::url(const std::string &path) const
{
  return impl->url(path);
}

// Also ends a status word set earlier. Tag versions stay, and while there are some they decide the
// version answer instead of this one.
void FakeServices::publishGame(const std::string &version, const std::string &kop_bytes)
{
  std::lock_guard<std::mutex> guard(impl->lock);
  impl->version = version;
  impl->kop = kop_bytes;
  impl->kopWord.clear();
}

void FakeServices::tagVersion(const std::string &tag, const std::string &version)
{
  std::lock_guard<std::mutex> guard(impl->lock);
  impl->tagVersions[tag] = version;
}

// Sent as it stands; an empty word brings back the usual two-line answer.
void FakeServices::kopStatusWord(const std::string &word)
{
  std::lock_guard<std::mutex> guard(impl->lock);
  impl->kopWord = word;
}

// The folder that contains "game", not "game" itself.
void FakeServices::seedRoot(const std::string &folder)
{
  std::lock_guard<std::mutex> guard(impl->lock);
  impl->seedRoot = folder;
}

void FakeServices::trackerPeers(const std::vector<uint16_t> &ports)
{
  std::lock_guard<std::mutex> guard(impl->lock);
  impl->trackerPeers = ports;
}

std::vector<uint16_t> FakeServices::announcedPorts() const
{
  std::lock_guard<std::mutex> guard(impl->lock);
  return impl->announced;
}

void FakeServices::cdnReply(const std::string &json)
{
  std::lock_guard<std::mutex> guard(impl->lock);
  impl->cdn = json;
}

// HTTP and news requests are counted in the same map. Seed requests are found under "/seed/" only,
// whatever their full path.
size_t FakeServices::count(const std::string &path) const
{
  std::lock_guard<std::mutex> guard(impl->lock);
  auto it = impl->requests.find(path);
  return it == impl->requests.end() ? 0 : it->second.size();
}

std::vector<std::map<std::string, std::string>> FakeServices::forms(const std::string &path) const
{
  std::lock_guard<std::mutex> guard(impl->lock);
  auto it = impl->requests.find(path);
  return it == impl->requests.end() ? std::vector<std::map<std::string, std::string>>{} : it->second;
}

// ---- statsd

StatsdReceiver::StatsdReceiver()
{
  fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(a);
  if (fd < 0 || bind(fd, (sockaddr *)&a, sizeof(a)) != 0 || getsockname(fd, (sockaddr *)&a, &len) != 0)
    throw std::runtime_error("cannot bind the statsd receiver");
  udpPort = ntohs(a.sin_port);
  // Started after bind, so the port is already known and datagrams sent from then on wait in the
  // socket until they are read.
  reader = std::thread(
      [this]
      {
        char buf[2048];
        while (!stop)
        {
          pollfd p = {fd, POLLIN, 0};
          if (poll(&p, 1, 20) <= 0) continue;
          const ssize_t n = recv(fd, buf, sizeof(buf), 0);
          if (n <= 0) continue;
          std::lock_guard<std::mutex> guard(lock);
          // One datagram makes one entry, without splitting at line breaks, so has compares whole
          // datagrams. Bytes past 2048 are cut off.
          received.emplace_back(buf, size_t(n));
        }
      });
}

StatsdReceiver::~StatsdReceiver()
{
  stop = true;
  // Joined before the close, as the reader still polls the descriptor.
  reader.join();
  close(fd);
}

std::vector<std::string> StatsdReceiver::lines() const
{
  std::lock_guard<std::mutex> guard(lock);
  return received;
}

bool StatsdReceiver::has(const std::string &line) const
{
  for (const std::string &l : lines())
    if (l == line) return true;
  return false;
}

bool StatsdReceiver::waitFor(const std::string &line, int ms) const
{
  return testsupport::poll_until([&] { return has(line); }, ms);
}
} // namespace launchertest
