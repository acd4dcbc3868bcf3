// The inert stand-ins registered under the names of effect classes not
// built yet: each loads any blob, answers no parameter and draws nothing.
#include <commonFx/placeholderFx.h>

#include <commonFx/baseEffect.h>
#include <gameRes/effectGameRes.h>

namespace
{
// Keeps six effect class names resolvable while nothing stands behind them. One factory object per
// name creates the same empty effect, so a resource naming such a class can still be created,
// loaded, cloned and updated by callers that know nothing of the difference.
class PlaceholderFx final : public BaseEffectObject
{
public:
  PlaceholderFx *clone() override { return new PlaceholderFx(*this); }
  bool loadParamsData(const char *, int, BaseParamScriptLoadCB *) override { return true; }
  void setParam(unsigned, void *) override {}
  void *getParam(unsigned, void *) override { return nullptr; }
  void update(float) override {}
  void render(unsigned) override {}
};

// The name pointer is kept, not copied, so the text must outlive the factory; the string literals
// passed below do.
class PlaceholderFactory final : public BaseEffectFactory
{
public:
  explicit constexpr PlaceholderFactory(const char *name) : name(name) {}
  BaseParamScript *createObject() override { return new PlaceholderFx; }
  void destroyFactory() override {}
  const char *getClassName() override { return name; }

private:
  const char *name;
};

// Static objects, because registration hands out their addresses; destroyFactory therefore has
// nothing to free. A further placeholder needs an object here and its own register function.
PlaceholderFactory lens_flare_factory("LensFlareFx"), trail_flow_factory("TrailFlowFx"), trail_factory("TrailFx"),
    flare_factory("FlareFx"), lightning_factory("LightningFx"), light_factory("LightFx");
} // namespace

bool register_lens_flare_fx_factory()
{
  return register_effect_factory(&lens_flare_factory);
}
bool register_trail_flow_fx_factory()
{
  return register_effect_factory(&trail_flow_factory);
}
bool register_trail_fx_factory()
{
  return register_effect_factory(&trail_factory);
}
bool register_flare_fx_factory()
{
  return register_effect_factory(&flare_factory);
}
bool register_lightning_fx_factory()
{
  return register_effect_factory(&lightning_factory);
}
bool register_light_fx_factory()
{
  return register_effect_factory(&light_factory);
}
