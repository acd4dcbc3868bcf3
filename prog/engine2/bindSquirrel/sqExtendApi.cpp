// array.find: by the machine's equality, or by a script predicate.
#include <bindSquirrel/sqExtendApi.h>

#include <kernel/assertion.h>

namespace
{
SQInteger array_find(HSQUIRRELVM v)
{
  if (sq_gettop(v) < 2) return sq_throwerror(v, "wrong number of parameters");
  const SQInteger prevTop = sq_gettop(v);
  const SQInteger n = sq_getsize(v, 1);
  // Only a script closure is called as a predicate; anything else, a native closure included, is
  // searched for as a value.
  const bool predicate = sq_gettype(v, 2) == OT_CLOSURE;
  SQInteger found = -1;
  for (SQInteger i = 0; i < n && found < 0; i++)
  {
    sq_pushinteger(v, i);
    if (SQ_FAILED(sq_get(v, 1)))
    {
      // The size is read once before the loop, so a predicate that shortens the array makes later
      // reads fail; those indices are skipped.
      sq_settop(v, prevTop);
      continue;
    }
    if (predicate)
    {
      // predicate, this, element
      sq_push(v, 2);
      sq_pushroottable(v);
      // The closure is now at -2 and the root table at -1, so -3 is the element just fetched.
      sq_push(v, -3);
      if (SQ_FAILED(sq_call(v, 2, SQTrue, SQTrue)))
      {
        sq_settop(v, prevTop);
        return sq_throwerror(v, "array.find() callback call failed");
      }
      SQBool b = 0;
      sq_tobool(v, -1, &b);
      if (b) found = i;
    }
    else
    {
      if (sq_equal(v, -1, 2)) found = i;
    }
    sq_settop(v, prevTop);
  }
  ZAR_ASSERT(sq_gettop(v) == prevTop);
  sq_pushinteger(v, found);
  return 1;
}
} // namespace

void bindsquirrel::extend_sq_base_lib(HSQUIRRELVM v)
{
  const SQInteger prevTop = sq_gettop(v);
  sq_getdefaultdelegate(v, OT_ARRAY);
  sq_pushstring(v, "find", -1);
  sq_newclosure(v, array_find, 0);
  sq_setnativeclosurename(v, -1, "find");
  // The array delegate lies at -3, below the key and the closure; rawset pops those two, and
  // sq_poptop then removes the delegate.
  sq_rawset(v, -3);
  sq_poptop(v);
  ZAR_ASSERT(sq_gettop(v) == prevTop);
}
