// String: a Tab<char> whose count includes the terminating zero. A String
// without a buffer has count 0 and reads as "". Editing grows the buffer in
// steps of 8 characters; formatting measures first and allocates once.
#pragma once

#include <generic/zar_tab.h>
#include <util/zarvoSafeArg.h>

#include <stdarg.h>
#include <string.h>

// Holds editable text in the table's dptr and used, where used is one more than the length once
// there is a buffer. Reading goes through str() and length(), which also cover the state without
// one. The variadic templates turn their arguments into an array of ZarvoSafeArg records and pass
// it with its count to the matching non-template formatter, while the cv variants take a va_list
// instead.
class String : public Tab<char>
{
public:
  String() : Tab<char>(strmem) {}
  explicit String(IMemAlloc *m) : Tab<char>(m) {}
  String(const char *s, IMemAlloc *m = strmem) : Tab<char>(m) { setStr(s); }
  String(const char *s, int len, IMemAlloc *m = strmem) : Tab<char>(m) { setStr(s, len); }
  // The formatting constructor: the text lives on strmem.
  template<typename... A> String(int hint, const char *fmt, const A &...a) : Tab<char>(strmem)
  {
    if constexpr (sizeof...(A) == 0)
      ctor_vprintf(hint, fmt, nullptr, 0);
    else
    {
      // The array lives only inside this block, and records of engine types point at the caller's
      // objects, so the formatting has to finish within the call.
      const ZarvoSafeArg args[] = {ZarvoSafeArg(a)...};
      ctor_vprintf(hint, fmt, args, (int)sizeof...(A));
    }
  }
  String(const String &) = default;
  String(String &&) = default;
  String &operator=(const String &) = default;
  String &operator=(String &&) = default;
  String &operator=(const char *s)
  {
    setStr(s);
    return *this;
  }

  const char *str() const { return used ? dptr : ""; }
  operator const char *() const { return str(); }
  // "abc" has used 4 and length 3; both used 1 (a lone terminator) and used 0 give 0, which is why
  // empty() asks for the length and not for used.
  int length() const { return used ? (int)used - 1 : 0; }
  bool empty() const { return length() == 0; }
  // Unlike str() this has no "" fallback for a String without a buffer, and writing through it
  // leaves used, and so length(), as it was.
  char *data() { return dptr; }

  // Replaces the text with the first len characters of s (all of it for len < 0).
  void setStr(const char *s, int len = -1);

  int insert(int pos, const char *text, int len);
  int append(const char *text, int len);
  // Null text counts as length 0, which keeps strlen away from a null pointer.
  int append(const char *text) { return append(text, text ? (int)strlen(text) : 0); }
  String &operator+=(const char *text)
  {
    append(text);
    return *this;
  }
  String &operator+=(char c)
  {
    // A single char has no terminator after it, so its length is given explicitly.
    append(&c, 1);
    return *this;
  }

  int ctor_vprintf(int hint, const char *fmt, const ZarvoSafeArg *args, int count);
  int vprintf(int hint, const char *fmt, const ZarvoSafeArg *args, int count);
  int vprintf(int pos, int hint, const char *fmt, const ZarvoSafeArg *args, int count);
  int avprintf(int hint, const char *fmt, const ZarvoSafeArg *args, int count);
  int cvprintf(int hint, const char *fmt, va_list ap);
  int cvprintf(int pos, int hint, const char *fmt, va_list ap);
  int cvaprintf(int hint, const char *fmt, va_list ap);

  template<typename... A> int printf(int hint, const char *fmt, const A &...a)
  {
    return withArgs([&](const ZarvoSafeArg *p, int n) { return vprintf(hint, fmt, p, n); }, a...);
  }
  template<typename... A> int aprintf(int hint, const char *fmt, const A &...a)
  {
    return withArgs([&](const ZarvoSafeArg *p, int n) { return avprintf(hint, fmt, p, n); }, a...);
  }

  String &toLower();
  String &toUpper();
  bool prefix(const char *text) const;
  bool suffix(const char *text) const;
  String &replace(const char *old, const char *new_text);
  String &replaceAll(const char *old, const char *new_text);
  const char *find(const char *pattern, const char *start = nullptr, bool forward = true) const;
  const char *find(char c, const char *start = nullptr, bool forward = true) const;

  // Null compares equal to an empty text, and strcmp stops at the first zero byte, whatever used
  // says.
  bool operator==(const char *s) const { return strcmp(str(), s ? s : "") == 0; }
  bool operator!=(const char *s) const { return !(*this == s); }
  bool operator==(const String &s) const { return strcmp(str(), s.str()) == 0; }
  bool operator!=(const String &s) const { return !(*this == s); }

private:
  template<typename F, typename... A> static int withArgs(F f, const A &...a)
  {
    // C++ has no arrays of zero elements, so a call without arguments passes null and 0.
    if constexpr (sizeof...(A) == 0)
      return f(nullptr, 0);
    else
    {
      const ZarvoSafeArg args[] = {ZarvoSafeArg(a)...};
      return f(args, (int)sizeof...(A));
    }
  }
  // Makes the capacity at least n, reallocating to exactly n; keeps the text.
  void ensureCapacity(int n);
};
