// HTTP requests over libcurl, the process-wide client and its call families.
//
// Contents:
//   1. request construction and helpers (encoding, headers)
//   2. libcurl callbacks
//   3. the transfer (sendRequest)
//   4. asynchronous requests on pool threads
//   5. the client: set-up, handles, synchronous and asynchronous calls
#include "koHttp.h"

#include "koCares.h"
#include "koClock.h"
#include "koDebug.h"
#include "koSystem.h"

#include <curl/curl.h>

#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string.h>
#include <type_traits>

static_assert(std::is_same_v<curl_off_t, int64_t>, "onProgress takes libcurl's curl_off_t amounts");

namespace
{

const char *methodName(KoHttp::HttpReq::Method m)
{
  switch (m)
  {
    case KoHttp::HttpReq::POST:
      return "POST";
    case KoHttp::HttpReq::GET:
      return "GET";
    case KoHttp::HttpReq::HEAD:
      return "HEAD";
  }
  return "";
}

char lowerAscii(char c)
{
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool equalsIgnoreCase(const std::string &a, const std::string &b)
{
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  return true;
}

bool containsIgnoreCase(const std::string &text, const char *word)
{
  std::string t;
  t.reserve(text.size());
  for (char c : text) t += lowerAscii(c);
  return t.find(word) != std::string::npos;
}

bool secretName(const std::string &name)
{
  return containsIgnoreCase(name, "password") || containsIgnoreCase(name, "passwd") || containsIgnoreCase(name, "token") ||
         containsIgnoreCase(name, "ticket") || equalsIgnoreCase(name, "Authorization") || equalsIgnoreCase(name, "Cookie");
}

// Masks the values of secret query parameters in a request line
// ("GET /p?token=... HTTP/1.1").
std::string maskQuery(const std::string &line)
{
  const size_t q = line.find('?');
  if (q == std::string::npos) return line;
  size_t end = line.find(' ', q);
  if (end == std::string::npos) end = line.size();
  std::string out = line.substr(0, q + 1);
  size_t pos = q + 1;
  while (pos < end)
  {
    size_t amp = line.find('&', pos);
    if (amp == std::string::npos || amp > end) amp = end;
    const std::string pair = line.substr(pos, amp - pos);
    const size_t eq = pair.find('=');
    if (eq != std::string::npos && secretName(pair.substr(0, eq)))
      out += pair.substr(0, eq + 1) + "***";
    else
      out += pair;
    if (amp < end) out += '&';
    pos = amp + 1;
  }
  return out + line.substr(end);
}

// A URL fit for the log: secret query values and any password masked.
std::string logUrl(const std::string &url)
{
  std::string out = maskQuery(url);
  const size_t scheme = out.find("://");
  const size_t from = scheme == std::string::npos ? 0 : scheme + 3;
  const size_t at = out.find('@', from);
  const size_t slash = out.find_first_of("/?#", from);
  if (at != std::string::npos && (slash == std::string::npos || at < slash))
  {
    const size_t colon = out.find(':', from);
    out.replace(from, at - from,
                (colon != std::string::npos && colon < at ? out.substr(from, colon - from) : out.substr(from, at - from)) +
                    ":***");
  }
  return out;
}

// Header blocks as libcurl traces them, with the values of credential
// headers and secret query parameters masked: the log must never carry them.
std::string maskHeaders(const char *data, size_t size)
{
  std::string out;
  size_t pos = 0;
  while (pos < size)
  {
    const char *nl = static_cast<const char *>(memchr(data + pos, '\n', size - pos));
    const size_t end = nl ? size_t(nl - data) + 1 : size;
    std::string line(data + pos, end - pos);
    const size_t colon = line.find(':');
    const size_t space = line.find(' ');
    if (colon != std::string::npos && (space == std::string::npos || colon < space))
    {
      const std::string name = line.substr(0, colon);
      if (secretName(name) || equalsIgnoreCase(name, "Set-Cookie") || equalsIgnoreCase(name, "Proxy-Authorization"))
      {
        const bool crlf = line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0;
        line = name + ": ***" + (crlf ? "\r\n" : (nl ? "\n" : ""));
      }
    }
    else
      line = maskQuery(line);
    out += line;
    pos = end;
  }
  return out;
}

int debugTrace(CURL *, curl_infotype type, char *data, size_t size, void *)
{
  // Texts and headers only: bodies may hold credentials and binary data.
  if (type == CURLINFO_TEXT)
    KoDebug::outTab(data, unsigned(size));
  else if (type == CURLINFO_HEADER_IN || type == CURLINFO_HEADER_OUT)
  {
    const std::string masked = maskHeaders(data, size);
    KoDebug::outTab(masked.data(), unsigned(masked.size()));
  }
  return 0;
}

// The limits a transfer is held to, judged by the library clock (KoClock)
// so that tests can move time past them. Nanoseconds; 0: no limit.
struct Limits
{
  int64_t total = 0;
  uint64_t lowSpeedBytes = 0; // per second
  int64_t lowSpeedTime = 0;
};

// The low-speed rule: a transfer that has moved fewer than the limit's
// bytes a second over the whole of the last lowSpeedTime is cut off. It
// starts once the request is under way; the connection phase has its own
// time-out.
class SpeedWatch
{
public:
  explicit SpeedWatch(const Limits &limits) : limits(limits) {}

  // False when the transfer has been too slow for too long.
  bool fine(CURL *curl, int64_t now)
  {
    if (!limits.lowSpeedBytes || !limits.lowSpeedTime) return true;
    curl_off_t down = 0, up = 0, pretransfer = 0, requestSize = 0;
    curl_easy_getinfo(curl, CURLINFO_SIZE_DOWNLOAD_T, &down);
    curl_easy_getinfo(curl, CURLINFO_SIZE_UPLOAD_T, &up);
    if (samples.empty())
    {
      curl_easy_getinfo(curl, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
      curl_easy_getinfo(curl, CURLINFO_REQUEST_SIZE, &requestSize);
      if (pretransfer <= 0 && requestSize <= 0 && down + up <= 0) return true;
    }
    const int64_t moved = int64_t(down + up);
    samples.push_back({now, moved});
    // Keep one sample at or before the start of the window, as its base.
    while (samples.size() >= 2 && samples[1].at <= now - limits.lowSpeedTime) samples.pop_front();
    const Sample &base = samples.front();
    if (now - base.at < limits.lowSpeedTime) return true;
    const uint64_t needed = limits.lowSpeedBytes * uint64_t(limits.lowSpeedTime / 1000000) / 1000;
    return uint64_t(moved - base.moved) >= needed;
  }

private:
  struct Sample
  {
    int64_t at;
    int64_t moved;
  };
  const Limits &limits;
  std::deque<Sample> samples;
};

// The transfer, driven through a multi handle of its own so that the
// progress function runs at least every 50 ms even on a silent connection: a
// stop request is then seen well within the pool's one-second grace period,
// and the thread ends through libcurl's abort path instead of being killed
// with the transfer's resources still held. The same loop judges the total
// time-out and the low-speed rule.
CURLcode perform(CURL *curl, const Limits &limits)
{
  CURLM *multi = curl_multi_init();
  if (multi && curl_multi_add_handle(multi, curl) != CURLM_OK)
  {
    curl_multi_cleanup(multi);
    multi = nullptr;
  }
  if (!multi)
  {
    // Without a loop of our own libcurl judges the limits on its own clock.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(limits.total / 1000000));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, long(limits.lowSpeedBytes));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long((limits.lowSpeedTime + 999999999) / 1000000000));
    return curl_easy_perform(curl);
  }
  KoClock &clock = KoClock::get();
  const int64_t start = clock.nowNs();
  SpeedWatch speed(limits);
  CURLcode rc = CURLE_OK;
  bool cut = false;
  int running = 1;
  while (running)
  {
    CURLMcode mc = curl_multi_perform(multi, &running);
    if (mc == CURLM_OK && running)
    {
      const int64_t now = clock.nowNs();
      if ((limits.total && now - start >= limits.total) || !speed.fine(curl, now))
      {
        rc = CURLE_OPERATION_TIMEDOUT;
        cut = true;
        break;
      }
      int waitMs = 50;
      if (limits.total) waitMs = int(std::min<int64_t>(50, (limits.total - (now - start)) / 1000000 + 1));
      mc = curl_multi_poll(multi, nullptr, 0, waitMs, nullptr);
    }
    if (mc != CURLM_OK)
    {
      rc = mc == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT;
      running = 0;
    }
  }
  int queued = 0;
  while (CURLMsg *msg = curl_multi_info_read(multi, &queued))
    if (!cut && msg->msg == CURLMSG_DONE && msg->easy_handle == curl) rc = msg->data.result;
  curl_multi_remove_handle(multi, curl);
  curl_multi_cleanup(multi);
  return rc;
}

} // namespace

// ---------------------------------------------------------------- 1. requests

KoHttp::HttpReq::HttpReq(const std::string &url, Method method, uint32_t connect, uint32_t total, IHttpCallback *cb)
    : method(method), url(url), callback(cb), connectTimeout(connect), totalTimeout(total)
{
}

KoHttp::HttpReq::HttpReq(const std::string &url, const KoBytes &body, uint32_t connect, uint32_t total, IHttpCallback *cb)
    : method(POST), url(url), body(body), callback(cb), connectTimeout(connect), totalTimeout(total)
{
}

KoHttp::HttpReq::HttpReq(const std::string &url, const Params &params, Method method, uint32_t connect, uint32_t total,
                         IHttpCallback *cb)
    : method(method), url(url), params(params), callback(cb), connectTimeout(connect), totalTimeout(total)
{
}

KoHttp::HttpReq::HttpReq(const std::string &url, const Params &params, const Headers &headers, Method method, uint32_t connect,
                         uint32_t total, IHttpCallback *cb)
    : method(method), url(url), params(params), headers(headers), callback(cb), connectTimeout(connect), totalTimeout(total)
{
}

KoHttp::HttpReq::HttpReq(const std::string &url, const KoBytes &body, const Headers &headers, uint32_t connect, uint32_t total,
                         IHttpCallback *cb)
    : method(POST), url(url), headers(headers), body(body), callback(cb), connectTimeout(connect), totalTimeout(total)
{
}

KoHttp::HttpReq::HttpReq(const std::string &url, const KoFormData &form, uint32_t connect, uint32_t total, IHttpCallback *cb)
    : method(POST), url(url), formData(form.fields), callback(cb), connectTimeout(connect), totalTimeout(total)
{
}

KoHttp::HttpReq::HttpReq(const std::string &url, const KoFormData &form, const Headers &headers, uint32_t connect, uint32_t total,
                         IHttpCallback *cb)
    : method(POST), url(url), headers(headers), formData(form.fields), callback(cb), connectTimeout(connect), totalTimeout(total)
{
}

void KoHttp::HttpReq::send()
{
  if (!callback || callback->onHttpStart(url)) sendRequest();
  if (callback) callback->onHttpEnd(url);
}

bool KoHttp::HttpReq::headerPresented(const std::string &name) const
{
  for (const auto &h : headers)
    if (equalsIgnoreCase(h.first, name)) return true;
  return false;
}

void KoHttp::HttpReq::removeHeader(const std::string &name)
{
  for (auto it = headers.begin(); it != headers.end();)
    it = equalsIgnoreCase(it->first, name) ? headers.erase(it) : std::next(it);
}

KoBytes KoHttp::HttpReq::urlEncode(const std::string &text)
{
  static const char hex[] = "0123456789abcdef";
  KoBytes out;
  out.reserve(text.size());
  for (unsigned char c : text)
  {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
      out.push_back(char(c));
    else if (c == ' ')
      out.push_back('+');
    else
    {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

KoBytes KoHttp::HttpReq::combineUri() const
{
  KoBytes out;
  for (const auto &p : params)
  {
    if (!out.empty()) out.push_back('&');
    // Names are encoded like values: a name holding "&" or "=" must not be
    // able to add or override fields.
    KoBytes name = urlEncode(p.first), value = urlEncode(p.second);
    out.insert(out.end(), name.begin(), name.end());
    out.push_back('=');
    out.insert(out.end(), value.begin(), value.end());
  }
  return out;
}

bool KoHttp::HttpReq::carriesSecret() const
{
  for (const auto &p : params)
    if (secretName(p.first)) return true;
  for (const auto &f : formData)
    if (secretName(f.first)) return true;
  for (const auto &h : headers)
    if (secretName(h.first)) return true;
  // A raw body is opaque (JSON, say): any secret word in it counts.
  const std::string raw(body.begin(), body.end());
  for (const char *word : {"password", "passwd", "token", "ticket"})
    if (containsIgnoreCase(raw, word)) return true;
  return urlCarriesSecret(url);
}

// ---------------------------------------------------------------- 2. libcurl callbacks

namespace
{
// Room for the body a "Content-Length" line announces, so a large download
// grows its answer once instead of copying it at every doubling. The
// announcement is the server's word only: beyond this much the answer grows
// as it arrives, so a lying server cannot make us claim memory up front.
constexpr uint64_t maxReserve = 512ull << 20;

void reserveAnswer(KoBytes &answer, const char *line, size_t size)
{
  static const char name[] = "content-length:";
  const size_t nameLen = sizeof(name) - 1;
  if (size <= nameLen) return;
  for (size_t i = 0; i < nameLen; ++i)
    if (lowerAscii(line[i]) != name[i]) return;
  uint64_t length = 0;
  size_t i = nameLen;
  while (i < size && (line[i] == ' ' || line[i] == '\t')) ++i;
  for (; i < size && line[i] >= '0' && line[i] <= '9' && length <= maxReserve; ++i)
    length = length * 10 + uint64_t(line[i] - '0');
  if (length == 0 || length > maxReserve || answer.capacity() >= answer.size() + length) return;
  answer.reserve(answer.size() + length);
  // Filling hundreds of megabytes page by page costs more than the transfer
  // itself; huge pages cut the page faults by a factor of 512. Only a hint.
  const uintptr_t huge = 2u << 20;
  uintptr_t begin = (uintptr_t(answer.data()) + huge - 1) & ~(huge - 1);
  uintptr_t end = (uintptr_t(answer.data()) + answer.capacity()) & ~(huge - 1);
  if (end > begin) madvise((void *)begin, end - begin, MADV_HUGEPAGE);
}
} // namespace

size_t KoHttp::HttpReq::onDataReceived(char *data, size_t size, size_t count, void *request)
{
  HttpReq *req = static_cast<HttpReq *>(request);
  if (!req) return 0;
  if (req->terminated())
  {
    KoDebug::out("Download of %s terminated", logUrl(req->url).c_str());
    return 0;
  }
  size_t n = size * count;
  req->answer.insert(req->answer.end(), data, data + n);
  return n;
}

size_t KoHttp::HttpReq::onHeaderReceived(char *data, size_t size, size_t count, void *request)
{
  HttpReq *req = static_cast<HttpReq *>(request);
  if (!req) return 0;
  if (req->terminated())
  {
    KoDebug::out("Download of %s terminated", logUrl(req->url).c_str());
    return 0;
  }
  size_t n = size * count;
  // Each answer (a redirect, an interim 100, the final one) starts with its
  // status line: the headers kept are the last answer's.
  if (n >= 5 && memcmp(data, "HTTP/", 5) == 0) req->answerHeaders.clear();
  req->answerHeaders.insert(req->answerHeaders.end(), data, data + n);
  if (req->bodyExpected) reserveAnswer(req->answer, data, n);
  return n;
}

int KoHttp::HttpReq::onProgress(void *request, int64_t downloadTotal, int64_t downloadNow, int64_t, int64_t)
{
  HttpReq *req = static_cast<HttpReq *>(request);
  if (!req) return 0;
  if (req->terminated())
  {
    KoDebug::out("Download of %s terminated", logUrl(req->url).c_str());
    return 1;
  }
  int percent = downloadTotal >= 1 ? int(double(downloadNow) / double(downloadTotal) * 100.0) : 0;
  if (req->callback) req->callback->onHttpProgress(req->url, percent);
  return 0;
}

int KoHttp::HttpReq::onRequestGoing(void *request, char *, char *, int, int)
{
  if (HttpReq *req = static_cast<HttpReq *>(request)) req->requestSent = true;
  return CURL_PREREQFUNC_OK;
}

// ---------------------------------------------------------------- 3. the transfer

namespace
{
struct CurlDel
{
  void operator()(CURL *c) const { curl_easy_cleanup(c); }
  void operator()(curl_slist *l) const { curl_slist_free_all(l); }
  void operator()(CURLU *u) const { curl_url_cleanup(u); }
  void operator()(char *t) const { curl_free(t); }
};
using CurlEasy = std::unique_ptr<CURL, CurlDel>;
using CurlList = std::unique_ptr<curl_slist, CurlDel>;
using CurlText = std::unique_ptr<char, CurlDel>;

constexpr int maxRedirects = 10;

// A URL as libcurl reads it: scheme and host lower-cased, the host without
// the brackets of an IPv6 address, the port filled in from the scheme.
struct UrlParts
{
  bool ok = false;
  std::string scheme, host, port;
};

UrlParts urlParts(const std::string &url)
{
  UrlParts parts;
  std::unique_ptr<CURLU, CurlDel> u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return parts;
  auto part = [&](CURLUPart which, unsigned flags, std::string &out)
  {
    char *text = nullptr;
    if (curl_url_get(u.get(), which, &text, flags) != CURLUE_OK) return false;
    CurlText hold(text);
    out = text;
    for (char &c : out) c = lowerAscii(c);
    return true;
  };
  if (!part(CURLUPART_SCHEME, 0, parts.scheme) || !part(CURLUPART_HOST, 0, parts.host)) return parts;
  part(CURLUPART_PORT, CURLU_DEFAULT_PORT, parts.port);
  if (parts.host.size() >= 2 && parts.host.front() == '[' && parts.host.back() == ']')
    parts.host = parts.host.substr(1, parts.host.size() - 2);
  parts.ok = true;
  return parts;
}

// The CA file for a host; map keys are matched the way URL hosts are read.
std::string caFileFor(const std::map<std::string, KoPath> &cas, const std::string &host)
{
  auto exact = cas.find(host);
  if (exact != cas.end()) return exact->second.str();
  for (const auto &entry : cas)
  {
    std::string key = entry.first;
    for (char &c : key) c = lowerAscii(c);
    if (key.size() >= 2 && key.front() == '[' && key.back() == ']') key = key.substr(1, key.size() - 2);
    if (key == host) return entry.second.str();
  }
  return std::string();
}

// Header lines that only the first origin may see again.
bool credentialLine(const std::string &line)
{
  const size_t colon = line.find(':');
  const std::string name = colon == std::string::npos ? line : line.substr(0, colon);
  return equalsIgnoreCase(name, "Authorization") || equalsIgnoreCase(name, "Cookie");
}
} // namespace

bool KoHttp::HttpReq::urlCarriesSecret(const std::string &address)
{
  const size_t scheme = address.find("://");
  const size_t from = scheme == std::string::npos ? 0 : scheme + 3;
  const size_t at = address.find('@', from);
  const size_t slash = address.find_first_of("/?#", from);
  if (at != std::string::npos && (slash == std::string::npos || at < slash)) return true;
  const size_t q = address.find('?');
  if (q == std::string::npos) return false;
  for (const std::string &pair : KoStr::explode(address.substr(q + 1), "&"))
    if (secretName(pair.substr(0, pair.find('=')))) return true;
  return false;
}

// What stays the same on every hop: the body, the header lines and the first
// URL with its query. Consumes params, body and formData.
void KoHttp::HttpReq::prepare(Hop &hop, std::vector<std::string> &lines, KoBytes &data)
{
  std::set<std::string> sorted;
  sorted.insert("X-Client-Id: " + KoSystem::getSystemId());
  if (!formData.empty())
  {
    KoFormData form;
    form.fields = std::move(formData);
    std::string boundary;
    form.encode(data, boundary);
    sorted.insert("Content-Type: multipart/form-data; boundary=" + boundary);
    removeHeader("Content-Type");
  }
  else if (body.empty())
  {
    data = combineUri();
    if (method == POST)
    {
      sorted.insert("Content-Type: application/x-www-form-urlencoded");
      removeHeader("Content-Type");
    }
  }
  else
  {
    data = body;
    if (!headerPresented("Content-Type")) sorted.insert("Content-Type: application/octet-stream");
  }
  for (const auto &h : headers) sorted.insert(h.first + ": " + h.second);
  lines.assign(sorted.begin(), sorted.end());

  hop.url = url;
  hop.method = method;
  // A HEAD carries its parameters in the URL as a GET does.
  if ((method == GET || method == HEAD) && !data.empty()) hop.url = url + "?" + std::string(data.begin(), data.end());
  formData.clear();
  body.clear();
  params.clear();
}

struct KoHttp::HttpReq::HopLists
{
  CurlList resolved, headers;
};

// The transport of one hop: callbacks, time-outs, agent, TLS and DNS, its CA
// chosen by its own host.
void KoHttp::HttpReq::setUpHop(const Hop &hop, void *handle, HopLists &lists)
{
  CURL *curl = static_cast<CURL *>(handle);
  KoHttp &client = KoHttp::self();
  const UrlParts parts = urlParts(hop.url);
  curl_easy_setopt(curl, CURLOPT_URL, hop.url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &HttpReq::onDataReceived);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &HttpReq::onHeaderReceived);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, &HttpReq::onRequestGoing);
  curl_easy_setopt(curl, CURLOPT_PREREQDATA, this);
  // Redirects are followed here, one hop at a time, each checked anew.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(connectTimeout));
  // Nothing but the web: no file://, no other scheme.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");

  // libcurl copies the strings it is given.
  std::string agent = "kovala2 lib";
  if (!client.userAgentText.empty()) agent += " / " + client.userAgentText;
  curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");

  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  const std::string caFile = parts.ok ? caFileFor(client.caCertificates, parts.host) : std::string();
  if (!caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());

  if (!client.dnsServers.empty())
  {
    lists.resolved.reset(dns_resolve_cares(std::set<std::string>{hop.url}, client.dnsServers));
    if (lists.resolved) curl_easy_setopt(curl, CURLOPT_RESOLVE, lists.resolved.get());
  }

  // Certificate and key go to libcurl in memory: a key must never land in a
  // temporary file where another process could read it.
  if (!sslCertificate.empty())
  {
    curl_blob cert{sslCertificate.data(), sslCertificate.size(), CURL_BLOB_COPY};
    curl_easy_setopt(curl, CURLOPT_SSLCERT_BLOB, &cert);
  }
  if (!sslCertificatePassword.empty()) curl_easy_setopt(curl, CURLOPT_KEYPASSWD, sslCertificatePassword.c_str());
  if (!sslPrivateKey.empty())
  {
    curl_blob key{sslPrivateKey.data(), sslPrivateKey.size(), CURL_BLOB_COPY};
    curl_easy_setopt(curl, CURLOPT_SSLKEY_BLOB, &key);
  }

  if (callback)
  {
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &HttpReq::onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
  }
  else
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 1L);

  if (client.verbose)
  {
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, &debugTrace);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
  }
}

// The header lines of one hop: credentials stay with the first origin.
void KoHttp::HttpReq::setHopHeaders(const Hop &hop, const std::vector<std::string> &lines, void *curl, HopLists &lists)
{
  for (const std::string &line : lines)
  {
    if (hop.otherOrigin && credentialLine(line)) continue;
    if (curl_slist *next = curl_slist_append(lists.headers.get(), line.c_str()))
    {
      (void)lists.headers.release();
      lists.headers.reset(next);
    }
  }
  curl_easy_setopt(static_cast<CURL *>(curl), CURLOPT_HTTPHEADER, lists.headers.get());
}

// The method of one hop and, for a POST, its body (which libcurl does not copy).
void KoHttp::HttpReq::setHopBody(const Hop &hop, const KoBytes &data, void *handle)
{
  CURL *curl = static_cast<CURL *>(handle);
  bodyExpected = hop.method != HEAD;
  if (hop.method == POST)
  {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    // An empty body still goes through the post data: without it libcurl
    // would read the body from its default reader, standard input.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, data.empty() ? "" : data.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(data.size()));
  }
  else if (hop.method == HEAD)
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  else
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
}

// One hop: a libcurl transfer of its own.
int KoHttp::HttpReq::sendHop(const Hop &hop, const std::vector<std::string> &lines, const KoBytes &data, void *curl, bool &sent)
{
  HopLists lists;
  setUpHop(hop, curl, lists);
  setHopHeaders(hop, lines, curl, lists);
  setHopBody(hop, data, curl);

  KoHttp &client = KoHttp::self();
  Limits limits;
  limits.total = hop.totalLeft;
  limits.lowSpeedBytes = client.lowSpeedLimit;
  limits.lowSpeedTime = int64_t(client.lowSpeedTime) * 1000000;
  // A stop that came during the set-up: the hop does not go out.
  if (terminated())
  {
    sent = false;
    return CURLE_ABORTED_BY_CALLBACK;
  }
  sent = true;
  return perform(static_cast<CURL *>(curl), limits);
}

// Where a redirect answer leads, or why it is not followed (the code to
// report, with a log line that names the hop).
int KoHttp::HttpReq::nextHop(Hop &hop, long status, const std::string &location, const Hop &first, bool secret)
{
  const UrlParts to = urlParts(location);
  const char *refusal = nullptr;
  CURLcode code = CURLE_UNSUPPORTED_PROTOCOL;
  if (hop.number >= maxRedirects)
  {
    refusal = "more than 10 redirects";
    code = CURLE_TOO_MANY_REDIRECTS;
  }
  else if (!to.ok || (to.scheme != "http" && to.scheme != "https"))
    refusal = "only http and https are followed";
  else if (to.scheme == "http" && first.https)
    refusal = "a request begun on https is never followed to http";
  else if (to.scheme == "http" && (secret || urlCarriesSecret(location)))
    refusal = "a request carrying a secret is followed only to https";
  if (refusal)
  {
    KoDebug::out("Redirect %d of %s from %s to %s refused: %s", hop.number + 1, logUrl(url).c_str(), logUrl(hop.url).c_str(),
                 logUrl(location).c_str(), refusal);
    return code;
  }
  ++hop.number;
  hop.url = location;
  hop.otherOrigin = hop.otherOrigin || to.scheme != first.scheme || to.host != first.host || to.port != first.port;
  // As browsers (and libcurl) do: 303 turns anything but HEAD into a GET, 301
  // and 302 turn a POST into one; 307 and 308 keep the method and its body.
  if ((status == 303 && hop.method != HEAD) || ((status == 301 || status == 302) && hop.method == POST)) hop.method = GET;
  return CURLE_OK;
}

void KoHttp::HttpReq::sendRequest()
{
  // The client's constructor runs libcurl's global set-up; it must precede
  // the first easy handle.
  (void)KoHttp::self();

  if (terminated())
  {
    KoDebug::out("Download of %s terminated", logUrl(url).c_str());
    return;
  }
  KoDebug::out("Sending %s request to %s", methodName(method), logUrl(url).c_str());

  CurlEasy curl(curl_easy_init());
  if (!curl)
  {
    KoDebug::out("Couldn't create CURL");
    return;
  }

  // A secret anywhere in the request keeps every hop on https.
  const bool secret = carriesSecret();
  Hop hop;
  std::vector<std::string> lines;
  KoBytes data;
  prepare(hop, lines, data);
  const UrlParts firstParts = urlParts(hop.url);
  Hop first = hop;
  first.https = firstParts.ok && firstParts.scheme == "https";
  first.scheme = firstParts.scheme;
  first.host = firstParts.host;
  first.port = firstParts.port;

  KoClock &clock = KoClock::get();
  const int64_t total = int64_t(totalTimeout) * 1000000000;
  const int64_t start = clock.nowNs();
  const size_t answerStart = answer.size();
  CURLcode rc = CURLE_OK;
  long status = 0;
  double seconds = 0;
  for (;;)
  {
    // The total time-out covers the whole chain.
    hop.totalLeft = total ? std::max<int64_t>(total - (clock.nowNs() - start), 1) : 0;
    bool sent = false;
    rc = CURLcode(sendHop(hop, lines, data, curl.get(), sent));
    // Stopped before anything went out: nothing to report.
    if (!sent && hop.number == 0) return;
    if (rc != CURLE_OK) break;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    double hopSeconds = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_TOTAL_TIME, &hopSeconds);
    seconds += hopSeconds;
    char *location = nullptr;
    curl_easy_getinfo(curl.get(), CURLINFO_REDIRECT_URL, &location);
    if (status < 300 || status > 399 || !location || !*location) break;
    const std::string next = location;
    rc = CURLcode(nextHop(hop, status, next, first, secret));
    if (rc != CURLE_OK) break;
    // The body of a redirect is not the answer.
    answer.resize(answerStart);
    curl_easy_reset(curl.get());
  }

