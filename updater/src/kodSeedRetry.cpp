// Back-off and giving up of a download's web seeds, and the bans of its
// sources; see kodSeedRetry.h.
#include "kodSeedRetry.h"

#include <algorithm>
#include <arpa/inet.h>
#include <netdb.h>
#include <string.h>
#include <sys/socket.h>

void KodSeedRetry::added(const std::string &url, int64_t now)
{
  // A re-add goes through the same entry: failures, lastError and givenUp stay as they were, so
  // the row of failures goes on across re-adds and a seed that was given up stays so.
  Seed &s = seeds[url];
  s.since = now;
  s.retryAt = -1;
}

std::string KodSeedRetry::match(const std::string &address) const
{
  if (seeds.count(address)) return address;
  if (!address.empty() && address.back() == '/')
  {
    const std::string bare = address.substr(0, address.size() - 1);
    if (seeds.count(bare)) return bare;
  }
  else if (seeds.count(address + "/"))
    return address + "/";
  return {};
}

bool KodSeedRetry::failed(const std::string &address, const std::string &error, int64_t now)
{
  const std::string url = match(address);
  // An address that matches no seed gets an entry of its own under that address, which urls() and
  // describe() list from then on.
  Seed &s = seeds[url.empty() ? address : url];
  if (!error.empty()) s.lastError = error;
  // Already waiting or given up: the same failure seen twice (an error and
  // then the seed's removal) counts once.
  if (s.givenUp || s.retryAt >= 0) return false;
  // The spell is measured from the last time the seed was added, not from its last failure, so
  // time spent waiting does not count towards it.
  if (s.failures && now - s.since >= LONGEST_WAIT_MS) s.failures = 0;
  ++s.failures;
  // With the defaults, failures one to four wait 30, 60, 120 and 240 s, and the fifth gives the
  // seed up without setting a wait.
  if (s.failures >= giveUp)
  {
    s.givenUp = true;
    return true;
  }
  int64_t wait = firstWait;
  for (uint32_t i = 1; i < s.failures && wait < LONGEST_WAIT_MS; ++i) wait *= 2;
  // The doubling may step over the limit before the loop stops: from 30 s the seventh failure in a
  // row would reach 960 s, which is cut to 600 s here.
  s.retryAt = now + std::min(wait, LONGEST_WAIT_MS);
  return false;
}

std::vector<std::string> KodSeedRetry::due(int64_t now)
{
  std::vector<std::string> out;
  for (auto &[url, s] : seeds)
    if (!s.givenUp && s.retryAt >= 0 && now >= s.retryAt)
    {
      // The wait ends before the caller has re-added the seed. From here on failed() counts a new
      // failure again, and presentFor() measures from now.
      s.retryAt = -1;
      s.since = now;
      out.push_back(url);
    }
  return out;
}

bool KodSeedRetry::banned(const std::string &source, int64_t now)
{
  const std::string url = match(source);
  const std::string key = url.empty() ? source : url;
  Ban &b = bans[key];
  // Whoever it names, the ban may have hit an honest source: the engine's
  // record of who sent what does not always name the right one.
  banSeen = true;
  // The engine reports a ban for each piece of the source's it judged: one
  // spell of bans counts once.
  if (b.forGood || b.waiting) return false;
  // A spell as long as the longest wait without a ban ends the row.
  if (b.row && now - b.lastBan >= LONGEST_WAIT_MS) b.row = 0;
  b.lastBan = now;
  ++b.row;
  b.waiting = true;
  // This sets the seed's wait like any other failure, and changes only lastError if the seed is
  // already waiting. A peer matches no seed and has just its Ban entry.
  if (!url.empty()) failed(url, "banned for bad data", now);
  if (b.row < BANS_TO_GIVE_UP) return false;
  // Later bans of this source stop at the forGood test above, so true is returned once per source.
  b.forGood = true;
  b.waiting = false;
  if (!url.empty())
  {
    // failed() may have left the seed waiting with failures to spare: three bans come before the
    // default five failures. Giving it up here keeps due() from returning it.
    Seed &s = seeds[url];
    s.givenUp = true;
    s.retryAt = -1;
  }
  return true;
}

bool KodSeedRetry::anyBan() const
{
  return banSeen;
}

