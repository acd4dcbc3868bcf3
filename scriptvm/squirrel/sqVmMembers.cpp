// Member access at run time: get, set, new slot and delete through delegates,
// default delegates and metamethods; cloning, iteration, metamethod calls,
// delegation, parents, varargs, and making closures, classes and instances.
//
// Every operation that may call a metamethod copies its operands first: the
// call can move the value stack that the references point into.
#include "sqArray.h"
#include "sqClass.h"
#include "sqClosure.h"
#include "sqFuncProto.h"
#include "sqState.h"
#include "sqString.h"
#include "sqTable.h"
#include "sqUserData.h"
#include "sqVm.h"

namespace
{
// The index an array or string read takes from a numeric key; false for any
// other key.
bool sq_numeric_index(const SQObjectPtr &key, SQInteger &idx)
{
  switch (sq_type(key))
  {
    case OT_INTEGER:
      idx = _integer(key);
      return true;
    case OT_INT64:
      idx = SQInteger(_int64(key));
      return true;
    case OT_FLOAT:
      idx = sq_float_to_integer(_float(key));
      return true;
    // On false, idx is left unset, so a caller must test the result before reading it. Bools land
    // here too and do not count as 0 or 1.
    default:
      return false;
  }
}

// The first `depth` levels of self's delegate chain (self, then its
// delegates), held: a metamethod may unlink the levels it is called on.
void sq_chain_levels(const SQObjectPtr &self, SQUnsignedInteger depth, sqvector<SQObjectPtr> &levels)
{
  // The count includes self, and the caller passes the number of delegates, at least 1. With self
  // -> A -> B the depth is 2 and the levels are self and A. B is left out because it has no
  // delegate that could supply a metamethod for it.
  levels.reserve(depth);
  levels.push_back(self);
  for (SQTable *t = _delegable(self)->_delegate; levels.size() < depth; t = t->_delegate) levels.push_back(SQObjectPtr(t));
}

bool sq_class_get(SQClass *c, const SQObjectPtr &key, SQObjectPtr &dest)
{
  // The member table maps a name to a packed index that says whether the member is a field or a
  // method and where it sits. A field read on the class itself gives its default value. The member
  // table may be null, which reads as not found.
  SQObjectPtr idx;
  if (!c->_members || !c->_members->Get(key, idx)) return false;
  if (_isfield(idx))
    dest = _realval(c->_defaultvalues[_member_idx(idx)].val);
  else
    dest = c->_methods[_member_idx(idx)].val;
  return true;
}
} // namespace

bool SQVM::Get(const SQObjectPtr &self, const SQObjectPtr &key, SQObjectPtr &dest, bool raw, bool root, bool existence)
{
  // Both a missing key and a failed metamethod return false. This flag tells them apart: it is set
  // when the metamethod has already recorded its own error, so it has to start cleared on each
  // lookup.
  metaFailed = false;
  switch (sq_type(self))
  {
    case OT_TABLE:
      if (_table(self)->Get(key, dest)) return true;
      break;
    case OT_INSTANCE:
      if (_instance(self)->Get(key, dest)) return true;
      break;
    case OT_ARRAY:
    {
      SQInteger idx;
      if (sq_numeric_index(key, idx))
      {
        SQArray *a = _array(self);
        // A numeric key outside the array ends the lookup here, without trying the default
        // delegate or the root table. With 3 elements, both 3 and -1 fail; unlike strings, arrays
        // do not count negative indexes from the end.
        if (idx < 0 || idx >= a->Size()) return false;
        dest = _realval(a->_values[SQUnsignedInteger(idx)]);
        return true;
      }
      // A key that is not numeric, such as a method name, goes on to the array default delegate in
      // FallBackGet.
      break;
    }
    default:
      break;
  }
  SQObjectPtr tself = self, tkey = key;
  if (FallBackGet(tself, tkey, dest, raw, existence)) return true;
  // An error raised inside a metamethod ends the lookup; going on to the root table could hide it
  // behind an unrelated value of the same name.
  if (metaFailed) return false;
  // The root table is consulted only when the object is the running function's own `this`, which
  // sits in the first slot of the frame. The slot is read after the fallback because a metamethod
  // may have moved the stack.
  if (root && callStackSize && sq_same_object(tself, valueStack[_stackbase])) return _table(rootTable)->Get(tkey, dest);
  return false;
}

