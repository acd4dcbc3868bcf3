// HTTP seed tiers: registering, handing out, recalling and re-tiering.
#include "kodHttpSeeds.h"
#include "koDebug.h"

#include <climits>
#include <mutex>
#include <stdlib.h>

namespace
{
using Guard = std::lock_guard<const KoCriticalSection>;
} // namespace

void KodHttpSeeds::add(const std::string &address, int32_t tier)
{
  addSeed(address, tier <= 0 ? 1 : tier);
}

void KodHttpSeeds::addHigh(const std::string &address)
{
  addSeed(address, HIGH_TIER);
}

void KodHttpSeeds::addSeed(const std::string &address, int32_t tier)
{
  if (address.empty()) return;
  KoUrl url(address);
  if (url.proto().empty()) url.setProto("http://");
  Guard g(lock);
  uint32_t id = NONE;
  for (uint32_t i = 0; i < seeds.size(); ++i)
    if (seeds[i] == url)
    {
      id = i;
      break;
    }
  if (id == NONE)
  {
    id = uint32_t(seeds.size());
    seeds.push_back(url);
  }
  else
    for (auto &[t, ids] : tiers) ids.erase(id);
  tiers[tier].insert(id);
  if (tier > maxTier) maxTier = tier;
}

uint32_t KodHttpSeeds::findSeed(const std::string &address) const
{
  for (uint32_t i = 0; i < seeds.size(); ++i)
    if (address.compare(0, seeds[i].size(), seeds[i]) == 0) return i;
  return NONE;
}

int32_t KodHttpSeeds::findTier(uint32_t id) const
{
  for (const auto &[t, ids] : tiers)
    if (ids.count(id)) return t;
  return NO_TIER;
}

bool KodHttpSeeds::isHighSeed(const std::string &address) const
{
  Guard g(lock);
  const auto high = tiers.find(HIGH_TIER);
  if (high == tiers.end()) return false;
  for (uint32_t id : high->second)
    if (address.compare(0, seeds[id].size(), seeds[id]) == 0) return true;
  return false;
}

void KodHttpSeeds::moveSeed(uint32_t id, int32_t tier)
{
  for (auto &[t, ids] : tiers)
    if (ids.count(id))
    {
      if (t == tier) return;
      ids.erase(id);
      break;
    }
  tiers[tier].insert(id);
}

void KodHttpSeeds::retierSeed(uint32_t id, int32_t tier)
{
  Guard g(lock);
  if (id < seeds.size()) moveSeed(id, tier);
}

uint32_t KodHttpSeeds::recall(const std::string &address)
{
  Guard g(lock);
  const uint32_t id = findSeed(address);
  if (id == NONE) return NONE;
  for (auto &[t, ids] : inUse)
    if (ids.erase(id)) break;
  return id;
}

void KodHttpSeeds::recallLowerTier(const std::string &address)
{
  Guard g(lock);
  const uint32_t id = recall(address);
  if (id == NONE)
  {
    KoDebug::out("Unknown HTTP seed %s", address.c_str());
    return;
  }
  const int32_t tier = findTier(id);
  if (tier == NO_TIER) return;
  if (tier == HIGH_TIER)
  {
    KoDebug::out("Error: try to reall highband seed %s", address.c_str());
    return;
  }
  moveSeed(id, tier + maxTier);
}

uint32_t KodHttpSeeds::freeSeedId(int32_t tier) const
{
  const auto it = tiers.find(tier);
  if (it == tiers.end()) return NONE;
  // The difference itself, never a comparison of counts: marks may outlive
  // a seed's move to another tier, and must not hide the seeds still free.
  const auto used = inUse.find(tier);
  std::vector<uint32_t> candidates;
  for (uint32_t id : it->second)
    if (used == inUse.end() || !used->second.count(id)) candidates.push_back(id);
  if (candidates.empty()) return NONE;
  return candidates[size_t(rand()) % candidates.size()];
}

uint32_t KodHttpSeeds::getFreeSeedId(int32_t tier) const
{
  Guard g(lock);
  return freeSeedId(tier);
}

std::string KodHttpSeeds::mark(int32_t tier, uint32_t id, const std::string &first, const std::string &second)
{
  inUse[tier].insert(id);
  KoUrl url = seeds[id];
  url.append(first);
  url.append(second);
  return url;
}

std::string KodHttpSeeds::getFreeSeed(int32_t tier, const std::string &first, const std::string &second)
{
  Guard g(lock);
  const uint32_t id = freeSeedId(tier);
  return id == NONE ? std::string() : mark(tier, id, first, second);
}

std::string KodHttpSeeds::getSeed(const std::string &first, const std::string &second)
{
  Guard g(lock);
  for (const auto &[tier, ids] : tiers)
  {
    if (tier == HIGH_TIER) continue;
    const uint32_t id = freeSeedId(tier);
    if (id != NONE) return mark(tier, id, first, second);
  }
  return std::string();
}

std::string KodHttpSeeds::getHighSeed(const std::string &first, const std::string &second)
{
  return getFreeSeed(HIGH_TIER, first, second);
}

int32_t KodHttpSeeds::getMaxTier() const
{
  Guard g(lock);
  return maxTier;
}

int32_t KodHttpSeeds::tierOf(uint32_t id) const
{
  Guard g(lock);
  return findTier(id);
}

std::string KodHttpSeeds::address(uint32_t id) const
{
  Guard g(lock);
  return id < seeds.size() ? std::string(seeds[id]) : std::string();
}
