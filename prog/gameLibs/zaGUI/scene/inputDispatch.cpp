// Where queued input meets the objects. Four starting points, one per kind
// of event, each trying the scene's shortcuts first:
//   mouseEventStart     pointer moves, buttons and double clicks: the
//                       capturing object, then the input list topmost first
//                       (eventMouseEx -> eventMouseObj -> findInputBehObj);
//   mouseWheelStart     the capture, the input list, then the focused object;
//   kbdEventStart       the focused object's key route, then access keys;
//   joystickEventStart  as the keyboard, through the joystick route.
// The pointer states of an object live in its chain word: inside, pressed
// and hovered. Results carry the behaviours' answer bits plus the scene's
// own high bits (opaque, took the pointer, hover handled, focused by click).
//
// A behaviour may delete objects, or change the input list, while it
// handles an event: the list is walked on a copy and each entry is checked
// again, and objects are followed through the deleted-id registry.
#include <zaGUI/guiRegistry.h>
#include <zaGUI/mousePointer.h>
#include <zaGUI/objScene.h>
#include <zaGUI/object.h>
#include <zaGUI/propNames.h>
#include <zaGUI/renderElem.h>
#include <zaGUI/sceneEventNames.h>

#include "inputWalk.h"
#include "liveWatch.h"
#include "missScan.h"
#include <zaGUI/toolTip.h>

#include <startup/inpDevDrv.h>

#include <string.h>

