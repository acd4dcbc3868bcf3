// The typed formatter behind every printf-style text of the engine.
//
// One walk of the format serves three sinks (a length count, a bounded buffer
// and a stdio stream). Literal runs are copied in one piece; conversions are
// checked against the kind of the argument they meet and printed either by
// snprintf with the caller's conversion or, for the plain integer and string conversions
// that make up most log lines, by hand. A conversion that meets no argument
// prints a "~(conversion)~" marker, so the walk never reads past the count.
#include <util/zarvoSafeArg.h>
#include <kernel/assertion.h>

#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

static const char *const SAFEARG_SRC = "prog/engine2/baseUtil/safeArg";

// Reports a failed check of the formatter; the walk goes on afterwards.
static void sa_report(int line, const char *func, const char *cond)
{
  if (zar_assertion_failed(false, SAFEARG_SRC, line, func, cond, nullptr, nullptr, 0)) zar_assertion_stop();
}

ZarvoSafeArg::ZarvoSafeArg(const E3DCOLOR &c) : kind(KIND_E3DCOLOR)
{
  uint32_t u;
  memcpy(&u, (const void *)&c, sizeof(u));
  value.i = u;
}

namespace
{
// Counts what would be stored given unlimited room.
struct CountSink
{
  int64_t n = 0;
  bool done() const { return false; }
  void lit(const char *, size_t len) { n += (int64_t)len; }
  void pad(char, int cnt) { n += cnt; }
  void marker(const char *, size_t len) { n += (int64_t)len; }
  template<typename... V> void fmt(const char *conv, V... v)
  {
    int r = snprintf(nullptr, 0, conv, v...);
    if (r > 0) n += r;
  }
};

// Stores into a bounded buffer: every piece gets the room that is left, and the
// first piece that needs all of it (or more) fills the buffer and ends the walk.
struct BufSink
{
  char *buf;
  int size;
  int pos = 0;
  bool full = false;
  bool stopped = false;

