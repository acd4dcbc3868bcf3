// Shared state: construction and teardown, metamethod and type names, default
// delegates, type masks, the scratch pad, the reference table and the cycle
// collector.
#include "sqState.h"
#include "sqArray.h"
#include "sqClass.h"
#include "sqClosure.h"
#include "sqString.h"
#include "sqTable.h"
#include "sqUserData.h"
#include "sqVm.h"

#include <kernel/log.h>

#include <new>
#include <string.h>

namespace
{
// Init copies these into _systemstrings in this order, so a position here is an index there:
// "null" is 0 and "string" is 4. Inserting a name in the middle shifts the ones after it.
const SQChar *const sq_type_names[] = {"null",  "table",       "array",    "closure",   "string", "userdata", "integer",  "int64",
                                       "float", "userpointer", "function", "generator", "thread", "class",    "instance", "bool"};
// The position of a name is its metamethod index: Init stores it in _metamethodsmap, "_add" as 0
// and "_sub" as 1. A list longer than MT_LAST does not compile, but a shorter one leaves null
// pointers at the end, which Init would pass to SQString::Create.
const SQChar *const sq_metamethod_names[MT_LAST] = {
    "_add", "_sub",  "_mul",    "_div",     "_unm",     "_modulo",   "_set",       "_get",       "_typeof", "_nexti",
    "_cmp", "_call", "_cloned", "_newslot", "_delslot", "_tostring", "_newmember", "_inherited", "_in"};

// Maps one mask letter to its type bits. 'n' accepts both integer and float, 'c' both script and
// native closures; -1 marks an unknown letter.
SQInteger sq_typemask_bits(SQChar c)
{
  switch (c)
  {
    case 'o':
      return _RT_NULL;
    case 'i':
      return _RT_INTEGER;
    case 'f':
      return _RT_FLOAT;
    case 'n':
      return _RT_FLOAT | _RT_INTEGER;
    case '6':
      return _RT_INT64;
    case 'b':
      return _RT_BOOL;
    case 's':
      return _RT_STRING;
    case 't':
      return _RT_TABLE;
    case 'a':
      return _RT_ARRAY;
    case 'u':
      return _RT_USERDATA;
    case 'c':
      return _RT_CLOSURE | _RT_NATIVECLOSURE;
    case 'g':
      return _RT_GENERATOR;
    case 'p':
      return _RT_USERPOINTER;
    case 'v':
      return _RT_THREAD;
    case 'y':
      return _RT_CLASS;
    case 'x':
      return _RT_INSTANCE;
    case 'r':
      return _RT_WEAKREF;
    default:
      return -1;
  }
}
} // namespace

// Appends one entry per parameter to res, so "t.i|f" gives the table bit, -1 for any type, and
// integer and float bits joined. Spaces may separate entries. On false, res keeps the entries
// pushed before the bad letter.
bool CompileTypemask(sqvector<SQInteger> &res, const SQChar *typemask)
{
  SQInteger mask = 0;
  for (SQInteger i = 0; typemask[i] != 0; i++)
  {
    SQChar c = typemask[i];
    if (c == ' ') continue;
    if (c == '.')
    {
      res.push_back(-1);
      mask = 0;
      continue;
    }
    SQInteger bits = sq_typemask_bits(c);
    if (bits < 0) return false;
    // Bits gather here across '|' and are pushed when a letter is not followed by one.
    mask |= bits;
    if (typemask[i + 1] == '|')
    {
      // Steps onto the '|' so that the loop's own increment lands on the next letter; a mask that
      // ends in '|' is refused.
      i++;
      if (typemask[i + 1] == 0) return false;
      continue;
    }
    res.push_back(mask);
    mask = 0;
  }
  return true;
}

