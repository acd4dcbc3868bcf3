// The binding kit: script classes over native records, typed binding of native
// functions and methods, instances and copies, float and instance members.
//
// Typed binding: a bound function becomes a native closure whose payload
// holds the function pointer; its dispatcher tests every argument
// against the declared parameter type and answers "Incorrect function
// argument" when one does not fit:
//   const char *        a string
//   integers            a number (integer, float or int64); one that does not
//                       fit the parameter's type is a script error too
//   float, double       a number
//   bool                anything that can be false, taken by its truth
//   T &, const T &, T   an instance of T's class (by its type tag)
// Results: integers, floats, bools and strings as such; T * of a bound class
// as an instance that does not own the record (null for none); a bound class
// by value as a new instance holding a copy.
//
// Failed instance fetches and copies throw SquirrelError, which the machine
// turns into the script error of the native call.
#pragma once

#include <squirrel.h>
#include <sqplus/squirrelError.h>
#include <sqplus/squirrelObject.h>
#include <sqplus/squirrelVM.h>

#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <limits>
#include <type_traits>
#include <utility>

namespace SqPlus
{
// ---- class identity ----------------------------------------------------------

// The type tag of T's script class, and the class name given at registration.
template<typename T> struct ClassType
{
  static SQUserPointer type()
  {
    static const char tag = 0;
    return (SQUserPointer)&tag;
  }
  static const char *&name()
  {
    static const char *n = "?";
    return n;
  }
};

// Creates the class `name` with the type tag (deriving from the root-table
// class `base` when given) as a new root-table slot, and keeps it in the
// native-classes table under its tag. False when the base is missing.
bool CreateClass(HSQUIRRELVM v, SquirrelObject &out, SQUserPointer tag, const char *name, const char *base = nullptr);

// The default constructor: a value-initialised record owned by the instance.
template<typename T> struct ConstructReleaseClass
{
  static SQInteger release(SQUserPointer p, SQInteger)
  {
    delete (T *)p;
    return 1;
  }
  static SQInteger construct(HSQUIRRELVM v)
  {
    // Only over an instance of T's own class without a record: anything else
    // would write a T into another record.
    SQUserPointer tag = nullptr, old = nullptr;
    if (sq_gettype(v, 1) != OT_INSTANCE || SQ_FAILED(sq_gettypetag(v, 1, &tag)) || tag != ClassType<T>::type())
      throw SquirrelError("GetInstance: Invalid argument type");
    sq_getinstanceup(v, 1, &old, nullptr);
    if (old) return 0;
    T *p = new T();
    sq_setinstanceup(v, 1, p);
    sq_setreleasehook(v, 1, release);
    return 0;
  }
};

// A class for T with its default constructor.
template<typename T> bool CreateClass(HSQUIRRELVM v, SquirrelObject &out, const char *name, const char *base = nullptr)
{
  ClassType<T>::name() = name;
  if (!CreateClass(v, out, ClassType<T>::type(), name, base)) return false;
  SquirrelVM::CreateFunction(out, ConstructReleaseClass<T>::construct, "constructor", "*");
  return true;
}

// Pushes an instance of the root-table class `class_name` (or of the class
// with `tag` in the native-classes table) over `ptr`, with the release hook
// (none: the instance does not own the record). False, with nothing pushed,
// on failure.
bool CreateNativeClassInstance(HSQUIRRELVM v, const char *class_name, void *ptr, SQRELEASEHOOK hook);
bool CreateNativeClassInstance(HSQUIRRELVM v, SQUserPointer tag, void *ptr, SQRELEASEHOOK hook);

// Pushes a new instance made by calling the class of `tag` (its constructor
// runs with no arguments) and answers its record; null, with the stack as it
// was, on failure.
void *PushNewInstance(HSQUIRRELVM v, SQUserPointer tag);

// Notes the class's constructor, a native just registered, for
// PushBareInstance.
void NoteConstructor(const SquirrelObject &cls, SQUserPointer tag);
// Pushes a new instance of the class of `tag` without running its
// constructor, for a caller that then does what the noted constructor does
// with no arguments. Only once an instance has been made by calling the class
// and its constructor has been found to be still the noted one; false, with
// nothing pushed, otherwise.
bool PushBareInstance(HSQUIRRELVM v, SQUserPointer tag);

// The record of the instance at idx when it is an instance of the class of
// `tag` (or derived from it) and has one; else null.
void *InstanceUp(HSQUIRRELVM v, SQInteger idx, SQUserPointer tag);

// The same for T, throwing "GetInstance: Invalid argument type" for anything else.
template<typename T> T *GetInstance(HSQUIRRELVM v, SQInteger idx)
{
  void *p = InstanceUp(v, idx, ClassType<T>::type());
  if (!p) throw SquirrelError("GetInstance: Invalid argument type");
  return (T *)p;
}
template<typename T> bool IsInstance(HSQUIRRELVM v, SQInteger idx)
{
  return InstanceUp(v, idx, ClassType<T>::type()) != nullptr;
}

[[noreturn]] void ThrowCopyFailed(const char *name);
[[noreturn]] void ThrowInstanceFailed(const char *name);

// Pushes a new instance of T's class holding a copy of `val`.
template<typename T> void PushCopy(HSQUIRRELVM v, const T &val)
{
  void *p = PushNewInstance(v, ClassType<T>::type());
  if (!p) ThrowCopyFailed(ClassType<T>::name());
  *(T *)p = val;
}
// Pushes an instance that does not own `p`; null for a null pointer.
template<typename T> void PushPtr(HSQUIRRELVM v, T *p)
{
  if (!p)
    sq_pushnull(v);
  else if (!CreateNativeClassInstance(v, ClassType<T>::type(), (void *)p, nullptr))
    ThrowInstanceFailed(ClassType<T>::name());
}

// ---- members -------------------------------------------------------------------

// A float at `offset` of the record, read and written through the class's
// _get and _set (and _in), which the first member of a class installs.
void RegisterMemberFloat(const SquirrelObject &cls, SQUserPointer tag, const char *name, size_t offset);
// A record of the class of `member_tag` at `offset`: reading gives an instance
// that refers into the record (and keeps its owner alive); assigning copies
// `size` bytes from an instance of that class.
void RegisterMemberInstance(const SquirrelObject &cls, SQUserPointer tag, const char *name, size_t offset,
                            SQUserPointer member_tag, size_t size);

// Called by the release hook of a record that has instance members: the
// aliases into it lose their record.
void ForgetRecord(void *rec, size_t size);

// ---- typed arguments and results -------------------------------------------

[[noreturn]] void ThrowGetFailed();
[[noreturn]] void ThrowRange();

template<typename T, typename = void> struct Arg
{
  // A bound class: the argument is an instance of it.
  static bool match(HSQUIRRELVM v, SQInteger i) { return InstanceUp(v, i, ClassType<T>::type()) != nullptr; }
  static T &get(HSQUIRRELVM v, SQInteger i) { return *GetInstance<T>(v, i); }
};
template<> struct Arg<const char *>
{
  static bool match(HSQUIRRELVM v, SQInteger i) { return sq_gettype(v, i) == OT_STRING; }
  static const char *get(HSQUIRRELVM v, SQInteger i)
  {
    const char *s = nullptr;
    if (SQ_FAILED(sq_getstring(v, i, &s))) ThrowGetFailed();
    return s;
  }
};
template<> struct Arg<bool>
{
  static bool match(HSQUIRRELVM v, SQInteger i) { return (sq_gettype(v, i) & SQOBJECT_CANBEFALSE) != 0; }
  static bool get(HSQUIRRELVM v, SQInteger i)
  {
    SQBool b = 0;
    sq_tobool(v, i, &b);
    return b != 0;
  }
};
template<typename T> struct Arg<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>>
{
  static bool match(HSQUIRRELVM v, SQInteger i) { return (sq_gettype(v, i) & SQOBJECT_NUMERIC) != 0; }
  static T get(HSQUIRRELVM v, SQInteger i)
  {
    SQInt64 x = 0;
    if (SQ_FAILED(sq_getint64(v, i, &x))) ThrowGetFailed();
    return fit(x);
  }
  static T fit(SQInt64 x)
  {
    if constexpr (sizeof(T) < sizeof(SQInt64) || std::is_unsigned_v<T>)
      if (x < SQInt64(std::numeric_limits<T>::min()) ||
          (std::is_unsigned_v<T> ? uint64_t(x) > uint64_t(std::numeric_limits<T>::max())
                                 : x > SQInt64(std::numeric_limits<T>::max())))
        ThrowRange();
    return T(x);
  }
};
template<typename T> struct Arg<T, std::enable_if_t<std::is_floating_point_v<T>>>
{
  static bool match(HSQUIRRELVM v, SQInteger i) { return (sq_gettype(v, i) & SQOBJECT_NUMERIC) != 0; }
  static T get(HSQUIRRELVM v, SQInteger i)
  {
    SQFloat f = 0;
    if (SQ_FAILED(sq_getfloat(v, i, &f))) ThrowGetFailed();
    return T(f);
  }
};
template<typename T> struct Arg<T *, std::enable_if_t<std::is_class_v<T>>>
{
  static bool match(HSQUIRRELVM v, SQInteger i) { return InstanceUp(v, i, ClassType<T>::type()) != nullptr; }
  static T *get(HSQUIRRELVM v, SQInteger i) { return GetInstance<T>(v, i); }
};

template<typename A> using ArgOf = Arg<std::remove_cv_t<std::remove_reference_t<A>>>;

template<typename R> void PushResult(HSQUIRRELVM v, const R &r)
{
  if constexpr (std::is_same_v<R, bool>)
    sq_pushbool(v, r);
  else if constexpr (std::is_integral_v<R>)
    sq_pushinteger(v, SQInteger(r));
  else if constexpr (std::is_floating_point_v<R>)
    sq_pushfloat(v, SQFloat(r));
  else if constexpr (std::is_same_v<R, const char *> || std::is_same_v<R, char *>)
    sq_pushstring(v, r, -1);
  else if constexpr (std::is_pointer_v<R>)
    PushPtr(v, r);
  else
    PushCopy<R>(v, r);
}

// The function pointer kept in the running closure's payload.
template<typename F> F FreeVar(HSQUIRRELVM v)
{
  static_assert(sizeof(F) <= SQ_NATIVE_PAYLOAD_SIZE);
  F f;
  memcpy((void *)&f, sq_getnativepayload(v), sizeof(F));
  return f;
}

// The checks and reads of Arg over the frame's values in place (stack index i
// is base[i - 1], from sq_getstackbase), for the typed dispatchers: numbers,
// bools, strings and instances are judged by the value itself, integers and
// floats of their own type read directly; the rest goes through Arg.
template<typename A> bool MatchIn(HSQUIRRELVM v, const HSQOBJECT *base, SQInteger i)
{
  using T = std::remove_cv_t<std::remove_reference_t<A>>;
  const HSQOBJECT &o = base[i - 1];
  if constexpr (std::is_same_v<T, bool>)
    return (o._type & SQOBJECT_CANBEFALSE) != 0;
  else if constexpr (std::is_arithmetic_v<T>)
    return (o._type & SQOBJECT_NUMERIC) != 0;
  else if constexpr (std::is_same_v<T, const char *>)
    return o._type == OT_STRING;
  else if constexpr (std::is_class_v<T>)
    return sq_objinstanceup(&o, ClassType<T>::type()) != nullptr;
  else if constexpr (std::is_pointer_v<T> && std::is_class_v<std::remove_pointer_t<T>>)
    return sq_objinstanceup(&o, ClassType<std::remove_pointer_t<T>>::type()) != nullptr;
  else
    return ArgOf<A>::match(v, i);
}

template<typename A> decltype(auto) GetIn(HSQUIRRELVM v, const HSQOBJECT *base, SQInteger i)
{
  using T = std::remove_cv_t<std::remove_reference_t<A>>;
  const HSQOBJECT &o = base[i - 1];
  if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>)
  {
    if (o._type == OT_INTEGER) return Arg<T>::fit(SQInt64(o._unVal.nInteger));
    return Arg<T>::get(v, i);
  }
  else if constexpr (std::is_floating_point_v<T>)
  {
    if (o._type == OT_FLOAT) return T(o._unVal.fFloat);
    return Arg<T>::get(v, i);
  }
  else if constexpr (std::is_class_v<T>)
  {
    T *p = (T *)sq_objinstanceup(&o, ClassType<T>::type());
    if (!p) throw SquirrelError("GetInstance: Invalid argument type");
    return *p;
  }
  else
    return ArgOf<A>::get(v, i);
}

