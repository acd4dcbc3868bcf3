// KoParser: decode entry points and the log dump of a decoded tree.
#include "koParser.h"

#include "koDebug.h"
#include "koFs.h"

#include <cstdint>
#include <type_traits>

bool KoParser::decode(const char *data, size_t length)
{
  // The cursor's count is 32 bits wide; larger input is refused, not cut.
  if (!data || length == 0 || length > UINT32_MAX) return false;
  const char *cursor = data;
  unsigned remaining = unsigned(length);
  depth = 0;
  return doDecode(cursor, remaining, root);
}

bool KoParser::decode(const std::string &text)
{
  return decode(text.data(), text.size());
}

bool KoParser::decode(const KoParserVal::Bytes &data)
{
  return decode(data.data(), data.size());
}

static_assert(std::is_same_v<KoParserVal::Bytes, KoBytes>, "file helpers and values share one byte vector");

bool KoParser::decode(const KoPath &path)
{
  KoBytes bytes;
  if (!KoFs::loadFile(path, bytes)) return false;
  return decode(bytes);
}

void KoParser::dumpDebug() const
{
  debugVal(root, 0);
}

void KoParser::debugVal(const KoParserVal &value, int depth) const
{
  std::string indent(size_t(depth > 0 ? depth : 0) * 2, ' ');
  const char *ind = indent.c_str();
  if (value.isInt())
    KoDebug::out("%s [i] %lld", ind, value.i());
  else if (value.isFloat())
    KoDebug::out("%s [f] %g", ind, double(value.f()));
  else if (value.isBool())
    KoDebug::out("%s [b] %i", ind, value.b() ? 1 : 0);
  else if (value.isString())
    KoDebug::out("%s [s] %s", ind, value.s().c_str());
  else if (value.isDict())
  {
    KoDebug::out("%s{", ind);
    for (const auto &[key, member] : value.d())
    {
      KoDebug::out("%s  %s:", ind, key.c_str());
      debugVal(member, depth + 1);
    }
    KoDebug::out("%s}", ind);
  }
  else if (value.isArray())
  {
    KoDebug::out("%s[", ind);
    for (const KoParserVal &e : value.a()) debugVal(e, depth + 1);
    KoDebug::out("%s]", ind);
  }
}
