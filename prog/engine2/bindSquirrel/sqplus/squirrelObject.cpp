// SquirrelObject: one counted external reference on the current machine.
#include <sqplus/squirrelObject.h>
#include <sqplus/squirrelVM.h>

namespace
{
HSQOBJECT null_obj()
{
  // Holds no reference, so overwriting or dropping it needs no release; both members start from it
  // so that the first assignment has nothing to free.
  HSQOBJECT o;
  sq_resetobject(&o);
  return o;
}
} // namespace

SquirrelObject::SquirrelObject() : _o(null_obj()), iter(null_obj()) {}

SquirrelObject::SquirrelObject(const HSQOBJECT &o) : _o(null_obj()), iter(null_obj())
{
  *this = o;
}

// Copies the reference but not a running iteration: the new object has to call BeginIteration
// itself.
SquirrelObject::SquirrelObject(const SquirrelObject &o) : _o(null_obj()), iter(null_obj())
{
  *this = o._o;
}

SquirrelObject &SquirrelObject::operator=(const SquirrelObject &o)
{
  if (this != &o) *this = o._o;
  return *this;
}

// The path by which constructors, copies and stack attachments take their reference. It ends an
// iteration running on this object, since release() does.
SquirrelObject &SquirrelObject::operator=(const HSQOBJECT &o)
{
  HSQOBJECT keep = o; // o may be our own handle
  HSQUIRRELVM v = SquirrelVM::GetVMPtr();
  // Taken before the old reference is dropped. Assigning an object its own handle moves the count
  // 1, 2, 1; releasing first would pass through 0 and free the object while keep still names it.
  if (v) sq_addref(v, &keep);
  release();
  _o = v ? keep : null_obj();
  // Remembers which machine the reference belongs to. A handle stamped 1 meets generation 2 after
  // Shutdown, so release() forgets it without touching the closed machine.
  gen = SquirrelVM::GetGeneration();
  return *this;
}

SquirrelObject::~SquirrelObject()
{
  release();
}

void SquirrelObject::release()
{
  // Has to come first: the iteration position is a second counted reference, checked against the
  // same gen.
  EndIteration();
  HSQUIRRELVM v = SquirrelVM::GetVMPtr();
  if (v && gen == SquirrelVM::GetGeneration()) sq_release(v, &_o);
  _o = null_obj();
}

void SquirrelObject::Reset()
{
  release();
}

// Takes a reference of its own, so the caller may pop the slot straight after. Without a machine
// the old value stays.
void SquirrelObject::AttachToStackObject(SQInteger idx)
{
  HSQUIRRELVM v = SquirrelVM::GetVMPtr();
  if (!v) return;
  HSQOBJECT o;
  sq_getstackobj(v, idx, &o);
  *this = o;
}

SquirrelObject SquirrelObject::GetValue(const char *key) const
{
  SquirrelObject r;
  HSQUIRRELVM v = SquirrelVM::GetVMPtr();
  if (!v) return r;
  SQInteger top = sq_gettop(v);
  sq_pushobject(v, _o);
  sq_pushstring(v, key, -1);
  // On failure r stays null, so a missing key and a slot holding null look alike here; Exists
  // tells them apart.
  if (SQ_SUCCEEDED(sq_get(v, -2))) r.AttachToStackObject(-1);
  // Restoring the saved top covers both outcomes, as sq_get leaves a different number of values on
  // success and on failure.
  sq_settop(v, top);
  return r;
}

SquirrelObject SquirrelObject::GetValue(SQInteger key) const
{
  SquirrelObject r;
  HSQUIRRELVM v = SquirrelVM::GetVMPtr();
  if (!v) return r;
  SQInteger top = sq_gettop(v);
  sq_pushobject(v, _o);
  sq_pushinteger(v, key);
  if (SQ_SUCCEEDED(sq_get(v, -2))) r.AttachToStackObject(-1);
  sq_settop(v, top);
  return r;
}

bool SquirrelObject::Exists(const char *key) const
{
  HSQUIRRELVM v = SquirrelVM::GetVMPtr();
  if (!v) return false;
  SQInteger top = sq_gettop(v);
  sq_pushobject(v, _o);
  sq_pushstring(v, key, -1);
  // The value is dropped and the success of the lookup is the answer, so a slot that holds null
  // still exists.
  bool ok = SQ_SUCCEEDED(sq_get(v, -2));
  sq_settop(v, top);
  return ok;
}

namespace
{
// Sets the key and value already pushed above the object at top - 2; a table
// slot that is not there yet is created.
bool set_pushed(HSQUIRRELVM v, SQInteger top)
{
  // From the top down the stack holds value, key, object. The type is read before sq_set, which
  // pops the key and value when it succeeds.
  bool table = sq_gettype(v, -3) == OT_TABLE;
  bool ok = SQ_SUCCEEDED(sq_set(v, -3));
  // A failed sq_set leaves the key and value on the stack, and sq_newslot uses them from there.
  // Arrays and instances don't get this second try, so a bad index or an unknown member returns
  // false.
  if (!ok && table) ok = SQ_SUCCEEDED(sq_newslot(v, -3, SQFalse));
  sq_settop(v, top);
  return ok;
}
} // namespace

