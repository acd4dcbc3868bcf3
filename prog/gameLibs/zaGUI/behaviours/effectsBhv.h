// zagui::EffectsBhv: the standard behaviour "effects". An object's "fx"
// names an effect resource; the behaviour keeps a private clone of it per
// object, passes the one-shot fx commands to it as effect parameters and
// draws it centred on the object in screen space, between two GUI batches.
#pragma once

#include "stdBhvBase.h"

#include <generic/zar_tab.h>
#include <math/matrix.h>

#include <stdint.h>

class BaseEffectObject;

namespace zagui
{
class EffectsBhv final : public StdBhvBase
{
public:
  struct EffectEnt
  {
    BaseEffectObject *effect = nullptr;
    char *name = nullptr;
    TMatrix scale = TMatrix::IDENT, rotation = TMatrix::IDENT, offset = TMatrix::IDENT;
    TMatrix emitterScale = TMatrix::IDENT, emitterRotation = TMatrix::IDENT, emitterOffset = TMatrix::IDENT;
    TMatrix effectTm = TMatrix::IDENT;
    // The object's uid: a slot is only ever used for its own object.
    int ownerUid = -1;
    bool burst = false;

    // Draws the effect around a screen point, in pixels.
    void render(float cx, float cy);
    void clear();
  };

  EffectsBhv() : StdBhvBase("effects", 0x810000u) {}
  ~EffectsBhv();

  bool init() override;
  void afterRecalc(Object *obj, int reason) override;
  int receiveEvent(Object *obj, int event, Object *from, void *data, InitializerType init) override;
  bool render(Object *obj, int alpha, Tab<Object *> &popups) override;
  void onDetach(Object *obj) override;

  void checkProperty(Object *obj);
  // The record of the object, or null.
  EffectEnt *entityOf(Object *obj) const;
  int entityCount() const;

  static int fxBurstStatusId;

private:
  int newEntity(Object *obj);

  Tab<EffectEnt *> entities;
  Tab<int32_t> freeSlots;

  enum
  {
    P_ENTITY,
    P_LAST_SIZE,
    P_FX,
    P_OFFSET,
    P_SCALE,
    P_ROT,
    P_EMITTER_OFFSET,
    P_EMITTER_SCALE,
    P_EMITTER_ROT,
    P_LIFE_TIME,
    P_SPAWN,
    P_COUNT,
    P_START_PHASE,
    P_RANDOM_PHASE,
    P_VELOCITY,
    P_SPAWN_DIR,
    P_SPAWN_POS,
    P_NUM_PARTS,
    P_SEED,
    P_BURST,
    P_TOTAL
  };
  int ids[P_TOTAL] = {};
};

// The singleton that the registry and get_std_behaviour hand out.
extern EffectsBhv effectsBhv_obj;
} // namespace zagui
