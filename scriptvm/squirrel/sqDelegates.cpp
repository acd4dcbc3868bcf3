// The default delegates: the built-in methods of numbers, strings, arrays,
// tables, functions, generators, threads, classes, instances and weak
// references, with the array sort.
//
// Every member runs as a native function with its receiver at stack index 1;
// counts and types were checked by the call before it runs.
#include "sqArray.h"
#include "sqBaseLib.h"
#include "sqClass.h"
#include "sqClosure.h"
#include "sqFuncProto.h"
#include "sqState.h"
#include "sqString.h"
#include "sqTable.h"
#include "sqVm.h"

#include <ctype.h>
#include <string.h>

#include <utility>

namespace
{
// Implements the methods scripts call on built-in values. A native reads its receiver and
// arguments from slots counted from _stackbase, mostly hands the work to the sq_ functions, and
// returns 1 with a result on top of the stack, 0 for no result, or SQ_ERROR. References from
// stack_at point into the value stack, so code that pushes or runs scripts first copies what it
// needs afterwards. Sorting lives in ArraySorter, which may call a script between any two steps.
// The tables at the end tie script names to the functions, with the argument counts and types
// these rely on.
SQObjectPtr &stack_at(HSQUIRRELVM v, SQInteger idx)
{
  return v->GetAt(v->_stackbase + idx - 1);
}

// The default applies when the slot lies above the stack top, that is, when the caller left the
// argument out.
SQInteger arg_integer(HSQUIRRELVM v, SQInteger idx, SQInteger dflt = 0)
{
  SQInteger i = dflt;
  if (sq_gettop(v) >= idx) sq_getinteger(v, idx, &i);
  return i;
}

// ---- members shared by several lists

SQInteger dd_tostring(HSQUIRRELVM v)
{
  sq_tostring(v, 1);
  return 1;
}

SQInteger dd_weakref(HSQUIRRELVM v)
{
  sq_weakref(v, 1);
  return 1;
}

SQInteger dd_len(HSQUIRRELVM v)
{
  sq_pushinteger(v, sq_getsize(v, 1));
  return 1;
}

SQInteger dd_clear(HSQUIRRELVM v)
{
  return SQ_SUCCEEDED(sq_clear(v, 1)) ? 0 : SQ_ERROR;
}

SQInteger dd_rawin(HSQUIRRELVM v)
{
  // A raw lookup that raises nothing: the last error stays as it was.
  SQObjectPtr saved = v->lastError;
  sq_push(v, 2);
  const bool found = SQ_SUCCEEDED(sq_rawget(v, 1));
  // A hit leaves the value on the stack; it has to go before the bool is pushed as the result.
  if (found) sq_poptop(v);
  v->lastError = saved;
  sq_pushbool(v, found);
  return 1;
}

// ---- numbers and the text conversions

// `this` as a number: bools count as 0 and 1, text is read by str2num64.
bool dd_number_of(HSQUIRRELVM v, SQObjectPtr &n)
{
  const SQObjectPtr &o = stack_at(v, 1);
  switch (sq_type(o))
  {
    case OT_BOOL:
      n = SQInteger(_rawval(o) ? 1 : 0);
      return true;
    case OT_INTEGER:
    case OT_INT64:
    case OT_FLOAT:
      n = o;
      return true;
    case OT_STRING:
      if (str2num64(_stringval(o), n)) return true;
      sq_throwerror(v, "cannot convert the string");
      return false;
    default:
      sq_throwerror(v, "cannot convert the string");
      return false;
  }
}

// dd_number_of first brings every receiver to a numeric object, so the text "12", the number 12
// and `true` share one path. The two functions below differ only in the final conversion.
SQInteger dd_tointeger(HSQUIRRELVM v)
{
  SQObjectPtr n;
  if (!dd_number_of(v, n)) return SQ_ERROR;
  sq_pushinteger(v, sq_objtointeger(&n));
  return 1;
}

SQInteger dd_toint64(HSQUIRRELVM v)
{
  SQObjectPtr n;
  if (!dd_number_of(v, n)) return SQ_ERROR;
  sq_pushint64(v, sq_objtoint64(&n));
  return 1;
}

SQInteger dd_tofloat(HSQUIRRELVM v)
{
  SQObjectPtr n;
  if (!dd_number_of(v, n)) return SQ_ERROR;
  sq_pushfloat(v, sq_objtofloat(&n));
  return 1;
}

SQInteger number_tochar(HSQUIRRELVM v)
{
  const SQObjectPtr &o = stack_at(v, 1);
  // A bool's stored bits read as a float are (nearly) zero: character 0.
  const SQInteger code = sq_type(o) == OT_BOOL ? 0 : sq_objtointeger(&o);
  // Keeps the low eight bits: 321 gives 65, the character 'A', and -1 gives byte 255. The explicit
  // length below makes code 0 a string of one byte rather than an empty one.
  const SQChar c = SQChar(uint8_t(uint64_t(code)));
  sq_pushstring(v, &c, 1);
  return 1;
}

// ---- strings

// The index rules of slice: a negative bound counts from the end once.
bool dd_slice_bounds(HSQUIRRELVM v, SQInteger len, SQInteger &start, SQInteger &end)
{
  start = arg_integer(v, 2, 0);
  end = sq_gettop(v) > 2 ? arg_integer(v, 3, len) : len;
  // With a length of 5, slice(1, -1) becomes 1 to 4 and slice(-3) becomes 2 to 5. A start of -7
  // becomes -2 and stays negative; each caller decides what that means.
  if (start < 0) start += len;
  if (end < 0) end += len;
  if (end < start)
  {
    sq_throwerror(v, "wrong indexes");
    return false;
  }
  // Together with the check above this also keeps start within len, as start <= end <= len.
  if (end > len)
  {
    sq_throwerror(v, "slice out of range");
    return false;
  }
  return true;
}

SQInteger string_slice(HSQUIRRELVM v)
{
  const SQObjectPtr &o = stack_at(v, 1);
  SQInteger start, end;
  if (!dd_slice_bounds(v, _string(o)->_len, start, end)) return SQ_ERROR;
  // A string has nothing to stand for bytes before its first.
  if (start < 0) return sq_throwerror(v, "slice out of range");
  // Keeps the source string alive while its bytes are read, since `o` is only a reference to a
  // stack slot.
  SQObjectPtr s = o;
  sq_pushstring(v, _stringval(s) + start, end - start);
  return 1;
}

// The result counts from the beginning of the string, not from the start argument: looking for
// "an" in "banana" from 2 gives 3. A miss, or a start outside the string, returns no value instead
// of raising an error.
SQInteger string_find(HSQUIRRELVM v)
{
  const SQObjectPtr &o = stack_at(v, 1), &sub = stack_at(v, 2);
  const SQInteger start = arg_integer(v, 3, 0);
  if (start < 0 || start >= _string(o)->_len) return 0;
  const SQChar *s = _stringval(o);
  const SQChar *at = strstr(s + start, _stringval(sub));
  if (!at) return 0;
  sq_pushinteger(v, SQInteger(at - s));
  return 1;
}

// Maps byte by byte into the scratch pad, so the length never changes. The extra byte keeps the
// request above zero for an empty string.
SQInteger string_recase(HSQUIRRELVM v, bool upper)
{
  SQObjectPtr o = stack_at(v, 1);
  const SQInteger len = _string(o)->_len;
  SQChar *pad = sq_getscratchpad(v, len + 1);
  const SQChar *s = _stringval(o);
  for (SQInteger i = 0; i < len; i++)
  {
    // toupper and tolower are undefined for negative values other than EOF, which a plain char
    // above 127 could become.
    const int c = static_cast<unsigned char>(s[i]);
    pad[i] = SQChar(upper ? toupper(c) : tolower(c));
  }
  sq_pushstring(v, pad, len);
  return 1;
}

SQInteger string_tolower(HSQUIRRELVM v)
{
  return string_recase(v, false);
}

SQInteger string_toupper(HSQUIRRELVM v)
{
  return string_recase(v, true);
}

// ---- arrays

SQArray *this_array(HSQUIRRELVM v)
{
  return _array(stack_at(v, 1));
}

SQInteger array_extend(HSQUIRRELVM v)
{
  SQObjectPtr src = stack_at(v, 2);
  this_array(v)->Extend(_array(src));
  return 0;
}

// SQTrue asks for the removed element to be pushed, and that is the method's result.
SQInteger array_pop(HSQUIRRELVM v)
{
  return SQ_SUCCEEDED(sq_arraypop(v, 1, SQTrue)) ? 1 : SQ_ERROR;
}

// Pushes the element as stored, without the _realval step that remove and slice apply.
SQInteger array_top(HSQUIRRELVM v)
{
  SQArray *a = this_array(v);
  if (a->Size() == 0) return sq_throwerror(v, "top() on a empty array");
  v->Push(SQObjectPtr(a->_values.back()));
  return 1;
}

// The table fixes the count at 3, so the value to insert is on top of the stack, where
// sq_arrayinsert takes it.
SQInteger array_insert(HSQUIRRELVM v)
{
  return SQ_SUCCEEDED(sq_arrayinsert(v, 1, arg_integer(v, 2))) ? 0 : SQ_ERROR;
}

SQInteger array_remove(HSQUIRRELVM v)
{
  SQObjectPtr arr = stack_at(v, 1);
  SQArray *a = _array(arr);
  const SQInteger idx = arg_integer(v, 2);
  if (idx < 0 || idx >= a->Size()) return sq_throwerror(v, "idx out of range");
  // Fetched before the removal, because afterwards the array may have held the last reference.
  // _realval gives the referent when the element is a weak reference.
  SQObjectPtr val = _realval(a->_values[SQUnsignedInteger(idx)]);
  sq_arrayremove(v, 1, idx);
  v->Push(val);
  return 1;
}

SQInteger array_resize(HSQUIRRELVM v)
{
  SQObjectPtr arr = stack_at(v, 1);
  const SQInteger size = arg_integer(v, 2);
  if (size < 0) return sq_throwerror(v, "negative size");
  SQObjectPtr fill;
  if (sq_gettop(v) > 2) fill = stack_at(v, 3);
  sqvector<SQObjectPtr> &vals = _array(arr)->_values;
  vals.resize(SQUnsignedInteger(size), fill);
  // Gives memory back once at most a quarter is in use: with capacity 64, size 16 shrinks and size
  // 17 does not. Sizes up to 4 keep their buffer.
  if (vals.size() > 4 && vals.size() <= vals.capacity() / 4) vals.shrinktofit();
  return 0;
}

SQInteger array_reverse(HSQUIRRELVM v)
{
  return SQ_SUCCEEDED(sq_arrayreverse(v, 1)) ? 0 : SQ_ERROR;
}

SQInteger array_slice(HSQUIRRELVM v)
{
  SQObjectPtr arr = stack_at(v, 1);
  SQArray *a = _array(arr);
  SQInteger start, end;
  if (!dd_slice_bounds(v, a->Size(), start, end)) return SQ_ERROR;
  // Positions before the first element (a start still negative) are nulls.
  // The count is taken unsigned: end - start can exceed the signed range.
  const SQUnsignedInteger count = SQUnsignedInteger(end) - SQUnsignedInteger(start);
  // For three elements, slice(-5) arrives as start -2 and end 3: count is 5 and lead is 2, so the
  // result is two nulls followed by the three elements.
  const SQUnsignedInteger lead = start < 0 ? SQUnsignedInteger(0) - SQUnsignedInteger(start) : 0;
  SQArray *res = SQArray::Create(_ss(v), 0);
  // The stack owns the new array from here on, so nothing leaks or is freed early while it is
  // filled.
  v->Push(SQObjectPtr(res));
  res->_values.resize(count);
  // The unsigned sum wraps back into range: a start of -2 plus k = 2 is index 0. If lead reaches
  // count, the loop does not run and the result is all nulls.
  for (SQUnsignedInteger k = lead; k < count; k++) res->_values[k] = _realval(a->_values[SQUnsignedInteger(start) + k]);
  return 1;
}

// The sort. Partitioning is the classic exchange around a pivot kept aside.
// The pivot is a median of three (of three medians of three in a long
// range), so sorted, reversed and rotated input stay n log n; a range that
// still nests deeper than twice the logarithm of the length is heap-sorted.
// Ranges wait on an explicit stack, the left one always done first, so the
// native stack stays flat whatever the input.
class ArraySorter
{
public:
  // The length is recorded once here; intact() compares against it for the whole sort.
  ArraySorter(HSQUIRRELVM vm, SQArray *arr, const SQObjectPtr &cmp) : v(vm), a(arr), func(cmp), size(arr->Size()) {}

