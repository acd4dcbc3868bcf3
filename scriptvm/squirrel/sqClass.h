// Classes and instances. A class is open for new members until its first
// instance (or the first instance of a class derived from it) exists.
#pragma once

#include "sqObject.h"
#include "sqTable.h"

#define MEMBER_TYPE_METHOD 0x01000000
#define MEMBER_TYPE_FIELD 0x02000000
#define MEMBER_MAX_COUNT 0x00FFFFFF

#define _ismethod(o) (_integer(o) & MEMBER_TYPE_METHOD)
#define _isfield(o) (_integer(o) & MEMBER_TYPE_FIELD)
#define _make_method_idx(i) (SQObjectPtr(SQInteger(MEMBER_TYPE_METHOD | (i))))
#define _make_field_idx(i) (SQObjectPtr(SQInteger(MEMBER_TYPE_FIELD | (i))))
#define _member_idx(o) (_integer(o) & MEMBER_MAX_COUNT)

struct SQClassMember
{
  SQObjectPtr val;
  SQObjectPtr attrs;
};

struct SQInstance;

struct SQClass : public SQCollectable
{
  static SQClass *Create(SQSharedState *ss, SQClass *base);
  void Release() override;
  void Mark(SQCollectable **chain) override;
  void Finalize() override;

  // Adds or replaces a member; false only when the class is locked.
  bool NewSlot(SQSharedState *ss, const SQObjectPtr &key, const SQObjectPtr &val, bool bstatic);
  bool SetAttributes(const SQObjectPtr &key, const SQObjectPtr &val);
  bool GetAttributes(const SQObjectPtr &key, SQObjectPtr &outval);
  SQInteger Next(const SQObjectPtr &refpos, SQObjectPtr &outkey, SQObjectPtr &outval);
  // Locks the class and its bases and makes an instance (count 0).
  SQInstance *CreateInstance();
  void Lock();

  SQTable *_members = nullptr;
  SQClass *_base = nullptr;
  sqvector<SQClassMember> _defaultvalues;
  sqvector<SQClassMember> _methods;
  sqvector<SQObjectPtr> _metamethods;
  SQObjectPtr _attributes;
  SQUserPointer _typetag = nullptr;
  SQRELEASEHOOK _hook = nullptr;
  bool _locked = false;
  SQInteger _udsize = 0;

private:
  SQClass(SQSharedState *ss, SQClass *base);
  ~SQClass() override;
};

struct SQInstance : public SQDelegable
{
  static SQInstance *Create(SQSharedState *ss, SQClass *theclass);
  // The clone of `source`: same class and values, no user pointer or hook.
  SQInstance *Clone(SQSharedState *ss);
  void Release() override;
  void Mark(SQCollectable **chain) override;
  void Finalize() override;
  bool GetMetaMethod(SQVM *v, SQMetaMethod mm, SQObjectPtr &res) override;
  bool InstanceOf(SQClass *trg) const;
  // The member `key` of the instance's class: a field's value (the target
  // of a weak one) or a method; false when the class has no such member.
  bool Get(const SQObjectPtr &key, SQObjectPtr &dest)
  {
    const SQObjectPtr *idx;
    if (!_class || !_class->_members || !(idx = _class->_members->Find(key))) return false;
    if (_isfield(*idx))
    {
      if (_member_idx(*idx) >= _nvalues) return false;
      dest = _realval(Values()[_member_idx(*idx)]);
    }
    else
      dest = _class->_methods[_member_idx(*idx)].val;
    return true;
  }
  // What Get would store for `key`, or null. Always in line: the execute
  // loop is past GCC's inlining limits, and the call was most of a member
  // lookup.
  __attribute__((always_inline)) const tagSQObject *Find(const SQObjectPtr &key)
  {
    const SQObjectPtr *idx;
    if (!_class || !_class->_members || !(idx = _class->_members->Find(key))) return nullptr;
    if (_isfield(*idx)) return _member_idx(*idx) < _nvalues ? &_realval(Values()[_member_idx(*idx)]) : nullptr;
    return &_class->_methods[_member_idx(*idx)].val;
  }
  // The slot of the field `key` (as SetField stores into it), or null.
  __attribute__((always_inline)) SQObjectPtr *FieldSlot(const SQObjectPtr &key)
  {
    const SQObjectPtr *idx;
    if (!_class || !_class->_members || !(idx = _class->_members->Find(key)) || !_isfield(*idx) ||
        _member_idx(*idx) >= _nvalues)
      return nullptr;
    return &Values()[_member_idx(*idx)];
  }
  // Stores into the field `key`; false when the class has no such field.
  bool SetField(const SQObjectPtr &key, const SQObjectPtr &val)
  {
    SQObjectPtr *slot = FieldSlot(key);
    if (!slot) return false;
    *slot = val;
    return true;
  }

  // The values follow the header inside the same block, then the class's
  // user-data bytes.
  SQObjectPtr *Values() { return reinterpret_cast<SQObjectPtr *>(this + 1); }

  SQClass *_class = nullptr;
  SQUserPointer _userpointer = nullptr;
  SQRELEASEHOOK _hook = nullptr;
  SQInteger _memsize = 0;
  // The number of value slots in use, kept here so that an instance finalized
  // after its class still releases every value.
  SQInteger _nvalues = 0;

  static SQInteger AllocSize(const SQClass *c);

private:
  SQInstance(SQSharedState *ss, SQClass *c, SQInteger memsize);
  SQInstance(SQSharedState *ss, SQInstance *source, SQInteger memsize);
  ~SQInstance() override;
  void Init(SQSharedState *ss);
  void ReleaseContents();
};