  reportOutcome(rc, status, seconds);
}

void KoHttp::HttpReq::reportOutcome(int code, long status, double seconds)
{
  const CURLcode rc = CURLcode(code);
  if (rc != CURLE_OK)
  {
    KoDebug::out("Couldn't send request to %s. Error code = %d (%s)", logUrl(url).c_str(), int(rc), curl_easy_strerror(rc));
    if (callback) callback->onHttpError(url, int(rc));
    return;
  }
  KoDebug::out("%s loaded with HTTP status code %d (%g seconds, %u bytes answer):", logUrl(url).c_str(), int(status), seconds,
               unsigned(answer.size()));
  if (!callback) return;
  if (status != 200)
  {
    callback->onHttpError(url, CURLE_HTTP_RETURNED_ERROR);
    return;
  }
  std::map<std::string, std::string> map;
  for (const std::string &line : KoStr::explode(std::string(answerHeaders.begin(), answerHeaders.end()), "\r\n"))
  {
    const size_t colon = line.find(':');
    // Only header fields: the status line is none.
    if (colon == std::string::npos) continue;
    map[KoStr::trim(line.substr(0, colon))] = KoStr::trim(line.substr(colon + 1));
  }
  if (callback->onHttpHeaders(url, map)) callback->onHttpResponse(url, answer);
}