  bool sort()
  {
    if (size < 2) return true;
    SQInteger depthLimit = 0;
    // Adds two per halving: 1000 elements take nine halvings, which gives a limit of 18.
    for (SQInteger n = size; n > 1; n >>= 1) depthLimit += 2;
    sqvector<SQInteger> ranges;
    // A range is three entries, pushed as left, right, depth and popped in the opposite order.
    // Change the pushes and pops together.
    ranges.push_back(0);
    ranges.push_back(size - 1);
    ranges.push_back(0);
    while (!ranges.empty())
    {
      SQInteger depth = ranges.back();
      ranges.pop_back();
      SQInteger r = ranges.back();
      ranges.pop_back();
      SQInteger l = ranges.back();
      ranges.pop_back();
      while (l < r)
      {
        if (depth++ > depthLimit)
        {
          if (!heapSort(l, r)) return false;
          break;
        }
        SQInteger j;
        if (!partition(l, r, j)) return false;
        // The right part waits and the loop goes on with the left. Position j already holds its
        // final element and belongs to neither; parts of one element are not queued.
        if (j + 1 < r)
        {
          ranges.push_back(j + 1);
          ranges.push_back(r);
          ranges.push_back(depth);
        }
        r = j - 1;
      }
    }
    return true;
  }

private:
  // Compare functions are script code and may change the array. Only the length is checked:
  // overwritten elements go unnoticed, but indexes stay valid.
  bool intact()
  {
    if (a->Size() == size) return true;
    sq_throwerror(v, "array resized during sort");
    return false;
  }

