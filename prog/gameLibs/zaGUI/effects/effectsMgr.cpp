// The effects manager without transitions: effects are accepted and tracked
// by the scene's bits only.
#include <zaGUI/effectsMgr.h>
#include <zaGUI/object.h>
#include <zaGUI/propNames.h>

namespace zagui
{
bool EffectsMgr::act(float, ObjScene *)
{
  inAct = true;
  inAct = false;
  return false;
}

bool EffectsMgr::possibleReg(Object *obj)
{
  return !inAct && obj && obj->stProps.getProp(PROPID_EFFECT, -1L) >= 0;
}

void EffectsMgr::resetEffect(Object *obj, int)
{
  obj->stProps.bits &= ~ObjStProps::BIT_EFFECT_RUNNING;
}

void EffectsMgr::startEffect(Object *) {}

void EffectsMgr::stopEffect(Object *obj)
{
  obj->stProps.bits &= ~ObjStProps::BIT_EFFECT_RUNNING;
}
} // namespace zagui
