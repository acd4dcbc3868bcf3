// The standard error handlers and their call-stack printer: the levels of
// the call stack outward from the caller, then the locals of the ten
// innermost levels, one line each through the machine's print function.
#include <sqstdaux.h>

#include <stdio.h>

// Prints diagnostics for a machine through the print function it holds, and stays silent when it
// holds none. sqstd_seterrorhandlers installs both handlers: the runtime one prints the error
// value and then calls this printer, the compile one prints a single line with the position. The
// call levels are walked until sq_stackinfos fails, the locals of a level until sq_getlocal
// returns null. A local that is found lies on top of the stack, where the switch reads it at -1,
// so it has to be popped before the next lookup.
void sqstd_printcallstack(HSQUIRRELVM v)
{
  SQPRINTFUNCTION pf = sq_getprintfunc(v);
  if (!pf) return;
  SQStackInfos si;
  pf(v, "\nCALLSTACK\n");
  for (SQInteger level = 1; SQ_SUCCEEDED(sq_stackinfos(v, level, &si)); level++)
    pf(v, "*FUNCTION [%s()]\n\t%s(%d)\n", si.funcname ? si.funcname : "unknown", si.source ? si.source : "unknown", int(si.line));
  pf(v, "\nLOCALS\n");
  for (SQUnsignedInteger level = 0; level < 10; level++)
  {
    const SQChar *name;
    for (SQUnsignedInteger seq = 0; (name = sq_getlocal(v, level, seq)) != nullptr; seq++)
    {
      switch (sq_gettype(v, -1))
      {
        case OT_NULL:
          pf(v, "[%s] NULL\n", name);
          break;
        case OT_INTEGER:
        case OT_INT64:
        {
          SQInteger i = 0;
          sq_getinteger(v, -1, &i);
          pf(v, "[%s] %lld\n", name, (long long)i);
          break;
        }
        case OT_FLOAT:
        {
          SQFloat f = 0;
          sq_getfloat(v, -1, &f);
          pf(v, "[%s] %.14g\n", name, double(f));
          break;
        }
        case OT_BOOL:
        {
          // sq_tostring pushes a second value above the local, so -1 now means the string. The pop
          // in this case takes it off again and leaves the local for the shared pop after the
          // switch.
          sq_tostring(v, -1);
          const SQChar *s = "";
          sq_getstring(v, -1, &s);
          pf(v, "[%s] %s\n", name, s);
          sq_pop(v, 1);
          break;
        }
        case OT_STRING:
        {
          const SQChar *s = "";
          sq_getstring(v, -1, &s);
          pf(v, "[%s] \"%s\"\n", name, s);
          break;
        }
        case OT_USERPOINTER:
        case OT_ARRAY:
        case OT_CLOSURE:
        case OT_NATIVECLOSURE:
        case OT_GENERATOR:
        case OT_THREAD:
        case OT_CLASS:
        case OT_WEAKREF:
        case OT_TABLE:
        case OT_USERDATA:
        case OT_INSTANCE:
        default:
        {
          static const struct
          {
            SQObjectType t;
            const char *label;
          } labels[] = {{OT_ARRAY, "ARRAY"},
                        {OT_CLOSURE, "CLOSURE"},
                        {OT_NATIVECLOSURE, "NATIVECLOSURE"},
                        {OT_GENERATOR, "GENERATOR"},
                        {OT_THREAD, "THREAD"},
                        {OT_CLASS, "CLASS"},
                        {OT_WEAKREF, "WEAKREF"},
                        {OT_TABLE, "TABLE"},
                        {OT_USERDATA, "USERDATA"},
                        {OT_INSTANCE, "INSTANCE"},
                        {OT_USERPOINTER, "USERPOINTER"}};
          const char *label = "UNKNOWN";
          for (const auto &l : labels)
            if (l.t == sq_gettype(v, -1)) label = l.label;
          HSQOBJECT o;
          sq_getstackobj(v, -1, &o);
          // For the listed types the payload is a pointer, so reading the union this way gives an
          // address by which the same object can be recognised on several lines.
          pf(v, "[%s] %s 0x%p\n", name, label, o._unVal.pUserPointer);
          break;
        }
      }
      sq_pop(v, 1);
    }
  }
}

namespace
{
SQInteger aux_printerror(HSQUIRRELVM v)
{
  SQPRINTFUNCTION pf = sq_getprintfunc(v);
  if (!pf || sq_gettop(v) < 1) return 0;
  const SQChar *err = nullptr;
  // Slot 1 holds `this` and slot 2 the value thrown; one that is not a string, such as a thrown
  // table, is reported as unknown.
  if (sq_gettop(v) >= 2 && sq_gettype(v, 2) == OT_STRING && SQ_SUCCEEDED(sq_getstring(v, 2, &err)))
    pf(v, "\nAN ERROR HAS OCCURED [%s]\n", err);
  else
    pf(v, "\nAN ERROR HAS OCCURED [unknown]\n");
  sqstd_printcallstack(v);
  return 0;
}
} // namespace

void _sqstd_compiler_error(HSQUIRRELVM v, const SQChar *desc, const SQChar *source, SQInteger line, SQInteger column)
{
  if (SQPRINTFUNCTION pf = sq_getprintfunc(v))
    pf(v, "%s line = (%d) column = (%d) : error %s\n", source, int(line), int(column), desc);
}

void sqstd_seterrorhandlers(HSQUIRRELVM v)
{
  sq_setcompilererrorhandler(v, _sqstd_compiler_error);
  sq_newclosure(v, aux_printerror, 0);
  // sq_seterrorhandler takes the closure off the stack, so the stack ends as it began.
  sq_seterrorhandler(v);
}