  // The element at k, as long as the comparisons left the array whole.
  bool at(SQInteger k, SQObjectPtr &out)
  {
    if (!intact()) return false;
    // The counted copy keeps the element alive even if a comparison overwrites its slot.
    out = a->_values[SQUnsignedInteger(k)];
    return true;
  }

  // The ordering of x and y: positive when x sorts after y.
  bool compare(const SQObjectPtr &x, const SQObjectPtr &y, SQInteger &res)
  {
    if (sq_type(func) != OT_CLOSURE && sq_type(func) != OT_NATIVECLOSURE)
    {
      if (sq_type(x) == OT_INTEGER && sq_type(y) == OT_INTEGER)
      {
        // Compared rather than subtracted, as the difference of two far-apart integers could
        // overflow.
        res = _integer(x) < _integer(y) ? -1 : (_integer(x) > _integer(y) ? 1 : 0);
        return true;
      }
      return v->ObjCmp(x, y, res);
    }
    // The function gets the root table as `this`, then x and y, so three slots are passed and
    // three popped.
    v->Reserve(3);
    v->Push(v->rootTable);
    v->Push(x);
    v->Push(y);
    SQObjectPtr out;
    const bool ok = v->Call(func, 3, v->_top - 3, out, SQFalse);
    // Done before looking at `ok`, so the stack is balanced on the failure path too.
    v->Pop(3);
    if (!ok)
    {
      // A text error from the compare function is kept; anything else is replaced by a general
      // message.
      if (sq_type(v->lastError) != OT_STRING) sq_throwerror(v, "compare func failed");
      return false;
    }
    switch (sq_type(out))
    {
      case OT_INTEGER:
      case OT_INT64:
      case OT_FLOAT:
        res = sq_objtointeger(&out);
        return true;
      default:
        sq_throwerror(v, "compare func failed");
        return false;
    }
  }

