// BLK text writer: one line per parameter with its type letters, blocks in
// braces, two spaces of indentation per level and CR LF line ends; strings
// are quoted and escaped so that the parser reads them back.
#include "blkImpl.h"

#include <ioSys/genIo.h>

#include <stdio.h>
#include <string.h>

static void wr(IGenSave &cb, const char *s)
{
  cb.write(s, (int)strlen(s));
}
static void wr_eol(IGenSave &cb)
{
  cb.write("\r\n", 2);
}

static void wr_indent(IGenSave &cb, int level)
{
  int n = level * 2;
  for (; n >= 8; n -= 8) cb.write("        ", 8);
  for (; n >= 2; n -= 2) cb.write("  ", 2);
  if (n) cb.write(" ", 1);
}

static bool blk_ident_char(unsigned char c)
{
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
         c == '~';
}

static void wr_string(IGenSave &cb, const char *s)
{
  if (!s)
  {
    cb.write("\"\"", 2);
    return;
  }
  if (!DataBlock::allowMultiLineStr)
  {
    cb.write("\"", 1);
    for (; *s; s++) switch (*s)
      {
        case '~':
          cb.write("~~", 2);
          break;
        case '"':
          cb.write("~\"", 2);
          break;
        case '\r':
          cb.write("~r", 2);
          break;
        case '\n':
          cb.write("~n", 2);
          break;
        case '\t':
          cb.write("~t", 2);
          break;
        default:
          cb.write(s, 1);
      }
    cb.write("\"", 1);
    return;
  }
  bool dq = strchr(s, '"'), ap = strchr(s, '\''), nl = strpbrk(s, "\r\n");
  char q = dq && !ap ? '\'' : '"';
  if (!nl)
  {
    cb.write(&q, 1);
    for (; *s; s++)
    {
      if (*s == q || *s == '~')
        cb.write("~", 1), cb.write(s, 1);
      else if (*s == '\r')
        cb.write("~r", 2);
      else if (*s == '\n')
        cb.write("~n", 2);
      else if (*s == '\t')
        cb.write("~t", 2);
      else
        cb.write(s, 1);
    }
    cb.write(&q, 1);
    return;
  }
  char q3[4] = {q, q, q, 0};
  wr(cb, q3), cb.write("\n", 1);
  for (; *s; s++)
  {
    if (*s == '\t')
      cb.write("~t", 2);
    else if (*s == '~')
      cb.write("~~", 2);
    else if (*s == q && s[1] == q)
      cb.write("~", 1), cb.write(s, 1);
    else
      cb.write(s, 1);
  }
  cb.write("\n", 1), wr(cb, q3);
}

static void wr_name(IGenSave &cb, const char *name)
{
  bool bare = name && *name;
  for (const char *p = name; bare && *p; p++) bare = blk_ident_char((unsigned char)*p);
  if (bare)
    wr(cb, name);
  else
    wr_string(cb, name);
}

void DataBlock::saveText(IGenSave &cb, int level) const
{
  for (int i = 0; i < params.count(); i++)
  {
    const Param &p = params[i];
    const char *name = getName(p.getNameId());
    int t = p.getType();
    wr_indent(cb, level);
    if (t == TYPE_STRING && name && name[0] == '@')
    {
      const char *v = nameMap->getStr(p.value.u);
      if (strcmp(name, "@include") == 0)
      {
        wr(cb, "include ");
        wr_string(cb, v);
        wr_eol(cb);
        continue;
      }
      if (strcmp(name, "@commentC") == 0)
      {
        wr(cb, "/*"), wr_eol(cb);
        wr_indent(cb, level), wr(cb, v), wr_eol(cb);
        wr_indent(cb, level), wr(cb, "*/"), wr_eol(cb);
        continue;
      }
      if (strcmp(name, "@commentCPP") == 0)
      {
        wr(cb, "//"), wr(cb, v), wr_eol(cb);
        continue;
      }
    }
    wr_name(cb, name);
    const int *w = BlkImpl::complexWords(t) ? &complexParams[p.value.i] : nullptr;
    const float *f = (const float *)w;
    char buf[256];
    switch (t)
    {
      case TYPE_STRING:
        wr(cb, ":t=");
        wr_string(cb, nameMap->getStr(p.value.u));
        break;
      case TYPE_INT:
        snprintf(buf, 32, ":i=%d", p.value.i), wr(cb, buf);
        break;
      case TYPE_REAL:
        snprintf(buf, 64, ":r=%g", p.value.r), wr(cb, buf);
        break;
      case TYPE_POINT2:
        snprintf(buf, 128, ":p2=%g, %g", f[0], f[1]), wr(cb, buf);
        break;
      case TYPE_POINT3:
        snprintf(buf, 128, ":p3=%g, %g, %g", f[0], f[1], f[2]), wr(cb, buf);
        break;
      case TYPE_POINT4:
        snprintf(buf, 160, ":p4=%g, %g, %g, %g", f[0], f[1], f[2], f[3]), wr(cb, buf);
        break;
      case TYPE_IPOINT2:
        snprintf(buf, 128, ":ip2=%d, %d", w[0], w[1]), wr(cb, buf);
        break;
      case TYPE_IPOINT3:
        snprintf(buf, 128, ":ip3=%d, %d, %d", w[0], w[1], w[2]), wr(cb, buf);
        break;
      case TYPE_BOOL:
        wr(cb, (p.value.u & 0xFF) ? ":b=yes" : ":b=no");
        break;
      case TYPE_E3DCOLOR:
      {
        E3DCOLOR c{p.value.u};
        snprintf(buf, 128, ":c=%u, %u, %u, %u", c.r(), c.g(), c.b(), c.a()), wr(cb, buf);
        break;
      }
      case TYPE_MATRIX:
        snprintf(buf, 256, ":m=[[%g, %g, %g] [%g, %g, %g] [%g, %g, %g] [%g, %g, %g]]", f[0], f[1], f[2], f[3], f[4], f[5], f[6],
                 f[7], f[8], f[9], f[10], f[11]);
        wr(cb, buf);
        break;
      case TYPE_INT64:
      {
        long long v;
        memcpy(&v, w, 8);
        snprintf(buf, 32, ":i64=%lld", v), wr(cb, buf);
        break;
      }
      default:
        break;
    }
    wr_eol(cb);
  }
  if (params.count() && blocks.size()) wr_eol(cb);
  for (int i = 0; i < blocks.size(); i++)
  {
    if (i) wr_eol(cb);
    const DataBlock *b = blocks[i];
    wr_indent(cb, level);
    wr_name(cb, b->getBlockName());
    wr(cb, "{"), wr_eol(cb);
    b->saveText(cb, level + 1);
    wr_indent(cb, level);
    wr(cb, "}"), wr_eol(cb);
  }
}

bool DataBlock::saveToTextStream(IGenSave &cb) const
{
  try
  {
    saveText(cb, 0);
  }
  catch (IGenSave::SaveException &)
  {
    return false;
  }
  return true;
}
