// MD5 (RFC 1321). Whole 64-byte blocks are hashed straight from the caller's
// memory; only a partial block waits in the state's buffer.
#include <util/md5.h>

#include <string.h>

namespace
{
// n must lie in 1..31, because shifting a 32-bit value by 32 is undefined; the steps below use 4
// to 23.
inline uint32_t rotl(uint32_t x, int n)
{
  return (x << n) | (x >> (32 - n));
}

// MD5 defines its words as little-endian, so both branches give the same value on either kind of
// host. p needs no alignment.
inline uint32_t load_le32(const uint8_t *p)
{
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  uint32_t v;
  memcpy(&v, p, 4); // also the aligned copy of an unaligned block's words
  return v;
#else
  // The bytes are widened before the shift, so p[3] << 24 cannot run into the sign bit of an int.
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
#endif
}

// The four round functions.
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define MD5_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
// Reads the local X of md5_process. The result lands in the first register argument, and the calls
// rotate the argument order (a b c d, then d a b c), so no values have to be moved between steps;
// four steps update each register once.
#define MD5_STEP(f, a, b, c, d, k, s, t) a = b + rotl(a + f(b, c, d) + X[k] + (uint32_t)(t), s)

// Folds one 64-byte block into the running state. The rounds work on copies of the registers,
// because the old state is still needed for the additions at the end.
void md5_process(uint32_t abcd[4], const uint8_t *block)
{
  uint32_t X[16];
  for (int i = 0; i < 16; i++) X[i] = load_le32(block + 4 * i);
  uint32_t a = abcd[0], b = abcd[1], c = abcd[2], d = abcd[3];

  // Round 1.
  MD5_STEP(MD5_F, a, b, c, d, 0, 7, 0xd76aa478);
  MD5_STEP(MD5_F, d, a, b, c, 1, 12, 0xe8c7b756);
  MD5_STEP(MD5_F, c, d, a, b, 2, 17, 0x242070db);
  MD5_STEP(MD5_F, b, c, d, a, 3, 22, 0xc1bdceee);
  MD5_STEP(MD5_F, a, b, c, d, 4, 7, 0xf57c0faf);
  MD5_STEP(MD5_F, d, a, b, c, 5, 12, 0x4787c62a);
  MD5_STEP(MD5_F, c, d, a, b, 6, 17, 0xa8304613);
  MD5_STEP(MD5_F, b, c, d, a, 7, 22, 0xfd469501);
  MD5_STEP(MD5_F, a, b, c, d, 8, 7, 0x698098d8);
  MD5_STEP(MD5_F, d, a, b, c, 9, 12, 0x8b44f7af);
  MD5_STEP(MD5_F, c, d, a, b, 10, 17, 0xffff5bb1);
  MD5_STEP(MD5_F, b, c, d, a, 11, 22, 0x895cd7be);
  MD5_STEP(MD5_F, a, b, c, d, 12, 7, 0x6b901122);
  MD5_STEP(MD5_F, d, a, b, c, 13, 12, 0xfd987193);
  MD5_STEP(MD5_F, c, d, a, b, 14, 17, 0xa679438e);
  MD5_STEP(MD5_F, b, c, d, a, 15, 22, 0x49b40821);

  // Round 2.
  MD5_STEP(MD5_G, a, b, c, d, 1, 5, 0xf61e2562);
  // The word index advances by 5 modulo 16 in this round: 1, 6, 11, 0, 5 and so on, so each word
  // is used once.
  MD5_STEP(MD5_G, d, a, b, c, 6, 9, 0xc040b340);
  MD5_STEP(MD5_G, c, d, a, b, 11, 14, 0x265e5a51);
  MD5_STEP(MD5_G, b, c, d, a, 0, 20, 0xe9b6c7aa);
  MD5_STEP(MD5_G, a, b, c, d, 5, 5, 0xd62f105d);
  MD5_STEP(MD5_G, d, a, b, c, 10, 9, 0x02441453);
  MD5_STEP(MD5_G, c, d, a, b, 15, 14, 0xd8a1e681);
  MD5_STEP(MD5_G, b, c, d, a, 4, 20, 0xe7d3fbc8);
  MD5_STEP(MD5_G, a, b, c, d, 9, 5, 0x21e1cde6);
  MD5_STEP(MD5_G, d, a, b, c, 14, 9, 0xc33707d6);
  MD5_STEP(MD5_G, c, d, a, b, 3, 14, 0xf4d50d87);
  MD5_STEP(MD5_G, b, c, d, a, 8, 20, 0x455a14ed);
  MD5_STEP(MD5_G, a, b, c, d, 13, 5, 0xa9e3e905);
  MD5_STEP(MD5_G, d, a, b, c, 2, 9, 0xfcefa3f8);
  MD5_STEP(MD5_G, c, d, a, b, 7, 14, 0x676f02d9);
  MD5_STEP(MD5_G, b, c, d, a, 12, 20, 0x8d2a4c8a);

  // Round 3.
  MD5_STEP(MD5_H, a, b, c, d, 5, 4, 0xfffa3942);
  // Here the word index advances by 3 modulo 16: 5, 8, 11, 14, 1.
  MD5_STEP(MD5_H, d, a, b, c, 8, 11, 0x8771f681);
  MD5_STEP(MD5_H, c, d, a, b, 11, 16, 0x6d9d6122);
  MD5_STEP(MD5_H, b, c, d, a, 14, 23, 0xfde5380c);
  MD5_STEP(MD5_H, a, b, c, d, 1, 4, 0xa4beea44);
  MD5_STEP(MD5_H, d, a, b, c, 4, 11, 0x4bdecfa9);
  MD5_STEP(MD5_H, c, d, a, b, 7, 16, 0xf6bb4b60);
  MD5_STEP(MD5_H, b, c, d, a, 10, 23, 0xbebfbc70);
  MD5_STEP(MD5_H, a, b, c, d, 13, 4, 0x289b7ec6);
  MD5_STEP(MD5_H, d, a, b, c, 0, 11, 0xeaa127fa);
  MD5_STEP(MD5_H, c, d, a, b, 3, 16, 0xd4ef3085);
  MD5_STEP(MD5_H, b, c, d, a, 6, 23, 0x04881d05);
  MD5_STEP(MD5_H, a, b, c, d, 9, 4, 0xd9d4d039);
  MD5_STEP(MD5_H, d, a, b, c, 12, 11, 0xe6db99e5);
  MD5_STEP(MD5_H, c, d, a, b, 15, 16, 0x1fa27cf8);
  MD5_STEP(MD5_H, b, c, d, a, 2, 23, 0xc4ac5665);

  // Round 4.
  MD5_STEP(MD5_I, a, b, c, d, 0, 6, 0xf4292244);
  // Here the word index advances by 7 modulo 16: 0, 7, 14, 5.
  MD5_STEP(MD5_I, d, a, b, c, 7, 10, 0x432aff97);
  MD5_STEP(MD5_I, c, d, a, b, 14, 15, 0xab9423a7);
  MD5_STEP(MD5_I, b, c, d, a, 5, 21, 0xfc93a039);
  MD5_STEP(MD5_I, a, b, c, d, 12, 6, 0x655b59c3);
  MD5_STEP(MD5_I, d, a, b, c, 3, 10, 0x8f0ccc92);
  MD5_STEP(MD5_I, c, d, a, b, 10, 15, 0xffeff47d);
  MD5_STEP(MD5_I, b, c, d, a, 1, 21, 0x85845dd1);
  MD5_STEP(MD5_I, a, b, c, d, 8, 6, 0x6fa87e4f);
  MD5_STEP(MD5_I, d, a, b, c, 15, 10, 0xfe2ce6e0);
  MD5_STEP(MD5_I, c, d, a, b, 6, 15, 0xa3014314);
  MD5_STEP(MD5_I, b, c, d, a, 13, 21, 0x4e0811a1);
  MD5_STEP(MD5_I, a, b, c, d, 4, 6, 0xf7537e82);
  MD5_STEP(MD5_I, d, a, b, c, 11, 10, 0xbd3af235);
  MD5_STEP(MD5_I, c, d, a, b, 2, 15, 0x2ad7d2bb);
  MD5_STEP(MD5_I, b, c, d, a, 9, 21, 0xeb86d391);

  abcd[0] += a;
  abcd[1] += b;
  abcd[2] += c;
  abcd[3] += d;
}

#undef MD5_F
#undef MD5_G
#undef MD5_H
#undef MD5_I
#undef MD5_STEP
} // namespace