bool SQVM::FallBackGet(const SQObjectPtr &self, const SQObjectPtr &key, SQObjectPtr &dest, bool raw, bool existence)
{
  switch (sq_type(self))
  {
    case OT_BOOL:
    case OT_INTEGER:
    case OT_FLOAT:
    case OT_INT64:
      // For the built-in types the default delegate holds the methods, and a raw read skips it.
      return !raw && _table(sharedState->_number_default_delegate)->Get(key, dest);
    case OT_STRING:
    {
      SQInteger n;
      if (sq_numeric_index(key, n))
      {
        const SQInteger len = _string(self)->_len;
        // Negative indexes count from the end. For a length of 5, -1 becomes 4 and -5 becomes 0,
        // while -6 and 5 are refused.
        if (n < -len || n >= len) return false;
        if (n < 0) n += len;
        // The character is read as signed, so a byte of 0xE9 comes back as -23 and not 233.
        dest = SQInteger(static_cast<signed char>(_stringval(self)[n]));
        return true;
      }
      return !raw && _table(sharedState->_string_default_delegate)->Get(key, dest);
    }
    case OT_ARRAY:
      return !raw && _table(sharedState->_array_default_delegate)->Get(key, dest);
    case OT_CLOSURE:
    case OT_NATIVECLOSURE:
      return !raw && _table(sharedState->_closure_default_delegate)->Get(key, dest);
    case OT_GENERATOR:
      return !raw && _table(sharedState->_generator_default_delegate)->Get(key, dest);
    case OT_THREAD:
      return !raw && _table(sharedState->_thread_default_delegate)->Get(key, dest);
    case OT_WEAKREF:
      return !raw && _table(sharedState->_weakref_default_delegate)->Get(key, dest);
    case OT_CLASS:
      return sq_class_get(_class(self), key, dest);
    case OT_TABLE:
    case OT_USERDATA:
      return ChainGet(self, key, dest, raw);
    case OT_INSTANCE:
    {
      // Get has already searched the instance's own members, so a raw read has nothing left to
      // try.
      if (raw) return false;
      SQObjectPtr res;
      MetaResult r;
      // An existence test asks _in first. A null result means the key is absent and anything else
      // means it is present; dest receives no value on this path. If _in is absent or declines,
      // the test goes on as an ordinary read.
      if (existence)
      {
        Reserve(2);
        Push(self);
        Push(key);
        if ((r = TryMetaMethod(_delegable(self), MT_IN, 2, res)) == MM_DONE) return sq_type(res) != OT_NULL;
        if (r == MM_FAILED) return metaFailed = true, false;
      }
      // The operands are pushed again because TryMetaMethod popped the first pair whatever its
      // outcome was.
      Reserve(2);
      Push(self);
      Push(key);
      if ((r = TryMetaMethod(_delegable(self), MT_GET, 2, dest)) == MM_DONE) return true;
      if (r == MM_FAILED) return metaFailed = true, false;
      return _table(sharedState->_instance_default_delegate)->Get(key, dest);
    }
    default:
      return false;
  }
}

// A table's or user data's delegate chain, walked in a loop however long it
// is. Every level's own slots come before any metamethod, so the chain is
// first searched for the key alone; then the table default delegate (the
// bottom level is a table); then, from the level above the bottom up to the
// object itself, each level's _get (found in the level below it), and after
// each one the table default delegate again for table levels.
bool SQVM::ChainGet(const SQObjectPtr &self, const SQObjectPtr &key, SQObjectPtr &dest, bool raw)
{
  // The object's own slots are not searched here: for a table Get has done that before falling
  // back, so the walk starts at the first delegate.
  SQTable *d = _delegable(self)->_delegate;
  // Without a delegate there is no metamethod to call. A table can still find its built-in
  // methods, while user data has nothing more to offer.
  if (!d) return sq_type(self) == OT_TABLE && !raw && _table(sharedState->_table_default_delegate)->Get(key, dest);
  SQUnsignedInteger depth = 0;
  // When the loop runs out, depth holds the number of delegates, which is what sq_chain_levels
  // expects.
  for (SQTable *t = d; t; t = t->_delegate, depth++)
    if (t->Get(key, dest)) return true;
  if (raw) return false;
  SQTable *defaults = _table(sharedState->_table_default_delegate);
  if (defaults->Get(key, dest)) return true;
  sqvector<SQObjectPtr> levels;
  sq_chain_levels(self, depth, levels);
  // The test comes before the decrement, so the unsigned counter runs from depth - 1 down to 0
  // without wrapping. For self -> A -> B it visits A, whose _get is looked up in B, and then self.
  for (SQUnsignedInteger i = depth; i-- > 0;)
  {
    SQObjectPtr level = levels[i];
    // A metamethod called for a lower level may have removed this level's delegate since the
    // levels were collected.
    if (!_delegable(level)->_delegate) continue;
    Reserve(2);
    Push(level);
    Push(key);
    const MetaResult r = TryMetaMethod(_delegable(level), MT_GET, 2, dest);
    if (r == MM_DONE) return true;
    // Only an absent or declining _get lets the walk go on to the next level up; a real error
    // stops it.
    if (r == MM_FAILED) return metaFailed = true, false;
    if (sq_type(level) == OT_TABLE && defaults->Get(key, dest)) return true;
  }
  return false;
}

