// The scene's side of transition effects (the list of objects whose effects
// are registered, and the calls into the effects manager) and the message
// channel through which every GUI component reports to the host.
#include <zaGUI/objScene.h>
#include <zaGUI/effectsMgr.h>
#include <zaGUI/guiRegistry.h>
#include <zaGUI/propNames.h>
#include <zaGUI/object.h>

#include <kernel/assertion.h>
#include <kernel/fatal.h>
#include <memory/memAlloc.h>

namespace zagui
{
// Registers objects for transition effects, forwards effect calls to the manager and formats
// messages for the host's handler. An object's registered bit and its entry in effectObjs are set
// and cleared together, by regEffectObj and delEffectObj. The scene owns its manager: installing
// another deletes the previous one, while passing the same one again keeps it.
void ObjScene::setEffectsMgr(EffectsMgr *mgr)
{
  if (effectsMgr && effectsMgr != mgr) delete effectsMgr;
  effectsMgr = mgr;
}

static int find_from_end(const Tab<Object *> &list, const Object *obj)
{
  for (int i = list.size() - 1; i >= 0; i--)
    if (list[i] == obj) return i;
  return -1;
}

// False means there is no manager or it refuses the object. An object already registered is reset
// and restarted without a second list entry, in mode 1 or 2 depending on the reset argument; a new
// one is reset only on request.
bool ObjScene::regEffectObj(Object *obj, bool reset)
{
  if (!effectsMgr || !effectsMgr->possibleReg(obj)) return false;
  if (obj->stProps.testBits(ObjStProps::BIT_EFFECT_REGISTERED))
  {
    effectsMgr->resetEffect(obj, reset ? 1 : 2);
    effectsMgr->startEffect(obj);
    return true;
  }
  obj->stProps.bits |= ObjStProps::BIT_EFFECT_REGISTERED;
  if (find_from_end(effectObjs, obj) >= 0)
    ZAR_FATAL("[effects]: registered object is already exist in pool!");
  else
    effectObjs.push_back(obj);
  if (reset) effectsMgr->resetEffect(obj, 1);
  effectsMgr->startEffect(obj);
  return true;
}

void ObjScene::delEffectObj(int index)
{
  if (index < 0 || index >= effectObjs.size() || !effectObjs[index])
  {
    ZAR_FATAL("unregister effect fail: %d in %d %p", index, (int)effectObjs.size(), (void *)nullptr);
    ZAR_ASSERT_FAIL("(effectObj.count() > ind) && effectObj[ind]");
    return;
  }
  // The bit is cleared through the list entry, so this has to precede the erase.
  effectObjs[index]->stProps.bits &= ~ObjStProps::BIT_EFFECT_REGISTERED;
  effectObjs.erase(index);
}

// With remove false the object keeps its entry and registered bit and merely stops counting as
// running, so a later regEffectObj takes the restart path.
void ObjScene::removeEffectDependences(Object *obj, bool remove)
{
  if (!obj || !obj->stProps.testBits(ObjStProps::BIT_EFFECT_REGISTERED)) return;
  int at = find_from_end(effectObjs, obj);
  if (at < 0) return;
  if (effectsMgr)
  {
    // An effect holding resources (blend buffers) gives them back before the
    // object goes, whatever the clean-up that follows.
    IEffect *e = get_gui_effect((int)obj->stProps.getProp(PROPID_EFFECT, -1));
    if (e && e->stopOnRemove && obj->stProps.testBits(ObjStProps::BIT_EFFECT_RUNNING))
      e->stop(obj, IEffect::EFFECT_STOP_INTERRUPT);
    if (obj->stProps.testBits(ObjStProps::BIT_FOCUS_EFFECT))
      effectsMgr->resetEffect(obj, 3);
    else
      effectsMgr->stopEffect(obj);
  }
  if (remove)
    delEffectObj(at);
  else
    obj->stProps.bits &= ~ObjStProps::BIT_EFFECT_RUNNING;
}

void ObjScene::resetEffect(Object *obj, int mode)
{
  if (effectsMgr) effectsMgr->resetEffect(obj, mode);
}

void ObjScene::stopEffect(Object *obj)
{
  if (effectsMgr) effectsMgr->stopEffect(obj);
}

// Only the flag changes here; the manager is not called.
void ObjScene::pauseEffect(Object *obj, bool pause)
{
  if (pause)
    obj->stProps.bits |= ObjStProps::BIT_EFFECT_PAUSED;
  else
    obj->stProps.bits &= ~ObjStProps::BIT_EFFECT_PAUSED;
}

void ObjScene::errorMessageV(MessageType type, const char *fmt, const ZarvoSafeArg *args, int count)
{
  if (!errorHandler) return;
  // The text lives on the stack for the length of the call, so a handler that wants to keep it
  // must copy it.
  char buf[256];
  ZarvoSafeArg::print_fmt(buf, sizeof(buf), fmt, args, count);
  errorHandler->onMessage(buf, type);
}
} // namespace zagui
