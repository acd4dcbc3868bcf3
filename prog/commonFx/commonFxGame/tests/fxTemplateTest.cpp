// An effect template loaded from a pack and cloned the way the GUI host
// does it: every reference count ends where it started.
#include <3d/baseTexture.h>
#include <3d/drv3d.h>
#include <3d/texMgr.h>
#include <commonFx/baseEffect.h>
#include <commonFx/fxBlobReader.h>
#include <commonFx/fxParams.h>
#include <commonFx/stdEmitter.h>
#include <gameRes/effectGameRes.h>
#include <gameRes/gameResSystem.h>
#include <gameRes/textureGameRes.h>
#include <testSupport/ddsxWriter.h>
#include <testSupport/fakeDrv3d.h>
#include <testSupport/fxBlobWriter.h>
#include <testSupport/resPackWriter.h>
#include <testSupport/tempDir.h>

#include <gtest/gtest.h>

using namespace testsupport;

namespace
{
// Blob: version 1, a texture reference, then an emitter block.
class TexFx final : public BaseParticleEffect
{
public:
  // Holds a texture id in a pointer-sized slot rather than an address: the test below compares it
  // with the registered id cast through intptr_t. The object owns one reference to it.
  void *tex = nullptr;
  BaseParticleFxEmitter *emitter = nullptr;
  // Instances alive now. Every constructor adds one and the destructor takes one off, so 0 at the
  // end of the test shows that both the template and its clone were destroyed.
  static int live;
  TexFx() { live++; }
  // The id is copied as it is and then given a reference of its own; without that, the two
  // destructors would both give back the same one. The emitter is left out of the initialiser
  // list, so it starts null and then receives a clone, never the source's pointer.
  TexFx(const TexFx &o) : BaseParticleEffect(o), tex(o.tex)
  {
    live++;
    fx_addref_tex(tex);
    if (o.emitter) BaseParticleFxEmitter::attach(emitter, o.emitter->clone());
  }
  ~TexFx() override
  {
    fx_release_ref(tex);
    BaseParticleFxEmitter::attach(emitter, nullptr);
    live--;
  }
  TexFx *clone() override { return new TexFx(*this); }
  bool loadParamsData(const char *data, int len, BaseParamScriptLoadCB *cb) override
  {
    // A second load on the same object would overwrite the id, so the reference held for it goes
    // first.
    fx_release_ref(tex);
    FxBlobReader rd(data, len, "TexFx");
    if (!FX_BLOB_VERSION(rd, 1)) return false;
    tex = rd.readRef(cb);
    StdParticleEmitter *e = new StdParticleEmitter;
    // Attached before it is read, so that an emitter whose load fails already belongs to the
    // effect and is let go by the destructor.
    BaseParticleFxEmitter::attach(emitter, e);
    return e->load(rd);
  }
  void setParam(unsigned id, void *v) override
  {
    if (id == FX_PARAM_EMITTER) BaseParticleFxEmitter::attach(emitter, (BaseParticleFxEmitter *)v);
  }
  void *getParam(unsigned id, void *) override { return id == FX_PARAM_EMITTER ? emitter : nullptr; }
  void update(float) override {}
  void render(unsigned) override {}
  void spawnParticles(BaseParticleFxEmitter *, float) override {}
};
int TexFx::live = 0;

struct TexFxFactory final : BaseEffectFactory
{
  BaseParamScript *createObject() override { return new TexFx; }
  void destroyFactory() override {}
  const char *getClassName() override { return "TexFx"; }
} tex_fx_factory;

TEST(FxTemplate, CloneHoldsOneTextureReferenceAndEverythingIsGivenBack)
{
  fake_d3d::reset();
  set_gameres_sys_ver(2);
  register_texture_gameres_factory();
  register_effect_gameres_factory();
  ASSERT_TRUE(register_effect_factory(&tex_fx_factory));

  DdsxDesc d;
  d.w = d.h = 4;
  // "sky" stands for the DDSx record's texture: name it "sky*" by hand, as
  // the texture packs would.
  GrpPackWriter w;
  w.addRes("sky", 0xFA2D34B4u, string_of(tex_record_ddsx(write_ddsx(d, Bytes(64, 1)))));
  FxBlobWriter blob;
  // The 0 in ref(0) is an index into the record's own reference list, the {"sky"} given to addRes
  // below, and not a texture id.
  blob.version(1).ref(0).emitter(1, 1, 1, 1, false, false, 0);
  w.addRes("fx/one", 0x88B7A117u, string_of(fx_record("TexFx", blob.data())), {"sky"});
  TempDir dir;
  const std::string path = dir.put("fx.grp", w.file());
  BaseTexture *skyTex = d3d::create_tex(nullptr, 4, 4, 0, 1, "sky");
  const TEXTUREID sky = register_managed_tex("sky*", skyTex, -1);
  ASSERT_GT(sky, 0);
  acquire_managed_tex(sky);
  // Taken after the test's own acquire, so the later checks count only what effects hold: one more
  // for the template, two with the clone, one after the clone is deleted, none once the template
  // is freed.
  const int skyStart = get_managed_texture_refcount(sky, 2);
  scan_for_game_resources((dir.withSlash()).c_str(), false);

  GameResource *res = get_game_resource_ex(gameres_handle("fx/one"), 0x88B7A117u);
  BaseEffectObject *tmpl = fx_from_gameres(res);
  ASSERT_NE(tmpl, nullptr);
  EXPECT_TRUE(tmpl->isSubOf(BASE_PARTICLE_EFFECT_CID));
  EXPECT_EQ(((TexFx *)tmpl)->tex, (void *)(intptr_t)sky);
  EXPECT_EQ(get_managed_texture_refcount(sky, 2), skyStart + 1);

  BaseEffectObject *fx = tmpl->clone();
  // Giving the resource back does not destroy the template yet: its texture reference is still
  // counted and its emitter is still read below. It goes in free_unused_game_resources.
  release_game_resource(res);
  EXPECT_EQ(get_managed_texture_refcount(sky, 2), skyStart + 2);
  auto *em = (BaseParticleFxEmitter *)fx->getParam(FX_PARAM_EMITTER, nullptr);
  ASSERT_NE(em, nullptr);
  EXPECT_NE(em, ((TexFx *)tmpl)->emitter);
  EXPECT_EQ(em->getRefCount(), 1);
  delete fx;
  EXPECT_EQ(get_managed_texture_refcount(sky, 2), skyStart + 1);

  free_unused_game_resources();
  EXPECT_EQ(TexFx::live, 0);
  EXPECT_EQ(get_managed_texture_refcount(sky, 2), skyStart);
  // The game resources go before the texture they refer to. The test then drops its own reference,
  // unregisters the id and destroys the texture, and last removes the two factories it registered.
  reset_game_resources();
  release_managed_tex(sky);
  unregister_managed_tex(sky);
  skyTex->destroy();
  remove_factory(find_gameres_factory(0xFA2D34B4u));
  remove_factory(find_gameres_factory(0x88B7A117u));
}
} // namespace