  BufSink(char *b, int s) : buf(b), size(s) {}
  bool done() const { return full || stopped; }
  int room() const { return size - pos; }
  void lit(const char *s, size_t len)
  {
    if (done()) return;
    size_t r = (size_t)room();
    if (len < r)
    {
      memcpy(buf + pos, s, len);
      pos += (int)len;
    }
    else
    {
      memcpy(buf + pos, s, r);
      pos = size;
      full = true;
    }
  }
  void pad(char c, int cnt)
  {
    if (done() || cnt <= 0) return;
    int r = room();
    if (cnt < r)
    {
      memset(buf + pos, c, cnt);
      pos += cnt;
    }
    else
    {
      memset(buf + pos, c, r);
      pos = size;
      full = true;
    }
  }
  // A marker is stored whole or not at all; one that does not fit ends the output.
  void marker(const char *s, size_t len)
  {
    if (done()) return;
    if (len < (size_t)room())
    {
      memcpy(buf + pos, s, len);
      pos += (int)len;
    }
    else
      stopped = true;
  }
  template<typename... V> void fmt(const char *conv, V... v)
  {
    if (done()) return;
    int r = snprintf(buf + pos, (size_t)room(), conv, v...);
    if (r < 0) return;
    if (r < room())
      pos += r;
    else
    {
      pos = size;
      full = true;
    }
  }
  int finish()
  {
    if (full)
    {
      buf[size - 1] = 0;
      return size - 1;
    }
    buf[pos] = 0;
    return pos;
  }
};

struct FileSink
{
  FILE *f;
  int64_t n = 0;
  bool done() const { return false; }
  void lit(const char *s, size_t len)
  {
    if (len) n += (int64_t)fwrite(s, 1, len, f);
  }
  void pad(char c, int cnt)
  {
    char tmp[64];
    memset(tmp, c, sizeof(tmp));
    while (cnt > 0)
    {
      int k = cnt < (int)sizeof(tmp) ? cnt : (int)sizeof(tmp);
      lit(tmp, (size_t)k);
      cnt -= k;
    }
  }
  void marker(const char *s, size_t len) { lit(s, len); }
  template<typename... V> void fmt(const char *conv, V... v)
  {
    int r = fprintf(f, conv, v...);
    if (r > 0) n += r;
  }
};

const char CONV_SET[] = "diuoxXfFeEgGaAcsp% ";

inline bool is_conv_char(char c)
{
  // memchr would also match the terminator; the walk never passes one here.
  return c && memchr(CONV_SET, c, sizeof(CONV_SET) - 1) != nullptr;
}

// Parsed printf conversion: "%[flags][width][.precision][length]conv".
struct Conversion
{
  char text[32];
  int len;
  char conv;
  int stars;
  bool simple_int; // only '-'/'0' flags, plain width, no precision, no stars: printed by hand
  bool left, zero;
  int width;
  int prec;   // -1 when absent
  int length; // 0 none, 1 'l'/'ll'/'z'/'j'/'t'/'q', 2 'h'/'hh', 3 'L'
};

// Returns false for a conversion outside printf's grammar (positional arguments,
// "%n" and other stray characters), which must never reach snprintf.
bool parse_conversion(Conversion &cv)
{
  const char *p = cv.text + 1, *e = cv.text + cv.len - 1;
  cv.stars = 0;
  cv.left = cv.zero = false;
  cv.width = 0;
  cv.prec = -1;
  cv.length = 0;
  bool other_flags = false;
  for (; p < e && strchr("-+ #0'", *p); p++)
  {
    if (*p == '-')
      cv.left = true;
    else if (*p == '0')
      cv.zero = true;
    else
      other_flags = true;
  }
  if (p < e && *p == '*')
  {
    cv.stars++;
    p++;
  }
  else
    for (; p < e && *p >= '0' && *p <= '9'; p++) cv.width = cv.width * 10 + (*p - '0');
  if (p < e && *p == '.')
  {
    p++;
    cv.prec = 0;
    if (p < e && *p == '*')
    {
      cv.stars++;
      p++;
    }
    else
      for (; p < e && *p >= '0' && *p <= '9'; p++) cv.prec = cv.prec * 10 + (*p - '0');
  }
  for (; p < e; p++)
  {
    if (*p == 'l' || *p == 'z' || *p == 'j' || *p == 't' || *p == 'q')
      cv.length = 1;
    else if (*p == 'h')
      cv.length = cv.length == 1 ? 1 : 2;
    else if (*p == 'L')
      cv.length = 3;
    else
      return false;
  }
  cv.simple_int = !other_flags && cv.stars == 0 && cv.prec < 0 && cv.width < 256;
  return true;
}

// Copies the conversion into out without its length modifiers (for conversions whose
// value type we choose ourselves), keeping flags, width and precision.
void strip_length(const Conversion &cv, char *out)
{
  int j = 0;
  for (int i = 0; i < cv.len - 1; i++)
    if (!strchr("hlLqjzt", cv.text[i])) out[j++] = cv.text[i];
  out[j++] = cv.conv;
  out[j] = 0;
}

template<typename Sink> void put_int_fast(Sink &s, const Conversion &cv, int64_t v)
{
  char tmp[32];
  char *end = tmp + sizeof(tmp), *p = end;
  bool neg = false;
  uint64_t u;
  char c = cv.conv;
  if (c == 'd' || c == 'i')
  {
    int64_t sv = cv.length == 1 ? v : (int64_t)(int32_t)v;
    neg = sv < 0;
    u = neg ? (uint64_t)0 - (uint64_t)sv : (uint64_t)sv;
  }
  else
    u = cv.length == 1 ? (uint64_t)v : (uint64_t)(uint32_t)v;

  if (c == 'x' || c == 'X')
  {
    const char *dig = c == 'x' ? "0123456789abcdef" : "0123456789ABCDEF";
    do {
      *--p = dig[u & 15];
      u >>= 4;
    } while (u);
  }
  else if (c == 'o')
  {
    do {
      *--p = char('0' + (u & 7));
      u >>= 3;
    } while (u);
  }
  else
  {
    do {
      *--p = char('0' + u % 10);
      u /= 10;
    } while (u);
  }
  int digits = int(end - p);
  int total = digits + (neg ? 1 : 0);
  int padn = cv.width > total ? cv.width - total : 0;
  if (cv.left)
  {
    if (neg) s.lit("-", 1);
    s.lit(p, (size_t)digits);
    s.pad(' ', padn);
  }
  else if (cv.zero)
  {
    if (neg) s.lit("-", 1);
    s.pad('0', padn);
    s.lit(p, (size_t)digits);
  }
  else
  {
    s.pad(' ', padn);
    if (neg) s.lit("-", 1);
    s.lit(p, (size_t)digits);
  }
}

// An integer conversion with its value; `v` is the 64-bit value.
template<typename Sink> void put_int_conversion(Sink &s, const Conversion &cv, const int *star, int64_t v)
{
  if (cv.conv == 'c' && cv.simple_int && cv.length == 0)
  {
    // "%c", "%3c", "%-3c": one byte, padded.
    char ch = (char)(unsigned char)v;
    int padn = cv.width > 1 ? cv.width - 1 : 0;
    if (!cv.left) s.pad(' ', padn);
    s.lit(&ch, 1);
    if (cv.left) s.pad(' ', padn);
    return;
  }
  if (cv.conv == 'c')
  {
    char t[32];
    strip_length(cv, t);
    if (cv.stars == 0)
      s.fmt(t, (int)v);
    else if (cv.stars == 1)
      s.fmt(t, star[0], (int)v);
    else
      s.fmt(t, star[0], star[1], (int)v);
    return;
  }
  if (cv.simple_int && cv.length != 2 && cv.length != 3) return put_int_fast(s, cv, v);
  char t[32];
  const char *f = cv.text;
  if (cv.length == 3) // 'L' on an integer: print as 64 bits
  {
    strip_length(cv, t);
    size_t l = strlen(t);
    memmove(t + l + 1, t + l - 1, 2);
    t[l - 1] = 'l';
    t[l] = 'l';
    f = t;
  }
  bool wide = cv.length == 1 || cv.length == 3;
  if (cv.stars == 0)
    wide ? s.fmt(f, (long long)v) : s.fmt(f, (int)v);
  else if (cv.stars == 1)
    wide ? s.fmt(f, star[0], (long long)v) : s.fmt(f, star[0], (int)v);
  else
    wide ? s.fmt(f, star[0], star[1], (long long)v) : s.fmt(f, star[0], star[1], (int)v);
}

template<typename Sink> void put_double_conversion(Sink &s, const Conversion &cv, const int *star, double v)
{
  char t[32];
  const char *f = cv.text;
  if (cv.length)
  {
    strip_length(cv, t);
    f = t;
  }
  if (cv.stars == 0)
    s.fmt(f, v);
  else if (cv.stars == 1)
    s.fmt(f, star[0], v);
  else
    s.fmt(f, star[0], star[1], v);
}

template<typename Sink> void put_str_conversion(Sink &s, const Conversion &cv, const int *star, const char *str)
{
  if (str && cv.simple_int && cv.length == 0)
  {
    // "%s", "%-20s", "%8s": copy by hand.
    size_t l = strlen(str);
    int padn = cv.width > (int)l ? cv.width - (int)l : 0;
    if (!cv.left) s.pad(' ', padn);
    s.lit(str, l);
    if (cv.left) s.pad(' ', padn);
    return;
  }
  // Length modifiers are dropped: the engine's texts are bytes, never wide.
  char t[32];
  strip_length(cv, t);
  if (cv.stars == 0)
    s.fmt(t, str);
  else if (cv.stars == 1)
    s.fmt(t, star[0], str);
  else
    s.fmt(t, star[0], star[1], str);
}

inline int double_to_int32(double d)
{
  if (!(d == d)) return 0;
  double t = trunc(d);
  if (t >= 2147483647.0) return 2147483647;
  if (t <= -2147483648.0) return -2147483647 - 1;
  return (int)t;
}

// A text as "%s" prints it; a null one as glibc does.
template<typename Sink> void put_text(Sink &s, const char *str)
{
  if (str)
    s.lit(str, strlen(str));
  else
    s.lit("(null)", 6);
}

// The kinds printed as a list of numbers, each in one format.
struct OwnNumbers
{
  int kind;
  const char *format;
  int count;
  bool floats;
};
const OwnNumbers OWN_NUMBERS[] = {
    {ZarvoSafeArg::KIND_COLOR4, "(%.2f,%.2f,%.2f,%.2f)", 4, true},
    {ZarvoSafeArg::KIND_COLOR3, "(%.2f,%.2f,%.2f)", 3, true},
    {ZarvoSafeArg::KIND_POINT2, "(%.3f,%.3f)", 2, true},
    {ZarvoSafeArg::KIND_POINT3, "(%.3f,%.3f,%.3f)", 3, true},
    {ZarvoSafeArg::KIND_POINT4, "(%.3f,%.3f,%.3f,%.3f)", 4, true},
    {ZarvoSafeArg::KIND_IPOINT2, "(%d,%d)", 2, false},
    {ZarvoSafeArg::KIND_IPOINT3, "(%d,%d,%d)", 3, false},
    {ZarvoSafeArg::KIND_IPOINT4, "(%d,%d,%d,%d)", 4, false},
    {ZarvoSafeArg::KIND_TMATRIX, "{(%.3f,%.3f,%.3f) (%.3f,%.3f,%.3f) (%.3f,%.3f,%.3f) (%.3f,%.3f,%.3f)}", 12, true},
    {ZarvoSafeArg::KIND_BBOX2, "(%.3f,%.3f)-(%.3f,%.3f)", 4, true},
    {ZarvoSafeArg::KIND_BBOX3, "(%.3f,%.3f,%.3f)-(%.3f,%.3f,%.3f)", 6, true},
    {ZarvoSafeArg::KIND_IBBOX2, "(%d,%d)-(%d,%d)", 4, false},
    {ZarvoSafeArg::KIND_IBBOX3, "(%d,%d,%d)-(%d,%d,%d)", 6, false},
};

// The numbers `p` points to in their kind's format. Only o.count of them are
// read; the format takes no more than that, whatever else is passed.
template<typename Sink> void put_numbers(Sink &s, const OwnNumbers &o, const void *p)
{
  if (o.floats)
  {
    double d[12] = {};
    for (int k = 0; k < o.count; k++) d[k] = (double)((const float *)p)[k];
    s.fmt(o.format, d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7], d[8], d[9], d[10], d[11]);
  }
  else
  {
    int v[12] = {};
    memcpy(v, p, sizeof(int) * (size_t)o.count);
    s.fmt(o.format, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11]);
  }
}

