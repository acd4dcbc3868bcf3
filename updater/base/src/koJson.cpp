// KoJson / KoJsoner: the forgiving JSON reader and the compact writer.
#include "koJson.h"

#include "koDebug.h"
#include "koFs.h"

#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace
{
// Pointer and count move together so that remaining is the number of bytes left at cursor. The
// caller must make sure n does not exceed remaining, because the unsigned count would wrap round
// instead of going negative.
inline void step(const char *&cursor, unsigned &remaining, unsigned n = 1)
{
  cursor += n;
  remaining -= n;
}

// The range from tab to carriage return also takes in line feed, vertical tab and form feed. Plain
// comparisons keep the test independent of the locale and valid for negative char values.
inline bool isSpace(char c)
{
  return c == ' ' || (c >= '\t' && c <= '\r');
}
inline bool isDigit(char c)
{
  return c >= '0' && c <= '9';
}

// Gives 0 to 15, or -1 for a byte that is no hex digit, which readUnicode takes as failure.
inline int hexValue(char c)
{
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

inline void skipSpace(const char *&cursor, unsigned &remaining)
{
  while (remaining && isSpace(*cursor)) step(cursor, remaining);
}

// Skips white space and any run of the given separator.
inline void skipSpaceAnd(const char *&cursor, unsigned &remaining, char sep)
{
  while (remaining && (isSpace(*cursor) || *cursor == sep)) step(cursor, remaining);
}

// Skips every byte that cannot start a value; false when the input ends.
inline bool skipToValue(const char *&cursor, unsigned &remaining)
{
  // Only the first byte is judged here: a t, f or n stops the scan even if no literal follows, and
  // the matching decoder then rejects it. Other bytes are dropped, so "+5" is read as 5.
  for (; remaining; step(cursor, remaining)) switch (*cursor)
    {
      case '"':
      case '-':
      case '[':
      case '{':
      case 't':
      case 'f':
      case 'n':
        return true;
      default:
        if (isDigit(*cursor)) return true;
    }
  return false;
}

// Three bytes are the longest form needed, since readUnicode passes at most 0xFFFF. For example
// 0x20AC gives E2 82 AC: the top 4 bits, the middle 6 and the low 6, each under its marker bits.
template<class Out> void putUtf8(Out &out, unsigned cp)
{
  if (cp < 0x80)
    out.push_back(char(cp));
  else if (cp < 0x800)
  {
    out.push_back(char(0xC0 | (cp >> 6)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  }
  else
  {
    out.push_back(char(0xE0 | (cp >> 12)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  }
}

// The cursor on the u: four hex digits, UTF-8 appended, cursor left on the
// last digit.
template<class Out> bool readUnicode(const char *&cursor, unsigned &remaining, Out &out)
{
  // Five bytes are the u itself plus its four digits, so cursor[1] to cursor[4] can be read.
  if (remaining < 5) return false;
  unsigned cp = 0;
  for (int k = 1; k <= 4; k++)
  {
    int h = hexValue(cursor[k]);
    if (h < 0) return false;
    cp = cp << 4 | unsigned(h);
  }
  putUtf8(out, cp);
  // Four and not five: the caller's own advance past an escape then moves off the last digit, as
  // it does for one-letter escapes.
  step(cursor, remaining, 4);
  return true;
}

// The cursor on the opening quote; on success it stands past the closing one.
// Runs of plain bytes are copied at once.
template<class Out> bool readString(const char *&cursor, unsigned &remaining, Out &out)
{
  // Scanning uses a local pointer, so an unterminated string leaves the cursor where it was. Bytes
  // already appended to out stay there, which is why callers pass a scratch buffer.
  const char *p = cursor + 1;
  const char *end = cursor + remaining;
  for (;;)
  {
    const char *run = p;
    while (p < end && *p != '"' && *p != '\\') ++p;
    out.insert(out.end(), run, p);
    if (p >= end) return false;
    if (*p == '"') break;
    if (++p >= end) // a backslash as the last byte
      return false;
    switch (*p)
    {
      case '"':
      case '\'':
      case '/':
      case '\\':
        out.push_back(*p);
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'v':
        out.push_back('\v');
        break;
      case 'u':
      {
        // Only a working count for readUnicode, which moves p directly; the real remaining is
        // settled once at the end.
        unsigned rem = unsigned(end - p);
        if (!readUnicode(p, rem, out)) return false;
        break;
      }
      default:
        break; // an unknown escape yields nothing
    }
    ++p;
  }
  ++p;
  // The distance covers both quotes as well as the raw escapes, so "ab" in quotes advances by 4.
  step(cursor, remaining, unsigned(p - cursor));
  return true;
}

// Base-10 like strtoll: an optional minus, digits, saturating at the range.
long long parseInt(const char *s, const char *e)
{
  bool neg = s < e && *s == '-';
  if (neg) ++s;
  // The negative side reaches one further than the positive, so its magnitude is held unsigned.
  unsigned long long limit = neg ? (unsigned long long)LLONG_MAX + 1 : (unsigned long long)LLONG_MAX;
  unsigned long long v = 0;
  for (; s < e; ++s)
  {
    unsigned d = unsigned(*s - '0');
    // Tested before multiplying, so v never overflows. With v = 922337203685477580 and the
    // positive limit, a next digit 7 passes, while 8 lowers the quotient to ...579 and saturates.
    if (v > (limit - d) / 10) return neg ? LLONG_MIN : LLONG_MAX;
    v = v * 10 + d;
  }
  // The magnitude of LLONG_MIN does not fit a signed long long, so it is returned directly instead
  // of being negated. A lone minus has no digits and gives 0.
  if (neg) return v == (unsigned long long)LLONG_MAX + 1 ? LLONG_MIN : -(long long)v;
  return (long long)v;
}

// Parses as double, then narrows to float. from_chars takes the bounded range as it is and ignores
// the locale.
float parseReal(const char *s, const char *e)
{
  double v = 0;
  auto r = std::from_chars(s, e, v);
  if (r.ec == std::errc::result_out_of_range)
  {
    // Keep what strtod gives: infinity beyond the range, 0 or a tiny value below.
    std::string text(s, e);
    // from_chars leaves v untouched when out of range, so strtod supplies the value; it needs the
    // terminated copy.
    v = strtod(text.c_str(), nullptr);
  }
  else if (r.ec != std::errc())
    v = 0; // "-." and the like convert nothing
  // Converting a double outside the float range is undefined in C++, so both ends become infinity
  // explicitly before the cast.
  if (v > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
  if (v < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
  return float(v);
}
// Quotes and escapes one string; bytes of 128 and more and the control bytes
// without a short escape go out unchanged.
void appendQuoted(std::string &out, const char *p, size_t n)
{
  // Copies unescaped runs whole and stops only at bytes that need a backslash. The slash is one of
  // them, so a/b goes out as a\/b, which readString turns back into a/b.
  const char *end = p + n;
  out.push_back('"');
  while (p < end)
  {
    const char *run = p;
    while (p < end && *p != '"' && *p != '\\' && *p != '/' && *p != '\b' && *p != '\f' && *p != '\n' && *p != '\r' && *p != '\t')
      ++p;
    out.append(run, p);
    if (p == end) break;
    out.push_back('\\');
    switch (*p)
    {
      case '\b':
        out.push_back('b');
        break;
      case '\f':
        out.push_back('f');
        break;
      case '\n':
        out.push_back('n');
        break;
      case '\r':
        out.push_back('r');
        break;
      case '\t':
        out.push_back('t');
        break;
      // Quote, backslash and slash stand for themselves after the backslash.
      default:
        out.push_back(*p);
        break;
    }
    ++p;
  }
  out.push_back('"');
}
} // namespace

// Picks the decoder from the first byte that can start a value; arrays and objects come back here
// for their contents. Bytes after the value are left at the cursor for the caller.
bool KoJson::doDecode(const char *&cursor, unsigned &remaining, KoParserVal &out)
{
  if (!cursor || !remaining) return false;
  if (!skipToValue(cursor, remaining)) return true; // nothing decoded; `out` keeps its value
  switch (*cursor)
  {
    case '"':
      return decodeString(cursor, remaining, out);
    case '[':
      return decodeArray(cursor, remaining, out);
    case '{':
      return decodeObject(cursor, remaining, out);
    case 't':
    case 'f':
      return decodeBool(cursor, remaining, out);
    case 'n':
      return decodeNull(cursor, remaining, out);
    default:
      return decodeNumber(cursor, remaining, out);
  }
}

// The length is checked before each memcmp so the comparison stays inside the input. On a mismatch
// neither the cursor nor out changes.
bool KoJson::decodeBool(const char *&cursor, unsigned &remaining, KoParserVal &out)
{
  if (!remaining) return false;
  if (*cursor == 't' && remaining >= 4 && memcmp(cursor, "true", 4) == 0)
  {
    step(cursor, remaining, 4);
    out.assign(true);
    return true;
  }
  if (*cursor == 'f' && remaining >= 5 && memcmp(cursor, "false", 5) == 0)
  {
    step(cursor, remaining, 5);
    out.assign(false);
    return true;
  }
  return false;
}

bool KoJson::decodeNull(const char *&cursor, unsigned &remaining, KoParserVal &out)
{
  if (remaining < 4 || memcmp(cursor, "null", 4) != 0) return false;
  step(cursor, remaining, 4);
  out.clear();
  return true;
}

// A dot alone decides the kind: 5 is stored as an integer, 5.0 as a float. A second dot ends the
// number, so [1.2.3] yields 1.2 and then 3, the stray dot being skipped by the next doDecode.
bool KoJson::decodeNumber(const char *&cursor, unsigned &remaining, KoParserVal &out)
{
  if (!remaining || (*cursor != '-' && !isDigit(*cursor))) return false;
  const char *s = cursor;
  const char *e = cursor + remaining;
  const char *p = s + 1;
  bool real = false;
  for (; p < e; ++p)
  {
    if (isDigit(*p)) continue;
    if (*p == '.' && !real)
    {
      real = true;
      continue;
    }
    break;
  }
  step(cursor, remaining, unsigned(p - s));
  if (real)
    out.assign(parseReal(s, p));
  else
    out.assign(long(parseInt(s, p)));
  return true;
}

bool KoJson::decodeString(const char *&cursor, unsigned &remaining, KoParserVal &out)
{
  if (!remaining || *cursor != '"') return false;
  // Decoded into a local buffer, so a broken string leaves out as it was.
  KoParserVal::Bytes bytes;
  if (!readString(cursor, remaining, bytes)) return false;
  out.adopt(std::move(bytes));
  return true;
}

// Leaves the cursor on the last hex digit, not past it; the caller has to step once more.
bool KoJson::decodeUnicode(const char *&cursor, unsigned &remaining, KoParserVal::Bytes &out)
{
  if (!remaining || *cursor != 'u') return false;
  return readUnicode(cursor, remaining, out);
}

bool KoJson::decodeArray(const char *&cursor, unsigned &remaining, KoParserVal &out)
{
  if (!remaining || *cursor != '[') return false;
  // Has to live until the function returns, so that it spans the recursive doDecode calls below.
  Nest nest(*this);
  if (nest.tooDeep()) return false;
  // Works on copies of the cursor and count, written back only after the closing bracket. A
  // failure anywhere inside leaves the caller's position and out untouched.
  const char *cur = cursor + 1;
  unsigned rem = remaining - 1;
  KoParserVal::Array elems;
  skipSpace(cur, rem);
  if (!rem) return false;
  if (*cur != ']')
    for (;;)
    {
      KoParserVal e;
      if (!doDecode(cur, rem, e)) return false;
      elems.push_back(std::move(e));
      // Commas count as mere filler after an element: [1,2], [1 2] and [1,,2,] all give two
      // elements.
      skipSpaceAnd(cur, rem, ',');
      // Also catches doDecode returning true because the input ran out; the element pushed for it
      // is discarded along with the array.
      if (!rem) return false;
      if (*cur == ']') break;
    }
  step(cur, rem);
  cursor = cur;
  remaining = rem;
  out.adopt(std::move(elems));
  return true;
}

bool KoJson::decodeObject(const char *&cursor, unsigned &remaining, KoParserVal &out)
{
  if (!remaining || *cursor != '{') return false;
  Nest nest(*this);
  if (nest.tooDeep()) return false;
  const char *cur = cursor + 1;
  unsigned rem = remaining - 1;
  // Filled locally and handed over at the end, with the same all-or-nothing handling of cursor and
  // out as in decodeArray.
  KoParserVal::Map members;
  skipSpace(cur, rem);
  if (!rem) return false;
  if (*cur != '}')
    for (;;)
    {
      // The key is the next value and must be a string: anything else, or the
      // input running out before a value starts, fails the object.
      if (!skipToValue(cur, rem) || *cur != '"') return false;
      std::string key;
      if (!readString(cur, rem, key)) return false;
      if (!rem) return false;
      // The colon is optional and may repeat, so {"a" 1} reads like {"a":1}.
      skipSpaceAnd(cur, rem, ':');
      if (!rem) return false;
      KoParserVal v;
      if (!doDecode(cur, rem, v)) return false;
      // A repeated key overwrites the earlier one: {"a":1,"a":2} keeps 2.
      members.insert_or_assign(std::move(key), std::move(v));
      skipSpaceAnd(cur, rem, ',');
      if (!rem) return false;
      if (*cur == '}') break;
    }
  step(cur, rem);
  cursor = cur;
  remaining = rem;
  out.adopt(std::move(members));
  return true;
}

// ---- writer ----

bool KoJsoner::save(std::string &out) const
{
  // Text is appended to out without clearing it, and a failure can leave a partial document there.
  return saveVal(out, root);
}

bool KoJsoner::save(const KoPath &path) const
{
  // Built whole first: a tree that cannot be written leaves the file alone.
  std::string text;
  if (!saveVal(text, root)) return false;
  return KoFs::saveFile(path, text);
}

bool KoJsoner::saveStr(std::string &out, const KoParserVal::Bytes &bytes) const
{
  appendQuoted(out, bytes.data(), bytes.size());
  return true;
}

// Recurses through arrays and objects. One value of a kind not handled here, at whatever depth,
// makes the whole save fail.
bool KoJsoner::saveVal(std::string &out, const KoParserVal &value) const
{
  if (value.isInt())
  {
    // The longest 64-bit integer takes 20 characters with its sign. to_chars writes no terminator,
    // so r.ptr marks the end.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof(buf), value.i());
    out.append(buf, r.ptr);
    return true;
  }
  if (value.isBool())
  {
    out.append(value.b() ? "true" : "false");
    return true;
  }
  if (value.isString()) return saveStr(out, value.t());
  if (value.isArray())
  {
    out.push_back('[');
    bool first = true;
    for (const KoParserVal &e : value.a())
    {
      // The comma goes before each element except the first, so none trails and an empty array
      // comes out as [].
      if (!first) out.push_back(',');
      first = false;
      if (!saveVal(out, e)) return false;
    }
    out.push_back(']');
    return true;
  }
  if (value.isDict())
  {
    out.push_back('{');
    bool first = true;
    // Members follow the iteration order of the map, and keys get the same escaping as string
    // values.
    for (const auto &[key, member] : value.d())
    {
      if (!first) out.push_back(',');
      first = false;
      appendQuoted(out, key.data(), key.size());
      out.push_back(':');
      if (!saveVal(out, member)) return false;
    }
    out.push_back('}');
    return true;
  }
  KoDebug::out("Value type incompatible with JSON");
  return false;
}