// Assignment through a table's delegate chain, in a loop: the first level
// that has the slot takes the value; otherwise each level's _set from the
// bottom up, as ChainGet does.
bool SQVM::ChainSet(const SQObjectPtr &self, const SQObjectPtr &key, const SQObjectPtr &val)
{
  // Set has already tried the table's own slot and calls this only when there is a delegate, so
  // depth ends up at least 1.
  SQUnsignedInteger depth = 0;
  for (SQTable *t = _table(self)->_delegate; t; t = t->_delegate, depth++)
    if (t->Set(key, val))
    {
      // The hook is told which table in the chain took the value, which need not be the object the
      // script assigned to.
      if (zar_sq_hooks) NotifySet(SQObjectPtr(t), key, val);
      return true;
    }
  sqvector<SQObjectPtr> levels;
  sq_chain_levels(self, depth, levels);
  for (SQUnsignedInteger i = depth; i-- > 0;)
  {
    SQObjectPtr level = levels[i], res;
    // As in ChainGet, an earlier metamethod may have unlinked this level.
    if (!_delegable(level)->_delegate) continue;
    Reserve(3);
    Push(level);
    Push(key);
    Push(val);
    const MetaResult r = TryMetaMethod(_delegable(level), MT_SET, 3, res);
    if (r == MM_DONE)
    {
      if (zar_sq_hooks) NotifySet(level, key, val);
      return true;
    }
    if (r == MM_FAILED) return metaFailed = true, false;
  }
  return false;
}

bool SQVM::Set(const SQObjectPtr &self, const SQObjectPtr &key, const SQObjectPtr &val, bool root)
{
  metaFailed = false;
  switch (sq_type(self))
  {
    case OT_ARRAY:
    {
      SQInteger idx;
      // Unlike a read, a write with a key that is not numeric raises an error at once, as there is
      // no delegate to try.
      if (!sq_numeric_index(key, idx))
      {
        Raise_Error("indexing %s with %s", GetTypeName(self), GetTypeName(key));
        return false;
      }
      SQArray *a = _array(self);
      // Assignment does not grow an array. An index out of range returns false without raising
      // anything here, which leaves the report to the caller.
      if (idx < 0 || idx >= a->Size()) return false;
      a->_values[SQUnsignedInteger(idx)] = val;
      if (zar_sq_hooks) NotifySet(self, key, val);
      return true;
    }
    case OT_TABLE:
      // This updates an existing slot and fails if the key is missing; creating slots is the job
      // of NewSlot.
      if (_table(self)->Set(key, val))
      {
        if (zar_sq_hooks) NotifySet(self, key, val);
        return true;
      }
      // The break leads to the root table check after the switch. Tables with a delegate make the
      // same check below, on copies of the operands.
      if (!_table(self)->_delegate) break;
      {
        SQObjectPtr tself = self, tkey = key, tval = val;
        if (ChainSet(tself, tkey, tval)) return true;
        if (metaFailed) return false;
        if (root && callStackSize && sq_same_object(tself, valueStack[_stackbase]) && _table(rootTable)->Set(tkey, tval))
        {
          if (zar_sq_hooks) NotifySet(rootTable, tkey, tval);
          return true;
        }
        return false;
      }
    case OT_USERDATA:
      // User data has no slots of its own to write, so _set is the one way to assign to it, and
      // there is no root table fallback.
      if (_userdata(self)->_delegate)
      {
        SQObjectPtr tself = self, tkey = key, tval = val, res;
        Reserve(3);
        Push(tself);
        Push(tkey);
        Push(tval);
        const MetaResult r = TryMetaMethod(_delegable(tself), MT_SET, 3, res);
        if (r == MM_DONE)
        {
          if (zar_sq_hooks) NotifySet(tself, tkey, tval);
          return true;
        }
        metaFailed = r == MM_FAILED;
        return false;
      }
      return false;
    case OT_INSTANCE:
    {
      // The declared fields come first; _set is called for a key that SetField does not take.
      if (_instance(self)->SetField(key, val)) return true;
      SQObjectPtr tself = self, tkey = key, tval = val, res;
      Reserve(3);
      Push(tself);
      Push(tkey);
      Push(tval);
      const MetaResult r = TryMetaMethod(_delegable(tself), MT_SET, 3, res);
      if (r == MM_DONE)
      {
        if (zar_sq_hooks) NotifySet(tself, tkey, tval);
        return true;
      }
      if (r == MM_FAILED) return metaFailed = true, false;
      if (root && callStackSize && sq_same_object(tself, valueStack[_stackbase]) && _table(rootTable)->Set(tkey, tval))
      {
        if (zar_sq_hooks) NotifySet(rootTable, tkey, tval);
        return true;
      }
      return false;
    }
    default:
      Raise_Error("trying to set '%s'", GetTypeName(self));
      return false;
  }
  // A table without a delegate: the root table's slot of that name.
  if (root && callStackSize && sq_same_object(self, valueStack[_stackbase]) && _table(rootTable)->Set(key, val))
  {
    if (zar_sq_hooks) NotifySet(rootTable, key, val);
    return true;
  }
  return false;
}