  // Compares the elements at x and y.
  bool compareAt(SQInteger x, SQInteger y, SQInteger &res)
  {
    SQObjectPtr ex, ey;
    return at(x, ex) && at(y, ey) && compare(ex, ey, res);
  }

  // Exchanges the raw base objects without touching reference counts. Each object still has one
  // owner in the array, so the counts stay right; a plain assignment would only add work.
  bool swap(SQInteger x, SQInteger y)
  {
    if (!intact()) return false;
    SQObjectPtr &p = a->_values[SQUnsignedInteger(x)], &q = a->_values[SQUnsignedInteger(y)];
    tagSQObject t = p;
    static_cast<tagSQObject &>(p) = q;
    static_cast<tagSQObject &>(q) = t;
    return true;
  }

  // The position of the median of the elements at x, y and z.
  bool median(SQInteger x, SQInteger y, SQInteger z, SQInteger &m)
  {
    SQInteger c;
    if (!compareAt(x, y, c)) return false;
    // From here x is not above y. If y is not above z either, y is the median; otherwise it is the
    // larger of x and z. For 5, 1, 3 the swap gives 1, 5, then 5 > 3, and comparing 1 with 3 picks
    // z.
    if (c > 0) std::swap(x, y);
    if (!compareAt(y, z, c)) return false;
    if (c <= 0)
    {
      m = y;
      return true;
    }
    if (!compareAt(x, z, c)) return false;
    m = c > 0 ? x : z;
    return true;
  }

  // Moves the chosen pivot to l.
  bool choosePivot(SQInteger l, SQInteger r)
  {
    const SQInteger n = r - l + 1;
    // One or two elements need no median; the one at l serves as pivot.
    if (n < 3) return true;
    const SQInteger mid = l + (r - l) / 2;
    SQInteger m;
    if (n > 40)
    {
      // For the range 0 to 79, s is 10 and mid is 39: the medians come from 0, 10, 20, from 29,
      // 39, 49 and from 59, 69, 79. The last triple is measured back from r, so no sample leaves
      // the range.
      const SQInteger s = n / 8;
      SQInteger m1, m2, m3;
      if (!median(l, l + s, l + 2 * s, m1) || !median(mid - s, mid, mid + s, m2) || !median(r - 2 * s, r - s, r, m3) ||
          !median(m1, m2, m3, m))
        return false;
    }
    else if (!median(l, mid, r, m))
      return false;
    return m == l || swap(l, m);
  }