// Builds a table of native closures from a list that ends at a null name. The returned table is a
// bare pointer with no reference taken here, so the caller must wrap it at once. A null typemask
// leaves the closure without compiled type checks; a malformed one makes the whole call return
// null.
SQTable *CreateDefaultDelegate(SQSharedState *ss, SQRegFunction *funcz)
{
  SQTable *t = SQTable::Create(ss, 0);
  for (SQInteger i = 0; funcz[i].name != nullptr; i++)
  {
    SQNativeClosure *nc = SQNativeClosure::Create(ss, funcz[i].f);
    // Keeps the closure alive until the table holds it, and frees it on the early return.
    SQObjectPtr hold(nc);
    nc->_nparamscheck = funcz[i].nparamscheck;
    SQObjectPtr name(SQString::Create(ss, funcz[i].name));
    nc->_name = name;
    if (funcz[i].typemask && !CompileTypemask(nc->_typecheck, funcz[i].typemask))
    {
      // Taking a reference and dropping it at scope end frees the half-filled table.
      SQObjectPtr drop(t);
      return nullptr;
    }
    t->NewSlot(name, hold);
  }
  return t;
}

// The lists of the default delegates are the base library's (sqDelegates.cpp).

SQSharedState::SQSharedState() = default;

namespace
{
// A list with a bad typemask becomes a null delegate rather than stopping Init.
SQObjectPtr sq_delegate_value(SQSharedState *ss, SQRegFunction *list)
{
  SQTable *t = CreateDefaultDelegate(ss, list);
  return t ? SQObjectPtr(t) : SQObjectPtr();
}
} // namespace

// The chain head and the string table must be set before the first Create, because new
// collectables link into the one and new strings are interned in the other. The three containers
// are built in sq_vm_malloc memory, so the destructor has to destroy and free them by hand with
// the same sizes.
void SQSharedState::Init()
{
  _scratchpad = nullptr;
  _scratchpadsize = 0;
  _gc_chain = nullptr;
  _stringtable = new (sq_vm_malloc(sizeof(StringTable))) StringTable;
  _metamethods = new (sq_vm_malloc(sizeof(sqvector<SQObjectPtr>))) sqvector<SQObjectPtr>;
  _systemstrings = new (sq_vm_malloc(sizeof(sqvector<SQObjectPtr>))) sqvector<SQObjectPtr>;
  _metamethodsmap = SQTable::Create(this, MT_LAST - 1);
  for (const SQChar *name : sq_type_names) _systemstrings->push_back(SQObjectPtr(SQString::Create(this, name)));
  for (const SQChar *name : sq_metamethod_names)
  {
    SQObjectPtr s(SQString::Create(this, name));
    _metamethods->push_back(s);
    _table(_metamethodsmap)->NewSlot(s, SQObjectPtr(SQInteger(_metamethods->size() - 1)));
  }
  _constructoridx = SQString::Create(this, "constructor");
  _registry = SQTable::Create(this, 0);
  _consts = SQTable::Create(this, 0);
  _table_default_delegate = sq_delegate_value(this, _table_default_delegate_funcz);
  _array_default_delegate = sq_delegate_value(this, _array_default_delegate_funcz);
  _string_default_delegate = sq_delegate_value(this, _string_default_delegate_funcz);
  _number_default_delegate = sq_delegate_value(this, _number_default_delegate_funcz);
  _closure_default_delegate = sq_delegate_value(this, _closure_default_delegate_funcz);
  _generator_default_delegate = sq_delegate_value(this, _generator_default_delegate_funcz);
  _thread_default_delegate = sq_delegate_value(this, _thread_default_delegate_funcz);
  _class_default_delegate = sq_delegate_value(this, _class_default_delegate_funcz);
  _instance_default_delegate = sq_delegate_value(this, _instance_default_delegate_funcz);
  _weakref_default_delegate = sq_delegate_value(this, _weakref_default_delegate_funcz);
}