template<typename... A, size_t... I>
bool MatchAllIn([[maybe_unused]] HSQUIRRELVM v, [[maybe_unused]] const HSQOBJECT *base, std::index_sequence<I...>)
{
  return (MatchIn<A>(v, base, 2 + SQInteger(I)) && ...);
}

template<typename R, typename... A> struct FreeDispatch
{
  using F = R (*)(A...);
  static SQInteger call(HSQUIRRELVM v) { return run(v, std::index_sequence_for<A...>{}); }
  template<size_t... I> static SQInteger run(HSQUIRRELVM v, std::index_sequence<I...> seq)
  {
    [[maybe_unused]] const HSQOBJECT *base = sq_getstackbase(v);
    if (!MatchAllIn<A...>(v, base, seq)) return sq_throwerror(v, "Incorrect function argument");
    F f = FreeVar<F>(v);
    if constexpr (std::is_void_v<R>)
    {
      f(GetIn<A>(v, base, 2 + SQInteger(I))...);
      return 0;
    }
    else
    {
      R r = f(GetIn<A>(v, base, 2 + SQInteger(I))...);
      PushResult<std::remove_cv_t<std::remove_reference_t<R>>>(v, r);
      return 1;
    }
  }
};

template<typename T, typename M, typename R, typename... A> struct MethodDispatch
{
  static SQInteger call(HSQUIRRELVM v) { return run(v, std::index_sequence_for<A...>{}); }
  template<size_t... I> static SQInteger run(HSQUIRRELVM v, std::index_sequence<I...> seq)
  {
    const HSQOBJECT *base = sq_getstackbase(v);
    if (!MatchAllIn<A...>(v, base, seq)) return sq_throwerror(v, "Incorrect function argument");
    T *self = &GetIn<T &>(v, base, 1);
    M m = FreeVar<M>(v);
    if constexpr (std::is_void_v<R>)
    {
      (self->*m)(GetIn<A>(v, base, 2 + SQInteger(I))...);
      return 0;
    }
    else
    {
      R r = (self->*m)(GetIn<A>(v, base, 2 + SQInteger(I))...);
      PushResult<std::remove_cv_t<std::remove_reference_t<R>>>(v, r);
      return 1;
    }
  }
};

