// Script error reports. Everything goes through the C interface: the stack
// descriptions of sq_stackinfos and the locals of sq_getlocal.
#include <bindSquirrel/sqAux.h>

#include <kernel/assertion.h>

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

namespace
{
const int OWN_BUFFER = 12288;

// Appends formatted text; false (with the text cut and terminated) when it
// does not fit.
struct Writer
{
  char *buf;
  SQInteger size, pos = 0;
  bool full = false;

  bool put(const char *fmt, ...) __attribute__((format(printf, 2, 3)))
  {
    if (full) return false;
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf + pos, size_t(size - pos), fmt, ap);
    va_end(ap);
    if (n < 0 || pos + n >= size)
    {
      full = true;
      return false;
    }
    pos += n;
    return true;
  }
  SQInteger result() const { return full ? size - 1 : pos; }
};

// The compact form of a source name below level 1: the file name alone,
// without a ".nut" that ends it (when it occurs nowhere earlier).
void compact_source(const char *src, int level, const char *&out, int &len)
{
  out = src;
  len = int(strlen(src));
  if (level <= 1) return;
  if (const char *slash = strrchr(src, '/')) out = slash + 1;
  len = int(strlen(out));
  const char *nut = strstr(out, ".nut");
  if (nut && nut == out + len - 4) len -= 4;
}

void put_local(Writer &w, HSQUIRRELVM v, const char *name, bool compact)
{
  HSQOBJECT o;
  sq_getstackobj(v, -1, &o);
  const void *ptr = (const void *)o._unVal.pRefCounted;
  switch (sq_gettype(v, -1))
  {
    case OT_NULL:
      w.put(compact ? "%s=null\n" : "[%s] NULL\n", name);
      break;
    case OT_BOOL:
    {
      SQBool b = 0;
      sq_getbool(v, -1, &b);
      w.put(compact ? "%s=%s\n" : "[%s] %s\n", name, b ? "true" : "false");
      break;
    }
    case OT_INTEGER:
    {
      SQInteger i = 0;
      sq_getinteger(v, -1, &i);
      w.put(compact ? "%s=%ld\n" : "[%s] %ld\n", name, long(i));
      break;
    }
    case OT_INT64:
    {
      SQInt64 i = 0;
      sq_getint64(v, -1, &i);
      w.put(compact ? "%s=%lldL\n" : "[%s] %lldL\n", name, (long long)i);
      break;
    }
    case OT_FLOAT:
    {
      SQFloat f = 0;
      sq_getfloat(v, -1, &f);
      w.put(compact ? "%s=%g\n" : "[%s] %.14g\n", name, double(f));
      break;
    }
    case OT_USERPOINTER:
    {
      SQUserPointer p = nullptr;
      sq_getuserpointer(v, -1, &p);
      w.put(compact ? "%s=ptr %p\n" : "[%s] USERPOINTER 0x%p\n", name, p);
      break;
    }
    case OT_STRING:
    {
      const char *s = nullptr;
      sq_getstring(v, -1, &s);
      if (!s) s = "";
      const int cut = compact ? 100 : 1000;
      const int len = int(sq_getsize(v, -1));
      char tail[32];
      if (len > cut + 6)
        snprintf(tail, sizeof(tail), "...(%d)\n", len);
      else
        snprintf(tail, sizeof(tail), "\"\n");
      w.put(compact ? "%s=\"%.*s%s" : "[%s] \"%.*s%s", name, len < cut ? len : cut, s, tail);
      break;
    }
    case OT_TABLE:
      w.put(compact ? "%s:{}\n" : "[%s] TABLE 0x%p\n", name, ptr);
      break;
    case OT_ARRAY:
      w.put(compact ? "%s:[]\n" : "[%s] ARRAY 0x%p\n", name, ptr);
      break;
    case OT_CLOSURE:
      w.put(compact ? "%s:fn\n" : "[%s] CLOSURE 0x%p\n", name, ptr);
      break;
    case OT_NATIVECLOSURE:
      w.put(compact ? "%s:C++\n" : "[%s] NATIVECLOSURE 0x%p\n", name, ptr);
      break;
    case OT_GENERATOR:
      w.put(compact ? "%s:gen\n" : "[%s] GENERATOR 0x%p\n", name, ptr);
      break;
    case OT_THREAD:
      w.put(compact ? "%s:thread\n" : "[%s] THREAD 0x%p\n", name, ptr);
      break;
    case OT_CLASS:
      w.put(compact ? "%s:class\n" : "[%s] CLASS 0x%p\n", name, ptr);
      break;
    case OT_WEAKREF:
      w.put(compact ? "%s:ref\n" : "[%s] WEAKREF 0x%p\n", name, ptr);
      break;
    case OT_USERDATA:
      w.put(compact ? "%s:userdata\n" : "[%s] USERDATA 0x%p\n", name, ptr);
      break;
    case OT_INSTANCE:
      w.put(compact ? "%s:inst\n" : "[%s] INSTANCE 0x%p\n", name, ptr);
      break;
    default:
      w.put(compact ? "%s:?\n" : "[%s] ? 0x%p\n", name, ptr);
      break;
  }
}

