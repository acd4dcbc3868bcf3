// Bitarray: a growable array of bits bound to an allocator. The storage only
// grows; shrinking keeps it for the next growth, and every bit that comes
// (back) into range by a resize reads 0. Bits outside [0, size()) read 0 and
// ignore writes, so callers may ask about any index.
#pragma once

#include <memory/memAlloc.h>

#include <stdint.h>

class Bitarray
{
public:
  explicit Bitarray(IMemAlloc *a = tmpmem) : allocator(a ? a : tmpmem) {}
  ~Bitarray() { freeStorage(); }
  Bitarray(const Bitarray &) = delete;
  Bitarray &operator=(const Bitarray &) = delete;

  int size() const { return bitCount; }
  bool get(int i) const { return (unsigned)i < (unsigned)bitCount && (words[i >> 5] >> (i & 31) & 1u); }
  bool operator[](int i) const { return get(i); }
  void set(int i)
  {
    if ((unsigned)i < (unsigned)bitCount) words[i >> 5] |= 1u << (i & 31);
  }
  void clr(int i)
  {
    if ((unsigned)i < (unsigned)bitCount) words[i >> 5] &= ~(1u << (i & 31));
  }
  void set(int i, bool v) { v ? set(i) : clr(i); }

  // Sets the bit count; bits from the old count up to the new one read 0.
  void resize(int bits);
  // Sets (or clears) bits [from, to), clipped to [0, size()).
  void fill(int from, int to, bool v);
  // Clears every bit and keeps the size.
  void clearAll() { fill(0, bitCount, false); }
  // The number of set bits.
  int countSet() const;
  // Size 0 and the storage freed.
  void freeStorage();

  uint32_t *words = nullptr;
  int wordCount = 0; // words allocated
  int bitCount = 0;
  IMemAlloc *allocator;
};