// Finalizes what is left on the chain, so objects that hold each other in cycles let go and can be
// freed.
void SQSharedState::SweepChain()
{
  SQCollectable *t = _gc_chain;
  while (t)
  {
    // The extra reference keeps t alive while Finalize drops what it holds, which may include the
    // last path back to t. The next pointer is read only afterwards, since neighbours may have
    // left the chain meanwhile.
    t->_uiRef++;
    t->Finalize();
    SQCollectable *nx = t->_next;
    if (--t->_uiRef == 0) t->Release();
    t = nx;
  }
}

SQSharedState::~SQSharedState()
{
  if (!_stringtable) return; // never initialised
  _constructoridx.Null();
  // Emptying a table before dropping it breaks cycles through its contents; dropping the reference
  // alone would leave them alive.
  if (sq_type(_registry) == OT_TABLE) _table(_registry)->Finalize();
  if (sq_type(_consts) == OT_TABLE) _table(_consts)->Finalize();
  if (sq_type(_metamethodsmap) == OT_TABLE) _table(_metamethodsmap)->Finalize();
  _registry.Null();
  _consts.Null();
  _metamethodsmap.Null();
  while (!_systemstrings->empty())
  {
    _systemstrings->back().Null();
    _systemstrings->pop_back();
  }
  if (sq_type(_root_vm) == OT_THREAD) _thread(_root_vm)->Finalize();
  _root_vm.Null();
  _table_default_delegate.Null();
  _array_default_delegate.Null();
  _string_default_delegate.Null();
  _number_default_delegate.Null();
  _generator_default_delegate.Null();
  _closure_default_delegate.Null();
  _thread_default_delegate.Null();
  _class_default_delegate.Null();
  _instance_default_delegate.Null();
  _weakref_default_delegate.Null();
  // References held on behalf of the host go last, so that the sweep finds nothing still pinned by
  // the state itself.
  _refs_table.Finalize();
  SweepChain();
  if (_gc_chain)
  {
    __log_set_ctx("scriptvm/squirrel/sqState", __LINE__);
    logerr("_gc_chain=%p", static_cast<const void *>(_gc_chain));
    unsigned released = 0;
    // The cap ends the loop even if a release leaves the head of the chain in place.
    while (_gc_chain && released < SQ_MAX_CHAIN_RELEASES)
    {
      // Held from outside the machine after every reference inside it was
      // dropped: release it anyway so that the state can go.
      _gc_chain->_uiRef++;
      _gc_chain->Release();
      released++;
    }
    __log_set_ctx("scriptvm/squirrel/sqState", __LINE__);
    logerr("extra %u releases,  _gc_chain=%p", released, static_cast<const void *>(_gc_chain));
  }
  // The vectors go before the string table, because a string whose last reference is dropped
  // removes itself from that table.
  _systemstrings->~sqvector<SQObjectPtr>();
  sq_vm_free(_systemstrings, sizeof(sqvector<SQObjectPtr>));
  _metamethods->~sqvector<SQObjectPtr>();
  sq_vm_free(_metamethods, sizeof(sqvector<SQObjectPtr>));
  _stringtable->~StringTable();
  sq_vm_free(_stringtable, sizeof(StringTable));
  _stringtable = nullptr;
  if (_scratchpad) sq_vm_free(_scratchpad, SQUnsignedInteger(_scratchpadsize));
  _scratchpad = nullptr;
}

// Returns the index that Init stored, 1 for "_sub", or -1 for a name that is unknown or not a
// string.
SQInteger SQSharedState::GetMetaMethodIdxByName(const SQObjectPtr &name)
{
  if (sq_type(name) != OT_STRING) return -1;
  SQObjectPtr ret;
  if (_table(_metamethodsmap)->Get(name, ret)) return _integer(ret);
  return -1;
}

namespace
{
// Half again the request; a request too large to grow that way (which no
// allocation could satisfy) is taken as it is.
SQInteger sq_pad_grow(SQInteger size)
{
  // A request of 100 gives 150. The bound is two thirds of INT64_MAX, so the sum cannot overflow.
  return size <= INT64_MAX / 3 * 2 ? size + size / 2 : size;
}
} // namespace

