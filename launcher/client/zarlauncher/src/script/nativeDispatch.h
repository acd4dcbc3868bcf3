// Binding a launcher native into the root table: a native closure whose one
// free variable is an 8-byte userdata holding the function's address (the
// same address also sits in the closure's payload for the call), and one
// dispatcher per signature that checks every argument before converting any.
//
//   const char *     a script string, the machine's own text for the call
//   bool             anything that can be false, by its truth
//   int, unsigned    a number (integer, int64 or float truncated toward zero),
//                    reduced to its low 32 bits
//   SquirrelObject   any value, referenced for the call
//
// A mismatch is the script error "Incorrect function argument" and the native
// is not called. The parameter count is not declared to the machine: extra
// arguments are ignored, and a missing one leaves the free variable at its
// place, which only a SquirrelObject parameter accepts.
#pragma once

#include <sqplus/sqPlus.h>
#include <squirrel.h>
#include <util/str.h>

#include <stdint.h>
#include <string.h>
#include <type_traits>
#include <utility>

namespace natives
{
extern String resultStr;

// Each parameter kind checks and reads the call's value in place (stack
// index i is base[i - 1]), so nothing is pushed or looked up per argument.
template<typename T> struct Arg;
template<> struct Arg<const char *>
{
  static bool match(const HSQOBJECT &o) { return o._type == OT_STRING; }
  static const char *get(HSQUIRRELVM, const HSQOBJECT *base, SQInteger i) { return sq_objtostring(&base[i - 1]); }
};
template<> struct Arg<bool>
{
  static bool match(const HSQOBJECT &o) { return (o._type & SQOBJECT_CANBEFALSE) != 0; }
  // The machine's truth: 0.0, -0.0 and NaN are false, other kinds by their bits.
  static bool get(HSQUIRRELVM, const HSQOBJECT *base, SQInteger i)
  {
    const HSQOBJECT &o = base[i - 1];
    if (o._type == OT_FLOAT) return o._unVal.fFloat < 0 || o._unVal.fFloat > 0;
    return o._unVal.raw != 0;
  }
};
// The machine answers a float outside the 64-bit range (and NaN) as the
// lowest int64, whose low 32 bits are 0.
template<typename T> struct Arg32
{
  static bool match(const HSQOBJECT &o) { return (o._type & SQOBJECT_NUMERIC) != 0; }
  static T get(HSQUIRRELVM, const HSQOBJECT *base, SQInteger i)
  {
    const HSQOBJECT &o = base[i - 1];
    const SQInteger n = o._type == OT_INTEGER ? o._unVal.nInteger : sq_objtointeger(&o);
    return T(uint32_t(uint64_t(n)));
  }
};
template<> struct Arg<int> : Arg32<int>
{
};
template<> struct Arg<unsigned> : Arg32<unsigned>
{
};
template<> struct Arg<SquirrelObject>
{
  static bool match(const HSQOBJECT &) { return true; }
  static SquirrelObject get(HSQUIRRELVM, const HSQOBJECT *, SQInteger i)
  {
    SquirrelObject o;
    o.AttachToStackObject(i);
    return o;
  }
};

// Pushes a native's text result as a script string. Scripts poll the same
// natives for texts that rarely change, so the last string each native gave
// is kept and pushed again while the text is the same, instead of being
// hashed and looked up in the machine's strings on every call. `fn` is the
// native's address.
void push_text(HSQUIRRELVM v, uintptr_t fn, const char *s, SQInteger len);

template<typename R> void push_result(HSQUIRRELVM v, uintptr_t fn, R r)
{
  if constexpr (std::is_same_v<R, bool>)
    sq_pushbool(v, r);
  else if constexpr (std::is_same_v<R, int>)
    sq_pushinteger(v, r);
  else
  {
    static_assert(std::is_same_v<R, const char *>);
    // Copied at once: the text may be shared. The shared result knows its
    // length.
    if (r && r == resultStr.str())
      push_text(v, fn, r, resultStr.length());
    else if (r)
      push_text(v, fn, r, SQInteger(strlen(r)));
    else
      push_text(v, fn, "", 0);
  }
}

template<typename F> struct Dispatch;
template<typename R, typename... A> struct Dispatch<R (*)(A...)>
{
  using F = R (*)(A...);

  static SQInteger call(HSQUIRRELVM v) { return run(v, std::index_sequence_for<A...>{}); }

  template<size_t... I> static SQInteger run(HSQUIRRELVM v, std::index_sequence<I...>)
  {
    // this at 1, the arguments from 2, the free variable on top; the address
    // is also in the closure's payload, read without touching the stack.
    // A missing argument leaves the free variable, a user data, at the first
    // missing place, where every kind but SquirrelObject refuses it and ends
    // the checks; only after a SquirrelObject could a check reach past the top.
    [[maybe_unused]] const HSQOBJECT *base = sq_getstackbase(v);
    if constexpr ((std::is_same_v<A, SquirrelObject> || ...))
    {
      const SQInteger top = sq_gettop(v);
      if (!((2 + SQInteger(I) <= top && Arg<A>::match(base[1 + I])) && ...))
        return sq_throwerror(v, "Incorrect function argument");
    }
    else if (!(Arg<A>::match(base[1 + I]) && ...))
      return sq_throwerror(v, "Incorrect function argument");
    const void *payload = sq_getnativepayload(v);
    F f;
    memcpy((void *)&f, payload, sizeof(f));
    if constexpr (std::is_void_v<R>)
    {
      f(Arg<A>::get(v, base, 2 + SQInteger(I))...);
      return 0;
    }
    else
    {
      R r = f(Arg<A>::get(v, base, 2 + SQInteger(I))...);
      uintptr_t key = 0;
      if constexpr (std::is_same_v<R, const char *>) memcpy(&key, payload, sizeof(key));
      push_result<R>(v, key, r);
      return 1;
    }
  }
};

// Adds the closure as a plain slot of the root table (replacing a value
// already there).
void bind_raw(const char *name, SQFUNCTION dispatch, const void *fn, size_t size);

template<typename R, typename... A> void bind(const char *name, R (*fn)(A...))
{
  static_assert(sizeof(fn) == 8, "the free variable holds an 8-byte address");
  bind_raw(name, Dispatch<R (*)(A...)>::call, (const void *)&fn, sizeof(fn));
}
} // namespace natives
