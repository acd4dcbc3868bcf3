// Fuzz target of the regular-expression engine: the bytes up to the first
// zero are a pattern, the rest a text. A pattern that compiles is matched
// against the whole text and searched through it match by match; every
// match and sub-expression must lie inside the text.
#include "fuzzTarget.h"

#include <sqstdstring.h>

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

ZARVO_FUZZ_TARGET(sqRegexp)
{
  const uint8_t *zero = static_cast<const uint8_t *>(memchr(data, 0, size));
  const std::string pattern(reinterpret_cast<const char *>(data), zero ? size_t(zero - data) : size);
  const std::string text = zero ? std::string(reinterpret_cast<const char *>(zero + 1), size - size_t(zero - data) - 1) : "";
  const SQChar *error = nullptr;
  SQRex *rex = sqstd_rex_compile(pattern.c_str(), &error);
  if (!rex)
  {
    if (!error) zfuzz::fail("a refused pattern without a message");
    return 0;
  }
  const char *begin = text.c_str(), *end = begin + text.size();
  sqstd_rex_match(rex, begin);
  const SQInteger nsub = sqstd_rex_getsubexpcount(rex);
  for (const char *from = begin; from < end;)
  {
    const SQChar *mb = nullptr, *me = nullptr;
    if (!sqstd_rex_searchrange(rex, from, end, &mb, &me)) break;
    if (mb < from || me < mb || me > end) zfuzz::fail("a match outside the searched text");
    for (SQInteger i = 0; i < nsub; i++)
    {
      SQRexMatch m;
      if (!sqstd_rex_getsubexp(rex, i, &m)) zfuzz::fail("a sub-expression that is not there");
      if (m.begin && (m.begin < begin || m.len < 0 || m.begin + m.len > end)) zfuzz::fail("a sub-expression outside the text");
    }
    from = me > mb ? me : mb + 1;
  }
  sqstd_rex_free(rex);
  return 0;
}