  // Leaves the pivot at `jout`, with nothing greater before it and only greater elements after it.
  // For 2, 3, 1 the pivot is 2: 3 and 1 change places, the scans cross with j at 1, and the last
  // swap gives 1, 2, 3. Elements equal to the pivot go left, so many duplicates make lopsided
  // splits, which the depth limit in sort() cuts short.
  bool partition(SQInteger l, SQInteger r, SQInteger &jout)
  {
    if (!choosePivot(l, r)) return false;
    SQObjectPtr pivot, e;
    if (!at(l, pivot)) return false;
    SQInteger i = l, j = r + 1, c;
    for (;;)
    {
      for (;;)
      {
        // Nothing at the right end is sure to stop this scan, so it needs its own bound.
        if (++i > r) break;
        if (!at(i, e) || !compare(e, pivot, c)) return false;
        if (c > 0) break;
      }
      for (;;)
      {
        // With a consistent ordering j stops at l at the latest, where the pivot meets itself.
        // Getting below 0 takes a function that calls an element greater than itself.
        if (--j < 0)
        {
          sq_throwerror(v, "Invalid qsort, probably compare function defect");
          return false;
        }
        if (!at(j, e) || !compare(e, pivot, c)) return false;
        if (c <= 0) break;
      }
      if (i >= j) break;
      if (!swap(i, j)) return false;
    }
    // The element at j is not greater than the pivot, so it may move to the front while the pivot
    // takes its final place.
    if (!swap(l, j)) return false;
    jout = j;
    return true;
  }

  // Restores the heap below `root` within [l, end].
  bool siftDown(SQInteger l, SQInteger root, SQInteger end)
  {
    for (;;)
    {
      // Children are counted relative to l: with l = 10, root 11 has the children 13 and 14. `end`
      // is inclusive.
      SQInteger child = l + 2 * (root - l) + 1, c;
      if (child > end) return true;
      if (child + 1 <= end)
      {
        if (!compareAt(child, child + 1, c)) return false;
        // Follows the larger child, so that after the swap it stands above its sibling too.
        if (c < 0) child++;
      }
      if (!compareAt(root, child, c)) return false;
      if (c >= 0) return true;
      if (!swap(root, child)) return false;
      root = child;
    }
  }

  bool heapSort(SQInteger l, SQInteger r)
  {
    // Starts at the last element that has a child: in the range 10 to 14 that is 11. The index
    // must be signed, since with l = 0 the loop ends at -1.
    for (SQInteger start = l + (r - l - 1) / 2; start >= l; start--)
      if (!siftDown(l, start, r)) return false;
    // The greatest element sits at l; it moves to the end and the heap shrinks by one, so the
    // range fills with sorted elements from the right.
    for (SQInteger end = r; end > l; end--)
      if (!swap(l, end) || !siftDown(l, l, end - 1)) return false;
    return true;
  }

