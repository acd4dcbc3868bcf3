// Behaviour attachment: running the onAttach of behaviours that styles gave
// objects, keeping those that ask to be retried in the scene's pending
// array, reporting attachments that failed, and detaching behaviours when a
// structure changes or a behaviour type goes away.
#include <zaGUI/objScene.h>
#include <zaGUI/guiRegistry.h>
#include <zaGUI/object.h>

namespace zagui
{
// A list that keeps asking to restart would never end: one run restarts at
// most this often.
static const int MAX_RESTARTS = 64;

static bool has_bits(int res, int bits)
{
  return (res & bits) == bits;
}

int ObjScene::runBehAttach(Tab<ObjBehaviourPair> &list, bool &attached)
{
  if (!list.size()) return 0;
  markChanged();
  // The style pass adds behaviours to the lists without a mask update; the
  // list's one-entry note follows the list, attached or not.
  for (const ObjBehaviourPair &p : list) p.obj->noteBhvList();
  int result = 0;
  for (int restarts = 0;; restarts++)
  {
    bool restart = false;
    for (int i = list.size() - 1; i >= 0 && !restart; i--)
    {
      if (i >= list.size()) continue; // an onAttach shrank the list
      ObjBehaviourPair p = list[i];
      int res = p.bhv->onAttach(p.obj);
      result |= res;
      bool same = i < list.size() && list[i].obj == p.obj && list[i].bhv == p.bhv;
      if (has_bits(res, BHV_ATTACH_RESTART))
      {
        clrAttachBehObj(p.obj);
        restart = true;
      }
      else if (has_bits(res, BHV_ATTACH_RETRY))
      {
        if (!same) continue;
        if (list[i].failures < 255) list[i].failures++;
        if (&list == &behAttachQueue) continue;
        bool queued = false;
        for (int j = behAttachQueue.size() - 1; j >= 0 && !queued; j--)
          queued = behAttachQueue[j].obj == p.obj && behAttachQueue[j].bhv == p.bhv;
        if (!queued) behAttachQueue.push_back(list[i]);
      }
      else if (has_bits(res, BHV_ATTACH_NOT_YET))
        continue;
      else
      {
        p.bhv->regHotKeys(p.obj);
        p.obj->bhvCommonMask |= p.bhv->events;
        if (same)
        {
          reportBehaviourAttachError(list, i);
          list.erase(i);
        }
        attached = true;
      }
    }
    if (!restart) return result;
    if (restarts >= MAX_RESTARTS)
    {
      errorMessage(MSG_WARNING, "[beh] attaching restarted %d times, cease it", restarts + 1);
      return result;
    }
  }
}

void ObjScene::reportBehaviourAttachError(Tab<ObjBehaviourPair> &list, int index)
{
  const ObjBehaviourPair &p = list[index];
  if (!p.failures || !errorHandler) return;
  if (p.failures == 255)
    errorMessage(MSG_WARNING, "[beh] error attaching behaviour[%d]:'%s' for object:[%p] more than 255 times", p.bhv->id,
                 p.bhv->getBhvNameSlow(), (void *)p.obj);
  else
    errorMessage(MSG_WARNING, "[beh] error attaching behaviour[%d]:'%s' for object:[%p] %d times", p.bhv->id,
                 p.bhv->getBhvNameSlow(), (void *)p.obj, (int)p.failures);
}

void ObjScene::clrAttachBehObj(Object *obj)
{
  for (int i = behAttachQueue.size() - 1; i >= 0; i--)
    if (i < behAttachQueue.size() && behAttachQueue[i].obj == obj)
    {
      reportBehaviourAttachError(behAttachQueue, i);
      behAttachQueue.erase(i);
    }
}

void ObjScene::resetBehaviours(Object *obj)
{
  clrAttachBehObj(obj);
  for (int i = 0; i < obj->bhv.size(); i++) obj->bhv[i]->onDetach(obj);
  obj->bhv.clear();
  obj->updateBhvCommonMask();
  obj->stProps.bits |= ObjStProps::BIT_OBJ_CHANGED;
  markChanged();
}

void ObjScene::removeObjBehaviourDependences(Object *obj, IBehaviour *bhv)
{
  for (int i = 0; i < obj->child.size(); i++) removeObjBehaviourDependences(obj->child[i], bhv);
  for (IBehaviour *b : obj->bhv)
    if (b == bhv)
    {
      resetBehaviours(obj);
      break;
    }
}

void ObjScene::removeBehaviourDependences(IBehaviour *bhv)
{
  for (int i = 0; i < objectPool.slotCount(); i++)
    if (Object *o = objectPool.entity(i)) removeObjBehaviourDependences(o, bhv);
  if (root) removeObjBehaviourDependences(root, bhv);
  // The behaviour type goes away: no timer may call it before the next layout pass.
  for (int i = timerList.size() - 1; i >= 0; i--)
    if (timerList[i].bhv == bhv) timerList.erase(i);
}

void remove_behaviour_dependences(IBehaviour *bhv)
{
  WinAutoLock lock(ObjScene::critSec);
  for (int i = 0; i < ObjScene::getSceneCount(); i++) ObjScene::getScene(i)->removeBehaviourDependences(bhv);
}
} // namespace zagui