// One buffer serves the whole state: a later call that resizes it invalidates the pointer, and the
// old contents are not carried over. A size of zero or less returns the current pad, which may be
// null.
SQChar *SQSharedState::GetScratchPad(SQInteger size)
{
  if (size <= 0) return _scratchpad;
  if (_scratchpadsize < size)
  {
    SQInteger newsize = sq_pad_grow(size);
    if (_scratchpad && _scratchpadsize) sq_vm_free(_scratchpad, SQUnsignedInteger(_scratchpadsize));
    _scratchpad = static_cast<SQChar *>(sq_vm_malloc(SQUnsignedInteger(newsize)));
    _scratchpadsize = newsize;
  }
  else if (_scratchpadsize / 32 >= size)
  {
    // Shrinks by one halving per call, and only when the pad is at least 32 times the request:
    // 6400 becomes 3200 for a request of 200 but stays for 201. The new pad still holds at least
    // 16 times the request.
    SQInteger newsize = _scratchpadsize / 2;
    sq_vm_free(_scratchpad, SQUnsignedInteger(_scratchpadsize));
    _scratchpad = static_cast<SQChar *>(sq_vm_malloc(SQUnsignedInteger(newsize)));
    _scratchpadsize = newsize;
  }
  return _scratchpad;
}

// Same sizing as GetScratchPad, but the contents survive up to the smaller of the two sizes, so
// text can be extended in place. The pointer may still move.
SQChar *SQSharedState::GetScratchPadRealloc(SQInteger size)
{
  if (size <= 0) return _scratchpad;
  SQInteger newsize;
  if (_scratchpadsize < size)
    newsize = sq_pad_grow(size);
  else if (_scratchpadsize / 32 >= size)
    newsize = _scratchpadsize / 2;
  else
    return _scratchpad;
  _scratchpad = static_cast<SQChar *>(sq_vm_realloc(_scratchpad, SQUnsignedInteger(_scratchpadsize), SQUnsignedInteger(newsize)));
  _scratchpadsize = newsize;
  return _scratchpad;
}

// ---- collector

void SQSharedState::MarkObject(const SQObjectPtr &o, SQCollectable **chain)
{
  switch (sq_type(o))
  {
    case OT_TABLE:
      _table(o)->Mark(chain);
      break;
    case OT_ARRAY:
      _array(o)->Mark(chain);
      break;
    case OT_USERDATA:
      _userdata(o)->Mark(chain);
      break;
    case OT_CLOSURE:
      _closure(o)->Mark(chain);
      break;
    case OT_NATIVECLOSURE:
      _nativeclosure(o)->Mark(chain);
      break;
    case OT_GENERATOR:
      _generator(o)->Mark(chain);
      break;
    case OT_THREAD:
      _thread(o)->Mark(chain);
      break;
    case OT_CLASS:
      _class(o)->Mark(chain);
      break;
    case OT_INSTANCE:
      _instance(o)->Mark(chain);
      break;
    // Strings, numbers and the other types not listed are not followed by the collector; reference
    // counts alone free them.
    default:
      break;
  }
}

