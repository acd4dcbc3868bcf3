// Byte buffers for fixtures: the buffer type, little-endian words at an
// offset, deterministic sample data and the MD5 digest.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string>
#include <vector>

namespace testsupport
{
using Bytes = std::vector<unsigned char>;

inline Bytes bytes_of(const std::string &s)
{
  return Bytes(s.begin(), s.end());
}
inline std::string string_of(const Bytes &b)
{
  return std::string(b.begin(), b.end());
}
Bytes concat(const Bytes &a, const Bytes &b);

// Little-endian 32-bit words; put32 grows the buffer when the word lies past its end.
void put32(Bytes &b, size_t at, uint32_t v);
uint32_t get32(const Bytes &b, size_t at);

// Words from a small vocabulary: compresses well, with matches of all lengths.
Bytes text_bytes(size_t n, uint32_t seed = 1);
// Incompressible bytes: deflate stores them.
Bytes random_bytes(size_t n, uint32_t seed = 7);

// The 16-byte MD5 digest.
Bytes md5_of(const Bytes &b);
} // namespace testsupport
