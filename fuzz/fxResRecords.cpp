// Texture and effect records of resource packs from outside data: the input
// is one byte of mode, a 32-bit length, then a texture record of that length
// and an effect record (the rest). A pack holding the texture record as
// "tex", and the effect record twice, as "fx2" referring to "tex" and as "fx"
// referring to "tex", "fx2" and a name with no resource, is scanned from
// memory and its resources demanded through the real texture and effect
// factories, with textures made by the GL driver over the recording fake GL. The effect
// classes are "RefFx", whose blob is a version and a list of reference
// numbers it asks for, and the real "FlowPs". Bit 0 of the mode runs the
// resource system at version 2 (textures found by "name*"), bit 1 takes and
// clones the template a second time. Whatever the input, once nothing is
// held every effect resource is freed, and none outlives the reset.
#include "fuzzTarget.h"

#include "driverOnFakeGl.h"
#include "flowPsCount.h"

#include <3d/texMgr.h>
#include <commonFx/flowPs.h>
#include <commonFx/fxBlobReader.h>
#include <gameRes/effectGameRes.h>
#include <gameRes/gameResources.h>
#include <gameRes/paramScript.h>
#include <gameRes/textureGameRes.h>
#include <gameResPriv.h>
#include <testSupport/resPackWriter.h>

#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

namespace
{
int live_effects = 0;

// Asks for each reference its blob lists and keeps what came back until it
// is released or loaded again.
struct RefEffect final : BaseParamScript
{
  std::vector<GameResource *> held;
  RefEffect() { live_effects++; }
  ~RefEffect() override
  {
    drop();
    live_effects--;
  }
  void drop()
  {
    for (GameResource *r : held)
      if (r && !gameres_ptr_is_none(r)) release_gameres_or_texres(r);
    held.clear();
  }
  BaseParamScript *clone() override { return nullptr; }
  bool loadParamsData(const char *data, int len, BaseParamScriptLoadCB *cb) override
  {
    drop();
    FxBlobReader rd(data, len, "RefFx");
    rd.readInt(); // version
    const int n = rd.readInt();
    for (int i = 0; i < n && i < 64 && rd.ok(); i++)
    {
      const int idx = rd.readInt();
      if (rd.ok() && cb) held.push_back((GameResource *)cb->getReference(idx));
    }
    return rd.ok();
  }
  void setParam(unsigned, void *) override {}
  void *getParam(unsigned, void *) override { return nullptr; }
  bool isSubOf(unsigned id) override { return id == 0x1867A06Bu; }
};

struct RefEffectFactory final : ParamScriptFactory
{
  BaseParamScript *createObject() override { return new RefEffect; }
  void destroyFactory() override {}
  const char *getClassName() override { return "RefFx"; }
  bool isSubOf(unsigned id) override { return id == 0x1867A06Bu; }
} ref_effects;

// Named textures nobody made get this default factory, which makes nothing.
struct NoTextures final : TextureFactory
{
  bool changeTextureQuality(TEXTUREID, int) override { return false; }
  bool setTextureLoadPriority(TEXTUREID, int) override { return false; }
  BaseTexture *createTexture(TEXTUREID) override { return nullptr; }
  void releaseTexture(BaseTexture *, TEXTUREID) override {}
} no_textures;

// A FlowPs record whose blob asks for more particles than the fuzzer's
// memory holds: the load would honour it.
bool too_many_particles(const uint8_t *rec, size_t size)
{
  if (size < 2) return false;
  const size_t n = rec[0] | rec[1] << 8;
  if (size < 2 + n + 4 || n != 6 || strncasecmp((const char *)rec + 2, "FlowPs", 6) != 0) return false;
  return zfuzz::flow_ps_particle_count((const char *)rec + 2 + n + 4, size - 2 - n - 4) > 100000;
}

void take_and_clone(GameResource *r)
{
  if (!r) return;
  if (BaseParamScript *c = ((BaseParamScript *)r)->clone())
  {
    if (c->resId != ((BaseParamScript *)r)->resId) zfuzz::fail("a clone lost its record");
    delete c;
  }
}
} // namespace

ZARVO_FUZZ_TARGET(fxResRecords)
{
  zfuzz::setup_engine();
  zfuzz::TwoParts in;
  if (!zfuzz::split_two(data, size, in) || in.firstSize + in.secondSize > (1u << 16)) return 0;
  if (too_many_particles(in.second, in.secondSize)) return 0;
  static const bool once = []
  {
    set_default_tex_factory(&no_textures);
    register_texture_gameres_factory();
    register_effect_gameres_factory();
    return true;
  }();
  (void)once;
  driver_on_fake_gl().gl.clearCalls();
  // The reset of the last input unloaded the classes.
  register_effect_factory(&ref_effects);
  register_flow_ps_fx_factory();
  set_gameres_sys_ver(in.mode & 1 ? 2 : 1);

  const std::string tex((const char *)in.first, in.firstSize), fx((const char *)in.second, in.secondSize);
  testsupport::GrpPackWriter w;
  w.addRes("tex", TEXTURE_GAMERES_CLASSID, tex)
      .addRes("fx2", EFFECT_GAMERES_CLASSID, fx, {"tex"})
      .addRes("fx", EFFECT_GAMERES_CLASSID, fx, {"tex", "fx2", "nothing"});
  const testsupport::Bytes pack = w.file();
  gameresprivate::scanGameResPackData("fuzz/fx.grp", pack.data(), (int)pack.size());

  GameResource *first = get_game_resource_ex(gameres_handle("fx"), EFFECT_GAMERES_CLASSID);
  take_and_clone(first);
  if (in.mode & 2)
  {
    GameResource *again = get_game_resource_ex(gameres_handle("fx"), EFFECT_GAMERES_CLASSID);
    if (again != first) zfuzz::fail("the template changed while held");
    take_and_clone(again);
    if (again) release_game_resource(again);
  }
  if (first) release_game_resource(first);
  const TEXTUREID tid = get_tex_gameres("tex", true);
  if (tid != BAD_TEXTUREID) release_managed_tex(tid);

  // Nothing is held any more: every effect resource goes.
  free_unused_game_resources();
  for (const char *name : {"fx", "fx2"})
    if (is_game_resource_loaded(gameres_handle(name), EFFECT_GAMERES_CLASSID, true)) zfuzz::fail("an unused effect stayed");
  reset_game_resources();
  if (live_effects != 0) zfuzz::fail("effects outlived the reset");
  zfuzz::take_complaints();
  return 0;
}
