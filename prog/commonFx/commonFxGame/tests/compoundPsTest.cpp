// CompoundPs: loads from a written pack whose effect resources are
// recording effects, the children's placement and spin, what each child
// receives of the run-time operations, clones, nesting, and the balance of
// children, emitters and texture references.
#include <commonFx/compoundPs.h>
#include <commonFx/fxParams.h>
#include <commonFx/stdEmitter.h>

#include <3d/drv3d.h>
#include <3d/texMgr.h>
#include <gameRes/effectGameRes.h>
#include <gameRes/gameResSystem.h>
#include <gameRes/gameResources.h>
#include <gameRes/textureGameRes.h>
#include <math/bbox.h>
#include <testSupport/compoundPsBlobWriter.h>
#include <testSupport/fakeDrv3d.h>
#include <testSupport/logRecorder.h>
#include <testSupport/resPackWriter.h>
#include <testSupport/tempDir.h>

#include "support/fxTestKit.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <string>
#include <vector>

using namespace testsupport;

namespace
{
// What a recording child was told.
struct Rec
{
  // Every constructor adds one and the destructor takes one off, so a difference between two
  // readings is the number of recording children created and not yet destroyed in between.
  static int live;
  std::vector<TMatrix> emitterTms;
  std::vector<float> spawnRates, dts, spawns;
  std::vector<unsigned> others;
  int renders = 0;
  // Unlike the logged values, this is a counted reference, taken and swapped through attach. Tests
  // read the emitter's reference count to see how many children hold it.
  BaseParticleFxEmitter *emitter = nullptr;
  bool hasBox = false;
  BBox3 box;
  float life = 0;

