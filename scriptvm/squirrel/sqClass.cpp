// Classes (members, attributes, bases, locking) and instances (inline values,
// user data bytes, release hooks that may keep the instance alive).
#include "sqClass.h"
#include "sqClosure.h"
#include "sqState.h"

#include <new>

// Builds script classes and their instances. A class maps each key to a record, a kind bit plus an
// index into its field defaults or its methods, and NewSlot fills these while the class is open.
// CreateInstance locks the class and its bases first, because an instance lays out its inline
// values by the field indexes. Instances hold a counted reference to their class, and a class to
// its base. Finalize drops the references an object holds, and the destructors repeat that step
// harmlessly.
SQClass *SQClass::Create(SQSharedState *ss, SQClass *base)
{
  return new (sq_vm_malloc(sizeof(SQClass))) SQClass(ss, base);
}

SQClass::SQClass(SQSharedState *ss, SQClass *base)
{
  _metamethods.resize(MT_LAST);
  if (base)
  {
    // The vectors are copied in order along with a clone of the members table, so the indexes in
    // the inherited records stay valid. Later changes to the base do not reach this class.
    _defaultvalues.copy(base->_defaultvalues);
    _methods.copy(base->_methods);
    _metamethods.copy(base->_metamethods);
    _metamethods.resize(MT_LAST);
    _base = base;
    _base->_uiRef++;
    _members = base->_members->Clone();
  }
  else
    _members = SQTable::Create(ss, 0);
  _members->_uiRef++;
  _locked = false;
  sq_chain_add(this, ss);
}

SQClass::~SQClass()
{
  sq_chain_remove(this);
  Finalize();
}

void SQClass::Release()
{
  // The hook gets the type tag and runs first, while the members and the base are still in place.
  if (_hook) _hook(_typetag, 0);
  this->~SQClass();
  sq_vm_free(this, sizeof(SQClass));
}

void SQClass::Finalize()
{
  // Each pointer is cleared before its count is dropped, so a second call, such as the
  // destructor's after a collection, finds nothing left to release.
  _attributes.Null();
  _defaultvalues.resize(0);
  _methods.resize(0);
  _metamethods.resize(0);
  if (SQTable *m = _members)
  {
    _members = nullptr;
    // Before the keys die with the members: a hint names its key by address.
    ForgetHints();
    if (--m->_uiRef == 0) m->Release();
  }
  if (SQClass *b = _base)
  {
    _base = nullptr;
    if (--b->_uiRef == 0) b->Release();
  }
}

void SQClass::Mark(SQCollectable **chain)
{
  // False means this class was already reached, which ends the walk on cycles such as a method
  // that refers back to its class.
  if (!sq_mark_begin(this)) return;
  if (_members) _members->Mark(chain);
  if (_base) _base->Mark(chain);
  SQSharedState::MarkObject(_attributes, chain);
  for (SQUnsignedInteger i = 0; i < _defaultvalues.size(); i++)
  {
    SQSharedState::MarkObject(_defaultvalues[i].val, chain);
    SQSharedState::MarkObject(_defaultvalues[i].attrs, chain);
  }
  for (SQUnsignedInteger i = 0; i < _methods.size(); i++)
  {
    SQSharedState::MarkObject(_methods[i].val, chain);
    SQSharedState::MarkObject(_methods[i].attrs, chain);
  }
  for (SQUnsignedInteger i = 0; i < _metamethods.size(); i++) SQSharedState::MarkObject(_metamethods[i], chain);
  sq_mark_finish(this, chain);
}

bool SQClass::NewSlot(SQSharedState *ss, const SQObjectPtr &key, const SQObjectPtr &val, bool bstatic)
{
  if (_locked || !_members) return false;
  SQObjectPtr temp;
  bool found = _members->Get(key, temp);
  // An existing field keeps its record and only gets a new default, even for a closure or a static
  // value.
  if (found && _isfield(temp))
  {
    _defaultvalues[_member_idx(temp)].val = val;
    return true;
  }
  bool isClosure = sq_type(val) == OT_CLOSURE || sq_type(val) == OT_NATIVECLOSURE;
  SQInteger mmidx;
  // A closure named like a metamethod goes only into _metamethods, so it gets no record and a
  // member lookup of that name does not find it.
  if (isClosure && (mmidx = ss->GetMetaMethodIdxByName(key)) != -1)
  {
    _metamethods[mmidx] = val;
    return true;
  }
  if (!isClosure && !bstatic)
  {
    // The size before push_back is the index the new entry will get: the third field is stored as
    // 0x02000002. If the key named a method, its record now names the field.
    _members->NewSlot(key, _make_field_idx(SQInteger(_defaultvalues.size())));
    SQClassMember m;
    m.val = val;
    _defaultvalues.push_back(m);
    return true;
  }
  // Methods and static values share _methods, so they exist once per class and take no room in
  // instances.
  if (!found)
  {
    _members->NewSlot(key, _make_method_idx(SQInteger(_methods.size())));
    SQClassMember m;
    m.val = val;
    _methods.push_back(m);
  }
  else
    _methods[_member_idx(temp)].val = val;
  return true;
}

