/*
 * Checks the conversions between UTF-8, UTF-16 and UTF-32, and the helpers that fill
 * caller-supplied string buffers. The cvt_ functions move the caller's source and target pointers
 * forward, so a test reads both the result code and where the pointers stopped. The helpers
 * instead signal ill-formed input by a null pointer or a zero length, and they cut text that is
 * too long while keeping it terminated.
 */
#include <util/unicodeConv.h>
#include <generic/zar_tab.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(UnicodeConv, Utf8WellFormednessTable)
{
  struct Case
  {
    std::string in;
    ConversionResult strict;
    std::u32string out; // strict output up to where it stopped
    std::u32string lenient;
  } cases[] = {
      {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", conversionOK, U"a\u00E9\u20AC\U0001F600", U"a\u00E9\u20AC\U0001F600"},
      {"\xC0\x80", sourceIllegal, U"", U"\uFFFD\uFFFD"},           // overlong NUL
      {"\xE0\x80\xAF", sourceIllegal, U"", U"\uFFFD\uFFFD\uFFFD"}, // overlong '/'
      {"\xF0\x8F\xBF\xBF", sourceIllegal, U"", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"x\xED\xA0\x80", sourceIllegal, U"x", U"x\uFFFD\uFFFD\uFFFD"},        // surrogate D800
      {"\xF4\x90\x80\x80", sourceIllegal, U"", U"\uFFFD\uFFFD\uFFFD\uFFFD"}, // above U+10FFFF
      {"\xF8\x88\x80\x80\x80", sourceIllegal, U"", U"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\x80", sourceIllegal, U"", U"\uFFFD"},
      {"ab\xE2\x82", sourceExhausted, U"ab", U"ab"}, // cut off at the end
      {"\xF0\x9F\x98", sourceExhausted, U"", U""},
      {"\xF4\x8F\xBF\xBF", conversionOK, U"\U0010FFFF", U"\U0010FFFF"},
  };
  for (const Case &c : cases)
  {
    // Strict mode stops at the first ill-formed sequence, while lenient mode writes U+FFFD for
    // each rejected byte and goes on: E0 80 AF gives three of them. Input that is cut off at the
    // end stops both modes.
    for (int lenient = 0; lenient < 2; lenient++)
    {
      uint32_t out[16] = {};
      const uint8_t *s = (const uint8_t *)c.in.data();
      uint32_t *d = out;
      ConversionResult r = cvt_UTF8toUTF32(&s, s + c.in.size(), &d, out + 16, lenient ? lenientConversion : strictConversion);
      // `d` has moved just past the last character written, so the range from `out` to `d` is the
      // whole output.
      std::u32string got(out, d);
      EXPECT_EQ(got, lenient ? c.lenient : c.out) << c.in << " lenient=" << lenient;
      if (!lenient)
      {
        EXPECT_EQ(r, c.strict) << c.in;
      }
      if (r == sourceExhausted)
      {
        // Lead bytes of longer sequences have both top bits set, continuation bytes only the
        // first. For "ab" E2 82 the source must rest on E2, so a caller can add the missing bytes
        // and resume there.
        EXPECT_EQ(*s & 0xC0, 0xC0) << "the source stops at the start of the cut-off sequence";
      }
    }
  }
}

TEST(UnicodeConv, TargetFullStopsBeforeTheCharacter)
{
  // The literal is split because "b" is a hex digit and would otherwise become part of the last
  // escape.
  const char *txt = "a\xF0\x9F\x98\x80"
                    "b";
  uint16_t out[2];
  const uint8_t *s = (const uint8_t *)txt;
  uint16_t *d = out;
  // The source is six bytes: "a", four for the emoji and "b". After "a" one unit of room is left,
  // but the pair needs two, so neither half is written and the source stays at index 1.
  EXPECT_EQ(cvt_UTF8toUTF16(&s, s + 6, &d, out + 2, strictConversion), targetExhausted);
  EXPECT_EQ(d - out, 1); // the surrogate pair did not fit
  EXPECT_EQ(s - (const uint8_t *)txt, 1);

  // Pairs are combined and split; an unpaired surrogate is illegal.
  const uint16_t pair[] = {0xD83D, 0xDE00, 0xDC00};
  const uint16_t *ps = pair;
  uint32_t u32[4];
  uint32_t *pd = u32;
  // 0xD83D and 0xDE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The 0xDC00 after them has no
  // high half, so one character is stored before the stop.
  EXPECT_EQ(cvt_UTF16toUTF32(&ps, pair + 3, &pd, u32 + 4, strictConversion), sourceIllegal);
  ASSERT_EQ(pd - u32, 1);
  EXPECT_EQ(u32[0], 0x1F600u);
  const uint32_t *qs = u32;
  uint16_t back[4];
  uint16_t *bd = back;
  EXPECT_EQ(cvt_UTF32toUTF16(&qs, u32 + 1, &bd, back + 4, strictConversion), conversionOK);
  EXPECT_EQ(std::vector<uint16_t>(back, bd), (std::vector<uint16_t>{0xD83D, 0xDE00}));
  const uint16_t hi[] = {0xD83D};
  ps = hi;
  uint8_t u8[8];
  uint8_t *u8d = u8;
  // A high surrogate at the very end counts as cut off, not as illegal, because its low half could
  // still follow.
  EXPECT_EQ(cvt_UTF16toUTF8(&ps, hi + 1, &u8d, u8 + 8, strictConversion), sourceExhausted);
}

TEST(UnicodeConv, Wrappers)
{
  wchar_t w[8];
  EXPECT_EQ(utf8_to_wcs("\xC0\x80", w, 8), nullptr);
  // Room for four means three characters and the terminator. Cutting valid text is not a failure,
  // unlike the cut-off sequence below, which gives null.
  ASSERT_EQ(utf8_to_wcs("abcdefghij", w, 4), w);
  EXPECT_EQ(std::wstring(w), L"abc");
  EXPECT_EQ(utf8_to_wcs("ab\xE2\x82", w, 8), nullptr);
  // The length is in bytes: two for the accented letter and one for "x". The result counts
  // characters, hence 2.
  EXPECT_EQ(utf8_to_wcs_ex("\xC3\xA9xyz", 3, w, 8), 2);
  EXPECT_EQ(std::wstring(w), L"\u00E9x");

  // Filled with nonzero values, so the zero found in the last place must have been written as the
  // terminator.
  uint16_t u[4] = {9, 9, 9, 9};
  EXPECT_EQ(utf8_to_utf16("abcde", 5, u, 4), 3);
  EXPECT_EQ(u[3], 0);
  EXPECT_EQ(utf8_to_utf16("\xED\xA0\x80", 3, u, 4), 0);

  char b[8];
  ASSERT_NE(wcs_to_utf8(L"\u20ACx", b, 8), nullptr);
  EXPECT_EQ(std::string(b), "\xE2\x82\xAC"
                            "x");
  ASSERT_NE(wcs_to_utf8(L"\u20ACx", b, 3), nullptr); // the euro sign needs 3 bytes and a terminator
  EXPECT_EQ(std::string(b), "");
  EXPECT_EQ(wchar_to_utf8((wchar_t)0xD800, b, 8), nullptr);
  EXPECT_EQ(std::string(wchar_to_utf8(L'\u00E9', b, 8)), "\xC3\xA9");
  EXPECT_EQ(std::string(wchar_to_acp(L'\u00E9', b)), "?");
  EXPECT_EQ(std::string(wchar_to_acp(L'A', b)), "A");
  // Counts characters, not bytes: five bytes hold two of them.
  EXPECT_EQ(utf8_strlen("\xC3\xA9\xE2\x82\xAC"), 2);
  EXPECT_EQ(utf8_strlen(nullptr), 0);
}
