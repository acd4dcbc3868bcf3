// The transition-effect manager: starting, acting and stopping the effects
// of the scene's effect-object list, and the table of blend buffers that
// running effects hold.
//
// The list is walked from the end so that removing an entry by index keeps
// the part still to be walked in place. Registration is refused while the
// manager runs an object's style pass (the style pass may register objects),
// so the list never changes under the walk.
#include <zaGUI/effectsMgr.h>
#include <zaGUI/guiRegistry.h>
#include <zaGUI/objScene.h>
#include <zaGUI/object.h>
#include <zaGUI/propNames.h>
#include <zaGUI/renderElem.h>

#include <kernel/assertion.h>
#include <memory/memAlloc.h>

namespace zagui
{
// clearState strips these bits; BIT_EFFECT_REGISTERED and BIT_EFFECT_FROM_TRANSITION, which saveTo
// also copies, are outside the mask and survive it.
static const uint32_t EFFECT_STATE_BITS = ObjStProps::BIT_EFFECT_PAUSED | ObjStProps::BIT_EFFECT_FIRST_ACT |
                                          ObjStProps::BIT_EFFECT_START_AGAIN | ObjStProps::BIT_EFFECT_RUNNING;

// An object without an effect asks for id -1; each caller tests the result for null.
static IEffect *effect_of(const Object *obj)
{
  return get_gui_effect((int)obj->stProps.getProp(PROPID_EFFECT, -1));
}

static void mark_scene_changed(ObjScene &scene)
{
  if (!scene.isChanged())
  {
    scene.onFirstMarkChanged();
    scene.markChanged();
  }
}

EffectsMgr::EffectsMgr() : blendSlots(uimem) {}

EffectsMgr::~EffectsMgr()
{
  // Objects leave the scene before its manager; whatever is left belongs to
  // nobody now.
  for (BlendSlot &s : blendSlots)
    if (s.buf)
    {
      // The buffer goes back before the reference taken in holdBlendBuffer is dropped, as that
      // reference may be what keeps the element alive.
      s.elem->delBlendBuffer(s.buf);
      s.elem->delRef();
    }
}

// PROPID_EFFECT and the effect's own properties stay, so only the progress is lost, not the choice
// of effect.
void EffectsMgr::clearState(Object *obj)
{
  obj->stProps.bits &= ~EFFECT_STATE_BITS;
  obj->stProps.setProp(PROPID_EFFECT_FULL_TIME, 0);
  obj->stProps.setProp(PROPID_EFFECT_ACT_TIME, 0);
}

bool EffectsMgr::possibleReg(Object *obj)
{
  if (!regOpen) obj->stProps.bits |= ObjStProps::BIT_OBJ_CHANGED;
  return regOpen != 0;
}

// The effect's stop runs before the state is cleared. The object stays in the scene's list: the
// next act finds it not running and removes it there.
void EffectsMgr::resetEffect(Object *obj, int reason)
{
  obj->stProps.bits &= ~ObjStProps::BIT_EFFECT_PAUSED;
  if (IEffect *e = effect_of(obj)) e->stop(obj, reason);
  clearState(obj);
}

// Unlike resetEffect, this never calls the effect's stop, so whatever the effect has written on
// the object stays.
void EffectsMgr::stopEffect(Object *obj)
{
  clearState(obj);
}

bool EffectsMgr::startEffect(Object *obj)
{
  obj->stProps.bits &= ~ObjStProps::BIT_EFFECT_START_AGAIN;
  obj->stProps.bits |= ObjStProps::BIT_EFFECT_RUNNING | ObjStProps::BIT_EFFECT_FIRST_ACT;
  return startProcedure(obj);
}

bool EffectsMgr::firstAct(Object *obj)
{
  return startProcedure(obj);
}

// Shared by the first start and by each later frame while BIT_EFFECT_FIRST_ACT is set. Styles are
// applied first, so the effect's start reads current values. False means the effect did not start,
// and when the call came through act, the object then leaves the list.
bool EffectsMgr::startProcedure(Object *obj)
{
  ObjStProps &st = obj->stProps;
  if (st.user_bits & ObjStProps::UBIT_EFFECTS_OFF)
  {
    clearState(obj);
    return false;
  }
  ObjScene &scene = *obj->scene;
  int lastEffectObjectCount = scene.getEffectObjs().size();
  regOpen = 0;
  obj->applyCss(true, false);
  regOpen = 1;
  if (st.testBits(ObjStProps::BIT_HIDDEN | ObjStProps::BIT_NONE)) return false;
  if (st.testBits(ObjStProps::BIT_RE_RECREATE)) mark_scene_changed(scene);
  ZAR_ASSERTF(lastEffectObjectCount == scene.getEffectObjs().size(),
              "lastEffectObjectCount == obj->getScene().getEffectObjCnt()");

  IEffect *e = effect_of(obj);
  if (!e) return false;
  // The second argument is true only if an earlier start answered EFFECT_START_AGAIN. That answer
  // leaves BIT_EFFECT_FIRST_ACT set, so objectAct comes back here on the next frame.
  int r = e->start(obj, st.testBits(ObjStProps::BIT_EFFECT_START_AGAIN));
  if (r == IEffect::EFFECT_START_DROP) return false;
  if (r == IEffect::EFFECT_START_AGAIN)
    st.bits |= ObjStProps::BIT_EFFECT_START_AGAIN;
  else
  {
    // objectAct has already added the frame's time by now. Zeroing both counters keeps frames
    // spent waiting for a start out of the effect's run: after a 16 ms wait, the next 16 ms frame
    // acts with full time 16, not 32.
    st.bits &= ~(ObjStProps::BIT_EFFECT_FIRST_ACT | ObjStProps::BIT_EFFECT_START_AGAIN);
    st.setProp(PROPID_EFFECT_FULL_TIME, 0);
    st.setProp(PROPID_EFFECT_ACT_TIME, 0);
  }
  st.bits |= ObjStProps::BIT_OBJ_CHANGED;
  mark_scene_changed(scene);
  return true;
}

// True keeps the object in the list, false has act remove it. A paused object stays and its times
// stand still.
bool EffectsMgr::objectAct(Object *obj, int ms)
{
  ObjStProps &st = obj->stProps;
  if (!st.testBits(ObjStProps::BIT_EFFECT_RUNNING)) return false;
  if (st.testBits(ObjStProps::BIT_EFFECT_PAUSED)) return true;
  // The sums are the values read below: no second look-up.
  const int actTime = (int)st.incProp(PROPID_EFFECT_ACT_TIME, ms);
  const int fullTime = (int)st.incProp(PROPID_EFFECT_FULL_TIME, ms);
  if (st.testBits(ObjStProps::BIT_EFFECT_FIRST_ACT)) return startProcedure(obj);

  // A frame shorter than a millisecond adds 0, so the effect is not called for it.
  if (actTime < 1) return true;
  IEffect *e = effect_of(obj);
  if (!e)
  {
    clearState(obj);
    return false;
  }
  // A nonzero result is the stop reason, handed on to stop. The call still returns true, so a
  // finished object remains listed until the next frame finds the running bit clear.
  int r = e->act(obj, fullTime, actTime);
  if (r != 0)
  {
    e->stop(obj, r);
    st.bits &= ~ObjStProps::BIT_EFFECT_RUNNING;
  }
  st.setProp(PROPID_EFFECT_ACT_TIME, 0);
  return true;
}

bool EffectsMgr::act(float dt, ObjScene *scene)
{
  // The fraction is dropped, not carried over: a dt of 0.0167 counts as 16 ms.
  int ms = (int)(dt * 1000.0f);
  const Tab<Object *> &list = scene->getEffectObjs();
  for (int i = list.size() - 1; i >= 0; i--)
  {
    if (i >= list.size())
    {
      ZAR_ASSERT_FAIL("scene->getEffectObjCnt() > i");
      continue;
    }
    Object *obj = list[i];
    int id = obj->uid;
    if (objectAct(obj, ms)) continue;
    ZAR_ASSERTF(i < list.size() && list[i] == obj && obj->uid == id, "obj->getId() == id");
    if (i >= list.size()) continue;
    list[i]->stProps.bits &= ~ObjStProps::BIT_EFFECT_RUNNING;
    scene->delEffectObj(i);
  }
  return list.size() > 0;
}

bool EffectsMgr::saveTo(Object *src, ObjStProps &st, ObjDynProps &dyn)
{
  IEffect *e = effect_of(src);
  // When the effect refuses, the effect id, times and state bits are not copied.
  if (!e || !e->saveTo(src, st, dyn)) return false;
  st.setProp(PROPID_EFFECT, e->id);
  static const int copied[] = {PROPID_EFFECT_ACT_TIME, PROPID_EFFECT_FULL_TIME, PROPID_EFFECT_TIME, PROPID_EFFECT_DELTA,
                               PROPID_EFFECT_DIRECTION};
  for (int id : copied)
  {
    int v;
    // Deleting an absent or unset value keeps an older one in the target from passing for the
    // source's.
    if (src->stProps.getPropEx(id, v) && v != -9999)
      st.setProp(id, v);
    else
      st.delProp(id);
  }
  dyn.setProp(PROPID_START_EFFECT, src->props.getProp(PROPID_START_EFFECT));
  st.bits |= src->stProps.bits &
             (ObjStProps::BIT_EFFECT_PAUSED | ObjStProps::BIT_EFFECT_REGISTERED | ObjStProps::BIT_EFFECT_FIRST_ACT |
              ObjStProps::BIT_EFFECT_START_AGAIN | ObjStProps::BIT_EFFECT_RUNNING | ObjStProps::BIT_EFFECT_FROM_TRANSITION);
  return true;
}

// A slot value is the index plus one in the low 24 bits and the slot's
// generation above them, so a released and reused slot does not answer to
// an old value.
static long slot_value(int index, uint32_t gen)
{
  // Index 2 with generation 5 gives 5 x 16777216 + 3 = 83886083. Because of the plus one, 0 never
  // names a slot.
  return (long)(((uint64_t)gen << 24) | (uint64_t)(index + 1));
}

// Reuses the first free slot and grows the table only when none is free. The element is referenced
// for as long as its buffer is held, and the caller must keep the returned value to release it.
long EffectsMgr::holdBlendBuffer(Object *owner, IRenderElem *elem, void *buf)
{
  int index = -1;
  for (int i = 0; i < blendSlots.size() && index < 0; i++)
    if (!blendSlots[i].buf) index = i;
  if (index < 0)
  {
    index = blendSlots.size();
    blendSlots.push_back(BlendSlot{nullptr, nullptr, -1, 0});
  }
  BlendSlot &s = blendSlots[index];
  s.buf = buf;
  s.elem = elem;
  s.ownerUid = owner->uid;
  s.gen = (s.gen + 1) & 0xFFFFFF;
  elem->addRef();
  return slot_value(index, s.gen);
}

// The owner's uid must match too, so a slot value copied to another object finds nothing.
int EffectsMgr::findSlot(const Object *owner, long slot) const
{
  int index = (int)(slot & 0xFFFFFF) - 1;
  if (index < 0 || index >= blendSlots.size()) return -1;
  const BlendSlot &s = blendSlots[index];
  if (!s.buf || s.ownerUid != owner->uid || slot_value(index, s.gen) != slot) return -1;
  return index;
}

void *EffectsMgr::blendBuffer(const Object *owner, long slot) const
{
  int i = findSlot(owner, slot);
  return i < 0 ? nullptr : blendSlots[i].buf;
}

bool EffectsMgr::releaseBlendBuffer(const Object *owner, long slot)
{
  int i = findSlot(owner, slot);
  if (i < 0) return false;
  BlendSlot &s = blendSlots[i];
  void *buf = s.buf;
  IRenderElem *elem = s.elem;
  // The slot is emptied before the element is called, so a second release of the same value
  // returns false. The generation stays, for the next hold to raise.
  s.buf = nullptr;
  s.elem = nullptr;
  s.ownerUid = -1;
  elem->delBlendBuffer(buf);
  elem->delRef();
  return true;
}

int EffectsMgr::heldBlendBuffers() const
{
  int n = 0;
  // Released slots remain in the table, so its size is not the number held.
  for (const BlendSlot &s : blendSlots) n += s.buf != nullptr;
  return n;
}
} // namespace zagui
