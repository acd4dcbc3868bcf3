// MD5: the RFC 1321 test suite, padding boundaries, input fed in pieces and
// from unaligned memory, and the bit-length carry.
#include <util/md5.h>

#include <gtest/gtest.h>

#include <climits>
#include <string.h>
#include <string>
#include <vector>

namespace
{
std::string hex(const uint8_t d[16])
{
  static const char digits[] = "0123456789abcdef";
  std::string s;
  // The high half of each byte comes first, so 0xD4 becomes "d4". Lower-case digits match the
  // expected digests.
  for (int i = 0; i < 16; i++) s += {digits[d[i] >> 4], digits[d[i] & 15]};
  return s;
}

std::string md5_whole(const void *data, size_t n)
{
  md5_state_t st;
  md5_init(&st);
  // The length is passed as an int, so callers must stay within its range. The empty message
  // becomes an append of zero bytes.
  md5_append(&st, (const uint8_t *)data, (int)n);
  uint8_t d[16];
  md5_finish(&st, d);
  return hex(d);
}

// Feeds the message in pieces that cycle through the given sizes.
std::string md5_pieces(const std::vector<uint8_t> &m, std::initializer_list<int> sizes)
{
  md5_state_t st;
  md5_init(&st);
  size_t pos = 0;
  // The iterator wraps to the first size after the last. The list must not be empty and must hold
  // a positive size, or the position would not advance and the loop would not end.
  for (auto it = sizes.begin(); pos < m.size(); it = std::next(it) == sizes.end() ? sizes.begin() : std::next(it))
  {
    // The last piece is cut to what is left: 119 bytes with sizes 1, 63, 64 are fed as 1, 63 and
    // 55.
    int n = (int)std::min<size_t>((size_t)*it, m.size() - pos);
    md5_append(&st, m.data() + pos, n);
    pos += (size_t)n;
  }
  uint8_t d[16];
  md5_finish(&st, d);
  return hex(d);
}

std::vector<uint8_t> pattern(size_t n)
{
  std::vector<uint8_t> m(n);
  // The bytes run 3, 10, 17 and so on, and repeat after 256, so neighbouring 64-byte blocks differ
  // and a skipped or swapped block shows in the digest. The expected digests below depend on this
  // formula.
  for (size_t i = 0; i < n; i++) m[i] = (uint8_t)(i * 7 + 3);
  return m;
}
} // namespace

TEST(Md5, Rfc1321TestSuite)
{
  struct Case
  {
    const char *msg, *digest;
  };
  const Case suite[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890", "57edf4a22be3c955ac49da2e2107b67a"},
  };
  // The two longest messages have 62 and 80 bytes. The first fits a block but leaves no room for
  // the padding, and the second spans two blocks.
  for (const Case &c : suite) EXPECT_EQ(md5_whole(c.msg, strlen(c.msg)), c.digest) << '"' << c.msg << '"';
}

// Lengths around the 56-byte padding limit and the 64-byte block; the
// expected digests come from an independent implementation.
TEST(Md5, PaddingBoundariesWholeAndInPieces)
{
  struct Case
  {
    size_t len;
    const char *digest;
  };
  // Padding takes one marker byte and eight length bytes: 55 + 9 = 64 just fits a block, while 56
  // needs another. 119 and 120 repeat this one block later.
  const Case cases[] = {
      {55, "52c0e574e1198de5fe3f8f11440dcb1b"},   {56, "46c9907fc908ee68b1e7b8e71286a518"},
      {57, "1c805dd236c35cab25fcb1bc73802c51"},   {63, "a62f6d59e837867693f042f5b8f5a236"},
      {64, "7160b8fb5e9e4023d549c3971fbaeead"},   {65, "70bd662e7aefbda85a0f7244167b7897"},
      {119, "e84905d4214f4d1ca56c2cdcc152b143"},  {120, "e3eb5a6c8669ea01a8c185b8abc8a5dc"},
      {1000, "10046f077f2082ac19676b8079f1cb1a"},
  };
  for (const Case &c : cases)
  {
    auto m = pattern(c.len);
    EXPECT_EQ(md5_whole(m.data(), m.size()), c.digest) << c.len;
    // Single bytes go through the partial-block buffer, 63 leaves it one byte short, 64 matches
    // the block, and 65 leaves one byte over. The mixed list moves between these states within one
    // message.
    EXPECT_EQ(md5_pieces(m, {1}), c.digest) << c.len;
    EXPECT_EQ(md5_pieces(m, {63}), c.digest) << c.len;
    EXPECT_EQ(md5_pieces(m, {64}), c.digest) << c.len;
    EXPECT_EQ(md5_pieces(m, {65}), c.digest) << c.len;
    EXPECT_EQ(md5_pieces(m, {1, 63, 64, 65, 3, 200}), c.digest) << c.len;
  }
}

TEST(Md5, UnalignedInputGivesTheSameDigest)
{
  auto m = pattern(1000);
  // Three spare bytes leave room to shift the message by 1, 2 or 3, the offsets at which 32-bit
  // words are misaligned. The digest is the one for 1000 bytes in the table above.
  std::vector<uint8_t> shifted(m.size() + 3);
  for (size_t off = 1; off <= 3; off++)
  {
    memcpy(shifted.data() + off, m.data(), m.size());
    EXPECT_EQ(md5_whole(shifted.data() + off, m.size()), "10046f077f2082ac19676b8079f1cb1a") << off;
  }
}

TEST(Md5, NonPositiveCountsChangeNothing)
{
  md5_state_t st, before;
  md5_init(&st);
  const uint8_t data[] = "abc";
  md5_append(&st, data, 3);
  memcpy(&before, &st, sizeof(st));
  // INT_MIN is included because negating it overflows. The whole state is compared as bytes, so a
  // change to the counters or the buffer would show.
  for (int n : {0, -1, INT_MIN}) md5_append(&st, data, n);
  EXPECT_EQ(memcmp(&st, &before, sizeof(st)), 0);
  uint8_t d[16];
  md5_finish(&st, d);
  EXPECT_EQ(hex(d), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Md5, BitLengthCarriesIntoTheHighWord)
{
  md5_state_t st;
  md5_init(&st);
  // Setting the counter by hand avoids feeding half a gigabyte. One byte adds 8 bits: 0xFFFFFFF8 +
  // 8 wraps to 0 and carries 1 into count[1].
  st.count[0] = 0xFFFFFFF8u; // one byte short of 2^32 bits
  st.count[1] = 0;
  const uint8_t one = 'x';
  md5_append(&st, &one, 1);
  EXPECT_EQ(st.count[0], 0u);
  EXPECT_EQ(st.count[1], 1u);
  // The next byte must not carry again: the low word goes from 0 to 8 and the high word stays at
  // 1.
  md5_append(&st, &one, 1);
  EXPECT_EQ(st.count[0], 8u);
  EXPECT_EQ(st.count[1], 1u);
}
