// The GUI scene's ownership of its string pool and object references.
//
// The pool rebuild keeps every intermediate block readable until all holders
// point into the final one: a holder re-pointed into a block that then proved
// too small is copied again from there.
#include <zaGUI/objScene.h>
#include <zaGUI/guiRegistry.h>
#include <zaGUI/object.h>
#include <zaGUI/propNames.h>
#include <zaGUI/renderElem.h>
#include <zaGUI/strHashTable.h>

#include "calculator.h"
#include "cssEntry.h"

#include <ioSys/dataBlock.h>
#include <kernel/assertion.h>
#include <kernel/log.h>
#include <memory/memAlloc.h>

#include <new>
#include <stdio.h>
#include <string.h>

namespace zagui
{
// Runs a GUI scene: it creates and frees the object tree, pooled objects, CSS rules, calculator
// and string table, and clears references to objects that go away. Tree edits go through
// markChanged(), and beforeRender() answers the flag by applying CSS and then laying out the root
// until nothing changes. CSS lookup goes through a per-tag index that buildCssByTag() makes and
// createCssRule() discards. Property sets and rules keep texts in the shared string pool, so
// moving the pool means visiting each holder. Live scenes are listed globally under critSec, which
// lets a behaviour be removed from them all.
static const int ZGUI_LOG = zar_log_tag("ZGUI");

// Must be re-entrant: ~ObjScene() holds it while ~Object() takes it again to record the deleted
// id, and remove_behaviour_dependences() holds it while calling getSceneCount() and getScene().
WinCritSec ObjScene::critSec;

static Tab<ObjScene *> &live_scenes()
{
  // A function-local static is built on first use, so a scene made during static initialization
  // still finds the list ready.
  static Tab<ObjScene *> list(uimem);
  return list;
}

int ObjScene::getSceneCount()
{
  WinAutoLock lock(critSec);
  return live_scenes().size();
}

ObjScene *ObjScene::getScene(int i)
{
  // The lock ends with the call. A caller that uses the returned scene while others may be
  // destroyed holds critSec around the whole use, as remove_behaviour_dependences() does.
  WinAutoLock lock(critSec);
  return i >= 0 && i < live_scenes().size() ? live_scenes()[i] : nullptr;
}

ObjScene::ObjScene(const DataBlock *settings, int pool_size)
    : pooledObjs(uimem), modalObjs(uimem), cssRules(uimem), cssByTagRules(uimem), cssByTag(uimem), constants(uimem),
      timers(uimem), rendObjs(uimem), viewTms(uimem)
{
  WinAutoLock lock(critSec);
  // Rounded up to a multiple of 8: 1001 becomes 1008, while 1008 stays as it is.
  strPoolSize = (pool_size + 7) & ~7;
  strTable = new (uimem->alloc(sizeof(StringHashTable))) StringHashTable(this, strPoolSize);
  if (settings)
  {
    rootPos = IPoint2{settings->getInt("rootX", 0), settings->getInt("rootY", 0)};
    rootSize = IPoint2{settings->getInt("rootW", 0), settings->getInt("rootH", 0)};
  }
  live_scenes().push_back(this);
  calc = new (uimem->alloc(sizeof(Calculator))) Calculator(*this);
  calc->setRootSize(rootSize.x, rootSize.y);
  if (rootSize.x || rootSize.y) calc->onRootSizeChanged();
}

// Runs the destructor by hand because objects are built with placement new on allocated storage.
// The destructor also frees the children, so one call releases a whole subtree.
static void free_object(Object *o)
{
  if (!o) return;
  o->~Object();
  memfree_anywhere(o);
}

ObjScene::~ObjScene()
{
  WinAutoLock lock(critSec);
  Tab<ObjScene *> &list = live_scenes();
  for (int i = 0; i < list.size(); i++)
    if (list[i] == this)
    {
      list.erase(i);
      break;
    }
  // Objects go before the rules, the calculator and the string table: ~Object() calls back into
  // removeObjDependences(), and its property sets were built on the table.
  free_object(root);
  root = nullptr;
  free_object(tooltip);
  tooltip = nullptr;
  while (pooledObjs.size()) free_object(pooledObjs.back()); // each leaves the list as it goes
  for (CssEntry *r : cssRules)
  {
    r->~CssEntry();
    memfree_anywhere(r);
  }
  cssRules.reset();
  calc->~Calculator();
  memfree_anywhere(calc);
  calc = nullptr;
  // Last to go, as both the objects and the CSS rules were constructed with a pointer to it.
  strTable->~StringHashTable();
  memfree_anywhere(strTable);
  strTable = nullptr;
}

// --- string pool ---------------------------------------------------------------

static void sort_tags(Tab<ObjScene::CssByTag> &t)
{
  // Insertion sort over the entries alone. Their start and count still refer to the same parts of
  // cssByTagRules, which is not reordered.
  for (int i = 1; i < t.size(); i++)
    for (int j = i; j > 0 && t[j - 1].tag > t[j].tag; j--)
    {
      ObjScene::CssByTag x = t[j];
      t[j] = t[j - 1];
      t[j - 1] = x;
    }
}

// Moves the texts of all holders into the current pool and stops at the first that does not fit. A
// false result leaves some holders moved and others not, so the caller has to repeat the whole
// walk with a larger pool.
bool ObjScene::regatherHolders()
{
  for (Object *o : pooledObjs)
    if (!o->regatherStrTable()) return false;
  if (root && !root->regatherStrTable()) return false;
  for (Object *o : modalObjs)
    if (!o->regatherStrTable()) return false;
  for (CssEntry *r : cssRules)
    if (!r->regatherStrTable()) return false;
  if (tooltip && !tooltip->regatherStrTable()) return false;
  return true;
}

void ObjScene::regatherStrTable(int req_size)
{
  // Holders on the main thread may be mid-use outside the lock: a job thread hands this over.
  ZAR_ASSERT(!get_main_thread_id() || is_main_thread());
  WinAutoLock lock(critSec);
  logmessage(ZGUI_LOG, "%p.regatherStrTable, used=%d, size=%d", this, (int)strTable->usedSize(), (int)strTable->poolSize());
  const char *first_start = strTable->strPoolStart; // the tag keys are offsets into this block
  Tab<StringHashTable::PoolHdr *> old(tmpmem);
  for (;;)
  {
    if (req_size)
    {
      // A request below the current size doubles the pool; a larger one is added to it and rounded
      // up to 8192. With a pool of 4096, a request of 5000 gives (5000 + 4096 + 8191) / 8192 = 2
      // blocks, or 16384 bytes. A request of 0 skips this and rebuilds at the same size.
      int sz = req_size < strPoolSize ? strPoolSize * 2 : (req_size + strPoolSize + 8191) / 8192 * 8192;
      logmessage(ZGUI_LOG, "not enough mem (%d), switch to %d", req_size, sz);
      strPoolSize = sz;
    }
    // Read before replacePool(), while the table still reports the use of the outgoing block.
    if ((int)strTable->usedSize() > maxUsedStrPool) maxUsedStrPool = (int)strTable->usedSize();
    old.push_back(strTable->replacePool(strPoolSize));
    if (regatherHolders()) break;
    // The new pool was too small, so the next round has to grow it: from 4096 to 16384, from 16384
    // to 32768.
    req_size = 8192;
  }
  calc->regatherStrTable();
  // The slots are keyed by text address. Once the old blocks are freed, the same address could
  // hold another name and give a wrong type.
  for (ReTypeSlot &r : reTypes) r.used = false;
  // The rules hold their tag texts, so each is found in the new pool.
  for (CssByTag &e : cssByTag)
  {
    const char *t = strTable->addStr(first_start + e.tag);
    e.tag = t ? (int)(t - strTable->strPoolStart) : -1;
  }
  // The new offsets follow the order in which texts were added to the new pool, not the old key
  // order, and getCss() bisects on ascending keys.
  sort_tags(cssByTag);
  // Freed only after the tag loop, which still reads its texts from the first block.
  for (StringHashTable::PoolHdr *b : old) StringHashTable::freeBlock(b);
  logmessage(ZGUI_LOG, "%p.regatherStrTable done: used=%d, size=%d", this, (int)strTable->usedSize(), (int)strTable->poolSize());
}

// --- objects -------------------------------------------------------------------

Object *ObjScene::createObject(Object *parent, int line_n, int col_n)
{
  return new (uimem->alloc(sizeof(Object))) Object(*this, parent, line_n, col_n);
}

Object *ObjScene::createPooledObject()
{
  Object *o = createObject(nullptr, -1, -1);
  o->stProps.bits |= ObjStProps::BIT_POOLED;
  pooledObjs.push_back(o);
  return o;
}

void ObjScene::createEmptyScene()
{
  // The previous root and its whole subtree are destroyed, so pointers into the old tree are dead
  // after this call.
  free_object(root);
  root = createObject(nullptr, -1, -1);
  root->props.setProp(PROPID_TAG, BSID_root);
  root->finalProps.setProp(PROPID_TAG, BSID_root);
  markChanged();
}

void ObjScene::addObject(Object *parent, Object *obj, int index)
{
  obj->parent = parent;
  if (parent->nextLineOfs != -1 && obj->lineN != -2)
  {
    obj->lineN = obj->lineN == -1 ? parent->nextLineOfs : int16_t(parent->nextLineOfs + obj->lineN);
    parent->nextLineOfs = -1;
  }
  if (parent->nextColOfs != -1 && obj->colN != -2)
  {
    obj->colN = obj->colN == -1 ? parent->nextColOfs : int16_t(parent->nextColOfs + obj->colN);
    parent->nextColOfs = -1;
  }
  // A negative or too large index appends.
  if (index < 0 || index > parent->child.size()) index = parent->child.size();
  parent->child.insertOne(index, obj);
  // Inserted under a modal-disabled parent: disabled as much as the parent.
  if (parent->modalDisableCount > obj->modalDisableCount) obj->modalDisableCount = parent->modalDisableCount;
  obj->stProps.bits |= ObjStProps::BIT_OBJ_CHANGED;
  markChanged();
}

void ObjScene::delObject(Object *obj)
{
  if (!obj) return;
  // The object leaves its parent's list before it is freed, otherwise the parent would keep a
  // dangling child. The search runs from the end, where delObjectChilds() takes its objects.
  if (Object *p = obj->parent)
    for (int i = p->child.size() - 1; i >= 0; i--)
      if (p->child[i] == obj)
      {
        p->child.erase(i);
        break;
      }
  if (obj == root) root = nullptr;
  free_object(obj);
  markChanged();
}

// Ends because delObject() removes each child from its parent's list, which requires every child's
// parent pointer to be obj.
void ObjScene::delObjectChilds(Object *obj)
{
  while (obj->child.size()) delObject(obj->child.back());
}

// --- references ----------------------------------------------------------------

template<typename T, typename F> static void erase_if(Tab<T> &t, F pred)
{
  // Walks backwards so that an erase shifts only elements already tested.
  for (int i = t.size() - 1; i >= 0; i--)
    if (pred(t[i])) t.erase(i);
}

// Handles this one object, not its children; ~Object() calls it for each object as the subtree
// comes down. With `deleting` set, the pool list and the tooltip pointer let go too, which is how
// the destructor's loop over pooledObjs comes to an end.
void ObjScene::removeObjDependences(Object *obj, bool deleting)
{
  if (focused == obj) focused = nullptr;
  if (mouseCapture == obj) mouseCapture = nullptr;
  if (hovered == obj) hovered = nullptr;
  if (tooltipOwner == obj) tooltipOwner = nullptr;
  erase_if(timers, [obj](const TimerEntry &e) { return e.obj == obj; });
  erase_if(rendObjs, [obj](Object *o) { return o == obj; });
  erase_if(modalObjs, [obj](Object *o) { return o == obj; });
  if (deleting)
  {
    erase_if(pooledObjs, [obj](Object *o) { return o == obj; });
    if (tooltip == obj) tooltip = nullptr;
  }
  obj->stProps.bits |= ObjStProps::BIT_DEPENDENCES_DROPPED;
}

// Recurses through the subtree, unlike removeObjDependences(). Object::swapObject() calls it for
// two objects that live on, so their places in pooledObjs and as the tooltip are kept.
void ObjScene::childPrepareForDel(Object *obj, bool swapping)
{
  if (focused == obj) focused = nullptr;
  if (mouseCapture == obj) mouseCapture = nullptr;
  if (hovered == obj) hovered = nullptr;
  if (tooltipOwner == obj) tooltipOwner = nullptr;
  erase_if(timers, [obj](const TimerEntry &e) { return e.obj == obj; });
  erase_if(modalObjs, [obj](Object *o) { return o == obj; });
  for (Object *c : obj->child) childPrepareForDel(c, swapping);
}

static void drop_behaviour(Object *o, IBehaviour *bhv)
{
  bool had = false;
  for (int i = o->bhv.size() - 1; i >= 0; i--)
    if (o->bhv[i] == bhv)
    {
      o->bhv.erase(i);
      had = true;
    }
  // The common mask is the union of the events of the attached behaviours, so it is rebuilt after
  // a removal; this also invalidates the object's layout. Untouched objects keep theirs.
  if (had) o->updateBhvCommonMask();
  for (Object *c : o->child) drop_behaviour(c, bhv);
}

void ObjScene::removeBehaviourDependences(IBehaviour *bhv)
{
  if (root) drop_behaviour(root, bhv);
  if (tooltip) drop_behaviour(tooltip, bhv);
  for (Object *o : pooledObjs) drop_behaviour(o, bhv);
  erase_if(timers, [bhv](const TimerEntry &e) { return e.bhv == bhv; });
}

void remove_behaviour_dependences(IBehaviour *bhv)
{
  // Held over the whole loop so that the count and the indices stay in step if another thread
  // creates or destroys a scene.
  WinAutoLock lock(ObjScene::critSec);
  for (int i = 0; i < ObjScene::getSceneCount(); i++) ObjScene::getScene(i)->removeBehaviourDependences(bhv);
}

void ObjScene::addTimer(Object *obj, IBehaviour *bhv)
{
  timers.push_back(TimerEntry{obj, bhv, false});
}

void ObjScene::addRendObj(Object *obj)
{
  rendObjs.push_back(obj);
}

void ObjScene::removeRendObj(Object *obj)
{
  erase_if(rendObjs, [obj](Object *o) { return o == obj; });
}

void ObjScene::setEnable(Object *obj, bool enable, bool)
{
  if (enable)
    obj->stProps.bits &= ~ObjStProps::BIT_DISABLED;
  else
  {
    obj->stProps.bits |= ObjStProps::BIT_DISABLED;
    // A disabled object may not keep the focus.
    if (focused == obj) selectTrg(nullptr, true, true);
    hideTooltipForObj(obj);
  }
}

// Applies to every descendant but leaves obj itself as it is.
void ObjScene::setEnableChild(Object *obj, bool enable)
{
  for (Object *c : obj->child)
  {
    setEnable(c, enable, false);
    setEnableChild(c, enable);
  }
}

void ObjScene::selectTrg(Object *obj, bool, bool)
{
  focused = obj;
}

void ObjScene::hideTooltipForObj(Object *obj)
{
  if (obj && tooltipOwner == obj) tooltipOwner = nullptr;
}

void ObjScene::markChanged()
{
  if (changed) return;
  // Runs while `changed` is still false, once for each turn from unchanged to changed. A hook that
  // called markChanged() would therefore enter itself again.
  onFirstMarkChanged();
  changed = true;
}

// --- view transforms -----------------------------------------------------------

int ObjScene::pushViewTm(const ViewTm &tm)
{
  // The index of the pushed transform becomes the current one and is what convertToLocal() takes.
  return curViewTmIdx = viewTms.push_back(tm);
}

void ObjScene::resetViewTms()
{
  viewTms.clear();
  curViewTmIdx = -1;
}

// Maps a screen point back through the inverse of the 2x3 transform. When the index is out of
// range or the matrix has no inverse, it returns false and leaves x and y unchanged.
bool ObjScene::convertToLocal(int idx, int &x, int &y) const
{
  if (idx < 0 || idx >= viewTms.size()) return false;
  const float(*m)[3] = viewTms[idx].m;
  float det = m[0][0] * m[1][1] - m[0][1] * m[1][0];
  if (det == 0) return false;
  float sx = x - m[0][2], sy = y - m[1][2];
  float lx = (m[1][1] * sx - m[0][1] * sy) / det;
  float ly = (m[0][0] * sy - m[1][0] * sx) / det;
  // Rounds to nearest with halves away from zero, since the cast alone cuts towards zero: 2.5
  // gives 3 and -2.5 gives -3.
  x = (int)(lx < 0 ? lx - 0.5f : lx + 0.5f);
  y = (int)(ly < 0 ? ly - 0.5f : ly + 0.5f);
  return true;
}

// --- constants -----------------------------------------------------------------
// Entries: one length byte (of the name), the name, a NUL, the value, a NUL.

void ObjScene::addConstant(const char *name, const char *value)
{
  size_t nl = strlen(name), vl = strlen(value);
  // The length has to fit the single length byte, so a longer name is dropped without a message.
  if (nl > 255) return;
  unsigned char len = (unsigned char)nl;
  constants.append(1, (const char *)&len);
  constants.append((int)nl + 1, name);
  constants.append((int)vl + 1, value);
}

// The last entry of a name wins, so adding a constant again overrides the earlier value. The
// result points into `constants` and may dangle once another constant is added. An unknown name
// gives null.
const char *ObjScene::getConstantValue(const char *name) const
{
  const char *found = nullptr;
  size_t nl = strlen(name);
  for (int at = 0; at < constants.size();)
  {
    int len = (unsigned char)constants[at];
    const char *n = constants.data() + at + 1;
    const char *v = n + len + 1;
    if ((size_t)len == nl && memcmp(n, name, nl) == 0) found = v;
    // Steps over the length byte, the name, its NUL, the value and its NUL: "gap" with "12" takes
    // 1 + 3 + 1 + 2 + 1 = 8 bytes.
    at += 1 + len + 1 + (int)strlen(v) + 1;
  }
  return found;
}

bool ObjScene::parseCssCond(const char *selector, CssEntry &rule)
{
  // False means only that no parser is set; what the parser made of the selector is not reported.
  if (!selectorParser) return false;
  selectorParser->parseCssCond(selector, rule);
  return true;
}

GenSlice<CssEntry *> ObjScene::getCss(int tag) const
{
  // With no index, every rule is returned. The slices point into the scene's own arrays, so they
  // must not be kept across createCssRule() or buildCssByTag().
  if (!cssByTag.size()) return GenSlice<CssEntry *>(const_cast<CssEntry **>(cssRules.data()), cssRules.size());
  CssEntry **flat = const_cast<CssEntry **>(cssByTagRules.data());
  int n = cssByTag.size(), found = -1;
  if (n <= 4)
  {
    for (int i = 0; i < n && found < 0; i++)
      if (cssByTag[i].tag == tag) found = i;
  }
  else
    for (int lo = 0, hi = n - 1; lo <= hi && found < 0;)
    {
      int mid = (lo + hi) / 2;
      if (cssByTag[mid].tag == tag)
        found = mid;
      else if (cssByTag[mid].tag < tag)
        lo = mid + 1;
      else
        hi = mid - 1;
    }
  // A tag that no rule names can match only the generic rules, which lie at the front of the
  // table.
  if (found < 0) return GenSlice<CssEntry *>(flat, cssGenericCount);
  return GenSlice<CssEntry *>(flat + cssByTag[found].start, cssByTag[found].count);
}

int ObjScene::getReTypeId(const char *text)
{
  int stamp = get_gui_rendelem_names_stamp();
  // A changed stamp means the registered names may differ, so the cached types are all dropped.
  if (stamp != reTypesStamp)
  {
    for (ReTypeSlot &r : reTypes) r.used = false;
    reTypesStamp = stamp;
  }
  // A direct-mapped cache of 16 slots picked by address: 0x1048 >> 3 is 0x209, so slot 9. A hit
  // compares pointers, not characters, and a colliding text simply takes the slot over.
  ReTypeSlot &slot = reTypes[((uintptr_t)text >> 3) & 15];
  if (slot.used && slot.text == text) return slot.type;
  // Only names that are there are kept: an unknown one is reported each time.
  int type = text ? IRenderElemFactory::getReNameId(text) : -1;
  if (text && type < 0) return get_gui_rendelem_type(text);
  if (!text) type = get_gui_rendelem_type(nullptr);
  slot = ReTypeSlot{text, type, true};
  return type;
}

// A condition with no tag, or "*", may match any tag: its key is -1.
static int cond_tag(const CssEntry::Condition *c)
{
  int t = c->props.getPropBsId(PROPID_TAG);
  return t == BSID_ASTERISK ? -1 : t;
}

static bool rule_has_tag(const CssEntry *r, int tag)
{
  for (const CssEntry::Condition *c : r->cond)
    if (cond_tag(c) == tag) return true;
  return false;
}

// Lays out the generic rules first, then one slice per tag with its own and the generic rules in
// cssRules order. For A on "button", B on "*" and C on "text", with the key of "button" lower, the
// table is B, A B, B C: one generic rule, then slices starting at 1 and 3.
void ObjScene::buildCssByTag()
{
  cssByTagRules.clear();
  cssByTag.clear();
  cssGenericCount = 0;
  cssByTagRules.reserve(cssRules.size() * 20);
  for (CssEntry *r : cssRules)
  {
    bool generic = false;
    for (const CssEntry::Condition *c : r->cond)
    {
      int t = cond_tag(c);
      if (t < 0)
      {
        generic = true;
        continue;
      }
      int at;
      bool have = false;
      // Stops at the first greater key, so `at` is the insertion point that keeps the keys
      // ascending for getCss().
      for (at = 0; at < cssByTag.size() && cssByTag[at].tag <= t; at++)
        if (cssByTag[at].tag == t) have = true;
      if (!have) cssByTag.insertOne(at, CssByTag{t, 0, 0});
    }
    // Pushed once per rule, however many of its conditions are generic.
    if (generic) cssByTagRules.push_back(r);
  }
  cssGenericCount = cssByTagRules.size();

  for (int e = 0; e < cssByTag.size(); e++)
  {
    int start = cssByTagRules.size();
    for (CssEntry *r : cssRules)
      if (rule_has_tag(r, cssByTag[e].tag) || rule_has_tag(r, -1)) cssByTagRules.push_back(r);
    int count = cssByTagRules.size() - start;
    cssByTag[e].start = start;
    cssByTag[e].count = count;
    // An earlier slice with the same rules is lent instead.
    auto same = [&](const CssByTag &o)
    { return o.count == count && memcmp(&cssByTagRules[o.start], &cssByTagRules[start], sizeof(CssEntry *) * count) == 0; };
    // The previous entry is tried first. The loop below then skips neighbours that share a start,
    // as that slice has just been compared.
    int lender = e > 0 && same(cssByTag[e - 1]) ? e - 1 : -1;
    for (int j = 0, compared = -1; lender < 0 && j < e; j++)
    {
      if (cssByTag[j].start == compared) continue;
      compared = cssByTag[j].start;
      if (same(cssByTag[j])) lender = j;
    }
    if (lender >= 0)
    {
      cssByTag[e].start = cssByTag[lender].start;
      // Cuts off the copy just written. If one rule names two tags and is the only rule, both
      // entries end with start 0 and count 1, and the table holds one pointer.
      cssByTagRules.resize(start);
    }
  }
  // The copy is sized to the final count and then moved in, which releases the generous
  // reservation made above.
  Tab<CssEntry *> exact(uimem);
  exact.reserve(cssByTagRules.size());
  if (cssByTagRules.size()) exact.append(cssByTagRules.size(), cssByTagRules.data(), 1);
  cssByTagRules = static_cast<Tab<CssEntry *> &&>(exact);
  logmessage(ZGUI_LOG, "cssByTag: %d, css: %d, tags: %d", (int)cssByTagRules.size(), (int)cssRules.size(), (int)cssByTag.size());
}

void ObjScene::runBehAttach(Tab<ObjBehaviourPair> &pending, bool &restart)
{
  restart = false;
  for (int i = 0; i < pending.size(); i++)
  {
    ObjBehaviourPair &p = pending[i];
    if (p.done) continue;
    // Set before the attempt and left set on failure, so a later run over the same list does not
    // retry the pair.
    p.done = true;
    if (p.bhv->onAttach(p.obj))
    {
      p.bhv->setEvents(p.obj);
      continue;
    }
    // A refused behaviour leaves the object's list, and the mask is rebuilt so that its events no
    // longer count.
    for (int j = p.obj->bhv.size() - 1; j >= 0; j--)
      if (p.obj->bhv[j] == p.bhv) p.obj->bhv.erase(j);
    p.obj->updateBhvCommonMask();
    errorMessage(MSG_ERROR, "can't attach behaviour <%s> to %p", p.bhv->getBhvNameSlow(), (void *)p.obj);
  }
}

// The effects manager is not part of the scene yet: no object registers.
bool ObjScene::regEffectObj(Object *, bool)
{
  return false;
}
void ObjScene::resetEffect(Object *obj, int)
{
  obj->stProps.bits &= ~ObjStProps::BIT_EFFECT_RUNNING;
}
void ObjScene::removeEffectDependences(Object *, bool) {}

void ObjScene::recalc()
{
  if (!root) return;
  char buf[32];
  // Scene defaults fill in only what the styles left unset. Two ints of at most 11 characters, a
  // comma and a NUL take 24 bytes, so they fit the buffer.
  if (!root->finalProps.getProp(PROPID_POS))
  {
    snprintf(buf, sizeof(buf), "%d,%d", rootPos.x, rootPos.y);
    root->finalProps.setProp(PROPID_POS, buf);
  }
  if (!root->finalProps.getProp(PROPID_WIDTH)) root->finalProps.setPropInt(PROPID_WIDTH, rootSize.x);
  if (!root->finalProps.getProp(PROPID_HEIGHT)) root->finalProps.setPropInt(PROPID_HEIGHT, rootSize.y);
  int w = calc->calcRounded(root->finalProps.getProp(PROPID_WIDTH), root);
  int h = calc->calcRounded(root->finalProps.getProp(PROPID_HEIGHT), root);
  if (w != calc->getRootW() || h != calc->getRootH())
  {
    calc->setRootSize(w, h);
    calc->onRootSizeChanged();
  }
  // Sizes are computed before positions.
  root->recalcSize(false);
  // A static root ignores its `pos` text: it is placed at the root rectangle.
  bool is_static = root->stProps.getProp(PROPID_POSITION, 0) == 0;
  root->recalcPos(is_static ? rootPos : IPoint2{0, 0}, -1, -1, false);
}

// Bounded work: up to four CSS rounds before each of two layouts, so at most eight rounds and two
// layouts per call. If the scene still reports changes, `changed` stays set and the next call
// takes them up.
void ObjScene::beforeRender()
{
  for (int pass = 0; pass < 2; pass++)
  {
    int i = 0;
    for (; changed && i < 4; i++)
    {
      // Cleared before applyCss(), so that a change made during the round sets it again and brings
      // another round.
      changed = false;
      if (root) root->applyCss(true, false);
    }
    if (changed) logmessage(LOGLEVEL_WARN, "4 iterations of applyCss() didn't clear changed state");
    recalc();
    if (!changed) return;
    if (pass == 0)
      logmessage(LOGLEVEL_WARN, "recalc() marked scene changed, do applyCss() and recalc() again");
    else
      logmessage(LOGLEVEL_WARN, "2 iterations of recalc() didn't clear changed state, cease it!");
  }
}

CssEntry *ObjScene::createCssRule()
{
  CssEntry *rule = new (uimem->alloc(sizeof(CssEntry))) CssEntry(strTable);
  cssRules.push_back(rule);
  // The index no longer covers every rule: all rules apply until it is rebuilt.
  cssByTagRules.reset();
  // Slices handed out earlier by getCss() may point into the freed table and must not be used
  // after this.
  cssByTag.reset();
  cssGenericCount = 0;
  return rule;
}

void ObjScene::errorMessageV(MessageType type, const char *fmt, const ZarvoSafeArg *args, int count)
{
  // Without a handler the message is dropped before any formatting.
  if (!errorHandler) return;
  char buf[256];
  ZarvoSafeArg::print_fmt(buf, sizeof(buf), fmt, args, count);
  // The text lives on this stack frame, so a handler that wants to keep it has to copy it.
  errorHandler->onMessage(type, buf);
}
} // namespace zagui