// Mark and sweep over the chain: marking moves each object reached from the roots to tchain, so
// what stays on _gc_chain is garbage. A new field of the state that holds collectables must be
// marked here too, or its objects are finalized while in use. Returns the number of objects swept.
SQInteger SQSharedState::CollectGarbage(SQVM *)
{
  SQInteger n = 0;
  SQCollectable *tchain = nullptr;
  SQVM *vms = sq_type(_root_vm) == OT_THREAD ? _thread(_root_vm) : nullptr;
  SQInteger x = 0;
  if (vms)
  {
    vms->Mark(&tchain);
    // Counted before the sweep and again after it: finalizing garbage must not change the live
    // root table.
    x = sq_type(vms->rootTable) == OT_TABLE ? _table(vms->rootTable)->CountUsed() : 0;
  }
  _refs_table.Mark(&tchain);
  MarkObject(_registry, &tchain);
  MarkObject(_consts, &tchain);
  MarkObject(_metamethodsmap, &tchain);
  MarkObject(_table_default_delegate, &tchain);
  MarkObject(_array_default_delegate, &tchain);
  MarkObject(_string_default_delegate, &tchain);
  MarkObject(_number_default_delegate, &tchain);
  MarkObject(_generator_default_delegate, &tchain);
  MarkObject(_thread_default_delegate, &tchain);
  MarkObject(_closure_default_delegate, &tchain);
  MarkObject(_class_default_delegate, &tchain);
  MarkObject(_instance_default_delegate, &tchain);
  MarkObject(_weakref_default_delegate, &tchain);

  SQCollectable *t = _gc_chain;
  while (t)
  {
    // Held during Finalize for the same reason as in SweepChain.
    t->_uiRef++;
    t->Finalize();
    SQCollectable *nx = t->_next;
    if (--t->_uiRef == 0) t->Release();
    t = nx;
    n++;
  }

  // Marks are cleared only after the sweep, so that the next collection starts with every survivor
  // unmarked.
  for (t = tchain; t; t = t->_next) t->UnMark();
  _gc_chain = tchain;
  if (vms)
  {
    SQInteger z = sq_type(vms->rootTable) == OT_TABLE ? _table(vms->rootTable)->CountUsed() : 0;
    if (z != x) SQ_ASSERT_AT("CollectGarbage", "z == x");
  }
  return n;
}

// ---- reference table

RefTable::RefTable()
{
  // The slot count must be a power of two, because hashes are reduced with _numofslots - 1; it
  // starts at 4 and Get doubles it.
  AllocNodes(4);
}

RefTable::~RefTable()
{
  for (SQUnsignedInteger i = 0; i < _numofslots; i++) _nodes[i].~RefNode();
  sq_vm_free(_buckets, _numofslots * (sizeof(RefNode *) + sizeof(RefNode)));
}

// One block holds the bucket pointers followed by the nodes, and all nodes start on the free list.
// The members are overwritten without freeing the old block, so Resize saves it first.
void RefTable::AllocNodes(SQUnsignedInteger size)
{
  void *block = sq_vm_malloc(size * (sizeof(RefNode *) + sizeof(RefNode)));
  RefNode **bucks = static_cast<RefNode **>(block);
  RefNode *nodes = reinterpret_cast<RefNode *>(bucks + size);
  for (SQUnsignedInteger n = 0; n < size; n++)
  {
    bucks[n] = nullptr;
    new (&nodes[n]) RefNode;
    nodes[n].next = n + 1 < size ? &nodes[n + 1] : nullptr;
  }
  _buckets = bucks;
  _nodes = nodes;
  _freelist = nodes;
  _numofslots = size;
  _slotused = 0;
}

// Drops the objects but leaves the nodes in their chains with their counts.
void RefTable::Finalize()
{
  for (SQUnsignedInteger n = 0; n < _numofslots; n++) _nodes[n].obj.Null();
}

void RefTable::Mark(SQCollectable **chain)
{
  // A null object marks an unused node, so the node array can be scanned without walking the
  // buckets.
  for (SQUnsignedInteger n = 0; n < _numofslots; n++)
    if (sq_type(_nodes[n].obj) != OT_NULL) SQSharedState::MarkObject(_nodes[n].obj, chain);
}

// A new object enters with a count of 0 and leaves here with 1; a known one just gains a
// reference.
void RefTable::AddRef(tagSQObject &obj)
{
  SQHash mainpos;
  RefNode *prev;
  RefNode *ref = Get(obj, mainpos, &prev, true);
  if (ref) ref->refs++;
}

