// Conversions between UTF-8, UTF-16, UTF-32 and wchar_t (32-bit here). The
// cvt_ routines convert as far as they can and advance both start pointers to
// where they stopped; the wrappers are strict and never write past n units
// including the terminator (a full output gives a shortened, terminated text).
#pragma once

#include <stdint.h>
#include <wchar.h>

enum ConversionResult
{
  conversionOK = 0,
  sourceExhausted = 1, // input ends in the middle of a sequence
  targetExhausted = 2, // output full
  sourceIllegal = 3,
};
enum ConversionFlags
{
  strictConversion = 0,
  lenientConversion = 1, // ill-formed input becomes U+FFFD
};

ConversionResult cvt_UTF8toUTF16(const uint8_t **src_start, const uint8_t *src_end, uint16_t **dst_start, uint16_t *dst_end,
                                 ConversionFlags flags);
ConversionResult cvt_UTF16toUTF8(const uint16_t **src_start, const uint16_t *src_end, uint8_t **dst_start, uint8_t *dst_end,
                                 ConversionFlags flags);
ConversionResult cvt_UTF8toUTF32(const uint8_t **src_start, const uint8_t *src_end, uint32_t **dst_start, uint32_t *dst_end,
                                 ConversionFlags flags);
ConversionResult cvt_UTF32toUTF8(const uint32_t **src_start, const uint32_t *src_end, uint8_t **dst_start, uint8_t *dst_end,
                                 ConversionFlags flags);
ConversionResult cvt_UTF16toUTF32(const uint16_t **src_start, const uint16_t *src_end, uint32_t **dst_start, uint32_t *dst_end,
                                  ConversionFlags flags);
ConversionResult cvt_UTF32toUTF16(const uint32_t **src_start, const uint32_t *src_end, uint16_t **dst_start, uint16_t *dst_end,
                                  ConversionFlags flags);

// A zero-terminated UTF-8 text into at most n - 1 wide characters; null for
// ill-formed or cut-off input.
wchar_t *utf8_to_wcs(const char *src, wchar_t *dst, int n);
// `len` bytes; the number of wide characters written (0 on failure).
int utf8_to_wcs_ex(const char *src, int len, wchar_t *dst, int n);
int utf8_to_utf16(const char *src, int len, uint16_t *dst, int n);
char *wcs_to_utf8(const wchar_t *src, char *dst, int n);
char *wchar_to_utf8(wchar_t c, char *dst, int n);
// The character itself below 128, else '?', then a terminator.
char *wchar_to_acp(wchar_t c, char *dst);
// The number of bytes that are not continuation bytes; 0 for null.
int utf8_strlen(const char *text);

template<typename T> class Tab;
// `len` bytes of UTF-8 (cut at a zero byte; negative: up to the terminator) as
// wide characters in `out`, which then holds len + 1 elements with the text
// terminated inside; null for an empty text. Ill-formed input gives an empty
// text. The other table helpers are in util/unicodeHlp.h.
wchar_t *convert_utf8_to_u16_buf(Tab<wchar_t> &out, const char *utf8, int len);