bool SQVM::NewSlot(const SQObjectPtr &self, const SQObjectPtr &key, const SQObjectPtr &val, bool bstatic)
{
  if (sq_type(key) == OT_NULL)
  {
    Raise_Error("null cannot be used as index");
    return false;
  }
  switch (sq_type(self))
  {
    case OT_TABLE:
    {
      SQObjectPtr tself = self, tkey = key, tval = val;
      // Tells whether the slot must be written directly. It becomes false when _newslot has
      // handled the request, because the metamethod then decides what is stored, if anything.
      bool rawcall = true;
      if (_table(tself)->_delegate)
      {
        SQObjectPtr res;
        // _newslot is asked only about keys the table itself lacks. For a key it already has, the
        // value is replaced directly, even if the delegate defines _newslot.
        if (!_table(tself)->Get(tkey, res))
        {
          Reserve(3);
          Push(tself);
          Push(tkey);
          Push(tval);
          const MetaResult r = TryMetaMethod(_delegable(tself), MT_NEWSLOT, 3, res);
          if (r == MM_FAILED) return false;
          rawcall = r == MM_ABSENT;
        }
      }
      if (rawcall) _table(tself)->NewSlot(tkey, tval);
      // The hook runs whether the slot was written here or left to _newslot.
      if (zar_sq_hooks) NotifyNewSlot(tself, tkey, tval, bstatic);
      return true;
    }
    case OT_INSTANCE:
    {
      SQObjectPtr tself = self, tkey = key, tval = val, res;
      Reserve(3);
      Push(tself);
      Push(tkey);
      Push(tval);
      const MetaResult r = TryMetaMethod(_delegable(tself), MT_NEWSLOT, 3, res);
      if (r == MM_FAILED) return false;
      // An instance cannot gain slots of its own, so without a _newslot that accepts the call the
      // operation is an error.
      if (r == MM_ABSENT)
      {
        Raise_Error("class instances do not support the new slot operator");
        return false;
      }
      return true;
    }
    case OT_CLASS:
      if (!_class(self)->NewSlot(sharedState, key, val, bstatic))
      {
        // NewSlot on a class reports just a failure, so the lock is examined to choose between the
        // two messages.
        if (_class(self)->_locked)
          Raise_Error("trying to modify a class that has already been instantiated");
        else
        {
          SQObjectPtr oval = PrintObjVal(key);
          Raise_Error("the property '%s' already exists", _stringval(oval));
        }
        return false;
      }
      if (zar_sq_hooks) NotifyNewSlot(self, key, val, bstatic);
      return true;
    default:
      Raise_Error("indexing %s with %s", GetTypeName(self), GetTypeName(key));
      return false;
  }
}

