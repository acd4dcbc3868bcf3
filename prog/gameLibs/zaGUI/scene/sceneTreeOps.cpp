// Operations that change the shape of a scene's tree: creating, inserting,
// deleting (at once, by index, all children, at the end of the frame),
// moving and cloning objects, the child queries that behaviours may answer
// for their objects, and dropping every scene reference to an object that
// leaves. Main thread only.
#include <zaGUI/objScene.h>
#include <zaGUI/effectsMgr.h>
#include <zaGUI/guiRegistry.h>
#include <zaGUI/object.h>
#include <zaGUI/propNames.h>
#include <zaGUI/renderElem.h>
#include <zaGUI/strHashTable.h>

#include <zaGUI/toolTip.h>

#include <kernel/assertion.h>
#include <memory/memAlloc.h>

#include <new>

namespace zagui
{
// The event that tells an object to drop transient state (a list closes).
static const int EVENT_CANCEL = 25;
// The count query passes an int for the behaviour to fill, while the other two pass a pointer cell
// that is both input and answer, so a behaviour must check the command before it touches the data.
static const int BHVCMD_CHILD_COUNT = 3, BHVCMD_CHILD_AT = 4, BHVCMD_CLONED_AT = 23;

// Objects are built by placement new on memory from Object::allocMem, so the destructor and
// freeMem have to run as two steps; a plain delete would not match that allocation.
static void free_object(Object *o)
{
  o->~Object();
  Object::freeMem(o);
}

// Returns -1 when the object is not listed. The search starts at the back, so if an entry occurs
// twice the last one is found.
static int find_from_end(const Tab<Object *> &list, const Object *obj)
{
  for (int i = list.size() - 1; i >= 0; i--)
    if (list[i] == obj) return i;
  return -1;
}

// The parent only goes to the constructor here. Putting the object in the parent's child list is a
// separate step, done by addObject or, for copies of children, by cloneObject.
Object *ObjScene::createObject(Object *parent, int line_n, int col_n)
{
  return new (Object::allocMem()) Object(*this, parent, line_n, col_n);
}

// The object has no parent and is reached through objectPool instead of the tree. When it goes,
// removeObjDependences takes it out of that pool, provided BIT_POOLED is set.
Object *ObjScene::createPooledObject()
{
  Object *o = createObject(nullptr, -1, -1);
  objectPool.addEntity(o);
  return o;
}

void ObjScene::createEmptyScene()
{
  // The old tree goes before the tooltip and the effects manager; afterwards the tooltip pointer
  // is nulled, because removeObjDependences tests it before calling unHover.
  deleteTree();
  if (tooltip)
  {
    tooltip->~ToolTip();
    memfree_anywhere(tooltip);
    tooltip = nullptr;
  }
  delete effectsMgr;
  effectsMgr = nullptr;
  root = createObject(nullptr, -1, -1);
  // The tag is written to both sets of properties because style conditions are matched against
  // finalProps, not props.
  root->props.setProp(PROPID_TAG, BSID_root);
  root->finalProps.setProp(PROPID_TAG, BSID_root);
  root->re = new (uimem) IRenderElem;
  root->re->addRef();
  markChanged();
  root->re->pos = IPoint2{rootX, rootY};
  root->re->size = IPoint2{rootW, rootH};
}

// --- insert ----------------------------------------------------------------------

static int16_t with_offset(int16_t v, int16_t ofs)
{
  // With an offset of 10, a stored line of 3 becomes 13, and -1, which means no line, becomes 10
  // itself.
  return v == -1 ? ofs : int16_t(ofs + v);
}

// Inserts obj into parent, unless one of the parent's behaviours takes the insertion over. In that
// case this method neither sets obj->parent nor touches the child list; it only applies the style
// and marks the changes.
void ObjScene::addObject(Object *parent, Object *obj, int pos)
{
  parent->invalidateLayout();
  // The offset serves one object: it is reset to -1 after use, so the next sibling is not shifted.
  // An object whose line is -2 is left alone and does not use the offset up.
  if (parent->nextLineOfs != -1 && obj->lineN != -2)
  {
    obj->lineN = with_offset(obj->lineN, parent->nextLineOfs);
    parent->nextLineOfs = -1;
  }
  if (parent->nextColOfs != -1 && obj->colN != -2)
  {
    obj->colN = with_offset(obj->colN, parent->nextColOfs);
    parent->nextColOfs = -1;
  }
  obj->loadCssStyle();

  if (parent->bhvCommonMask & BHV_EV_CHILD_INSERT_REMOVE)
  {
    for (int i = parent->bhv.size() - 1; i >= 0; i--)
    {
      // onInsert may shorten the behaviour list while it is being walked, so the index is checked
      // again before each access.
      if (i >= parent->bhv.size()) continue;
      IBehaviour *b = parent->bhv[i];
      if ((b->events & BHV_EV_CHILD_INSERT_REMOVE) && b->onInsert(parent, obj, pos))
      {
        commitCaptureRequest();
        obj->stProps.bits |= ObjStProps::BIT_OBJ_CHANGED;
        obj->applyCss(true, false);
        markChanged();
        return;
      }
    }
    commitCaptureRequest();
  }
  resetBehaviours(parent);

  obj->parent = parent;
  // The disabled state is inherited at insertion, whether the parent is disabled itself or through
  // its own parent. The loop that follows raises the modal count to at least the parent's;
  // removeObjDependences later reads a lower count as the sign of a modal object.
  if (parent->stProps.testBits(ObjStProps::BIT_DISABLED | ObjStProps::BIT_PARENT_DISABLED))
    obj->stProps.bits |= ObjStProps::BIT_PARENT_DISABLED;
  while (parent->modalDisableCount > obj->modalDisableCount) obj->incModalDisable();

  // Past the end appends, as does a negative position.
  if (pos < 0 || pos > parent->child.size()) pos = parent->child.size();
  parent->child.insertOne(pos, obj);

  parent->stProps.bits |= ObjStProps::BIT_OBJ_CHANGED;
  markChanged();
  obj->stProps.bits |= ObjStProps::BIT_OBJ_CHANGED;
  obj->applyCss(true, false);
  if (!isChanged()) ZAR_ASSERT_FAIL("isChanged != 0");
}

void ObjScene::insObject(Object *parent, Object *obj, Object *after)
{
  // With after at index 2 the object goes to 3. A null after, or one that is not a child of
  // parent, gives -1 and so inserts at the front.
  int at = after ? find_from_end(parent->child, after) : -1;
  addObject(parent, obj, at + 1);
}

// --- delete ----------------------------------------------------------------------

bool ObjScene::offerRemove(Object *parent, int index)
{
  // While a parent's onRemove hooks run, removeHookParent names that parent. A behaviour that
  // calls delObject on the same parent from its hook therefore gets false here and reaches the
  // ordinary removal instead of recursing into its own hook.
  if (!(parent->bhvCommonMask & BHV_EV_CHILD_INSERT_REMOVE) || parent == removeHookParent) return false;
  // Saved and restored so that a removal nested under another parent does not lift the guard of
  // the outer one. An index of -1 in the hook stands for all children.
  Object *outer = removeHookParent;
  removeHookParent = parent;
  bool done = false;
  for (int i = parent->bhv.size() - 1; i >= 0 && !done; i--)
  {
    if (i >= parent->bhv.size()) continue;
    IBehaviour *b = parent->bhv[i];
    done = (b->events & BHV_EV_CHILD_INSERT_REMOVE) && b->onRemove(parent, index);
  }
  removeHookParent = outer;
  if (!done) commitCaptureRequest();
  return done;
}

// Reaches the object first and then its subtree. A handler may remove children, hence the size
// check on each step.
static void send_cancel(Object *obj)
{
  obj->sendEvent(obj, EVENT_CANCEL, INITIALIZER_INTERNAL_EVENT, nullptr);
  for (int i = obj->child.size() - 1; i >= 0; i--)
    if (i < obj->child.size()) send_cancel(obj->child[i]);
}

// Behaviours get the first say, even before the index is checked. Otherwise the child is told to
// cancel and its behaviours are detached while it is still in the tree, and only then is it
// unlisted and freed.
bool ObjScene::delObject(Object *parent, int index)
{
  if (offerRemove(parent, index)) return true;
  if (index < 0 || index >= parent->child.size()) return false;
  resetBehaviours(parent);
  Object *c = parent->child[index];
  send_cancel(c);
  // Detached here, once: destruction finds the list empty.
  for (int i = 0; i < c->bhv.size(); i++) c->bhv[i]->onDetach(c);
  c->bhv.clear();
  // The cancel events and onDetach can change the child list, so the index passed in may be stale
  // and the child is looked up again.
  int at = find_from_end(parent->child, c);
  if (at >= 0) parent->child.erase(at);
  parent->invalidateLayout();
  free_object(c);
  markChanged();
  return true;
}

// Both values of the flag free a direct child before returning. With immediately set,
// resetBehaviours, the cancel events and the detach loop of the indexed form are skipped. A deeper
// descendant, or obj equal to parent, is not removed and yields false.
bool ObjScene::delObject(Object *parent, Object *obj, bool immediately)
{
  if (!parent) return false;
  if (obj != parent && !parent->isObjExist(obj)) return false;
  int at = find_from_end(parent->child, obj);
  if (at < 0)
  {
    if (immediately) markChanged();
    return false;
  }
  if (!immediately) return delObject(parent, at);
  // A behaviour that keeps the child in lists of its own (an open drop
  // box's list) removes it itself, or it would keep a freed object.
  if (offerRemove(parent, at))
  {
    markChanged();
    return true;
  }
  parent->child.erase(at);
  parent->invalidateLayout();
  free_object(obj);
  markChanged();
  return true;
}

bool ObjScene::delObjectChilds(Object *obj)
{
  if (offerRemove(obj, -1)) return true;
  resetBehaviours(obj);
  obj->invalidateLayout();
  while (obj->child.size())
  {
    // Each child leaves the list before it is freed, so code run by its destructor cannot find a
    // dying object there.
    Object *c = obj->child.back();
    obj->child.pop_back();
    free_object(c);
  }
  return true;
}

// Frees nothing yet; it queues the object together with its uid. The two arrays run in parallel
// and must be changed together. A second request for the same object returns true without adding
// an entry, and an object without a parent is refused.
bool ObjScene::delObjectDelayed(Object *obj)
{
  if (!obj || !obj->parent) return false;
  if (find_from_end(delayedDelObjs, obj) >= 0) return true;
  delayedDelObjs.push_back(obj);
  delayedDelUids.push_back(obj->uid);
  return true;
}

// --- move and clone ------------------------------------------------------------------

bool ObjScene::moveObjectTo(Object *obj, Object *new_parent, int pos)
{
  // A parent inside the object itself would cut the subtree off the tree.
  if (!obj || !new_parent || new_parent == obj || obj->isObjExist(new_parent)) return false;
  Object *old = obj->parent;
  // Only an object its parent lists can be taken out of it.
  int at = old ? old->child.size() : -1;
  if (old)
  {
    for (at = 0; at < old->child.size() && old->child[at] != obj; at++)
    {
    }
    if (at == old->child.size()) return false;
  }
  // References are dropped while obj->parent still points to the old parent: clearing the hover
  // and focus chains walks up the parents, and the modal test compares counts with the parent. The
  // descendants need the same treatment, since any of them may hold focus, hover or timers.
  removeObjDependences(obj, true);
  for (int i = obj->child.size() - 1; i >= 0; i--) childPrepareForDel(obj->child[i], true);
  if (old)
  {
    resetBehaviours(old);
    old->child.erase(at);
    old->invalidateLayout();
  }
  // The position counts in the list after the erase. Moving A to 2 within A, B, C leaves B, C
  // first and then gives B, C, A.
  addObject(new_parent, obj, pos);
  return true;
}

// Copies only what the flags ask for, and passes the same flags down for the children. The top
// copy knows its parent but is not in that parent's child list; the caller has to insert it.
Object *ObjScene::cloneObject(Object *src, Object *parent, unsigned clone_flags)
{
  Object *o = createObject(parent, -1, -1);
  if (clone_flags & CLONE_PROPS)
  {
    src->props.copyTo(o->props);
    src->finalProps.copyTo(o->finalProps);
  }
  if (clone_flags & CLONE_ST_PROPS) src->stProps.copyTo(o->stProps);
  if ((clone_flags & CLONE_EFFECT) && src->stProps.testBits(ObjStProps::BIT_EFFECT_RUNNING) && find_from_end(effectObjs, o) < 0)
    effectObjs.push_back(o);
  if ((clone_flags & CLONE_EVENT_HANDLERS) && userEventNotify) userEventNotify->cloneObjectEventHandlers(o, src);
  if (clone_flags & CLONE_CHILDREN)
  {
    int n = src->child.size();
    o->child.resize(n);
    for (int i = n - 1; i >= 0; i--) o->child[i] = cloneObject(src->child[i], o, clone_flags);
  }
  o->stProps.bits |= ObjStProps::BIT_OBJ_CHANGED;
  markChanged();
  return o;
}

// --- child queries -------------------------------------------------------------------

int ObjScene::getObjInd(Object *parent, Object *obj) const
{
  return find_from_end(parent->child, obj);
}

// Behaviours are asked from the last to the first, and the first that returns true settles the
// query. The data counts as an answer only when this returns true.
static bool ask_cmd(Object *obj, int cmd, void *data)
{
  if (!(obj->bhvCommonMask & BHV_EV_CMD)) return false;
  for (int i = obj->bhv.size() - 1; i >= 0; i--)
  {
    IBehaviour *b = obj->bhv[i];
    if ((b->events & BHV_EV_CMD) && b->onCmd(obj, cmd, 1, data)) return true;
  }
  return false;
}

// An answer from a behaviour replaces the size of the child list, so the count may differ from
// child.size(); pair it with getChild rather than with direct access to the list.
int ObjScene::getChildrenCount(Object *obj) const
{
  int count = 0;
  if (ask_cmd(obj, BHVCMD_CHILD_COUNT, &count)) return count;
  return obj->child.size();
}

// The cell holds the index's address on entry and the object on answer.
static Object *ask_object(Object *obj, int cmd, int index)
{
  void *cell = &index;
  return ask_cmd(obj, cmd, &cell) ? (Object *)cell : nullptr;
}

Object *ObjScene::getChild(Object *obj, int index) const
{
  if (index < 0) return nullptr;
  int i = index;
  void *cell = &i;
  if (ask_cmd(obj, BHVCMD_CHILD_AT, &cell)) return (Object *)cell;
  // Without an answer from a behaviour the object's own list is used, and an index past its end
  // gives null. getClonedObject has no such fallback.
  return index < obj->child.size() ? obj->child[index] : nullptr;
}

Object *ObjScene::getClonedObject(Object *obj, int index) const
{
  if (index < 0) return nullptr;
  return ask_object(obj, BHVCMD_CLONED_AT, index);
}

// --- references ----------------------------------------------------------------------

static const uint32_t CHAIN_HOVER = 0x20000, CHAIN_FOCUS = 0x80000;
// These bits are cleared on the leaving object alone, whereas CHAIN_HOVER and CHAIN_FOCUS are also
// cleared on its ancestors.
static const uint32_t CHAIN_CLEARED = 0x40000u | 0x20000000u | 0x40000000u | 0x80000000u;

static void clear_chain(Object *obj, uint32_t bit)
{
  for (Object *o = obj; o; o = o->parent)
  {
    o->stProps.pathBits &= ~bit;
    o->markChanged();
  }
}

// Call this while the object's parent link is intact. It handles one object only;
// childPrepareForDel applies it to a whole subtree.
void ObjScene::removeObjDependences(Object *obj, bool remove_from_effects)
{
  if (!obj)
  {
    ZAR_ASSERT_FAIL("obj");
    return;
  }
  for (int i = inputObjs.size() - 1; i >= 0; i--)
    if (inputObjs[i] == obj) inputObjs.erase(i);
  // An object counts as modal when it was spared a disabling its parent received. With modalDepth
  // 1, a parent count of 1 and an object count of 0 lead to delModal.
  if (obj->parent && obj->modalDisableCount < obj->parent->modalDisableCount && obj->modalDisableCount < modalDepth &&
      !obj->stProps.testBits(ObjStProps::BIT_POOLED))
    delModal(obj); // the scene's: its depth, its saved focus and the focus go back too
  if (obj == focusedObj)
  {
    clear_chain(obj, CHAIN_FOCUS);
    focusedObj = nullptr;
  }
  if (obj == inputTarget) inputTarget = nullptr;
  if (obj == captureRequest) captureRequest = nullptr;
  if (obj == hoverObj)
  {
    clear_chain(obj, CHAIN_HOVER);
    hoverObj = nullptr;
  }
  removeEffectDependences(obj, remove_from_effects);
  obj->invalidateLayout();
  obj->stProps.pathBits &= ~CHAIN_CLEARED;
  obj->stProps.bits &= ~ObjStProps::BIT_FOCUSED;
  obj->stProps.bits |= ObjStProps::BIT_DEPENDENCES_DROPPED;
  clrAttachBehObj(obj);
  for (int i = timerList.size() - 1; i >= 0; i--)
    if (timerList[i].obj == obj) timerList.erase(i);
  if (tooltip) tooltip->unHover(obj);

  // Kept apart from the tree: a pooled or modal-building object that goes leaves its list.
  if (obj->stProps.testBits(ObjStProps::BIT_POOLED)) objectPool.forget(obj);
  int at = find_from_end(loadingObjs, obj);
  if (at >= 0) loadingObjs.erase(at);
  // A queued deletion of an object that is already going would free it twice.
  at = find_from_end(delayedDelObjs, obj);
  if (at >= 0)
  {
    // The uid goes with its object, at the same index, or the later entries of the two arrays
    // would no longer pair up.
    delayedDelObjs.erase(at);
    delayedDelUids.erase(at);
  }
}

void ObjScene::childPrepareForDel(Object *obj, bool remove_from_effects)
{
  removeObjDependences(obj, remove_from_effects);
  for (int i = obj->child.size() - 1; i >= 0; i--) childPrepareForDel(obj->child[i], remove_from_effects);
}

// --- timers, drawn objects ---------------------------------------------

void ObjScene::addTimer(Object *obj, IBehaviour *bhv)
{
  timerList.push_back(TimerEntry{obj, bhv, false});
  // Stamps the object so that mayListTimerOf can rule it out cheaply. A false there means addTimer
  // has not stamped it in the current epoch; a true is only a hint, since removeObjDependences
  // erases timers without touching the stamp.
  obj->timerListEpoch = timerListEpoch;
}

bool ObjScene::mayListTimerOf(const Object *obj) const
{
  return obj->timerListEpoch == timerListEpoch;
}

void ObjScene::addRendObj(Object *obj)
{
  // Duplicates are not checked for, which is why the removal walks the whole list instead of
  // stopping at the first match.
  inputObjs.push_back(obj);
}

void ObjScene::removeRendObj(Object *obj)
{
  for (int i = inputObjs.size() - 1; i >= 0; i--)
    if (inputObjs[i] == obj) inputObjs.erase(i);
}

} // namespace zagui
