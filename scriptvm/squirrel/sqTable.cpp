// Table operations: lookup, insertion with node relocation, growth and shrink,
// iteration in node order, clone and clear, each on the node array and on
// the array form that stands for it (see sqTable.h).
#include "sqTable.h"
#include "sqState.h"

#include <new>
#include <string.h>

const SQTable::_HashNode SQTable::kNoHint;

SQTable *SQTable::Create(SQSharedState *ss, SQInteger nInitialSize)
{
  return new (sq_vm_malloc(sizeof(SQTable))) SQTable(ss, nInitialSize);
}

SQTable::SQTable(SQSharedState *ss, SQInteger nInitialSize)
{
  SQInteger pow2size = 4;
  if (nInitialSize >= 5)
  {
    // The cap keeps the doubling and the byte size of the node array from
    // overflowing; an array that large cannot be allocated anyway.
    const SQInteger maxNodes = SQInteger(1) << 57;
    pow2size = 8;
    while (pow2size < nInitialSize && pow2size < maxNodes) pow2size <<= 1;
  }
  // An empty table is in the array form, in a block the size of its node
  // array, so that the first other key turns it into nodes without moving.
  _slotbytes = sq_block_size(0, sizeof(_HashNode), SQUnsignedInteger(pow2size));
  _slots = static_cast<SQObjectPtr *>(sq_vm_malloc(_slotbytes));
  memset(static_cast<void *>(_slots), 0, size_t(pow2size) * sizeof(SQObjectPtr));
  _numofnodes = pow2size;
  _freeslot = pow2size - 1;
  _usednodes = 0;
  _delegate = nullptr;
  sq_chain_add(this, ss);
}

SQTable::~SQTable()
{
  SetDelegate(nullptr);
  sq_chain_remove(this);
  if (_slots)
  {
    for (SQInteger i = 0; i < _numofnodes; i++) FreeSlot(_slots[i]);
    sq_vm_free(_slots, _slotbytes);
    return;
  }
  for (SQInteger i = 0; i < _numofnodes; i++) _nodes[i].~_HashNode();
  sq_vm_free(_nodes, _numofnodes * sizeof(_HashNode));
}

void SQTable::Release()
{
  this->~SQTable();
  sq_vm_free(this, sizeof(SQTable));
}

void SQTable::AllocNodes(SQInteger nSize)
{
  DropHint();
  _HashNode *nodes = static_cast<_HashNode *>(sq_vm_malloc(sq_block_size(0, sizeof(_HashNode), SQUnsignedInteger(nSize))));
  for (SQInteger i = 0; i < nSize; i++) new (&nodes[i]) _HashNode;
  _numofnodes = nSize;
  _nodes = nodes;
  _firstfree = &_nodes[_numofnodes - 1];
}

void SQTable::FreeSlot(SQObjectPtr &s)
{
  SQObjectType t = s._type;
  SQObjectValue v = s._unVal;
  s._type = SQObjectType(0);
  s._unVal.raw = 0;
  sq_obj_release(t, v);
}

bool SQTable::Set(const SQObjectPtr &key, const SQObjectPtr &val)
{
  if (sq_type(key) == OT_NULL) return false;
  if (_slots)
  {
    SQObjectPtr *s = _Slot(key);
    if (!s || !SlotUsed(*s)) return false;
    *s = val;
    return true;
  }
  _HashNode *n = _Get(key, HashObj(key) & SQHash(_numofnodes - 1));
  if (!n) return false;
  n->val = val;
  return true;
}

void SQTable::NewSlot(const SQObjectPtr &key, const SQObjectPtr &val)
{
  if (sq_type(key) == OT_NULL) [[unlikely]]
  {
    SQ_ASSERT_AT("NewSlot", "type(key) != OT_NULL");
    return;
  }
  for (;;)
  {
    if (_slots)
    {
      SlotInsert r = SlotNewSlot(key, val);
      if (r == SlotInsert::done) return;
      if (r == SlotInsert::rebuild)
      {
        Rehash(true);
        continue;
      }
      SlotsToNodes();
    }
    if (_HashNode *n = _Get(key, HashObj(key) & SQHash(_numofnodes - 1)))
    {
      n->val = val;
      return;
    }
    if (InsertAbsent(key, val)) return;
    // No free node left: the rebuild carries the key just stored (with a null
    // value), so the next round finds it and stores the value.
    Rehash(true);
  }
}