  Rec() { live++; }
  // Copies only what the blob set up. The logs start empty, so a clone's records show what the
  // clone itself was told. The emitter stays null because copying the bare pointer would make the
  // destructor give back a reference this object never took.
  Rec(const Rec &o) : hasBox(o.hasBox), box(o.box), life(o.life) { live++; }
  ~Rec()
  {
    BaseParticleFxEmitter::attach(emitter, nullptr);
    live--;
  }
  // A 24-byte blob is the child's box; a 4-byte one its answer to FX_PARAM_LIFE.
  bool load(const char *data, int len)
  {
    // The length alone selects the meaning: 24 bytes are six floats, the lower corner followed by
    // the upper one. With other lengths, such as the empty blob, the child has neither a box nor a
    // life to report, and the load still succeeds.
    if (len == 24) hasBox = true, memcpy(&box, data, 24);
    if (len == 4) memcpy(&life, data, 4);
    return true;
  }
  // The matrix and the rate are copied out because v points at the caller's variable, which may
  // change or vanish after the call. For the emitter, v is the object itself and null means
  // detach. For all other ids only the id is kept, so v is not read.
  void set(unsigned id, void *v)
  {
    if (id == FX_PARAM_EMITTER_TM)
      emitterTms.push_back(*(const TMatrix *)v);
    else if (id == FX_PARAM_EMITTER)
      BaseParticleFxEmitter::attach(emitter, (BaseParticleFxEmitter *)v);
    else if (id == FX_PARAM_SPAWN_RATE)
      spawnRates.push_back(*(const float *)v);
    else
      others.push_back(id);
  }
  // The two answers travel differently. The box is written into v and the result stays null; the
  // life is returned as a pointer to this child's own field and v is left alone. A life of 0
  // counts as no answer.
  void *get(unsigned id, void *v)
  {
    if (id == FX_PARAM_BBOX && hasBox) memcpy(v, &box, sizeof(box));
    if (id == FX_PARAM_LIFE && life != 0) return &life;
    return nullptr;
  }
};
int Rec::live = 0;

// The recorder is a second base beside the effect interface, so a test holding only an effect
// pointer can reach the records with a dynamic_cast across to Rec. Cloning goes through Rec's copy
// constructor, which keeps the live count right.
struct RecFx final : BaseParticleEffect, Rec
{
  RecFx *clone() override { return new RecFx(*this); }
  bool loadParamsData(const char *d, int l, BaseParamScriptLoadCB *) override { return load(d, l); }
  void setParam(unsigned id, void *v) override { set(id, v); }
  void *getParam(unsigned id, void *v) override { return get(id, v); }
  void update(float dt) override { dts.push_back(dt); }
  void render(unsigned) override { renders++; }
  void spawnParticles(BaseParticleFxEmitter *, float amount) override { spawns.push_back(amount); }
};

// A child that is an effect but no particle effect: never fed.
struct RecPlainFx final : BaseEffectObject, Rec
{
  RecPlainFx *clone() override { return new RecPlainFx(*this); }
  bool loadParamsData(const char *d, int l, BaseParamScriptLoadCB *) override { return load(d, l); }
  void setParam(unsigned id, void *v) override { set(id, v); }
  void *getParam(unsigned id, void *v) override { return get(id, v); }
  void update(float dt) override { dts.push_back(dt); }
  void render(unsigned) override { renders++; }
};

// Makes a fresh T per request. The instances below have static storage, so destroyFactory must not
// delete anything.
template<class T> struct RecFactory final : BaseEffectFactory
{
  const char *name;
  // Keeps the pointer, not a copy, so the name must outlive the factory; the string literals used
  // below do.
  explicit RecFactory(const char *n) : name(n) {}
  BaseParamScript *createObject() override { return new T; }
  void destroyFactory() override {}
  const char *getClassName() override { return name; }
};
RecFactory<RecFx> rec_factory("RecFx");
RecFactory<RecPlainFx> rec_plain_factory("RecPlainFx");

// Packs the values as consecutive 4-byte floats. The resulting length matters to Rec::load: six
// values give the 24-byte box and one value gives the 4-byte life.
std::string floats(std::initializer_list<float> v)
{
  FxBlobWriter w;
  for (float f : v) w.f32(f);
  return w.str();
}

// Reference n resolves to the named resource (held for the load) or to the
// managed texture `texId` for the name "#tex".
struct NamedRefCb final : BaseParamScriptLoadCB
{
  std::vector<std::string> names;
  int texId = -1;
  // An index outside the list resolves to null, which is how a test makes an unresolved slot, for
  // example with 99.
  void *getReference(int index) override
  {
    if (index < 0 || index >= (int)names.size()) return nullptr;
    if (names[index] == "#tex")
    {
      // The receiver gets a reference of its own along with the id and has to give it back, even
      // when it cannot use a texture. TearDown compares the count to prove that it did.
      acquire_managed_tex(texId);
      return (void *)(intptr_t)texId;
    }
    return get_game_resource_ex(gameres_handle(names[index].c_str()), EFFECT_GAMERES_CLASSID);
  }
};

// Each test gets a pack on disk with one resource per kind of child, and the baselines against
// which TearDown checks that nothing leaked. A CompoundPsEffect made by a test must therefore be
// gone before the test body ends.
class CompoundPs : public ::testing::Test
{
protected:
  TempDir dir;
  NamedRefCb cb;
  CountedTex *tex = nullptr;
  int liveBefore = 0, texBase = 0;

