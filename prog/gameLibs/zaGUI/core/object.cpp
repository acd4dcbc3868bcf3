// GUI object structure and life: construction, destruction of a subtree,
// validation against the registry of destroyed ids, tree operations and the
// modal-disable counters.
//
// Modal layers nest by counting: a modal object disables its parent and its
// siblings' subtrees by one; a new modal object is first fully enabled
// itself, with its subtree.
#include <zaGUI/object.h>
#include <zaGUI/guiRegistry.h>
#include <zaGUI/objScene.h>
#include <zaGUI/renderElem.h>

#include "spinGuard.h"

#include <kernel/assertion.h>
#include <kernel/fatal.h>
#include <memory/memAlloc.h>
#include <memory/memSubHeap.h>
#include <osApiWrappers/critSec.h>
#include <osApiWrappers/interlocked.h>

#include <atomic>
#include <new>
#include <stddef.h>
#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#ifndef ASAN_POISON_MEMORY_REGION
#define ASAN_POISON_MEMORY_REGION(p, n) ((void)(p), (void)(n))
#define ASAN_UNPOISON_MEMORY_REGION(p, n) ((void)(p), (void)(n))
#endif

namespace zagui
{
// --- destroyed-id registry -----------------------------------------------------

ZaguiExtendedChecker::ZaguiExtendedChecker() : deletedBits(midmem), deletedOther(midmem) {}

int ZaguiExtendedChecker::issueId()
{
  return interlocked_increment(counter);
}

int ZaguiExtendedChecker::lastId() const
{
  return interlocked_acquire_load(counter);
}

// Bisection (a linear scan for four entries or fewer); `at` is where uid would go.
static bool find_sorted(const Tab<int> &t, int uid, int &at)
{
  int n = t.size();
  if (n <= 4)
  {
    for (at = 0; at < n && t[at] < uid; at++)
    {
    }
    return at < n && t[at] == uid;
  }
  int lo = 0, hi = n;
  while (lo < hi)
  {
    int mid = (lo + hi) / 2;
    if (t[mid] < uid)
      lo = mid + 1;
    else
      hi = mid;
  }
  at = lo;
  return lo < n && t[lo] == uid;
}

// Scenes are torn down children first, so ids arrive out of order; a bit
// per id costs nothing to set where a sorted list moves its tail each time.
void ZaguiExtendedChecker::markDeleted(int uid)
{
  if (uid > 0 && uid <= lastId())
  {
    const int word = uid >> 5;
    if (word >= deletedBits.size())
    {
      const int grown = deletedBits.size() * 2;
      deletedBits.resize(word + 1 > grown ? word + 1 : grown);
    }
    deletedBits[word] |= 1u << (uid & 31);
  }
  else
  {
    int at;
    if (!find_sorted(deletedOther, uid, at)) deletedOther.insertOne(at, uid);
  }
  interlocked_increment(deletionCount);
}

bool ZaguiExtendedChecker::isDeleted(int uid) const
{
  const int word = uid >> 5;
  if (uid > 0 && word < deletedBits.size() && (deletedBits[word] >> (uid & 31) & 1u)) return true;
  int at;
  return deletedOther.size() && find_sorted(deletedOther, uid, at);
}

ZaguiExtendedChecker &get_object_checker()
{
  static ZaguiExtendedChecker checker;
  return checker;
}

// --- commands ------------------------------------------------------------------

bool send_cmd_to_bhv(Object *obj, int cmd, int value_type, void *data, int bhv_id)
{
  if (bhv_id == -1 || !(obj->bhvCommonMask & BHV_EV_CMD)) return false;
  for (int i = obj->bhv.size() - 1; i >= 0; i--)
  {
    IBehaviour *b = obj->bhv[i];
    if (!(b->events & BHV_EV_CMD) || (bhv_id != -2 && b->id != bhv_id)) continue;
    if (b->onCmd(obj, cmd, value_type, data)) return true;
  }
  return false;
}

static void send_modal_cmd(Object *obj, int value)
{
  send_cmd_to_bhv(obj, BHVCMD_MODAL_DISABLE, 1, &value);
}

// --- storage -------------------------------------------------------------------

// A heap block of its own for every object cost a tenth of a scene load.
// Slabs are aligned to their size, so that a slot finds its slab by masking;
// a free slot stays poisoned for the address sanitizer, as a freed block
// would. Slabs come from the heap in runs of 1, 2, 4, then 8 as the live runs
// grow: an aligned heap request is dear, and a load of thousands of objects
// made one for every slab. A run goes back to the heap with its last object,
// save one kept empty so that making and dropping a single object does not
// churn the heap. Each run is a sub-heap of the memory system, so that an
// object's storage may also be given back through memfree_anywhere.
namespace
{
constexpr size_t SLAB_SIZE = 32 << 10, SLOTS_OFS = 64, SLOT_SIZE = (sizeof(Object) + 63) & ~size_t(63);
constexpr int SLOTS = int((SLAB_SIZE - SLOTS_OFS) / SLOT_SIZE), MAX_RUN = 8;
static_assert(SLOTS > 1 && SLOTS <= 64, "one mask word per slab");
constexpr uint64_t ALL_FREE = SLOTS == 64 ? ~0ull : (1ull << SLOTS) - 1;

struct ObjSlab
{
  uint64_t freeMask;    // bit i: slot i is free
  ObjSlab *prev, *next; // in the list of slabs with a free slot
  ObjSlab *head;        // the first slab of its run
  // Kept in the head: what the heap gave, the run's slabs and how many of them are empty.
  void *base;
  int runSlabs, runEmpty;
  char *slot(int i) { return (char *)this + SLOTS_OFS + i * SLOT_SIZE; }
  ObjSlab *runSlab(int k) { return (ObjSlab *)((char *)this + k * SLAB_SIZE); }
};
static_assert(sizeof(ObjSlab) <= SLOTS_OFS);

// Construction leaves the idle answer's union unset: on a line of its own, a
// new object's stores touch one line fewer. Whoever resizes the memo or the
// members before it moves the memo back onto such an offset.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert((offsetof(Object, layoutMemo) + offsetof(Object::LayoutMemo, idle)) % 64 == 0 &&
                  sizeof(Object::LayoutMemo::IdleAnswer) >= 64,
              "the memo's union no longer fills a line of its own");
// A walk that reuses the stored layout and draws reads re2 and rotationCs
// beside the final set's mask, then one memo line for the size pass and the
// next for the position pass.
static_assert((offsetof(Object, finalProps) + offsetof(ObjDynProps, presentMask)) / 64 ==
                      (offsetof(Object, re2) + sizeof(IRenderElem *) - 1) / 64 &&
                  offsetof(Object, rotationCs) / 64 == offsetof(Object, re2) / 64 && offsetof(Object, layoutMemo) % 64 == 0 &&
                  offsetof(Object::LayoutMemo, rootPos) + sizeof(IPoint2) <= 64 &&
                  offsetof(Object::LayoutMemo, posParentPad) + sizeof(int16_t[4]) <= 128,
              "the fields a reusing walk reads no longer share their lines");
#pragma GCC diagnostic pop

// Objects are made and destroyed by the main thread and by detached loads,
// which seldom meet: a spin is cheaper than a mutex here.
std::atomic<bool> slab_busy{false};

struct SlabLock : SpinGuard
{
  SlabLock() : SpinGuard(slab_busy) {}
};

ObjSlab *open_slabs = nullptr;
int empty_runs = 0, live_runs = 0;

void unlink_slab(ObjSlab *s)
{
  if (s->prev)
    s->prev->next = s->next;
  else
    open_slabs = s->next;
  if (s->next) s->next->prev = s->prev;
  s->prev = s->next = nullptr;
}

void link_slab(ObjSlab *s)
{
  s->prev = nullptr;
  s->next = open_slabs;
  if (open_slabs) open_slabs->prev = s;
  open_slabs = s;
}

ObjSlab *new_run()
{
  const int n = live_runs < 3 ? 1 << live_runs : MAX_RUN;
  void *base = nullptr;
  ObjSlab *head = (ObjSlab *)uimem->allocAligned(SLAB_SIZE * n, SLAB_SIZE, base);
  mem_add_sub_heap(head, SLAB_SIZE * n, &Object::freeMem);
  // Linked last to first: the run is handed out from its start.
  for (int k = n - 1; k >= 0; k--)
  {
    ObjSlab *s = new (head->runSlab(k)) ObjSlab{ALL_FREE, nullptr, nullptr, head, base, n, n};
    ASAN_POISON_MEMORY_REGION(s->slot(0), SLOTS * SLOT_SIZE);
    link_slab(s);
  }
  live_runs++;
  empty_runs++;
  return head;
}

// Under the lock; returns the head of the run to give back to the heap when
// the run empties and another empty one is kept already.
ObjSlab *put_back(ObjSlab *s, int i)
{
  ASAN_POISON_MEMORY_REGION(s->slot(i), SLOT_SIZE);
  if (!s->freeMask) link_slab(s);
  s->freeMask |= 1ull << i;
  if (s->freeMask != ALL_FREE) return nullptr;
  ObjSlab *h = s->head;
  if (++h->runEmpty != h->runSlabs) return nullptr;
  if (!empty_runs)
  {
    empty_runs = 1;
    return nullptr;
  }
  // Every slab of an empty run has free slots, so every one is listed.
  for (int k = 0; k < h->runSlabs; k++) unlink_slab(h->runSlab(k));
  live_runs--;
  return h;
}
} // namespace

