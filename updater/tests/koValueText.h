// Test helper: a one-line text of a KoParserVal tree, so that a decoded tree
// can be compared with what a test expects in one readable string.
//   null | i:42 | f:2.5 | b:1 | s:"text" (bytes outside 32..126, quote and
//   backslash as \xHH) | [a,b] | {"key":value,...}
#pragma once

#include "koParserVal.h"

#include <cstdio>
#include <string>

inline std::string koBytesText(const char *p, size_t n)
{
  std::string r = "\"";
  for (size_t k = 0; k < n; k++)
  {
    unsigned char c = (unsigned char)p[k];
    if (c < 32 || c > 126 || c == '"' || c == '\\')
    {
      char buf[8];
      snprintf(buf, sizeof(buf), "\\x%02X", c);
      r += buf;
    }
    else
      r += char(c);
  }
  return r + "\"";
}

inline std::string koValueText(const KoParserVal &v)
{
  if (v.isNull()) return "null";
  if (v.isInt()) return "i:" + std::to_string(v.i());
  if (v.isFloat())
  {
    char buf[64];
    snprintf(buf, sizeof(buf), "f:%g", double(v.f()));
    return buf;
  }
  if (v.isBool()) return v.b() ? "b:1" : "b:0";
  if (v.isString()) return "s:" + koBytesText(v.t().data(), v.t().size());
  std::string r;
  if (v.isArray())
  {
    r = "[";
    for (const KoParserVal &e : v.a()) r += (r.size() > 1 ? "," : "") + koValueText(e);
    return r + "]";
  }
  r = "{";
  for (const auto &[k, m] : v.d()) r += (r.size() > 1 ? "," : "") + koBytesText(k.data(), k.size()) + ":" + koValueText(m);
  return r + "}";
}
