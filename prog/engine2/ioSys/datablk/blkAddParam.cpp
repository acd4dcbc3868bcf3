// DataBlock::addParam: the one place where a BLK value text becomes a typed
// parameter. The slot (and, for wide types, its words) is reserved before
// the text is read; a refused text drops the slot but leaves the words.
#include "blkImpl.h"

#include <osApiWrappers/localConv.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static bool parse_bool(const char *s, bool &v)
{
  static const char *const yes[] = {"yes", "on", "true", "1"}, *const no[] = {"no", "off", "false", "0"};
  for (const char *w : yes)
    if (zd_stricmp(s, w) == 0) return v = true, true;
  for (const char *w : no)
    if (zd_stricmp(s, w) == 0) return v = false, true;
  return false;
}

int DataBlock::addParam(const char *name, int type, const char *value_text, int line, const char *file_name)
{
  ZAR_ASSERT_RETURN(nameMap, -1);
  ZAR_ASSERT_RETURN(this != &emptyBlock, -1);
  int id = nameMap->addNameId(name);
  if (int i = findParam(id); i >= 0)
  {
    int t = params[i].getType();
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
  int words = BlkImpl::complexWords(type);
  int ofs = words ? BlkImpl::appendComplex(*this, words, nullptr, 0) : 0;
  int idx = BlkImpl::appendParam(*this, id, type);
  void *w = words ? (void *)&complexParams[ofs] : nullptr;
  Param &p = params[idx];
  if (words) p.value.i = ofs;

  const char *word = nullptr; // set when the text is refused
  switch (type)
  {
    case TYPE_STRING:
      p.value.u = nameMap->strDup(s, 0);
      break;
    case TYPE_INT:
    {
      char *end;
      long v = strtol(s, &end, 0);
      if (*end)
        word = "int";
      else
        p.value.i = (int)(uint32_t)(unsigned long)v;
      break;
    }
    case TYPE_REAL:
    {
      char *end;
      double v = strtod(s, &end);
      if (*end)
        word = "real";
      else
        p.value.r = (float)v;
      break;
    }
    case TYPE_POINT2:
      if (sscanf(s, " %f , %f", (float *)w, (float *)w + 1) != 2) word = "point2";
      break;
    case TYPE_POINT3:
      if (sscanf(s, " %f , %f , %f", (float *)w, (float *)w + 1, (float *)w + 2) != 3) word = "point3";
      break;
    case TYPE_POINT4:
      if (sscanf(s, " %f , %f , %f , %f", (float *)w, (float *)w + 1, (float *)w + 2, (float *)w + 3) != 4) word = "point4";
      break;
    case TYPE_IPOINT2:
      if (sscanf(s, " %i , %i", (int *)w, (int *)w + 1) != 2) word = "ipoint2";
      break;
    case TYPE_IPOINT3:
      if (sscanf(s, " %i , %i , %i", (int *)w, (int *)w + 1, (int *)w + 2) != 3) word = "ipoint3";
      break;
    case TYPE_BOOL:
    {
      bool v;
      if (parse_bool(s, v))
        p.value.u = v ? 1 : 0;
      else
        word = "boolean";
      break;
    }
    case TYPE_E3DCOLOR:
    {
      int r = 255, g = 255, b = 255, a = 255;
      if (sscanf(s, " %d , %d , %d , %d", &r, &g, &b, &a) < 3)
        word = "e3dcolor";
      else
        p.value.u = E3DCOLOR::make(r & 0xFF, g & 0xFF, b & 0xFF, a & 0xFF).u;
      break;
    }
    case TYPE_MATRIX:
    {
      float *m = (float *)w;
      if (sscanf(s, "[[ %f , %f , %f ] [ %f , %f , %f ] [ %f , %f , %f ] [ %f , %f , %f ]]", m, m + 1, m + 2, m + 3, m + 4, m + 5,
                 m + 6, m + 7, m + 8, m + 9, m + 10, m + 11) != 12)
        word = "TMatrix";
      break;
    }
    case TYPE_INT64:
    {
      long long v;
      if (sscanf(s, "%lld", &v) != 1)
        word = "int64";
      else
        memcpy(w, &v, sizeof(v));
      break;
    }
    default:
      word = "unknown";
      break;
  }

  if (!word) return idx;
  if (!isSilent())
    BLK_COMPLAIN(fatalOnLoadFailed, "invalid %s value in line %d of '%s': '%s'", word, line, file_name, value_text);
  params.removeAt(idx);
  return -1;
}