// Adds a native closure over `dispatch` with the `size` bytes at `fn` as its
// payload, taking exactly `nargs` arguments besides this.
void BindNative(const SquirrelObject &table, SQFUNCTION dispatch, const void *fn, size_t size, int nargs, const char *name);

template<typename R, typename... A> void Register(const SquirrelObject &table, R (*f)(A...), const char *name)
{
  BindNative(table, FreeDispatch<R, A...>::call, (const void *)&f, sizeof(f), int(sizeof...(A)), name);
}
// A raw native: it reads the machine's stack itself and answers its own result count.
inline void Register(const SquirrelObject &table, SQFUNCTION f, const char *name, const char *mask = "*")
{
  SquirrelVM::CreateFunction(table, f, name, mask);
}
template<typename T, typename R, typename... A> void RegisterMethod(const SquirrelObject &cls, R (T::*m)(A...), const char *name)
{
  using M = R (T::*)(A...);
  BindNative(cls, MethodDispatch<T, M, R, A...>::call, (const void *)&m, sizeof(m), int(sizeof...(A)), name);
}
template<typename T, typename R, typename... A>
void RegisterMethod(const SquirrelObject &cls, R (T::*m)(A...) const, const char *name)
{
  using M = R (T::*)(A...) const;
  BindNative(cls, MethodDispatch<T, M, R, A...>::call, (const void *)&m, sizeof(m), int(sizeof...(A)), name);
}
template<typename F> void RegisterGlobal(F f, const char *name)
{
  Register(SquirrelVM::GetRootTable(), f, name);
}

// ---- native helpers -------------------------------------------------------------

// Reads the arguments of a raw native.
class StackHandler
{
public:
  explicit StackHandler(HSQUIRRELVM vm) : v(vm), top(sq_gettop(vm)) {}
  // With this.
  SQInteger GetParamCount() const { return top; }
  SQObjectType GetType(SQInteger i) const { return sq_gettype(v, i); }
  bool IsNumber(SQInteger i) const { return (sq_gettype(v, i) & SQOBJECT_NUMERIC) != 0; }
  // Each throws "sq_get*() failed (type error)" when the value has another type.
  SQInteger GetInt(SQInteger i) const;
  SQFloat GetFloat(SQInteger i) const;
  bool GetBool(SQInteger i) const;
  const char *GetString(SQInteger i) const;
  HSQUIRRELVM GetVMPtr() const { return v; }
  SQInteger ThrowError(const char *msg) { return sq_throwerror(v, msg); }

private:
  HSQUIRRELVM v;
  SQInteger top;
};
} // namespace SqPlus