// Returns true only when the last reference goes and the node is given back; false means
// references remain or the object was never added.
bool RefTable::Release(tagSQObject &obj)
{
  SQHash mainpos;
  RefNode *prev;
  RefNode *ref = Get(obj, mainpos, &prev, false);
  if (!ref)
  {
    SQ_ASSERT_AT("Release", "0");
    return false;
  }
  if (--ref->refs != 0) return false;
  // A null prev means the node heads its bucket.
  if (prev)
    prev->next = ref->next;
  else
    _buckets[mainpos] = ref->next;
  ref->next = _freelist;
  _freelist = ref;
  _slotused--;
  ref->obj.Null();
  return true;
}

// Get calls this only when the table is full, so every old node must be live, which the checks
// below confirm.
void RefTable::Resize(SQUnsignedInteger size)
{
  RefNode **oldbucks = _buckets;
  RefNode *t = _nodes;
  SQUnsignedInteger oldnumofslots = _numofslots;
  AllocNodes(size);
  SQUnsignedInteger nfound = 0;
  for (SQUnsignedInteger n = 0; n < oldnumofslots; n++, t++)
  {
    if (sq_type(t->obj) == OT_NULL) continue;
    if (t->refs == 0) SQ_ASSERT_AT("Resize", "t->refs != 0");
    // Rehashed because the mask widens: from 4 to 8 slots, hash 5 moves from bucket 1 to bucket 5.
    // The new node takes its reference before the old one is cleared, so the object never drops to
    // zero in between.
    RefNode *nn = Add(HashObj(t->obj) & (_numofslots - 1), t->obj);
    if (nn) nn->refs = t->refs;
    t->obj.Null();
    nfound++;
  }
  if (nfound != oldnumofslots) SQ_ASSERT_AT("Resize", "nfound == oldnumofslots");
  for (SQUnsignedInteger n = 0; n < oldnumofslots; n++) reinterpret_cast<RefNode *>(oldbucks + oldnumofslots)[n].~RefNode();
  sq_vm_free(oldbucks, oldnumofslots * (sizeof(RefNode *) + sizeof(RefNode)));
}

// Moves the head of the free list to the front of the bucket. The caller makes sure that a node is
// free and that the object is not already present.
RefTable::RefNode *RefTable::Add(SQHash mainpos, tagSQObject &obj)
{
  RefNode *newnode = _freelist;
  if (!newnode)
  {
    SQ_ASSERT_AT("Add", "newnode");
    return nullptr;
  }
  _freelist = newnode->next;
  newnode->obj = obj;
  newnode->next = _buckets[mainpos];
  _buckets[mainpos] = newnode;
  if (newnode->refs != 0) SQ_ASSERT_AT("Add", "newnode->refs == 0");
  _slotused++;
  return newnode;
}

// Finds the node of obj, or adds one with a count of 0 if add is set. prev is the node before a
// match, null if the match heads its bucket; after an add it does not describe the new node.
RefTable::RefNode *RefTable::Get(tagSQObject &obj, SQHash &mainpos, RefNode **prev, bool add)
{
  mainpos = HashObj(obj) & (_numofslots - 1);
  *prev = nullptr;
  RefNode *ref;
  for (ref = _buckets[mainpos]; ref; ref = ref->next)
  {
    // The type is compared as well, since values of different types can share the same raw bits.
    if (_rawval(ref->obj) == _rawval(obj) && sq_type(ref->obj) == sq_type(obj)) break;
    *prev = ref;
  }
  if (ref == nullptr && add)
  {
    if (_numofslots == _slotused)
    {
      if (_freelist) SQ_ASSERT_AT("Get", "_freelist == 0");
      Resize(_numofslots * 2);
      // The mask changed with the resize, so the old bucket number no longer applies.
      mainpos = HashObj(obj) & (_numofslots - 1);
    }
    ref = Add(mainpos, obj);
    if (ref) ref->refs = 0;
  }
  return ref;
}