std::vector<std::string> KodSeedRetry::recover(int64_t now)
{
  std::vector<std::string> out;
  for (auto &[key, b] : bans)
  {
    if (!b.waiting) continue;
    b.waiting = false;
    auto it = seeds.find(key);
    // Setting the time to now lets due() return the seed when it is called with this time or a
    // later one. Seeds that were given up, or that are already back, are left alone.
    if (it != seeds.end() && !it->second.givenUp && it->second.retryAt >= 0) it->second.retryAt = now;
    out.push_back(key);
  }
  return out;
}

bool KodSeedRetry::bannedForGood(const std::string &source) const
{
  const std::string url = match(source);
  auto it = bans.find(url.empty() ? source : url);
  return it != bans.end() && it->second.forGood;
}

std::vector<std::string> KodSeedRetry::urls() const
{
  std::vector<std::string> out;
  for (const auto &entry : seeds) out.push_back(entry.first);
  return out;
}

bool KodSeedRetry::away(const std::string &url) const
{
  auto it = seeds.find(url);
  return it != seeds.end() && (it->second.givenUp || it->second.retryAt >= 0);
}

bool KodSeedRetry::givenUp(const std::string &url) const
{
  auto it = seeds.find(url);
  return it != seeds.end() && it->second.givenUp;
}

bool KodSeedRetry::presentFor(const std::string &url, int64_t now, int64_t ms) const
{
  auto it = seeds.find(url);
  return it != seeds.end() && !it->second.givenUp && it->second.retryAt < 0 && now - it->second.since >= ms;
}

uint32_t KodSeedRetry::failures(const std::string &url) const
{
  auto it = seeds.find(url);
  return it == seeds.end() ? 0 : it->second.failures;
}

std::string KodSeedRetry::lastError(const std::string &url) const
{
  auto it = seeds.find(url);
  return it == seeds.end() ? std::string() : it->second.lastError;
}

std::string KodSeedRetry::describe() const
{
  std::string out;
  for (const auto &[url, s] : seeds)
  {
    if (!out.empty()) out += ", ";
    out += url + " (last error: " + (s.lastError.empty() ? "none" : s.lastError) + ")";
  }
  return out;
}

std::set<std::string> KodSeedRetry::endpointsOf(const std::string &url)
{
  std::set<std::string> out;
  const size_t scheme = url.find("://");
  const std::string proto = scheme == std::string::npos ? "http" : url.substr(0, scheme);
  std::string rest = scheme == std::string::npos ? url : url.substr(scheme + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const size_t at = rest.rfind('@'); at != std::string::npos) rest = rest.substr(at + 1);
  std::string host = rest, port = proto == "https" ? "443" : "80";
  // An IPv6 address in brackets has colons of its own, so the port is looked for after the closing
  // bracket only.
  if (!rest.empty() && rest[0] == '[')
  {
    const size_t close = rest.find(']');
    if (close == std::string::npos) return out;
    host = rest.substr(1, close - 1);
    if (close + 1 < rest.size() && rest[close + 1] == ':') port = rest.substr(close + 2);
  }
  else if (const size_t colon = rest.rfind(':'); colon != std::string::npos)
  {
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
  }
  if (host.empty() || port.empty()) return out;
  addrinfo hints;
  memset(&hints, 0, sizeof(hints));
  // Without a socket type getaddrinfo lists the same address once per type. The family stays zero,
  // which asks for IPv4 and IPv6 alike. The call may block on a name lookup.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *list = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &list) != 0) return out;
  for (addrinfo *a = list; a; a = a->ai_next)
  {
    char text[INET6_ADDRSTRLEN] = "";
    uint16_t p = 0;
    if (a->ai_family == AF_INET)
    {
      const sockaddr_in *in = reinterpret_cast<const sockaddr_in *>(a->ai_addr);
      inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text));
      p = ntohs(in->sin_port);
    }
    else if (a->ai_family == AF_INET6)
    {
      const sockaddr_in6 *in = reinterpret_cast<const sockaddr_in6 *>(a->ai_addr);
      inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof(text));
      p = ntohs(in->sin6_port);
    }
    else
      continue;
    // IPv6 addresses are written without brackets, so "[::1]:80" comes out as "::1:80".
    out.insert(std::string(text) + ":" + std::to_string(p));
  }
  freeaddrinfo(list);
  return out;
}
