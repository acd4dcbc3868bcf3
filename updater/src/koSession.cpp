// The web-service session object: construction, endpoints, options, the
// user's identity, the slot table and release. The operations themselves
// live with their actions (koLogin.cpp, koUserInfo.cpp, koLoggedUrl.cpp,
// koItemInfo.cpp, koPurchase.cpp, koStats.cpp, koVersion.cpp,
// koKopmasterGetFile.cpp).
#include "koSession.h"
#include "koClock.h"
#include "koDebug.h"
#include "koFs.h"
#include "koHttp.h"
#include "koSessionAction.h"
#include "koSystem.h"
#include "koUrl.h"

#include <ctime>
#include <set>

// The service hosts are deployment values; a build for a real deployment
// passes its own through these definitions.
#ifndef KOVALA2_AUTH_HOST
#define KOVALA2_AUTH_HOST "auth.torvex.example"
#endif
#ifndef KOVALA2_API_HOST
#define KOVALA2_API_HOST "api.torvex.example"
#endif
#ifndef KOVALA2_PURCHASE_HOST
#define KOVALA2_PURCHASE_HOST "purchase.torvex.example"
#endif
#ifndef KOVALA2_STATS_HOST
#define KOVALA2_STATS_HOST "stats.torvex.example"
#endif
#ifndef KOVALA2_ONLINE_HOST
#define KOVALA2_ONLINE_HOST "online.torvex.example"
#endif
#ifndef KOVALA2_KOPMASTER_HOST
#define KOVALA2_KOPMASTER_HOST "kopmaster.torvex.example"
#endif
#ifndef KOVALA2_PENDRA_LOGIN_HOST
#define KOVALA2_PENDRA_LOGIN_HOST "10.20.0.17"
#endif
#ifndef KOVALA2_FAILBACK_IP
#define KOVALA2_FAILBACK_IP "192.0.2.80"
#endif