bool SQVM::DeleteSlot(const SQObjectPtr &self, const SQObjectPtr &key, SQObjectPtr &res)
{
  switch (sq_type(self))
  {
    case OT_TABLE:
    case OT_INSTANCE:
    case OT_USERDATA:
    {
      // t ends up with the result of the delete expression: what _delslot returned, or the value
      // that the removed slot held.
      SQObjectPtr tself = self, tkey = key, t;
      bool handled = false;
      if (_delegable(tself)->_delegate)
      {
        Reserve(2);
        Push(tself);
        Push(tkey);
        const MetaResult r = TryMetaMethod(_delegable(tself), MT_DELSLOT, 2, t);
        if (r == MM_FAILED) return false;
        handled = r == MM_DONE;
      }
      if (!handled)
      {
        // Plain removal exists for tables alone. Instances and user data depend on a _delslot that
        // accepts the call.
        if (sq_type(tself) != OT_TABLE)
        {
          Raise_Error("cannot delete a slot from %s", GetTypeName(tself));
          return false;
        }
        // The old value is fetched before the removal, both to return it and to raise an index
        // error for a missing key.
        if (!_table(tself)->Get(tkey, t))
        {
          Raise_IdxError(tkey);
          return false;
        }
        _table(tself)->Remove(tkey);
      }
      res = t;
      return true;
    }
    default:
      Raise_Error("attempt to delete a slot from a %s", GetTypeName(self));
      return false;
  }
}

bool SQVM::Clone(const SQObjectPtr &self, SQObjectPtr &target)
{
  SQObjectPtr newobj;
  switch (sq_type(self))
  {
    case OT_TABLE:
      newobj = _table(self)->Clone();
      break;
    case OT_INSTANCE:
      newobj = _instance(self)->Clone(sharedState);
      break;
    // Arrays return early because they have no delegate and so no _cloned to call. The copy is
    // shallow: a table held as an element is shared by both arrays.
    case OT_ARRAY:
    {
      SQArray *src = _array(self);
      SQArray *a = SQArray::Create(sharedState, 0);
      a->_values.reserve(src->_values.size());
      for (SQUnsignedInteger i = 0; i < src->_values.size(); i++) a->_values.push_back(src->_values[i]);
      target = a;
      return true;
    }
    default:
      return false;
  }
  SQObjectPtr tself = self, closure;
  // _cloned runs on the new object, which is its `this`, and gets the original as its argument.
  // Its return value is not used: the result of the operation is the new object itself.
  if (_delegable(newobj)->_delegate && _delegable(newobj)->GetMetaMethod(this, MT_CLONED, closure))
  {
    SQObjectPtr res;
    Reserve(2);
    Push(newobj);
    Push(tself);
    Call(closure, 2, _top - 2, res, SQFalse);
    Pop(2);
  }
  target = newobj;
  return true;
}

// The three loop registers: 0 is the key, 1 the value and 2 the position to continue from. The
// macro indexes the stack afresh at each use, so it still reaches the right slots after a
// metamethod has moved the stack.
#define KSTK(n) valueStack[_stackbase + keyReg + (n)]

