// String editing, formatting, search and replacement.
//
// Formatting never frees the old buffer before the text is complete, so an
// argument may point into the very String that is being formatted.
#include <util/str.h>
#include <osApiWrappers/localConv.h>
#include <kernel/assertion.h>

#include <stdio.h>
#include <string.h>

static const char *const STR_SRC = "prog/engine2/baseUtil/strImpl";

// Only the pointer is taken, so the String must stay alive and unchanged until the argument has
// been formatted.
ZarvoSafeArg::ZarvoSafeArg(const String &v) : kind(KIND_STR)
{
  value.s = v.str();
}

// Grows to exactly n bytes and never shrinks. used counts the terminator, so the copy brings it
// along; used is 0 for a string without text.
void String::ensureCapacity(int n)
{
  if (n <= total) return;
  char *nd = (char *)mem->alloc((size_t)n);
  if (used) memcpy(nd, dptr, (size_t)used);
  if (dptr) mem->free(dptr);
  dptr = nd;
  total = n;
}

// A negative len takes the whole text; otherwise at most len bytes are taken, stopping at a
// terminator. Null counts as empty, and setting an empty string to empty allocates nothing.
void String::setStr(const char *s, int len)
{
  int n = s ? (len < 0 ? (int)strlen(s) : (int)strnlen(s, (size_t)len)) : 0;
  if (n == 0 && !used) return;
  if (s && s >= dptr && s < dptr + total)
  {
    // A part of the own text already fits, so the buffer stays. The ranges may overlap, which
    // memcpy does not allow.
    memmove(dptr, s, (size_t)n); // a part of our own text
    dptr[n] = 0;
    used = n + 1;
    return;
  }
  ensureCapacity(n + 1);
  if (n) memcpy(dptr, s, (size_t)n);
  dptr[n] = 0;
  used = n + 1;
}

// Returns the position where the text went in, after clamping pos to 0..length. A null text
// inserts len blanks.
int String::insert(int pos, const char *text, int len)
{
  if (!used)
  {
    if (len < 1) return 0;
    ensureCapacity(len + 1);
    if (text)
      memcpy(dptr, text, (size_t)len);
    else
      memset(dptr, ' ', (size_t)len);
    dptr[len] = 0;
    used = len + 1;
    return 0;
  }
  int l = length();
  if (pos < 0) pos = 0;
  if (pos > l) pos = l;
  if (len < 1) return pos;
  if (text && text >= dptr && text < dptr + total)
  {
    String copy(text, len, mem); // our own text moves while the gap opens
    return insert(pos, copy.str(), len);
  }
  int64_t out;
  dptr = (char *)zar_tab_insert2(dptr, total, used, mem, pos, len, 1, text, 8, out);
  if (!text) memset(dptr + out, ' ', (size_t)len);
  return (int)out;
}

// Returns where the new text starts, which is the old length. With nothing to add, it returns the
// current length, or -1 for a string without text.
int String::append(const char *text, int len)
{
  if (len < 1) return used ? length() : -1;
  return insert(length(), text, len);
}

namespace
{
// Tells whether a string argument starts inside the n bytes at lo. Printing over such a buffer
// would destroy the argument while it is being read.
bool args_point_into(const ZarvoSafeArg *args, int count, const char *lo, int64_t n)
{
  for (int i = 0; args && i < count; i++)
    if (args[i].kind == ZarvoSafeArg::KIND_STR && args[i].value.s >= lo && args[i].value.s < lo + n) return true;
  return false;
}
} // namespace

// Moves the string to strmem before formatting. An existing buffer has to move too, since a block
// must go back to the allocator it came from.
int String::ctor_vprintf(int hint, const char *fmt, const ZarvoSafeArg *args, int count)
{
  if (mem != strmem)
  {
    if (dptr)
    {
      char *nd = (char *)strmem->alloc((size_t)(used ? used : 1));
      if (used) memcpy(nd, dptr, (size_t)used);
      mem->free(dptr);
      dptr = nd;
      total = used ? used : 1;
    }
    mem = strmem;
  }
  return vprintf(hint, fmt, args, count);
}

// Measures first, then prints in place only if the text and its terminator fit and no argument
// lies in the buffer. With 8 bytes, a text of 7 fits and one of 8 gets a new block of 9.
int String::vprintf(int, const char *fmt, const ZarvoSafeArg *args, int count)
{
  int l = ZarvoSafeArg::count_len(fmt, args, count);
  if (total < l + 1 || args_point_into(args, count, dptr, total))
  {
    char *nd = (char *)mem->alloc((size_t)l + 1);
    ZarvoSafeArg::print_fmt(nd, l + 1, fmt, args, count);
    if (dptr) mem->free(dptr);
    dptr = nd;
    total = l + 1;
  }
  else
    ZarvoSafeArg::print_fmt(dptr, l + 1, fmt, args, count);
  used = l + 1;
  return l;
}

int String::avprintf(int, const char *fmt, const ZarvoSafeArg *args, int count)
{
  int l = ZarvoSafeArg::count_len(fmt, args, count);
  // The end is found by strlen and not taken from used, so the new text starts at the first
  // terminator.
  int cur = used ? (int)strlen(dptr) : 0;
  if (total < cur + l + 1 || args_point_into(args, count, dptr, total))
  {
    // If only an overlapping argument forced the new block, the old capacity is kept.
    int cap = total < cur + l + 1 ? cur + l + 1 : (int)total;
    char *nd = (char *)mem->alloc((size_t)cap);
    if (cur) memcpy(nd, dptr, (size_t)cur);
    ZarvoSafeArg::print_fmt(nd + cur, l + 1, fmt, args, count);
    if (dptr) mem->free(dptr);
    dptr = nd;
    total = cap;
  }
  else
    ZarvoSafeArg::print_fmt(dptr + cur, l + 1, fmt, args, count);
  used = cur + l + 1;
  return l;
}

