// The base of the engine's reference-counted objects: a thread-safe count and
// a small run-time class identity. The release that brings the count to 0
// destroys the object, on whichever thread it runs; whoever creates an object
// and hands it to holders never deletes it directly.
#pragma once

#include <memory/memAlloc.h>
#include <osApiWrappers/interlocked.h>

#include <stddef.h>

struct ZClassID
{
  int id;
  constexpr explicit ZClassID(int v = 0) : id(v) {}
  constexpr bool operator==(ZClassID o) const { return id == o.id; }
};

extern const ZClassID ZObjectCID; // 1

class ZObject
{
public:
  ZObject() : refCount(0) {}
  // A copy is a new object: it starts unreferenced.
  ZObject(const ZObject &) : refCount(0) {}
  ZObject &operator=(const ZObject &) { return *this; }
  virtual ~ZObject() {}

  virtual void destroy() {}
  virtual bool isSubOf(ZClassID id) { return id == ZObjectCID; }
  virtual const char *class_name() const { return "ZObject"; }
  virtual void *get_interface(int /*id*/) { return nullptr; }

  void addRef() { interlocked_increment(refCount); }
  void delRef()
  {
    if (interlocked_decrement(refCount) == 0) delete this;
  }
  int getRefCount() const { return interlocked_acquire_load(refCount); }

  // Objects may come from any of the engine's allocators; all are freed the same way.
  static void *operator new(size_t sz) { return memalloc_default(sz); }
  static void *operator new(size_t sz, IMemAlloc *a) { return a->alloc(sz); }
  static void *operator new(size_t, void *at) { return at; }
  static void operator delete(void *p) { memfree_anywhere(p); }
  static void operator delete(void *p, IMemAlloc *) { memfree_anywhere(p); }
  static void operator delete(void *, void *) {}

protected:
  volatile int refCount;
};

// A holder: takes a reference on the object it holds. A newly taken object is
// referenced before the old one is released, so assigning the held object
// again never destroys it.
template<typename T> class ZPtr
{
public:
  ZPtr() = default;
  ZPtr(T *p) : obj(p)
  {
    if (obj) obj->addRef();
  }
  ZPtr(const ZPtr &o) : ZPtr(o.obj) {}
  ZPtr(ZPtr &&o) noexcept : obj(o.obj) { o.obj = nullptr; }
  ~ZPtr()
  {
    if (obj) obj->delRef();
  }

  ZPtr &operator=(T *p)
  {
    if (p) p->addRef();
    T *old = obj;
    obj = p;
    if (old) old->delRef();
    return *this;
  }
  ZPtr &operator=(const ZPtr &o) { return *this = o.obj; }
  ZPtr &operator=(ZPtr &&o) noexcept
  {
    if (this != &o)
    {
      T *old = obj;
      obj = o.obj;
      o.obj = nullptr;
      if (old) old->delRef();
    }
    return *this;
  }

  T *get() const { return obj; }
  T *operator->() const { return obj; }
  T &operator*() const { return *obj; }
  explicit operator bool() const { return obj != nullptr; }

private:
  T *obj = nullptr;
};

// The diagnostic list of live objects, for code that wants to track them (the
// base class enters nothing; null entries are allowed), and its report.
template<typename T> class Tab;
extern Tab<ZObject *> zobjects_list;
void check_lost_zobjects();

// The fatal-error context stack; empty in this system, so fatal messages carry no context.
void _core_fatal_context_push(const char *context);
void _core_fatal_context_pop();
void _core_fatal_set_context_stack_depth(int depth);