bool SQTable::InsertAbsent(const SQObjectPtr &key, const SQObjectPtr &val)
{
  _HashNode *mp = &_nodes[HashObj(key) & SQHash(_numofnodes - 1)];
  if (sq_type(mp->key) != OT_NULL)
  {
    _HashNode *n = _firstfree;
    _HashNode *othern = &_nodes[HashObj(mp->key) & SQHash(_numofnodes - 1)];
    if (mp > n && othern != mp)
    {
      // The occupant of mp is a guest from another chain: move it to the
      // free node and give mp to the new key.
      while (othern->next != mp)
      {
        if (!othern->next) [[unlikely]]
        {
          SQ_ASSERT_AT("NewSlot", "othern->next != NULL");
          return true;
        }
        othern = othern->next;
      }
      othern->next = n;
      n->key = mp->key;
      n->val = mp->val;
      n->next = mp->next;
      mp->key.Null();
      mp->val.Null();
      mp->next = nullptr;
    }
    else
    {
      n->next = mp->next;
      mp->next = n;
      mp = n;
    }
  }
  mp->key = key;
  for (;;)
  {
    if (sq_type(_firstfree->key) == OT_NULL && _firstfree->next == nullptr)
    {
      mp->val = val;
      _usednodes++;
      return true;
    }
    if (_firstfree == _nodes) return false;
    _firstfree--;
  }
}

// NewSlot on the array form, step for step as on the node array it stands for.
SQTable::SlotInsert SQTable::SlotNewSlot(const SQObjectPtr &key, const SQObjectPtr &val)
{
  if (sq_type(key) != OT_INTEGER) return SlotInsert::nodes;
  const SQInteger k = _integer(key);
  if (SQObjectPtr *s = _Slot(key))
  {
    if (SlotUsed(*s))
    {
      *s = val;
      return SlotInsert::done;
    }
    // Its main position is its own slot, and free.
    *s = _null_;
    for (;;)
    {
      if (!SlotUsed(_slots[_freeslot]))
      {
        *s = val;
        _usednodes++;
        return SlotInsert::done;
      }
      if (_freeslot == 0) return SlotInsert::rebuild;
      _freeslot--;
    }
  }
  // A key outside the slots lands in the free slot of its main position and
  // stays an array only when that fills the last free node and the rebuild
  // that follows doubles the table to cover the key: the last key of a
  // dense run that starts at 1.
  const SQInteger n = _numofnodes;
  const SQInteger mp = SQInteger(SQHash(k) & SQHash(n - 1));
  if (mp != _freeslot || k < n || k >= 2 * n || RehashSize(true) != 2 * n) return SlotInsert::nodes;
  for (SQInteger i = 0; i < mp; i++)
    if (!SlotUsed(_slots[i])) return SlotInsert::nodes;
  SlotsRebuild(2 * n);
  _slots[k] = val;
  _usednodes++;
  if (_freeslot == k)
    while (_freeslot > 0 && SlotUsed(_slots[_freeslot])) _freeslot--;
  return SlotInsert::done;
}

SQInteger SQTable::RehashSize(bool force) const
{
  SQInteger oldsize = _numofnodes;
  SQInteger count = oldsize < 4 ? 4 : oldsize;
  SQInteger nelems = _usednodes;
  if (nelems >= count - count / 4) return count * 2;
  if (nelems <= count / 4 && oldsize > 4) return count / 2;
  return force ? count : 0;
}

