// Binding a launcher native into the root table: a native closure whose one
// free variable is an 8-byte userdata holding the function's address, and one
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

#include <stdint.h>
#include <string.h>
#include <type_traits>
#include <utility>

namespace natives
{
// Texts and bools as the binding kit takes them.
template<typename T> struct Arg;
template<> struct Arg<const char *> : SqPlus::Arg<const char *>
{
};
template<> struct Arg<bool> : SqPlus::Arg<bool>
{
};
// The machine answers a float outside the 64-bit range (and NaN) as the
// lowest int64, whose low 32 bits are 0.
template<typename T> struct Arg32
{
  static bool match(HSQUIRRELVM v, SQInteger i) { return (sq_gettype(v, i) & SQOBJECT_NUMERIC) != 0; }
  static T get(HSQUIRRELVM v, SQInteger i)
  {
    SQInteger n = 0;
    if (SQ_FAILED(sq_getinteger(v, i, &n))) SqPlus::ThrowGetFailed();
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
  static bool match(HSQUIRRELVM, SQInteger) { return true; }
  static SquirrelObject get(HSQUIRRELVM, SQInteger i)
  {
    SquirrelObject o;
    o.AttachToStackObject(i);
    return o;
  }
};

template<typename R> void push_result(HSQUIRRELVM v, R r)
{
  if constexpr (std::is_same_v<R, bool>)
    sq_pushbool(v, r);
  else if constexpr (std::is_same_v<R, int>)
    sq_pushinteger(v, r);
  else
  {
    static_assert(std::is_same_v<R, const char *>);
    sq_pushstring(v, r ? r : "", -1); // copied at once: the text may be shared
  }
}

template<typename F> struct Dispatch;
template<typename R, typename... A> struct Dispatch<R (*)(A...)>
{
  using F = R (*)(A...);

  static SQInteger call(HSQUIRRELVM v) { return run(v, std::index_sequence_for<A...>{}); }

  template<size_t... I> static SQInteger run(HSQUIRRELVM v, std::index_sequence<I...>)
  {
    // this at 1, the arguments from 2, the free variable on top.
    const SQInteger top = sq_gettop(v);
    if (!((2 + SQInteger(I) <= top && Arg<A>::match(v, 2 + SQInteger(I))) && ...))
      return sq_throwerror(v, "Incorrect function argument");
    SQUserPointer up = nullptr;
    sq_getuserdata(v, top, &up, nullptr);
    F f;
    memcpy((void *)&f, up, sizeof(f));
    if constexpr (std::is_void_v<R>)
    {
      f(Arg<A>::get(v, 2 + SQInteger(I))...);
      return 0;
    }
    else
    {
      push_result<R>(v, f(Arg<A>::get(v, 2 + SQInteger(I))...));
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
