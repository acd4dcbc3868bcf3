// DataBlock::addParam: the one place where a BLK value text becomes a typed
// parameter. The slot (and, for wide types, its words) is reserved before
// the text is read; a refused text drops the slot but leaves the words.
#include "blkImpl.h"

#include <osApiWrappers/localConv.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <type_traits>

// Compares without regard to letter case and sets v only when a word matches.
static bool parse_bool(const char *s, bool &v)
{
  static const char *const yes[] = {"yes", "on", "true", "1"}, *const no[] = {"no", "off", "false", "0"};
  for (const char *w : yes)
    if (zd_stricmp(s, w) == 0) return v = true, true;
  for (const char *w : no)
    if (zd_stricmp(s, w) == 0) return v = false, true;
  return false;
}

// Returns the index of the new parameter, or -1 when it is refused. The name is entered in the
// name map before any check, so it stays there even after a refusal.
int DataBlock::addParam(const char *name, int type, const char *value_text, int line, const char *file_name)
{
  ZAR_ASSERT_RETURN(nameMap, -1);
  ZAR_ASSERT_RETURN(this != &emptyBlock, -1);
  int id = nameMap->addNameId(name);
  if (int i = findParam(id); i >= 0)
  {
    int t = params[i].getType();
    // A repeated name must keep its type, except that int and int64 may mix. A match does not
    // overwrite the old parameter; another one is appended under the same name.
    bool ints = (t == TYPE_INT || t == TYPE_INT64) && (type == TYPE_INT || type == TYPE_INT64);
    if (t != type && !ints)
    {
      if (!isSilent())
        BLK_COMPLAIN(fatalOnBadVarType, "BLK param '%s' already exists with type: %s in file <%s>", name, typeName(t),
                     resolveFilename());
      return -1;
    }
  }

  const char *s = value_text ? value_text : "";
  // Zero words means the value fits in the parameter itself; otherwise the parameter holds an
  // offset into complexParams.
  int words = BlkImpl::complexWords(type);
  int ofs = words ? BlkImpl::appendComplex(*this, words, nullptr, 0) : 0;
  int idx = BlkImpl::appendParam(*this, id, type);
  // Both pointers are taken after the two appends, so neither refers to storage from before a
  // growth.
  void *w = words ? (void *)&complexParams[ofs] : nullptr;
  Param &p = params[idx];
  if (words) p.value.i = ofs;

  // The word naming the type when the text is refused, else null.
  const char *word = blk_visit_type(
      type,
      [&](auto r) -> const char *
      {
        using R = decltype(r);
        if constexpr (blk_is_none<R>)
          return "unknown";
        else if constexpr (R::type == TYPE_STRING)
          p.value.u = nameMap->strDup(s, 0);
        else if constexpr (R::type == TYPE_INT)
        {
          char *end;
          long v = strtol(s, &end, 0);
          // Base 0 accepts prefixes, so "0x10" gives 16 and "010" gives 8. Any trailing character,
          // even a space, refuses the text.
          if (*end) return R::word;
          // Keeps the low 32 bits: with a 64-bit long, 0xFFFFFFFF is stored as -1.
          p.value.i = (int)(uint32_t)(unsigned long)v;
        }
        else if constexpr (R::type == TYPE_REAL)
        {
          char *end;
          double v = strtod(s, &end);
          if (*end) return R::word;
          p.value.r = (float)v;
        }
        else if constexpr (R::type == TYPE_BOOL)
        {
          bool v;
          if (!parse_bool(s, v)) return R::word;
          p.value.u = v ? 1 : 0;
        }
        else if constexpr (R::type == TYPE_E3DCOLOR)
        {
          int r = 255, g = 255, b = 255, a = 255;
          // Alpha may be left out and is then 255: "10,20,30" is enough. Channels are masked
          // rather than clamped, so 256 becomes 0.
          if (sscanf(s, " %d , %d , %d , %d", &r, &g, &b, &a) < 3) return R::word;
          p.value.u = E3DCOLOR::make(r & 0xFF, g & 0xFF, b & 0xFF, a & 0xFF).u;
        }
        else if constexpr (R::type == TYPE_INT64)
        {
          long long v;
          if (sscanf(s, "%lld", &v) != 1) return R::word;
          memcpy(w, &v, sizeof(v));
        }
        else
        {
          // " %f , %f" for a point, "[[ %f , %f , %f ] [ ... ]]" for a matrix.
          constexpr bool matrix = R::type == TYPE_MATRIX;
          const char *num = std::is_same_v<typename R::Elem, float> ? "%f" : "%i";
          char fmt[160];
          int n = snprintf(fmt, sizeof(fmt), "%s", matrix ? "[[" : "");
          for (int k = 0; k < R::elems; k++)
          {
            // Separators follow the position: k = 1 gets a comma, k = 3 closes one row and opens
            // the next. Blanks in a scanf format also match no space at all, so "1,2" reads like
            // "1 , 2".
            const char *before = !matrix ? (k ? " , " : " ") : k % 3 ? " , " : k ? " ] [ " : " ";
            n += snprintf(fmt + n, sizeof(fmt) - n, "%s%s", before, num);
          }
          if (matrix) snprintf(fmt + n, sizeof(fmt) - n, " ]]");
          typename R::Elem e[12] = {};
          // All twelve addresses are passed whatever the type, since sscanf ignores arguments its
          // format doesn't use. The count must equal R::elems, so a short list is refused before
          // anything reaches w.
          if (sscanf(s, fmt, e, e + 1, e + 2, e + 3, e + 4, e + 5, e + 6, e + 7, e + 8, e + 9, e + 10, e + 11) != R::elems)
            return R::word;
          memcpy(w, e, sizeof(typename R::T));
        }
        return nullptr;
      });

  if (!word) return idx;
  if (!isSilent())
    BLK_COMPLAIN(fatalOnLoadFailed, "invalid %s value in line %d of '%s': '%s'", word, line, file_name, value_text);
  // The refused slot is the one just appended, so removing it shifts no earlier index.
  params.removeAt(idx);
  return -1;
}
