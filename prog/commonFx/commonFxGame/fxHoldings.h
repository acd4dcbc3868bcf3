// What a particle effect holds beside its particles, through its life.
//
// An effect holds one reference on each managed texture it names and one on
// its emitter. A clone is a second holder, not a replay of its source: it
// draws a seed of its own from the engine's sequence, takes its own copy of
// the emitter and one more reference on each texture it copied. Destruction
// gives up the textures (their ids left at -1) and the emitter. A load takes
// its new references first and gives up the earlier textures only once
// everything is read, so a failed load leaves the effect as it was.
#pragma once

#include "fxSimCommon.h"

#include <3d/texMgr.h>
#include <commonFx/baseEffect.h>

#include <initializer_list>

namespace fxsim
{
// Gives up the reference on each texture id that names a managed texture.
inline void drop_textures(std::initializer_list<int> textures)
{
  for (int id : textures)
    if (tex_id_valid(id)) release_managed_tex(id);
}

// In a clone's constructor, after its fields are copied from the source's:
// its own seed, its own emitter (when the source has one) and its own
// references on the copied textures.
inline void hold_as_clone(int &seed, BaseParticleFxEmitter *&emitter, BaseParticleFxEmitter *source_emitter,
                          std::initializer_list<int> textures)
{
  seed = global_seed_draw();
  if (source_emitter) BaseParticleFxEmitter::attach(emitter, source_emitter->clone());
  for (int id : textures)
    if (tex_id_valid(id)) acquire_managed_tex(id);
}

// In the destructor: the textures and the emitter given up.
inline void release_holdings(BaseParticleFxEmitter *&emitter, std::initializer_list<int *> textures)
{
  for (int *id : textures)
  {
    drop_textures({*id});
    *id = -1;
  }
  BaseParticleFxEmitter::attach(emitter, nullptr);
}

// At the end of a load, once everything is read: the earlier load's textures
// given up and the new emitter kept in place of the old one.
inline void replace_holdings(BaseParticleFxEmitter *&emitter, BaseParticleFxEmitter *loaded,
                             std::initializer_list<int> old_textures)
{
  drop_textures(old_textures);
  BaseParticleFxEmitter::attach(emitter, loaded);
}
} // namespace fxsim
