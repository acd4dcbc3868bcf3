// SquirrelVM: the one machine of the calling thread and the handles that
// every binding reaches it through (root table, native-classes table).
#include <sqplus/squirrelVM.h>

#include <kernel/assertion.h>
#include <sqstdaux.h>
#include <sqstdmath.h>
#include <sqstdstring.h>

#include <stdio.h>
#include <string.h>

namespace
{
// Each thread has its own machine and native-classes handle, while the generation below is one
// counter for the process.
thread_local HSQUIRRELVM cur_vm = nullptr;
thread_local HSQOBJECT native_classes = {OT_NULL, {0}};
unsigned vm_generation = 0;
} // namespace

void SquirrelVM::Init(unsigned)
{
  // A second Init without a Shutdown in between is refused and leaves the running machine as it
  // is.
  ZAR_ASSERT_RETURN(!cur_vm);
  HSQUIRRELVM v = sq_open(1024);
  cur_vm = v;
  vm_generation++;
  // The library registration functions add their functions to the table on top of the stack, here
  // the root table.
  sq_pushroottable(v);
  sqstd_register_mathlib(v);
  sqstd_register_stringlib(v);
  sq_poptop(v);
  sqstd_seterrorhandlers(v);
  sq_newtable(v);
  sq_getstackobj(v, -1, &native_classes);
  // The stack held the only reference to the new table, so the pop below would free it without
  // this one.
  sq_addref(v, &native_classes);
  sq_poptop(v);
}

void SquirrelVM::Shutdown(bool)
{
  HSQUIRRELVM v = cur_vm;
  if (!v) return;
  // Has to happen while the machine is still open.
  sq_release(v, &native_classes);
  sq_resetobject(&native_classes);
  // Handles still alive from now on belong to a closed machine.
  vm_generation++;
  // Cleared before sq_close, so a SquirrelObject destroyed while the machine closes finds no
  // machine and skips its release.
  cur_vm = nullptr;
  sq_close(v);
}

HSQUIRRELVM SquirrelVM::GetVMPtr()
{
  return cur_vm;
}

unsigned SquirrelVM::GetGeneration()
{
  return vm_generation;
}

bool SquirrelVM::CompileBuffer(const SQChar *text, SQInteger len, const SQChar *source, SquirrelObject &out)
{
  HSQUIRRELVM v = cur_vm;
  if (!v) return false;
  // On a compile error out keeps its former value.
  if (SQ_FAILED(sq_compilebuffer(v, text, len, source, SQTrue))) return false;
  out.AttachToStackObject(-1);
  sq_poptop(v);
  return true;
}

bool SquirrelVM::RunScript(const SquirrelObject &closure, SquirrelObject *result, SquirrelObject *self)
{
  HSQUIRRELVM v = cur_vm;
  if (!v) return false;
  SQInteger top = sq_gettop(v);
  sq_pushobject(v, closure.GetObjectHandle());
  // The one argument of the call is the script's "this": self if given, otherwise the root table.
  if (self)
    sq_pushobject(v, self->GetObjectHandle());
  else
    sq_pushroottable(v);
  bool ok = SQ_SUCCEEDED(sq_call(v, 1, SQTrue, SQTrue));
  if (ok && result) result->AttachToStackObject(-1);
  // sq_call leaves the closure on the stack, and on success its result too; both go here. After a
  // failure result is left untouched.
  sq_settop(v, top);
  return ok;
}

SquirrelObject SquirrelVM::GetRootTable()
{
  SquirrelObject o;
  if (!cur_vm) return o;
  sq_pushroottable(cur_vm);
  o.AttachToStackObject(-1);
  sq_poptop(cur_vm);
  return o;
}

SquirrelObject SquirrelVM::GetNativeClassesTable()
{
  return SquirrelObject(native_classes);
}

// Adds no reference and refers to the thread's own variable, which reads as null before Init and
// after Shutdown.
const HSQOBJECT &SquirrelVM::GetNativeClassesHandle()
{
  return native_classes;
}

SquirrelObject SquirrelVM::CreateTable()
{
  SquirrelObject o;
  if (!cur_vm) return o;
  sq_newtable(cur_vm);
  o.AttachToStackObject(-1);
  sq_poptop(cur_vm);
  return o;
}

SquirrelObject SquirrelVM::CreateArray(SQInteger size)
{
  SquirrelObject o;
  if (!cur_vm) return o;
  sq_newarray(cur_vm, size);
  o.AttachToStackObject(-1);
  sq_poptop(cur_vm);
  return o;
}

// Expects the receiving table on top of the stack and leaves it there.
void SquirrelVM::CreateFunction(SQFUNCTION f, const char *name, const char *mask)
{
  HSQUIRRELVM v = cur_vm;
  if (!v) return;
  sq_pushstring(v, name, -1);
  sq_newclosure(v, f, 0);
  // -99999 is Squirrel's SQ_MATCHTYPEMASKSTRING: the argument count comes from the mask. Without a
  // mask just "this" is accepted, as a table, class or instance; "*" skips the check and leaves it
  // to f. The mask "bi" becomes "t|y|xbi", which adds a bool and an integer.
  if (!mask)
    sq_setparamscheck(v, -99999, "t|y|x");
  else if (strcmp(mask, "*") != 0)
  {
    char buf[256];
    snprintf(buf, sizeof(buf), "t|y|x%s", mask);
    sq_setparamscheck(v, -99999, buf);
  }
  sq_setnativeclosurename(v, -1, name);
  sq_newslot(v, -3, SQFalse);
}

void SquirrelVM::CreateFunction(const SquirrelObject &table, SQFUNCTION f, const char *name, const char *mask)
{
  HSQUIRRELVM v = cur_vm;
  if (!v) return;
  sq_pushobject(v, table.GetObjectHandle());
  CreateFunction(f, name, mask);
  sq_poptop(v);
}