// The argument in its kind's own form ("%@" and "%~..."); false for an invalid kind.
template<typename Sink> bool put_own(Sink &s, const ZarvoSafeArg &a)
{
  switch (a.kind)
  {
    case ZarvoSafeArg::KIND_STR:
      put_text(s, a.value.s);
      return true;
    case ZarvoSafeArg::KIND_INT:
    {
      Conversion cv{};
      cv.conv = 'd';
      cv.length = 1;
      put_int_fast(s, cv, a.value.i);
      return true;
    }
    case ZarvoSafeArg::KIND_DOUBLE:
      s.fmt("%g", a.value.d);
      return true;
    case ZarvoSafeArg::KIND_E3DCOLOR:
    {
      unsigned u = (unsigned)a.value.i;
      s.fmt("(%hhu,%hhu,%hhu,%hhu)", (u >> 16) & 0xFF, (u >> 8) & 0xFF, u & 0xFF, (u >> 24) & 0xFF);
      return true;
    }
    case ZarvoSafeArg::KIND_PTR:
      s.fmt("%p", a.value.p);
      return true;
    default:
      for (const OwnNumbers &o : OWN_NUMBERS)
        if (o.kind == a.kind)
        {
          put_numbers(s, o, a.value.p);
          return true;
        }
      return false;
  }
}

