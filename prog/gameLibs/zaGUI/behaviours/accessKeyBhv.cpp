// The "accesskey" behaviour's singleton, its registration and the hand-over
// of a matching key to the object's other behaviours.
#include "accessKeyBhv.h"

#include <zaGUI/objScene.h>
#include <zaGUI/object.h>
#include <zaGUI/propNames.h>
#include <zaGUI/stdBehaviours.h>

namespace zagui
{
constinit AccessKeyBhv accessKeyBhv_obj;

void register_std_behaviour_access_key()
{
  register_gui_behaviour(&accessKeyBhv_obj);
}

void AccessKeyBhv::regHotKeys(Object *o)
{
  const char *text = o->finalProps.getProp(PROPID_ACCESSKEY);
  if (text && *text)
    o->stProps.setProp(PROPID_ACCESSKEY, o->scene->regAccesskey(text));
  else
    o->stProps.delProp(PROPID_ACCESSKEY);
}

void AccessKeyBhv::clearHotKeys(Object *o)
{
  o->stProps.delProp(PROPID_ACCESSKEY);
}

int AccessKeyBhv::processAccessKeys(Object *o, int combo, bool pressed)
{
  if (!ObjScene::isAccesskeyInGroup((int)o->stProps.getProp(PROPID_ACCESSKEY, -1), combo)) return 0;
  const uint32_t off = ObjStProps::BIT_DISABLED | ObjStProps::BIT_PARENT_DISABLED | ObjStProps::BIT_HIDDEN | ObjStProps::BIT_NONE;
  if (o->stProps.testBits(off) || o->modalDisableCount > 0) return 0;
  const int uid = o->uid;
  int res = BHV_RES_HANDLED | BHV_RES_STOP;
  for (int i = 0; i < o->bhv.size(); i++)
  {
    IBehaviour *b = o->bhv[i];
    if (b == this || !(b->events & ACTIVATION)) continue;
    res |= b->onAccessKey(o, !pressed);
    // A handler may have destroyed the object.
    if (get_object_checker().isDeleted(uid)) break;
  }
  return res;
}
} // namespace zagui
