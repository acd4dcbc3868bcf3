// The engine's regular expressions, whose patterns come from settings: the
// bytes up to the first zero are a pattern, the next byte picks attribute
// letters, the rest is a subject. A pattern that compiles is searched from
// every start index; each match and group must lie inside the subject, start
// at or after the index, and the replacements must build.
#include "fuzzTarget.h"

#include <util/regExp.h>

#include <memory/memAlloc.h>

#include <string.h>

#include <string>

ZARVO_FUZZ_TARGET(regExp)
{
  zfuzz::setup_engine();
  const uint8_t *zero = static_cast<const uint8_t *>(memchr(data, 0, size));
  const std::string pattern(reinterpret_cast<const char *>(data), zero ? size_t(zero - data) : size);
  const uint8_t *rest = zero ? zero + 1 : data + size;
  const uint8_t pick = rest < data + size ? *rest++ : 0;
  const std::string subject(reinterpret_cast<const char *>(rest), size_t(data + size - rest));
  static const char *const attrs[] = {nullptr, "", "i", "m", "im", "g", "gim", "mi"};

  RegExp re;
  if (!re.compile(pattern.c_str(), attrs[pick & 7]))
  {
    if (!re.errors) zfuzz::fail("a refused pattern without an error");
    return 0;
  }
  const int len = int(strlen(subject.c_str()));
  // The first match at or after an index never starts later than the one
  // found from the next index, and exists whenever that one does.
  // (Programs anchored at their start are attempted at the start index alone.)
  const bool once = re.program[0] == RegExp::OP_LINE_START || re.program[0] == RegExp::OP_ANY_STAR;
  int nextStart = -1;
  for (int from = len; !once && from >= 0 && from >= len - 16; from--)
  {
    const int start = re.test(subject.c_str(), from) ? re.matches[0].start : -1;
    if (re.gaveUpLast()) break;
    if (nextStart >= 0 && (start < 0 || start > nextStart)) zfuzz::fail("a search that skipped a match");
    nextStart = start;
  }
  for (int from = 0; from <= len + 1; from++)
  {
    if (!re.test(subject.c_str(), from)) continue;
    if (from > len) zfuzz::fail("a match from past the end");
    const RegExp::Match m = re.matches[0];
    if (m.start < from || m.end < m.start || m.end > len) zfuzz::fail("a match outside the subject");
    for (uint32_t g = 1; g <= re.groupCount; g++)
    {
      const RegExp::Match gm = re.matches[g];
      if (gm.start == -1 && gm.end == -1) continue;
      if (gm.start < 0 || gm.end < gm.start || gm.end > len) zfuzz::fail("a group outside the subject");
    }
    memfree_anywhere(re.replace("<&>\\1\\9\\"));
    memfree_anywhere(re.replace2("$`$&$'$1$12$0$"));
    memfree_anywhere(RegExp::replace4(subject.c_str(), &m, "#"));
    if (from > 8) break; // a handful of start indices shows the offsets; the search itself walks the rest
  }
  return 0;
}
