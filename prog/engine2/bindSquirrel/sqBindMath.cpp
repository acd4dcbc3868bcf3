// The math classes and the "math" table.
//
// Each instance owns one engine record (a spline's from midmem, the rest
// through operator new), freed by its release hook. Operators and methods
// that yield a value make a new instance by calling the class, so its own
// constructor runs in the no-argument form, and copy the value in; once the
// class is locked with its own constructor, they make the instance directly
// and do that form's work themselves.
//
// Wrong argument counts and arguments of the wrong kind are script errors of
// the call; an argument that must be an instance of a class and is not gives
// "GetInstance: Invalid argument type".
//
// Contents: 1. helpers  2. Point2, Point3  3. colours  4. TMatrix
//           5. BSphere3, BezierSpline  6. BBox2  7. the math table  8. registration
#include <bindSquirrel/sqBindMath.h>

#include <sqplus/sqPlus.h>

#include <generic/zar_tab.h>
#include <kernel/refTime.h>
#include <math/bbox.h>
#include <math/bezierSpline.h>
#include <math/color.h>
#include <math/colorMatrix.h>
#include <math/mathRandom.h>
#include <math/matrix.h>
#include <math/point2.h>
#include <math/point3.h>
#include <memory/memAlloc.h>

#include <math.h>
#include <new>
#include <stdio.h>
#include <type_traits>

using namespace SqPlus;