// The array form rebuilt at nSize, as the node array would be: every key in
// its own slot (the caller made sure they all fit), the count recounted and
// the cursor at the last free node.
void SQTable::SlotsRebuild(SQInteger nSize)
{
  const SQInteger oldsize = _numofnodes;
  const SQUnsignedInteger need = sq_block_size(0, sizeof(SQObjectPtr), SQUnsignedInteger(nSize));
  if (_slotbytes < need || _slotbytes > sq_block_size(0, sizeof(_HashNode), SQUnsignedInteger(nSize)))
  {
    _slots = static_cast<SQObjectPtr *>(sq_vm_realloc(_slots, _slotbytes, need));
    _slotbytes = need;
  }
  if (nSize > oldsize) memset(static_cast<void *>(_slots + oldsize), 0, size_t(nSize - oldsize) * sizeof(SQObjectPtr));
  _numofnodes = nSize;
  _usednodes = 0;
  _freeslot = -1;
  for (SQInteger i = 0; i < nSize; i++)
  {
    if (SlotUsed(_slots[i]))
      _usednodes++;
    else
      _freeslot = i;
  }
  // A rebuild never fills every node: nSize is above the count.
  if (_freeslot < 0) _freeslot = 0;
}

// Turns the array form into the node array it stands for, in its own block:
// from the top down, so that each node is written over slots already moved.
void SQTable::SlotsToNodes()
{
  const SQInteger n = _numofnodes;
  const SQUnsignedInteger need = sq_block_size(0, sizeof(_HashNode), SQUnsignedInteger(n));
  if (_slotbytes < need)
  {
    _slots = static_cast<SQObjectPtr *>(sq_vm_realloc(_slots, _slotbytes, need));
    _slotbytes = need;
  }
  char *block = reinterpret_cast<char *>(_slots);
  for (SQInteger i = n - 1; i >= 0; i--)
  {
    tagSQObject v;
    memcpy(static_cast<void *>(&v), block + size_t(i) * sizeof(SQObjectPtr), sizeof(v));
    _HashNode *node = new (block + size_t(i) * sizeof(_HashNode)) _HashNode;
    if (v._type == SQObjectType(0)) continue;
    node->key = SQObjectPtr(i);
    // The count moves with the value.
    node->val._type = v._type;
    node->val._unVal = v._unVal;
  }
  _nodes = reinterpret_cast<_HashNode *>(block);
  _firstfree = &_nodes[_freeslot];
  _slots = nullptr;
  _slotbytes = 0;
}

bool SQTable::NodesFitSlots(SQInteger nSize) const
{
  for (SQInteger i = 0; i < _numofnodes; i++)
  {
    const SQObjectPtr &k = _nodes[i].key;
    if (sq_type(k) == OT_NULL) continue;
    if (sq_type(k) != OT_INTEGER || SQUnsignedInteger(_integer(k)) >= SQUnsignedInteger(nSize)) return false;
  }
  return true;
}

// The rebuild of a node array whose keys all fit the slots of nSize: each
// would land in its own main position, so the array form is that rebuild.
void SQTable::NodesToSlots(SQInteger nSize)
{
  const SQUnsignedInteger bytes = sq_block_size(0, sizeof(SQObjectPtr), SQUnsignedInteger(nSize));
  DropHint();
  SQObjectPtr *slots = static_cast<SQObjectPtr *>(sq_vm_malloc(bytes));
  memset(static_cast<void *>(slots), 0, size_t(bytes));
  _HashNode *nold = _nodes;
  const SQInteger oldsize = _numofnodes;
  for (SQInteger i = 0; i < oldsize; i++)
  {
    _HashNode &old = nold[i];
    if (sq_type(old.key) != OT_NULL)
    {
      SQObjectPtr &s = slots[_integer(old.key)];
      s._type = old.val._type;
      s._unVal = old.val._unVal;
      // The count moved to the slot.
      old.val._type = OT_NULL;
      old.val._unVal.raw = 0;
    }
    old.~_HashNode();
  }
  sq_vm_free(nold, oldsize * sizeof(_HashNode));
  _nodes = nullptr;
  _firstfree = nullptr;
  _slots = slots;
  _slotbytes = bytes;
  _numofnodes = nSize;
  SlotsRebuild(nSize);
}

