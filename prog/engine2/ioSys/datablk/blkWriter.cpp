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

// Writes the spaces in chunks to keep the number of stream calls low: level 5 needs 10 spaces,
// written as 8 and 2.
static void wr_indent(IGenSave &cb, int level)
{
  int n = level * 2;
  for (; n >= 8; n -= 8) cb.write("        ", 8);
  for (; n >= 2; n -= 2) cb.write("  ", 2);
  if (n) cb.write(" ", 1);
}

// The characters a name may consist of to be written without quotes; a space, '@' or any byte
// above 127 makes wr_name quote it.
static bool blk_ident_char(unsigned char c)
{
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
         c == '~';
}

// Picks one of three forms: an always double-quoted line when multi-line strings are off, a line
// with the better fitting quote, or a triple-quoted text when the value has line breaks. A null
// string is written like an empty one.
static void wr_string(IGenSave &cb, const char *s)
{
  if (!s)
  {
    cb.write("\"\"", 2);
    return;
  }
  // With multi-line strings off, the value must stay on one line and in double quotes, so line
  // breaks become ~r and ~n.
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
  // Single quotes are used only when the text has double quotes and no single ones, which saves
  // escaping: say "hi" is written as 'say "hi"'. With both kinds present, double quotes are used
  // and escaped.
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
  // This LF and the one before the closing quotes are added by the writer and do not come from the
  // value. They also keep a quote at either end of the value apart from the delimiters.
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
  // A null or empty name is not bare, so the loop never reads through a null pointer and the name
  // comes out as "".
  bool bare = name && *name;
  for (const char *p = name; bare && *p; p++) bare = blk_ident_char((unsigned char)*p);
  if (bare)
    wr(cb, name);
  else
    wr_string(cb, name);
}

// Writes the contents only, not this block's own name or braces; those come from the parent's
// loop. Parameters go first and blocks after them, each in stored order, so how the two were
// interleaved is not kept.
void DataBlock::saveText(IGenSave &cb, int level) const
{
  for (int i = 0; i < params.count(); i++)
  {
    const Param &p = params[i];
    const char *name = getName(p.getNameId());
    int t = p.getType();
    wr_indent(cb, level);
    // The type is tested first, because only for a string is value.u a handle that getStr can
    // take. Other names starting with '@' fall through and are written as ordinary parameters, in
    // quotes.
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
    blk_visit_type(t,
                   [&](auto r)
                   {
                     using R = decltype(r);
                     if constexpr (!blk_is_none<R>)
                     {
                       // Holds the type letters and any value of bounded length. A string can be
                       // of any length, so it goes straight to the stream.
                       char buf[256];
                       int n = snprintf(buf, sizeof(buf), ":%s=", R::letters);
                       const typename R::T v = BlkImpl::value<R>(*this, p);
                       if constexpr (R::type == TYPE_STRING)
                       {
                         wr(cb, buf);
                         wr_string(cb, v);
                         return;
                       }
                       else if constexpr (R::type == TYPE_BOOL)
                         snprintf(buf + n, sizeof(buf) - n, "%s", v ? "yes" : "no");
                       else if constexpr (R::type == TYPE_E3DCOLOR)
                         snprintf(buf + n, sizeof(buf) - n, "%u, %u, %u, %u", v.r(), v.g(), v.b(), v.a());
                       else if constexpr (R::type == TYPE_INT64)
                         snprintf(buf + n, sizeof(buf) - n, "%lld", (long long)v);
                       else if constexpr (R::type == TYPE_INT)
                         snprintf(buf + n, sizeof(buf) - n, "%d", v);
                       else if constexpr (R::type == TYPE_REAL)
                         snprintf(buf + n, sizeof(buf) - n, "%g", v);
                       else if constexpr (R::type == TYPE_MATRIX)
                       {
                         // [[row] [row] [row] [row]]
                         for (int row = 0; row < 4; row++)
                         {
                           // Each row takes three consecutive elements, row 2 being elements 6 to
                           // 8. `n` moves on with each piece, so the next one lands right behind
                           // it; the outer brackets come with the first and last row.
                           n += snprintf(buf + n, sizeof(buf) - n, row ? " [" : "[[");
                           blk_elems_text<R>(buf, sizeof(buf), &n, v, row * 3, 3, ", ");
                           n += snprintf(buf + n, sizeof(buf) - n, row == 3 ? "]]" : "]");
                         }
                       }
                       else
                         blk_elems_text<R>(buf, sizeof(buf), &n, v, 0, R::elems, ", ");
                       wr(cb, buf);
                     }
                   });
    wr_eol(cb);
  }
  // An empty line separates parameters from blocks, and the loop below puts one between blocks, so
  // there is none at the start or the end.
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

// Starts at level 0 and writes no braces around the top block. Only SaveException is turned into
// false; other exceptions pass through. What was written before a failure stays in the stream.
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