bool SquirrelObject::SetValue(const char *key, const SquirrelObject &val)
{
  HSQUIRRELVM v = SquirrelVM::GetVMPtr();
  if (!v) return false;
  SQInteger top = sq_gettop(v);
  sq_pushobject(v, _o);
  sq_pushstring(v, key, -1);
  sq_pushobject(v, val._o);
  return set_pushed(v, top);
}

bool SquirrelObject::SetValue(const char *key, SQInteger val)
{
  HSQUIRRELVM v = SquirrelVM::GetVMPtr();
  if (!v) return false;
  SQInteger top = sq_gettop(v);
  sq_pushobject(v, _o);
  sq_pushstring(v, key, -1);
  sq_pushinteger(v, val);
  return set_pushed(v, top);
}

bool SquirrelObject::SetValue(const char *key, const char *val)
{
  HSQUIRRELVM v = SquirrelVM::GetVMPtr();
  if (!v) return false;
  SQInteger top = sq_gettop(v);
  sq_pushobject(v, _o);
  sq_pushstring(v, key, -1);
  sq_pushstring(v, val, -1);
  return set_pushed(v, top);
}

bool SquirrelObject::SetValue(SQInteger key, const SquirrelObject &val)
{
  HSQUIRRELVM v = SquirrelVM::GetVMPtr();
  if (!v) return false;
  SQInteger top = sq_gettop(v);
  sq_pushobject(v, _o);
  sq_pushinteger(v, key);
  sq_pushobject(v, val._o);
  return set_pushed(v, top);
}

bool SquirrelObject::ArrayAppend(const SquirrelObject &val)
{
  HSQUIRRELVM v = SquirrelVM::GetVMPtr();
  if (!v) return false;
  SQInteger top = sq_gettop(v);
  sq_pushobject(v, _o);
  sq_pushobject(v, val._o);
  bool ok = SQ_SUCCEEDED(sq_arrayappend(v, -2));
  sq_settop(v, top);
  return ok;
}

bool SquirrelObject::ArrayAppend(const char *val)
{
  HSQUIRRELVM v = SquirrelVM::GetVMPtr();
  if (!v) return false;
  SQInteger top = sq_gettop(v);
  sq_pushobject(v, _o);
  sq_pushstring(v, val, -1);
  bool ok = SQ_SUCCEEDED(sq_arrayappend(v, -2));
  sq_settop(v, top);
  return ok;
}

// Gives -1 without a machine, and also for a value that has no size, because sq_getsize then
// returns SQ_ERROR.
SQInteger SquirrelObject::Len() const
{
  HSQUIRRELVM v = SquirrelVM::GetVMPtr();
  if (!v) return -1;
  sq_pushobject(v, _o);
  SQInteger n = sq_getsize(v, -1);
  sq_poptop(v);
  return n;
}

bool SquirrelObject::BeginIteration()
{
  EndIteration();
  iterating = SquirrelVM::GetVMPtr() != nullptr;
  // A null position asks sq_next for the first element.
  sq_resetobject(&iter);
  return iterating;
}

// Call BeginIteration first, then repeat until false. Pass key and val objects other than this
// one, since assigning to this object would end its walk.
bool SquirrelObject::Next(SquirrelObject &key, SquirrelObject &val)
{
  HSQUIRRELVM v = SquirrelVM::GetVMPtr();
  if (!v || !iterating) return false;
  SQInteger top = sq_gettop(v);
  sq_pushobject(v, _o);
  sq_pushobject(v, iter);
  if (SQ_FAILED(sq_next(v, -2)))
  {
    sq_settop(v, top);
    // Drops the held position at the end of the walk; further calls return false until
    // BeginIteration runs again.
    EndIteration();
    return false;
  }
  // sq_next leaves the new position at -3, the key at -2 and the value at -1.
  key.AttachToStackObject(-2);
  val.AttachToStackObject(-1);
  // A position may be a value of its own (a key from _nexti): hold it.
  HSQOBJECT next;
  sq_getstackobj(v, -3, &next);
  sq_addref(v, &next);
  // The new position is already counted here, so it survives even when it is the same object as
  // the old one.
  sq_release(v, &iter);
  iter = next;
  sq_settop(v, top);
  return true;
}

// May be called repeatedly: once iterating is false there is no reference left to give back.
void SquirrelObject::EndIteration()
{
  HSQUIRRELVM v = SquirrelVM::GetVMPtr();
  if (iterating && v && gen == SquirrelVM::GetGeneration()) sq_release(v, &iter);
  iterating = false;
  sq_resetobject(&iter);
}

// Doesn't convert: a value that is not a string gives null. The text belongs to the string object,
// so use it while a reference to that object is held.
const char *SquirrelObject::ToString() const
{
  return sq_objtostring(&_o);
}

SQInteger SquirrelObject::ToInteger() const
{
  return sq_objtointeger(&_o);
}

SQFloat SquirrelObject::ToFloat() const
{
  return sq_objtofloat(&_o);
}

// Reads script booleans and converts nothing, so the integer 1 gives false.
bool SquirrelObject::ToBool() const
{
  return sq_objtobool(&_o) != 0;
}