// ---------------------------------------------------------------- 4. asynchronous requests

namespace
{
std::string threadName(const std::string &url)
{
  return url.empty() ? "Pool thread" : url;
}
} // namespace

#define KO_ASYNC_BASES(...) HttpReq(__VA_ARGS__), KoThreadPool::PoolThread(threadName(url), true, &pool)

KoHttp::HttpReqAsync::HttpReqAsync(KoThreadPool &pool, const std::string &url, Method method, uint32_t connect, uint32_t total,
                                   IHttpCallback *cb)
    : KO_ASYNC_BASES(url, method, connect, total, cb)
{
  enter(pool);
}

KoHttp::HttpReqAsync::HttpReqAsync(KoThreadPool &pool, const std::string &url, const KoBytes &body, uint32_t connect,
                                   uint32_t total, IHttpCallback *cb)
    : KO_ASYNC_BASES(url, body, connect, total, cb)
{
  enter(pool);
}

KoHttp::HttpReqAsync::HttpReqAsync(KoThreadPool &pool, const std::string &url, const Params &params, Method method,
                                   uint32_t connect, uint32_t total, IHttpCallback *cb)
    : KO_ASYNC_BASES(url, params, method, connect, total, cb)
{
  enter(pool);
}

KoHttp::HttpReqAsync::HttpReqAsync(KoThreadPool &pool, const std::string &url, const Params &params, const Headers &headers,
                                   Method method, uint32_t connect, uint32_t total, IHttpCallback *cb)
    : KO_ASYNC_BASES(url, params, headers, method, connect, total, cb)
{
  enter(pool);
}

