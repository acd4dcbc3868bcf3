// Focus and its notifications, tab order, enabling and disabling, the modal
// stack and the small per-object services around them (windows to the top,
// the drag object, tooltip and popup notices). Main thread only.
#include <zaGUI/objScene.h>
#include <zaGUI/guiRegistry.h>
#include <zaGUI/object.h>
#include <zaGUI/propNames.h>
#include <zaGUI/strHashTable.h>

#include <ioSys/dataBlock.h>

#include <zaGUI/toolTip.h>

#include <kernel/assertion.h>

namespace zagui
{
// Bits of stProps.pathBits. The focus bit sits on the focused object and on its ancestors up to
// the root, so one test on an ancestor tells whether the focus is somewhere below it.
static const uint32_t CHAIN_FOCUS = 0x80000;
static const uint32_t CHAIN_HOVERED = 0x80000000u;
// Chain bits that a disabled object cannot keep.
static const uint32_t CHAIN_DISABLE_CLEARED = 0x40000u | 0x20000000u | 0x40000000u | 0x80000000u;
// These codes double as event bits: notifyBhvOnFocus tests them against an object's common mask
// and a behaviour's events, and passes the same value to onFocus.
static const int FOCUS_ARRIVES = 0x10000000, FOCUS_LEAVES = 0x8000000;
static const int EVENT_SET_FOCUS = 18, EVENT_CANCEL = 25, EVENT_HIDE_POPUP = 30;
static const int TAB_SKIPPED = ObjStProps::BIT_HIDDEN | ObjStProps::BIT_NONE | ObjStProps::BIT_DISABLED;
static const int TAB_WALK_LIMIT = 1000;

// Moves a chain bit from slot's object to obj: only the objects below their
// common ancestor change, so "childFocus" styles above it stay put.
static void update_chain(Object *&slot, Object *obj, uint32_t bit)
{
  // Example: the focus moves from b to c, both children of a. c gains the bit, a already has it
  // and becomes common, then b alone is cleared; a and the root are never touched. With obj null,
  // common stays null and the old object's whole chain is cleared.
  Object *common = nullptr;
  for (Object *o = obj; o; o = o->parent)
  {
    if (o->stProps.pathBits & bit)
    {
      common = o;
      break;
    }
    o->stProps.pathBits |= bit;
    o->markChanged();
  }
  if (Object *old = slot)
  {
    for (Object *o = old; o && o != common; o = o->parent)
    {
      o->stProps.pathBits &= ~bit;
      o->markChanged();
    }
    // Needed when obj lies below old: common is then old itself, the loop above clears nothing,
    // yet old has stopped being the end of the chain.
    old->markChanged();
  }
  slot = obj;
}

// Bubbles from obj to the root, behaviours last to first. Handlers get both the object they sit on
// and obj, the one gaining or losing the focus. An answer of 10 ends the whole walk at once,
// before that object's capture request is committed.
void ObjScene::notifyBhvOnFocus(Object *obj, bool leaves)
{
  const int code = leaves ? FOCUS_LEAVES : FOCUS_ARRIVES;
  for (Object *o = obj; o; o = o->parent)
  {
    if (!(o->bhvCommonMask & (uint32_t)code)) continue;
    for (int i = o->bhv.size() - 1; i >= 0; i--)
    {
      if (i >= o->bhv.size()) continue; // a handler detached behaviours
      IBehaviour *b = o->bhv[i];
      if ((b->events & (uint32_t)code) && b->onFocus(o, obj, code) == 10) return;
    }
    commitCaptureRequest();
  }
}

void ObjScene::selectTrg(Object *obj, bool send_event, bool with_effect)
{
  // Comes before the equality test, so a call without the event sets the mark even when obj
  // already has the focus.
  if (!send_event && obj) focusSetByClick = true;
  if (obj == focusedObj) return;
  if (obj && obj->modalDisableCount > 0) return;

  if (Object *cur = focusedObj)
  {
    if (cur->stProps.testBits(ObjStProps::BIT_FOCUS_EFFECT)) cur->scene->regEffectObj(cur, false);
    // The old object hears of its loss while focusedObj still points to it; the slot moves only in
    // update_chain below.
    notifyBhvOnFocus(cur, true);
    cur->stProps.bits &= ~ObjStProps::BIT_FOCUSED;
    cur->markChanged();
  }
  update_chain(focusedObj, obj, CHAIN_FOCUS);
  if (!focusedObj) return;

  notifyBhvOnFocus(obj, false);
  if (send_event && userEventNotify) userEventNotify->onGuiEvent(EVENT_SET_FOCUS, obj, nullptr, INITIALIZER_INPUT);
  // Handlers may call selectTrg themselves and clear the slot, so focusedObj is tested again after
  // each step that can run them.
  if (!focusedObj)
  {
    errorMessage(MSG_ERROR, "notifyBhvOnFocus or event deselected obj");
    return;
  }
  bringWindow(focusedObj);
  if (!focusedObj)
  {
    errorMessage(MSG_ERROR, "bringWindow deselected obj");
    return;
  }
  markChanged();
  if (focusedObj->stProps.testBits(ObjStProps::BIT_TAB_STOP) && with_effect &&
      obj->stProps.testBits(ObjStProps::BIT_FOCUS_EFFECT))
  {
    regEffectObj(obj, false);
    if (!focusedObj)
    {
      errorMessage(MSG_ERROR, "regTransitionEffect deselected obj");
      return;
    }
  }
  // Set on focusedObj and not on obj, because a handler may have moved the focus on during the
  // steps above.
  focusedObj->stProps.bits |= ObjStProps::BIT_FOCUSED | ObjStProps::BIT_OBJ_CHANGED;
}

bool ObjScene::unselectTrg(Object *obj)
{
  if (!obj) return true;
  if (obj == focusedObj)
  {
    if (obj->stProps.testBits(ObjStProps::BIT_FOCUS_EFFECT)) regEffectObj(obj, false);
    notifyBhvOnFocus(obj, true);
  }
  obj->stProps.bits &= ~ObjStProps::BIT_FOCUSED;
  obj->markChanged();
  return true;
}

// --- tab order -------------------------------------------------------------------

Object *ObjScene::findNextElem(bool backward, Object *obj, bool skip_children)
{
  // Every step after the first continues from a sibling or parent with its
  // children skipped: a loop, so long runs of skipped objects cost no stack.
  while (obj)
  {
    const int n = obj->child.size();
    // The root or an app window closes the ring, even when reached by climbing with children
    // skipped. In a window with A, B and C, going forward from C runs past the end, climbs to the
    // window and yields A. Without children it returns itself, which callers take as the end of
    // the walk.
    if (!obj->parent || obj->stProps.testBits(ObjStProps::BIT_APP_WINDOW)) return n ? obj->child[backward ? n - 1 : 0] : obj;
    const bool may_enter = obj->modalDisableCount <= 0;
    auto qualifies = [&](Object *c) { return may_enter && !(c->stProps.bits & TAB_SKIPPED); };
    // A parent comes before its children in both directions; going backward only makes the last
    // child the first one tried.
    if (n && !skip_children)
      for (int k = 0; k < n; k++)
      {
        Object *c = obj->child[backward ? n - 1 - k : k];
        if (qualifies(c)) return c;
      }

    Tab<Object *> &sibs = obj->parent->child;
    int at = sibs.size() - 1;
    while (at >= 0 && sibs[at] != obj) at--;
    if (at < 0) return nullptr;
    const int next = backward ? at - 1 : at + 1;
    if (next >= 0 && next < sibs.size())
    {
      if (qualifies(sibs[next])) return sibs[next];
      // The sibling does not qualify, so the walk goes on from it without entering its subtree.
      obj = sibs[next];
    }
    else
      obj = obj->parent;
    skip_children = true;
  }
  return nullptr;
}

void ObjScene::selectNextTrg(bool backward)
{
  if (!root) return;
  Object *cur = focusedObj ? focusedObj : root;
  // The walk is a ring, so without a tab stop it might never end; the step limit bounds it.
  for (int step = 0; step < TAB_WALK_LIMIT; step++)
  {
    Object *next = findNextElem(backward, cur, false);
    if (!next || next == cur) break;
    if (next->stProps.testBits(ObjStProps::BIT_TAB_STOP))
    {
      cur = next;
      break;
    }
    cur = next;
  }
  selectTrg(cur, true, true);
}

int ObjScene::selectNextTrgWithShortcut(bool backward)
{
  if (!root) return 0;
  Object *cur = focusedObj ? focusedObj : root;
  for (int step = 0; step < TAB_WALK_LIMIT; step++)
  {
    Object *next = findNextElem(backward, cur, false);
    if (!next || next == cur) break;
    cur = next;
  }
  selectTrg(cur, true, true);
  return 0;
}

bool ObjScene::isObjHovered(Object *obj) const
{
  return obj && (obj->stProps.pathBits & CHAIN_HOVERED);
}

void ObjScene::bringWindow(Object *obj)
{
  // Nested windows are raised from the innermost outwards; an object without a parent is left out.
  for (Object *o = obj; o; o = o->parent)
    if (o->parent && o->stProps.testBits(ObjStProps::BIT_APP_WINDOW)) o->bringToTop();
}

// --- enable and disable ------------------------------------------------------------

// What every change of the enabled state does after the bits.
static void after_enable_change(ObjScene &scene, Object *obj)
{
  obj->markChanged();
  obj->markHiddenObjChanged();
  scene.hideTooltipForObj(obj);
  // Clearing the focus this way also sends the leaving notice and takes the focus bit off the
  // ancestors, which disable_bits does not do.
  if (obj == scene.getFocused()) scene.selectTrg(nullptr, false, true);
  scene.markChanged();
}

static void disable_bits(Object *obj, uint32_t bit)
{
  obj->sendEvent(obj, EVENT_CANCEL, INITIALIZER_INTERNAL_EVENT, nullptr);
  obj->stProps.bits |= bit;
  obj->stProps.pathBits &= ~CHAIN_DISABLE_CLEARED;
  obj->stProps.bits &= ~ObjStProps::BIT_FOCUSED;
}

// An object can be disabled on its own account and through its parent, each with its own bit.
// Enabling drops one; if the other is still set, the object stays disabled and the later steps are
// skipped.
void ObjScene::setEnable(Object *obj, bool enable, bool through_parent)
{
  if (!obj) return;
  uint32_t &bits = obj->stProps.bits;
  if (enable && through_parent)
  {
    bits &= ~ObjStProps::BIT_PARENT_DISABLED;
    if (bits & ObjStProps::BIT_DISABLED) return;
  }
  else if (enable)
  {
    bits &= ~ObjStProps::BIT_DISABLED;
    if (bits & ObjStProps::BIT_PARENT_DISABLED) return;
  }
  else
    disable_bits(obj, through_parent ? ObjStProps::BIT_PARENT_DISABLED : ObjStProps::BIT_DISABLED);
  after_enable_change(*this, obj);
}

// Changes the descendants only; obj keeps its own state.
void ObjScene::setEnableChild(Object *obj, bool enable)
{
  if (!obj) return;
  for (int i = obj->child.size() - 1; i >= 0; i--)
  {
    if (i >= obj->child.size()) continue;
    Object *c = obj->child[i];
    if (enable)
    {
      c->stProps.bits &= ~ObjStProps::BIT_PARENT_DISABLED;
      if (!c->stProps.testBits(ObjStProps::BIT_DISABLED)) after_enable_change(*this, c);
    }
    else
    {
      disable_bits(c, ObjStProps::BIT_PARENT_DISABLED);
      after_enable_change(*this, c);
    }
    setEnableChild(c, enable);
  }
}

// --- modal -------------------------------------------------------------------------

void ObjScene::doModal(Object *modal, Object *focus)
{
  ZAR_ASSERT_RETURN(modal, );
  // The focus is saved as a uid, -1 for none, since the object may be deleted while the modal is
  // open.
  modalSelSaver.push_back(focusedObj ? focusedObj->uid : -1);
  commitCaptureRequest();
  modal->doModal();
  if (focus) selectTrg(focus, true, true);
  modalDepth++;
}

void ObjScene::delModal(Object *modal)
{
  ZAR_ASSERT_RETURN(modal, );
  // Read before modal->delModal(), so the branch rests on the count the modal had while open. Zero
  // means no other modal disabled it.
  const int count = modal->modalDisableCount;
  modal->delModal();
  if (count == 0)
  {
    if (modalSelSaver.size())
    {
      const int id = modalSelSaver.back();
      modalSelSaver.pop_back();
      Object *found = nullptr;
      if (id != -1 && root) found = root->uid == id ? root : root->findObjByUid((unsigned)id);
      // With a saved -1, found is null and the focus is cleared.
      selectTrg(found, true, false);
    }
  }
  else
  {
    // A lower modal closes first: the focus saved by the one above it is
    // dropped, so closing that one restores the focus from before both.
    if (!modalSelSaver.size())
      ZAR_ASSERT_FAIL("modalSelSaver.count()");
    else
      modalSelSaver.erase(modalDepth - 1);
  }
  // Lowered last because the erase above needs the old depth: with two modals open, 2 - 1 = 1 is
  // the upper one's entry.
  modalDepth--;
}

Object *ObjScene::loadModal(const DataBlock &blk, const char *name, Object *insert_in)
{
  // An invalid block is a quiet null, while a missing parent or name asserts.
  if (!blk.isValid()) return nullptr;
  ZAR_ASSERTF_RETURN(insert_in, nullptr, "insert_in");
  ZAR_ASSERTF_RETURN(name, nullptr, "block_name");
  // By id: a handler run while the modal is built may delete the focused object.
  const int prev_focus = focusedObj ? focusedObj->uid : -1;

  Object *m = createObject(insert_in, -1, -1);
  addLoadingObj(m);
  m->loadBlk(blk, name);
  m->loadCssStyle();
  replConstInObj(m);
  m->props.setProp(PROPID_ORDER_POPUP, BSID_yes);
  m->finalProps.setProp(PROPID_ORDER_POPUP, BSID_yes);
  m->stProps.bits |= ObjStProps::BIT_POPUP;
  addObject(insert_in, m, -1);
  removeLoadingObj(m);

  // The same steps as doModal, but with the uid taken before the build and without moving the
  // focus.
  modalSelSaver.push_back(prev_focus);
  commitCaptureRequest();
  m->doModal();
  modalDepth++;
  return m;
}

// --- drag, tooltip and popup notices ---------------------------------------------------

void ObjScene::setDragElem(Object *obj)
{
  dragObj = obj;
  dragObjUid = obj ? obj->uid : -1;
}

void ObjScene::hideTooltipForObj(Object *obj)
{
  if (tooltip && obj) tooltip->unHover(obj);
}

void ObjScene::updateTooltipForObj(Object *obj)
{
  if (tooltip && obj) tooltip->updateObj(obj);
}

// Each behaviour from obj up to the root is offered the event with obj as its source. Unless
// to_all is set, the first one that handles it ends the walk.
void ObjScene::hidePopupForObj(Object *obj, InitializerType init, bool to_all)
{
  for (Object *o = obj; o; o = o->parent)
    for (int i = o->bhv.size() - 1; i >= 0; i--)
    {
      if (i >= o->bhv.size()) continue;
      if ((o->bhv[i]->receiveEvent(o, EVENT_HIDE_POPUP, obj, nullptr, init) & BHV_RES_HANDLED) && !to_all) return;
    }
}
} // namespace zagui
