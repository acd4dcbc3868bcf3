// SimpleString: one owned copy of a text on strmem, or null for an empty text.
#pragma once

#include <memory/memAlloc.h>

#include <string.h>

// Keeps null and empty input alike as a null pointer, so empty() is a pointer test and str() gives
// callers "" instead of null; copies duplicate the text, while moves hand the pointer over and
// leave the source empty.
class SimpleString
{
public:
  SimpleString() = default;
  SimpleString(const char *s) { setStr(s); }
  SimpleString(const SimpleString &o) { setStr(o.string); }
  SimpleString(SimpleString &&o) noexcept : string(o.string) { o.string = nullptr; }
  ~SimpleString() { memfree_anywhere(string); }
  SimpleString &operator=(const SimpleString &o)
  {
    if (this != &o) setStr(o.string);
    return *this;
  }
  SimpleString &operator=(SimpleString &&o) noexcept
  {
    if (this != &o)
    {
      memfree_anywhere(string);
      string = o.string;
      o.string = nullptr;
    }
    return *this;
  }
  SimpleString &operator=(const char *s)
  {
    setStr(s);
    return *this;
  }

  void setStr(const char *s)
  {
    // The copy is made before the old text is freed, so s may point into this object's own text,
    // as when name = name.str() + 1 drops the first character.
    char *n = s && *s ? str_dup(s, strmem) : nullptr;
    memfree_anywhere(string);
    string = n;
  }
  const char *str() const { return string ? string : ""; }
  operator const char *() const { return str(); }
  int length() const { return string ? (int)strlen(string) : 0; }
  bool empty() const { return !string; }
  bool operator==(const char *s) const { return strcmp(str(), s ? s : "") == 0; }

private:
  char *string = nullptr;
};
