// The base library: the global functions and constants every machine's root
// table starts with, and the number readers behind the text conversions.
#include "sqBaseLib.h"
#include "sqArray.h"
#include "sqClosure.h"
#include "sqFuncProto.h"
#include "sqState.h"
#include "sqString.h"
#include "sqVm.h"

#include <stdlib.h>
#include <string.h>

// ---- number readers

namespace
{
// The float reading shared by both readers: when the text holds a '.'.
bool sq_read_float(const SQChar *s, SQObjectPtr &res)
{
  // strtod leaves `end` at `s` when it finds no number, as for a lone ".", so `res` is written
  // only after a successful read. Trailing text is ignored: "2.5abc" gives 2.5.
  char *end = nullptr;
  const double d = strtod(s, &end);
  if (end == s) return false;
  res = sq_double_to_float(d);
  return true;
}
} // namespace

// A '.' anywhere in the text picks the float reader, so "7 a.b" gives the float 7. Without one the
// prefix picks the base: "0x1F" is parsed from its third character and gives 31, and "12ab" gives
// 12.
bool str2num(const SQChar *s, SQObjectPtr &res)
{
  if (strchr(s, '.')) return sq_read_float(s, res);
  char *end = nullptr;
  long long n;
  if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
    n = strtoll(s + 2, &end, 16);
  else
    n = strtoll(s, &end, 10);
  if (end == s) return false;
  res = SQInteger(n);
  return true;
}

bool str2num64(const SQChar *s, SQObjectPtr &res)
{
  if (strchr(s, '.')) return sq_read_float(s, res);
  char *end = nullptr;
  if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
  {
    // The unsigned reader keeps a top bit that strtoll would clamp: 0x8000000000000000 becomes the
    // lowest integer here. The end is compared with s + 2, where the digits start, because a bare
    // "0x" leaves it there.
    const unsigned long long u = strtoull(s + 2, &end, 16);
    if (end == s + 2) return false;
    res = SQInteger(u);
    return true;
  }
  const long long n = strtoll(s, &end, 10);
  if (end == s) return false;
  res = SQInteger(n);
  return true;
}

// ---- global functions