SQInteger imprint_error(HSQUIRRELVM v, char *buf, SQInteger size)
{
  if (!buf || size <= 0) return 0;
  buf[0] = 0;
  if (sq_gettop(v) == 0) return 0;
  const char *err = nullptr;
  if (sq_gettop(v) < 2 || sq_gettype(v, 2) != OT_STRING || SQ_FAILED(sq_getstring(v, 2, &err))) err = "unknown";
  Writer w{buf, size};
  if (!w.put("AN ERROR HAS OCCURED [%s]\n", err)) return size - 1;
  // A cut image ends at size - 1 of the whole buffer.
  SQInteger n = _imprint_callstack(v, buf + w.pos, size - w.pos, false);
  buf[w.pos + n] = 0;
  return w.pos + n;
}

const char KEY_HANDLER[] = "__error_hendler";
const char KEY_BUFFER[] = "__error_buffer";
const char KEY_SIZE[] = "__error_buffer_size";

// Pushes the registry value under key; false (nothing pushed) when absent.
bool registry_get(HSQUIRRELVM v, const char *key)
{
  sq_pushregistrytable(v);
  sq_pushstring(v, key, -1);
  if (SQ_FAILED(sq_rawget(v, -2)))
  {
    sq_poptop(v);
    return false;
  }
  sq_remove(v, -2);
  return true;
}
void registry_set(HSQUIRRELVM v, const char *key)
{
  // The value is on top.
  sq_pushregistrytable(v);
  sq_pushstring(v, key, -1);
  sq_push(v, -3);
  sq_newslot(v, -3, SQFalse);
  sq_pop(v, 2);
}
} // namespace

SQInteger _imprint_callstack(HSQUIRRELVM v, SQChar *buf, SQInteger size, bool compact)
{
  if (!buf || size <= 0) return 0;
  Writer w{buf, size};
  if (!w.put("CALLSTACK:\n")) return size - 1;

  SQStackInfos si;
  for (SQInteger level = 1; SQ_SUCCEEDED(sq_stackinfos(v, level, &si)); level++)
  {
    const char *fn = si.funcname ? si.funcname : "unknown";
    const char *src = si.source ? si.source : "unknown";
    if (!compact)
    {
      if (!w.put("*FUNCTION [%s()] %s line [%d]\n", fn, src, int(si.line))) return w.result();
      continue;
    }
    if (level > 23)
    {
      w.put("?\n");
      break;
    }
    int fnLen = int(strlen(fn));
    if (fnLen >= 2 && strcmp(fn + fnLen - 2, "()") == 0) fnLen -= 2;
    const char *s;
    int sLen;
    compact_source(src, int(level), s, sLen);
    bool ok =
        level <= 11 ? w.put("%.*s %.*s:%d\n", fnLen, fn, sLen, s, int(si.line)) : w.put("%.*s ?:%d\n", fnLen, fn, int(si.line));
    if (!ok) return w.result();
  }

  if (!w.put("\nLOCALS\n")) return w.result();
  for (SQUnsignedInteger level = 0; level < 10; level++)
    for (SQUnsignedInteger seq = 0;; seq++)
    {
      const char *name = sq_getlocal(v, level, seq);
      if (!name) break;
      put_local(w, v, name, compact);
      sq_poptop(v);
      if (w.full) return w.result();
    }
  return w.result();
}

void sqzarvo_printcallstack(HSQUIRRELVM v, char *buf, int size, bool compact)
{
  if (buf)
  {
    if (size <= 0) return;
    buf[_imprint_callstack(v, buf, size, compact)] = 0;
    return;
  }
  SQPRINTFUNCTION pf = sq_getprintfunc(v);
  if (!pf) return;
  static char own[OWN_BUFFER];
  own[_imprint_callstack(v, own, OWN_BUFFER, compact)] = 0;
  pf(v, "%s", own);
}

