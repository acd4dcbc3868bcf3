// KodSeedRetry: what a download remembers of the web seeds it added, so that
// one that fails comes back, and one that keeps failing is let go; and of
// the sources the engine banned for bad data, so that an honest one banned
// for a liar's blocks comes back, and a liar is let go.
//
// A failure (an error the engine reported for the seed, or the seed gone
// from the torrent: dropped or banned) makes the seed wait before it is
// added again: the first wait (30 s unless told) after the first failure,
// doubling up to 10 min. A seed that failed `giveUp` times in a row is given
// up; a spell as long as the longest wait without a failure ends the row.
// Times are milliseconds of any monotonic clock; the caller asks `due` and
// re-adds what it returns.
//
// The engine reports a seed by the address it asks, which may end in a "/"
// the seed was added without (or the reverse): `match` finds the seed either
// way.
//
// Bans: a source (a web seed by its address, a peer as "ip:port") banned
// three times in a row is given up for good; the engine reports a ban per
// piece it judged, so the bans before the next `recover` count once, and a
// spell of the longest wait without a ban ends the row. `recover` ends the
// wait of the banned web seeds at once and names the banned sources that
// may come back.
#pragma once

#include <map>
#include <set>
#include <stdint.h>
#include <string>
#include <vector>

class KodSeedRetry
{
public:
  static constexpr int64_t FIRST_WAIT_MS = 30000;
  static constexpr int64_t LONGEST_WAIT_MS = 600000;
  static constexpr uint32_t BANS_TO_GIVE_UP = 3;

  explicit KodSeedRetry(uint32_t giveUp = 5, int64_t firstWaitMs = FIRST_WAIT_MS)
      : giveUp(giveUp ? giveUp : 1), firstWait(firstWaitMs > 0 ? firstWaitMs : 1)
  {
  }

  void added(const std::string &url, int64_t now);
  // The known seed an address of the engine's stands for: the same address,
  // or the same but for one trailing "/"; empty for none.
  std::string match(const std::string &address) const;
  // Returns true when this failure gave the seed up. The address is matched.
  bool failed(const std::string &address, const std::string &error, int64_t now);
  // Seeds whose wait is over, now marked as added again.
  std::vector<std::string> due(int64_t now);

  // The engine banned the source. True when this ban gave it up.
  bool banned(const std::string &source, int64_t now);
  // Whether the engine banned a source since the download started.
  bool anyBan() const;
  // Ends those waits: banned web seeds are due at once. Returns the sources
  // concerned.
  std::vector<std::string> recover(int64_t now);
  // Banned three times in a row.
  bool bannedForGood(const std::string &source) const;

  std::vector<std::string> urls() const;
  bool known(const std::string &address) const { return !match(address).empty(); }
  // Waiting for its re-add, or given up: not expected in the torrent.
  bool away(const std::string &url) const;
  bool givenUp(const std::string &url) const;
  // In the torrent, and since at least ms: long enough to have delivered.
  bool presentFor(const std::string &url, int64_t now, int64_t ms) const;
  uint32_t failures(const std::string &url) const;
  std::string lastError(const std::string &url) const;
  // "url (last error: ...)" for every seed, for an error text.
  std::string describe() const;

  // The "ip:port" texts a seed's address may connect to: its host resolved
  // (an address in it as it is), its port or the scheme's; empty when it
  // cannot be resolved.
  static std::set<std::string> endpointsOf(const std::string &url);

private:
  struct Seed
  {
    uint32_t failures = 0; // in a row
    int64_t since = 0;     // added (again) at
    int64_t retryAt = -1;  // waiting until; -1 when in the torrent
    bool givenUp = false;
    std::string lastError;
  };
  struct Ban
  {
    uint32_t row = 0;
    int64_t lastBan = 0;
    bool waiting = false; // banned since the last recover()
    bool forGood = false;
  };
  std::map<std::string, Seed> seeds;
  std::map<std::string, Ban> bans;
  uint32_t giveUp;
  int64_t firstWait;
  bool banSeen = false;
};