namespace
{
SQInteger base_seterrorhandler(HSQUIRRELVM v)
{
  // The handler is taken from the top of the stack. The exact parameter count of 2 in base_funcs
  // ensures that the argument is what lies there.
  sq_seterrorhandler(v);
  return 0;
}

SQInteger base_setdebughook(HSQUIRRELVM v)
{
  sq_setdebughook(v);
  return 0;
}

SQInteger base_enabledebuginfo(HSQUIRRELVM v)
{
  // Only null turns the debug info off: false and 0 are not OT_NULL, so they turn it on.
  sq_enabledebuginfo(v, sq_gettype(v, 2) == OT_NULL ? SQFalse : SQTrue);
  return 0;
}

SQInteger base_getstackinfos(HSQUIRRELVM v)
{
  SQInteger level = 0;
  sq_getinteger(v, 2, &level);
  SQStackInfos si;
  // The sign is tested here because `level` is cast to unsigned for sq_getlocal below. Returning 0
  // means no result, which the script sees as null.
  if (level < 0 || SQ_FAILED(sq_stackinfos(v, level, &si))) return 0;
  sq_newtable(v);
  sq_pushstring(v, "func", -1);
  sq_pushstring(v, si.funcname ? si.funcname : "unknown", -1);
  // With key and value on top, the table is at -3. sq_newslot pops both, so the table is on top
  // again for the next pair.
  sq_newslot(v, -3, SQFalse);
  sq_pushstring(v, "src", -1);
  sq_pushstring(v, si.source ? si.source : "unknown", -1);
  sq_newslot(v, -3, SQFalse);
  sq_pushstring(v, "line", -1);
  sq_pushinteger(v, si.line);
  sq_newslot(v, -3, SQFalse);
  sq_pushstring(v, "locals", -1);
  sq_newtable(v);
  const SQChar *name;
  // sq_getlocal pushes the value and returns its name; a null name means there are no more locals
  // and ends the loop.
  for (SQUnsignedInteger seq = 0; (name = sq_getlocal(v, SQUnsignedInteger(level), seq)) != nullptr; seq++)
  {
    // The local's value is on top: its name goes below it.
    sq_pushstring(v, name, -1);
    sq_push(v, -2);
    // The stack holds table, value, name, value copy, hence -4. The slot consumes the name and the
    // copy, and the pop below removes the original value.
    sq_newslot(v, -4, SQFalse);
    sq_poptop(v);
  }
  sq_newslot(v, -3, SQFalse);
  return 1;
}

SQInteger base_getroottable(HSQUIRRELVM v)
{
  sq_pushroottable(v);
  return 1;
}

SQInteger base_setroottable(HSQUIRRELVM v)
{
  // The setter consumes the top value, so it gets a copy of the argument. A refused value has
  // already set the error, which SQ_ERROR passes on.
  sq_push(v, 2);
  if (SQ_FAILED(sq_setroottable(v))) return SQ_ERROR;
  return 0;
}

SQInteger base_getconsttable(HSQUIRRELVM v)
{
  sq_pushconsttable(v);
  return 1;
}

SQInteger base_setconsttable(HSQUIRRELVM v)
{
  sq_push(v, 2);
  if (SQ_FAILED(sq_setconsttable(v))) return SQ_ERROR;
  return 0;
}

SQInteger base_assert(HSQUIRRELVM v)
{
  SQBool b = 0;
  sq_tobool(v, 2, &b);
  if (!b) return sq_throwerror(v, "assertion failed");
  return 0;
}

SQInteger base_print(HSQUIRRELVM v)
{
  // The converted text is pushed, not written over the argument, so it is read at -1. It goes to
  // the print function as data for "%s", which keeps a '%' in it literal.
  sq_tostring(v, 2);
  const SQChar *s = "";
  sq_getstring(v, -1, &s);
  if (SQPRINTFUNCTION pf = sq_getprintfunc(v)) pf(v, "%s", s);
  return 0;
}

SQInteger base_compilestring(HSQUIRRELVM v)
{
  const SQChar *src = nullptr, *name = "unnamedbuffer";
  sq_getstring(v, 2, &src);
  // The length comes from the string object, so a zero character inside the source does not cut it
  // short.
  const SQInteger size = sq_getsize(v, 2);
  if (sq_gettop(v) > 2) sq_getstring(v, 3, &name);
  if (SQ_FAILED(sq_compilebuffer(v, src, size, name, SQFalse))) return SQ_ERROR;
  return 1;
}

SQInteger base_newthread(HSQUIRRELVM v)
{
  // A native function has no frame size of its own: it gets the least.
  SQInteger stacksize = 12;
  HSQOBJECT f;
  sq_getstackobj(v, 2, &f);
  if (sq_type(f) == OT_CLOSURE)
  {
    const SQInteger s = _funcproto(_closure(f)->_function)->_stacksize;
    // A script closure gets twice its frame plus two: a _stacksize of 20 gives 42, while 5 gives
    // 12 and leaves the minimum in place.
    if (2 * s + 2 > stacksize) stacksize = 2 * s + 2;
  }
  HSQUIRRELVM thread = sq_newthread(v, stacksize);
  // The new thread is now on top of `v`, so the function argument is at -2. It is copied to the
  // thread's own stack.
  sq_move(thread, v, -2);
  return 1;
}

SQInteger base_suspend(HSQUIRRELVM v)
{
  // The suspend request travels in the return value, so it must be handed back unchanged.
  return sq_suspendvm(v);
}

SQInteger base_array(HSQUIRRELVM v)
{
  SQInteger size = 0;
  sq_getinteger(v, 2, &size);
  if (size < 0) return sq_throwerror(v, "negative size");
  if (sq_gettop(v) > 2)
  {
    // The fill value is the last argument, read before the push changes what -1 means. The push
    // gives the array an owner before it grows. The slots share one value: array(3, t) refers to
    // the same table three times.
    SQObjectPtr fill = v->GetUp(-1);
    SQArray *a = SQArray::Create(_ss(v), 0);
    v->Push(SQObjectPtr(a));
    a->_values.resize(SQUnsignedInteger(size), fill);
  }
  else
    sq_newarray(v, size);
  return 1;
}

SQInteger base_type(HSQUIRRELVM v)
{
  sq_pushstring(v, IdType2Name(sq_gettype(v, 2)), -1);
  return 1;
}

SQInteger base_dummy(HSQUIRRELVM)
{
  return 0;
}

SQInteger base_collectgarbage(HSQUIRRELVM v)
{
  sq_pushinteger(v, sq_collectgarbage(v));
  return 1;
}

// A positive count is exact, a negative one is a minimum, and 0 skips the check; `this` is
// counted, so -2 for array means at least a size. Mask letters go by position starting at `this`,
// and '.' accepts any type. The entry with the null name ends the loop in sq_base_register and
// must stay last.
const SQRegFunction base_funcs[] = {
    {"seterrorhandler", base_seterrorhandler, 2, nullptr},
    {"setdebughook", base_setdebughook, 2, nullptr},
    {"enabledebuginfo", base_enabledebuginfo, 2, nullptr},
    {"getstackinfos", base_getstackinfos, 2, ".n"},
    {"getroottable", base_getroottable, 1, nullptr},
    {"setroottable", base_setroottable, 2, nullptr},
    {"getconsttable", base_getconsttable, 1, nullptr},
    {"setconsttable", base_setconsttable, 2, nullptr},
    {"assert", base_assert, 2, nullptr},
    {"print", base_print, 2, nullptr},
    {"compilestring", base_compilestring, -2, ".ss"},
    {"newthread", base_newthread, 2, ".c"},
    {"suspend", base_suspend, -1, nullptr},
    {"array", base_array, -2, ".n"},
    {"type", base_type, 2, nullptr},
    {"dummy", base_dummy, 0, nullptr},
    {"collectgarbage", base_collectgarbage, 1, "t"},
    {nullptr, nullptr, 0, nullptr},
};
} // namespace

void sq_base_register(HSQUIRRELVM v)
{
  // A machine opened with a tiny stack still has room for the registration.
  v->Reserve(4);
  sq_pushroottable(v);
  for (const SQRegFunction *f = base_funcs; f->name; f++)
  {
    sq_pushstring(v, f->name, -1);
    sq_newclosure(v, f->f, 0);
    // The name and the parameter check are set while the closure is still on top, before
    // sq_newslot pops it into the root table.
    sq_setnativeclosurename(v, -1, f->name);
    sq_setparamscheck(v, f->nparamscheck, f->typemask);
    sq_newslot(v, -3, SQFalse);
  }
  sq_pushstring(v, "_version_", -1);
  sq_pushstring(v, "Squirrel 2.2.1 stable", -1);
  sq_newslot(v, -3, SQFalse);
  sq_pushstring(v, "_charsize_", -1);
  sq_pushinteger(v, SQInteger(sizeof(SQChar)));
  sq_newslot(v, -3, SQFalse);
  sq_pushstring(v, "_intsize_", -1);
  sq_pushinteger(v, SQInteger(sizeof(SQInteger)));
  sq_newslot(v, -3, SQFalse);
  sq_poptop(v);
}
