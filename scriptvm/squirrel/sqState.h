// SQSharedState: what all machines opened from one sq_open share (string and
// reference tables, registry, constants, metamethod names, default delegates,
// the collectable chain, the root machine, callbacks and the scratch pad),
// the reference table for host references, and the cycle collector.
#pragma once

#include "sqObject.h"

struct StringTable;
struct SQTable;

// Counted references held by native code from outside the machine; its
// objects are roots of every collection.
struct RefTable
{
  struct RefNode
  {
    SQObjectPtr obj;
    SQUnsignedInteger refs = 0;
    RefNode *next = nullptr;
  };

  RefTable();
  ~RefTable();
  void AddRef(tagSQObject &obj);
  bool Release(tagSQObject &obj);
  void Mark(SQCollectable **chain);
  void Finalize();

  SQUnsignedInteger _numofslots = 0;
  SQUnsignedInteger _slotused = 0;
  RefNode *_nodes = nullptr;
  RefNode *_freelist = nullptr;
  RefNode **_buckets = nullptr;

private:
  RefNode *Get(tagSQObject &obj, SQHash &mainpos, RefNode **prev, bool add);
  RefNode *Add(SQHash mainpos, tagSQObject &obj);
  void Resize(SQUnsignedInteger size);
  void AllocNodes(SQUnsignedInteger size);
};

// Appends one type mask per argument position; false on a malformed text.
bool CompileTypemask(sqvector<SQInteger> &res, const SQChar *typemask);
// The arrays' "append" and "push" (the execute loop recognises it).
SQInteger sq_array_append_native(HSQUIRRELVM v);

struct SQSharedState
{
  SQSharedState();
  ~SQSharedState();
  void Init();

  SQChar *GetScratchPad(SQInteger size);
  SQChar *GetScratchPadRealloc(SQInteger size);
  SQInteger GetMetaMethodIdxByName(const SQObjectPtr &name);

  static void MarkObject(const SQObjectPtr &o, SQCollectable **chain);
  SQInteger CollectGarbage(SQVM *vm);

  sqvector<SQObjectPtr> *_metamethods = nullptr;
  SQObjectPtr _metamethodsmap;
  sqvector<SQObjectPtr> *_systemstrings = nullptr;
  StringTable *_stringtable = nullptr;
  RefTable _refs_table;
  SQObjectPtr _registry;
  SQObjectPtr _consts;
  SQObjectPtr _constructoridx;
  SQCollectable *_gc_chain = nullptr;
  SQObjectPtr _root_vm;
  SQObjectPtr _table_default_delegate;
  SQObjectPtr _array_default_delegate;
  SQObjectPtr _string_default_delegate;
  SQObjectPtr _number_default_delegate;
  SQObjectPtr _generator_default_delegate;
  SQObjectPtr _closure_default_delegate;
  SQObjectPtr _thread_default_delegate;
  SQObjectPtr _class_default_delegate;
  SQObjectPtr _instance_default_delegate;
  SQObjectPtr _weakref_default_delegate;
  SQCOMPILERERROR _compilererrorhandler = nullptr;
  SQPRINTFUNCTION _printfunc = nullptr;
  bool _debuginfo = false;
  bool _notifyallexceptions = false;
  SQChar *_scratchpad = nullptr;
  SQInteger _scratchpadsize = 0;

  static SQRegFunction _table_default_delegate_funcz[];
  static SQRegFunction _array_default_delegate_funcz[];
  static SQRegFunction _string_default_delegate_funcz[];
  static SQRegFunction _number_default_delegate_funcz[];
  static SQRegFunction _generator_default_delegate_funcz[];
  static SQRegFunction _closure_default_delegate_funcz[];
  static SQRegFunction _thread_default_delegate_funcz[];
  static SQRegFunction _class_default_delegate_funcz[];
  static SQRegFunction _instance_default_delegate_funcz[];
  static SQRegFunction _weakref_default_delegate_funcz[];

private:
  void SweepChain();
};

// One default delegate: a table of native closures built from `list`; null
// when a type mask of the list is malformed.
SQTable *CreateDefaultDelegate(SQSharedState *ss, SQRegFunction *list);

#define _ss(vm) ((vm)->sharedState)
#define _sp(s) (_sharedstate->GetScratchPad(s))
