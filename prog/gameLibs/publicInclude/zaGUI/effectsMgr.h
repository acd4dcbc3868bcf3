// zagui::EffectsMgr: the scene's manager of running transition effects,
// created by style loading and owned by the scene. It starts an object's
// effect, acts it every frame in whole milliseconds, stops it with a reason
// and copies a running effect onto another object.
//
// Per-object state lives in the object's numeric properties and state bits
// (ObjStProps): "effectActTime", "effectFullTime" and the BIT_EFFECT_* bits.
// The manager itself keeps the registration flag and the table of blend
// buffers that running effects hold (numeric properties name a slot of it,
// never a pointer, so a copied or restored property set cannot free a buffer
// twice).
#pragma once

#include <generic/zar_tab.h>

#include <stdint.h>

namespace zagui
{
class Object;
class ObjScene;
class ObjStProps;
class ObjDynProps;
class IRenderElem;

class EffectsMgr
{
public:
  EffectsMgr();
  virtual ~EffectsMgr();
  // The per-frame pass; true while the effect-object list is not empty.
  virtual bool act(float dt, ObjScene *scene);
  // False (and the object marked for another style pass) while the manager
  // runs a style pass itself.
  virtual bool possibleReg(Object *obj);
  // Stops the effect with a reason (1 reset, 2 interrupt, 3 finish) and
  // clears the object's effect state; the object stays listed.
  virtual void resetEffect(Object *obj, int reason);
  // Marks the object running and tries its start at once; whether it started.
  virtual bool startEffect(Object *obj);
  // The clean-up of resetEffect without calling the effect.
  virtual void stopEffect(Object *obj);

  bool firstAct(Object *obj);
  // One object's step of the frame; false when it must leave the list.
  bool objectAct(Object *obj, int ms);
  // Copies the source's running effect onto another object's property sets;
  // false when it has no effect or the effect cannot continue on a copy.
  bool saveTo(Object *src, ObjStProps &st, ObjDynProps &dyn);

  // Blend buffers held by an object's effect. A slot value is never 0; it
  // answers only for the object that stored it, until it is released.
  long holdBlendBuffer(Object *owner, IRenderElem *elem, void *buf);
  void *blendBuffer(const Object *owner, long slot) const;
  // Hands the buffer back to the element that made it; false for a stale slot.
  bool releaseBlendBuffer(const Object *owner, long slot);
  int heldBlendBuffers() const;

protected:
  bool startProcedure(Object *obj);
  static void clearState(Object *obj);

  struct BlendSlot
  {
    void *buf;
    IRenderElem *elem;
    int ownerUid;
    uint32_t gen;
  };
  int findSlot(const Object *owner, long slot) const;

  Tab<BlendSlot> blendSlots;
  uint8_t regOpen = 1;
};
} // namespace zagui