KoHttp::HttpReqAsync::HttpReqAsync(KoThreadPool &pool, const std::string &url, const KoBytes &body, const Headers &headers,
                                   uint32_t connect, uint32_t total, IHttpCallback *cb)
    : KO_ASYNC_BASES(url, body, headers, connect, total, cb)
{
  enter(pool);
}

KoHttp::HttpReqAsync::HttpReqAsync(KoThreadPool &pool, const std::string &url, const KoFormData &form, uint32_t connect,
                                   uint32_t total, IHttpCallback *cb)
    : KO_ASYNC_BASES(url, form, connect, total, cb)
{
  enter(pool);
}

KoHttp::HttpReqAsync::HttpReqAsync(KoThreadPool &pool, const std::string &url, const KoFormData &form, const Headers &headers,
                                   uint32_t connect, uint32_t total, IHttpCallback *cb)
    : KO_ASYNC_BASES(url, form, headers, connect, total, cb)
{
  enter(pool);
}

#undef KO_ASYNC_BASES

// Handles are checked against the pool, but a member may end and delete
// itself at any moment. Every use of a handle from outside happens under
// liveMutex, and a request's destructor takes it first: a request found in
// the pool under this lock stays alive until the lock is released. Deletions
// never happen under the pool's lock, so taking the pool's lock inside this
// one cannot deadlock.
namespace
{
std::mutex liveMutex;
}