void *Object::allocMem()
{
  SlabLock lock;
  ObjSlab *s = open_slabs ? open_slabs : new_run();
  if (s->freeMask == ALL_FREE && s->head->runEmpty-- == s->head->runSlabs) empty_runs--;
  int i = __builtin_ctzll(s->freeMask);
  s->freeMask &= s->freeMask - 1;
  if (!s->freeMask) unlink_slab(s);
  char *p = s->slot(i);
  ASAN_UNPOISON_MEMORY_REGION(p, SLOT_SIZE);
  return p;
}

void Object::freeMem(void *p)
{
  if (!p) return;
  ObjSlab *s = (ObjSlab *)((uintptr_t)p & ~(uintptr_t)(SLAB_SIZE - 1));
  size_t ofs = (char *)p - s->slot(0);
  int i = int(ofs / SLOT_SIZE);
  bool bad;
  ObjSlab *release = nullptr;
  {
    SlabLock lock;
    bad = ofs % SLOT_SIZE || ofs >= SLOTS * SLOT_SIZE || (s->freeMask >> i) & 1;
    if (!bad) release = put_back(s, i);
  }
  if (bad) ZAR_ASSERTF_FAIL("slot", "Object::freeMem of 0x%p: not a live object's storage", p);
  if (!release) return;
  // Unlinked: no other thread reaches the run any more.
  void *base = release->base;
  mem_remove_sub_heap(release);
  ASAN_UNPOISON_MEMORY_REGION(release, release->runSlabs * SLAB_SIZE);
  uimem->free(base);
}