bool SQVM::FOREACH_OP(const SQObjectPtr &o1, SQInteger keyReg, SQInteger exitOffset, SQInteger &jump, bool &resumed)
{
  resumed = false;
  SQObjectPtr o = o1, pos = KSTK(2);
  switch (sq_type(o))
  {
    case OT_TABLE:
    {
      SQObjectPtr k, v;
      SQInteger next = _table(o)->Next(false, pos, k, v);
      if (next == -1)
      {
        jump = exitOffset;
        return true;
      }
      KSTK(0) = k;
      KSTK(1) = v;
      KSTK(2) = next;
      // A jump of 1 means that a key and value are ready, while exitOffset means that the
      // iteration is over. The generator case alone uses 0, together with resumed.
      jump = 1;
      return true;
    }
    case OT_ARRAY:
    {
      SQInteger idx = TranslateIndex(pos);
      SQArray *a = _array(o);
      // The size is checked on every step, so a loop body that shrinks the array ends the loop
      // early and does not read past the end. With 2 elements, positions 0 and 1 give values and
      // position 2 exits.
      if (idx >= 0 && idx < a->Size())
      {
        KSTK(0) = idx;
        KSTK(1) = _realval(a->_values[SQUnsignedInteger(idx)]);
        KSTK(2) = idx + 1;
        jump = 1;
      }
      else
        jump = exitOffset;
      return true;
    }
    case OT_STRING:
    case OT_CLASS:
    {
      SQObjectPtr k, v;
      SQInteger next = sq_type(o) == OT_STRING ? _string(o)->Next(pos, k, v) : _class(o)->Next(pos, k, v);
      if (next == -1)
      {
        jump = exitOffset;
        return true;
      }
      KSTK(0) = k;
      KSTK(1) = v;
      KSTK(2) = next;
      jump = 1;
      return true;
    }
    case OT_USERDATA:
    case OT_INSTANCE:
      if (_delegable(o)->_delegate)
      {
        SQObjectPtr itr;
        Reserve(2);
        Push(o);
        Push(pos);
        // _nexti receives the previous position and returns the next key, which serves as the new
        // position as well. Null ends the loop.
        const MetaResult r = TryMetaMethod(_delegable(o), MT_NEXTI, 2, itr);
        if (r == MM_FAILED) return false;
        if (r == MM_DONE)
        {
          KSTK(2) = itr;
          KSTK(0) = itr;
          if (sq_type(itr) == OT_NULL)
          {
            jump = exitOffset;
            return true;
          }
          SQObjectPtr v;
          // The value comes from an ordinary lookup, so _get may supply it. The root table is
          // excluded, or a bad key could pick up a global of the same name.
          if (!Get(o, itr, v, false, false))
          {
            // If _get itself failed, its error is already recorded and must not be replaced by
            // this one.
            if (!metaFailed) Raise_Error("_nexti returned an invalid idx");
            return false;
          }
          KSTK(1) = v;
          jump = 1;
          return true;
        }
        // User data has no members to list, so without a _nexti it falls through to the error
        // below.
        if (sq_type(o) == OT_INSTANCE)
        {
          // No _nexti: the members, with this instance's field values.
          SQInstance *inst = _instance(o);
          SQClass *c = inst->_class;
          SQObjectPtr k, idx;
          SQInteger next = (c && c->_members) ? c->_members->Next(false, pos, k, idx) : -1;
          if (next == -1)
          {
            jump = exitOffset;
            return true;
          }
          KSTK(0) = k;
          // The index may lie beyond the values this instance holds; such a field reads as null.
          // Methods live in the class and are shared by its instances.
          if (_isfield(idx))
            KSTK(1) = _member_idx(idx) < inst->_nvalues ? _realval(inst->Values()[_member_idx(idx)]) : _null_;
          else
            KSTK(1) = c->_methods[_member_idx(idx)].val;
          KSTK(2) = next;
          jump = 1;
          return true;
        }
      }
      Raise_Error("cannot iterate %s", GetTypeName(o));
      return false;
    case OT_GENERATOR:
    {
      SQGenerator *g = _generator(o);
      if (g->_state == GEN_DEAD)
      {
        jump = exitOffset;
        return true;
      }
      if (g->_state == GEN_SUSPENDED)
      {
        // A generator has no keys of its own, so a counter stands in: 0 on the first step, when
        // the position is not an integer yet, then 1, 2 and so on. The addition is unsigned so
        // that it wraps without overflow.
        SQInteger idx = sq_type(pos) == OT_INTEGER ? SQInteger(SQUnsignedInteger(_integer(pos)) + 1) : 0;
        KSTK(2) = idx;
        KSTK(0) = idx;
        // Resume is given the value register as its target. The key and position are stored
        // beforehand, while the stack base is still that of the loop's own frame.
        if (!g->Resume(this, keyReg + 1)) return false;
        resumed = true;
        jump = 0;
        return true;
      }
      // A generator that is neither dead nor suspended cannot be resumed, for instance one that
      // tries to iterate itself while it runs.
      Raise_Error("cannot iterate %s", GetTypeName(o));
      return false;
    }
    default:
      Raise_Error("cannot iterate %s", GetTypeName(o));
      return false;
  }
}

#undef KSTK

SQVM::MetaResult SQVM::CallDeclinable(SQObjectPtr &closure, SQInteger nparams, SQObjectPtr &outres)
{
  // The arguments are the top nparams entries of the stack. They are left in place here, and
  // TryMetaMethod removes them.
  const SQInteger base = _top - nparams;
  if (sq_type(closure) == OT_NATIVECLOSURE)
  {
    // A native function that does not accept these arguments counts as declining. The check may
    // record an error, so the previous one is put back.
    SQObjectPtr saved = lastError;
    if (!NativeAccepts(_nativeclosure(closure), nparams, base))
    {
      lastError = saved;
      return MM_ABSENT;
    }
  }
  // Cleared first, so that a failure that records nothing (a metamethod slot
  // holding something that cannot be called) reads as declining.
  SQObjectPtr saved = lastError, res;
  lastError.Null();
  const bool ok = Call(closure, nparams, base, res, SQFalse);
  if (ok || sq_type(lastError) == OT_NULL)
  {
    // What a successful call recorded (a division by zero) stays.
    if (sq_type(lastError) == OT_NULL) lastError = saved;
    if (!ok) return MM_ABSENT;
    outres = res;
    return MM_DONE;
  }
  // The error stays in lastError for the caller to pass on, and outres is not written.
  return MM_FAILED;
}

