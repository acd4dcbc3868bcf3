// The routes that carry one keyboard event, one held shortcut or one held
// access key through the tree to the behaviours that want it:
//   kbdEvent                 bubbles from an object up its ancestors, stops at
//                            a hidden one;
//   sendShortcutToBhv        bubbles the same way, passing over disabled and
//                            modal-disabled objects;
//   sendAccessKeyToBhvDown   bubbles from the focused object;
//   sendAccessKeyToBhvUp     offers the key to a subtree, later children first
//                            and children before their parent.
// After each object's behaviours (or when its mask lacks the event) a capture
// that a behaviour requested takes effect, before the next object is tried.
//
// A behaviour may delete objects while it handles a key; liveness is asked of
// the deleted-id registry by uid, never of an object's own memory.
#include <zaGUI/guiRegistry.h>
#include <zaGUI/objScene.h>
#include <zaGUI/object.h>

#include "liveWatch.h"

#include <kernel/assertion.h>
#include <osApiWrappers/critSec.h>

namespace zagui
{
namespace
{
bool is_hidden(const Object *o)
{
  return o->stProps.bits & (ObjStProps::BIT_HIDDEN | ObjStProps::BIT_NONE);
}

bool is_disabled(const Object *o)
{
  return o->stProps.bits & (ObjStProps::BIT_DISABLED | ObjStProps::BIT_PARENT_DISABLED);
}

const int KBD_STOP = BHV_RES_HANDLED | BHV_RES_STOP;
const int SHORTCUT_STOP = BHV_RES_HANDLED | BHV_RES_STOP | BHV_RES_SHORTCUT_STOP;
} // namespace

int ObjScene::kbdEvent(int kind, int key, Object *obj, bool)
{
  if (!obj || is_hidden(obj)) return 0;
  for (;;)
  {
    if (obj->bhvCommonMask & (uint32_t)kind)
    {
      LiveWatch live(obj);
      int res = 0;
      for (int i = obj->bhv.size() - 1; i >= 0; i--)
      {
        if (i >= obj->bhv.size()) continue;
        IBehaviour *b = obj->bhv[i];
        if (!(b->events & (uint32_t)kind)) continue;
        res |= b->kbdEvent(obj, kind, key);
        if (res & KBD_STOP) return res;
        if (!live.alive()) return res;
      }
      commitCaptureRequest();
      if (res) return res;
    }
    else
      commitCaptureRequest();
    obj = obj->parent;
    if (!obj || is_hidden(obj)) return 0;
  }
}

bool ObjScene::sendShortcutToBhv(Object *obj, int index, bool pressed, int *out)
{
  if (!obj)
  {
    ZAR_ASSERT_FAIL("obj");
    return false;
  }
  for (; obj; obj = obj->parent)
  {
    if (is_disabled(obj) || obj->modalDisableCount > 0) continue;
    if (!(obj->bhvCommonMask & BHV_EV_SHORTCUT))
    {
      commitCaptureRequest();
      continue;
    }
    LiveWatch live(obj);
    int res = 0;
    bool gone = false;
    for (int i = obj->bhv.size() - 1; i >= 0; i--)
    {
      if (i >= obj->bhv.size()) continue;
      IBehaviour *b = obj->bhv[i];
      if (!(b->events & BHV_EV_SHORTCUT) || !obj->bhvTakesShortcuts(b)) continue;
      res |= b->processShortcut(obj, index, pressed);
      if (res & SHORTCUT_STOP) break;
      if ((gone = !live.alive())) break;
    }
    commitCaptureRequest();
    // An object its behaviour deleted took the shortcut with it.
    if (res || gone)
    {
      if (out) *out |= res;
      return true;
    }
  }
  return false;
}

// Calls processAccessKeys of every behaviour of obj that takes access keys,
// last first, until the object is gone; the OR of their answers.
static int offer_access_key(Object *obj, const LiveWatch &live, int index, bool pressed, bool &gone)
{
  int res = 0;
  gone = false;
  for (int i = obj->bhv.size() - 1; i >= 0; i--)
  {
    if (i >= obj->bhv.size()) continue;
    IBehaviour *b = obj->bhv[i];
    if (!(b->events & BHV_EV_ACCESS_KEYS)) continue;
    res |= b->processAccessKeys(obj, index, pressed);
    if ((gone = !live.alive())) break;
  }
  return res;
}

bool ObjScene::sendAccessKeyToBhvDown(Object *obj, int index, bool pressed, int *out)
{
  // The start is the caller's live object; each parent is reached from a live child.
  if (!obj || !obj->isValid()) return false;
  for (; obj; obj = obj->parent)
  {
    if (is_disabled(obj) || obj->modalDisableCount > 0) continue;
    if (!(obj->bhvCommonMask & BHV_EV_ACCESS_KEYS))
    {
      commitCaptureRequest();
      continue;
    }
    LiveWatch live(obj);
    bool gone;
    int res = offer_access_key(obj, live, index, pressed, gone);
    commitCaptureRequest();
    if (gone || res)
    {
      if (out) *out |= res;
      return true;
    }
  }
  return false;
}

bool ObjScene::sendAccessKeyToBhvUp(Object *obj, int index, bool pressed, int *out)
{
  if (!obj)
  {
    ZAR_ASSERT_FAIL("obj");
    return false;
  }
  if (!obj->isValid() || is_disabled(obj)) return false;
  LiveWatch live(obj);
  for (int i = obj->child.size() - 1; i >= 0; i--)
  {
    // A child's turn may have removed siblings.
    if (i >= obj->child.size()) continue;
    if (sendAccessKeyToBhvUp(obj->child[i], index, pressed, out)) return true;
    if (!live.alive()) return false;
  }
  int res = 0;
  if (obj->modalDisableCount <= 0 && (obj->bhvCommonMask & BHV_EV_ACCESS_KEYS))
  {
    bool gone;
    res = offer_access_key(obj, live, index, pressed, gone);
  }
  commitCaptureRequest();
  if (out) *out |= res;
  return res != 0;
}

bool ObjScene::sendAccessKeyToBhv(Object *obj, Object *root_obj, int index, bool pressed, int *out)
{
  if (obj && sendAccessKeyToBhvDown(obj, index, pressed, out)) return true;
  return sendAccessKeyToBhvUp(root_obj, index, pressed, out);
}
} // namespace zagui