// --- life ----------------------------------------------------------------------

// The four sets take their stamps with one shared add: an add of its own for
// each was a locked instruction more behind every object's stores.
Object::Object(ObjScene &s, Object *p, int line, int col)
    : parent(p), stProps(props_detail::new_set_stamps(4)), bhv(uimem), scene(&s), child(uimem), springObj(uimem),
      springLines(uimem), inlineStyleProps(s.getStrTable(), stProps.stamp + props_detail::SET_STAMP_SPAN),
      props(s.getStrTable(), stProps.stamp + 2 * props_detail::SET_STAMP_SPAN),
      finalProps(s.getStrTable(), stProps.stamp + 3 * props_detail::SET_STAMP_SPAN), lineN((int16_t)line), colN((int16_t)col)
{
  uid = get_object_checker().issueId();
  if (uid <= 0) ZAR_ASSERT_FAIL("id>0");
  stProps.bits |= ObjStProps::BIT_OBJ_CHANGED;
  props.owner = finalProps.owner = this;
  stProps.owner = this;
}

static void release_elem(IRenderElem *re)
{
  if (re) re->delRef();
}

Object::~Object()
{
  validate();
  scene->waitDetachedJobs(this);
  // Going away: clearing the sets lays out nothing again, and the parent may be gone.
  props.owner = finalProps.owner = nullptr;
  stProps.owner = nullptr;
  if (re2 && re2 != re) release_elem(re2);
  re2 = nullptr;
  release_elem(re);
  re = nullptr;

  if (userData && scene->getUserEventHandler()) scene->getUserEventHandler()->onUserDataDelete(this);
  userData = nullptr;

  for (int i = 0; i < bhv.size(); i++) bhv[i]->onDetach(this);
  scene->removeObjDependences(this, true);

  while (child.size())
  {
    Object *c = child.back();
    c->~Object();
    Object::freeMem(c);
    child.pop_back();
  }
  clearAllPropsPtr();

  if (proxyHandle) proxyHandle->obj = nullptr;
  proxyHandle = nullptr;
  scene->forgetLayoutChange(this);
  // Whoever took the object out of its parent's list, the parent is laid out again.
  if (parent) parent->invalidateLayout();
  debug_watermark = DEAD_WATERMARK;
  {
    WinAutoLock lock(ObjScene::critSec);
    get_object_checker().markDeleted(uid);
  }
  scene = nullptr;
}

