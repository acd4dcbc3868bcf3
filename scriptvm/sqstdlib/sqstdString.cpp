// The string library: printf-style format, the white-space strippers, split,
// and the class regexp over the regular-expression engine.
#include <sqstdstring.h>

#include <ctype.h>
#include <stdio.h>
#include <string.h>

namespace
{
// ---- format

// Fails the format after printing "format check failed" when it can.
SQInteger format_check_failed(HSQUIRRELVM v, const SQChar *fmt, const SQChar *msg)
{
  if (SQPRINTFUNCTION pf = sq_getprintfunc(v)) pf(v, "format check failed for %s", fmt);
  return sq_throwerror(v, msg);
}

SQInteger string_format(HSQUIRRELVM v)
{
  const SQChar *fmt = nullptr;
  sq_getstring(v, 2, &fmt);
  const SQInteger fmtlen = sq_getsize(v, 2);
  SQInteger allocated = fmtlen + 1, used = 0;
  SQChar *dest = sq_getscratchpad(v, allocated);
  SQInteger nparam = 3;
  auto grow = [&](SQInteger extra)
  {
    if (used + extra > allocated)
    {
      allocated = used + extra;
      dest = sq_getscratchpad_realloc(v, allocated);
    }
  };
  SQInteger n = 0;
  while (n < fmtlen)
  {
    if (fmt[n] != '%')
    {
      grow(1);
      dest[used++] = fmt[n++];
      continue;
    }
    if (fmt[n + 1] == '%')
    {
      grow(1);
      dest[used++] = '%';
      n += 2;
      continue;
    }
    const SQInteger start = n++;
    if (nparam > sq_gettop(v)) return format_check_failed(v, fmt, "not enough paramters for the given format string");
    while (fmt[n] != 0 && strchr("-+ #0", fmt[n])) n++;
    SQInteger width = 0, precision = 0, digits = 0;
    while (isdigit(static_cast<unsigned char>(fmt[n])))
    {
      if (++digits > 2) return sq_throwerror(v, "width format too long");
      width = width * 10 + (fmt[n++] - '0');
    }
    if (fmt[n] == '.')
    {
      n++;
      digits = 0;
      while (isdigit(static_cast<unsigned char>(fmt[n])))
      {
        if (++digits > 2) return sq_throwerror(v, "precision format too long");
        precision = precision * 10 + (fmt[n++] - '0');
      }
    }
    if (n - start - 1 > 17) return sq_throwerror(v, "format too long");
    const SQChar conv = fmt[n];
    // The conversion as written, its flags, width and precision kept.
    char convText[32];
    const SQInteger convLen = n - start;
    memcpy(convText, fmt + start, size_t(convLen));
    const SQInteger w = width + precision;
    int printed = 0;
    switch (conv)
    {
      case 'd':
      case 'i':
      case 'o':
      case 'u':
      case 'x':
      case 'X':
      case 'c':
      {
        SQInteger i;
        if (SQ_FAILED(sq_getinteger(v, nparam, &i)))
          return format_check_failed(v, fmt, "integer expected for the specified format");
        grow(w + 101);
        if (conv == 'd' || conv == 'i')
        {
          // Signed decimals show the whole 64 bits.
          memcpy(convText + convLen, "ll", 2);
          convText[convLen + 2] = conv;
          convText[convLen + 3] = 0;
          printed = snprintf(dest + used, size_t(allocated - used), convText, static_cast<long long>(i));
        }
        else
        {
          convText[convLen] = conv;
          convText[convLen + 1] = 0;
          printed = snprintf(dest + used, size_t(allocated - used), convText, int(uint32_t(uint64_t(i))));
        }
        break;
      }
      case 'e':
      case 'E':
      case 'f':
      case 'g':
      case 'G':
      {
        SQFloat f;
        if (SQ_FAILED(sq_getfloat(v, nparam, &f))) return format_check_failed(v, fmt, "float expected for the specified format");
        convText[convLen] = conv;
        convText[convLen + 1] = 0;
        // A float of e+38 takes 39 digits before the point with %f.
        grow(w + 101);
        printed = snprintf(dest + used, size_t(allocated - used), convText, double(f));
        break;
      }
      case 's':
      {
        const SQChar *s = nullptr;
        if (SQ_FAILED(sq_getstring(v, nparam, &s)))
          return format_check_failed(v, fmt, "string expected for the specified format");
        convText[convLen] = conv;
        convText[convLen + 1] = 0;
        grow(SQInteger(strlen(s)) + w + 1);
        printed = snprintf(dest + used, size_t(allocated - used), convText, s);
        break;
      }
      default:
        return format_check_failed(v, fmt, "invalid format");
    }
    if (printed > 0) used += printed < allocated - used ? printed : allocated - used - 1;
    nparam++;
    n++;
  }
  sq_pushstring(v, dest, used);
  return 1;
}

// ---- strippers and split

bool is_white(SQChar c)
{
  return isspace(static_cast<unsigned char>(c)) != 0;
}

SQInteger string_strip(HSQUIRRELVM v)
{
  const SQChar *s = nullptr;
  sq_getstring(v, 2, &s);
  SQInteger begin = 0, end = sq_getsize(v, 2);
  while (begin < end && is_white(s[begin])) begin++;
  while (end > begin && is_white(s[end - 1])) end--;
  sq_pushstring(v, s + begin, end - begin);
  return 1;
}

SQInteger string_lstrip(HSQUIRRELVM v)
{
  const SQChar *s = nullptr;
  sq_getstring(v, 2, &s);
  while (*s && is_white(*s)) s++;
  sq_pushstring(v, s, -1);
  return 1;
}

SQInteger string_rstrip(HSQUIRRELVM v)
{
  const SQChar *s = nullptr;
  sq_getstring(v, 2, &s);
  SQInteger end = sq_getsize(v, 2);
  while (end > 0 && is_white(s[end - 1])) end--;
  sq_pushstring(v, s, end);
  return 1;
}

SQInteger string_split(HSQUIRRELVM v)
{
  const SQChar *s = nullptr, *seps = nullptr;
  sq_getstring(v, 2, &s);
  sq_getstring(v, 3, &seps);
  if (!*seps) return sq_throwerror(v, "empty separators string");
  sq_newarray(v, 0);
  const SQChar *p = s;
  while (*p)
  {
    while (*p && strchr(seps, *p)) p++;
    const SQChar *start = p;
    while (*p && !strchr(seps, *p)) p++;
    if (p > start)
    {
      sq_pushstring(v, start, p - start);
      sq_arrayappend(v, -2);
    }
  }
  return 1;
}

// ---- regexp

// The class's type tag: methods called on another kind of instance refuse it.
int rex_typetag;

SQInteger rex_release_hook(SQUserPointer p, SQInteger)
{
  sqstd_rex_free(static_cast<SQRex *>(p));
  return 1;
}

// The compiled expression of `this`; null (with the error set) for an
// instance whose constructor never compiled one.
SQRex *this_rex(HSQUIRRELVM v)
{
  SQUserPointer p = nullptr;
  if (SQ_FAILED(sq_getinstanceup(v, 1, &p, &rex_typetag))) return nullptr;
  if (!p) sq_throwerror(v, "the regexp holds no expression");
  return static_cast<SQRex *>(p);
}

// The text at index 2 and the start offset at index 3 (0 when absent); an
// offset outside the text finds nothing.
bool rex_subject(HSQUIRRELVM v, const SQChar *&text, SQInteger &len, SQInteger &start)
{
  sq_getstring(v, 2, &text);
  len = SQInteger(strlen(text));
  start = 0;
  if (sq_gettop(v) > 2) sq_getinteger(v, 3, &start);
  return start >= 0 && start <= len;
}

void push_range(HSQUIRRELVM v, SQInteger begin, SQInteger end)
{
  sq_newtable(v);
  sq_pushstring(v, "begin", -1);
  sq_pushinteger(v, begin);
  sq_newslot(v, -3, SQFalse);
  sq_pushstring(v, "end", -1);
  sq_pushinteger(v, end);
  sq_newslot(v, -3, SQFalse);
}

SQInteger rex_constructor(HSQUIRRELVM v)
{
  const SQChar *pattern = nullptr, *error = nullptr;
  sq_getstring(v, 2, &pattern);
  SQUserPointer old = nullptr;
  if (SQ_FAILED(sq_getinstanceup(v, 1, &old, &rex_typetag))) return SQ_ERROR;
  SQRex *rex = sqstd_rex_compile(pattern, &error);
  if (!rex) return sq_throwerror(v, error);
  // A constructor called again replaces the expression.
  sqstd_rex_free(static_cast<SQRex *>(old));
  sq_setinstanceup(v, 1, rex);
  sq_setreleasehook(v, 1, rex_release_hook);
  return 0;
}

SQInteger rex_match(HSQUIRRELVM v)
{
  SQRex *rex = this_rex(v);
  if (!rex) return SQ_ERROR;
  const SQChar *text = nullptr;
  sq_getstring(v, 2, &text);
  sq_pushbool(v, sqstd_rex_match(rex, text));
  return 1;
}

SQInteger rex_search(HSQUIRRELVM v)
{
  SQRex *rex = this_rex(v);
  if (!rex) return SQ_ERROR;
  const SQChar *text, *begin, *end;
  SQInteger len, start;
  if (!rex_subject(v, text, len, start) || !sqstd_rex_searchrange(rex, text + start, text + len, &begin, &end)) return 0;
  push_range(v, begin - text, end - text);
  return 1;
}

SQInteger rex_capture(HSQUIRRELVM v)
{
  SQRex *rex = this_rex(v);
  if (!rex) return SQ_ERROR;
  const SQChar *text, *begin, *end;
  SQInteger len, start;
  if (!rex_subject(v, text, len, start) || !sqstd_rex_searchrange(rex, text + start, text + len, &begin, &end)) return 0;
  const SQInteger n = sqstd_rex_getsubexpcount(rex);
  sq_newarray(v, 0);
  for (SQInteger i = 0; i < n; i++)
  {
    SQRexMatch m;
    sqstd_rex_getsubexp(rex, i, &m);
    if (m.begin && m.len > 0)
      push_range(v, m.begin - text, m.begin - text + m.len);
    else
      push_range(v, 0, 0);
    sq_arrayappend(v, -2);
  }
  return 1;
}

SQInteger rex_subexpcount(HSQUIRRELVM v)
{
  SQRex *rex = this_rex(v);
  if (!rex) return SQ_ERROR;
  sq_pushinteger(v, sqstd_rex_getsubexpcount(rex));
  return 1;
}

SQInteger rex_typeof(HSQUIRRELVM v)
{
  sq_pushstring(v, "regexp", -1);
  return 1;
}

const SQRegFunction rex_methods[] = {
    {"constructor", rex_constructor, 2, ".s"},
    {"search", rex_search, -2, "xsn"},
    {"match", rex_match, 2, "xs"},
    {"capture", rex_capture, -2, "xsn"},
    {"subexpcount", rex_subexpcount, 1, "x"},
    {"_typeof", rex_typeof, 1, "x"},
    {nullptr, nullptr, 0, nullptr},
};

const SQRegFunction string_funcs[] = {
    {"format", string_format, -2, ".s"}, {"strip", string_strip, 2, ".s"},  {"lstrip", string_lstrip, 2, ".s"},
    {"rstrip", string_rstrip, 2, ".s"},  {"split", string_split, 3, ".ss"}, {nullptr, nullptr, 0, nullptr},
};

void register_list(HSQUIRRELVM v, const SQRegFunction *list)
{
  for (const SQRegFunction *f = list; f->name; f++)
  {
    sq_pushstring(v, f->name, -1);
    sq_newclosure(v, f->f, 0);
    sq_setparamscheck(v, f->nparamscheck, f->typemask);
    sq_setnativeclosurename(v, -1, f->name);
    sq_newslot(v, -3, SQFalse);
  }
}
} // namespace

SQRESULT sqstd_register_stringlib(HSQUIRRELVM v)
{
  sq_pushstring(v, "regexp", -1);
  sq_newclass(v, SQFalse);
  sq_settypetag(v, -1, &rex_typetag);
  register_list(v, rex_methods);
  sq_newslot(v, -3, SQFalse);
  register_list(v, string_funcs);
  return 1;
}