SQInteger SQClass::Next(const SQObjectPtr &refpos, SQObjectPtr &outkey, SQObjectPtr &outval)
{
  SQObjectPtr oval;
  if (!_members) return -1;
  SQInteger idx = _members->Next(false, refpos, outkey, oval);
  if (idx != -1)
  {
    // A field's default goes through _realval, so a weak reference yields its target; a method's
    // value is returned as stored.
    if (_ismethod(oval))
      outval = _methods[_member_idx(oval)].val;
    else
      outval = _realval(_defaultvalues[_member_idx(oval)].val);
  }
  return idx;
}

bool SQClass::SetAttributes(const SQObjectPtr &key, const SQObjectPtr &val)
{
  SQObjectPtr idx;
  if (!_members || !_members->Get(key, idx)) return false;
  if (_isfield(idx))
    _defaultvalues[_member_idx(idx)].attrs = val;
  else
    _methods[_member_idx(idx)].attrs = val;
  return true;
}

bool SQClass::GetAttributes(const SQObjectPtr &key, SQObjectPtr &outval)
{
  SQObjectPtr idx;
  if (!_members || !_members->Get(key, idx)) return false;
  outval = _isfield(idx) ? _defaultvalues[_member_idx(idx)].attrs : _methods[_member_idx(idx)].attrs;
  return true;
}

bool SQClass::FindMemberSlow(const tagSQObject &key, SQInteger &rec)
{
  const SQObjectPtr *idx;
  if (!_members || !(idx = _members->Find(key))) return false;
  rec = _integer(*idx);
  // An open class may still change what a key names.
  if (_locked)
  {
    // The newest answer replaces whatever held the slot. Key bits 0x1230 give 0x1230 ^ 0x123 =
    // 0x1313, whose low three bits pick slot 3. Failed lookups are not remembered and search the
    // table again.
    MemberHint &h = _hints[HintSlot(key)];
    h.raw = key._unVal.raw;
    h.type = key._type;
    h.rec = uint32_t(rec);
  }
  return true;
}

void SQClass::ForgetHints()
{
  for (MemberHint &h : _hints) h = MemberHint();
}

void SQClass::Lock()
{
  for (SQClass *c = this; c; c = c->_base) c->_locked = true;
}

SQInstance *SQClass::CreateInstance()
{
  // The lock must come before the allocation: a field added afterwards would have an index beyond
  // the slots of this instance.
  if (!_locked) Lock();
  return SQInstance::Create(_sharedstate, this);
}

// ---- instances

SQInteger SQInstance::AllocSize(const SQClass *c)
{
  // A class without fields still gets one value slot. With three fields and a _udsize of 8, the
  // block is the header, three slots and 8 bytes.
  SQUnsignedInteger n = c->_defaultvalues.size();
  SQUnsignedInteger values = sq_block_size(sizeof(SQInstance), sizeof(SQObjectPtr), n ? n : 1);
  return SQInteger(sq_block_size(values, 1, SQUnsignedInteger(c->_udsize)));
}

SQInstance *SQInstance::Create(SQSharedState *ss, SQClass *theclass)
{
  SQInteger size = AllocSize(theclass);
  return new (sq_vm_malloc(SQUnsignedInteger(size))) SQInstance(ss, theclass, size);
}

