// The binding kit's classes, instances, copies and members.
//
// Member records live in one process-wide list (class tag, name, place in the
// native record, kind); each class with members answers _get, _set and _in
// from it. A member that is itself a record (BSphere3.c) is read as an
// instance of a hidden class derived from the member's class: it refers into
// the owner's record and holds the owner in its one field, so the record
// does not go away while the alias lives. The owner's release hook forgets
// its aliases all the same (ForgetRecord), so an alias whose owner went
// anyway (its field overwritten) refers to nothing rather than to freed memory.
#include <sqplus/sqPlus.h>

#include <generic/zar_tab.h>
#include <kernel/assertion.h>

#include <stdio.h>

namespace SqPlus
{
namespace
{
enum MemberKind
{
  MEMBER_FLOAT,
  MEMBER_INSTANCE
};

struct MemberRec
{
  SQUserPointer classTag;
  const char *name;
  size_t offset;
  MemberKind kind;
  SQUserPointer memberTag;
  size_t size;
};

Tab<MemberRec> &members()
{
  static Tab<MemberRec> list(midmem);
  return list;
}

const MemberRec *find_member(SQUserPointer tag, const char *name)
{
  for (const MemberRec &m : members())
    if (m.classTag == tag && strcmp(m.name, name) == 0) return &m;
  return nullptr;
}

const char OWNER_FIELD[] = "__owner";

// Pushes the hidden alias class of the member class `tag`.
bool push_alias_class(HSQUIRRELVM v, SQUserPointer tag)
{
  char key[32];
  snprintf(key, sizeof(key), "%p:ref", tag);
  sq_pushobject(v, SquirrelVM::GetNativeClassesHandle());
  sq_pushstring(v, key, -1);
  if (SQ_SUCCEEDED(sq_rawget(v, -2)))
  {
    sq_remove(v, -2);
    return true;
  }
  // Made on first use: the member class itself is the base.
  sq_pushstring(v, key, -1);
  sq_pushinteger(v, SQInteger((intptr_t)tag));
  if (SQ_FAILED(sq_rawget(v, -3)))
  {
    sq_pop(v, 2);
    return false;
  }
  if (SQ_FAILED(sq_newclass(v, SQTrue)))
  {
    sq_pop(v, 2);
    return false;
  }
  sq_settypetag(v, -1, tag);
  sq_pushstring(v, OWNER_FIELD, -1);
  sq_pushnull(v);
  sq_newslot(v, -3, SQFalse);
  HSQOBJECT cls;
  sq_getstackobj(v, -1, &cls);
  sq_addref(v, &cls);
  sq_newslot(v, -3, SQFalse);
  sq_poptop(v);
  sq_pushobject(v, cls);
  sq_release(v, &cls);
  return true;
}

// The live aliases, one per member record: where it points and its instance
// (held without a count; the entry goes when the alias is released).
struct Alias
{
  char *at;
  HSQOBJECT inst;
};
Tab<Alias> &aliases()
{
  static Tab<Alias> list(midmem);
  return list;
}
int find_alias(const char *at)
{
  for (int i = 0; i < aliases().size(); i++)
    if (aliases()[i].at == at) return i;
  return -1;
}
SQInteger alias_release(SQUserPointer p, SQInteger)
{
  int i = p ? find_alias((const char *)p) : -1;
  if (i >= 0) aliases().erase(i);
  return 1;
}

// A name the class does not bind is declined (a failure with a null error),
// so the machine goes on to the default delegate and its index error.
SQInteger decline(HSQUIRRELVM v)
{
  sq_reseterror(v);
  return SQ_ERROR;
}

SQInteger member_get(HSQUIRRELVM v)
{
  SQUserPointer tag = nullptr;
  const char *name = nullptr;
  sq_gettypetag(v, 1, &tag);
  const MemberRec *m = SQ_SUCCEEDED(sq_getstring(v, 2, &name)) ? find_member(tag, name) : nullptr;
  if (!m) return decline(v);
  char *up = (char *)InstanceUp(v, 1, tag);
  if (!up) throw SquirrelError("GetInstance: Invalid argument type");
  if (m->kind == MEMBER_FLOAT)
  {
    float f;
    memcpy(&f, up + m->offset, sizeof(f));
    sq_pushfloat(v, f);
    return 1;
  }
  char *at = up + m->offset;
  int i = find_alias(at);
  if (i >= 0)
  {
    sq_pushobject(v, aliases()[i].inst);
    return 1;
  }
  if (!push_alias_class(v, m->memberTag)) throw SquirrelError("Could not create UserData.");
  sq_createinstance(v, -1);
  sq_remove(v, -2);
  sq_setinstanceup(v, -1, at);
  sq_setreleasehook(v, -1, alias_release);
  sq_pushstring(v, OWNER_FIELD, -1);
  sq_push(v, 1);
  sq_set(v, -3);
  HSQOBJECT inst;
  sq_getstackobj(v, -1, &inst);
  aliases().push_back({at, inst});
  return 1;
}

SQInteger member_set(HSQUIRRELVM v)
{
  SQUserPointer tag = nullptr;
  const char *name = nullptr;
  sq_gettypetag(v, 1, &tag);
  const MemberRec *m = SQ_SUCCEEDED(sq_getstring(v, 2, &name)) ? find_member(tag, name) : nullptr;
  if (!m) return decline(v);
  char *up = (char *)InstanceUp(v, 1, tag);
  if (!up) throw SquirrelError("GetInstance: Invalid argument type");
  if (m->kind == MEMBER_FLOAT)
  {
    // Numbers are stored as floats; the other values the check lets through
    // (bools, strings, instances) store 0.
    SQFloat f = 0;
    if (sq_gettype(v, 3) & SQOBJECT_NUMERIC) sq_getfloat(v, 3, &f);
    memcpy(up + m->offset, &f, sizeof(f));
    return 0;
  }
  void *src = InstanceUp(v, 3, m->memberTag);
  if (!src) throw SquirrelError("INSTANCE type assignment mismatch");
  memmove(up + m->offset, src, m->size);
  return 0;
}

bool has_accessors(const SquirrelObject &cls)
{
  HSQUIRRELVM v = SquirrelVM::GetVMPtr();
  SQInteger top = sq_gettop(v);
  sq_pushobject(v, cls.GetObjectHandle());
  sq_pushstring(v, "_get", -1);
  bool has = SQ_SUCCEEDED(sq_rawget(v, -2));
  sq_settop(v, top);
  return has;
}

// The records outlive the machine (a class is registered anew in each one),
// so a member registered again replaces its record.
void add_member(const SquirrelObject &cls, const MemberRec &rec)
{
  if (!has_accessors(cls))
  {
    SquirrelVM::CreateFunction(cls, member_get, "_get", "s");
    SquirrelVM::CreateFunction(cls, member_set, "_set", "sn|6|b|s|x");
    SquirrelVM::CreateFunction(cls, member_get, "_in", "s");
  }
  for (MemberRec &m : members())
    if (m.classTag == rec.classTag && strcmp(m.name, rec.name) == 0)
    {
      m = rec;
      return;
    }
  members().push_back(rec);
}
} // namespace

namespace
{
// The last classes looked up by tag in the native-classes table, which holds
// them for the machine's life: valid for the machine and generation they were
// found in, and dropped when a class is registered again under its tag.
struct ClassByTag
{
  HSQUIRRELVM vm;
  unsigned generation;
  SQUserPointer tag;
  HSQOBJECT cls;
};
thread_local ClassByTag class_cache[8];

// Classes whose constructor was a known native when registered. A class
// locks with its first instance and a locked class's slots cannot change, so
// once an instance has been made and the constructor found to be still the
// noted closure (held by a reference, so its address is not reused), making
// an instance and doing the constructor's work in place is the same as
// calling the class.
struct NotedConstructor
{
  HSQUIRRELVM vm;
  unsigned generation;
  SQUserPointer tag;
  HSQOBJECT ctor;
  bool confirmed;
};
thread_local NotedConstructor noted[16];

// Tags are adjacent bytes, so the few notes are searched, not hashed.
NotedConstructor *find_note(SQUserPointer tag)
{
  for (NotedConstructor &n : noted)
    if (n.tag == tag) return &n;
  return nullptr;
}
bool noted_here(const NotedConstructor &n, HSQUIRRELVM v, SQUserPointer tag)
{
  return n.tag == tag && n.vm == v && n.generation == SquirrelVM::GetGeneration();
}
// Drops a note; its reference is released only in the machine it was taken in.
void drop_note(NotedConstructor &n, HSQUIRRELVM v)
{
  if (n.tag && n.vm == v && n.generation == SquirrelVM::GetGeneration()) sq_release(v, &n.ctor);
  n = {};
}

void forget_class(SQUserPointer tag)
{
  for (ClassByTag &c : class_cache)
    if (c.tag == tag) c = {};
  if (NotedConstructor *n = find_note(tag)) drop_note(*n, n->vm);
}

// The class's own "constructor" slot, pushed; false with nothing pushed when absent.
bool push_constructor(HSQUIRRELVM v, HSQOBJECT cls)
{
  sq_pushobject(v, cls);
  sq_pushstring(v, "constructor", 11);
  if (SQ_FAILED(sq_rawget(v, -2)))
  {
    sq_poptop(v);
    return false;
  }
  sq_remove(v, -2);
  return true;
}

// Pushes the class of `tag`; false, with nothing pushed, when there is none.
bool push_class_of(HSQUIRRELVM v, SQUserPointer tag)
{
  const unsigned generation = SquirrelVM::GetGeneration();
  ClassByTag &c = class_cache[((uintptr_t)tag >> 3) % (sizeof(class_cache) / sizeof(class_cache[0]))];
  if (c.tag == tag && c.vm == v && c.generation == generation)
  {
    sq_pushobject(v, c.cls);
    return true;
  }
  SQInteger top = sq_gettop(v);
  sq_pushobject(v, SquirrelVM::GetNativeClassesHandle());
  sq_pushinteger(v, SQInteger((intptr_t)tag));
  if (SQ_FAILED(sq_rawget(v, -2)))
  {
    sq_settop(v, top);
    return false;
  }
  sq_remove(v, -2);
  if (sq_gettype(v, -1) == OT_CLASS)
  {
    c = {v, generation, tag, {}};
    sq_getstackobj(v, -1, &c.cls);
  }
  return true;
}
} // namespace

bool CreateClass(HSQUIRRELVM v, SquirrelObject &out, SQUserPointer tag, const char *name, const char *base)
{
  forget_class(tag);
  SQInteger top = sq_gettop(v);
  sq_pushroottable(v);
  sq_pushstring(v, name, -1);
  if (base)
  {
    sq_pushroottable(v);
    sq_pushstring(v, base, -1);
    if (SQ_FAILED(sq_get(v, -2)) || sq_gettype(v, -1) != OT_CLASS)
    {
      sq_settop(v, top);
      return false;
    }
    sq_remove(v, -2);
  }
  if (SQ_FAILED(sq_newclass(v, base ? SQTrue : SQFalse)))
  {
    sq_settop(v, top);
    return false;
  }
  sq_settypetag(v, -1, tag);
  out.AttachToStackObject(-1);
  sq_newslot(v, -3, SQFalse);
  sq_settop(v, top);

  sq_pushobject(v, SquirrelVM::GetNativeClassesHandle());
  sq_pushinteger(v, SQInteger((intptr_t)tag));
  sq_pushobject(v, out.GetObjectHandle());
  sq_newslot(v, -3, SQFalse);
  sq_settop(v, top);
  return true;
}

namespace
{
bool instance_of_pushed_class(HSQUIRRELVM v, SQInteger top, void *ptr, SQRELEASEHOOK hook)
{
  if (sq_gettype(v, -1) != OT_CLASS || SQ_FAILED(sq_createinstance(v, -1)))
  {
    sq_settop(v, top);
    return false;
  }
  sq_setinstanceup(v, -1, ptr);
  if (hook) sq_setreleasehook(v, -1, hook);
  // Keep only the instance: drop what lies between it and the old top.
  while (sq_gettop(v) > top + 1) sq_remove(v, -2);
  return true;
}
} // namespace

bool CreateNativeClassInstance(HSQUIRRELVM v, const char *class_name, void *ptr, SQRELEASEHOOK hook)
{
  SQInteger top = sq_gettop(v);
  sq_pushroottable(v);
  sq_pushstring(v, class_name, -1);
  if (SQ_FAILED(sq_get(v, -2)))
  {
    sq_settop(v, top);
    return false;
  }
  return instance_of_pushed_class(v, top, ptr, hook);
}

bool CreateNativeClassInstance(HSQUIRRELVM v, SQUserPointer tag, void *ptr, SQRELEASEHOOK hook)
{
  SQInteger top = sq_gettop(v);
  if (!push_class_of(v, tag)) return false;
  return instance_of_pushed_class(v, top, ptr, hook);
}

void *PushNewInstance(HSQUIRRELVM v, SQUserPointer tag)
{
  SQInteger top = sq_gettop(v);
  if (!push_class_of(v, tag)) return nullptr;
  sq_pushroottable(v);
  if (SQ_FAILED(sq_call(v, 1, SQTrue, SQFalse)))
  {
    sq_settop(v, top);
    return nullptr;
  }
  void *p = InstanceUp(v, sq_gettop(v), tag);
  if (!p)
  {
    sq_settop(v, top);
    return nullptr;
  }
  // Keep only the new instance.
  while (sq_gettop(v) > top + 1) sq_remove(v, -2);
  NotedConstructor *note = find_note(tag);
  if (note && !note->confirmed && noted_here(*note, v, tag))
  {
    NotedConstructor &n = *note;
    // The class is locked now: its constructor is final.
    HSQOBJECT cls, now;
    if (push_class_of(v, tag))
    {
      sq_getstackobj(v, -1, &cls);
      sq_poptop(v);
      if (push_constructor(v, cls))
      {
        sq_getstackobj(v, -1, &now);
        n.confirmed = now._type == n.ctor._type && now._unVal.pRefCounted == n.ctor._unVal.pRefCounted;
        sq_poptop(v);
      }
    }
  }
  return p;
}

void NoteConstructor(const SquirrelObject &cls, SQUserPointer tag)
{
  HSQUIRRELVM v = SquirrelVM::GetVMPtr();
  NotedConstructor *note = find_note(tag);
  if (note)
    drop_note(*note, v);
  else
    for (NotedConstructor &n : noted)
      if (!n.tag || n.generation != SquirrelVM::GetGeneration())
      {
        n = {};
        note = &n;
        break;
      }
  if (!note) return;
  NotedConstructor &n = *note;
  SQInteger top = sq_gettop(v);
  if (!push_constructor(v, cls.GetObjectHandle())) return;
  HSQOBJECT ctor;
  sq_getstackobj(v, -1, &ctor);
  sq_settop(v, top);
  if (ctor._type != OT_NATIVECLOSURE) return;
  sq_addref(v, &ctor);
  n = {v, SquirrelVM::GetGeneration(), tag, ctor, false};
}

bool PushBareInstance(HSQUIRRELVM v, SQUserPointer tag)
{
  const NotedConstructor *n = find_note(tag);
  if (!n || !n->confirmed || !noted_here(*n, v, tag)) return false;
  SQInteger top = sq_gettop(v);
  if (!push_class_of(v, tag)) return false;
  if (SQ_FAILED(sq_createinstance(v, -1)))
  {
    sq_settop(v, top);
    return false;
  }
  sq_remove(v, -2);
  return true;
}

void *InstanceUp(HSQUIRRELVM v, SQInteger idx, SQUserPointer tag)
{
  if (idx > 0) return sq_objinstanceup(sq_getstackbase(v) + (idx - 1), tag);
  if (sq_gettype(v, idx) != OT_INSTANCE) return nullptr;
  SQUserPointer p = nullptr;
  if (SQ_FAILED(sq_getinstanceup(v, idx, &p, tag))) return nullptr;
  return p;
}

void ThrowCopyFailed(const char *name)
{
  char buf[128];
  snprintf(buf, sizeof(buf), "Push(): could not create INSTANCE copy of %s", name);
  throw SquirrelError(buf);
}

void ThrowInstanceFailed(const char *name)
{
  char buf[128];
  snprintf(buf, sizeof(buf), "Push(): could not create INSTANCE of %s", name);
  throw SquirrelError(buf);
}

void ThrowGetFailed()
{
  throw SquirrelError("sq_get*() failed (type error)");
}

void ThrowRange()
{
  throw SquirrelError("integer argument out of range");
}

void ForgetRecord(void *rec, size_t size)
{
  Tab<Alias> &list = aliases();
  for (int i = list.size() - 1; i >= 0; i--)
    if (list[i].at >= (char *)rec && list[i].at < (char *)rec + size)
    {
      sq_setobjinstanceup(&list[i].inst, nullptr);
      list.erase(i);
    }
}

void RegisterMemberFloat(const SquirrelObject &cls, SQUserPointer tag, const char *name, size_t offset)
{
  add_member(cls, {tag, name, offset, MEMBER_FLOAT, nullptr, sizeof(float)});
}

void RegisterMemberInstance(const SquirrelObject &cls, SQUserPointer tag, const char *name, size_t offset,
                            SQUserPointer member_tag, size_t size)
{
  add_member(cls, {tag, name, offset, MEMBER_INSTANCE, member_tag, size});
}

void BindNative(const SquirrelObject &table, SQFUNCTION dispatch, const void *fn, size_t size, int nargs, const char *name)
{
  HSQUIRRELVM v = SquirrelVM::GetVMPtr();
  if (!v) return;
  SQInteger top = sq_gettop(v);
  sq_pushobject(v, table.GetObjectHandle());
  sq_pushstring(v, name, -1);
  sq_newclosure(v, dispatch, 0);
  sq_setnativepayload(v, -1, fn, size);
  sq_setparamscheck(v, nargs + 1, nullptr);
  sq_setnativeclosurename(v, -1, name);
  sq_newslot(v, -3, SQFalse);
  sq_settop(v, top);
}

SQInteger StackHandler::GetInt(SQInteger i) const
{
  SQInteger x = 0;
  if (SQ_FAILED(sq_getinteger(v, i, &x))) ThrowGetFailed();
  return x;
}

SQFloat StackHandler::GetFloat(SQInteger i) const
{
  SQFloat f = 0;
  if (SQ_FAILED(sq_getfloat(v, i, &f))) ThrowGetFailed();
  return f;
}

bool StackHandler::GetBool(SQInteger i) const
{
  SQBool b = 0;
  if (SQ_FAILED(sq_getbool(v, i, &b))) ThrowGetFailed();
  return b != 0;
}

const char *StackHandler::GetString(SQInteger i) const
{
  const char *s = nullptr;
  if (SQ_FAILED(sq_getstring(v, i, &s))) ThrowGetFailed();
  return s;
}
} // namespace SqPlus