namespace
{
struct EndpointRow
{
  int option; // 0: set by no option
  const char *defaultText;
  const char *logFormat; // the line that reports an override
};

// In the order of KoSession::Endpoint.
const EndpointRow endpointRows[KoSession::EP_COUNT] = {
    {6, "https://" KOVALA2_AUTH_HOST "/login.php", "Overrided login URL: %s"},
    {7, "https://" KOVALA2_AUTH_HOST "/login_token.php", "Overrided token login URL: %s"},
    {8, "https://" KOVALA2_AUTH_HOST "/login_psn.php", "Overrided PSN login URL: %s"},
    {9, "https://" KOVALA2_KOPMASTER_HOST "/koitem/get_version.php", "Overrided game version URL: %s"},
    {10, "https://" KOVALA2_KOPMASTER_HOST "/koitem/get_kop.php", "Overrided .kop download URL: %s"},
    {11, "https://" KOVALA2_API_HOST "/user_stoken.php", "Overrided short token URL: %s"},
    {12, "https://" KOVALA2_API_HOST "/login_stoken.php", "Overrided short token login URL: %s"},
    {13, "https://" KOVALA2_AUTH_HOST "/tag.php", "Overrided tag user URL: %s"},
    {14, "https://" KOVALA2_PENDRA_LOGIN_HOST "/login.php", "Overrided Pendra login URL: %s"},
    {0, "", nullptr},
    {18, KOVALA2_FAILBACK_IP, "Overrided failback IP: %s"},
    {19, "https://" KOVALA2_AUTH_HOST "/login_steam.php", "Overrided Steam login URL: %s"},
    {20, "https://" KOVALA2_AUTH_HOST "/steam_link.php", "Overrided Steam link URL: %s"},
    {21, "", "Overrided Harcove purchase gold URL: %s"},
    {22, "", "Overrided Harcove payment conf URL: %s"},
    {23, "https://" KOVALA2_AUTH_HOST "/login_ostrel.php", "Overrided Ostrel login URL: %s"},
};

// In the order of KoSession::Service.
const char *const serviceDefaults[KoSession::SVC_COUNT] = {
    "https://" KOVALA2_API_HOST,
    "https://" KOVALA2_PURCHASE_HOST,
    "https://" KOVALA2_STATS_HOST,
    "https://" KOVALA2_ONLINE_HOST,
};

bool nonEmpty(const char *text)
{
  return text && *text;
}

// Deadlines are held within +-2^62 ns (about 146 years) of the clock's
// origin, so that the sums below never overflow whatever a reply says.
constexpr int64_t deadlineBound = int64_t(1) << 62;
constexpr int64_t nsPerSecond = 1000000000;

// The deadline `seconds` from now on the library clock.
int64_t tokenDeadline(int64_t seconds)
{
  const int64_t now = KoClock::get().nowNs();
  const int64_t room = seconds >= 0 ? (deadlineBound - now) / nsPerSecond : (-deadlineBound - now) / nsPerSecond;
  if (seconds >= 0 ? seconds >= room : seconds <= room) return seconds >= 0 ? deadlineBound : -deadlineBound;
  return now + seconds * nsPerSecond;
}

std::string lowerAscii(std::string text)
{
  for (char &c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

// The hosts of every service address the session knows by default: the
// sites a short token may be shown to unless a deployment says otherwise.
std::set<std::string> defaultSignInHosts()
{
  std::set<std::string> hosts;
  for (const EndpointRow &row : endpointRows)
    if (row.option && *row.defaultText) hosts.insert(lowerAscii(KoUrl(row.defaultText).host()));
  for (const char *base : serviceDefaults) hosts.insert(lowerAscii(KoUrl(base).host()));
  return hosts;
}
} // namespace

KoSession::KoSession() : signInHosts(defaultSignInHosts())
{
  for (uint32_t i = 0; i < EP_COUNT; ++i) endpoints[i] = endpointRows[i].defaultText;
  for (uint32_t i = 0; i < SVC_COUNT; ++i) services[i] = serviceDefaults[i];
}

std::string KoSession::defaultServiceBase(Service which)
{
  return which < SVC_COUNT ? serviceDefaults[which] : "";
}

std::string KoSession::serviceUrl(Service which, const std::string &path) const
{
  std::lock_guard<const KoCriticalSection> guard(lock);
  return which < SVC_COUNT ? std::string(KoUrl::combine(services[which], path)) : std::string();
}

void KoSession::setServiceBase(Service which, const char *base)
{
  std::lock_guard<const KoCriticalSection> guard(lock);
  if (which < SVC_COUNT) services[which] = nonEmpty(base) ? base : serviceDefaults[which];
}

bool KoSession::signInAllowed(const std::string &address) const
{
  const size_t sep = address.find("://");
  if (sep == std::string::npos || lowerAscii(address.substr(0, sep)) != "https") return false;
  const size_t from = sep + 3;
  const size_t end = address.find_first_of("/?#", from);
  const std::string authority = address.substr(from, end == std::string::npos ? std::string::npos : end - from);
  // User information or a backslash would let a browser find another host
  // behind a listed one ("https://listed:@elsewhere/").
  if (authority.find_first_of("@\\") != std::string::npos) return false;
  std::string host = authority;
  const size_t colon = authority.rfind(':');
  if (colon != std::string::npos)
  {
    const std::string port = authority.substr(colon + 1);
    if (port.empty() || port.find_first_not_of("0123456789") != std::string::npos) return false;
    host = authority.substr(0, colon);
  }
  if (host.empty()) return false;
  std::lock_guard<const KoCriticalSection> guard(lock);
  return signInHosts.count(lowerAscii(host)) != 0;
}

void KoSession::setPageOpener(std::function<void(const std::string &)> opener)
{
  std::lock_guard<const KoCriticalSection> guard(lock);
  pageOpener = std::move(opener);
}

void KoSession::openPage(const std::string &address)
{
  std::function<void(const std::string &)> opener;
  {
    std::lock_guard<const KoCriticalSection> guard(lock);
    opener = pageOpener;
  }
  if (opener) opener(address);
}

void KoSession::onLogin(const std::string &login, const std::string &nick, const std::string &userId, const std::string &token,
                        const std::string &tags, const std::string &language, int64_t tokenExp)
{
  std::lock_guard<const KoCriticalSection> guard(lock);
  state |= 1;
  who.login = login;
  who.nick = nick;
  who.userId = userId;
  who.token = token;
  who.tags = tags;
  who.language = language;
  who.tokenDeadlineNs = tokenDeadline(tokenExp);
}

void KoSession::onNewToken(const std::string &token, int64_t tokenExp)
{
  std::lock_guard<const KoCriticalSection> guard(lock);
  who.token = token;
  who.tokenDeadlineNs = tokenDeadline(tokenExp);
}

void KoSession::onNewTags(const std::string &tags)
{
  std::lock_guard<const KoCriticalSection> guard(lock);
  who.tags = tags;
}

KoSession::Identity KoSession::identity() const
{
  std::lock_guard<const KoCriticalSection> guard(lock);
  return who;
}

std::string KoSession::token() const
{
  std::lock_guard<const KoCriticalSection> guard(lock);
  return who.token;
}

std::string KoSession::userId() const
{
  std::lock_guard<const KoCriticalSection> guard(lock);
  return who.userId;
}

bool KoSession::loggedIn() const
{
  std::lock_guard<const KoCriticalSection> guard(lock);
  return (state & 1) != 0;
}

void KoSession::onHarcovePaymentConf(float rate)
{
  std::lock_guard<const KoCriticalSection> guard(lock);
  goldRate = rate;
}

float KoSession::harcoveGoldRate() const
{
  std::lock_guard<const KoCriticalSection> guard(lock);
  return goldRate;
}

uint32_t KoSession::getHarcoveZoneIdSync()
{
  std::lock_guard<const KoCriticalSection> guard(lock);
  return harcoveZoneId;
}

std::string KoSession::defaultEndpoint(Endpoint which)
{
  return which < EP_COUNT ? endpointRows[which].defaultText : "";
}

std::string KoSession::endpoint(Endpoint which) const
{
  std::lock_guard<const KoCriticalSection> guard(lock);
  return which < EP_COUNT ? endpoints[which] : std::string();
}

std::string KoSession::getAuthFailbackUrl(const std::string &path) const
{
  KoUrl url(endpoint(EP_FAILBACK_IP));
  url.setProto("https");
  url.append(path);
  return url;
}

bool KoSession::failbackEnabled() const
{
  std::lock_guard<const KoCriticalSection> guard(lock);
  return failback;
}

uint32_t KoSession::blockingTimeout() const
{
  uint32_t limit;
  {
    std::lock_guard<const KoCriticalSection> guard(lock);
    limit = blockingLimit;
  }
  const uint32_t client = KoHttp::self().totalTimeout;
  return client && client < limit ? client : limit;
}

uint32_t KoSession::requestConnectTimeout() const
{
  std::lock_guard<const KoCriticalSection> guard(lock);
  return reqConnectTimeout;
}

uint32_t KoSession::requestTotalTimeout() const
{
  std::lock_guard<const KoCriticalSection> guard(lock);
  return reqTotalTimeout;
}

int KoSession::getStateSync()
{
  std::lock_guard<const KoCriticalSection> guard(lock);
  return int(state);
}

Kovala2Status KoSession::setOptionIntSync(Kovala2SessionOptions option, int value)
{
  std::lock_guard<const KoCriticalSection> guard(lock);
  KoHttp &http = KoHttp::self();
  switch (option)
  {
    case KOVALA2_OPT_CONNECT_TIMEOUT:
      http.connectTimeout = uint32_t(value);
      reqConnectTimeout = uint32_t(value);
      return KOVALA2_OK;
    case KOVALA2_OPT_TOTAL_TIMEOUT:
      http.totalTimeout = uint32_t(value);
      reqTotalTimeout = uint32_t(value);
      return KOVALA2_OK;
    case KOVALA2_OPT_REQUEST_CONNECT_TIMEOUT:
      reqConnectTimeout = uint32_t(value);
      return KOVALA2_OK;
    case KOVALA2_OPT_REQUEST_TOTAL_TIMEOUT:
      reqTotalTimeout = uint32_t(value);
      return KOVALA2_OK;
    case KOVALA2_OPT_VERBOSE:
      http.verbose = value != 0;
      return KOVALA2_OK;
    case KOVALA2_OPT_FAILBACK:
      failback = value != 0;
      return KOVALA2_OK;
    case KOVALA2_OPT_BLOCKING_TIMEOUT:
      if (value < 0) return KOVALA2_WRONG;
      blockingLimit = value ? uint32_t(value) : defaultBlockingTimeout;
      return KOVALA2_OK;
    default:
      return KOVALA2_WRONG;
  }
}

Kovala2Status KoSession::setOptionStringSync(Kovala2SessionOptions option, const char *value)
{
  std::lock_guard<const KoCriticalSection> guard(lock);
  for (uint32_t i = 0; i < EP_COUNT; ++i)
  {
    const EndpointRow &row = endpointRows[i];
    if (!row.option || row.option != int(option)) continue;
    endpoints[i] = nonEmpty(value) ? std::string(value) : std::string(row.defaultText);
    KoDebug::out(row.logFormat, endpoints[i].c_str());
    // The Harcove payment addresses are kept, yet their setter has always
    // answered "wrong"; callers rely on that.
    return option == KOVALA2_OPT_HARCOVE_PURCHASE_GOLD_URL || option == KOVALA2_OPT_HARCOVE_PAYMENT_CONF_URL ? KOVALA2_WRONG
                                                                                                             : KOVALA2_OK;
  }
  return KOVALA2_WRONG;
}

Kovala2Status KoSession::setOptionStringsSync(Kovala2SessionOptions option, const char *const *values, uint32_t count)
{
  if (!values) return KOVALA2_WRONG;
  if (option == KOVALA2_OPT_SIGN_IN_HOSTS)
  {
    std::set<std::string> hosts;
    for (uint32_t i = 0; i < count; ++i)
    {
      if (!nonEmpty(values[i])) return KOVALA2_WRONG;
      hosts.insert(lowerAscii(values[i]));
    }
    std::lock_guard<const KoCriticalSection> guard(lock);
    signInHosts = std::move(hosts);
    return KOVALA2_OK;
  }
  // The others are process-wide client tables: no session state, so no
  // session lock.
  KoHttp &http = KoHttp::self();
  switch (option)
  {
    case KOVALA2_OPT_CA_CERTIFICATE:
      if (count < 2 || !nonEmpty(values[0])) return KOVALA2_WRONG;
      http.caCertificates[values[0]] = KoPath(values[1] ? values[1] : "");
      return KOVALA2_OK;
    case KOVALA2_OPT_DNS_SERVERS:
    {
      std::set<std::string> servers;
      for (uint32_t i = 0; i < count; ++i)
      {
        if (!nonEmpty(values[i])) return KOVALA2_WRONG;
        servers.insert(values[i]);
      }
      http.dnsServers = std::move(servers);
      return KOVALA2_OK;
    }
    default:
      return KOVALA2_WRONG;
  }
}

bool KoSession::running(uint32_t id) const
{
  std::lock_guard<const KoCriticalSection> guard(lock);
  return id < actionCount && slots[id] != nullptr;
}

void KoSession::registerAction(uint32_t id, AsyncAction *action)
{
  std::lock_guard<const KoCriticalSection> guard(lock);
  if (id < actionCount) slots[id] = action;
}

void KoSession::unregisterAction(uint32_t id, AsyncAction *action)
{
  std::lock_guard<const KoCriticalSection> guard(lock);
  if (id < actionCount && slots[id] == action) slots[id] = nullptr;
}

void KoSession::free()
{
  {
    std::lock_guard<const KoCriticalSection> guard(lock);
    for (uint32_t i = 0; i < actionCount; ++i)
    {
      if (!slots[i]) continue;
      KoDebug::out("Action %d is active, stop it", int(i));
      slots[i]->stop();
    }
  }
  // Actions leave their slots on the threads that finish them.
  for (;;)
  {
    AsyncAction *copy[actionCount];
    {
      std::lock_guard<const KoCriticalSection> guard(lock);
      for (uint32_t i = 0; i < actionCount; ++i) copy[i] = slots[i];
    }
    int busy = -1;
    for (uint32_t i = 0; i < actionCount && busy < 0; ++i)
      if (copy[i]) busy = int(i);
    if (busy < 0) break;
    KoDebug::out("Action %d is still active, waiting more", busy);
    KoSystem::sleep(100);
  }
  delete this;
}

bool KoSession::getDescFilePath(const char *folder, const char *project, KoPath &path) const
{
  path = KoPath::combine(KoPath(folder ? folder : ""), project ? project : "");
  path.setExt("kop");
  return KoFs::fileExists(path);
}
