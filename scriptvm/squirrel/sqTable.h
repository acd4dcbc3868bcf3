// SQTable: an open hash in one node array. Collision chains are threaded
// through the array; a free-node cursor walks from the top toward the start.
//
// Invariants:
//  - every key lies on the chain that starts at its main position
//    (hash & (_numofnodes - 1));
//  - a free node has a null key, a null value and no next link; a node
//    emptied by Remove keeps its next link until the next rebuild;
//  - the node at _firstfree is free whenever no insertion is under way.
#pragma once

#include "sqObject.h"
#include "sqString.h"

inline SQHash HashObj(const tagSQObject &key)
{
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

  bool Get(const SQObjectPtr &key, SQObjectPtr &val);
  bool Set(const SQObjectPtr &key, const SQObjectPtr &val);
  void NewSlot(const SQObjectPtr &key, const SQObjectPtr &val);
  void Remove(const SQObjectPtr &key);
  SQInteger Next(bool getweakrefs, const SQObjectPtr &refpos, SQObjectPtr &outkey, SQObjectPtr &outval);
  void Clear();
  void Rehash(bool force);
  SQInteger CountUsed() const { return _usednodes; }

  inline _HashNode *_Get(const tagSQObject &key, SQHash hash) const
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

private:
  SQTable(SQSharedState *ss, SQInteger nInitialSize);
  ~SQTable() override;
  void AllocNodes(SQInteger nSize);
  // Stores a key known to be absent; false when no free node is left (the key
  // then sits in the array with a null value and the caller rebuilds).
  bool InsertAbsent(const SQObjectPtr &key, const SQObjectPtr &val);
};
