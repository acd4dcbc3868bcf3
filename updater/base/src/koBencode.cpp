// KoBencode / KoBencoder: bencode reader and canonical writer.
#include "koBencode.h"

#include "koDebug.h"
#include "koFs.h"

#include <charconv>
#include <climits>
#include <cstdint>
#include <string_view>
#include <tuple>

namespace
{
inline void step(const char *&cursor, unsigned &remaining, size_t n)
{
  cursor += n;
  remaining -= unsigned(n);
}

inline bool isDigit(char c)
{
  return c >= '0' && c <= '9';
}

void appendNumber(std::string &out, long long v)
{
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof(buf), v);
  out.append(buf, r.ptr);
}

void appendBytes(std::string &out, const char *data, size_t n)
{
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof(buf), n);
  *r.ptr++ = ':';
  out.append(buf, r.ptr);
  out.append(data, n);
}
} // namespace

bool KoBencode::doDecode(const char *&cursor, unsigned &remaining, KoParserVal &out)
{
  if (!cursor || !remaining) return false;
  switch (*cursor)
  {
    case 'd':
      return decodeDict(cursor, remaining, out);
    case 'i':
      return decodeInt(cursor, remaining, out);
    case 'l':
      return decodeList(cursor, remaining, out);
    default:
      return isDigit(*cursor) && decodeString(cursor, remaining, out);
  }
}

bool KoBencode::decodeInt(const char *&cursor, unsigned &remaining, KoParserVal &out)
{
  if (!remaining || *cursor != 'i') return false;
  const char *p = cursor + 1;
  const char *end = cursor + remaining;
  if (p == end) return false;
  bool neg = *p == '-';
  if (neg && ++p == end) return false;
  // Accumulate the magnitude against the signed 64-bit range: a wrapped value
  // in a manifest would silently turn into a different size or time.
  const unsigned long long limit = neg ? (unsigned long long)LLONG_MAX + 1 : (unsigned long long)LLONG_MAX;
  unsigned long long mag = 0;
  for (;; ++p)
  {
    if (p == end) return false;
    if (*p == 'e') break;
    if (!isDigit(*p)) return false;
    unsigned d = unsigned(*p - '0');
    if (mag > (limit - d) / 10) return false;
    mag = mag * 10 + d;
  }
  ++p;
  long long v = neg ? (mag == limit ? LLONG_MIN : -(long long)mag) : (long long)mag;
  step(cursor, remaining, size_t(p - cursor));
  out.assign(long(v));
  return true;
}

bool KoBencode::decodeString(const char *&cursor, unsigned &remaining, const char *&data, unsigned &length)
{
  if (!remaining || !isDigit(*cursor)) return false;
  const char *p = cursor;
  const char *end = cursor + remaining;
  uint64_t len = 0;
  for (;; ++p)
  {
    if (p == end) return false;
    if (*p == ':') break;
    if (!isDigit(*p)) return false;
    len = len * 10 + unsigned(*p - '0');
    if (len > UINT32_MAX) return false;
  }
  ++p;
  // Compared against what is left, never by adding to the cursor.
  if (len > uint64_t(end - p)) return false;
  data = p;
  length = unsigned(len);
  step(cursor, remaining, size_t(p - cursor) + length);
  return true;
}

bool KoBencode::decodeString(const char *&cursor, unsigned &remaining, KoParserVal &out)
{
  const char *data;
  unsigned length;
  if (!decodeString(cursor, remaining, data, length)) return false;
  out.adopt(data, length, arena);
  return true;
}

bool KoBencode::decodeList(const char *&cursor, unsigned &remaining, KoParserVal &out)
{
  if (!remaining || *cursor != 'l') return false;
  Nest nest(*this);
  if (nest.tooDeep()) return false;
  const char *cur = cursor + 1;
  unsigned rem = remaining - 1;
  if (!rem) return false;
  const size_t first = pending.size();
  struct Unwind
  {
    KoParserVal::Array &pending;
    size_t first;
    ~Unwind() { pending.resize(first); }
  } unwind{pending, first};
  while (*cur != 'e')
  {
    // Into a local first: an inner list may grow `pending` and move its elements.
    KoParserVal e;
    if (!doDecode(cur, rem, e)) return false;
    pending.push_back(std::move(e));
    if (!rem) return false;
  }
  step(cur, rem, 1);
  cursor = cur;
  remaining = rem;
  KoParserVal::Array elems;
  elems.reserve(pending.size() - first);
  for (size_t k = first; k < pending.size(); k++) elems.push_back(std::move(pending[k]));
  out.adopt(std::move(elems), arena);
  return true;
}