// The text is completed in a temporary block first, so arguments may refer to this string although
// insert moves its bytes. Returns the formatted length, not the position.
int String::vprintf(int pos, int, const char *fmt, const ZarvoSafeArg *args, int count)
{
  int l = ZarvoSafeArg::count_len(fmt, args, count);
  char *tmp = (char *)strmem->alloc((size_t)l + 1);
  ZarvoSafeArg::print_fmt(tmp, l + 1, fmt, args, count);
  insert(pos, tmp, l);
  strmem->free(tmp);
  return l;
}

// Formats with the C library rules. ap is used through copies only, because a va_list cannot be
// read twice and the text may need a second run.
int String::cvprintf(int hint, const char *fmt, va_list ap)
{
  if (hint < 0) hint = 0;
  if (total < hint)
  {
    // Formatting below may read our old text: it stays alive until the end.
    char *nd = (char *)mem->alloc((size_t)hint);
    char *old = dptr;
    dptr = nd;
    total = hint;
    va_list cp;
    va_copy(cp, ap);
    // This recurses once at most: total now equals hint, so the inner call skips this branch.
    int r = cvprintf(hint, fmt, cp);
    va_end(cp);
    if (old) mem->free(old);
    return r;
  }
  used = hint;
  va_list cp;
  va_copy(cp, ap);
  int n = vsnprintf(total ? dptr : nullptr, (size_t)total, fmt, cp);
  va_end(cp);
  if (n < 0) n = 0;
  // vsnprintf returns the full length even when it cuts the text. A result equal to total is
  // already too long, as the terminator needs a byte: 10 characters need 11.
  if (n >= total)
  {
    char *nd = (char *)mem->alloc((size_t)n + 1);
    va_copy(cp, ap);
    vsnprintf(nd, (size_t)n + 1, fmt, cp);
    va_end(cp);
    if (dptr) mem->free(dptr);
    dptr = nd;
    total = n + 1;
  }
  used = n + 1;
  return n;
}

int String::cvprintf(int pos, int hint, const char *fmt, va_list ap)
{
  String tmp(mem);
  int n = tmp.cvprintf(hint, fmt, ap);
  insert(pos, tmp.str(), n);
  return n;
}

int String::cvaprintf(int hint, const char *fmt, va_list ap)
{
  String tmp(mem);
  int n = tmp.cvprintf(hint, fmt, ap);
  append(tmp.str(), n);
  return n;
}

String &String::toLower()
{
  if (used) zd_strlwr(dptr);
  return *this;
}

String &String::toUpper()
{
  if (used) zd_strupr(dptr);
  return *this;
}

// An empty or null text is a prefix of any string, and likewise a suffix in suffix().
bool String::prefix(const char *text) const
{
  if (!text || !*text) return true;
  return strncmp(str(), text, strlen(text)) == 0;
}

bool String::suffix(const char *text) const
{
  if (!text || !*text) return true;
  size_t tl = strlen(text), l = (size_t)length();
  // The length test comes first, since l - tl would wrap around for a longer text.
  return l >= tl && memcmp(str() + l - tl, text, tl) == 0;
}

// Patterns are searched forwards only. A backward request raises the assertion, and if execution
// goes on, the search still runs forwards.
const char *String::find(const char *pattern, const char *start, bool forward) const
{
  if (!forward)
    if (zar_assertion_failed(false, STR_SRC, __LINE__, __func__, "forward==true", nullptr, nullptr, 0)) zar_assertion_stop();
  if (!pattern || !used) return nullptr;
  return strstr(start ? start : dptr, pattern);
}

const char *String::find(char c, const char *start, bool forward) const
{
  if (!used) return nullptr;
  if (forward) return strchr(start ? start : dptr, c);
  // The backward search begins one character before start, so passing the last hit finds the next
  // earlier one. The forward search includes start itself.
  for (const char *p = (start ? start : dptr + length()) - 1; p >= dptr; p--)
    if (*p == c) return p;
  return nullptr;
}

// Builds the result in a separate string, so old and new_text may point into this one. Replaced
// text is not searched again: "aa" to "b" turns "aaa" into "ba".
String &String::replaceAll(const char *old, const char *new_text)
{
  if (!old || !*old || !used) return *this;
  const size_t ol = strlen(old);
  const int nl = new_text ? (int)strlen(new_text) : 0;
  String res(strmem);
  const char *p = dptr, *pending = dptr;
  while (*p)
  {
    if (strncmp(p, old, ol) == 0)
    {
      res.append(pending, int(p - pending));
      // A null new_text has length 0 here, and append returns before null could mean blanks.
      res.append(new_text, nl);
      p += ol;
      pending = p;
    }
    else
      p++;
  }
  res.append(pending, int(p - pending));
  if (!res.length())
  {
    // Nothing is left: the string counts as without text but keeps its buffer.
    used = 0;
    return *this;
  }
  setStr(res.str(), res.length());
  return *this;
}

String &String::replace(const char *old, const char *new_text)
{
  return replaceAll(old, new_text);
}
