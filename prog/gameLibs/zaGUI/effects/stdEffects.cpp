// The standard transition-effect singletons and their registration.
#include <zaGUI/stdEffects.h>
#include <zaGUI/guiRegistry.h>

#include <string.h>

namespace zagui
{
namespace
{
// The slots of an effect whose animation is not there yet.
class StdEffectBase : public IEffect
{
public:
  explicit StdEffectBase(const char *n) : effectName(n) {}

  bool init() override { return setEffectId(effectName); }
  int start(Object *, bool) override { return EFFECT_START_DROP; }
  int act(Object *, int, int) override { return 0; }
  void stop(Object *, int) override {}
  bool saveTo(Object *, ObjStProps &, ObjDynProps &) override { return false; }

  const char *effectName;
};
} // namespace

class FadeEffect final : public StdEffectBase
{
public:
  FadeEffect() : StdEffectBase("fade") {}
};
class BlendEffect final : public StdEffectBase
{
public:
  BlendEffect() : StdEffectBase("blend") {}
};
class PblendEffect final : public StdEffectBase
{
public:
  PblendEffect() : StdEffectBase("pblend") {}
};
class FlashEffect final : public StdEffectBase
{
public:
  FlashEffect() : StdEffectBase("flash") {}
};
class ExpandEffect final : public StdEffectBase
{
public:
  ExpandEffect() : StdEffectBase("expand") {}
};
class MoveEffect final : public StdEffectBase
{
public:
  MoveEffect() : StdEffectBase("move") {}
};
class SectorEffect final : public StdEffectBase
{
public:
  SectorEffect() : StdEffectBase("sector") {}
};

namespace
{
FadeEffect fade_obj;
BlendEffect blend_obj;
PblendEffect pblend_obj;
FlashEffect flash_obj;
ExpandEffect expand_obj;
MoveEffect move_obj;
SectorEffect sector_obj;
StdEffectBase *const all_std[] = {&fade_obj, &blend_obj, &pblend_obj, &flash_obj, &expand_obj, &move_obj, &sector_obj};
} // namespace

void register_std_effect_fade()
{
  register_gui_effect(&fade_obj);
}
void register_std_effect_blend()
{
  register_gui_effect(&blend_obj);
}
void register_std_effect_pblend()
{
  register_gui_effect(&pblend_obj);
}
void register_std_effect_flash()
{
  register_gui_effect(&flash_obj);
}
void register_std_effect_expand()
{
  register_gui_effect(&expand_obj);
}
void register_std_effect_move()
{
  register_gui_effect(&move_obj);
}
void register_std_effect_sector()
{
  register_gui_effect(&sector_obj);
}
void register_all_std_effects()
{
  register_std_effect_fade();
  register_std_effect_blend();
  register_std_effect_pblend();
  register_std_effect_flash();
  register_std_effect_expand();
  register_std_effect_move();
  register_std_effect_sector();
}
IEffect *get_std_effect(const char *name)
{
  for (StdEffectBase *e : all_std)
    if (strcmp(e->effectName, name) == 0) return e;
  return nullptr;
}
} // namespace zagui
