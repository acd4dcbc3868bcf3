// Test data for the compressed streams: deterministic text-like and random
// bytes, zlib / raw deflate data made with zlib's own deflate, and zlib data
// of stored blocks written by hand so a test shows exactly where each block
// header lies.
#pragma once

#include <zlib.h>

#include <stdint.h>
#include <string.h>
#include <vector>

using Bytes = std::vector<unsigned char>;

// Words from a small vocabulary: compresses well, with matches of all lengths.
inline Bytes text_data(size_t n, uint32_t seed = 1)
{
  static const char *const words[] = {"stream ", "block ", "texture ", "font ", "shader ", "dump ",  "inflate ",
                                      "the ",    "of ",    "and ",     "to ",   "data ",   "zarvo ", "\n"};
  Bytes out;
  out.reserve(n);
  while (out.size() < n)
  {
    seed = seed * 1664525u + 1013904223u;
    const char *w = words[(seed >> 16) % (sizeof(words) / sizeof(words[0]))];
    for (; *w && out.size() < n; w++) out.push_back((unsigned char)*w);
  }
  return out;
}

// Incompressible bytes: deflate stores them.
inline Bytes random_data(size_t n, uint32_t seed = 7)
{
  Bytes out(n);
  for (auto &b : out)
  {
    seed = seed * 1103515245u + 12345u;
    b = (unsigned char)(seed >> 23);
  }
  return out;
}

inline Bytes concat(const Bytes &a, const Bytes &b)
{
  Bytes r = a;
  r.insert(r.end(), b.begin(), b.end());
  return r;
}

// zlib format, or raw deflate with `raw`.
inline Bytes zlib_pack(const Bytes &data, int level, bool raw = false)
{
  z_stream s;
  memset(&s, 0, sizeof(s));
  deflateInit2(&s, level, Z_DEFLATED, raw ? -15 : 15, 8, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&s, (uLong)data.size()) + 16);
  s.next_in = (Bytef *)data.data();
  s.avail_in = (uInt)data.size();
  s.next_out = out.data();
  s.avail_out = (uInt)out.size();
  deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

// zlib data of stored blocks only: 2 header bytes, then per block a type byte
// (bit 0 marks the last block), LEN and ~LEN little-endian and the bytes, then
// the Adler-32 of everything, big-endian.
inline Bytes stored_zlib(const Bytes &data, const std::vector<size_t> &block_sizes)
{
  Bytes out = {0x78, 0x01};
  size_t pos = 0;
  for (size_t i = 0; i < block_sizes.size(); i++)
  {
    size_t n = block_sizes[i];
    out.push_back(i + 1 == block_sizes.size() ? 1 : 0);
    out.push_back((unsigned char)n);
    out.push_back((unsigned char)(n >> 8));
    out.push_back((unsigned char)~n);
    out.push_back((unsigned char)(~n >> 8));
    out.insert(out.end(), data.begin() + pos, data.begin() + pos + n);
    pos += n;
  }
  uLong a = adler32(adler32(0, nullptr, 0), data.data(), (uInt)data.size());
  for (int sh = 24; sh >= 0; sh -= 8) out.push_back((unsigned char)(a >> sh));
  return out;
}
