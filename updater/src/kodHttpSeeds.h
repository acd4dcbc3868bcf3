// KodHttpSeeds: the downloader's registry of HTTP/CDN web seeds, shared by
// all of its projects.
//
// Seeds are base addresses, identified by their position in the list (ids
// never change). Each seed sits in at most one tier: -1 the forced seeds,
// offered before all others; 0 the high-band seeds, handed out only on their
// own; 1 and up the ordinary seeds, lower tiers first. A handed-out seed is
// marked in use for the tier it came from until it is recalled; a slow one
// is recalled into a later tier. Handed-out addresses carry the project and
// version behind the base address, so queries by address match a seed whose
// base address the address begins with (the first such seed in list order).
//
// Every operation holds the registry's lock: it is reached from the
// downloader's settings, from action threads and from the BitTorrent
// engine's thread.
#pragma once

#include "koCriticalSection.h"
#include "koUrl.h"

#include <climits>
#include <map>
#include <set>
#include <stdint.h>
#include <string>
#include <vector>

class KodHttpSeeds
{
public:
  static constexpr uint32_t NONE = 0xFFFFFFFFu;
  static constexpr int32_t FORCED_TIER = -1;
  static constexpr int32_t HIGH_TIER = 0;
  static constexpr int32_t NO_TIER = INT32_MIN;

  // An ordinary seed; a tier of 0 or below becomes 1.
  void add(const std::string &address, int32_t tier);
  void addHigh(const std::string &address);
  // Registers the seed, or moves a known one, into the tier. Marks of use
  // are left as they are.
  void addSeed(const std::string &address, int32_t tier);
  bool isHighSeed(const std::string &address) const;
  // Ids the registry never gave are ignored.
  void retierSeed(uint32_t id, int32_t tier);
  // Takes back the mark of the lowest tier that holds one for the seed.
  uint32_t recall(const std::string &address);
  // Takes the seed back and moves it maxTier tiers later.
  void recallLowerTier(const std::string &address);
  // A seed of the tier that is not in use for it, picked at random; nothing
  // is marked.
  uint32_t getFreeSeedId(int32_t tier) const;
  // Picks and marks a free seed of the tier: its address with both parts.
  std::string getFreeSeed(int32_t tier, const std::string &first, const std::string &second);
  // The next ordinary seed, forced ones first; never a high-band one.
  std::string getSeed(const std::string &first, const std::string &second);
  std::string getHighSeed(const std::string &first, const std::string &second);

  // For the balancer's bookkeeping and for tests.
  int32_t getMaxTier() const;
  // The tier that holds the seed, or NO_TIER.
  int32_t tierOf(uint32_t id) const;
  std::string address(uint32_t id) const;

private:
  uint32_t findSeed(const std::string &address) const;
  uint32_t freeSeedId(int32_t tier) const;
  std::string mark(int32_t tier, uint32_t id, const std::string &first, const std::string &second);
  void moveSeed(uint32_t id, int32_t tier);
  int32_t findTier(uint32_t id) const;

  std::vector<KoUrl> seeds;
  std::map<int32_t, std::set<uint32_t>> tiers; // a tier that empties stays
  std::map<int32_t, std::set<uint32_t>> inUse;
  int32_t maxTier = 0; // the highest tier ever added to; never lowered
  KoCriticalSection lock;
};
