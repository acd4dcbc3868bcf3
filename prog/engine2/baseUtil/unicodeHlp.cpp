// Conversions between UTF-8 and wide text sized into tables, over the
// strict routines of unicodeConv.
#include <util/unicodeHlp.h>

#include <generic/zar_tab.h>
#include <kernel/assertion.h>
#include <kernel/log.h>

#include <string.h>

namespace
{
// Count n, capacity at least n, growing to exactly n.
template<typename T> void size_exactly(Tab<T> &t, int n)
{
  if (t.capacity() < n) t.reserve(n);
  t.resize(n, 1);
}

// A negative len means zero-terminated text; otherwise the count stops at the first zero byte
// within len, so "ab\0cd" with len 5 gives 2.
int utf8_len(const char *utf8, int len)
{
  if (!utf8) return 0;
  if (len < 0) return (int)strlen(utf8);
  const void *z = memchr(utf8, 0, (size_t)len);
  return z ? int((const char *)z - utf8) : len;
}

Tab<wchar_t> &shared_wide()
{
  static Tab<wchar_t> t(strmem);
  return t;
}
} // namespace

wchar_t *convert_utf8_to_u16_buf(Tab<wchar_t> &out, const char *utf8, int len)
{
  len = utf8_len(utf8, len);
  if (!len) return nullptr;
  // A code point takes at least one byte of UTF-8, so len elements plus the terminator are enough.
  size_exactly(out, len + 1);
  int used = utf8_to_wcs_ex(utf8, len, out.data(), len + 1);
  if (used > len)
  {
    ZAR_ASSERT_FAIL("used<=len");
    used = len;
  }
  out[used] = 0;
  return out.data();
}

// The result lives in one table shared by all calls, hence the main-thread check, and the next
// call overwrites it. Empty or null text gives null.
const wchar_t *convert_utf8_to_u16(const char *utf8, int len)
{
  if (!is_main_thread())
  {
    ZAR_ASSERT_FAIL("is_main_thread()");
    return L"???";
  }
  return convert_utf8_to_u16_buf(shared_wide(), utf8, len);
}

wchar_t *convert_path_to_u16(Tab<wchar_t> &out, const char *path, int len)
{
  if (!path)
    len = 0;
  else if (len < 0)
    len = (int)strlen(path);
  size_exactly(out, len + 1);
  int n = len ? utf8_to_wcs_ex(path, len, out.data(), len + 1) : 0;
  out[n] = 0;
  // The count leaves out the terminator, which stays just past the last element.
  out.resize(n);
  return out.data();
}

wchar_t *convert_path_to_u16_c(wchar_t *buf, int size, const char *path, int len)
{
  if (!buf || size <= 0) return nullptr;
  buf[0] = 0;
  if (!path) return nullptr;
  if (len < 0) len = (int)strlen(path);
  // Null comes back for an empty or malformed path and when size leaves no room for a character; a
  // path that is merely too long is cut and buf returned.
  return utf8_to_wcs_ex(path, len, buf, size) > 0 ? buf : nullptr;
}

char *convert_to_utf8(Tab<char> &out, const wchar_t *text, int len)
{
  if (!text)
    len = 0;
  else if (len < 0)
    len = (int)wcslen(text);
  // More than enough, as a code point takes at most four bytes, plus one for the terminator.
  const int reserved = len * 6 + 1;
  size_exactly(out, reserved);
  // The given length is honoured even when the text goes on beyond it.
  const uint32_t *s = (const uint32_t *)text;
  uint8_t *d = (uint8_t *)out.data();
  ConversionResult r = len ? cvt_UTF32toUTF8(&s, s + len, &d, d + reserved - 1, strictConversion) : conversionOK;
  if (r != conversionOK) return nullptr;
  *d = 0;
  // Here the count includes the terminator: U+00E9 alone reserves 7, writes two bytes and ends
  // with a count of 3.
  out.resize(int((char *)d - out.data()) + 1);
  return out.data();
}

// Copies the bytes unchanged and terminates them; null text gives an empty string.
char *acp_to_utf8(const char *text, Tab<char> &out, int)
{
  const int len = text ? (int)strlen(text) : 0;
  size_exactly(out, len + 1);
  if (len) memcpy(out.data(), text, (size_t)len);
  out[len] = 0;
  return out.data();
}
