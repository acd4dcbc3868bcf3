// SQTable: an open hash in one node array. Collision chains are threaded
// through the array; a free-node cursor walks from the top toward the start.
//
// Invariants:
//  - every key lies on the chain that starts at its main position
//    (hash & (_numofnodes - 1));
//  - a free node has a null key, a null value and no next link; a node
//    emptied by Remove keeps its next link until the next rebuild;
//  - the node at _firstfree is free whenever no insertion is under way.
//
// Array form: while every key is an integer in 0.._numofnodes-1, each sits
// in its own main position with no chain, so the node array is fully given
// by which of those keys are present. The table then keeps only the values,
// _slots[k] for key k (a free slot has the type word 0), and _freeslot, the
// index of the node the cursor would be at; _nodes is null. Growth, shrink,
// iteration and the cursor follow the node array exactly, so nothing outside
// can tell the forms apart; the first key that would not sit in its own
// slot turns the table into nodes (in place), and a rebuild that finds only
// such keys turns it back.
#pragma once

#include "sqObject.h"
#include "sqString.h"

inline SQHash HashObj(const tagSQObject &key)
{
  // Member and global names first, without the switch's table jump.
  if (sq_type(key) == OT_STRING) [[likely]]
    return _string(key)->_hash;
  switch (sq_type(key))
  {
    case OT_STRING:
      return _string(key)->_hash;
    case OT_FLOAT:
      return SQHash(sq_float_to_integer(_float(key)));
    case OT_BOOL:
    case OT_INTEGER:
    case OT_INT64:
      return key._unVal.raw;
    default:
      return SQHash(SQInteger(key._unVal.raw) >> 3);
  }
}

struct SQTable : public SQDelegable
{
  struct _HashNode
  {
    SQObjectPtr val;
    SQObjectPtr key;
    _HashNode *next = nullptr;
  };

  static SQTable *Create(SQSharedState *ss, SQInteger nInitialSize);
  SQTable *Clone();
  void Release() override;
  void Mark(SQCollectable **chain) override;
  void Finalize() override;

  // What Get would store for `key` (the target of a weak reference), or null.
  const tagSQObject *FindValue(const tagSQObject &key) const
  {
    const SQObjectPtr *s = Find(key);
    return s ? &_realval(*s) : nullptr;
  }
  // FindValue for a key the caller reads again and again (a literal name):
  // the node that last answered a string key is tried first. It needs no
  // invalidation when keys move or go, since its key is compared; only the
  // node array itself must not go away under it (see DropHint).
  __attribute__((always_inline)) const tagSQObject *FindValueHinted(const tagSQObject &key) const
  {
    if (sq_type(key) != OT_STRING) return FindValue(key);
    const _HashNode *h = _hint;
    if (h->key._unVal.raw == key._unVal.raw && h->key._type == OT_STRING) return &_realval(h->val);
    if (_slots) return nullptr; // the array form holds integer keys only
    _HashNode *n = _Get(key, _string(key)->_hash & SQHash(_numofnodes - 1));
    if (!n) return nullptr;
    _hint = n;
    return &_realval(n->val);
  }
  bool Get(const SQObjectPtr &key, SQObjectPtr &val)
  {
    const SQObjectPtr *s = Find(key);
    if (!s) return false;
    val = _realval(*s);
    return true;
  }
  // The stored value of `key` (a weak reference as stored), or null: Get in
  // line, for the interpreter's and the instances' lookups.
  __attribute__((always_inline)) SQObjectPtr *Find(const tagSQObject &key) const
  {
    if (sq_type(key) == OT_NULL) return nullptr;
    if (_slots)
    {
      SQObjectPtr *s = _Slot(key);
      return s && SlotUsed(*s) ? s : nullptr;
    }
    _HashNode *n = _Get(key, HashObj(key) & SQHash(_numofnodes - 1));
    return n ? &n->val : nullptr;
  }
  bool Set(const SQObjectPtr &key, const SQObjectPtr &val);
  void NewSlot(const SQObjectPtr &key, const SQObjectPtr &val);
  void Remove(const SQObjectPtr &key);
  SQInteger Next(bool getweakrefs, const SQObjectPtr &refpos, SQObjectPtr &outkey, SQObjectPtr &outval);
  void Clear();
  void Rehash(bool force);
  SQInteger CountUsed() const { return _usednodes; }

  // The array form's slot of `key`, or null when the key is not an integer
  // of the slot range.
  SQObjectPtr *_Slot(const tagSQObject &key) const
  {
    return sq_type(key) == OT_INTEGER && SQUnsignedInteger(_integer(key)) < SQUnsignedInteger(_numofnodes)
               ? &_slots[_integer(key)]
               : nullptr;
  }
  static bool SlotUsed(const SQObjectPtr &s) { return s._type != SQObjectType(0); }

  __attribute__((always_inline)) _HashNode *_Get(const tagSQObject &key, SQHash hash) const
  {
    _HashNode *n = &_nodes[hash];
    do {
      if (n->key._unVal.raw == key._unVal.raw && n->key._type == key._type) return n;
    } while ((n = n->next) != nullptr);
    return nullptr;
  }

  _HashNode *_firstfree = nullptr;
  _HashNode *_nodes = nullptr;
  SQInteger _numofnodes = 0;
  SQInteger _usednodes = 0;
  // The array form (see above): values by key, the cursor's node and the
  // byte size of the block (at least 16 bytes a slot; 40 bytes a node make
  // the block big enough to turn into nodes in place).
  SQObjectPtr *_slots = nullptr;
  SQInteger _freeslot = 0;
  SQUnsignedInteger _slotbytes = 0;

  // Points into _nodes, or at a shared node whose null key matches nothing,
  // so the hinted lookup needs no null test.
  mutable const _HashNode *_hint = &kNoHint;
  static const _HashNode kNoHint;

private:
  // Before the node array is freed or replaced.
  void DropHint() { _hint = &kNoHint; }
  SQTable(SQSharedState *ss, SQInteger nInitialSize);
  ~SQTable() override;
  void AllocNodes(SQInteger nSize);
  // Stores a key known to be absent; false when no free node is left (the key
  // then sits in the array with a null value and the caller rebuilds).
  bool InsertAbsent(const SQObjectPtr &key, const SQObjectPtr &val);

  enum class SlotInsert
  {
    done,    // stored (or replaced)
    rebuild, // stored with a null value, no free node left: Rehash(true) and retry
    nodes,   // the key would not sit in its own slot: turn into nodes first
  };
  SlotInsert SlotNewSlot(const SQObjectPtr &key, const SQObjectPtr &val);
  // The size Rehash(force) rebuilds at, or 0 when it does nothing.
  SQInteger RehashSize(bool force) const;
  void SlotsRebuild(SQInteger nSize);
  void SlotsToNodes();
  bool NodesFitSlots(SQInteger nSize) const;
  void NodesToSlots(SQInteger nSize);
  void FreeSlot(SQObjectPtr &s);
  // Nulls every key and value (frees every slot), leaving the count and the
  // chains as they are.
  void NullEntries();
};