SQInstance::SQInstance(SQSharedState *ss, SQClass *c, SQInteger memsize)
{
  _memsize = memsize;
  _class = c;
  SQUnsignedInteger nvalues = c->_defaultvalues.size();
  _nvalues = SQInteger(nvalues);
  SQObjectPtr *values = Values();
  // The slots are raw memory, so they are constructed in place rather than assigned, which would
  // first release garbage. With no fields, the single slot becomes null.
  for (SQUnsignedInteger n = 0; n < (nvalues ? nvalues : 1); n++)
    new (&values[n]) SQObjectPtr(n < nvalues ? static_cast<const tagSQObject &>(c->_defaultvalues[n].val) : _null_);
  Init(ss);
}

SQInstance::SQInstance(SQSharedState *ss, SQInstance *source, SQInteger memsize)
{
  _memsize = memsize;
  _class = source->_class;
  SQUnsignedInteger nvalues = _class->_defaultvalues.size();
  _nvalues = SQInteger(nvalues);
  SQObjectPtr *values = Values();
  // Values come from the source's current slots, not from the class defaults. Objects among them
  // are shared with the source, not copied.
  SQObjectPtr *src = source->Values();
  for (SQUnsignedInteger n = 0; n < (nvalues ? nvalues : 1); n++)
    new (&values[n]) SQObjectPtr(n < nvalues ? static_cast<const tagSQObject &>(src[n]) : _null_);
  Init(ss);
}

// Both constructors end here and must have set _class and _memsize before. The user data is the
// tail of the block: with a _memsize of 120 and a _udsize of 16 it starts at byte 104.
void SQInstance::Init(SQSharedState *ss)
{
  _userpointer = nullptr;
  _hook = nullptr;
  _class->_uiRef++;
  _delegate = _class->_members;
  if (_class->_udsize) _userpointer = reinterpret_cast<unsigned char *>(this) + _memsize - _class->_udsize;
  sq_chain_add(this, ss);
}

SQInstance *SQInstance::Clone(SQSharedState *ss)
{
  SQInteger size = AllocSize(_class);
  return new (sq_vm_malloc(SQUnsignedInteger(size))) SQInstance(ss, this, size);
}

SQInstance::~SQInstance()
{
  sq_chain_remove(this);
  ReleaseContents();
}

void SQInstance::ReleaseContents()
{
  // The delegate is the class's members table, held without a count.
  _delegate = nullptr;
  if (!_class) return;
  // The count comes from the instance, since the class may have been finalized and its defaults
  // emptied. _class is cleared before the release, so a nested call returns early.
  SQUnsignedInteger nvalues = SQUnsignedInteger(_nvalues);
  SQClass *c = _class;
  _class = nullptr;
  if (--c->_uiRef == 0) c->Release();
  SQObjectPtr *values = Values();
  for (SQUnsignedInteger i = 0; i < nvalues; i++) values[i].Null();
}

void SQInstance::Release()
{
  // The extra count keeps the hook from releasing the instance again when it takes and drops a
  // reference. If the hook stores one, the count goes 0, 1, 2, then back to 1, and the instance
  // lives on.
  _uiRef++;
  if (_hook) _hook(_userpointer, 0);
  _uiRef--;
  if (_uiRef > 0) return;
  // The size is saved because the field cannot be read once the destructor has run.
  SQInteger size = _memsize;
  this->~SQInstance();
  sq_vm_free(this, SQUnsignedInteger(size));
}

void SQInstance::Finalize()
{
  ReleaseContents();
}

void SQInstance::Mark(SQCollectable **chain)
{
  if (!sq_mark_begin(this)) return;
  if (_class)
  {
    _class->Mark(chain);
    SQObjectPtr *values = Values();
    for (SQInteger i = 0; i < _nvalues; i++) SQSharedState::MarkObject(values[i], chain);
  }
  sq_mark_finish(this, chain);
}

bool SQInstance::GetMetaMethod(SQVM *, SQMetaMethod mm, SQObjectPtr &res)
{
  // A null entry means the class does not define that metamethod. The bound check covers a
  // finalized class, whose vector is empty.
  if (!_class || SQUnsignedInteger(mm) >= _class->_metamethods.size() || sq_type(_class->_metamethods[mm]) == OT_NULL)
    return false;
  res = _class->_metamethods[mm];
  return true;
}

bool SQInstance::InstanceOf(SQClass *trg) const
{
  // The walk starts at the instance's own class, so that one counts too; a finalized instance has
  // no class and matches none.
  for (SQClass *c = _class; c; c = c->_base)
    if (c == trg) return true;
  return false;
}