SQVM::MetaResult SQVM::TryMetaMethod(SQDelegable *del, SQMetaMethod mm, SQInteger nparams, SQObjectPtr &outres)
{
  SQObjectPtr closure;
  MetaResult r = MM_ABSENT;
  if (del->GetMetaMethod(this, mm, closure)) r = CallDeclinable(closure, nparams, outres);
  // The arguments are popped on every outcome, including when no metamethod exists. Callers push
  // exactly nparams values and must not pop them again.
  Pop(nparams);
  return r;
}

bool SQVM::CallMetaMethod(SQDelegable *del, SQMetaMethod mm, SQInteger nparams, SQObjectPtr &outres)
{
  // Folds failure and absence into one false, for callers that have a default answer for both,
  // such as ToString and TypeOf.
  return TryMetaMethod(del, mm, nparams, outres) == MM_DONE;
}

bool SQVM::ArithMetaMethod(SQInteger op, const SQObjectPtr &o1, const SQObjectPtr &o2, SQObjectPtr &dest)
{
  SQMetaMethod mm;
  switch (op)
  {
    case '+':
      mm = MT_ADD;
      break;
    case '-':
      mm = MT_SUB;
      break;
    case '*':
      mm = MT_MUL;
      break;
    case '/':
      mm = MT_DIV;
      break;
    case '%':
      mm = MT_MODULO;
      break;
    default:
      return false;
  }
  metaFailed = false;
  // Only the left operand is consulted: `t + 1` can reach the _add of t, but `1 + t` cannot.
  if (!is_delegable(o1) || !_delegable(o1)->_delegate) return false;
  SQObjectPtr a = o1, b = o2;
  Reserve(2);
  Push(a);
  Push(b);
  const MetaResult r = TryMetaMethod(_delegable(a), mm, 2, dest);
  // Lets ARITH_OP keep the metamethod's own error and not report a type mismatch over it.
  metaFailed = r == MM_FAILED;
  return r == MM_DONE;
}

bool SQVM::DELEGATE_OP(SQObjectPtr &trg, const SQObjectPtr &o1, const SQObjectPtr &o2)
{
  if (sq_type(o1) != OT_TABLE)
  {
    Raise_Error("delegating a '%s'", GetTypeName(o1));
    return false;
  }
  switch (sq_type(o2))
  {
    case OT_TABLE:
      // A cycle has to be refused because ChainGet and ChainSet follow delegates until they meet a
      // null; in a ring they might not end.
      if (!_table(o1)->SetDelegate(_table(o2)))
      {
        Raise_Error("delegate cycle detected");
        return false;
      }
      break;
    case OT_NULL:
      _table(o1)->SetDelegate(nullptr);
      break;
    default:
      Raise_Error("using '%s' as delegate", GetTypeName(o2));
      return false;
  }
  trg = o1;
  return true;
}

bool SQVM::GETPARENT_OP(const SQObjectPtr &o, SQObjectPtr &target)
{
  switch (sq_type(o))
  {
    case OT_CLASS:
      // No base or no delegate is a valid answer, given as null. Only types without the notion of
      // a parent raise an error.
      if (_class(o)->_base)
        target = _class(o)->_base;
      else
        target.Null();
      return true;
    case OT_TABLE:
      if (_table(o)->_delegate)
        target = _table(o)->_delegate;
      else
        target.Null();
      return true;
    default:
      Raise_Error("the %s type doesn't have a parent slot", GetTypeName(o));
      return false;
  }
}

bool SQVM::GETVARGV_OP(SQObjectPtr &target, const SQObjectPtr &index, CallInfo *ci)
{
  if (!ci->varargs.size)
  {
    Raise_Error("the function doesn't have var args");
    return false;
  }
  SQInteger idx;
  if (!sq_numeric_index(index, idx))
  {
    Raise_Error("indexing 'vargv' with %s", GetTypeName(index));
    return false;
  }
  // The unsigned cast turns a negative index into a huge one, so a single comparison rejects both
  // ends.
  if (SQUnsignedInteger(idx) >= ci->varargs.size)
  {
    Raise_Error("vargv index out of range");
    return false;
  }
  // The frames share one vararg stack, and each call owns a range of it. With base 4, index 1
  // reads entry 5.
  target = varargStack[ci->varargs.base + SQUnsignedInteger(idx)];
  return true;
}

