// zagui::EffectsMgr: the scene's manager of running transition effects,
// created by style loading and owned by the scene. The scene asks it whether
// an object may register, and starts, resets and stops effects through it.
//
// No transition runs yet: the manager accepts objects whose styles name an
// effect and otherwise does nothing.
#pragma once

namespace zagui
{
class Object;
class ObjScene;

class EffectsMgr
{
public:
  virtual ~EffectsMgr() = default;
  // Advances the running effects; true when the scene must be restyled.
  virtual bool act(float dt, ObjScene *scene);
  // Whether the object names an effect that can run now (never inside act).
  virtual bool possibleReg(Object *obj);
  // Ends the object's effect with a reason: 1 and 2 when it registers
  // again, 3 when an object with a focus effect leaves.
  virtual void resetEffect(Object *obj, int mode);
  virtual void startEffect(Object *obj);
  virtual void stopEffect(Object *obj);

protected:
  bool inAct = false;
};
} // namespace zagui