  void SetUp() override
  {
    fake_d3d::reset();
    set_gameres_sys_ver(2);
    register_effect_gameres_factory();
    ASSERT_TRUE(register_effect_factory(&rec_factory));
    ASSERT_TRUE(register_effect_factory(&rec_plain_factory));
    ASSERT_TRUE(register_compound_ps_fx_factory());
    tex = new CountedTex("compound_tex");
    cb.texId = tex->id;

    // This compound is stored in the pack itself. Its slot 0 refers to entry 0 of the reference
    // list written with the record below, which holds fx/rec, and not to the list in cb.
    CompoundPsBlobDesc inner;
    inner.slots[0].fx = 0;
    GrpPackWriter w;
    w.addRes("fx/rec", EFFECT_GAMERES_CLASSID, string_of(fx_record("RecFx", {})));
    // Box from (-1, 0, 0) to (1, 2, 3). With fx/boxB, from (0, -5, 1) to (4, 1, 2), each one
    // supplies some of the outer limits, so a union differs from either box.
    w.addRes("fx/boxA", EFFECT_GAMERES_CLASSID, string_of(fx_record("RecFx", bytes_of(floats({-1, 0, 0, 1, 2, 3})))));
    w.addRes("fx/boxB", EFFECT_GAMERES_CLASSID, string_of(fx_record("RecFx", bytes_of(floats({0, -5, 1, 4, 1, 2})))));
    // The lower corner (1, 1, 1) lies above the upper corner (0, 0, 0), which makes the box empty.
    w.addRes("fx/empty", EFFECT_GAMERES_CLASSID, string_of(fx_record("RecFx", bytes_of(floats({1, 1, 1, 0, 0, 0})))));
    w.addRes("fx/life", EFFECT_GAMERES_CLASSID, string_of(fx_record("RecFx", bytes_of(floats({7})))));
    w.addRes("fx/plain", EFFECT_GAMERES_CLASSID, string_of(fx_record("RecPlainFx", {})));
    w.addRes("fx/inner", EFFECT_GAMERES_CLASSID, string_of(fx_record("CompoundPs", compound_ps_blob(inner))), {"fx/rec"});
    dir.put("compound.grp", w.file());
    scan_for_game_resources(dir.withSlash().c_str(), false);
    // The position here is the number tests write into slots[].fx: 0 plain recorder, 1 and 2 the
    // boxes, 3 the empty box, 4 the life, 5 the non-particle effect, 6 the nested compound, 7 the
    // texture. Reordering the list changes what every test loads.
    cb.names = {"fx/rec", "fx/boxA", "fx/boxB", "fx/empty", "fx/life", "fx/plain", "fx/inner", "#tex"};
    // Load the pack now, so the templates' own objects do not count below.
    release_game_resource(get_game_resource_ex(gameres_handle("fx/inner"), EFFECT_GAMERES_CLASSID));
    // fx/rec is absent from this list because it is a reference of fx/inner, loaded just above.
    for (const char *n : {"fx/boxA", "fx/boxB", "fx/empty", "fx/life", "fx/plain"})
      release_game_resource(get_game_resource_ex(gameres_handle(n), EFFECT_GAMERES_CLASSID));
    // Both baselines must be read after the loads above; otherwise the templates' recorders would
    // look like leaked children.
    liveBefore = Rec::live;
    texBase = tex->refs();
  }
  void TearDown() override
  {
    // The balance is checked before the resources are freed. Freeing them first would destroy the
    // templates too and bring the count below the baseline.
    EXPECT_EQ(Rec::live, liveBefore) << "children destroyed with their compound";
    EXPECT_EQ(tex->refs(), texBase) << "texture references given back";
    free_unused_game_resources();
    reset_game_resources();
    delete tex;
    remove_factory(find_gameres_factory(EFFECT_GAMERES_CLASSID));
  }