struct TildeSuffix
{
  const char *name;
  int len;
  int kind_a, kind_b;
};
const TildeSuffix TILDE_SUFFIXES[] = {
    {"p2", 2, ZarvoSafeArg::KIND_POINT2, ZarvoSafeArg::KIND_IPOINT2},
    {"p3", 2, ZarvoSafeArg::KIND_POINT3, ZarvoSafeArg::KIND_IPOINT3},
    {"p4", 2, ZarvoSafeArg::KIND_POINT4, ZarvoSafeArg::KIND_IPOINT4},
    {"bb2", 3, ZarvoSafeArg::KIND_BBOX2, ZarvoSafeArg::KIND_IBBOX2},
    {"bb3", 3, ZarvoSafeArg::KIND_BBOX3, ZarvoSafeArg::KIND_IBBOX3},
    {"tm", 2, ZarvoSafeArg::KIND_TMATRIX, ZarvoSafeArg::KIND_TMATRIX},
    {"c4", 2, ZarvoSafeArg::KIND_E3DCOLOR, ZarvoSafeArg::KIND_COLOR4},
    {"c3", 2, ZarvoSafeArg::KIND_COLOR3, ZarvoSafeArg::KIND_COLOR3},
};

// "%@" or "%~<suffix>" at p: the next argument in its kind's own form, or a
// literal '%' when there is none or its kind does not fit. Returns the format
// position after what was taken.
template<typename Sink>
const char *put_own_conversion(Sink &s, const char *p, const ZarvoSafeArg *args, int count, int &ai, const char *func)
{
  if (p[1] == '@')
  {
    if (ai >= count)
    {
      s.lit("%", 1);
      return p + 1;
    }
    if (!put_own(s, args[ai])) sa_report(__LINE__, func, "0");
    ai++;
    return p + 2;
  }
  const TildeSuffix *sfx = nullptr;
  for (const TildeSuffix &t : TILDE_SUFFIXES)
    if (strncmp(p + 2, t.name, (size_t)t.len) == 0)
    {
      sfx = &t;
      break;
    }
  if (sfx && ai < count)
  {
    const ZarvoSafeArg &a = args[ai++];
    if (a.kind == sfx->kind_a || a.kind == sfx->kind_b)
    {
      put_own(s, a);
      return p + 2 + sfx->len;
    }
  }
  s.lit("%", 1);
  return p + 1;
}

