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

  // The member record of `key` (MEMBER_TYPE_* | index); false when the class
  // has no such member. Instance lookups are most of a method call, so a
  // locked class remembers its recent answers by the key's bits: its members
  // no longer change, and a key found among them lives as long as they do,
  // so the same bits name the same key until Finalize forgets them all.
  __attribute__((always_inline)) bool FindMember(const tagSQObject &key, SQInteger &rec)
  {
    const MemberHint &h = _hints[HintSlot(key)];
    if (__builtin_expect(h.raw == key._unVal.raw && h.type == key._type, 1))
    {
      rec = SQInteger(h.rec);
      return true;
    }
    return FindMemberSlow(key, rec);
  }
  bool FindMemberSlow(const tagSQObject &key, SQInteger &rec);
  void ForgetHints();

private:
  struct MemberHint
  {
    uint64_t raw = 0;
    SQObjectType type = SQObjectType(0); // no key has type 0: an empty hint matches nothing
    uint32_t rec = 0;
  };
  static constexpr unsigned kHints = 8;
  static unsigned HintSlot(const tagSQObject &key)
  {
    // Object keys are 16-byte aligned, integers small: both spread.
    return unsigned(key._unVal.raw ^ (key._unVal.raw >> 4)) & (kHints - 1);
  }
  MemberHint _hints[kHints];

public:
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
    SQInteger rec;
    if (!_class || !_class->FindMember(key, rec)) return false;
    if (rec & MEMBER_TYPE_FIELD)
    {
      if ((rec & MEMBER_MAX_COUNT) >= _nvalues) return false;
      dest = _realval(Values()[rec & MEMBER_MAX_COUNT]);
    }
    else
      dest = _class->_methods[rec & MEMBER_MAX_COUNT].val;
    return true;
  }
  // What Get would store for `key`, or null. Always in line: the execute
  // loop is past GCC's inlining limits, and the call was most of a member
  // lookup.
  __attribute__((always_inline)) const tagSQObject *Find(const SQObjectPtr &key)
  {
    SQInteger rec;
    if (!_class || !_class->FindMember(key, rec)) return nullptr;
    if (rec & MEMBER_TYPE_FIELD)
      return (rec & MEMBER_MAX_COUNT) < _nvalues ? &_realval(Values()[rec & MEMBER_MAX_COUNT]) : nullptr;
    return &_class->_methods[rec & MEMBER_MAX_COUNT].val;
  }
  // The slot of the field `key` (as SetField stores into it), or null.
  __attribute__((always_inline)) SQObjectPtr *FieldSlot(const SQObjectPtr &key)
  {
    SQInteger rec;
    if (!_class || !_class->FindMember(key, rec) || !(rec & MEMBER_TYPE_FIELD) || (rec & MEMBER_MAX_COUNT) >= _nvalues)
      return nullptr;
    return &Values()[rec & MEMBER_MAX_COUNT];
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
