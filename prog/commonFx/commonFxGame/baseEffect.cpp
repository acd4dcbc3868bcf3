// The effect bases' shared code: emitter reference counts and attaching,
// and the references effects keep.
#include <commonFx/baseEffect.h>

#include <3d/texMgr.h>
#include <gameRes/gameResources.h>
#include <kernel/assertion.h>
#include <osApiWrappers/interlocked.h>

// Emitters die with their last delRef, which attach calls on the one a slot gives up; the fx_
// functions tell texture ids from objects before using a resource pointer.
int softness_distance_var_id = -1;

BaseParticleFxEmitter::~BaseParticleFxEmitter()
{
  if (refCounter != 0) ZAR_ASSERT_FAIL("refCounter==0");
}

void BaseParticleFxEmitter::interlockedIncrement()
{
  interlocked_increment(refCounter);
}

void BaseParticleFxEmitter::delRef()
{
  if (interlocked_acquire_load(refCounter) <= 0)
  {
    ZAR_ASSERT_FAIL("refCounter>0");
    return;
  }
  if (interlocked_decrement(refCounter) == 0) delete this;
}

void BaseParticleFxEmitter::attach(BaseParticleFxEmitter *&slot, BaseParticleFxEmitter *e)
{
  BaseParticleFxEmitter *old = slot;
  slot = e;
  // Referencing the new emitter before releasing the old keeps it alive when both are the same: a
  // count of 1 goes to 2 and back, not to 0.
  if (e) e->addRef();
  if (old) old->delRef();
}

BaseEffectObject *fx_from_gameres(GameResource *res)
{
  // A texture id is no object address, so it must be ruled out before isSubOf is called.
  if (gameres_ptr_is_none(res) || gameres_ptr_tex_id(res)) return nullptr;
  BaseParamScript *o = (BaseParamScript *)res;
  return o->isSubOf(BASE_EFFECT_OBJECT_CID) ? static_cast<BaseEffectObject *>(o) : nullptr;
}

void fx_addref_tex(void *ref)
{
  // Other resources gain no reference here.
  if (int id = gameres_ptr_tex_id((GameResource *)ref)) acquire_managed_tex(id);
}

void fx_release_ref(void *&ref)
{
  if (!gameres_ptr_is_none((GameResource *)ref)) release_gameres_or_texres((GameResource *)ref);
  ref = nullptr;
}
