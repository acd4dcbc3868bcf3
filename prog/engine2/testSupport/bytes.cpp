// Byte helpers. The sample data comes from fixed linear congruential
// generators, so a given (size, seed) is the same bytes on every machine.
#include <testSupport/bytes.h>

#include <util/md5.h>

namespace testsupport
{
Bytes concat(const Bytes &a, const Bytes &b)
{
  Bytes r = a;
  r.insert(r.end(), b.begin(), b.end());
  return r;
}

void put32(Bytes &b, size_t at, uint32_t v)
{
  // Grows with zero bytes when needed: writing at 6 into 4 bytes gives 10, with bytes 4 and 5
  // zero. Lowest byte first.
  if (b.size() < at + 4) b.resize(at + 4);
  for (int i = 0; i < 4; i++) b[at + i] = (unsigned char)(v >> (8 * i));
}

uint32_t get32(const Bytes &b, size_t at)
{
  // The caller must make sure that four bytes exist at this position. The top byte is cast so that
  // its shift cannot run into the sign bit.
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | ((uint32_t)b[at + 3] << 24);
}

Bytes text_bytes(size_t n, uint32_t seed)
{
  static const char *const words[] = {"stream ", "block ", "texture ", "font ", "shader ", "dump ",  "inflate ",
                                      "the ",    "of ",    "and ",     "to ",   "data ",   "zarvo ", "\n"};
  Bytes out;
  out.reserve(n);
  while (out.size() < n)
  {
    seed = seed * 1664525u + 1013904223u;
    // Takes the upper bits, because the low bits of such a generator repeat after few steps.
    const char *w = words[(seed >> 16) % (sizeof(words) / sizeof(words[0]))];
    // The last word is cut short where needed, so the size is exactly n.
    for (; *w && out.size() < n; w++) out.push_back((unsigned char)*w);
  }
  return out;
}

Bytes random_bytes(size_t n, uint32_t seed)
{
  Bytes out(n);
  for (auto &b : out)
  {
    seed = seed * 1103515245u + 12345u;
    b = (unsigned char)(seed >> 23);
  }
  return out;
}

Bytes md5_of(const Bytes &b)
{
  md5_state_t st;
  md5_init(&st);
  // The length is passed as int, so the input must stay below 2 GiB.
  md5_append(&st, b.data(), (int)b.size());
  Bytes d(16);
  md5_finish(&st, d.data());
  return d;
}
} // namespace testsupport