void Object::validate() const
{
  if (debug_watermark != WATERMARK)
    ZAR_ASSERTF_FAIL("debug_watermark == _MAKE4C('ZGUI')", "%s failed for 0x%p, watermark=0x%x", "validate", this,
                     debug_watermark);
  ZaguiExtendedChecker &checker = get_object_checker();
  // Ids only rise and the registry only grows: a live answer holds until the next deletion.
  int deletions = checker.deletions();
  bool intact = debug_watermark == WATERMARK;
  if (intact && liveUid == uid && liveAtDeletions == deletions) return;
  int last;
  bool bad;
  {
    WinAutoLock lock(ObjScene::critSec);
    last = checker.lastId();
    bad = uid > last || checker.isDeleted(uid);
  }
  if (bad) ZAR_FATAL("ERROR: object with id = %d [%d] has been deleted or not exist!", uid, last);
  if (!bad && intact) liveUid = uid, liveAtDeletions = deletions;
}

void Object::clearAllPropsPtr()
{
  while (SavedProps *s = savedProps)
  {
    savedProps = s->next;
    s->~SavedProps();
    memfree_anywhere(s);
  }
}

ProxyObject *Object::proxy()
{
  if (!proxyHandle)
  {
    proxyHandle = new (uimem->alloc(sizeof(ProxyObject))) ProxyObject;
    proxyHandle->obj = this;
  }
  proxyHandle->refCount++;
  return proxyHandle;
}

int ProxyObject::onRelease(void *ptr, long)
{
  ZAR_ASSERT_RETURN(ptr, 0);
  ProxyObject *p = (ProxyObject *)ptr;
  if (--p->refCount > 0) return 0;
  if (p->obj) p->obj->proxyHandle = nullptr;
  memfree_anywhere(p);
  return 0;
}

// --- tree ----------------------------------------------------------------------

Object *Object::getChild(int i) const
{
  if ((uint32_t)i >= (uint32_t)child.size())
  {
    ZAR_ASSERT_FAIL("(uint32_t)i < (uint32_t)child.count()");
    return nullptr;
  }
  return child[i];
}

Object *Object::findObject(const char *text, int prop_id, bool recursive) const
{
  for (Object *c : child)
    if (c->finalProps.cmpiProp(prop_id, text)) return c;
  if (recursive)
    for (Object *c : child)
      if (Object *o = c->findObject(text, prop_id, true)) return o;
  return nullptr;
}

Object *Object::findObjByUid(unsigned id) const
{
  for (Object *c : child)
    if ((unsigned)c->uid == id) return c;
  for (Object *c : child)
    if (Object *o = c->findObjByUid(id)) return o;
  return nullptr;
}

bool Object::isObjExist(const Object *obj) const
{
  for (Object *c : child)
    if (c == obj) return true;
  for (Object *c : child)
    if (c->isObjExist(obj)) return true;
  return false;
}

void Object::bringToTop()
{
  if (!parent) return;
  Tab<Object *> &list = parent->child;
  int n = list.size();
  if (n && list[n - 1] == this) return;
  for (int i = 0; i < n; i++)
    if (list[i] == this)
    {
      list.erase(i);
      list.push_back(this);
      parent->invalidateLayout();
      return;
    }
}

void Object::detachBehaviours()
{
  for (int i = 0; i < bhv.size(); i++) bhv[i]->onDetach(this);
}

void Object::setBhvShortcuts(IBehaviour *b, bool on)
{
  for (int i = bhvNoShortcuts.size() - 1; i >= 0; i--)
    if (bhvNoShortcuts[i] == b)
    {
      if (on) bhvNoShortcuts.erase(i);
      return;
    }
  if (!on && b) bhvNoShortcuts.push_back(b);
}

bool Object::bhvTakesShortcuts(const IBehaviour *b) const
{
  for (const IBehaviour *off : bhvNoShortcuts)
    if (off == b) return false;
  return true;
}

static int index_from_end(const Tab<Object *> &list, const Object *o)
{
  for (int i = list.size() - 1; i >= 0; i--)
    if (list[i] == o) return i;
  return -1;
}

