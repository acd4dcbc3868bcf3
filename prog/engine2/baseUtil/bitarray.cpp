// Bitarray growth, range fills and counts.
#include <util/bitarray.h>

#include <string.h>

// Holds bits in 32-bit words that grow at least twofold and are kept on a shrink, so growing back
// within them allocates nothing. resize leaves the clearing of regained bits to fill, and has to
// set bitCount first because fill clamps its range to it.
void Bitarray::resize(int bits)
{
  if (bits < 0) bits = 0;
  const int need = (bits + 31) >> 5;
  if (need > wordCount)
  {
    int n = wordCount * 2 > need ? wordCount * 2 : need;
    uint32_t *w = (uint32_t *)allocator->alloc(sizeof(uint32_t) * (size_t)n);
    if (wordCount) memcpy(w, words, sizeof(uint32_t) * (size_t)wordCount);
    memset(w + wordCount, 0, sizeof(uint32_t) * (size_t)(n - wordCount));
    if (words) allocator->free(words);
    words = w;
    wordCount = n;
  }
  const int old = bitCount;
  bitCount = bits;
  // Bits left behind by an earlier shrink must not come back set.
  if (bits > old) fill(old, bits, false);
}

void Bitarray::fill(int from, int to, bool v)
{
  if (from < 0) from = 0;
  if (to > bitCount) to = bitCount;
  while (from < to && (from & 31))
  {
    set(from, v);
    from++;
  }
  // With 70 bits, fill(5, 70, v) sets 5 to 31 singly, word 1 whole, then 64 to 69 singly.
  for (; from + 32 <= to; from += 32) words[from >> 5] = v ? ~0u : 0u;
  for (; from < to; from++) set(from, v);
}

int Bitarray::countSet() const
{
  int n = 0;
  for (int i = 0; i < (bitCount >> 5); i++) n += __builtin_popcount(words[i]);
  for (int i = bitCount & ~31; i < bitCount; i++) n += get(i);
  return n;
}

void Bitarray::freeStorage()
{
  if (words) allocator->free(words);
  words = nullptr;
  wordCount = bitCount = 0;
}