// A printf conversion at p: its character lies within the next 30
// characters. False when there is none; p then stands after the '%'.
bool read_conversion(const char *&p, Conversion &cv)
{
  int k = 1;
  while (k <= 30 && p[k] && !is_conv_char(p[k])) k++;
  if (k > 30 || !p[k])
  {
    p++;
    return false;
  }
  cv.len = k + 1;
  memcpy(cv.text, p, (size_t)cv.len);
  cv.text[cv.len] = 0;
  cv.conv = p[k];
  p += k + 1;
  return true;
}

// A well-formed printf conversion with its argument `a`; `star` holds the
// values of its '*'s.
template<typename Sink>
void put_conversion(Sink &s, const Conversion &cv, const int *star, const ZarvoSafeArg &a, const char *func)
{
  const int kind = a.kind;
  switch (cv.conv)
  {
    case 's':
      if (kind == ZarvoSafeArg::KIND_STR || kind == ZarvoSafeArg::KIND_PTR)
        put_str_conversion(s, cv, star, a.value.s);
      else if (kind == ZarvoSafeArg::KIND_INT)
        s.fmt("%lld", (long long)a.value.i);
      else if (kind == ZarvoSafeArg::KIND_DOUBLE)
        s.fmt("%g", a.value.d);
      else if (kind != ZarvoSafeArg::KIND_E3DCOLOR)
        s.fmt("%p", a.value.p);
      break;
    case 'p':
      if (cv.stars)
      {
        sa_report(__LINE__, func, "cwp[0] == 0");
        s.fmt("%p", a.value.p);
      }
      else if (kind == ZarvoSafeArg::KIND_DOUBLE)
        s.fmt("%g", a.value.d);
      else if (kind != ZarvoSafeArg::KIND_E3DCOLOR)
      {
        char t[32];
        strip_length(cv, t);
        s.fmt(t, a.value.p);
      }
      break;
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
      if (kind == ZarvoSafeArg::KIND_STR)
        put_text(s, a.value.s);
      else if (kind == ZarvoSafeArg::KIND_INT)
        put_double_conversion(s, cv, star, (double)a.value.i);
      else if (kind == ZarvoSafeArg::KIND_DOUBLE)
        put_double_conversion(s, cv, star, a.value.d);
      else if (kind != ZarvoSafeArg::KIND_E3DCOLOR)
        s.fmt("%p", a.value.p);
      break;
    default: // d i u o x X c
      if (kind == ZarvoSafeArg::KIND_STR)
        put_text(s, a.value.s);
      else if (kind == ZarvoSafeArg::KIND_INT)
        put_int_conversion(s, cv, star, a.value.i);
      else if (kind == ZarvoSafeArg::KIND_DOUBLE)
        put_int_conversion(s, cv, star, (int64_t)double_to_int32(a.value.d));
      else if (kind != ZarvoSafeArg::KIND_E3DCOLOR)
        s.fmt("%p", a.value.p);
      break;
  }
}