namespace zagui
{
using namespace input_walk;
namespace
{
const int KBD_PRESS = 8192;
// The joystick index that keyboard and mouse events read joystick keys with.
const int JOY_ANY = 3;

void focus_effect(ObjScene &scene, Object *o)
{
  if (o->stProps.testBits(ObjStProps::BIT_FOCUS_EFFECT)) scene.regEffectObj(o, false);
}

bool is_transparent_type(const Object *o)
{
  // Looked up once the name is known; before the factory registers it no
  // element can be of that type anyway.
  static int transparent = -1;
  if (transparent < 0) transparent = get_gui_rendelem_type("transparent");
  return o->re && transparent >= 0 && o->re->type == transparent;
}

__attribute__((noinline)) bool in_list_moved(const Tab<Object *> &list, const Object *o)
{
  for (Object *e : list)
    if (e == o) return true;
  return false;
}

// The common case, a list no handler changed, costs one compare.
inline bool in_list(const Tab<Object *> &list, const Object *const *copy, int copy_n, int i)
{
  if (list.size() == copy_n && list[i] == copy[i]) return true;
  return in_list_moved(list, copy[i]);
}

// The walks' copies of the input list, one per nesting level (a behaviour
// may forward an event into another walk), kept between events so that a
// walk allocates nothing once the list has been seen at its size. Per
// thread: a host may drive scenes from more than one.
struct WalkCopies
{
  static const int LEVELS = 4;
  Tab<Object *> level[LEVELS];
  int depth = 0;
};
thread_local WalkCopies walk_copies;

class WalkCopy
{
public:
  explicit WalkCopy(const Tab<Object *> &src)
  {
    Tab<Object *> &dst = walk_copies.depth < WalkCopies::LEVELS ? walk_copies.level[walk_copies.depth] : own;
    walk_copies.depth++;
    dst = src;
    list = &dst;
  }
  ~WalkCopy() { walk_copies.depth--; }
  WalkCopy(const WalkCopy &) = delete;
  WalkCopy &operator=(const WalkCopy &) = delete;
  const Tab<Object *> &get() const { return *list; }

private:
  Tab<Object *> own;
  const Tab<Object *> *list = nullptr;
};

// Object::hitTest with its common case, no view transform, taken here: the
// input walk asks it of every object for every event.
inline bool hit_test(Object *o, int x, int y)
{
  if (o->viewTmIdx >= 0) return o->hitTest(x, y);
  return o->re && !o->stProps.testBits(ObjStProps::BIT_HIDDEN) && o->re->pointInObj(x, y);
}

// Whether the flags already hold every bit that a walk result could add to them.
inline bool walk_flags_hold(uint32_t res, char flags)
{
  char want = 0;
  if (res & (R_TOOK | R_OPAQUE)) want |= F_TAKEN | F_COVERED;
  if (res & R_OPAQUE) want |= F_STOP;
  if (res & R_FOCUSED) want |= F_FOCUS_MOVED;
  return (flags & want) == want;
}

// What eventMouseObj comes to for an object the pointer misses, settled
// without its general path in the common case: no view transform, no touch
// screen, no behaviour that takes outside presses or covered moves, and
// pointer states already clear. The walk visits every object for every
// event, and most are such misses.
enum class Miss
{
  NOTHING,    // the result is 0 and nothing changes
  HOVER_WALK, // the result is the ancestor walk's with hit = false
  GENERAL,    // not such a miss: eventMouseObj decides
};

inline Miss classify_miss(const Object *o, int x, int y, int kind, char flags, const Object *input_target)
{
  if (!o->isValid() || !o->re) return Miss::NOTHING;
  if (o->viewTmIdx >= 0 || touch_mode()) return Miss::GENERAL;
  if (!o->stProps.testBits(ObjStProps::BIT_HIDDEN) && o->re->pointInObj(x, y)) return Miss::GENERAL;
  const uint32_t m = o->bhvCommonMask;
  if (kind & K_BUTTONS)
  {
    if (has_kind(m, kind | K_OUTSIDE)) return Miss::GENERAL;
    return (flags & F_STOP) ? Miss::NOTHING : Miss::HOVER_WALK;
  }
  if (kind & K_MOVES)
  {
    if (input_target) return Miss::GENERAL;
    if (!(flags & F_TAKEN) && has_kind(m, kind | K_COVERED)) return Miss::GENERAL;
    return (o->stProps.pathBits & (CH_INSIDE | CH_HOVERED)) ? Miss::GENERAL : Miss::NOTHING;
  }
  return Miss::GENERAL;
}

} // namespace

bool ObjScene::isObjInputTransparent(Object *obj)
{
  return obj->stProps.testBits(ObjStProps::BIT_INPUT_TRANSPARENT) || is_transparent_type(obj);
}

bool ObjScene::isObjEventTransparent(Object *obj)
{
  return (obj->stProps.bits & (ObjStProps::BIT_INPUT_TRANSPARENT | ST_EVENT_TRANSPARENT)) || is_transparent_type(obj);
}

// --- pointer -------------------------------------------------------------------------

bool ObjScene::mouseEventStart(short x, short y, int kind, int button, int state, bool release)
{
  // Nothing to offer the event to: the walk of an empty list only drops the tooltip.
  if (!focusedObj && !inputTarget && !inputObjs.size())
  {
    if (tooltip) tooltip->clearData();
    return false;
  }
  return mouseEventOffer(x, y, kind, button, state, release);
}

bool ObjScene::mouseEventOffer(short x, short y, int kind, int button, int state, bool release)
{
  if (!(kind & K_MOVE) && focusedObj)
  {
    bool by_release = false;
    const int idx = AccessKey::chooseShortcut(GenSlice<const AccessKey>(shortcutCombos.data(), shortcutCombos.size()),
                                              AccessKey::DEV_MOUSE, button, release, JOY_ANY, by_release);
    if (idx >= 0 && sendShortcutToBhv(focusedObj, idx, !by_release, nullptr)) return true;
  }

  const int mask = button < 0 ? 0 : 1 << (button % 32);
  char flags = 0;
  uint32_t res;
  if (!inputTarget)
    res = eventMouseEx(x, y, kind, mask, state, release, flags);
  else
  {
    Object *target = inputTarget;
    res = eventMouseObj(x, y, kind, mask, state, release, target, flags);
    res |= eventMouseEx(x, y, kind, mask, state, release, target);
  }
  if ((res & R_ALL) == R_ALL) markChanged();

  const bool r_click = (kind & K_EXT) && (mask & 0x2);
  const bool dbl_click = (kind & K_DBL) && !release && !(res & BHV_RES_HANDLED);
  if ((r_click || dbl_click) && userEventNotify)
    for (Object *o = focusedObj; o; o = o->parent)
      if (o->hitTest(x, y) && !isObjInputTransparent(o))
      {
        if (r_click)
          userEventNotify->onGuiEvent(EVENT_R_CLICK, o, &release, INITIALIZER_INPUT);
        else
          userEventNotify->onGuiEvent(EVENT_DBL_CLICK, o, nullptr, INITIALIZER_INPUT);
        break;
      }
  return res & R_CONSUMED;
}

// Offers the pointer to one object for the tooltip, as the list walk does.
bool ObjScene::offerTooltip(Object *obj, short x, short y, int kind)
{
  if (!tooltip || !obj->re || !(kind & K_MOVES) || (inputTarget && inputTarget != obj)) return false;
  return obj->hitTest(x, y) && tooltip->hoverOnObj(obj, x, y);
}

void ObjScene::processTooltip(short x, short y, int kind, Object *obj)
{
  if (obj && !is_disabled(obj) && obj->modalDisableCount <= 0) offerTooltip(obj, x, y, kind);
}

void ObjScene::removeTooltip()
{
  if (tooltip) tooltip->clearData();
}

int ObjScene::eventMouseEx(short x, short y, int kind, int mask, int state, bool release, char &flags)
{
  return mouseListWalk(x, y, kind, mask, state, release, nullptr, flags, true);
}

int ObjScene::eventMouseEx(short x, short y, int kind, int mask, int state, bool release, Object *except)
{
  char own = 0;
  return mouseListWalk(x, y, kind, mask, state, release, except, own, false);
}

int ObjScene::hoverOffWalk(Object *obj, int kind, char &flags)
{
  HoverNote note;
  return hover_off_walk<false>(*this, obj, 0, kind, flags, note);
}

// One walk of the input list: its event, its copy of the list and what it
// has gathered so far.
struct ObjScene::ListWalk
{
  short x, y;
  int kind, mask, state;
  bool release, update_flags;
  Object *except;
  char &flags;
  Object *const *objs;
  int list_n;
  uint32_t res;
  bool tip_taken;
  // Whether the flags hold every bit that res could add to them: then an
  // object that comes to nothing changes nothing at all.
  bool settled() const { return !update_flags || walk_flags_hold(res, flags); }
};

int ObjScene::mouseListWalk(short x, short y, int kind, int mask, int state, bool release, Object *except, char &flags,
                            bool update_flags)
{
  if (!inputObjs.size())
  {
    if (tooltip) tooltip->clearData();
    return 0;
  }
  WalkCopy copy(inputObjs);
  const Tab<Object *> &list = copy.get();
  ListWalk w{x, y, kind, mask, state, release, update_flags, except, flags, list.data(), list.size(), 0, false};
  Object *const *objs = w.objs;
  const int list_n = w.list_n, px = x, py = y;
  const bool buttons = kind & K_BUTTONS, moves = !buttons && (kind & K_MOVES);
  const int outside_kind = kind | K_OUTSIDE, covered_kind = kind | K_COVERED;
  bool settled = w.settled();
  const MissScan scan{objs, &inputObjs, except, list_n, px, py, kind, outside_kind, covered_kind};
  for (int i = list_n - 1; i >= 0; i--)
  {
    // Runs of plain misses go through the scan; what it stops at takes the
    // hover walk or the loop's own path below.
    if ((buttons || (moves && settled && !inputTarget)) && !touch_mode() && inputObjs.size() == list_n)
    {
      bool hover_off = false;
      uint32_t hover_res = 0;
      const bool quiet = !w.res || settled;
      i = miss_scan(*this, scan, i, flags, buttons, settled, quiet, hover_off, hover_res);
      if (i < 0) break;
      if (hover_off)
      {
        w.res |= hover_res;
        if (w.res)
        {
          finishWalkStep(w, i);
          settled = w.settled();
        }
        continue;
      }
    }
    Object *o = objs[i];
    if (o == except || !in_list(inputObjs, objs, list_n, i)) continue;
    const uint32_t bits = o->stProps.bits;
    if ((bits & ObjStProps::BIT_PARENT_DISABLED) || o->modalDisableCount > 0) continue;

    // Most objects are misses without a view transform or touch. For those
    // the general step's answer is known from a few fields and needs no
    // call, or only the hover walk; the tooltip is offered only objects
    // hit, so a miss owes it nothing. Anything else takes the general step.
    if ((buttons || moves) && o->viewTmIdx < 0 && o->re && !touch_mode() &&
        ((bits & ObjStProps::BIT_HIDDEN) || !o->re->pointInObj(px, py)) && o->isValid())
    {
      if (o->stProps.bits & ObjStProps::BIT_DISABLED) continue;
      const uint32_t m = o->bhvCommonMask;
      if (buttons)
      {
        if (!has_kind(m, outside_kind))
        {
          if (!(flags & F_STOP))
          {
            HoverNote note;
            w.res |= (uint32_t)hover_off_walk<false>(*this, o, 0, kind, flags, note);
            // Nothing answered yet: the flags stay as they are.
            if (w.res)
            {
              finishWalkStep(w, i);
              settled = w.settled();
            }
            continue;
          }
          if (settled) continue;
        }
      }
      else if (!inputTarget && ((flags & F_TAKEN) || !has_kind(m, covered_kind)) &&
               !(o->stProps.pathBits & (CH_INSIDE | CH_HOVERED)) && settled)
        continue;
    }
    walkStep(w, i);
    settled = w.settled();
  }
  if (tooltip && !w.tip_taken) tooltip->clearData();
  return (int)w.res;
}

// The walk's step for one listed object that passed the list, parent and modal checks.
void ObjScene::walkStep(ListWalk &w, int i)
{
  Object *o = w.objs[i];
  const short x = w.x, y = w.y;
  if (!w.tip_taken && tooltip) w.tip_taken = offerTooltip(o, x, y, w.kind);
  if (o->stProps.testBits(ObjStProps::BIT_DISABLED)) return;
  switch (classify_miss(o, x, y, w.kind, w.flags, inputTarget))
  {
    case Miss::NOTHING:
      break;
    case Miss::HOVER_WALK:
      w.res |= (uint32_t)hoverOffWalk(o, w.kind, w.flags);
      break;
    case Miss::GENERAL:
      w.res |= (uint32_t)eventMouseObj(x, y, w.kind, w.mask, w.state, w.release, o, w.flags);
      break;
  }
  finishWalkStep(w, i);
}

void ObjScene::finishWalkStep(ListWalk &w, int i)
{
  // No result bit yet: the flags stay as they are.
  // Below the first opaque hit every object would add the bits the flags already hold.
  if (w.update_flags && w.res && !walk_flags_hold(w.res, w.flags) && in_list(inputObjs, w.objs, w.list_n, i))
    updateWalkFlags(w.objs[i], w.res, w.flags);
}

void ObjScene::updateWalkFlags(Object *o, uint32_t res, char &flags)
{
  // Once set, the bits need no transparency test again.
  if ((res & (R_TOOK | R_OPAQUE)) && (flags & (F_TAKEN | F_COVERED)) != (F_TAKEN | F_COVERED) && !isObjInputTransparent(o))
    flags |= F_TAKEN | F_COVERED;
  if ((res & R_OPAQUE) && !(flags & F_STOP) && !isObjEventTransparent(o)) flags |= F_STOP;
  if (res & R_FOCUSED) flags |= F_FOCUS_MOVED;
}

int ObjScene::eventMouse(short x, short y, int kind, int mask, int state, bool release, Object *obj, char &flags)
{
  if (!obj || is_hidden(obj) || obj->modalDisableCount > 0) return 0;
  if ((flags & F_SKIP_POPUPS) && obj->stProps.testBits(ObjStProps::BIT_POPUP)) return 0;
  LiveWatch live(obj);
  uint32_t res = 0;
  for (int i = obj->child.size() - 1; i >= 0; i--)
  {
    if (i >= obj->child.size()) continue;
    Object *c = obj->child[i];
    LiveWatch child_live(c);
    res |= (uint32_t)eventMouse(x, y, kind, mask, state, release, c, flags);
    if (!live.alive()) return (int)res;
    if (child_live.alive()) updateWalkFlags(c, res, flags);
  }
  return (int)(res | (uint32_t)eventMouseObj(x, y, kind, mask, state, release, obj, flags));
}

// The object's own behaviours with kind K; the OR of their answers, `gone`
// set when a handler destroyed the object.
int ObjScene::ownButtonDispatch(Object *obj, short x, short y, int kind, int mask, int state, bool release, bool &gone)
{
  gone = false;
  if (!has_kind(obj->bhvCommonMask, kind)) return 0;
  LiveWatch live(obj);
  uint32_t res = 0;
  for (int i = obj->bhv.size() - 1; i >= 0; i--)
  {
    if (i >= obj->bhv.size()) continue;
    IBehaviour *b = obj->bhv[i];
    if (!has_kind(b->events, kind)) continue;
    errorMessage(MSG_NOTE, "EXT: [%d][%s][%s]", obj->uid, obj->props.getProp(PROPID_ID), obj->props.getProp(PROPID_TAG));
    if (kind & K_LBTN)
      res |= (uint32_t)b->mouseLBtn(obj, x, y, release, state);
    else
      res |= (uint32_t)b->mouseExtBtn(obj, x, y, mask, release, state);
    if ((gone = !live.alive())) return (int)res;
  }
  commitCaptureRequest();
  return (int)res;
}

int ObjScene::eventMouseObj(short x, short y, int kind, int mask, int state, bool release, Object *obj, char &flags)
{
  if (!obj || !obj->isValid() || !obj->re) return 0;
  const bool inside = hit_test(obj, x, y);
  const bool opaque = inside && !isObjInputTransparent(obj);
  uint32_t res = opaque ? R_OPAQUE : 0;
  bool touch = touch_mode() && obj->touchIncHitTest(x, y);
  if (kind & K_DBL) state |= (int)S_DBL;
  const bool taken_above = flags & F_TAKEN;
  uint32_t &chain = obj->stProps.pathBits;
  LiveWatch live(obj);

  if (kind & K_BUTTONS)
  {
    bool gone = false;
    bool common = false;
    if (!inside && !touch)
    {
      // Most objects take no outside presses: the call is skipped for them.
      if (has_kind(obj->bhvCommonMask, kind | K_OUTSIDE))
      {
        res |= (uint32_t)ownButtonDispatch(obj, x, y, kind | K_OUTSIDE, mask, state | (int)S_OUTSIDE, release, gone);
        if (gone) return (int)res;
      }
    }
    else if (taken_above || release || (chain & CH_PRESSED))
    {
      if (release && (chain & CH_PRESSED))
      {
        focus_effect(*this, obj);
        chain &= ~CH_PRESSED;
        common = true;
      }
      else
      {
        res |= (uint32_t)ownButtonDispatch(obj, x, y, kind | K_COVERED, mask, state | (int)S_COVERED, release, gone);
        if (gone) return (int)res;
      }
    }
    else
    {
      focus_effect(*this, obj);
      if (!inputTarget && !((flags & F_FOCUS_MOVED) && focusedObj) && !isObjInputTransparent(obj))
      {
        const char *mf = obj->finalProps.getProp(PROPID_MOUSE_FOCUSABLE);
        if (mf ? obj->finalProps.cmpProp(PROPID_MOUSE_FOCUSABLE, "yes") : mouseClickCanChangeFocus)
        {
          res |= R_FOCUSED;
          flags |= F_FOCUS_MOVED;
          selectTrg(obj, true, true);
          if (!live.alive()) return (int)res;
        }
      }
      chain |= CH_PRESSED;
      common = true;
    }
    if (common)
    {
      if (tooltip) tooltip->hoverOnObj(obj, x, y);
      obj->markChanged();
      // Ids and tag only: a text property may be a password.
      errorMessage(MSG_NOTE, "isChanged: [%d][%s][%s]", obj->uid, obj->props.getProp(PROPID_ID), obj->props.getProp(PROPID_TAG));
      if (!isObjInputTransparent(obj)) res |= R_ALL;
    }
    if (!(flags & F_STOP)) res |= (uint32_t)findInputBehObj(obj, kind, common ? true : inside, mask, state, release, flags, x, y);
    return (int)res;
  }

  if (kind & K_MOVES)
  {
    if (touch) touch = chain & CH_PRESSED;
    if (!taken_above && has_kind(obj->bhvCommonMask, kind))
    {
      const bool direct = inside || inputTarget == obj;
      const int k = direct ? kind : kind | K_COVERED;
      if (has_kind(obj->bhvCommonMask, k))
      {
        const int s = direct ? state : state | (int)S_MOVE_OUTSIDE;
        for (int i = obj->bhv.size() - 1; i >= 0; i--)
        {
          if (i >= obj->bhv.size()) continue;
          IBehaviour *b = obj->bhv[i];
          if (!has_kind(b->events, k)) continue;
          res |= (uint32_t)b->mouseMove(obj, x, y, s);
          if (!live.alive()) return (int)res;
        }
        commitCaptureRequest();
      }
    }
    if (opaque) res |= R_OPAQUE | R_TOOK;
    if (inputTarget && inputTarget != obj) return (int)res;

    if (bool(chain & CH_INSIDE) != inside)
    {
      chain ^= CH_INSIDE;
      obj->markChanged();
    }
    const bool hovered = (inside && !(flags & F_COVERED)) || touch;
    if (hovered == bool(chain & CH_HOVERED)) return (int)res;

    if (hovered)
    {
      focus_effect(*this, obj);
      obj->markChanged();
      chain |= CH_HOVERED;
      setHoverObject(obj);
      if (tooltip) tooltip->hoverOnObj(obj, x, y);
      if (taken_above)
        res |= R_OPAQUE | R_TOOK;
      else
      {
        if (inputTarget == obj)
        {
          focus_effect(*this, obj);
          chain |= CH_PRESSED;
        }
        obj->markChanged();
        res |= R_ALL;
        if (mousePointer && !(flags & F_CURSOR_SET) && !isObjInputTransparent(obj))
        {
          mousePointer->setCursor(obj->finalProps.getProp(PROPID_CURSOR), false);
          flags |= F_CURSOR_SET;
        }
      }
    }
    else if ((flags & F_CURSOR_SET) || !inside)
    {
      focus_effect(*this, obj);
      chain &= ~(CH_HOVERED | CH_PRESSED);
      obj->markChanged();
      res |= R_HOVER;
      if (mousePointer && !(flags & F_CURSOR_SET) && !isObjInputTransparent(obj))
        mousePointer->setCursor(mousePointer->getDefault(), false);
    }
    else
      return (int)res; // covered, no cursor set above: stays hovered

    if (!(flags & F_STOP))
    {
      if (userEventNotify)
      {
        userEventNotify->onGuiEvent(inside ? EVENT_HOVER : EVENT_UNHOVER, obj, nullptr, INITIALIZER_INPUT);
        if (!live.alive()) return (int)res;
      }
      res |= (uint32_t)findInputBehObj(obj, K_HOVER, inside, 0, state, release, flags, x, y);
    }
    return (int)res;
  }

  if (!(flags & F_STOP)) res |= (uint32_t)findInputBehObj(obj, kind, inside, mask, state, release, flags, x, y);
  return (int)res;
}

int ObjScene::findInputBehObj(Object *obj, int kind, bool hit, int mask, int state, bool release, char &flags, short x, short y)
{
  if (!hit) return hoverOffWalk(obj, kind, flags);
  focusSetByClick = false;
  uint32_t total = 0;
  for (Object *o = obj; o && o->isValid(); o = o->parent)
  {
    if (inputTarget && inputTarget != o) continue;
    if (!has_kind(o->bhvCommonMask, kind) || is_disabled(o) || o->modalDisableCount > 0) continue;
    LiveWatch live(o);
    for (int i = o->bhv.size() - 1; i >= 0; i--)
    {
      if (i >= o->bhv.size()) continue;
      IBehaviour *b = o->bhv[i];
      if (!has_kind(b->events, kind)) continue;
      int r = 0;
      if (kind == K_MOVE)
        r = b->mouseMove(o, x, y, state);
      else if (kind & K_LBTN)
        r = b->mouseLBtn(o, x, y, release, state);
      else if (kind & K_EXT)
        r = b->mouseExtBtn(o, x, y, mask, release, state);
      else if (kind & K_HOVER)
        r = b->mouseHover(o, true);
      if (r & (BHV_RES_HANDLED | BHV_RES_4)) flags |= F_STOP;
      if (r) total |= R_ALL;
      total |= (uint32_t)r;
      // The walk goes up from here: a deleted object has no parent to follow.
      if (!live.alive()) return (int)total;
    }
    commitCaptureRequest();
    if (total & R_OPAQUE)
    {
      flags |= F_STOP;
      break;
    }
  }
  if (focusSetByClick) flags |= F_FOCUS_MOVED;
  return (int)total;
}

bool ObjScene::pointInScene(short x, short y, Object *obj)
{
  if (!root) return false;
  if (!obj) obj = root;
  if (obj->re && obj->pointInObj(x, y, isObjEventTransparent(obj))) return true;
  for (int i = obj->child.size() - 1; i >= 0; i--)
    if (!is_hidden(obj->child[i]) && pointInScene(x, y, obj->child[i])) return true;
  return false;
}

Object *ObjScene::getObjUnderPos(int x, int y)
{
  return root ? root->getObjUnderPos(short(x), short(y)) : nullptr;
}

// --- wheel ---------------------------------------------------------------------------

int ObjScene::wheelOffer(Object *obj, short x, short y, bool up, int state)
{
  LiveWatch live(obj);
  uint32_t res = 0;
  bool full = true;
  for (int i = obj->bhv.size() - 1; i >= 0; i--)
  {
    if (i >= obj->bhv.size()) continue;
    IBehaviour *b = obj->bhv[i];
    if (!(b->events & BHV_EV_WHEEL)) continue;
    res |= (uint32_t)b->mouseWheel(obj, x, y, up, state);
    if (res & (BHV_RES_HANDLED | BHV_RES_STOP))
    {
      full = false;
      break;
    }
    if (!live.alive())
    {
      full = false;
      break;
    }
  }
  if (full) commitCaptureRequest();
  // Scrolled content moved under the pointer: let hover states follow it.
  if (res) mouseEventStart(x, y, K_MOVE, -1, state, false);
  return (int)res;
}

static bool wheel_takes(const Object *o)
{
  return !is_hidden(o) && !is_disabled(o) && o->modalDisableCount <= 0 && (o->bhvCommonMask & BHV_EV_WHEEL);
}

int ObjScene::mouseWheelEvent(Object *obj, short x, short y, bool up, int state)
{
  return obj && wheel_takes(obj) ? wheelOffer(obj, x, y, up, state) : 0;
}

int ObjScene::mouseWheelEventSendTo(Object *obj, short x, short y, bool up, int state)
{
  return mouseWheelEvent(obj, x, y, up, state);
}

bool ObjScene::mouseWheelStart(short x, short y, int state, bool up)
{
  return (inputTarget || inputObjs.size() || focusedObj) && mouseWheelOffer(x, y, state, up);
}

bool ObjScene::mouseWheelOffer(short x, short y, int state, bool up)
{
  if (inputTarget) return wheelOffer(inputTarget, x, y, up, state) != 0;
  if (inputObjs.size())
  {
    WalkCopy copy(inputObjs);
    const Tab<Object *> &list = copy.get();
    for (int i = list.size() - 1; i >= 0; i--)
    {
      Object *o = list[i];
      if (!in_list(inputObjs, list.data(), list.size(), i) || !wheel_takes(o) || !o->hitTest(x, y)) continue;
      if (wheelOffer(o, x, y, up, state)) return true;
    }
  }
  return focusedObj && mouseWheelEvent(focusedObj, x, y, up, state) != 0;
}

// --- keys and joystick ---------------------------------------------------------------

// Each applying access key from the highest index down, until one is taken.
bool ObjScene::offerAccessKeys(Object *focus, int ev_dev, int code, bool release, int joy_n)
{
  for (int i = accessKeyCombos.size() - 1; i >= 0; i--)
  {
    const int m = accessKeyCombos[i].matchEvent(ev_dev, code, release, joy_n);
    if (!(m & AccessKey::MATCH_APPLIES)) continue;
    const bool pressed = !(m & AccessKey::MATCH_BY_RELEASE);
    if (focus && sendAccessKeyToBhvDown(focus, i, pressed, nullptr)) return true;
    if (root && sendAccessKeyToBhvUp(root, i, pressed, nullptr)) return true;
  }
  return false;
}

bool ObjScene::kbdEventStart(int event, int key)
{
  return (focusedObj || accessKeyCombos.size()) && kbdEventOffer(event, key);
}

bool ObjScene::kbdEventOffer(int event, int key)
{
  const bool release = event != KBD_PRESS;
  // A focused object under a modal takes no part at all.
  Object *focus = focusedObj && focusedObj->modalDisableCount <= 0 ? focusedObj : nullptr;
  if (focus)
  {
    bool by_release = false;
    const int idx = AccessKey::chooseShortcut(GenSlice<const AccessKey>(shortcutCombos.data(), shortcutCombos.size()),
                                              AccessKey::DEV_KBD, key, release, JOY_ANY, by_release);
    if (idx >= 0 && sendShortcutToBhv(focusedObj, idx, !by_release, nullptr)) return true;
    if (focusedObj && !is_hidden(focusedObj) && (kbdEvent(event, key, focusedObj, true) & (BHV_RES_HANDLED | BHV_RES_4)))
    {
      markChanged();
      return true;
    }
  }
  if (!accessKeyCombos.size()) return false;
  // The current focus: handlers may have moved it, or deleted its object.
  return offerAccessKeys(focus ? focusedObj : nullptr, AccessKey::DEV_KBD, key, release, JOY_ANY);
}

int ObjScene::joystickEvent(HumanInput::IGenJoystick *joy, int button, bool release, const HumanInput::ButtonBits &buttons,
                            Object *obj)
{
  for (Object *o = obj; o; o = o->parent)
  {
    if (!(o->bhvCommonMask & BHV_EV_JOYSTICK)) continue;
    LiveWatch live(o);
    uint32_t res = 0;
    for (int i = o->bhv.size() - 1; i >= 0; i--)
    {
      if (i >= o->bhv.size()) continue;
      IBehaviour *b = o->bhv[i];
      if (!(b->events & BHV_EV_JOYSTICK)) continue;
      res |= (uint32_t)b->joystickEvent(o, joy, button, release, buttons);
      if (res & (BHV_RES_HANDLED | BHV_RES_STOP)) return (int)res;
      if (!live.alive()) return (int)res;
    }
    commitCaptureRequest();
    if (res) return (int)res;
  }
  return 0;
}

bool ObjScene::joystickEventStart(HumanInput::IGenJoystick *joy, int joy_n, int button, bool release,
                                  const HumanInput::ButtonBits &buttons)
{
  Object *focus = focusedObj && focusedObj->isValid() && focusedObj->modalDisableCount <= 0 ? focusedObj : nullptr;
  if (focus)
  {
    bool by_release = false;
    const int idx = AccessKey::chooseShortcut(GenSlice<const AccessKey>(shortcutCombos.data(), shortcutCombos.size()),
                                              AccessKey::DEV_JOY, button, release, joy_n, by_release);
    if (idx >= 0 && sendShortcutToBhv(focusedObj, idx, !by_release, nullptr)) return true;
    if (focusedObj && (joystickEvent(joy, button, release, buttons, focusedObj) & (BHV_RES_HANDLED | BHV_RES_4)))
    {
      markChanged();
      return true;
    }
  }
  return offerAccessKeys(focus ? focusedObj : nullptr, AccessKey::DEV_JOY, button, release, joy_n);
}

// --- key repeat settings ---------------------------------------------------------------

bool ObjScene::setKeyRepeatFreq(short f)
{
  if (!keyRepeater) return false;
  if (f <= 0)
  {
    keyRepeater->repeatInterval = 0;
    keyRepeater->flags &= ~KeyRepeater::F_REPEATING;
  }
  else
    keyRepeater->repeatInterval = 1.f / f;
  return true;
}

bool ObjScene::setKeyRepeatDelay(short ms)
{
  if (!keyRepeater) return false;
  keyRepeater->repeatDelay = ms * 0.001f;
  return true;
}

bool ObjScene::setKeyAcceleratorRepeatDelay(short ms)
{
  if (!keyRepeater) return false;
  keyRepeater->accelDelay = ms * 0.001f;
  return true;
}

bool ObjScene::setKeyAcceleratorBuildUpTime(short ms)
{
  if (!keyRepeater) return false;
  keyRepeater->buildUpTime = ms * 0.001f;
  return true;
}

bool ObjScene::setKeyAcceleratorRepeatFinalFreq(short f)
{
  if (!keyRepeater) return false;
  keyRepeater->finalInterval = f > 0 ? 1.f / f : 0.f;
  return true;
}

bool ObjScene::sleepKeyRepeat(bool sleep)
{
  if (!keyRepeater) return false;
  keyRepeater->sleeping = sleep;
  if (!sleep) keyRepeater->stop();
  return true;
}
} // namespace zagui
