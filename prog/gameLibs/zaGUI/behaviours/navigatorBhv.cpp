// The "navigator" behaviour: focus moves along markup links.
#include "navigatorBhv.h"

#include <kernel/log.h>
#include <zaGUI/controlUtils.h>
#include <zaGUI/objScene.h>
#include <zaGUI/object.h>
#include <zaGUI/propNames.h>
#include <zaGUI/sceneEventNames.h>
#include <zaGUI/stdBehaviours.h>

#include <stdint.h>
#include <strings.h>

#include <vector>

namespace zagui
{
// Moves the focus from one object to another along links written in the markup. The scene reports
// a key or button combo to processShortcut, which picks the direction it was registered for and
// passes that direction's link property to navigate. navigate turns the link text into a target,
// by object id or by "#" command, and changeSelObj then moves the focus. The property ids filled
// in by init are shared by all objects with this behaviour, while registered shortcuts and the
// remembered focus live in each object's own stProps.
constinit NavigatorBhv navigatorBhv_obj;

void register_std_behaviour_navigator()
{
  register_gui_behaviour(&navigatorBhv_obj);
}

static const int ZGUI_LOG = zar_log_tag("ZGUI");
static const int RES_DONE = 10;

static bool skipped(const Object *o)
{
  return o->stProps.testBits(ObjStProps::BIT_HIDDEN | ObjStProps::BIT_NONE | ObjStProps::BIT_DISABLED);
}

bool NavigatorBhv::init()
{
  if (!StdBhvBase::init()) return false;
  static const char *const names[DIR_COUNT][2] = {
      {"shortcutLeft", "navLeft"}, {"shortcutRight", "navRight"},       {"shortcutUp", "navUp"},
      {"shortcutDown", "navDown"}, {"shortcutActivate", "navActivate"}, {"shortcutBack", "navBack"},
  };
  for (int d = 0; d < DIR_COUNT; d++)
  {
    // The same property id serves twice: in finalProps it holds the shortcut text from the markup,
    // in stProps the id that regShortcut gave for it.
    shortcutPropId[d] = add_prop_name_id(names[d][0]);
    linkPropId[d] = add_prop_name_id(names[d][1]);
  }
  lastObjPropId = add_prop_name_id(":nav_last_obj");
  navEventId = add_event_name_id("navEvent");
  return true;
}

void NavigatorBhv::regHotKeys(Object *obj)
{
  for (int d = 0; d < DIR_COUNT; d++)
    obj->stProps.setProp(shortcutPropId[d], obj->scene->regShortcut(obj->finalProps.getProp(shortcutPropId[d])));
}

void NavigatorBhv::clearHotKeys(Object *obj)
{
  for (int d = 0; d < DIR_COUNT; d++) obj->stProps.delProp(shortcutPropId[d]);
}

void NavigatorBhv::onDetach(Object *obj)
{
  clearHotKeys(obj);
}

int NavigatorBhv::processShortcut(Object *obj, int combo, bool pressed)
{
  // Left, right, up and down act on the press, activate and back on the release. The other half of
  // each key stroke finds no direction here and returns 0. If two directions share a combo, the
  // lower one in the enum wins.
  const int first = pressed ? DIR_LEFT : DIR_ACTIVATE, last = pressed ? DIR_DOWN : DIR_BACK;
  for (int d = first; d <= last; d++)
    if (ObjScene::isShortcutInGroup((int)obj->stProps.getProp(shortcutPropId[d], -1), combo)) return navigate(obj, linkPropId[d]);
  return 0;
}

void NavigatorBhv::changeSelObj(Object *from, Object *target)
{
  ObjScene *scene = from->scene;
  Object *focused = scene->getFocused();
  // What `from` remembers is settled before selectTrg changes the focus. If `from` itself had the
  // focus there is nothing inside it to return to, so an older memory is dropped.
  if (focused == from)
    from->stProps.delProp(lastObjPropId);
  else
    from->stProps.setProp(lastObjPropId, focused ? (long)focused->uid : -1L);

  // A remembered uid may belong to an object that is gone by now; the lookup then finds nothing
  // and target itself gets the focus. A memory that points back at `from` is ignored, or the step
  // would end where it began.
  const long last = target->stProps.getProp(lastObjPropId, -1);
  if (last >= 0)
    if (Object *remembered = scene->findObjByUid((unsigned)last, nullptr))
      if (remembered != from) target = remembered;

  scene->selectTrg(target, true, true);
  scroll_to_view(target, false, true);
}

// The sibling a step walk lands on, or null. i is the object's index (-1
// when it is not a child); each child is looked at once at most.
static Object *step_sibling(Object *parent, int i, bool forward, bool wrap)
{
  // Here k is the distance from the start, so skipped siblings are passed over one by one. Without
  // wrap, an index of -1 going forward starts at child 0, and going backward it gives up at once.
  const int n = parent->childrenCount();
  for (int k = 1; k <= n; k++)
  {
    int j;
    if (wrap)
    {
      // With no index of its own, the walk starts at the first child going forward or the last
      // going backward. Otherwise the second modulo keeps the result positive: i = 0, n = 4, one
      // step back gives (-1 + 4) % 4 = 3. Coming round to i again means no other sibling
      // qualifies.
      if (i < 0)
        j = forward ? k - 1 : n - k;
      else
        j = ((forward ? i + k : i - k) % n + n) % n;
      if (j == i) return nullptr;
    }
    else
    {
      j = forward ? i + k : i - k;
      if (j < 0 || j >= n) return nullptr;
    }
    Object *c = parent->getChild(j);
    if (!skipped(c)) return c;
  }
  return nullptr;
}

int NavigatorBhv::navigate(Object *obj, int link_prop_id)
{
  // A link without a leading "#" is an object id. A valid link returns RES_DONE even when it leads
  // nowhere, so the key counts as used though the focus stays.
  const char *link = obj->finalProps.getProp(link_prop_id);
  if (!link) return 0;
  ObjScene *scene = obj->scene;

  if (link[0] != '#')
  {
    // Skipped targets hand on along their own link of the same direction;
    // an object met twice closes a circle and ends the walk.
    std::vector<Object *> seen;
    Object *t = scene->findObject(link, nullptr, PROPID_ID);
    while (t && skipped(t))
    {
      for (Object *s : seen)
        if (s == t) return RES_DONE;
      seen.push_back(t);
      const char *next = t->finalProps.getProp(link_prop_id);
      t = next ? scene->findObject(next, nullptr, PROPID_ID) : nullptr;
    }
    if (t) changeSelObj(obj, t);
    return RES_DONE;
  }

  const char *cmd = link + 1;
  const bool next = !strcasecmp(cmd, "next"), prev = !strcasecmp(cmd, "prev");
  const bool next_wrap = !strcasecmp(cmd, "next:wrap"), prev_wrap = !strcasecmp(cmd, "prev:wrap");
  if (next || prev || next_wrap || prev_wrap)
  {
    Object *p = obj->parent;
    if (!p || p->childrenCount() < 2) return RES_DONE;
    // Searches for the object's own position from the end; i ends at -1 if the parent does not
    // list it, which step_sibling accepts.
    int i = p->childrenCount() - 1;
    while (i >= 0 && p->getChild(i) != obj) i--;
    if (Object *t = step_sibling(p, i, next || next_wrap, next_wrap || prev_wrap)) changeSelObj(obj, t);
    return RES_DONE;
  }
  if (!strcasecmp(cmd, "parent"))
  {
    if (obj->parent) changeSelObj(obj, obj->parent);
    return RES_DONE;
  }
  const bool child_first = !strcasecmp(cmd, "childFirst");
  if (child_first || !strcasecmp(cmd, "childLast"))
  {
    if (const int n = obj->childrenCount()) changeSelObj(obj, obj->getChild(child_first ? 0 : n - 1));
    return RES_DONE;
  }
  if (!strcasecmp(cmd, "event"))
  {
    // The host gets the link property's id itself, packed into the pointer argument. It must be
    // cast back to an integer, not dereferenced.
    if (ObjScene::IUserEventNotify *host = scene->getUserEventHandler())
      host->onGuiEvent(navEventId, obj, (void *)(intptr_t)link_prop_id, INITIALIZER_INPUT);
    return RES_DONE;
  }
  logmessage(ZGUI_LOG, "unknown command: %s", link);
  return 0;
}
} // namespace zagui