struct KoHttp::HttpReqAsync::Finish
{
  KoEvent ended;
  void set() { ended.set(); }
};

KoHttp::HttpReqAsync::~HttpReqAsync()
{
  std::lock_guard<std::mutex> g(liveMutex);
  finish->set();
}

void KoHttp::HttpReqAsync::enter(KoThreadPool &pool)
{
  finish = std::make_shared<Finish>();
  pool.addThread(this);
}

bool KoHttp::HttpReqAsync::terminated() const
{
  return stoped();
}

void KoHttp::HttpReqAsync::action()
{
  // Never cancelled midway: a cancelled transfer would leave libcurl's
  // handle and lists behind. A stop request ends it within one poll instead.
  KoThreadNoCancel noCancel;
  if (!callback || callback->onHttpStart(url)) sendRequest();
  if (callback) callback->onHttpEnd(url);
  finish->set();
}

// ---------------------------------------------------------------- 5. the client

KoHttp &KoHttp::self()
{
  static KoHttp client;
  return client;
}

KoHttp::KoHttp()
{
  // Once, before any request thread exists: libcurl's global set-up is not
  // thread-safe.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const curl_version_info_data *info = curl_version_info(CURLVERSION_NOW);
  if (!info || !(info->features & CURL_VERSION_SSL))
  {
    KoDebug::out("libcurl has no TLS support");
    abort();
  }
}

