// KodSeedRetry: what a download remembers of the web seeds it added, so that
// one that fails comes back, and one that keeps failing is let go.
//
// A failure (an error the engine reported for the seed, or the seed gone
// from the torrent: dropped or banned) makes the seed wait before it is
// added again: 30 s after the first failure, doubling up to 10 min. A seed
// that failed `giveUp` times in a row is given up; a spell as long as the
// longest wait without a failure ends the row. Times are milliseconds of
// any monotonic clock; the caller asks `due` and re-adds what it returns.
#pragma once

#include <map>
#include <stdint.h>
#include <string>
#include <vector>

class KodSeedRetry
{
public:
  static constexpr int64_t FIRST_WAIT_MS = 30000;
  static constexpr int64_t LONGEST_WAIT_MS = 600000;

  explicit KodSeedRetry(uint32_t giveUp = 5) : giveUp(giveUp ? giveUp : 1) {}

  void added(const std::string &url, int64_t now);
  // Returns true when this failure gave the seed up.
  bool failed(const std::string &url, const std::string &error, int64_t now);
  // Seeds whose wait is over, now marked as added again.
  std::vector<std::string> due(int64_t now);

  std::vector<std::string> urls() const;
  bool known(const std::string &url) const { return seeds.count(url) != 0; }
  // Waiting for its re-add, or given up: not expected in the torrent.
  bool away(const std::string &url) const;
  bool givenUp(const std::string &url) const;
  uint32_t failures(const std::string &url) const;
  // "url (last error: ...)" for every seed, for an error text.
  std::string describe() const;

private:
  struct Seed
  {
    uint32_t failures = 0; // in a row
    int64_t since = 0;     // added (again) at
    int64_t retryAt = -1;  // waiting until; -1 when in the torrent
    bool givenUp = false;
    std::string lastError;
  };
  std::map<std::string, Seed> seeds;
  uint32_t giveUp;
};