void SQTable::Rehash(bool force)
{
  const SQInteger nsize = RehashSize(force);
  if (!nsize) return;
  if (_slots)
  {
    bool fits = true;
    for (SQInteger i = nsize; i < _numofnodes && fits; i++) fits = !SlotUsed(_slots[i]);
    if (fits)
    {
      SlotsRebuild(nsize);
      return;
    }
    SlotsToNodes();
  }
  if (NodesFitSlots(nsize))
  {
    NodesToSlots(nsize);
    return;
  }
  SQInteger oldsize = _numofnodes;
  _HashNode *nold = _nodes;
  AllocNodes(nsize);
  _usednodes = 0;
  // One pass over the old array. Its keys are distinct, so each goes straight
  // to insertion without a lookup; the order is that of NewSlot.
  for (SQInteger i = 0; i < oldsize; i++)
  {
    _HashNode &old = nold[i];
    if (sq_type(old.key) != OT_NULL && !InsertAbsent(old.key, old.val))
    {
      Rehash(true);
      NewSlot(old.key, old.val);
    }
    old.~_HashNode();
  }
  sq_vm_free(nold, oldsize * sizeof(_HashNode));
}

void SQTable::Remove(const SQObjectPtr &key)
{
  if (sq_type(key) == OT_NULL) return;
  if (_slots)
  {
    SQObjectPtr *s = _Slot(key);
    if (!s || !SlotUsed(*s)) return;
    FreeSlot(*s);
    _usednodes--;
    Rehash(false);
    return;
  }
  _HashNode *n = _Get(key, HashObj(key) & SQHash(_numofnodes - 1));
  if (!n) return;
  n->key.Null();
  n->val.Null();
  _usednodes--;
  Rehash(false);
}

SQInteger SQTable::Next(bool getweakrefs, const SQObjectPtr &refpos, SQObjectPtr &outkey, SQObjectPtr &outval)
{
  SQInteger idx = TranslateIndex(refpos);
  if (idx < 0) [[unlikely]]
  {
    SQ_ASSERT_AT("Next", "idx >= 0");
    return -1;
  }
  if (_slots)
  {
    for (; idx < _numofnodes; idx++)
    {
      const SQObjectPtr &s = _slots[idx];
      if (!SlotUsed(s)) continue;
      outkey = idx;
      outval = getweakrefs ? static_cast<const tagSQObject &>(s) : _realval(s);
      return idx + 1;
    }
    return -1;
  }
  for (; idx < _numofnodes; idx++)
  {
    _HashNode &n = _nodes[idx];
    if (sq_type(n.key) == OT_NULL) continue;
    outkey = n.key;
    outval = getweakrefs ? static_cast<const tagSQObject &>(n.val) : _realval(n.val);
    return idx + 1;
  }
  return -1;
}

SQTable *SQTable::Clone()
{
  SQTable *nt = Create(_sharedstate, _numofnodes);
  SQObjectPtr key, val;
  SQInteger ridx = 0;
  while ((ridx = Next(true, SQObjectPtr(ridx), key, val)) != -1) nt->NewSlot(key, val);
  nt->SetDelegate(_delegate);
  return nt;
}

void SQTable::NullEntries()
{
  if (_slots)
    for (SQInteger i = 0; i < _numofnodes; i++) FreeSlot(_slots[i]);
  else
    for (SQInteger i = 0; i < _numofnodes; i++)
    {
      _nodes[i].key.Null();
      _nodes[i].val.Null();
    }
}

void SQTable::Clear()
{
  NullEntries();
  _usednodes = 0;
  Rehash(true);
}

void SQTable::Finalize()
{
  NullEntries();
  SetDelegate(nullptr);
}

void SQTable::Mark(SQCollectable **chain)
{
  // Down the delegate chain in a loop, however long it is.
  for (SQTable *t = this; t && sq_mark_begin(t); t = t->_delegate)
  {
    if (t->_slots)
      for (SQInteger i = 0; i < t->_numofnodes; i++)
      {
        if (SlotUsed(t->_slots[i])) SQSharedState::MarkObject(t->_slots[i], chain);
      }
    else
      for (SQInteger i = 0; i < t->_numofnodes; i++)
      {
        SQSharedState::MarkObject(t->_nodes[i].key, chain);
        SQSharedState::MarkObject(t->_nodes[i].val, chain);
      }
    sq_mark_finish(t, chain);
  }
}