KoHttp::~KoHttp()
{
  pool.clear();
  curl_global_cleanup();
}

void KoHttp::stopAll()
{
  pool.clear();
}

KoHttp::Handle KoHttp::start(Handle handle)
{
  std::lock_guard<std::mutex> g(liveMutex);
  handle->start();
  return handle;
}

bool KoHttp::send(Handle handle)
{
  std::lock_guard<std::mutex> g(liveMutex);
  if (!handle || !pool.activeThread(handle))
  {
    KoDebug::out("Attempt to start unknown HTTP request");
    return false;
  }
  if (handle->done())
  {
    KoDebug::out("Attempt to start already done HTTP request");
    return false;
  }
  if (handle->started())
  {
    KoDebug::out("Attempt to start already started HTTP request");
    return false;
  }
  return handle->start();
}

bool KoHttp::cancel(Handle handle)
{
  std::lock_guard<std::mutex> g(liveMutex);
  if (!handle || !pool.activeThread(handle)) return false;
  handle->stop();
  return true;
}

bool KoHttp::wait(Handle handle, int ms)
{
  std::shared_ptr<HttpReqAsync::Finish> finish;
  {
    std::lock_guard<std::mutex> g(liveMutex);
    if (!handle || !pool.activeThread(handle)) return false;
    finish = handle->finish;
  }
  return finish->ended.wait(ms);
}