  HSQUIRRELVM v;
  // Not counted here: array_sort holds the reference for as long as the sorter lives.
  SQArray *a;
  SQObjectPtr func;
  const SQInteger size;
};

SQInteger array_sort(HSQUIRRELVM v)
{
  SQObjectPtr arr = stack_at(v, 1);
  SQObjectPtr func;
  if (sq_gettop(v) > 1) func = stack_at(v, 2);
  ArraySorter sorter(v, _array(arr), func);
  return sorter.sort() ? 0 : SQ_ERROR;
}

// ---- tables

SQInteger table_rawget(HSQUIRRELVM v)
{
  sq_push(v, 2);
  return SQ_SUCCEEDED(sq_rawget(v, 1)) ? 1 : SQ_ERROR;
}

// Key and value are pushed again in that order, because sq_rawset takes both from the top of the
// stack.
SQInteger table_rawset(HSQUIRRELVM v)
{
  sq_push(v, 2);
  sq_push(v, 3);
  return SQ_SUCCEEDED(sq_rawset(v, 1)) ? 0 : SQ_ERROR;
}

// SQTrue makes the call push the deleted value, which the method returns.
SQInteger table_rawdelete(HSQUIRRELVM v)
{
  sq_push(v, 2);
  return SQ_SUCCEEDED(sq_rawdeleteslot(v, 1, SQTrue)) ? 1 : SQ_ERROR;
}

// ---- functions

SQInteger closure_call_with(HSQUIRRELVM v, SQBool raise)
{
  // The frame already holds the function and its arguments in call order.
  return SQ_SUCCEEDED(sq_call(v, sq_gettop(v) - 1, SQTrue, raise)) ? 1 : SQ_ERROR;
}

// For f.call(env, 1) the stack top is 3, so two parameters are passed and env becomes `this`.
SQInteger closure_call(HSQUIRRELVM v)
{
  return closure_call_with(v, SQTrue);
}

// Only the raise flag differs from call. A failure still returns SQ_ERROR, so the calling script
// has to catch it.
SQInteger closure_pcall(HSQUIRRELVM v)
{
  return closure_call_with(v, SQFalse);
}

SQInteger closure_acall_with(HSQUIRRELVM v, SQBool raise)
{
  SQObjectPtr args = stack_at(v, 2);
  const SQInteger n = _array(args)->Size();
  // Room for the function and all n elements. The array supplies the whole parameter list, so its
  // first element becomes `this`.
  sq_reservestack(v, n + 1);
  sq_push(v, 1);
  for (SQInteger k = 0; k < n; k++) v->Push(SQObjectPtr(_array(args)->_values[SQUnsignedInteger(k)]));
  return SQ_SUCCEEDED(sq_call(v, n, SQTrue, raise)) ? 1 : SQ_ERROR;
}

SQInteger closure_acall(HSQUIRRELVM v)
{
  return closure_acall_with(v, SQTrue);
}

SQInteger closure_pacall(HSQUIRRELVM v)
{
  return closure_acall_with(v, SQFalse);
}

SQInteger closure_bindenv(HSQUIRRELVM v)
{
  return SQ_SUCCEEDED(sq_bindenv(v, 1)) ? 1 : SQ_ERROR;
}

// Expects the table on top of the stack; with key and value pushed above it, it sits at -3.
void new_slot(HSQUIRRELVM v, const SQChar *key, const SQObjectPtr &val)
{
  sq_pushstring(v, key, -1);
  v->Push(val);
  sq_newslot(v, -3, SQFalse);
}

SQInteger closure_getinfos(HSQUIRRELVM v)
{
  SQObjectPtr o = stack_at(v, 1);
  // Stays on the stack as the result; new_slot relies on it being on top each time.
  v->Push(SQObjectPtr(SQTable::Create(_ss(v), 4)));
  if (sq_type(o) == OT_CLOSURE)
  {
    SQFunctionProto *f = _funcproto(_closure(o)->_function);
    SQArray *params = SQArray::Create(_ss(v), 0);
    // Owns the array while further strings are created and until the table refers to it.
    SQObjectPtr hold(params);
    for (SQInteger k = 0; k < f->_nparameters; k++) params->Append(f->_parameters[k]);
    if (f->_varparams) params->Append(SQObjectPtr(SQString::Create(_ss(v), "...")));
    new_slot(v, "native", SQObjectPtr(false));
    new_slot(v, "name", f->_name);
    new_slot(v, "src", f->_sourcename);
    new_slot(v, "parameters", hold);
    new_slot(v, "varargs", SQObjectPtr(f->_varparams));
  }
  else
  {
    SQNativeClosure *nc = _nativeclosure(o);
    SQObjectPtr types;
    // Without type checks `types` stays null, so a script sees null rather than an empty array.
    if (!nc->_typecheck.empty())
    {
      SQArray *t = SQArray::Create(_ss(v), 0);
      types = t;
      for (SQUnsignedInteger k = 0; k < nc->_typecheck.size(); k++) t->Append(SQObjectPtr(nc->_typecheck[k]));
    }
    new_slot(v, "native", SQObjectPtr(true));
    new_slot(v, "name", nc->_name);
    new_slot(v, "paramscheck", SQObjectPtr(nc->_nparamscheck));
    new_slot(v, "typecheck", types);
  }
  return 1;
}

// ---- generators and threads

SQInteger generator_getstatus(HSQUIRRELVM v)
{
  static const SQChar *const names[] = {"running", "suspended", "dead"};
  const int32_t state = _generator(stack_at(v, 1))->_state;
  // States outside the three names are reported as "dead", which also keeps the lookup in bounds.
  sq_pushstring(v, state >= 0 && state <= 2 ? names[state] : "dead", -1);
  return 1;
}

// The result a thread left on its stack, moved to the calling machine.
SQInteger thread_take_result(HSQUIRRELVM v, HSQUIRRELVM thread)
{
  sq_move(v, thread, -1);
  sq_poptop(thread);
  return 1;
}

SQInteger thread_failed(HSQUIRRELVM v, HSQUIRRELVM thread)
{
  // The caller sees the thread's error as its own.
  v->lastError = thread->lastError;
  return SQ_ERROR;
}

SQInteger thread_call(HSQUIRRELVM v)
{
  HSQUIRRELVM thread = _thread(stack_at(v, 1));
  // Only an idle thread has its function alone at the bottom of its stack
  // (a failed run may have left more above it).
  switch (sq_getvmstate(thread))
  {
    case SQ_VMSTATE_SUSPENDED:
      return sq_throwerror(v, "cannot call a suspended thread");
    case SQ_VMSTATE_RUNNING:
      return sq_throwerror(v, "cannot call a running thread");
    default:
      break;
  }
  if (sq_gettop(thread) < 1) return sq_throwerror(v, "the thread has no function");
  // Drops leftovers of a failed run, leaving just the function at the bottom.
  sq_settop(thread, 1);
  // The caller's slot 1 is the thread itself; the root table takes its place as `this`. For
  // t.call(a, b) the top is 3, and the root table, a and b make three parameters.
  const SQInteger nparams = sq_gettop(v);
  sq_reservestack(thread, nparams + 1);
  sq_pushroottable(thread);
  for (SQInteger k = 2; k <= nparams; k++) sq_move(thread, v, k);
  if (SQ_FAILED(sq_call(thread, nparams, SQTrue, SQTrue))) return thread_failed(v, thread);
  return thread_take_result(v, thread);
}

SQInteger thread_wakeup(HSQUIRRELVM v)
{
  HSQUIRRELVM thread = _thread(stack_at(v, 1));
  switch (sq_getvmstate(thread))
  {
    case SQ_VMSTATE_IDLE:
      return sq_throwerror(v, "cannot wakeup a idle thread");
    case SQ_VMSTATE_RUNNING:
      return sq_throwerror(v, "cannot wakeup a running thread");
    default:
      break;
  }
  // Only a suspended thread gets this far. An argument, if given, is moved across first so that
  // the wake-up finds it on the thread's own stack.
  const bool wakeupret = sq_gettop(v) > 1;
  if (wakeupret)
  {
    sq_reservestack(thread, 1);
    sq_move(thread, v, 2);
  }
  if (SQ_FAILED(sq_wakeupvm(thread, wakeupret, SQTrue, SQTrue))) return thread_failed(v, thread);
  // A finished thread keeps only its function, ready for the next call.
  return thread_take_result(v, thread);
}

SQInteger thread_getstatus(HSQUIRRELVM v)
{
  // Indexed directly by the machine state, so the order must match the values sq_getvmstate
  // returns.
  static const SQChar *const names[] = {"idle", "running", "suspended"};
  sq_pushstring(v, names[sq_getvmstate(_thread(stack_at(v, 1)))], -1);
  return 1;
}

// ---- classes, instances and weak references

SQInteger class_getattributes(HSQUIRRELVM v)
{
  return SQ_SUCCEEDED(sq_getattributes(v, 1)) ? 1 : SQ_ERROR;
}

SQInteger class_setattributes(HSQUIRRELVM v)
{
  return SQ_SUCCEEDED(sq_setattributes(v, 1)) ? 1 : SQ_ERROR;
}

SQInteger class_instance(HSQUIRRELVM v)
{
  return SQ_SUCCEEDED(sq_createinstance(v, 1)) ? 1 : SQ_ERROR;
}

SQInteger instance_getclass(HSQUIRRELVM v)
{
  return SQ_SUCCEEDED(sq_getclass(v, 1)) ? 1 : SQ_ERROR;
}

SQInteger weakref_ref(HSQUIRRELVM v)
{
  return SQ_SUCCEEDED(sq_getweakrefval(v, 1)) ? 1 : SQ_ERROR;
}
} // namespace