bool KoBencode::decodeDict(const char *&cursor, unsigned &remaining, KoParserVal &out)
{
  if (!remaining || *cursor != 'd') return false;
  Nest nest(*this);
  if (nest.tooDeep()) return false;
  const char *cur = cursor + 1;
  unsigned rem = remaining - 1;
  if (!rem) return false;
  KoParserVal::Map members;
  if (*cur != 'e')
    for (;;)
    {
      const char *key;
      unsigned keyLen;
      if (!decodeString(cur, rem, key, keyLen)) return false;
      if (!rem) return false;
      KoParserVal v;
      if (!doDecode(cur, rem, v)) return false;
      std::string_view k(key, keyLen);
      // Canonical input arrives sorted: append at the end without a search.
      if (members.empty() || std::string_view(members.rbegin()->first) < k)
        members.emplace_hint(members.end(), std::piecewise_construct, std::forward_as_tuple(key, keyLen),
                             std::forward_as_tuple(std::move(v)));
      else
        members.insert_or_assign(std::string(k), std::move(v));
      if (!rem) return false;
      if (*cur == 'e') break;
    }
  step(cur, rem, 1);
  cursor = cur;
  remaining = rem;
  out.adopt(std::move(members), arena);
  return true;
}

// ---- writer ----

namespace
{
size_t decimalWidth(unsigned long long v)
{
  size_t n = 1;
  while (v >= 10)
  {
    v /= 10;
    n++;
  }
  return n;
}

// Exact size of the bencode of a value, or 0 when it cannot be written; lets
// save() grow its output once for a multi-megabyte manifest.
size_t encodedSize(const KoParserVal::Value *p)
{
  if (!p) return 0;
  if (p->isInt())
  {
    long long v = p->i();
    return 2 + (v < 0 ? 1 + decimalWidth(0ULL - (unsigned long long)v) : decimalWidth((unsigned long long)v));
  }
  if (p->isBool()) return 3;
  if (p->isString()) return decimalWidth(p->t().size()) + 1 + p->t().size();
  size_t n = 2;
  if (p->isArray())
  {
    for (const KoParserVal &e : p->a())
    {
      size_t k = encodedSize(e.payload());
      if (!k) return 0;
      n += k;
    }
    return n;
  }
  if (p->isDict())
  {
    for (const auto &[key, member] : p->d())
    {
      size_t k = encodedSize(member.payload());
      if (!k) return 0;
      n += decimalWidth(key.size()) + 1 + key.size() + k;
    }
    return n;
  }
  return 0;
}

bool writeVal(std::string &out, const KoParserVal::Value *p)
{
  if (p)
  {
    if (p->isInt())
    {
      out.push_back('i');
      appendNumber(out, p->i());
      out.push_back('e');
      return true;
    }
    if (p->isBool())
    {
      // A clear flag must not read back as set.
      out.append(p->b() ? "i1e" : "i0e");
      return true;
    }
    if (p->isString())
    {
      const KoParserVal::Bytes &b = p->t();
      appendBytes(out, b.data(), b.size());
      return true;
    }
    if (p->isArray())
    {
      out.push_back('l');
      for (const KoParserVal &e : p->a())
        if (!writeVal(out, e.payload())) return false;
      out.push_back('e');
      return true;
    }
    if (p->isDict())
    {
      out.push_back('d');
      for (const auto &[key, member] : p->d())
      {
        appendBytes(out, key.data(), key.size());
        if (!writeVal(out, member.payload())) return false;
      }
      out.push_back('e');
      return true;
    }
  }
  KoDebug::out("Value type incompatible with bencode");
  return false;
}
} // namespace

bool KoBencoder::save(std::string &out) const
{
  return saveVal(out, root);
}

bool KoBencoder::save(const KoPath &path) const
{
  // Built whole first: a tree that cannot be written leaves the file alone.
  std::string text;
  if (!saveVal(text, root)) return false;
  return KoFs::saveFile(path, text);
}

bool KoBencoder::saveVal(std::string &out, const KoParserVal &value) const
{
  if (size_t n = encodedSize(value.payload())) out.reserve(out.size() + n);
  return writeVal(out, value.payload());
}
