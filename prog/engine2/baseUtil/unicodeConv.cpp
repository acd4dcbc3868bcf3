// UTF transformations. UTF-8 input must be well-formed per the Unicode
// Standard's table of well-formed byte sequences: no overlong forms, no
// surrogates, at most four bytes, nothing above U+10FFFF.
#include <util/unicodeConv.h>

#include <string.h>

// Converts text between UTF-8, UTF-16 and UTF-32. The six cvt_ functions each pair one decoder
// with one encoder and hand both to the template convert, which moves the caller's source and
// target pointers past what was done. The functions below them work on whole strings in strict
// mode, keep one element back for the terminator and take a full target as success, so long text
// is cut. They reach wide text through uint32_t pointers, which is why wchar_t has to be four
// bytes.
static_assert(sizeof(wchar_t) == 4, "wide characters are UTF-32 on this platform");

namespace
{
constexpr uint32_t REPLACEMENT = 0xFFFD;
constexpr uint32_t MAX_CP = 0x10FFFF;

bool is_surrogate(uint32_t c)
{
  return c >= 0xD800 && c <= 0xDFFF;
}

// Decodes one code point. Returns conversionOK with the code point and the
// sequence length, sourceExhausted for a well-formed prefix cut off by the
// end, or sourceIllegal with the length of the maximal ill-formed subpart.
ConversionResult decode_utf8(const uint8_t *s, const uint8_t *end, uint32_t &cp, int &len)
{
  // Reads s[0] unchecked, so the caller must pass s < end, as the loop condition in convert does.
  uint8_t b0 = s[0];
  if (b0 < 0x80)
  {
    cp = b0;
    len = 1;
    return conversionOK;
  }
  int need;
  uint8_t lo = 0x80, hi = 0xBF;
  // C0 and C1 are left out because they could only start overlong forms of code points below 0x80.
  if (b0 >= 0xC2 && b0 <= 0xDF)
    need = 1, cp = b0 & 0x1F;
  else if (b0 >= 0xE0 && b0 <= 0xEF)
  {
    need = 2, cp = b0 & 0x0F;
    if (b0 == 0xE0)
      lo = 0xA0; // overlong
    else if (b0 == 0xED)
      hi = 0x9F; // surrogates
  }
  else if (b0 >= 0xF0 && b0 <= 0xF4)
  {
    need = 3, cp = b0 & 0x07;
    if (b0 == 0xF0)
      lo = 0x90; // overlong
    else if (b0 == 0xF4)
      hi = 0x8F; // above U+10FFFF
  }
  else
  {
    len = 1;
    return sourceIllegal;
  }
  for (int i = 1; i <= need; i++)
  {
    // Tested before the byte is read. E2 82 at the end of the input gives sourceExhausted with len
    // 2.
    if (s + i >= end)
    {
      len = i;
      return sourceExhausted;
    }
    uint8_t b = s[i];
    if (b < lo || b > hi)
    {
      // The offending byte is not counted, so it is decoded afresh next time: for E2 28, len is 1
      // and 28 then reads as '('.
      len = i;
      return sourceIllegal;
    }
    // Only the second byte has a narrowed range; later ones take any continuation byte.
    lo = 0x80, hi = 0xBF;
    // E2 82 AC: cp goes 0x2, 0x82, 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  len = need + 1;
  return conversionOK;
}

int utf8_len(uint32_t c)
{
  return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

void encode_utf8(uint32_t c, uint8_t *d, int n)
{
  // Fills the bytes from last to first, each case dropping the six bits it stored and falling into
  // the next. U+20AC with n = 3 stores AC, then 82, and the remaining 2 joins E0 to make E2. n
  // must equal utf8_len(c).
  switch (n)
  {
    case 4:
      d[3] = uint8_t(0x80 | (c & 0x3F)), c >>= 6;
      [[fallthrough]];
    case 3:
      d[2] = uint8_t(0x80 | (c & 0x3F)), c >>= 6;
      [[fallthrough]];
    case 2:
      d[1] = uint8_t(0x80 | (c & 0x3F)), c >>= 6;
  }
  static const uint8_t first[5] = {0, 0x00, 0xC0, 0xE0, 0xF0};
  d[0] = uint8_t(c | first[n]);
}

// Reads one code point of UTF-16: sourceExhausted for a high surrogate at the
// end, sourceIllegal for an unpaired surrogate.
ConversionResult decode_utf16(const uint16_t *s, const uint16_t *end, uint32_t &cp, int &len)
{
  uint32_t c = s[0];
  len = 1;
  if (c >= 0xD800 && c <= 0xDBFF)
  {
    if (s + 1 >= end) return sourceExhausted;
    uint32_t c2 = s[1];
    // len stays 1, so the unit after a lone high surrogate is decoded on its own in the next
    // round.
    if (c2 < 0xDC00 || c2 > 0xDFFF) return sourceIllegal;
    // D83D DE00 gives 0xF400 + 0x200 + 0x10000 = 0x1F600.
    cp = ((c - 0xD800) << 10) + (c2 - 0xDC00) + 0x10000;
    len = 2;
    return conversionOK;
  }
  if (c >= 0xDC00 && c <= 0xDFFF) return sourceIllegal;
  cp = c;
  return conversionOK;
}

// The shared loop: Decode reads a code point (or fails), Encode writes one.
template<typename S, typename D, typename Decode, typename Encode>
ConversionResult convert(const S **src_start, const S *src_end, D **dst_start, D *dst_end, ConversionFlags flags, Decode dec,
                         Encode enc)
{
  ConversionResult r = conversionOK;
  const S *s = *src_start;
  D *d = *dst_start;
  while (s < src_end)
  {
    uint32_t cp;
    int len;
    ConversionResult dr = dec(s, src_end, cp, len);
    // A sequence cut off by the end stops the loop whatever the flags are, and the source pointer
    // stays at its first byte, so a caller can go on once more input has come.
    if (dr == sourceExhausted)
    {
      r = sourceExhausted;
      break;
    }
    if (dr == sourceIllegal)
    {
      if (flags == strictConversion)
      {
        r = sourceIllegal;
        break;
      }
      // Outside strict mode the bad part becomes one U+FFFD, and len, set by the decoder even on
      // failure, tells how much to skip.
      cp = REPLACEMENT;
    }
    // The source advances only after a successful write. On targetExhausted it still points at the
    // code point that did not fit, and nothing is lost on resuming.
    if (!enc(cp, d, dst_end))
    {
      r = targetExhausted;
      break;
    }
    s += len;
  }
  *src_start = s;
  *dst_start = d;
  return r;
}

bool put_utf8(uint32_t cp, uint8_t *&d, uint8_t *end)
{
  int n = utf8_len(cp);
  // Room for the whole sequence is checked first, so a full buffer never ends in part of a
  // character.
  if (end - d < n) return false;
  encode_utf8(cp, d, n);
  d += n;
  return true;
}
bool put_utf16(uint32_t cp, uint16_t *&d, uint16_t *end)
{
  if (cp >= 0x10000)
  {
    if (end - d < 2) return false;
    // For U+1F600, 0xF600 is left: the upper ten bits 0x3D give D83D, the lower ten 0x200 give
    // DE00.
    cp -= 0x10000;
    d[0] = uint16_t(0xD800 + (cp >> 10));
    d[1] = uint16_t(0xDC00 + (cp & 0x3FF));
    d += 2;
    return true;
  }
  if (d >= end) return false;
  *d++ = uint16_t(cp);
  return true;
}
bool put_utf32(uint32_t cp, uint32_t *&d, uint32_t *end)
{
  if (d >= end) return false;
  *d++ = cp;
  return true;
}

ConversionResult decode_utf32(const uint32_t *s, const uint32_t *, uint32_t &cp, int &len)
{
  len = 1;
  cp = *s;
  return cp > MAX_CP || is_surrogate(cp) ? sourceIllegal : conversionOK;
}
} // namespace

ConversionResult cvt_UTF8toUTF16(const uint8_t **ss, const uint8_t *se, uint16_t **ds, uint16_t *de, ConversionFlags f)
{
  return convert(ss, se, ds, de, f, decode_utf8, put_utf16);
}
ConversionResult cvt_UTF16toUTF8(const uint16_t **ss, const uint16_t *se, uint8_t **ds, uint8_t *de, ConversionFlags f)
{
  return convert(ss, se, ds, de, f, decode_utf16, put_utf8);
}
ConversionResult cvt_UTF8toUTF32(const uint8_t **ss, const uint8_t *se, uint32_t **ds, uint32_t *de, ConversionFlags f)
{
  return convert(ss, se, ds, de, f, decode_utf8, put_utf32);
}
ConversionResult cvt_UTF32toUTF8(const uint32_t **ss, const uint32_t *se, uint8_t **ds, uint8_t *de, ConversionFlags f)
{
  return convert(ss, se, ds, de, f, decode_utf32, put_utf8);
}
ConversionResult cvt_UTF16toUTF32(const uint16_t **ss, const uint16_t *se, uint32_t **ds, uint32_t *de, ConversionFlags f)
{
  return convert(ss, se, ds, de, f, decode_utf16, put_utf32);
}
ConversionResult cvt_UTF32toUTF16(const uint32_t **ss, const uint32_t *se, uint16_t **ds, uint16_t *de, ConversionFlags f)
{
  return convert(ss, se, ds, de, f, decode_utf32, put_utf16);
}

// targetExhausted counts as success here, which makes the string functions truncate instead of
// fail.
static bool ok(ConversionResult r)
{
  return r == conversionOK || r == targetExhausted;
}

// Returns the number of code points stored, without the terminator: "hello" with n = 4 stores
// "hel" and returns 3. Malformed or cut-off input gives 0.
int utf8_to_wcs_ex(const char *src, int len, wchar_t *dst, int n)
{
  if (!dst || n <= 0) return 0;
  dst[0] = 0;
  if (!src || len < 0) return 0;
  const uint8_t *s = (const uint8_t *)src;
  uint32_t *d = (uint32_t *)dst;
  if (!ok(cvt_UTF8toUTF32(&s, s + len, &d, (uint32_t *)dst + n - 1, strictConversion))) return 0;
  *d = 0;
  return int(d - (uint32_t *)dst);
}

wchar_t *utf8_to_wcs(const char *src, wchar_t *dst, int n)
{
  if (!src || !dst || n <= 0) return nullptr;
  const uint8_t *s = (const uint8_t *)src;
  uint32_t *d = (uint32_t *)dst;
  if (!ok(cvt_UTF8toUTF32(&s, s + strlen(src), &d, (uint32_t *)dst + n - 1, strictConversion))) return nullptr;
  *d = 0;
  return dst;
}

int utf8_to_utf16(const char *src, int len, uint16_t *dst, int n)
{
  if (!dst || n <= 0) return 0;
  dst[0] = 0;
  if (!src || len < 0) return 0;
  const uint8_t *s = (const uint8_t *)src;
  uint16_t *d = dst;
  if (!ok(cvt_UTF8toUTF16(&s, s + len, &d, dst + n - 1, strictConversion)))
  {
    // Characters before the bad sequence may already be stored, so the text is emptied again.
    dst[0] = 0;
    return 0;
  }
  *d = 0;
  // Counts UTF-16 units, so a surrogate pair adds two.
  return int(d - dst);
}

char *wcs_to_utf8(const wchar_t *src, char *dst, int n)
{
  if (!src || !dst || n <= 0) return nullptr;
  const uint32_t *s = (const uint32_t *)src;
  uint8_t *d = (uint8_t *)dst;
  if (!ok(cvt_UTF32toUTF8(&s, s + wcslen(src), &d, (uint8_t *)dst + n - 1, strictConversion))) return nullptr;
  *d = 0;
  return dst;
}

// A surrogate or a value above U+10FFFF gives null. A character that does not fit gives an empty
// string: U+20AC needs n of at least 4.
char *wchar_to_utf8(wchar_t c, char *dst, int n)
{
  if (!dst || n <= 0) return nullptr;
  const uint32_t cp = (uint32_t)c;
  const uint32_t *s = &cp;
  uint8_t *d = (uint8_t *)dst;
  if (!ok(cvt_UTF32toUTF8(&s, s + 1, &d, (uint8_t *)dst + n - 1, strictConversion))) return nullptr;
  *d = 0;
  return dst;
}

// dst must hold two bytes; everything outside ASCII becomes '?'.
char *wchar_to_acp(wchar_t c, char *dst)
{
  dst[0] = (uint32_t)c < 128 ? (char)c : '?';
  dst[1] = 0;
  return dst;
}

// Counts the bytes that are not continuation bytes (80 to BF), which is one per character in
// well-formed text: 61 E2 82 AC gives 2.
int utf8_strlen(const char *text)
{
  if (!text) return 0;
  int n = 0;
  for (const uint8_t *p = (const uint8_t *)text; *p; p++)
    if (*p < 0x80 || *p > 0xBF) n++;
  return n;
}