int sqzarvo_imprint_exception_stack(HSQUIRRELVM v, char *buf, int size, bool compact)
{
  if (buf)
  {
    if (size <= 0) return 0;
    SQInteger n = _imprint_callstack(v, buf, size, compact);
    buf[n] = 0;
    return int(n);
  }
  static char own[OWN_BUFFER];
  SQInteger n = _imprint_callstack(v, own, OWN_BUFFER, compact);
  own[n] = 0;
  if (SQPRINTFUNCTION pf = sq_getprintfunc(v)) pf(v, "%s", own);
  return int(n);
}

SQInteger sqzarvo_imprint_error(HSQUIRRELVM v, char *buf, SQInteger size)
{
  return imprint_error(v, buf, size);
}

void sqzarvo_printerror(HSQUIRRELVM v)
{
  SQPRINTFUNCTION pf = sq_getprintfunc(v);
  if (!pf) return;
  static char own[OWN_BUFFER];
  imprint_error(v, own, OWN_BUFFER);
  pf(v, "%s", own);
}

void _sqzarvo_compiler_error(HSQUIRRELVM v, const SQChar *desc, const SQChar *source, SQInteger line, SQInteger column)
{
  if (SQPRINTFUNCTION pf = sq_getprintfunc(v))
    pf(v, "%s line = (%d) column = (%d) : error %s\n", source ? source : "", int(line), int(column), desc ? desc : "");
}

SQInteger sqzarvo_error_handler(HSQUIRRELVM v)
{
  sqzarvo_printerror(v);
  if (!zar_sq_is_errhandler_overriden(v)) return 0;

  const SQInteger top = sq_gettop(v);
  SQUserPointer handler = nullptr, buf = nullptr;
  SQInteger size = 0;
  registry_get(v, KEY_HANDLER);
  ZAR_VERIFY(SQ_SUCCEEDED(sq_getuserpointer(v, -1, &handler)));
  bool ok = registry_get(v, KEY_BUFFER) && SQ_SUCCEEDED(sq_getuserpointer(v, -1, &buf));
  ZAR_ASSERT(ok);
  ok = registry_get(v, KEY_SIZE) && SQ_SUCCEEDED(sq_getinteger(v, -1, &size));
  ZAR_ASSERT(ok);
  sq_settop(v, top);
  if (!buf || size <= 0) return 0;
  imprint_error(v, (char *)buf, size);
  // Under a debugger the debugger takes the error.
  if (sq_getnativedebughook(v)) return 0;

  const char *src = "unknown";
  int line = -1;
  SQStackInfos si;
  if (SQ_SUCCEEDED(sq_stackinfos(v, 1, &si)) && !(si.line == -1 && si.source && strcmp(si.source, "NATIVE") == 0))
  {
    if (si.source) src = si.source;
    line = int(si.line);
  }
  ((SqZarvoErrorHandler)handler)((const char *)buf, src, line);
  return 0;
}

void sqzarvo_seterrorhandlers(HSQUIRRELVM v)
{
  sq_setcompilererrorhandler(v, _sqzarvo_compiler_error);
  sq_newclosure(v, sqzarvo_error_handler, 0);
  sq_seterrorhandler(v);
}

void sqzarvo_override_error_handler(HSQUIRRELVM v, SqZarvoErrorHandler handler, char *buf, int buf_size)
{
  ZAR_ASSERT_RETURN(handler && buf && buf_size);
  sq_pushuserpointer(v, (SQUserPointer)handler);
  registry_set(v, KEY_HANDLER);
  sq_pushuserpointer(v, buf);
  registry_set(v, KEY_BUFFER);
  sq_pushinteger(v, buf_size);
  registry_set(v, KEY_SIZE);
  sqzarvo_seterrorhandlers(v);
}

bool zar_sq_is_errhandler_overriden(HSQUIRRELVM v)
{
  const SQInteger top = sq_gettop(v);
  SQUserPointer p = nullptr;
  bool has =
      registry_get(v, KEY_HANDLER) && sq_gettype(v, -1) == OT_USERPOINTER && SQ_SUCCEEDED(sq_getuserpointer(v, -1, &p)) && p;
  sq_settop(v, top);
  return has;
}