  bool load(CompoundPsEffect &fx, const Bytes &b) { return fx.loadParamsData((const char *)b.data(), (int)b.size(), &cb); }
  // The slot must hold a recording effect. For an empty slot or a nested compound the cast gives
  // null, and the dereference is invalid.
  Rec &child(CompoundPsEffect &fx, int n) { return *dynamic_cast<Rec *>(fx.subFx[n]); }
};

void expect_near(const Point3 &a, const Point3 &b, float eps = 1e-5f)
{
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

// --- load ------------------------------------------------------------------

TEST_F(CompoundPs, NoChildrenStillOwnsAnEmitterAndASphere)
{
  CompoundPsEffect fx;
  EXPECT_EQ(fx.getParam(FX_PARAM_EMITTER, nullptr), nullptr) << "before the first load";
  CompoundPsBlobDesc d;
  d.sphere[0] = 1, d.sphere[1] = 2, d.sphere[2] = 3, d.sphere[3] = 2;
  ASSERT_TRUE(load(fx, compound_ps_blob(d)));
  for (BaseEffectObject *c : fx.subFx) EXPECT_EQ(c, nullptr);
  ASSERT_NE(fx.emitter, nullptr);
  EXPECT_EQ(fx.getParam(FX_PARAM_EMITTER, nullptr), fx.emitter);
  // With no children, the compound is the only holder.
  EXPECT_EQ(fx.emitter->getRefCount(), 1);
  // Five floats: the centre, the radius and the squared radius. The radius 2 from the blob comes
  // back as 2 in s[3] and 4 in s[4].
  float s[5];
  EXPECT_EQ(fx.getParam(FX_PARAM_VIS_SPHERE, s), nullptr);
  EXPECT_EQ(s[0], 1.f);
  EXPECT_EQ(s[2], 3.f);
  EXPECT_EQ(s[3], 2.f);
  EXPECT_EQ(s[4], 4.f);
  BBox3 box;
  EXPECT_EQ(fx.getParam(FX_PARAM_BBOX, &box), &box) << "never null";
  // The lower limit is positive and the upper one negative, so the box is inverted: with no child
  // to ask, the answer is an empty box rather than a null result.
  EXPECT_EQ(box.lim[0].x, 8.5070587e37f);
  EXPECT_EQ(box.lim[1].z, -8.5070587e37f);
}

// Each row departs from the accepted values 2, 8, 1 and 2 in one place only, so a failure points
// at one check.
TEST_F(CompoundPs, BadBlobsFailWithOneErrorAndGiveBackTheirReferences)
{
  struct Case
  {
    const char *what;
    int classVer, parVer, sphereVer, emitterVer;
    size_t cut;
  } cases[] = {
      {"short by one byte", 2, 8, 1, 2, 1}, {"class version 3", 3, 8, 1, 2, 0},   {"parameters version 7", 2, 7, 1, 2, 0},
      {"sphere version 2", 2, 8, 2, 2, 0},  {"emitter version 3", 2, 8, 1, 3, 0},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    CompoundPsBlobDesc d;
    d.classVersion = c.classVer, d.paramsVersion = c.parVer, d.sphereVersion = c.sphereVer, d.emitterVersion = c.emitterVer;
    // One good effect and one texture are referenced so that the failing load has something it
    // could leak.
    d.slots[0].fx = 0;
    d.slots[1].fx = 7; // the texture
    Bytes b = compound_ps_blob(d);
    // Pins the full size, so that cutting one byte leaves 555 and tests the exact boundary.
    ASSERT_EQ(b.size(), 556u);
    b.resize(b.size() - c.cut);
    CompoundPsEffect fx;
    LogRecorder log({LOGLEVEL_ERR});
    EXPECT_FALSE(load(fx, b));
    EXPECT_EQ(log.texts(LOGLEVEL_ERR).size(), 1u);
    EXPECT_EQ(fx.subFx[0], nullptr);
    EXPECT_EQ(fx.emitter, nullptr) << "an inert effect";
    // Read while fx is still alive, so it is the failed load that must have balanced the count,
    // not the destructor.
    EXPECT_EQ(tex->refs(), texBase);
  }
}

TEST_F(CompoundPs, ATextureInASlotLeavesItEmptyWithOneError)
{
  CompoundPsBlobDesc d;
  d.slots[0].fx = 7;
  d.slots[1].fx = 0;
  d.slots[2].fx = 99; // unresolved: empty without a word
  CompoundPsEffect fx;
  LogRecorder log({LOGLEVEL_ERR});
  ASSERT_TRUE(load(fx, compound_ps_blob(d)));
  // The one error belongs to slot 0. The bad slot does not fail the load, and slot 1 is still
  // filled.
  EXPECT_EQ(log.texts(LOGLEVEL_ERR).size(), 1u);
  EXPECT_EQ(fx.subFx[0], nullptr);
  EXPECT_NE(fx.subFx[1], nullptr);
  EXPECT_EQ(fx.subFx[2], nullptr);
}

TEST_F(CompoundPs, AReloadDestroysEveryChildAndReplacesTheEmitter)
{
  CompoundPsBlobDesc d;
  d.slots[0].fx = 0, d.slots[3].fx = 0;
  d.slots[3].rotSpeed[0] = 1;
  CompoundPsEffect fx;
  ASSERT_TRUE(load(fx, compound_ps_blob(d)));
  EXPECT_EQ(Rec::live, liveBefore + 2) << "one clone per slot of the same resource";
  EXPECT_TRUE(fx.anyRotating);
  // Moves the clock to 0.5, so that the later check for 0 shows the reload resetting it.
  fx.update(0.5f);
  StdParticleEmitter *first = static_cast<StdParticleEmitter *>(fx.emitter);
  // Keeps the old emitter alive across the reload. Without this reference, reading its count
  // afterwards could touch a destroyed object.
  first->addRef();

  CompoundPsBlobDesc e;
  e.slots[5].fx = 0;
  ASSERT_TRUE(load(fx, compound_ps_blob(e)));
  EXPECT_EQ(Rec::live, liveBefore + 1);
  EXPECT_EQ(fx.subFx[0], nullptr);
  EXPECT_EQ(fx.subFx[3], nullptr);
  EXPECT_NE(fx.subFx[5], nullptr);
  EXPECT_FALSE(fx.anyRotating);
  EXPECT_EQ(fx.curTime, 0.f);
  EXPECT_NE(fx.emitter, first);
  EXPECT_EQ(first->getRefCount(), 1) << "the compound gave its reference back";
  first->delRef();
}

// A speed of 1e-8 counts as standing still and 1.1920929e-7 already as spinning, so the threshold
// lies between them. The -2 row shows that the size of the speed counts, not its sign.
TEST_F(CompoundPs, SpinThresholdAndLocalPlacement)
{
  const struct
  {
    float speed[3];
    bool rotating;
  } spins[] = {{{0, 0, 1e-8f}, false}, {{0, 0, 1.1920929e-7f}, true}, {{-2, 0, 0}, true}};
  for (const auto &s : spins)
  {
    CompoundPsBlobDesc d;
    d.slots[2].fx = 0;
    memcpy(d.slots[2].rotSpeed, s.speed, sizeof(s.speed));
    CompoundPsEffect fx;
    ASSERT_TRUE(load(fx, compound_ps_blob(d)));
    EXPECT_EQ(fx.rotating[2], s.rotating) << s.speed[0] << " " << s.speed[2];
    EXPECT_EQ(fx.anyRotating, s.rotating);
  }

  const TMatrix m = CompoundPsEffect::makeLocalTm({1, 2, 3}, {1, 1, 1}, {0, 0, 0});
  for (int i = 0; i < 3; i++) EXPECT_EQ(m.getcol(i), TMatrix::IDENT.getcol(i));
  EXPECT_EQ(m.getcol(3), (Point3{1, 2, 3}));
  // A positive quarter turn about z takes the x axis to -y. The comparison has a tolerance because
  // the cosine of a float half pi is not exactly 0.
  expect_near(CompoundPsEffect::makeLocalTm({0, 0, 0}, {1, 1, 1}, {0, 0, float(M_PI / 2)}).getcol(0), {0, -1, 0});
  // Scaled first, then turned about z, then about x.
  const TMatrix r = CompoundPsEffect::makeLocalTm({0, 0, 0}, {2, 1, 1}, {float(M_PI / 2), 0, float(M_PI / 2)});
  // Traced: (1, 0, 0) is scaled to (2, 0, 0), turned about z to (0, -2, 0), then about x to (0, 0,
  // 2). Another order would end elsewhere; turning about x first, for instance, leaves the point
  // on the y axis.
  expect_near(r * Point3{1, 0, 0}, {0, 0, 2});
}

TEST_F(CompoundPs, OwnEmitterPlacesEachChildSharedHandsTheEmitterOver)
{
  CompoundPsBlobDesc d;
  d.slots[0].fx = 0, d.slots[4].fx = 0;
  d.slots[4].offset[0] = 5;
  {
    CompoundPsEffect fx;
    ASSERT_TRUE(load(fx, compound_ps_blob(d)));
    EXPECT_FALSE(fx.shareEmitter);
    TMatrix e;
    fx.emitter->getParam(FX_PARAM_TM, &e);
    EXPECT_EQ(e, TMatrix::IDENT);
    // The load itself sends one matrix, so a child is placed before the first update. The emitter
    // stands at the identity, which leaves just the slot's offset of 5.
    ASSERT_EQ(child(fx, 4).emitterTms.size(), 1u);
    EXPECT_EQ(child(fx, 4).emitterTms[0].getcol(3), (Point3{5, 0, 0}));
    EXPECT_EQ(child(fx, 4).emitter, nullptr);
    EXPECT_EQ(fx.emitter->getRefCount(), 1);
  }
  d.shareEmitter = true;
  CompoundPsEffect fx;
  ASSERT_TRUE(load(fx, compound_ps_blob(d)));
  for (int n : {0, 4})
  {
    // The offset of slot 4 is still 5 here, yet no matrix is sent: sharing replaces placement by
    // matrix.
    EXPECT_TRUE(child(fx, n).emitterTms.empty());
    EXPECT_EQ(child(fx, n).emitter, fx.emitter);
  }
  // One reference for the compound and one for each of the two children.
  EXPECT_EQ(fx.emitter->getRefCount(), 3);
}

// --- run time --------------------------------------------------------------

TEST_F(CompoundPs, DelayedChildStartsWithTheFullDtOfTheCrossingUpdate)
{
  CompoundPsBlobDesc d;
  d.slots[0].fx = 0;
  d.slots[0].delay = 2;
  CompoundPsEffect fx;
  ASSERT_TRUE(load(fx, compound_ps_blob(d)));
  auto *em = new StdParticleEmitter;
  em->addRef();
  // 1.9 is short of the delay of 2, so update, render and spawn are all held back from the child.
  fx.update(1.9f);
  fx.render(2);
  fx.spawnParticles(em, 3);
  Rec &c = child(fx, 0);
  EXPECT_TRUE(c.dts.empty());
  EXPECT_EQ(c.renders, 0);
  EXPECT_TRUE(c.spawns.empty());
  fx.update(0.2f);
  fx.render(2);
  fx.spawnParticles(em, 3);
  // The clock reaches 2.1, only 0.1 past the delay, but the child receives the whole 0.2.
  EXPECT_EQ(c.dts, std::vector<float>{0.2f});
  EXPECT_EQ(c.renders, 1);
  EXPECT_EQ(c.spawns, std::vector<float>{3.f});
  fx.spawnParticles(nullptr, 3);
  fx.spawnParticles(em, 0);
  EXPECT_EQ(c.spawns.size(), 1u) << "a null emitter or no amount reaches no child";
  em->delRef();
}

// The steps are multiples of 0.25, which floats hold exactly, so the comparisons at the delay and
// at the end of the duration are not blurred by rounding.
TEST_F(CompoundPs, EmitDurationStopsSpawningInEveryLaterUpdate)
{
  CompoundPsBlobDesc d;
  d.slots[0].fx = 0, d.slots[1].fx = 0;
  d.slots[0].delay = 0.5f, d.slots[0].emitDuration = 1;
  d.slots[1].delay = 0.5f;
  CompoundPsEffect fx;
  ASSERT_TRUE(load(fx, compound_ps_blob(d)));
  for (int i = 0; i < 3; i++) fx.update(0.5f); // 1.5: w = 1, not past
  EXPECT_TRUE(child(fx, 0).spawnRates.empty());
  fx.update(0.25f);
  fx.update(0.25f);
  // At 1.75 and 2.0 the child has run for 1.25 and 1.5, both past its duration of 1, and a rate of
  // 0 is sent each time.
  EXPECT_EQ(child(fx, 0).spawnRates, (std::vector<float>{0.f, 0.f}));
  // The updates ending at 0.5, 1, 1.5, 1.75 and 2 all reach the child: reaching the delay exactly
  // is enough to start, and the end of emission does not stop updating.
  EXPECT_EQ(child(fx, 0).dts.size(), 5u) << "updated from its start at 0.5 on";
  EXPECT_TRUE(child(fx, 1).spawnRates.empty()) << "no duration, never stopped";
}

TEST_F(CompoundPs, SpinTurnsThePositionAboutTheOrigin)
{
  CompoundPsBlobDesc d;
  d.slots[0].fx = 0;
  d.slots[0].offset[0] = 1;
  // The speed is in whole turns per unit of time, so an update of 1 gives a quarter turn.
  d.slots[0].rotSpeed[2] = 0.25f;
  CompoundPsEffect fx;
  ASSERT_TRUE(load(fx, compound_ps_blob(d)));
  fx.update(1);
  const Rec &c = child(fx, 0);
  // One matrix from the load and one from the update; the last carries the spin.
  ASSERT_EQ(c.emitterTms.size(), 2u);
  expect_near(c.emitterTms.back().getcol(3), {0, -1, 0});
}

TEST_F(CompoundPs, SharedEmitterTakesTheMatrixAloneUntilItIsTakenAway)
{
  CompoundPsBlobDesc d;
  d.shareEmitter = true;
  d.slots[0].fx = 0, d.slots[1].fx = 0;
  d.slots[1].offset[1] = 2;
  d.slots[1].rotSpeed[0] = 1;
  CompoundPsEffect fx;
  ASSERT_TRUE(load(fx, compound_ps_blob(d)));
  TMatrix m = TMatrix::IDENT;
  m.setcol(3, 10, 0, 0);
  fx.setParam(FX_PARAM_EMITTER_TM, &m);
  fx.update(0.3f);
  TMatrix got;
  EXPECT_EQ(fx.getParam(FX_PARAM_EMITTER_TM, &got), nullptr);
  // The matrix comes back exactly as set, without the turn that slot 1 has made by now.
  EXPECT_EQ(got, m);
  EXPECT_TRUE(child(fx, 0).emitterTms.empty());
  EXPECT_TRUE(child(fx, 1).emitterTms.empty()) << "the spin stays inside the compound";

  // Null takes the emitter from the compound and its children alike. From here on a matrix has no
  // shared emitter to go to and is sent to each child instead.
  fx.setParam(FX_PARAM_EMITTER, nullptr);
  EXPECT_EQ(fx.emitter, nullptr);
  EXPECT_EQ(child(fx, 0).emitter, nullptr);
  fx.setParam(FX_PARAM_EMITTER_TM, &m);
  ASSERT_EQ(child(fx, 1).emitterTms.size(), 1u);
  // The child's current placement includes its offset and the spin gathered in the update above.
  // Slot 0 has neither, so it receives m unchanged.
  EXPECT_EQ(child(fx, 1).emitterTms[0], m * fx.curTm[1]);
  EXPECT_EQ(child(fx, 0).emitterTms[0], m);
}

TEST_F(CompoundPs, OtherParametersPassThroughAndAnswersComeFromChildren)
{
  CompoundPsBlobDesc d;
  // By slot: first box, empty box, life, second box, non-particle effect.
  d.slots[0].fx = 1, d.slots[1].fx = 3, d.slots[2].fx = 4, d.slots[3].fx = 2, d.slots[4].fx = 5;
  CompoundPsEffect fx;
  ASSERT_TRUE(load(fx, compound_ps_blob(d)));
  float rate = 2;
  fx.setParam(FX_PARAM_WIND, &rate);
  for (int n = 0; n < 5; n++) EXPECT_EQ(child(fx, n).others, std::vector<unsigned>{FX_PARAM_WIND});
  float life = 0;
  // The result is the address of the child's own field, not of the local variable, so the compound
  // hands the child's pointer through.
  EXPECT_EQ(fx.getParam(FX_PARAM_LIFE, &life), &child(fx, 2).life);
  BBox3 box;
  fx.getParam(FX_PARAM_BBOX, &box);
  // Taken per axis over slots 0 and 3: the lower x and z and the upper y and z come from the first
  // box, the lower y and upper x from the second.
  EXPECT_EQ(box.lim[0], (Point3{-1, -5, 0}));
  EXPECT_EQ(box.lim[1], (Point3{4, 2, 3})) << "the empty box of slot 1 is ignored";

  auto *em = new StdParticleEmitter;
  em->addRef();
  fx.spawnParticles(em, 1);
  EXPECT_TRUE(child(fx, 4).spawns.empty()) << "not a particle effect";
  EXPECT_EQ(child(fx, 0).spawns.size(), 1u);
  em->delRef();
}

TEST_F(CompoundPs, AClonePlaysOnFromTheSameTimeWithItsOwnChildrenAndEmitter)
{
  CompoundPsBlobDesc d;
  d.shareEmitter = true;
  d.slots[0].fx = 0, d.slots[1].fx = 0;
  d.slots[1].delay = 1;
  CompoundPsEffect fx;
  ASSERT_TRUE(load(fx, compound_ps_blob(d)));
  fx.update(0.75f);
  CompoundPsEffect *c = fx.clone();
  // Two children of the source and two of the clone.
  EXPECT_EQ(Rec::live, liveBefore + 4);
  EXPECT_EQ(c->curTime, 0.75f);
  EXPECT_NE(c->emitter, fx.emitter);
  // Each side counts its compound and two children. A clone whose children kept the source's
  // emitter would show a higher count on the source.
  EXPECT_EQ(c->emitter->getRefCount(), 3);
  EXPECT_EQ(fx.emitter->getRefCount(), 3);
  EXPECT_NE(c->subFx[0], fx.subFx[0]);
  EXPECT_EQ(child(*c, 0).emitter, c->emitter);
  // 0.75 carried over plus 0.25 reaches the delay of 1 exactly. A clone starting at 0 would leave
  // slot 1 silent.
  c->update(0.25f);
  EXPECT_EQ(child(*c, 1).dts, std::vector<float>{0.25f}) << "starts when the source's would";
  delete c;
  EXPECT_EQ(Rec::live, liveBefore + 2);
}

TEST_F(CompoundPs, ANestedCompoundIsAChildLikeAnyOther)
{
  CompoundPsBlobDesc d;
  d.slots[0].fx = 6;
  d.slots[0].offset[2] = 4;
  CompoundPsEffect fx;
  ASSERT_TRUE(load(fx, compound_ps_blob(d)));
  // The inner compound is not a recorder itself, so only its one child is counted.
  EXPECT_EQ(Rec::live, liveBefore + 1) << "the inner compound's child cloned with it";
  auto *inner = dynamic_cast<CompoundPsEffect *>(fx.subFx[0]);
  ASSERT_NE(inner, nullptr);
  Rec &g = child(*inner, 0);
  fx.update(0.5f);
  fx.render(2);
  EXPECT_EQ(g.dts, std::vector<float>{0.5f});
  EXPECT_EQ(g.renders, 1);
  TMatrix m = TMatrix::IDENT;
  fx.setParam(FX_PARAM_EMITTER_TM, &m);
  // The outer emitter moves to m; the inner one to m * outer curTm, which
  // places the grandchild through the inner curTm.
  ASSERT_FALSE(g.emitterTms.empty());
  // With m the identity and no offset in the inner slot, the z offset of 4 from the outer slot is
  // all that remains. The last matrix is read because earlier steps may have sent others.
  EXPECT_EQ(g.emitterTms.back().getcol(3), (Point3{0, 0, 4}));
}
} // namespace