namespace
{
template<class F> bool unstarted(KoThreadPool &pool, KoHttp::Handle handle, F &&apply)
{
  std::lock_guard<std::mutex> g(liveMutex);
  if (!handle || !pool.activeThread(handle) || handle->started()) return false;
  apply(*handle);
  return true;
}
} // namespace

bool KoHttp::setSSLCertificate(Handle handle, const KoBytes &bytes)
{
  return unstarted(pool, handle, [&](HttpReqAsync &r) { r.sslCertificate = bytes; });
}

bool KoHttp::setSSLPrivateKey(Handle handle, const KoBytes &bytes)
{
  return unstarted(pool, handle, [&](HttpReqAsync &r) { r.sslPrivateKey = bytes; });
}

bool KoHttp::setSSLCertificatePassword(Handle handle, const std::string &text)
{
  return unstarted(pool, handle, [&](HttpReqAsync &r) { r.sslCertificatePassword = text; });
}

void KoHttp::addArrayToUri(Params &params, const std::string &name, const std::set<std::string> &values)
{
  int i = 0;
  for (const std::string &v : values)
  {
    char key[32];
    snprintf(key, sizeof(key), "[%d]", i++);
    params[name + key] = v;
  }
}

// Synchronous calls: one request on the caller's stack, a simple callback
// writing straight into the caller's output.
namespace
{
// Like KoHttpSimpleCb, but the answer is moved into the caller's output
// after the request has ended instead of copied in onHttpResponse: for a
// large download that copy would cost as much as the transfer.
class MovingSimpleCb : public KoHttpSimpleCb
{
public:
  MovingSimpleCb() : KoHttpSimpleCb(nullptr) {}
  void onHttpResponse(const std::string &, const KoBytes &) override { ok = true; }
};

template<class... A> bool runBytes(KoBytes &out, int *code, A &&...args)
{
  MovingSimpleCb cb;
  KoHttp::HttpReq req(std::forward<A>(args)..., &cb);
  req.send();
  if (cb.ok) out = std::move(req.answer);
  if (code) *code = cb.code;
  return cb.ok;
}

template<class... A> bool runText(std::string &out, A &&...args)
{
  KoHttpSimpleCbString cb(&out);
  KoHttp::HttpReq req(std::forward<A>(args)..., &cb);
  req.send();
  return cb.ok;
}

const KoHttp::Params noParams;
} // namespace

using R = KoHttp::HttpReq;

bool KoHttp::getSync(const std::string &url, std::string &text)
{
  return runText(text, url, R::GET, connectTimeout, totalTimeout);
}
bool KoHttp::getSync(const std::string &url, KoBytes &bytes)
{
  return runBytes(bytes, nullptr, url, R::GET, connectTimeout, totalTimeout);
}
bool KoHttp::getSync(const std::string &url, KoBytes &bytes, int &code)
{
  return runBytes(bytes, &code, url, R::GET, connectTimeout, totalTimeout);
}
bool KoHttp::getSync(const std::string &url, const Params &params, KoBytes &bytes)
{
  return runBytes(bytes, nullptr, url, params, R::GET, connectTimeout, totalTimeout);
}
bool KoHttp::getSync(const std::string &url, const Params &params, KoBytes &bytes, int &code)
{
  return runBytes(bytes, &code, url, params, R::GET, connectTimeout, totalTimeout);
}
bool KoHttp::getSync(const std::string &url, const Params &params, std::string &text)
{
  return runText(text, url, params, R::GET, connectTimeout, totalTimeout);
}
bool KoHttp::getTimeoutSync(const std::string &url, const Params &params, uint32_t connect, uint32_t total, KoBytes &bytes,
                            int &code)
{
  return runBytes(bytes, &code, url, params, R::GET, orDefault(connect, connectTimeout), orDefault(total, totalTimeout));
}
bool KoHttp::postSync(const std::string &url, std::string &text)
{
  return runText(text, url, R::POST, connectTimeout, totalTimeout);
}
bool KoHttp::postSync(const std::string &url, KoBytes &bytes)
{
  return runBytes(bytes, nullptr, url, R::POST, connectTimeout, totalTimeout);
}
bool KoHttp::postSync(const std::string &url, const KoBytes &body, std::string &text)
{
  return runText(text, url, body, connectTimeout, totalTimeout);
}
bool KoHttp::postSync(const std::string &url, const KoBytes &body, KoBytes &bytes)
{
  return runBytes(bytes, nullptr, url, body, connectTimeout, totalTimeout);
}
bool KoHttp::postSync(const std::string &url, const Params &params, KoBytes &bytes)
{
  return runBytes(bytes, nullptr, url, params, R::POST, connectTimeout, totalTimeout);
}
bool KoHttp::postSync(const std::string &url, const Params &params, KoBytes &bytes, int &code)
{
  return runBytes(bytes, &code, url, params, R::POST, connectTimeout, totalTimeout);
}
bool KoHttp::postSync(const std::string &url, const Params &params, std::string &text)
{
  return runText(text, url, params, R::POST, connectTimeout, totalTimeout);
}
bool KoHttp::postTimeoutSync(const std::string &url, const Params &params, uint32_t connect, uint32_t total, KoBytes &bytes)
{
  return runBytes(bytes, nullptr, url, params, R::POST, orDefault(connect, connectTimeout), orDefault(total, totalTimeout));
}
bool KoHttp::postTimeoutSync(const std::string &url, const Params &params, uint32_t connect, uint32_t total, KoBytes &bytes,
                             int &code)
{
  return runBytes(bytes, &code, url, params, R::POST, orDefault(connect, connectTimeout), orDefault(total, totalTimeout));
}
bool KoHttp::postSync(const std::string &url, const Params &params, const Headers &headers, KoBytes &bytes)
{
  return runBytes(bytes, nullptr, url, params, headers, R::POST, connectTimeout, totalTimeout);
}
bool KoHttp::postSync(const std::string &url, const Params &params, const Headers &headers, std::string &text)
{
  return runText(text, url, params, headers, R::POST, connectTimeout, totalTimeout);
}
bool KoHttp::postSync(const std::string &url, const KoBytes &body, const Headers &headers, KoBytes &bytes)
{
  return runBytes(bytes, nullptr, url, body, headers, connectTimeout, totalTimeout);
}
bool KoHttp::postSync(const std::string &url, const KoBytes &body, const Headers &headers, std::string &text)
{
  return runText(text, url, body, headers, connectTimeout, totalTimeout);
}
bool KoHttp::postSync(const std::string &url, const KoFormData &form, KoBytes &bytes)
{
  return runBytes(bytes, nullptr, url, form, connectTimeout, totalTimeout);
}
bool KoHttp::postSync(const std::string &url, const KoFormData &form, KoBytes &bytes, int &code)
{
  return runBytes(bytes, &code, url, form, connectTimeout, totalTimeout);
}
bool KoHttp::postSync(const std::string &url, const KoFormData &form, std::string &text)
{
  return runText(text, url, form, connectTimeout, totalTimeout);
}
bool KoHttp::postSync(const std::string &url, const KoFormData &form, const Headers &headers, KoBytes &bytes)
{
  return runBytes(bytes, nullptr, url, form, headers, connectTimeout, totalTimeout);
}
bool KoHttp::postSync(const std::string &url, const KoFormData &form, const Headers &headers, std::string &text)
{
  return runText(text, url, form, headers, connectTimeout, totalTimeout);
}

