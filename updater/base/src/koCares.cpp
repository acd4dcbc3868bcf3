// DNS pre-resolution: one c-ares channel per call, driven on the calling
// thread with poll until every lookup has ended.
#include "koCares.h"
#include "koDebug.h"
#include "koStr.h"

#include <ares.h>
#include <curl/curl.h>

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <poll.h>
#include <stdio.h>

#include <list>
#include <mutex>

namespace
{
struct Lookup
{
  std::string url;
  std::string host;
  int port = 0;
  curl_slist **list = nullptr;
};

// ares_library_init is not thread-safe and request threads resolve at the
// same time, so the library is set up once for the process and never torn
// down while a request thread might still use it.
bool caresReady()
{
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = ares_library_init(ARES_LIB_INIT_ALL) == ARES_SUCCESS; });
  return ready;
}

int schemePort(const std::string &scheme)
{
  servent entry;
  servent *found = nullptr;
  char buf[1024];
  if (getservbyname_r(scheme.c_str(), "tcp", &entry, buf, sizeof(buf), &found) == 0 && found) return ntohs(found->s_port);
  return 443;
}

// Takes the host and port from a URL. A URL whose authority holds more than
// "host" or "host:port" (user information, a malformed port) is left to
// libcurl's own resolver.
bool parseUrl(const std::string &url, Lookup &lookup)
{
  std::string scheme = "https";
  size_t hostPos = 0;
  const size_t sep = url.find("://");
  if (sep != std::string::npos)
  {
    scheme = url.substr(0, sep < 15 ? sep : 15);
    hostPos = sep + 3;
  }
  size_t hostEnd = url.find('/', hostPos);
  if (hostEnd == std::string::npos) hostEnd = url.size();
  std::string authority = url.substr(hostPos, hostEnd - hostPos);
  if (authority.size() > 255) authority.resize(255);

  int port = -1;
  const size_t colon = authority.find(':');
  if (colon != std::string::npos)
  {
    const std::string digits = authority.substr(colon + 1);
    if (digits.empty() || digits.size() > 5) return false;
    port = 0;
    for (char c : digits)
    {
      if (c < '0' || c > '9') return false;
      port = port * 10 + (c - '0');
    }
    if (port == 0 || port > 65535) return false;
    authority.resize(colon);
  }
  if (authority.empty()) return false;
  lookup.url = url;
  lookup.host = authority;
  lookup.port = port > 0 ? port : schemePort(scheme);
  return true;
}

void onHost(void *arg, int status, int /*timeouts*/, hostent *answer)
{
  Lookup *lookup = static_cast<Lookup *>(arg);
  if (status != ARES_SUCCESS || !answer)
  {
    KoDebug::out("%s: %s", lookup->url.c_str(), ares_strerror(status));
    return;
  }
  for (char **addr = answer->h_addr_list; addr && *addr; ++addr)
  {
    char text[INET6_ADDRSTRLEN];
    if (!inet_ntop(answer->h_addrtype, *addr, text, sizeof(text))) continue;
    std::string entry = lookup->host + ":" + std::to_string(lookup->port) + ":" + text;
    if (curl_slist *grown = curl_slist_append(*lookup->list, entry.c_str())) *lookup->list = grown;
  }
}

// Runs the channel until c-ares has no socket left to watch. poll, unlike
// select, copes with descriptors above FD_SETSIZE, which a process holding a
// BitTorrent session easily reaches.
void runChannel(ares_channel channel)
{
  for (;;)
  {
    ares_socket_t socks[ARES_GETSOCK_MAXNUM];
    const int bits = ares_getsock(channel, socks, ARES_GETSOCK_MAXNUM);
    pollfd fds[ARES_GETSOCK_MAXNUM];
    nfds_t count = 0;
    for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i)
    {
      short events = 0;
      if (ARES_GETSOCK_READABLE(bits, i)) events |= POLLIN;
      if (ARES_GETSOCK_WRITABLE(bits, i)) events |= POLLOUT;
      if (!events) continue;
      fds[count].fd = socks[i];
      fds[count].events = events;
      fds[count].revents = 0;
      ++count;
    }
    if (count == 0) return;

    timeval tv;
    int waitMs = 1000;
    if (timeval *next = ares_timeout(channel, nullptr, &tv)) waitMs = int(next->tv_sec * 1000 + (next->tv_usec + 999) / 1000);
    const int ready = poll(fds, count, waitMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0)
    {
      // Let c-ares retry or expire the queries whose time has come.
      ares_process_fd(channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
      continue;
    }
    for (nfds_t i = 0; i < count; ++i)
    {
      const short ev = fds[i].revents;
      if (!ev) continue;
      const ares_socket_t readFd = (ev & (POLLIN | POLLERR | POLLHUP)) ? fds[i].fd : ARES_SOCKET_BAD;
      const ares_socket_t writeFd = (ev & (POLLOUT | POLLERR | POLLHUP)) ? fds[i].fd : ARES_SOCKET_BAD;
      ares_process_fd(channel, readFd, writeFd);
    }
  }
}
} // namespace

curl_slist *dns_resolve_cares(const std::set<std::string> &urls, const std::set<std::string> &servers)
{
  if (urls.empty() || servers.empty()) return nullptr;
  if (!caresReady()) return nullptr;

  ares_channel channel;
  if (ares_init(&channel) != ARES_SUCCESS) return nullptr;
  // Never fall back to the system's servers: without the given list no
  // lookup is made, and libcurl resolves the name itself.
  const std::string serverList = KoStr::implode(servers, ',');
  // c-ares takes an empty list as "keep the system's servers".
  if (serverList.empty() || ares_set_servers_ports_csv(channel, serverList.c_str()) != ARES_SUCCESS)
  {
    ares_destroy(channel);
    return nullptr;
  }

  curl_slist *list = nullptr;
  // Contexts stay alive until the channel is gone: destroying it completes
  // any unfinished lookup through its callback.
  std::list<Lookup> lookups;
  for (const std::string &url : urls)
  {
    Lookup lookup;
    if (!parseUrl(url, lookup)) continue;
    lookup.list = &list;
    lookups.push_back(std::move(lookup));
    ares_gethostbyname(channel, lookups.back().host.c_str(), AF_INET, onHost, &lookups.back());
  }
  runChannel(channel);
  ares_destroy(channel);
  return list;
}