bool SQVM::CLOSURE_OP(SQObjectPtr &target, SQFunctionProto *func)
{
  SQObjectPtr fobj(func); // the enclosing prototype keeps it, but a Get below may run scripts
  SQObjectPtr ncobj(SQClosure::Create(sharedState, func));
  SQClosure *nc = _closure(ncobj);
  // The captured values must be appended in declaration order, since an inner function refers to
  // them by position in its SQ_OUTER_OUTER case.
  for (SQInteger i = 0; i < func->_noutervalues; i++)
  {
    const SQOuterVar &v = func->_outervalues[i];
    switch (v.kind)
    {
      case SQ_OUTER_LOCAL:
        // The source is a register of the enclosing frame. Its value is copied now, so a later
        // assignment to that local is not seen by the closure.
        nc->_outervalues.push_back(valueStack[_stackbase + _integer(v.src)]);
        break;
      case SQ_OUTER_OUTER:
        // The value was already captured by the function that is running, so it is taken from that
        // closure's own list.
        nc->_outervalues.push_back(_closure(currentFrame->closure)->_outervalues[SQUnsignedInteger(_integer(v.src))]);
        break;
      case SQ_OUTER_GLOBAL:
      {
        // The name is looked up on the current `this` with the root table as fallback. A name that
        // cannot be found makes the whole closure fail, and target stays unchanged.
        SQObjectPtr self = valueStack[_stackbase], name = v.src, val;
        if (!Get(self, name, val, false, true))
        {
          Raise_LookupError(name);
          return false;
        }
        nc->_outervalues.push_back(val);
        break;
      }
    }
  }
  // Read the default values before the caller stores the closure: its target
  // register may be one of them.
  for (SQInteger i = 0; i < func->_ndefaultparams; i++)
    nc->_defaultparams.push_back(valueStack[_stackbase + func->_defaultparams[i]]);
  target = ncobj;
  return true;
}

bool SQVM::CLASS_OP(SQObjectPtr &target, SQInteger baseclass, SQInteger attributes)
{
  SQClass *base = nullptr;
  SQObjectPtr baseobj, attrs;
  // A register of -1 means there is no base class, and SQ_NO_REG likewise means no attributes,
  // which leaves attrs null.
  if (baseclass != -1)
  {
    baseobj = valueStack[_stackbase + baseclass];
    if (sq_type(baseobj) != OT_CLASS)
    {
      Raise_Error("trying to inherit from a %s", GetTypeName(baseobj));
      return false;
    }
    base = _class(baseobj);
  }
  if (attributes != SQ_NO_REG) attrs = valueStack[_stackbase + attributes];
  SQObjectPtr cls(SQClass::Create(sharedState, base));
  // _inherited runs with the new class as its `this` and the attributes as its argument; what it
  // returns is not used.
  if (sq_type(_class(cls)->_metamethods[MT_INHERITED]) != OT_NULL)
  {
    SQObjectPtr mm = _class(cls)->_metamethods[MT_INHERITED], res;
    Reserve(2);
    Push(cls);
    Push(attrs);
    Call(mm, 2, _top - 2, res, SQFalse);
    Pop(2);
  }
  // The attributes are stored after the call, so _inherited has to take them from its argument and
  // not from the class.
  _class(cls)->_attributes = attrs;
  target = cls;
  return true;
}

bool SQVM::CreateClassInstance(SQClass *theclass, SQObjectPtr &inst, SQObjectPtr &constructor)
{
  inst = theclass->CreateInstance();
  SQObjectPtr idx;
  // The constructor may be stored as a method or as a field's default value, and both forms are
  // handled. Null tells the caller that the class has none. The cast gives the two arms of the
  // conditional a common type.
  if (theclass->_members && theclass->_members->Get(sharedState->_constructoridx, idx))
    constructor = _ismethod(idx) ? static_cast<const tagSQObject &>(theclass->_methods[_member_idx(idx)].val)
                                 : _realval(theclass->_defaultvalues[_member_idx(idx)].val);
  else
    constructor.Null();
  return true;
}
