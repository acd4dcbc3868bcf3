/*
 * Two searches that give the same answer: a plain loop over the ids, and a vector form that tests
 * whole combinations and then works out which one hit. The tuned form falls through from four to
 * two to one combination, passing the remaining index along in `i`.
 */
#include "accessKeyScan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <string.h>

namespace zagui
{
int key_scan_plain(const AccessKey *table, int from, uint16_t want0, uint16_t want1)
{
  for (int i = from; i >= 0; i--)
    for (uint16_t id : table[i].keys)
      if (id == want0 || id == want1) return i;
  return -1;
}

int key_scan_tuned(const AccessKey *table, int from, uint16_t want0, uint16_t want1)
{
  int i = from;
#if defined(__SSE2__)
  // Two combinations a compare, the higher one in the upper half; four a
  // turn while there are, with one compare each when one id is wanted.
  static_assert(sizeof(AccessKey) == 8, "four 16-bit ids");
  const __m128i w0 = _mm_set1_epi16((short)want0), w1 = _mm_set1_epi16((short)want1);
  const bool two = want0 != want1;
  auto hits = [&](const AccessKey *p) __attribute__((always_inline))
  {
    const __m128i v = _mm_loadu_si128((const __m128i *)p);
    __m128i eq = _mm_cmpeq_epi16(v, w0);
    if (two) eq = _mm_or_si128(eq, _mm_cmpeq_epi16(v, w1));
    return _mm_movemask_epi8(eq);
  };
  // With `from` 8 this tests 7 and 8, then 5 and 6, and goes on from 4; index 0 is left for the
  // word loop.
  for (; i >= 3; i -= 4)
  {
    const int upper = hits(&table[i - 1]), lower = hits(&table[i - 3]);
    if (!(upper | lower)) continue;
    if (upper & 0xFF00) return i;
    if (upper & 0x00FF) return i - 1;
    return lower & 0xFF00 ? i - 2 : i - 3;
  }
  for (; i >= 1; i -= 2)
    if (const int bits = hits(&table[i - 1])) return bits & 0xFF00 ? i : i - 1;
#endif
  const uint64_t LANES = 0x0001000100010001ull, lanes0 = want0 * LANES, lanes1 = want1 * LANES;
  for (; i >= 0; i--)
  {
    uint64_t v;
    memcpy(&v, table[i].keys, sizeof(v));
    const uint64_t x = v ^ lanes0, y = v ^ lanes1;
    // A lane of x or y is zero where an id matches. The borrow out of a zero lane can flag a
    // 0x0001 lane above it as well, which does no harm since any flag means the same index.
    if ((((x - LANES) & ~x) | ((y - LANES) & ~y)) & (LANES << 15)) return i;
  }
  return -1;
}
} // namespace zagui
