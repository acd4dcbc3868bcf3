// Table operations: lookup, insertion with node relocation, growth and shrink,
// iteration in node order, clone and clear.
#include "sqTable.h"
#include "sqState.h"

#include <new>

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
  AllocNodes(pow2size);
  _usednodes = 0;
  _delegate = nullptr;
  sq_chain_add(this, ss);
}

SQTable::~SQTable()
{
  SetDelegate(nullptr);
  sq_chain_remove(this);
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
  _HashNode *nodes = static_cast<_HashNode *>(sq_vm_malloc(sq_block_size(0, sizeof(_HashNode), SQUnsignedInteger(nSize))));
  for (SQInteger i = 0; i < nSize; i++) new (&nodes[i]) _HashNode;
  _numofnodes = nSize;
  _nodes = nodes;
  _firstfree = &_nodes[_numofnodes - 1];
}

bool SQTable::Get(const SQObjectPtr &key, SQObjectPtr &val)
{
  if (sq_type(key) == OT_NULL) return false;
  _HashNode *n = _Get(key, HashObj(key) & SQHash(_numofnodes - 1));
  if (!n) return false;
  val = _realval(n->val);
  return true;
}

bool SQTable::Set(const SQObjectPtr &key, const SQObjectPtr &val)
{
  if (sq_type(key) == OT_NULL) return false;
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

void SQTable::Rehash(bool force)
{
  SQInteger oldsize = _numofnodes;
  SQInteger count = oldsize < 4 ? 4 : oldsize;
  SQInteger nelems = _usednodes;
  _HashNode *nold = _nodes;
  if (nelems >= count - count / 4)
    AllocNodes(count * 2);
  else if (nelems <= count / 4 && oldsize > 4)
    AllocNodes(count / 2);
  else if (force)
    AllocNodes(count);
  else
    return;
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

void SQTable::Clear()
{
  for (SQInteger i = 0; i < _numofnodes; i++)
  {
    _nodes[i].key.Null();
    _nodes[i].val.Null();
  }
  _usednodes = 0;
  Rehash(true);
}

void SQTable::Finalize()
{
  for (SQInteger i = 0; i < _numofnodes; i++)
  {
    _nodes[i].key.Null();
    _nodes[i].val.Null();
  }
  SetDelegate(nullptr);
}

void SQTable::Mark(SQCollectable **chain)
{
  // Down the delegate chain in a loop, however long it is.
  for (SQTable *t = this; t && sq_mark_begin(t); t = t->_delegate)
  {
    for (SQInteger i = 0; i < t->_numofnodes; i++)
    {
      SQSharedState::MarkObject(t->_nodes[i].key, chain);
      SQSharedState::MarkObject(t->_nodes[i].val, chain);
    }
    sq_mark_finish(t, chain);
  }
}