// Must run before the first append and again before a state is reused. The buffer needs no
// clearing, since a zero count marks none of it as filled.
extern "C" void md5_init(md5_state_t *pms)
{
  pms->count[0] = pms->count[1] = 0;
  pms->abcd[0] = 0x67452301;
  pms->abcd[1] = 0xefcdab89;
  pms->abcd[2] = 0x98badcfe;
  pms->abcd[3] = 0x10325476;
}

// May be called repeatedly with pieces of any size; the digest depends only on the joined bytes. A
// zero or negative size leaves the state alone, and data is then not read.
extern "C" void md5_append(md5_state_t *pms, const uint8_t *data, int nbytes)
{
  if (nbytes <= 0) return;
  const uint8_t *p = data;
  size_t left = (size_t)nbytes;
  // Bytes already waiting in the buffer, taken before the count moves on. The count is in bits,
  // hence the shift by 3.
  const size_t offset = (pms->count[0] >> 3) & 63;
  const uint32_t nbits = (uint32_t)nbytes << 3;

  // Length in bits with the carry into the high word (nbytes < 2^31, so the
  // high word gains at most nbytes >> 29 plus one carry).
  pms->count[1] += (uint32_t)nbytes >> 29;
  pms->count[0] += nbits;
  // An unsigned sum smaller than its addend has wrapped: 0xFFFFFFF8 plus 8 bits gives 0, so the
  // high word takes the carry.
  if (pms->count[0] < nbits) pms->count[1]++;

  if (offset)
  {
    // With 60 bytes waiting and 10 arriving, 4 complete the block and 6 go on to the code below.
    // If the block stays partial, the copy was all there was to do.
    size_t copy = offset + left > 64 ? 64 - offset : left;
    memcpy(pms->buf + offset, p, copy);
    if (offset + copy < 64) return;
    p += copy;
    left -= copy;
    md5_process(pms->abcd, pms->buf);
  }
  for (; left >= 64; p += 64, left -= 64) md5_process(pms->abcd, p);
  // The buffer is empty or just processed at this point, so the tail starts at its beginning.
  if (left) memcpy(pms->buf, p, left);
}

// Pads the message, appends its length and writes the state out low byte first. The state is used
// up afterwards, because its count includes the padding.
extern "C" void md5_finish(md5_state_t *pms, uint8_t digest[16])
{
  static const uint8_t pad[64] = {0x80};
  uint8_t length[8];
  // The length must be captured before padding, since md5_append advances the count. The low word
  // comes first, each word low byte first.
  for (int i = 0; i < 8; i++) length[i] = (uint8_t)(pms->count[i >> 2] >> ((i & 3) << 3));
  // 0x80 and zeros up to 56 bytes modulo 64, then the length.
  md5_append(pms, pad, (int)(((55 - (pms->count[0] >> 3)) & 63) + 1));
  // Padding ends at offset 56, so these 8 bytes complete the last block. A 3-byte message gets 53
  // bytes of padding (3 + 53 + 8 = 64); a 60-byte one gets 60 and ends at 128.
  md5_append(pms, length, 8);
  for (int i = 0; i < 16; i++) digest[i] = (uint8_t)(pms->abcd[i >> 2] >> ((i & 3) << 3));
}
