// Stream checks. The piece sizes come from a fixed generator, so a seed is
// the same sequence of reads and skips everywhere.
#include <testSupport/streamChecks.h>

#include <algorithm>

namespace testsupport
{
std::string read_in_random_pieces(IGenLoad &r, const Bytes &expect, uint32_t seed, bool skips)
{
  size_t pos = 0;
  Bytes buf;
  while (pos < expect.size())
  {
    seed = seed * 1664525u + 1013904223u;
    unsigned pick = seed >> 8;
    size_t n = pick % 4 == 0 ? pick % 9000 + 1 : pick % 4 == 1 ? pick % 2100 + 1 : pick % 64 + 1;
    n = std::min(n, expect.size() - pos);
    if (skips && pick % 7 == 0)
    {
      r.seekrel((int)n);
      pos += n;
      continue;
    }
    buf.resize(n);
    r.read(buf.data(), (int)n);
    if (!std::equal(buf.begin(), buf.end(), expect.begin() + pos))
      return "differs at " + std::to_string(pos) + ", " + std::to_string(n) + " bytes";
    pos += n;
  }
  return "";
}
} // namespace testsupport
