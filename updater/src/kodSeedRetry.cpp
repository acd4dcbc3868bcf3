// Back-off and giving up of a download's web seeds; see kodSeedRetry.h.
#include "kodSeedRetry.h"

#include <algorithm>

void KodSeedRetry::added(const std::string &url, int64_t now)
{
  Seed &s = seeds[url];
  s.since = now;
  s.retryAt = -1;
}

bool KodSeedRetry::failed(const std::string &url, const std::string &error, int64_t now)
{
  Seed &s = seeds[url];
  if (!error.empty()) s.lastError = error;
  // Already waiting or given up: the same failure seen twice (an error and
  // then the seed's removal) counts once.
  if (s.givenUp || s.retryAt >= 0) return false;
  if (s.failures && now - s.since >= LONGEST_WAIT_MS) s.failures = 0;
  ++s.failures;
  if (s.failures >= giveUp)
  {
    s.givenUp = true;
    return true;
  }
  int64_t wait = FIRST_WAIT_MS;
  for (uint32_t i = 1; i < s.failures && wait < LONGEST_WAIT_MS; ++i) wait *= 2;
  s.retryAt = now + std::min(wait, LONGEST_WAIT_MS);
  return false;
}

std::vector<std::string> KodSeedRetry::due(int64_t now)
{
  std::vector<std::string> out;
  for (auto &[url, s] : seeds)
    if (!s.givenUp && s.retryAt >= 0 && now >= s.retryAt)
    {
      s.retryAt = -1;
      s.since = now;
      out.push_back(url);
    }
  return out;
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

uint32_t KodSeedRetry::failures(const std::string &url) const
{
  auto it = seeds.find(url);
  return it == seeds.end() ? 0 : it->second.failures;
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