namespace
{
// ---- 1. helpers -------------------------------------------------------------

// Every operator result makes and frees one small record, so freed records
// of the plain value classes are kept, a few per thread, for the next ones.
template<typename T> struct FreeRecords
{
  // The most records kept for one type on one thread; a release beyond it really frees the record.
  static constexpr int KEEP = 64;
  T *list[KEEP];
  // Slots below `count` hold records ready for reuse; the others are uninitialised and must not be
  // read.
  int count = 0;
  ~FreeRecords()
  {
    while (count) delete list[--count];
  }
};
// Kept records are overwritten by placement new without a destructor call, which is why the type
// must be trivially destructible. BSphere3 stays out, as release_record has an extra step for it
// and then deletes it.
template<typename T> constexpr bool pooled = std::is_trivially_destructible_v<T> && !std::is_same_v<T, BSphere3>;
template<typename T> FreeRecords<T> &free_records()
{
  // One list per type and thread, so no lock is needed. The destructor frees the kept records when
  // the thread ends.
  static thread_local FreeRecords<T> f;
  return f;
}

template<typename T> T *new_record()
{
  if constexpr (pooled<T>)
  {
    FreeRecords<T> &f = free_records<T>();
    // Takes the record released last and constructs a new value in its memory.
    if (f.count) return new (f.list[--f.count]) T();
  }
  return new T();
}

// The counterpart of new_record, set as the release hook wherever that function supplied the
// record. The memory must come from `new T`, because it may end in `delete`.
template<typename T> SQInteger release_record(SQUserPointer p, SQInteger)
{
  // Must happen while the record still exists, since its address is what gets passed.
  if constexpr (std::is_same_v<T, BSphere3>) ForgetRecord(p, sizeof(T));
  if constexpr (pooled<T>)
  {
    FreeRecords<T> &f = free_records<T>();
    if (f.count < FreeRecords<T>::KEEP)
    {
      f.list[f.count++] = (T *)p;
      return 1;
    }
  }
  delete (T *)p;
  return 1;
}

// The record a constructor fills: `this` must be an instance of T's class (a
// constructor called on another class's instance would write past its
// record); one that has a record already (a constructor called again)
// keeps it.
template<typename T> T *own_record(HSQUIRRELVM v)
{
  // The stack base is slot 1, which holds `this`.
  const HSQOBJECT *self = sq_getstackbase(v);
  SQUserPointer tag = nullptr;
  if (self->_type != OT_INSTANCE || SQ_FAILED(sq_getobjtypetag(self, &tag)) || tag != ClassType<T>::type())
    throw SquirrelError("GetInstance: Invalid argument type");
  // The tag was compared just above, so no type is passed here. Without this early return a second
  // constructor call would replace the pointer and lose the first record.
  if (void *old = sq_objinstanceup(self, nullptr)) return (T *)old;
  T *p = new_record<T>();
  sq_setinstanceup(v, 1, p);
  sq_setreleasehook(v, 1, release_record<T>);
  return p;
}

// The record of the instance of T at stack index i, read in place.
template<typename T> T &arg(HSQUIRRELVM v, SQInteger i)
{
  // A negative index counts from the top of the stack and cannot be added to the base, so it takes
  // the general path.
  if (i < 0) return *GetInstance<T>(v, i);
  // The slot is read without comparing i to the stack top, so callers must know that the argument
  // exists, through their mask or through sq_gettop. The reference points into the instance's own
  // record.
  T *p = (T *)sq_objinstanceup(sq_getstackbase(v) + (i - 1), ClassType<T>::type());
  if (!p) throw SquirrelError("GetInstance: Invalid argument type");
  return *p;
}
template<typename T> T &self(HSQUIRRELVM v)
{
  return arg<T>(v, 1);
}

bool is_number(HSQUIRRELVM v, SQInteger i)
{
  return (sq_gettype(v, i) & SQOBJECT_NUMERIC) != 0;
}
// A number, or 0 for anything else (the constructors' lenient form).
float num_or_zero(HSQUIRRELVM v, SQInteger i)
{
  // Point2("a", 3) therefore becomes (0, 3) and raises no error.
  SQFloat f = 0;
  if (is_number(v, i)) sq_getfloat(v, i, &f);
  return f;
}
// A number that the call needs; anything else ends the call.
float need_number(HSQUIRRELVM v, SQInteger i)
{
  const HSQOBJECT &o = sq_getstackbase(v)[i - 1];
  // Floats are read straight from the slot; integers take the conversion below.
  if (o._type == OT_FLOAT) return o._unVal.fFloat;
  SQFloat f = 0;
  if (!is_number(v, i) || SQ_FAILED(sq_getfloat(v, i, &f))) throw SquirrelError("Incorrect function argument");
  return f;
}

// The number reported includes `this`: Point2(1, 2, 3) says 4. Constructors also use it for a
// single argument that is no instance, so Point2(5) says 2.
SQInteger bad_count(HSQUIRRELVM v)
{
  char buf[48];
  snprintf(buf, sizeof(buf), "Invalid param count %d", int(sq_gettop(v)));
  return sq_throwerror(v, buf);
}

// An operator's result: null, with the stack as it was, when no instance can be made.
// Once the class is known to still have its own constructor, whose
// no-argument form only gives the instance a fresh record, the instance is
// made directly and given the record here.
template<typename T> SQInteger result(HSQUIRRELVM v, const T &val)
{
  // Succeeds only for classes noted through record_ctor and locked since; the others go through
  // their constructor below.
  if (PushBareInstance(v, ClassType<T>::type()))
  {
    T *r = new_record<T>();
    *r = val;
    sq_setinstanceup(v, -1, r);
    sq_setreleasehook(v, -1, release_record<T>);
    return 1;
  }
  void *p = PushNewInstance(v, ClassType<T>::type());
  // Returning 0 tells the VM that there is no return value, which the script sees as null.
  if (!p) return 0;
  *(T *)p = val;
  return 1;
}

// The offset is in bytes from the start of the record, so the record's layout is part of the
// binding.
template<typename T> void member(const SquirrelObject &cls, const char *name, size_t offset)
{
  RegisterMemberFloat(cls, ClassType<T>::type(), name, offset);
}
// A native that reads its own arguments: "*" for any count, else one mask
// letter per argument (so it never reads past the arguments it was given).
void fn(const SquirrelObject &t, SQFUNCTION f, const char *name, const char *mask = "*")
{
  SquirrelVM::CreateFunction(t, f, name, mask);
}

template<typename T> SquirrelObject make_class(HSQUIRRELVM v, const char *name)
{
  SquirrelObject cls;
  if (!CreateClass<T>(v, cls, name)) throw SquirrelError("Could not create UserData.");
  return cls;
}
// A constructor whose no-argument form does nothing but own_record<T>.
template<typename T> void record_ctor(const SquirrelObject &cls, SQFUNCTION f)
{
  // Noting the constructor is what lets result() skip it. A class whose no-argument form did more
  // than fill its record must use fn instead, or operators would miss that work.
  fn(cls, f, "constructor");
  NoteConstructor(cls, ClassType<T>::type());
}

// ---- 2. Point2, Point3 ---------------------------------------------------------

SQInteger p2_ctor(HSQUIRRELVM v)
{
  switch (sq_gettop(v))
  {
    case 1:
      *own_record<Point2>(v) = {0, 0};
      return 0;
    case 2:
    {
      if (sq_gettype(v, 2) != OT_INSTANCE) return bad_count(v);
      // The source is read before `this` gets a record, so a wrong argument raises its error with
      // the instance still empty.
      Point2 src = arg<Point2>(v, 2);
      *own_record<Point2>(v) = src;
      return 0;
    }
    case 3:
      *own_record<Point2>(v) = {num_or_zero(v, 2), num_or_zero(v, 3)};
      return 0;
    default:
      return bad_count(v);
  }
}
// Takes a Point2 or two numbers. Unlike the constructor it is strict: a value that is no number
// ends the call instead of counting as 0.
SQInteger p2_set(HSQUIRRELVM v)
{
  Point2 &p = self<Point2>(v);
  if (sq_gettop(v) == 2)
    p = arg<Point2>(v, 2);
  else if (sq_gettop(v) == 3)
    p = {need_number(v, 2), need_number(v, 3)};
  else
    return bad_count(v);
  return 0;
}
SQInteger p2_normalize(HSQUIRRELVM v)
{
  self<Point2>(v).normalize();
  return 0;
}
SQInteger p2_norm(HSQUIRRELVM v)
{
  // Gives a new point and leaves `this` alone, while p2_normalize changes `this` and returns
  // nothing.
  return result(v, normalize(self<Point2>(v)));
}
SQInteger p2_eq(HSQUIRRELVM v)
{
  sq_pushbool(v, self<Point2>(v) == arg<Point2>(v, 2));
  return 1;
}
SQInteger p2_add(HSQUIRRELVM v)
{
  return result(v, self<Point2>(v) + arg<Point2>(v, 2));
}
SQInteger p2_sub(HSQUIRRELVM v)
{
  return result(v, self<Point2>(v) - arg<Point2>(v, 2));
}
SQInteger p2_mul(HSQUIRRELVM v)
{
  const Point2 &p = self<Point2>(v);
  // Two points multiply to a single float, and a point times a number gives a point. The instance
  // test must come first, since need_number would refuse a point.
  if (IsInstance<Point2>(v, 2))
  {
    sq_pushfloat(v, p * arg<Point2>(v, 2));
    return 1;
  }
  return result(v, p * need_number(v, 2));
}
SQInteger p2_unm(HSQUIRRELVM v)
{
  return result(v, -self<Point2>(v));
}

SQInteger p3_ctor(HSQUIRRELVM v)
{
  switch (sq_gettop(v))
  {
    case 1:
      *own_record<Point3>(v) = {0, 0, 0};
      return 0;
    case 2:
    {
      if (sq_gettype(v, 2) != OT_INSTANCE) return bad_count(v);
      Point3 src = arg<Point3>(v, 2);
      *own_record<Point3>(v) = src;
      return 0;
    }
    case 4:
      *own_record<Point3>(v) = {num_or_zero(v, 2), num_or_zero(v, 3), num_or_zero(v, 4)};
      return 0;
    default:
      return bad_count(v);
  }
}
SQInteger p3_set(HSQUIRRELVM v)
{
  Point3 &p = self<Point3>(v);
  // Here the top is 2 for a Point3 argument and 4 for three numbers; two numbers are refused.
  if (sq_gettop(v) == 2)
    p = arg<Point3>(v, 2);
  else if (sq_gettop(v) == 4)
    p = {need_number(v, 2), need_number(v, 3), need_number(v, 4)};
  else
    return bad_count(v);
  return 0;
}
SQInteger p3_normalize(HSQUIRRELVM v)
{
  self<Point3>(v).normalize();
  return 0;
}
SQInteger p3_norm(HSQUIRRELVM v)
{
  return result(v, normalize(self<Point3>(v)));
}
SQInteger p3_eq(HSQUIRRELVM v)
{
  sq_pushbool(v, self<Point3>(v) == arg<Point3>(v, 2));
  return 1;
}
SQInteger p3_add(HSQUIRRELVM v)
{
  return result(v, self<Point3>(v) + arg<Point3>(v, 2));
}
SQInteger p3_sub(HSQUIRRELVM v)
{
  return result(v, self<Point3>(v) - arg<Point3>(v, 2));
}
SQInteger p3_mul(HSQUIRRELVM v)
{
  const Point3 &p = self<Point3>(v);
  // As with Point2, point times point pushes a float, and only the scaling form makes a new
  // instance.
  if (IsInstance<Point3>(v, 2))
  {
    sq_pushfloat(v, p * arg<Point3>(v, 2));
    return 1;
  }
  return result(v, p * need_number(v, 2));
}
SQInteger p3_modulo(HSQUIRRELVM v)
{
  return result(v, self<Point3>(v) % arg<Point3>(v, 2));
}
SQInteger p3_unm(HSQUIRRELVM v)
{
  return result(v, -self<Point3>(v));
}

// ---- 3. colours -------------------------------------------------------------------

SQInteger c3_ctor(HSQUIRRELVM v)
{
  switch (sq_gettop(v))
  {
    // A colour made without arguments is all ones, where points start at zero.
    case 1:
      *own_record<Color3>(v) = {1, 1, 1};
      return 0;
    case 2:
    {
      if (sq_gettype(v, 2) != OT_INSTANCE) return bad_count(v);
      Color3 src = arg<Color3>(v, 2);
      *own_record<Color3>(v) = src;
      return 0;
    }
    case 4:
      *own_record<Color3>(v) = {num_or_zero(v, 2), num_or_zero(v, 3), num_or_zero(v, 4)};
      return 0;
    default:
      return bad_count(v);
  }
}
SQInteger c3_set(HSQUIRRELVM v)
{
  Color3 &c = self<Color3>(v);
  // Only a lower bound: further arguments are ignored, unlike in the points' set methods.
  if (sq_gettop(v) < 4) return bad_count(v);
  c = {need_number(v, 2), need_number(v, 3), need_number(v, 4)};
  return 0;
}
SQInteger c3_add(HSQUIRRELVM v)
{
  return result(v, self<Color3>(v) + arg<Color3>(v, 2));
}
SQInteger c3_sub(HSQUIRRELVM v)
{
  return result(v, self<Color3>(v) - arg<Color3>(v, 2));
}
SQInteger c3_mul(HSQUIRRELVM v)
{
  const Color3 &c = self<Color3>(v);
  // Unlike points, two colours multiply to another colour.
  if (IsInstance<Color3>(v, 2)) return result(v, c * arg<Color3>(v, 2));
  return result(v, c * need_number(v, 2));
}

SQInteger c4_ctor(HSQUIRRELVM v)
{
  switch (sq_gettop(v))
  {
    case 1:
      *own_record<Color4>(v) = {1, 1, 1, 1};
      return 0;
    case 2:
    {
      if (sq_gettype(v, 2) != OT_INSTANCE) return bad_count(v);
      Color4 src = arg<Color4>(v, 2);
      *own_record<Color4>(v) = src;
      return 0;
    }
    // Three numbers leave alpha at 1; alpha is read from the script only in the four-number form.
    case 4:
      *own_record<Color4>(v) = {num_or_zero(v, 2), num_or_zero(v, 3), num_or_zero(v, 4), 1};
      return 0;
    case 5:
      *own_record<Color4>(v) = {num_or_zero(v, 2), num_or_zero(v, 3), num_or_zero(v, 4), num_or_zero(v, 5)};
      return 0;
    default:
      return bad_count(v);
  }
}
SQInteger c4_set(HSQUIRRELVM v)
{
  Color4 &c = self<Color4>(v);
  // All four channels are required, so there is no short form that keeps or resets alpha.
  if (sq_gettop(v) < 5) return bad_count(v);
  c = {need_number(v, 2), need_number(v, 3), need_number(v, 4), need_number(v, 5)};
  return 0;
}
SQInteger c4_add(HSQUIRRELVM v)
{
  return result(v, self<Color4>(v) + arg<Color4>(v, 2));
}
SQInteger c4_sub(HSQUIRRELVM v)
{
  return result(v, self<Color4>(v) - arg<Color4>(v, 2));
}
SQInteger c4_mul(HSQUIRRELVM v)
{
  const Color4 &c = self<Color4>(v);
  if (IsInstance<Color4>(v, 2)) return result(v, c * arg<Color4>(v, 2));
  return result(v, c * need_number(v, 2));
}

// ---- 4. TMatrix ---------------------------------------------------------------------

SQInteger tm_ctor(HSQUIRRELVM v)
{
  switch (sq_gettop(v))
  {
    // Without arguments the matrix is the identity, not zero.
    case 1:
      own_record<TMatrix>(v)->identity();
      return 0;
    case 2:
    {
      if (sq_gettype(v, 2) != OT_INSTANCE) return bad_count(v);
      TMatrix src = arg<TMatrix>(v, 2);
      *own_record<TMatrix>(v) = src;
      return 0;
    }
    case 5:
    {
      TMatrix m;
      // Four points, one per column, from slots 2 to 5. They are gathered in a local matrix, so a
      // wrong one ends the call before the instance gets a record.
      for (int i = 0; i < 4; i++) m.setcol(i, arg<Point3>(v, 2 + i));
      *own_record<TMatrix>(v) = m;
      return 0;
    }
    default:
      return bad_count(v);
  }
}
// Turns a script index into a column number from 0 to 3. A float passes the number test and is cut
// to an integer, so 2.7 means column 2.
int column(HSQUIRRELVM v, SQInteger i)
{
  SQInteger col = 0;
  if (!is_number(v, i) || SQ_FAILED(sq_getinteger(v, i, &col))) throw SquirrelError("Incorrect function argument");
  if (col < 0 || col > 3) throw SquirrelError("TMatrix column index out of range");
  return int(col);
}
// _get and _set take column numbers; a name is declined (a failure with a
// null error), so member reads fall through to the default delegate.
SQInteger tm_setcol(HSQUIRRELVM v)
{
  TMatrix &m = self<TMatrix>(v);
  // Serves both setcol and _set. An assignment arrives as index and value, which is the form with
  // a top of 3; the form with three separate numbers has a top of 5.
  if (!is_number(v, 2))
  {
    sq_reseterror(v);
    return SQ_ERROR;
  }
  if (sq_gettop(v) == 3)
    m.setcol(column(v, 2), arg<Point3>(v, 3));
  else if (sq_gettop(v) == 5)
    m.setcol(column(v, 2), need_number(v, 3), need_number(v, 4), need_number(v, 5));
  else
    return bad_count(v);
  return 0;
}
SQInteger tm_get(HSQUIRRELVM v)
{
  const TMatrix &m = self<TMatrix>(v);
  // m[4] is an error of the call, raised by column(), while a name as key is merely declined.
  if (!is_number(v, 2))
  {
    sq_reseterror(v);
    return SQ_ERROR;
  }
  PushCopy(v, m.getcol(column(v, 2)));
  return 1;
}
SQInteger tm_identity(HSQUIRRELVM v)
{
  self<TMatrix>(v).identity();
  return 0;
}
SQInteger tm_mul(HSQUIRRELVM v)
{
  const TMatrix &m = self<TMatrix>(v);
  // A point is tried first, then a matrix; whatever remains must be a number or need_number ends
  // the call.
  if (IsInstance<Point3>(v, 2)) return result(v, m * arg<Point3>(v, 2));
  if (IsInstance<TMatrix>(v, 2)) return result(v, m * arg<TMatrix>(v, 2));
  return result(v, m * need_number(v, 2));
}
SQInteger tm_modulo(HSQUIRRELVM v)
{
  const TMatrix &m = self<TMatrix>(v);
  // There is no form for numbers here: an argument that is neither a Point3 nor a TMatrix fails in
  // arg.
  if (IsInstance<Point3>(v, 2)) return result(v, m % arg<Point3>(v, 2));
  return result(v, m % arg<TMatrix>(v, 2));
}
SQInteger tm_add(HSQUIRRELVM v)
{
  return result(v, self<TMatrix>(v) + arg<TMatrix>(v, 2));
}
SQInteger tm_sub(HSQUIRRELVM v)
{
  return result(v, self<TMatrix>(v) - arg<TMatrix>(v, 2));
}
SQInteger tm_inverse(HSQUIRRELVM v)
{
  return result(v, self<TMatrix>(v).inverse());
}

// ---- 5. BSphere3, BezierSpline ---------------------------------------------------------

SQInteger bsph_ctor(HSQUIRRELVM v)
{
  switch (sq_gettop(v))
  {
    // Radius and squared radius both start at -1. A sphere built from a radius cannot look like
    // this, because r * r is not negative: -1 would give a squared radius of 1.
    case 1:
      *own_record<BSphere3>(v) = {{0, 0, 0}, -1, -1};
      return 0;
    case 2:
    {
      if (sq_gettype(v, 2) != OT_INSTANCE) return bad_count(v);
      BSphere3 src = arg<BSphere3>(v, 2);
      *own_record<BSphere3>(v) = src;
      return 0;
    }
    case 3:
    {
      Point3 c = arg<Point3>(v, 2);
      // The squared radius is stored beside the radius, so 3 gives r = 3 and r2 = 9.
      float r = need_number(v, 3);
      *own_record<BSphere3>(v) = {c, r, r * r};
      return 0;
    }
    default:
      return bad_count(v);
  }
}

// The spline was built by placement new in memory from midmem, so the destructor is called by hand
// and the memory is returned separately; `delete` would not match that allocation.
SQInteger release_spline(SQUserPointer p, SQInteger)
{
  ((BezierSpline3d *)p)->~BezierSpline3d(); // frees the segments first
  memfree_anywhere(p);
  return 1;
}

SQInteger bezier_ctor(HSQUIRRELVM v)
{
  const SQInteger top = sq_gettop(v);
  if (top != 2 && top != 3) return bad_count(v);
  if (sq_gettype(v, 2) != OT_ARRAY) return sq_throwerror(v, "Incorrect function argument");
  bool closed = false;
  // A third argument that is not a boolean is ignored and leaves the spline open.
  if (top == 3 && sq_gettype(v, 3) == OT_BOOL)
  {
    SQBool b = 0;
    sq_getbool(v, 3, &b);
    closed = b != 0;
  }
  const SQInteger n = sq_getsize(v, 2);
  // All points are collected before the spline is touched, so a bad element leaves a spline made
  // earlier as it was.
  Tab<Point3> pts(midmem);
  pts.resize(int(n));
  for (SQInteger i = 0; i < n; i++)
  {
    sq_pushinteger(v, i);
    // sq_get replaces the index on top of the stack with the element, which is read at -1 and
    // popped, so each round starts from the same depth.
    if (SQ_FAILED(sq_get(v, 2))) throw SquirrelError("Incorrect function argument");
    pts[int(i)] = arg<Point3>(v, -1);
    sq_poptop(v);
  }
  SQUserPointer tag = nullptr, old = nullptr;
  if (SQ_FAILED(sq_gettypetag(v, 1, &tag)) || tag != ClassType<BezierSpline3d>::type())
    throw SquirrelError("GetInstance: Invalid argument type");
  sq_getinstanceup(v, 1, &old, nullptr);
  BezierSpline3d *s = (BezierSpline3d *)old;
  // Calling the constructor again reuses the spline and refills it, so it is allocated once and
  // has one release hook.
  if (!s)
  {
    s = new (midmem->alloc(sizeof(BezierSpline3d))) BezierSpline3d();
    sq_setinstanceup(v, 1, s);
    sq_setreleasehook(v, 1, release_spline);
  }
  // Drops the segments of an earlier call before the new ones are calculated.
  s->clear();
  s->calculateCatmullRom(pts.data(), int(n), closed);
  return 0;
}

Point3 spline_point(BezierSpline3d &s, float at)
{
  return s.interp_pt(at);
}
Point3 spline_dir(BezierSpline3d &s, float at)
{
  return s.interp_tang(at);
}
SQInteger bezier_get_point(HSQUIRRELVM v)
{
  BezierSpline3d &s = self<BezierSpline3d>(v);
  PushCopy(v, spline_point(s, need_number(v, 2)));
  return 1;
}
SQInteger bezier_get_dir(HSQUIRRELVM v)
{
  BezierSpline3d &s = self<BezierSpline3d>(v);
  PushCopy(v, spline_dir(s, need_number(v, 2)));
  return 1;
}

// ---- 6. BBox2 ----------------------------------------------------------------------------

SQInteger bbox2_ctor(HSQUIRRELVM v)
{
  switch (sq_gettop(v))
  {
    case 1:
      own_record<BBox2>(v)->setempty();
      return 0;
    case 2:
    {
      if (sq_gettype(v, 2) != OT_INSTANCE) return bad_count(v);
      BBox2 src = arg<BBox2>(v, 2);
      *own_record<BBox2>(v) = src;
      return 0;
    }
    case 3:
    {
      Point2 p = arg<Point2>(v, 2);
      BBox2 b;
      // Two points become the two limits exactly as given, without sorting. With anything else,
      // the first point and a side go to makebox.
      if (IsInstance<Point2>(v, 3))
        b.lim[0] = p, b.lim[1] = arg<Point2>(v, 3);
      else
      {
        // A side: a float value of at least 0.
        SQFloat size = -1;
        // An integer leaves the size at -1 and so ends in the error below: BBox2(p, 2.0) works
        // where BBox2(p, 2) does not.
        if (sq_gettype(v, 3) == OT_FLOAT) sq_getfloat(v, 3, &size);
        // Written as a negated comparison so that NaN is refused along with negative sizes.
        if (!(size >= 0)) return sq_throwerror(v, "Incorrect function argument");
        b.makebox(p, size);
      }
      *own_record<BBox2>(v) = b;
      return 0;
    }
    case 5:
    {
      BBox2 b;
      // The first pair of numbers becomes lim[0] and the second lim[1].
      b.lim[0] = {need_number(v, 2), need_number(v, 3)};
      b.lim[1] = {need_number(v, 4), need_number(v, 5)};
      *own_record<BBox2>(v) = b;
      return 0;
    }
    default:
      return bad_count(v);
  }
}
SQInteger bbox2_add(HSQUIRRELVM v)
{
  // Works on a copy, so neither operand changes.
  BBox2 b = self<BBox2>(v);
  if (IsInstance<BBox2>(v, 2))
  {
    const BBox2 &o = arg<BBox2>(v, 2);
    // An empty box adds nothing; its limits do not describe a region and must not be merged.
    if (!o.isempty())
    {
      // Lower limits move down and upper limits move up. With limits 0 and -2 the difference is 0
      // - (-2) = 2, so -2 is taken; with 0 and 3 it is -3, and 0 stays.
      if (b.lim[0].x - o.lim[0].x >= 0) b.lim[0].x = o.lim[0].x;
      if (b.lim[0].y - o.lim[0].y >= 0) b.lim[0].y = o.lim[0].y;
      if (o.lim[1].x - b.lim[1].x >= 0) b.lim[1].x = o.lim[1].x;
      if (o.lim[1].y - b.lim[1].y >= 0) b.lim[1].y = o.lim[1].y;
    }
    return result(v, b);
  }
  if (IsInstance<Point2>(v, 2))
  {
    b += arg<Point2>(v, 2);
    return result(v, b);
  }
  // Any other operand gives null, not an error.
  return 0;
}
// This and the functions below exist to give each box method the shape that method() binds: a
// plain function with the record as its first parameter.
float bbox_left(BBox2 &b)
{
  return b.left();
}
float bbox_right(BBox2 &b)
{
  return b.right();
}
float bbox_top(BBox2 &b)
{
  return b.top();
}
float bbox_bottom(BBox2 &b)
{
  return b.bottom();
}
Point2 bbox_min(BBox2 &b)
{
  return b.getMin();
}
Point2 bbox_max(BBox2 &b)
{
  return b.getMax();
}
Point2 bbox_right_top(BBox2 &b)
{
  return b.rightTop();
}
Point2 bbox_left_bottom(BBox2 &b)
{
  return b.leftBottom();
}
Point2 bbox_center(BBox2 &b)
{
  return b.center();
}
// A Point2, so one call covers both axes; it is bound under two names, width and size.
Point2 bbox_width(BBox2 &b)
{
  return b.width();
}
bool bbox_isempty(BBox2 &b)
{
  return b.isempty();
}
void bbox_setempty(BBox2 &b)
{
  b.setempty();
}
void bbox_makebox(BBox2 &b, const Point2 &c, float size)
{
  b.makebox(c, size);
}
void bbox_inflate(BBox2 &b, float d)
{
  b.inflate(d);
}
void bbox_scale(BBox2 &b, float k)
{
  b.scale(k);
}

// Methods of a class bound through free functions taking the record first:
// `this` must be an instance of the class.
template<typename T, typename R, typename... A> struct SelfDispatch
{
  using F = R (*)(T &, A...);
  // The index sequence numbers the arguments after the record. For bbox_makebox, A is {const
  // Point2 &, float} and the indices are 0 and 1.
  static SQInteger call(HSQUIRRELVM v) { return run(v, std::index_sequence_for<A...>{}); }
  template<size_t... I> static SQInteger run(HSQUIRRELVM v, std::index_sequence<I...> seq)
  {
    const HSQOBJECT *base = sq_getstackbase(v);
    // All arguments are matched before any is converted, so the bound function is not entered with
    // a partly read list.
    if (!MatchAllIn<A...>(v, base, seq)) return sq_throwerror(v, "Incorrect function argument");
    T &s = GetIn<T &>(v, base, 1);
    // The function pointer travels with the script closure as a free variable, which lets one
    // dispatcher serve all methods of the same signature.
    F f = FreeVar<F>(v);
    if constexpr (std::is_void_v<R>)
    {
      f(s, GetIn<A>(v, base, 2 + SQInteger(I))...);
      return 0;
    }
    else
    {
      PushResult<R>(v, f(s, GetIn<A>(v, base, 2 + SQInteger(I))...));
      return 1;
    }
  }
};
template<typename T, typename R, typename... A> void method(const SquirrelObject &cls, R (*f)(T &, A...), const char *name)
{
  // Passes on the pointer's bytes, which SelfDispatch reads back with FreeVar, and the number of
  // arguments without the record.
  BindNative(cls, SelfDispatch<T, R, A...>::call, (const void *)&f, sizeof(f), int(sizeof...(A)), name);
}

float p2_length(Point2 &p)
{
  return p.length();
}
float p2_length_sq(Point2 &p)
{
  return p.lengthSq();
}
float p3_length(Point3 &p)
{
  return p.length();
}
float p3_length_sq(Point3 &p)
{
  return p.lengthSq();
}

// ---- 7. the math table -----------------------------------------------------------------

float norm_s_ang(float a)
{
  const float twoPi = 6.2831855f, pi = 3.1415927f;
  // Brings an angle in radians into -pi..pi. 4 stays 4 after fmodf, exceeds pi and becomes about
  // -2.283; -4 becomes about 2.283. fmodf keeps the sign of its input, hence the two tests.
  float r = fmodf(a, twoPi);
  if (r > pi) return r - twoPi;
  if (r < -pi) return r + twoPi;
  return r;
}
float script_frnd()
{
  return math_frnd();
}
float script_srnd()
{
  return math_srnd();
}
int script_rnd()
{
  return math_rnd();
}
SQInteger script_gauss_rnd(HSQUIRRELVM v)
{
  SQInteger n = 0;
  if (sq_gettop(v) >= 2)
  {
    if (!is_number(v, 2) || SQ_FAILED(sq_getinteger(v, 2, &n))) return sq_throwerror(v, "Incorrect function argument");
    // The index is checked here, before the call; without an argument, index 0 is used.
    if (n < 0 || n > 2) return sq_throwerror(v, "gauss_rnd: no such table");
  }
  sq_pushfloat(v, math_gauss_rnd(int(n)));
  return 1;
}
SQInteger script_randomize(HSQUIRRELVM)
{
  // The seed is the millisecond clock cut to 32 bits, so two calls within the same millisecond
  // pass the same seed.
  math_init_rnd(uint32_t(get_time_msec()));
  return 0;
}
SQInteger script_init_rnd(HSQUIRRELVM v)
{
  SQInt64 seed = 0;
  if (!is_number(v, 2) || SQ_FAILED(sq_getint64(v, 2, &seed))) return sq_throwerror(v, "Incorrect function argument");
  // Only the low 32 bits count: -1 becomes 4294967295, and 4294967297 becomes 1.
  math_init_rnd(uint32_t(uint64_t(seed)));
  return 0;
}
TMatrix make_tm(const Point3 &axis, float angle)
{
  TMatrix m;
  m.identity();
  float l2 = axis.lengthSq();
  // An axis of length zero has no direction and would mean dividing by zero, so the result is the
  // identity.
  if (!(l2 != 0)) return m;
  Point3 a = axis / sqrtf(l2);
  // Builds a rotation by an angle in radians around the unit axis, column by column. For axis (0,
  // 0, 2) and a quarter turn, a = (0, 0, 1), c = 0, s = 1, t = 1: column 0 is (0, 1, 0) and column
  // 1 is (-1, 0, 0), so x turns into y.
  float c = cosf(angle), s = sinf(angle), t = 1 - c;
  m.setcol(0, c + t * a.x * a.x, t * a.x * a.y + s * a.z, t * a.x * a.z - s * a.y);
  m.setcol(1, t * a.x * a.y - s * a.z, c + t * a.y * a.y, t * a.y * a.z + s * a.x);
  m.setcol(2, t * a.x * a.z + s * a.y, t * a.y * a.z - s * a.x, c + t * a.z * a.z);
  m.setcol(3, 0, 0, 0);
  return m;
}
TMatrix brightness(const Color3 &c)
{
  return make_brightness_color_matrix(c);
}
TMatrix contrast(const Color3 &c, const Color3 &mid)
{
  return make_contrast_color_matrix(c, mid);
}
TMatrix saturation(const Color3 &c, const Color3 &tint)
{
  return make_saturation_color_matrix(c, tint);
}
TMatrix hue_shift(float degrees)
{
  return make_hue_shift_color_matrix(degrees);
}
TMatrix blend_to(const Color3 &c, float t)
{
  return make_blend_to_color_matrix(c, t);
}
} // namespace