template<typename Sink> void walk(Sink &s, const char *fmt, const ZarvoSafeArg *args, int count, const char *func)
{
  if (count <= 0)
  {
    s.lit(fmt, strlen(fmt));
    return;
  }
  int ai = 0;
  const char *p = fmt;
  while (*p && !s.done())
  {
    if (*p != '%')
    {
      const char *q = p + 1;
      while (*q && *q != '%') q++;
      s.lit(p, size_t(q - p));
      p = q;
      continue;
    }
    char c1 = p[1];
    if (c1 == 0) // a '%' that ends the format is dropped
      break;
    if (c1 == '%')
    {
      s.lit("%", 1);
      p += 2;
      continue;
    }
    if (c1 == '@' || c1 == '~')
    {
      p = put_own_conversion(s, p, args, count, ai, func);
      continue;
    }

    Conversion cv;
    if (!read_conversion(p, cv)) continue; // no conversion character: the '%' is dropped
    bool well_formed = parse_conversion(cv);

    // Each '*' takes the next argument as its value (0 unless an integer).
    int star[2] = {0, 0};
    for (int si = 0; si < cv.stars; si++, ai++)
      if (ai < count && args[ai].kind == ZarvoSafeArg::KIND_INT) star[si] = (int)(int32_t)args[ai].value.i;

    if (ai >= count || cv.conv == ' ' || cv.conv == '%' || !well_formed)
    {
      char m[40];
      int ml = snprintf(m, sizeof(m), "~(%s)~", cv.text);
      s.marker(m, (size_t)ml);
      ai++;
      continue;
    }
    put_conversion(s, cv, star, args[ai++], func);
  }
}
} // namespace

int ZarvoSafeArg::count_len(const char *fmt, const ZarvoSafeArg *args, int count)
{
  if (!fmt) return 0;
  CountSink s;
  walk(s, fmt, args, count, "count_len");
  return s.n > 0x7fffffff ? 0x7fffffff : (int)s.n;
}

int ZarvoSafeArg::print_fmt(char *buf, int size, const char *fmt, const ZarvoSafeArg *args, int count)
{
  if (size <= 0 || !buf) return 0;
  if (!fmt)
  {
    buf[0] = 0;
    return 0;
  }
  BufSink s(buf, size);
  walk(s, fmt, args, count, "print_fmt");
  return s.finish();
}

int ZarvoSafeArg::fprint_fmt(void *file, const char *fmt, const ZarvoSafeArg *args, int count)
{
  if (!file || !fmt) return 0;
  FileSink s{(FILE *)file};
  walk(s, fmt, args, count, "fprint_fmt");
  return s.n > 0x7fffffff ? 0x7fffffff : (int)s.n;
}

int ZarvoSafeArg::mixed_print_fmt(char *buf, int size, const char *fmt, const ZarvoSafeArg *args, int count)
{
  if (count >= 0) return print_fmt(buf, size, fmt, args, count);
  if (size <= 0 || !buf) return 0;
  // The caller's va_list is copied, so it can format the same list again.
  va_list ap;
  va_copy(ap, *(va_list *)(void *)args);
  int r = vsnprintf(buf, (size_t)size, fmt, ap);
  va_end(ap);
  if (r < 0)
  {
    buf[0] = 0;
    return 0;
  }
  return r < size ? r : size - 1;
}

int ZarvoSafeArg::mixed_fprint_fmt(void *file, const char *fmt, const ZarvoSafeArg *args, int count)
{
  if (count >= 0) return fprint_fmt(file, fmt, args, count);
  if (!file) return 0;
  va_list ap;
  va_copy(ap, *(va_list *)(void *)args);
  int r = vfprintf((FILE *)file, fmt, ap);
  va_end(ap);
  return r < 0 ? 0 : r;
}
