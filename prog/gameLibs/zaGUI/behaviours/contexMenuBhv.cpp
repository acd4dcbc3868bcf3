// The "contex-menu" behaviour: a popup child shown at a right click.
#include "contexMenuBhv.h"

#include <memory/memAlloc.h>
#include <zaGUI/objScene.h>
#include <zaGUI/object.h>
#include <zaGUI/propNames.h>
#include <zaGUI/renderElem.h>
#include <zaGUI/stdBehaviours.h>
#include <zaGUI/strHashTable.h>

#include <stdint.h>
#include <strings.h>

namespace zagui
{
// Runs a context menu whose popup is one direct child of the object that has the behaviour.
// onAttach() hides that child and stores its index in stProps; the other handlers reach it through
// getPopup(), so onInsert() and onRemove() must keep the index in step with the child list.
// Clicks, keys and the hide event all end in open() or close(), which share the saved focus uid.
// afterRecalc() corrects the position once layout has given the popup its size.
constinit ContexMenuBhv contexMenuBhv_obj;

void register_std_behaviour_contex_menu()
{
  register_gui_behaviour(&contexMenuBhv_obj);
}

namespace
{
const int PASS_THROUGH = 0x20000000, OUTSIDE = 0x40000000;
const int RIGHT_BUTTON = 2;
const int EVENT_WITHDRAW = 25;

bool invisible(const Object *o)
{
  return o->stProps.testBits(ObjStProps::BIT_HIDDEN | ObjStProps::BIT_NONE);
}

// An object with no render element counts as placed at the screen origin.
IPoint2 pos_of(const Object *o)
{
  return o->re ? o->re->pos : IPoint2{0, 0};
}

// The popup's final properties and visibility follow its current ones.
void changed(Object *popup)
{
  popup->applyCss(true, false);
  popup->stProps.bits |= ObjStProps::BIT_POPUP | ObjStProps::BIT_OBJ_CHANGED;
  popup->scene->markChanged();
}

// Sends the event to the object before its descendants. The child count is read again before each
// access, so a list that shrinks during the walk is not read past its end.
void withdraw(Object *o)
{
  o->sendEvent(o, EVENT_WITHDRAW, INITIALIZER_INTERNAL_EVENT, nullptr);
  for (int i = o->childrenCount() - 1; i >= 0; i--)
    if (i < o->childrenCount()) withdraw(o->getChild(i));
}
} // namespace

bool ContexMenuBhv::init()
{
  if (!StdBhvBase::init()) return false;
  popupIndexPropId = add_prop_name_id("contex_menu_behaviour_popup_obj_index");
  shortcutPropId = add_prop_name_id("shortcutActivate");
  savedFocusPropId = add_prop_name_id(":contex_menu_saved_focus");
  return true;
}

// Null when no index is stored or it lies outside the child list, so callers must test the result.
Object *ContexMenuBhv::getPopup(Object *obj) const
{
  const long i = obj->stProps.getProp(popupIndexPropId, -1);
  return i >= 0 && i < obj->childrenCount() ? obj->getChild((int)i) : nullptr;
}

// Scans from the end, so with several "popup" children the last one wins; the class match ignores
// case. Returns 0 when there is none.
int ContexMenuBhv::onAttach(Object *obj)
{
  // Done even when no popup is found, matching the unconditional popProps() in onDetach().
  obj->pushProps();
  obj->scene->errorMessage(ObjScene::MSG_NOTE, "attached dropDown");
  for (int i = obj->childrenCount() - 1; i >= 0; i--)
  {
    Object *c = obj->getChild(i);
    const char *cls = c->finalProps.getProp(PROPID_CLASS);
    if (!cls || strcasecmp(cls, "popup")) continue;
    obj->stProps.setProp(popupIndexPropId, i);
    c->pushProps();
    c->props.setProp(PROPID_DISPLAY, (int)BSID_none);
    c->finalProps.setProp(PROPID_DISPLAY, (int)BSID_none);
    c->props.setProp(PROPID_POSITION, (int)BSID_absolute);
    c->stProps.bits |= ObjStProps::BIT_POPUP;
    c->props.setProp(PROPID_ORDER_POPUP, (int)BSID_yes);
    c->finalProps.setProp(PROPID_ORDER_POPUP, (int)BSID_yes);
    changed(c);
    return 6;
  }
  obj->stProps.delProp(popupIndexPropId);
  return 0;
}

void ContexMenuBhv::onDetach(Object *obj)
{
  clearHotKeys(obj);
  Object *popup = getPopup(obj);
  obj->popProps();
  if (popup) popup->popProps();
}

// dx and dy are relative to the object. A key press, or -1 in either, puts the popup at the
// focused object's position instead, or at the object's own origin when nothing usable is focused.
void ContexMenuBhv::open(Object *obj, Object *popup, int dx, int dy, bool from_keys)
{
  ObjScene *scene = obj->scene;
  popup->props.setPropInt(PROPID_TOP, obj->re ? obj->re->size.y : 0);
  popup->props.setProp(PROPID_DISPLAY, (const char *)nullptr);

  const IPoint2 o = pos_of(obj);
  Object *focused = scene->getFocused();
  if (from_keys || dx == -1 || dy == -1)
  {
    dx = dy = 0;
    if (focused && focused->re) dx = focused->re->pos.x - o.x, dy = focused->re->pos.y - o.y;
  }
  dx = (int16_t)dx, dy = (int16_t)dy;

  const IPoint2 root = scene->getRootSize();
  const IPoint2 box = popup->re ? popup->re->getBoxSize() : IPoint2{0, 0};
  // Flips the popup to the other side of the point. With root width 1920, the object at 100, dx
  // 1700 and a box 300 wide, 2100 is too far, so dx becomes 1400 and the right edge lands on 1800.
  // Without a render element the box is 0 and this cannot judge the fit; afterRecalc() does so
  // later.
  if (o.x + dx + box.x > root.x) dx -= box.x;
  if (o.y + dy + box.y > root.y) dy -= box.y;
  popup->props.setPropInt2(PROPID_POS, dx, dy);
  popup->finalProps.setPropInt2(PROPID_POS, dx, dy);
  changed(popup);

  // Read before selectTrg() targets the popup. The value -1 tells close() there is nothing to
  // restore.
  obj->stProps.setProp(savedFocusPropId, focused ? (long)focused->uid : -1L);
  scene->selectTrg(popup, true, true);
}

void ContexMenuBhv::close(Object *obj, Object *popup, bool restore_focus)
{
  popup->props.setProp(PROPID_DISPLAY, (int)BSID_none);
  changed(popup);
  const long saved = obj->stProps.getProp(savedFocusPropId, -1);
  if (restore_focus && saved != -1) obj->scene->selectTrg(obj->scene->findObjByUid((unsigned)saved, obj), true, true);
  obj->stProps.delProp(savedFocusPropId);
}

// A right press on the object opens the popup; a right release that is covered or outside closes
// it unless the point is within the popup.
int ContexMenuBhv::mouseExtBtn(Object *obj, short x, short y, int btn_mask, bool release, int state)
{
  if (btn_mask != RIGHT_BUTTON) return 0;
  const bool away = state & (PASS_THROUGH | OUTSIDE);
  if (!release && !away)
  {
    if (Object *popup = getPopup(obj))
    {
      const IPoint2 o = pos_of(obj);
      open(obj, popup, x - o.x, y - o.y, false);
    }
    return 6;
  }
  if (!release || !away) return 0;
  // Only the pair (-1, -1) restores the focus: (-1, 40) closes the popup and leaves the focus
  // alone.
  if (Object *popup = getPopup(obj))
    if (x < 0 || y < 0 || !popup->pointInObj(x, y, false)) close(obj, popup, x == -1 && y == -1);
  return 6;
}

int ContexMenuBhv::mouseLBtn(Object *obj, short x, short y, bool release, int)
{
  if (release) return 0;
  if (Object *popup = getPopup(obj))
    if (x < 0 || y < 0 || !popup->pointInObj(x, y, false)) close(obj, popup, x == -1 && y == -1);
  return 0;
}

// Toggles on the press; the release is only answered. onAccessKey() differs: it acts on the
// release and always opens.
int ContexMenuBhv::processShortcut(Object *obj, int combo, bool pressed)
{
  if (!ObjScene::isShortcutInGroup((int)obj->stProps.getProp(shortcutPropId, -1), combo)) return 0;
  if (!pressed) return 2;
  Object *popup = getPopup(obj);
  if (!popup) return 0;
  if (invisible(popup))
    open(obj, popup, 0, 0, true);
  else
    close(obj, popup, true);
  return 10;
}

int ContexMenuBhv::onAccessKey(Object *obj, bool released)
{
  if (!released) return 2;
  if (Object *popup = getPopup(obj)) open(obj, popup, 0, 0, true);
  return 10;
}

int ContexMenuBhv::receiveEvent(Object *obj, int event, Object *, void *, InitializerType)
{
  if (event != EVENT_HIDE_POPUP) return 0;
  if (Object *popup = getPopup(obj)) close(obj, popup, true);
  return 2;
}

// A popup that fits returns early, so changed() does not mark the scene on every recalculation.
void ContexMenuBhv::afterRecalc(Object *obj, int)
{
  Object *popup = getPopup(obj);
  if (!popup || !popup->re || invisible(popup)) return;
  const IPoint2 root = obj->scene->getRootSize(), box = popup->re->getBoxSize();
  IPoint2 p = popup->re->pos;
  const bool over_x = p.x + box.x > root.x, over_y = p.y + box.y > root.y;
  if (!over_x && !over_y) return;
  if (over_x) p.x -= box.x;
  if (over_y) p.y -= box.y;
  popup->re->pos = p;
  const IPoint2 o = pos_of(obj);
  // The render position is absolute but the property is relative to the object: 1500 with the
  // object at 100 is stored as 1400.
  popup->props.setPropInt2(PROPID_POS, p.x - o.x, p.y - o.y);
  popup->finalProps.setPropInt2(PROPID_POS, p.x - o.x, p.y - o.y);
  changed(popup);
}

void ContexMenuBhv::regHotKeys(Object *obj)
{
  Object *popup = getPopup(obj);
  if (!popup) return;
  const char *text = popup->finalProps.getProp(shortcutPropId);
  // The text comes from the popup, but the id is kept on the object, where processShortcut() looks
  // for it.
  obj->stProps.setProp(shortcutPropId, obj->scene->regShortcut(text ? text : ""));
}

void ContexMenuBhv::clearHotKeys(Object *obj)
{
  obj->stProps.delProp(shortcutPropId);
}

int ContexMenuBhv::onInsert(Object *obj, Object *child, int pos)
{
  long idx = obj->stProps.getProp(popupIndexPropId, -1);
  if (idx < 0 || idx >= obj->childrenCount()) return 0;
  // Inserting at or before the popup pushes it up: with index 2, position 2 gives 3, while
  // position 3 or a negative one (append) leaves 2.
  if (pos >= 0 && pos <= idx) obj->stProps.setProp(popupIndexPropId, idx + 1);
  child->parent = obj;
  if (obj->stProps.testBits(ObjStProps::BIT_DISABLED | ObjStProps::BIT_PARENT_DISABLED))
    child->stProps.bits |= ObjStProps::BIT_PARENT_DISABLED;
  while (obj->modalDisableCount > child->modalDisableCount) child->incModalDisable();
  if (pos < 0 || pos > obj->childrenCount()) pos = obj->childrenCount();
  obj->child.insertOne(pos, child);
  obj->invalidateLayout();
  return 1;
}

// Destroys the child, so pointers to it are dead after a successful removal.
int ContexMenuBhv::onRemove(Object *obj, int index)
{
  const long idx = obj->stProps.getProp(popupIndexPropId, -1);
  if (idx < 0 || idx >= obj->childrenCount() || index == -1) return 0;
  if (index < 0 || index >= obj->childrenCount())
  {
    obj->scene->errorMessage(ObjScene::MSG_WARNING, "behaviour: '%s' error in removing children index", getBhvNameSlow());
    return 1;
  }
  if (index < idx)
    obj->stProps.setProp(popupIndexPropId, idx - 1);
  else if (index == idx)
  {
    // Without its popup the object has no menu: no index, no shortcut.
    obj->stProps.delProp(popupIndexPropId);
    clearHotKeys(obj);
  }
  Object *c = obj->getChild(index);
  // The order matters: the subtree hears the event and the behaviours detach while the child is
  // still whole and in the list; only then is it erased, destroyed and freed.
  withdraw(c);
  for (int i = 0; i < c->bhv.size(); i++) c->bhv[i]->onDetach(c);
  c->bhv.clear();
  obj->child.erase(index);
  obj->invalidateLayout();
  c->~Object();
  Object::freeMem(c);
  obj->scene->markChanged();
  return 1;
}
} // namespace zagui