// ---- 8. registration ---------------------------------------------------------------------

void bindsquirrel::register_math_classes()
{
  HSQUIRRELVM v = SquirrelVM::GetVMPtr();

  SquirrelObject p2 = make_class<Point2>(v, "Point2");
  // The constructor has to be noted for result() to take its direct path for this class.
  record_ctor<Point2>(p2, p2_ctor);
  fn(p2, p2_set, "set");
  fn(p2, p2_normalize, "normalize", "");
  fn(p2, p2_norm, "norm", "");
  method(p2, p2_length, "length");
  method(p2, p2_length_sq, "lengthSq");
  // The one-letter mask guarantees that slot 2 exists, which arg relies on. The binary operators
  // are registered the same way.
  fn(p2, p2_eq, "eq", ".");
  fn(p2, p2_add, "_add", ".");
  fn(p2, p2_sub, "_sub", ".");
  fn(p2, p2_mul, "_mul", ".");
  fn(p2, p2_unm, "_unm", "");
  member<Point2>(p2, "x", offsetof(Point2, x));
  member<Point2>(p2, "y", offsetof(Point2, y));

  SquirrelObject p3 = make_class<Point3>(v, "Point3");
  record_ctor<Point3>(p3, p3_ctor);
  fn(p3, p3_set, "set");
  fn(p3, p3_normalize, "normalize", "");
  fn(p3, p3_norm, "norm", "");
  method(p3, p3_length, "length");
  method(p3, p3_length_sq, "lengthSq");
  fn(p3, p3_eq, "eq", ".");
  fn(p3, p3_add, "_add", ".");
  fn(p3, p3_sub, "_sub", ".");
  fn(p3, p3_mul, "_mul", ".");
  fn(p3, p3_modulo, "_modulo", ".");
  fn(p3, p3_unm, "_unm", "");
  member<Point3>(p3, "x", offsetof(Point3, x));
  member<Point3>(p3, "y", offsetof(Point3, y));
  member<Point3>(p3, "z", offsetof(Point3, z));

  SquirrelObject c3 = make_class<Color3>(v, "Color3");
  record_ctor<Color3>(c3, c3_ctor);
  fn(c3, c3_set, "set");
  fn(c3, c3_add, "_add", ".");
  fn(c3, c3_sub, "_sub", ".");
  fn(c3, c3_mul, "_mul", ".");
  member<Color3>(c3, "r", offsetof(Color3, r));
  member<Color3>(c3, "g", offsetof(Color3, g));
  member<Color3>(c3, "b", offsetof(Color3, b));

  SquirrelObject c4 = make_class<Color4>(v, "Color4");
  record_ctor<Color4>(c4, c4_ctor);
  fn(c4, c4_set, "set");
  fn(c4, c4_add, "_add", ".");
  fn(c4, c4_sub, "_sub", ".");
  fn(c4, c4_mul, "_mul", ".");
  member<Color4>(c4, "r", offsetof(Color4, r));
  member<Color4>(c4, "g", offsetof(Color4, g));
  member<Color4>(c4, "b", offsetof(Color4, b));
  member<Color4>(c4, "a", offsetof(Color4, a));

  SquirrelObject tm = make_class<TMatrix>(v, "TMatrix");
  record_ctor<TMatrix>(tm, tm_ctor);
  fn(tm, tm_identity, "identity", "");
  fn(tm, tm_setcol, "setcol");
  // The same native as setcol, so m[1] = p and m.setcol(1, p) follow one path.
  fn(tm, tm_setcol, "_set");
  SquirrelVM::CreateFunction(tm, tm_get, "_get", ".");
  fn(tm, tm_mul, "_mul", ".");
  fn(tm, tm_modulo, "_modulo", ".");
  fn(tm, tm_add, "_add", ".");
  fn(tm, tm_sub, "_sub", ".");
  fn(tm, tm_inverse, "inverse", "");

  SquirrelObject bs = make_class<BSphere3>(v, "BSphere3");
  fn(bs, bsph_ctor, "constructor");
  // The centre lies inside the sphere's record and is described by its offset and size, unlike the
  // plain float members below.
  RegisterMemberInstance(bs, ClassType<BSphere3>::type(), "c", offsetof(BSphere3, c), ClassType<Point3>::type(), sizeof(Point3));
  member<BSphere3>(bs, "r", offsetof(BSphere3, r));
  member<BSphere3>(bs, "r2", offsetof(BSphere3, r2));

  SquirrelObject sp;
  // Registered by hand, without make_class: the spline's memory comes from midmem and its release
  // hook is release_spline.
  ClassType<BezierSpline3d>::name() = "BezierSpline";
  if (!CreateClass(v, sp, ClassType<BezierSpline3d>::type(), "BezierSpline")) throw SquirrelError("Could not create UserData.");
  fn(sp, bezier_ctor, "constructor");
  fn(sp, bezier_get_point, "getPoint", ".");
  fn(sp, bezier_get_dir, "getDir", ".");
  RegisterMemberFloat(sp, ClassType<BezierSpline3d>::type(), "len", offsetof(BezierSpline3d, len));

  SquirrelObject bb = make_class<BBox2>(v, "BBox2");
  record_ctor<BBox2>(bb, bbox2_ctor);
  fn(bb, bbox2_add, "_add", ".");
  method(bb, bbox_setempty, "setempty");
  method(bb, bbox_isempty, "isempty");
  method(bb, bbox_makebox, "makebox");
  method(bb, bbox_center, "center");
  method(bb, bbox_width, "width");
  method(bb, bbox_width, "size");
  method(bb, bbox_inflate, "inflate");
  method(bb, bbox_scale, "scale");
  method(bb, bbox_left, "left");
  method(bb, bbox_right, "right");
  method(bb, bbox_top, "top");
  method(bb, bbox_bottom, "bottom");
  method(bb, bbox_min, "getMin");
  // getMin and leftTop are one function under two names, as are getMax and rightBottom below.
  method(bb, bbox_min, "leftTop");
  method(bb, bbox_max, "getMax");
  method(bb, bbox_max, "rightBottom");
  method(bb, bbox_right_top, "rightTop");
  method(bb, bbox_left_bottom, "leftBottom");

  SquirrelObject root = SquirrelVM::GetRootTable();
  SquirrelObject mt = root.GetValue("math");
  // An existing table named math is extended, so its other entries stay; a new one is made only
  // when the name holds no table.
  if (mt.GetType() != OT_TABLE)
  {
    mt = SquirrelVM::CreateTable();
    root.SetValue("math", mt);
  }
  Register(mt, norm_s_ang, "norm_s_ang");
  Register(mt, script_frnd, "frnd");
  Register(mt, script_srnd, "srnd");
  Register(mt, script_rnd, "rnd");
  // These three read their own arguments from the stack, so they are given masks; the plain
  // functions around them go through Register.
  SquirrelVM::CreateFunction(mt, script_gauss_rnd, "gauss_rnd", "*");
  SquirrelVM::CreateFunction(mt, script_randomize, "randomize", "");
  SquirrelVM::CreateFunction(mt, script_init_rnd, "init_rnd", ".");
  Register(mt, make_tm, "makeTM");
  Register(mt, brightness, "make_brightness_color_matrix");
  Register(mt, contrast, "make_contrast_color_matrix");
  Register(mt, saturation, "make_saturation_color_matrix");
  Register(mt, hue_shift, "make_hue_shift_color_matrix");
  Register(mt, blend_to, "make_blend_to_color_matrix");
}