// Registered under both append and push. The fixed count of 2 puts the new element on top of the
// stack.
SQInteger sq_array_append_native(HSQUIRRELVM v)
{
  return SQ_SUCCEEDED(sq_arrayappend(v, 1)) ? 0 : SQ_ERROR;
}

// Counts include the receiver: 1 allows no arguments, 2 exactly one, and a negative count sets a
// minimum, so -2 means at least one. The entry with a null name ends the list and must stay last.
SQRegFunction SQSharedState::_number_default_delegate_funcz[] = {
    {"tointeger", dd_tointeger, 1, "n|b|6"}, {"toint64", dd_toint64, 1, "n|b|6"},   {"tofloat", dd_tofloat, 1, "n|b|6"},
    {"tostring", dd_tostring, 1, "."},       {"tochar", number_tochar, 1, "n|b|6"}, {"weakref", dd_weakref, 1, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// slice may be called without arguments, when its bounds default to the whole string; find needs
// the text but not the start.
SQRegFunction SQSharedState::_string_default_delegate_funcz[] = {
    {"len", dd_len, 1, "s"},
    {"tointeger", dd_tointeger, 1, "s"},
    {"tofloat", dd_tofloat, 1, "s"},
    {"tostring", dd_tostring, 1, "."},
    {"toint64", dd_toint64, 1, "s"},
    {"slice", string_slice, -1, " s n  n"},
    {"find", string_find, -2, "s s n "},
    {"tolower", string_tolower, 1, "s"},
    {"toupper", string_toupper, 1, "s"},
    {"weakref", dd_weakref, 1, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// The "a" in front of each type list is what lets this_array and the methods use _array on slot 1
// unchecked.
SQRegFunction SQSharedState::_array_default_delegate_funcz[] = {
    {"len", dd_len, 1, "a"},
    {"append", sq_array_append_native, 2, "a"},
    {"extend", array_extend, 2, "aa"},
    {"push", sq_array_append_native, 2, "a"},
    {"pop", array_pop, 1, "a"},
    {"top", array_top, 1, "a"},
    {"insert", array_insert, 3, "an"},
    {"remove", array_remove, 2, "an"},
    {"resize", array_resize, -2, "an"},
    {"reverse", array_reverse, 1, "a"},
    {"sort", array_sort, -1, "ac"},
    {"slice", array_slice, -1, "ann"},
    {"weakref", dd_weakref, 1, nullptr},
    {"tostring", dd_tostring, 1, "."},
    {"clear", dd_clear, 1, "."},
    {nullptr, nullptr, 0, nullptr},
};

SQRegFunction SQSharedState::_table_default_delegate_funcz[] = {
    {"len", dd_len, 1, "t"},           {"rawget", table_rawget, 2, "t"},
    {"rawset", table_rawset, 3, "t"},  {"rawdelete", table_rawdelete, 2, "t"},
    {"rawin", dd_rawin, 2, "t"},       {"weakref", dd_weakref, 1, nullptr},
    {"tostring", dd_tostring, 1, "."}, {"clear", dd_clear, 1, "."},
    {nullptr, nullptr, 0, nullptr},
};

// acall and pacall demand an array in slot 2, which closure_acall_with reads without testing.
SQRegFunction SQSharedState::_closure_default_delegate_funcz[] = {
    {"call", closure_call, -1, "c"},
    {"pcall", closure_pcall, -1, "c"},
    {"acall", closure_acall, 2, "ca"},
    {"pacall", closure_pacall, 2, "ca"},
    {"weakref", dd_weakref, 1, nullptr},
    {"tostring", dd_tostring, 1, "."},
    {"bindenv", closure_bindenv, 2, "c x|y|t"},
    {"getinfos", closure_getinfos, 1, "c"},
    {nullptr, nullptr, 0, nullptr},
};

SQRegFunction SQSharedState::_generator_default_delegate_funcz[] = {
    {"getstatus", generator_getstatus, 1, "g"},
    {"weakref", dd_weakref, 1, nullptr},
    {"tostring", dd_tostring, 1, "."},
    {nullptr, nullptr, 0, nullptr},
};

// call and wakeup take any number of arguments, but wakeup uses only the first.
SQRegFunction SQSharedState::_thread_default_delegate_funcz[] = {
    {"call", thread_call, -1, "v"},      {"wakeup", thread_wakeup, -1, "v"}, {"getstatus", thread_getstatus, 1, "v"},
    {"weakref", dd_weakref, 1, nullptr}, {"tostring", dd_tostring, 1, "."},  {nullptr, nullptr, 0, nullptr},
};

SQRegFunction SQSharedState::_class_default_delegate_funcz[] = {
    {"getattributes", class_getattributes, 2, "y."},
    {"setattributes", class_setattributes, 3, "y.."},
    {"rawin", dd_rawin, 2, "y"},
    {"weakref", dd_weakref, 1, nullptr},
    {"tostring", dd_tostring, 1, "."},
    {"instance", class_instance, 1, "y"},
    {nullptr, nullptr, 0, nullptr},
};

SQRegFunction SQSharedState::_instance_default_delegate_funcz[] = {
    {"getclass", instance_getclass, 1, "x"}, {"rawin", dd_rawin, 2, "x"},    {"weakref", dd_weakref, 1, nullptr},
    {"tostring", dd_tostring, 1, "."},       {nullptr, nullptr, 0, nullptr},
};

// ref leads from the weak reference back to its object through sq_getweakrefval.
SQRegFunction SQSharedState::_weakref_default_delegate_funcz[] = {
    {"ref", weakref_ref, 1, "r"},
    {"weakref", dd_weakref, 1, nullptr},
    {"tostring", dd_tostring, 1, "."},
    {nullptr, nullptr, 0, nullptr},
};