// Asynchronous calls.
KoHttp::Handle KoHttp::createGet(const std::string &url, IHttpCallback *cb)
{
  return new HttpReqAsync(pool, url, R::GET, connectTimeout, totalTimeout, cb);
}
KoHttp::Handle KoHttp::createGet(const std::string &url, const Params &params, IHttpCallback *cb)
{
  return new HttpReqAsync(pool, url, params, R::GET, connectTimeout, totalTimeout, cb);
}
KoHttp::Handle KoHttp::createGet(const std::string &url, const Params &params, const Headers &headers, IHttpCallback *cb)
{
  return new HttpReqAsync(pool, url, params, headers, R::GET, connectTimeout, totalTimeout, cb);
}
KoHttp::Handle KoHttp::get(const std::string &url, IHttpCallback *cb)
{
  return start(createGet(url, cb));
}
KoHttp::Handle KoHttp::get(const std::string &url, const Params &params, IHttpCallback *cb)
{
  return start(createGet(url, params, cb));
}
KoHttp::Handle KoHttp::get(const std::string &url, const Params &params, const Headers &headers, IHttpCallback *cb)
{
  return start(createGet(url, params, headers, cb));
}
KoHttp::Handle KoHttp::createPost(const std::string &url, IHttpCallback *cb)
{
  return new HttpReqAsync(pool, url, R::POST, connectTimeout, totalTimeout, cb);
}
KoHttp::Handle KoHttp::createPost(const std::string &url, const KoBytes &body, IHttpCallback *cb)
{
  return new HttpReqAsync(pool, url, body, connectTimeout, totalTimeout, cb);
}
KoHttp::Handle KoHttp::createPost(const std::string &url, const Params &params, IHttpCallback *cb)
{
  return new HttpReqAsync(pool, url, params, R::POST, connectTimeout, totalTimeout, cb);
}
KoHttp::Handle KoHttp::createPost(const std::string &url, const Params &params, const Headers &headers, IHttpCallback *cb)
{
  return new HttpReqAsync(pool, url, params, headers, R::POST, connectTimeout, totalTimeout, cb);
}
KoHttp::Handle KoHttp::createPost(const std::string &url, const KoBytes &body, const Headers &headers, IHttpCallback *cb)
{
  return new HttpReqAsync(pool, url, body, headers, connectTimeout, totalTimeout, cb);
}
KoHttp::Handle KoHttp::createPost(const std::string &url, const KoFormData &form, IHttpCallback *cb)
{
  return new HttpReqAsync(pool, url, form, connectTimeout, totalTimeout, cb);
}
KoHttp::Handle KoHttp::createPost(const std::string &url, const KoFormData &form, const Headers &headers, IHttpCallback *cb)
{
  return new HttpReqAsync(pool, url, form, headers, connectTimeout, totalTimeout, cb);
}
KoHttp::Handle KoHttp::post(const std::string &url, IHttpCallback *cb)
{
  return start(createPost(url, cb));
}
KoHttp::Handle KoHttp::post(const std::string &url, const KoBytes &body, IHttpCallback *cb)
{
  return start(createPost(url, body, cb));
}
KoHttp::Handle KoHttp::post(const std::string &url, const Params &params, IHttpCallback *cb)
{
  return start(createPost(url, params, cb));
}
KoHttp::Handle KoHttp::post(const std::string &url, const Params &params, const Headers &headers, IHttpCallback *cb)
{
  return start(createPost(url, params, headers, cb));
}
KoHttp::Handle KoHttp::post(const std::string &url, const KoBytes &body, const Headers &headers, IHttpCallback *cb)
{
  return start(createPost(url, body, headers, cb));
}
KoHttp::Handle KoHttp::post(const std::string &url, const KoFormData &form, IHttpCallback *cb)
{
  return start(createPost(url, form, cb));
}
KoHttp::Handle KoHttp::post(const std::string &url, const KoFormData &form, const Headers &headers, IHttpCallback *cb)
{
  return start(createPost(url, form, headers, cb));
}
KoHttp::Handle KoHttp::postTimeout(const std::string &url, const Params &params, uint32_t connect, uint32_t total,
                                   IHttpCallback *cb)
{
  return start(
      new HttpReqAsync(pool, url, params, R::POST, orDefault(connect, connectTimeout), orDefault(total, totalTimeout), cb));
}
KoHttp::Handle KoHttp::postTimeout(const std::string &url, const KoFormData &form, uint32_t connect, uint32_t total,
                                   IHttpCallback *cb)
{
  return start(new HttpReqAsync(pool, url, form, orDefault(connect, connectTimeout), orDefault(total, totalTimeout), cb));
}