void Object::swapObject(Object *other)
{
  scene->childPrepareForDel(this, true);
  detachBehaviours();
  scene->childPrepareForDel(other, true);
  other->detachBehaviours();

  int mine = parent ? index_from_end(parent->child, this) : -1;
  int theirs = other->parent ? index_from_end(other->parent->child, other) : -1;
  if (mine >= 0 && theirs >= 0)
  {
    parent->child[mine] = other;
    other->parent->child[theirs] = this;
    Object *p = parent;
    parent = other->parent;
    other->parent = p;
    parent->invalidateLayout();
    other->parent->invalidateLayout();
  }
  for (Object *o : {this, other})
    if (o->bhv.size())
    {
      o->stProps.bits |= ObjStProps::BIT_OBJ_CHANGED;
      o->bhv.clear();
      o->updateBhvCommonMask();
      o->scene->markChanged();
    }
}

void Object::updateData()
{
  if (!bhv.size()) return;
  detachBehaviours();
  stProps.bits |= ObjStProps::BIT_OBJ_CHANGED;
  bhv.clear();
  updateBhvCommonMask();
  scene->markChanged();
}

void Object::updateBhvCommonMask()
{
  uint32_t m = 0;
  for (IBehaviour *b : bhv) m |= b->events;
  bhvCommonMask = m;
  noteBhvList();
  // Behaviours came or went: their layout hooks and timers run in the next pass.
  invalidateLayout();
}

void Object::setUserData(void *data)
{
  if (userData && scene->getUserEventHandler()) scene->getUserEventHandler()->onUserDataDelete(this);
  userData = data;
}

bool Object::markChanged()
{
  // Whatever the behaviours answer, what changed is laid out again.
  invalidateLayout();
  bool allow = true;
  send_cmd_to_bhv(this, BHVCMD_MARK_CHANGED, 3, &allow);
  if (!allow) return false;
  stProps.bits |= ObjStProps::BIT_OBJ_CHANGED;
  scene->markChanged();
  return true;
}

bool Object::regatherStrTable()
{
  if (!props.changeStrTable() || !finalProps.changeStrTable() || !inlineStyleProps.changeStrTable()) return false;
  for (SavedProps *s = savedProps; s; s = s->next)
    if (!s->props.changeStrTable() || !s->finalProps.changeStrTable()) return false;
  for (Object *c : child)
    if (!c->regatherStrTable()) return false;
  return true;
}

void Object::clearDevices()
{
  for (Object *c : child) c->clearDevices();
  for (IBehaviour *b : bhv) b->clearHotKeys(this);
}

void Object::resetHotkeys()
{
  for (Object *c : child) c->resetHotkeys();
  for (IBehaviour *b : bhv) b->regHotKeys(this);
}

// --- modal layers ----------------------------------------------------------------

static const uint32_t MODAL_CLEARED_PATH_BITS = (1u << 17) | (1u << 18) | (1u << 31);

// One more modal layer over this object; its children too when asked.
void Object::disableByModal(bool walk_children)
{
  if (scene->getFocused() == this) scene->selectTrg(nullptr, true, true);
  modalDisableCount++;
  send_modal_cmd(this, 1);
  scene->hideTooltipForObj(this);
  if (!walk_children) return;
  stProps.pathBits &= ~MODAL_CLEARED_PATH_BITS;
  for (Object *c : child) c->incModalDisable();
}

void Object::enableAfterModal()
{
  if (modalDisableCount > 0) modalDisableCount--;
  send_modal_cmd(this, 0);
}

void Object::incModalDisable()
{
  disableByModal(true);
}

void Object::decModalDisable()
{
  enableAfterModal();
  for (Object *c : child) c->decModalDisable();
}

void Object::doModal()
{
  if (Object *cap = scene->getCapture())
  {
    IPoint2 p = scene->getLastCursorPos();
    for (int i = cap->bhv.size() - 1; i >= 0; i--)
      if (cap->bhv[i]->events & BHV_EV_MOUSE_LBTN) cap->bhv[i]->mouseLBtn(cap, (short)p.x, (short)p.y, true, 0);
  }
  while (modalDisableCount > 0)
  {
    modalDisableCount--;
    send_modal_cmd(this, 0);
    for (Object *c : child) c->decModalDisable();
  }
  if (!parent) return;
  parent->disableByModal(false);
  for (Object *sib : parent->child)
    if (sib != this) sib->disableByModal(true);
}

void Object::delModal()
{
  validate();
  if (!parent) return;
  parent->validate();
  parent->enableAfterModal();
  for (int i = 0; i < parent->childrenCount(); i++)
  {
    Object *sib = parent->child[i];
    if (sib == this) continue;
    sib->validate();
    sib->decModalDisable();
  }
}
} // namespace zagui
