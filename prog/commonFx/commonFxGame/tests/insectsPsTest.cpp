// InsectsPs: its blob, the Hermite paths between targets, reloads, clones
// and drawing into the effects renderer on the recording fake driver; and
// the inert classes that stand for the particle effects not built yet.
#include <commonFx/fxParams.h>
#include <commonFx/insectsPs.h>
#include <commonFx/stdEmitter.h>

#include <3d/curView.h>
#include <3d/drv3d.h>
#include <3d/texMgr.h>
#include <gameRes/effectGameRes.h>
#include <gameRes/gameResSystem.h>
#include <gameRes/paramScript.h>
#include <libFx/effectsInterface.h>
#include <shaders/shaderBinDump.h>
#include <shaders/shaderVdecl.h>
#include <testSupport/fakeDrv3d.h>
#include <testSupport/fxShaderDump.h>
#include <testSupport/insectsPsBlobWriter.h>
#include <testSupport/logRecorder.h>

#include "support/fxDrawn.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <string>
#include <vector>

using namespace testsupport;

namespace
{
// The cubic k3 t^3 + k2 t^2 + k1 t + k0 in nested form. At t = 0 it gives k0, so k0 is where the
// segment starts.
Point3 pos_at(const InsectState &s, float t)
{
  return ((s.k3 * t + s.k2) * t + s.k1) * t + s.k0;
}
// The derivative of pos_at. At t = 0 it gives k1, so k1 is the velocity the insect starts the
// segment with.
Point3 vel_at(const InsectState &s, float t)
{
  return s.k3 * (3 * t * t) + s.k2 * (2 * t) + s.k1;
}

bool finite(const Point3 &p)
{
  return isfinite(p.x) && isfinite(p.y) && isfinite(p.z);
}

// The emitter that puts every target at `p`.
StdParticleEmitter *point_emitter(const Point3 &p)
{
  StdParticleEmitter *e = new StdParticleEmitter;
  TMatrix tm = TMatrix::IDENT;
  // Column 3 is the translation, so the emitter is moved to p without being turned or scaled.
  tm.setcol(3, p);
  e->setTm(&tm);
  return e;
}
} // namespace

TEST(InsectsPsLoad, ABlobOf96BytesPlacesEveryInsect)
{
  InsectsPsBlobDesc d;
  d.insectCount = 5, d.insectSize = 0.2f, d.insectSizeVar = 0.1f, d.shaderKind = 3, d.randomSeed = 42;
  d.depthSorted = true, d.ambientLightPower = 2;
  const Bytes b = insects_ps_blob(d);
  ASSERT_EQ(b.size(), (size_t)InsectsPsEffect::BLOB_SIZE);
  InsectsPsEffect fx;
  ASSERT_TRUE(load(fx, b));
  EXPECT_EQ(fx.insectCount, 5);
  EXPECT_EQ(fx.quadCount, 5);
  // The draw order is filled by a sorted render, not by the load, so it is still empty here even
  // though depthSorted is set.
  EXPECT_EQ(fx.drawOrderCount, 0);
  EXPECT_TRUE(fx.settings.depthSorted);
  EXPECT_EQ(fx.settings.ambientLightPower, 2.f);
  EXPECT_EQ(fx.settings.textureRef, -1);
  ASSERT_NE(fx.emitter, nullptr);
  EXPECT_EQ(fx.emitter->getRefCount(), 1);
  for (int i = 0; i < 5; i++)
  {
    const InsectState &s = fx.insects[i];
    EXPECT_EQ(s.t, 0.f);
    EXPECT_GT(s.duration, 0.f);
    // Size 0.2 with a variation of 0.1 spans 0.1 up to, but not including, 0.3.
    EXPECT_GE(s.size, 0.1f);
    EXPECT_LT(s.size, 0.3f);
    EXPECT_EQ(fx.quads[i].w, 0.f) << "render records start zero-filled";
  }
  // Thirteen draws an insect from the blob's seed.
  int seed = 42;
  // That makes 65 steps for five insects. The multiplication is done unsigned because it wraps,
  // which would be undefined for a signed int. One draw more or fewer during placement changes the
  // final seed and fails the check.
  for (int i = 0; i < 13 * 5; i++) seed = (int)((uint32_t)seed * 1103515245u + 12345u);
  EXPECT_EQ(fx.settings.randomSeed, seed);

  InsectsPsEffect empty;
  d.insectCount = 0;
  ASSERT_TRUE(load(empty, insects_ps_blob(d)));
  EXPECT_EQ(empty.insects, nullptr);
  EXPECT_EQ(empty.quadCount, 0);
}

TEST(InsectsPsLoad, BadBlobsFailWithOneErrorAndChangeNothing)
{
  struct Case
  {
    std::string what, expect;
    Bytes blob;
  };
  std::vector<Case> cases;
  // Starts from a default, loadable description and lets the case alter it, so each blob built
  // here has a single fault.
  auto with = [](std::function<void(InsectsPsBlobDesc &)> f)
  {
    InsectsPsBlobDesc d;
    f(d);
    return insects_ps_blob(d);
  };
  cases.push_back({"class version", "unsupported version 2 (expected 1)", with([](auto &d) { d.classVersion = 2; })});
  cases.push_back({"settings version", "unsupported version 3 (expected 4)", with([](auto &d) { d.settingsVersion = 3; })});
  cases.push_back({"negative count", "negative insect count", with([](auto &d) { d.insectCount = -1; })});
  // The count itself fits an int, but the bytes for that many insects do not, so it must be
  // refused before any size is computed from it.
  cases.push_back({"count past an int's bytes", "insect count too large", with([](auto &d) { d.insectCount = 0x7FFFFFFF; })});
  Bytes emitterV3 = insects_ps_blob({});
  // The emitter block's version lies at byte 64 of the blob and is overwritten there in the
  // finished bytes.
  put32(emitterV3, 64, 3);
  cases.push_back({"emitter version", "unsupported version 3 (expected 2)", emitterV3});
  const Bytes whole = insects_ps_blob({});
  // Every proper prefix, from no bytes at all to one byte short, so a cut inside any field is
  // tried.
  for (size_t n = 0; n < whole.size(); n++)
    cases.push_back({"cut to " + std::to_string(n), "", Bytes(whole.begin(), whole.begin() + n)});

  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    InsectsPsEffect fx;
    InsectsPsBlobDesc good;
    good.insectCount = 3;
    // A good load comes first, so that the failed one has three insects and an emitter it could
    // damage.
    ASSERT_TRUE(load(fx, insects_ps_blob(good)));
    BaseParticleFxEmitter *em = fx.emitter;
    const InsectState first = fx.insects[0];
    LogRecorder log({LOGLEVEL_ERR});
    EXPECT_FALSE(load(fx, c.blob));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].text.find(c.expect), std::string::npos) << log.lines()[0].text;
    EXPECT_EQ(fx.insectCount, 3);
    // The same pointer, not just an equal emitter: a failing load must not replace it even when
    // the fault is found late in the blob.
    EXPECT_EQ(fx.emitter, em);
    EXPECT_EQ(memcmp(&first, &fx.insects[0], sizeof(first)), 0);
  }
}

TEST(InsectsPsLoad, ReloadsKeepThePathsUnlessTheCountChanges)
{
  InsectsPsEffect fx;
  InsectsPsBlobDesc d;
  d.insectCount = 4;
  ASSERT_TRUE(load(fx, insects_ps_blob(d)));
  // Moves the swarm on from its placement, so that a reload which placed the insects again would
  // show up as a difference.
  fx.update(0.3f);
  const std::vector<InsectState> before(fx.insects, fx.insects + 4);
  d.baseColor = 0xFF102030u, d.randomSeed = 7;
  ASSERT_TRUE(load(fx, insects_ps_blob(d)));
  EXPECT_EQ(memcmp(before.data(), fx.insects, sizeof(InsectState) * 4), 0) << "the same count keeps the paths";
  EXPECT_EQ(fx.drawColor.u, 0xFF102030u);
  d.insectCount = 5;
  ASSERT_TRUE(load(fx, insects_ps_blob(d)));
  EXPECT_EQ(fx.insectCount, 5);
  EXPECT_NE(memcmp(before.data(), fx.insects, sizeof(InsectState) * 4), 0) << "another count places them anew";
}

TEST(InsectsPsLoad, AlphaPerShaderKind)
{
  // The base colour's alpha is 0x40, or 64. Kinds 1, 2 and 4 multiply it by the brightness and
  // clamp: 64 * 2 = 128, 64 * 4 = 256 becomes 255, and -1 gives 0. Kinds 0 and 3 ignore the
  // brightness and keep 0x40.
  const struct
  {
    int kind;
    float brightness;
    unsigned alpha;
  } cases[] = {{1, 2, 128}, {2, 2, 128}, {4, 1, 64}, {1, 4, 255}, {1, 9, 255}, {1, -1, 0}, {0, 2, 0x40}, {3, 2, 0x40}};
  for (const auto &c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.kind << " " << c.brightness);
    InsectsPsEffect fx;
    InsectsPsBlobDesc d;
    d.shaderKind = c.kind, d.alphaBrightness = c.brightness, d.baseColor = 0x40C08020u;
    ASSERT_TRUE(load(fx, insects_ps_blob(d)));
    EXPECT_EQ(fx.drawColor.a(), c.alpha);
    EXPECT_EQ(fx.drawColor.u & 0xFFFFFF, 0xC08020u);
  }
}

// ---- paths -------------------------------------------------------------------

TEST(InsectsPsPath, SegmentsEndOnTheirTargetsAtTheArrivalSpeed)
{
  InsectsPsEffect fx;
  InsectsPsBlobDesc d;
  d.insectCount = 20, d.flySpeed = 1.5f;
  ASSERT_TRUE(load(fx, insects_ps_blob(d)));
  fx.setParam(FX_PARAM_EMITTER, nullptr); // targets from the cube -1..1
  const float dt = 0.05f;
  int restarts = 0;
  for (int step = 0; step < 300; step++)
  {
    // A copy from before the step, since a restart overwrites the segment that the new one has to
    // join.
    const std::vector<InsectState> before(fx.insects, fx.insects + fx.insectCount);
    fx.update(dt);
    for (int i = 0; i < fx.insectCount; i++)
    {
      const InsectState &s = before[i], &n = fx.insects[i];
      // Reaching the duration exactly counts as an arrival, so only a strictly smaller time stays
      // on the segment.
      if (s.t + dt < s.duration)
      {
        // Compares all four coefficients at once, which relies on k3, k2, k1 and k0 lying side by
        // side with k3 first.
        EXPECT_EQ(memcmp(&s.k3, &n.k3, sizeof(Point3) * 4), 0) << "the same segment";
        continue;
      }
      restarts++;
      SCOPED_TRACE(testing::Message() << "insect " << i << " step " << step);
      // With a duration of 0.12, a step from 0.10 to 0.15 starts the new segment at 0, not at
      // 0.03.
      EXPECT_EQ(n.t, 0.f) << "the overshoot is dropped";
      // The new segment has to start where the old one ended, at s.duration and not at the
      // overshot time, and with the same velocity. Otherwise the insect would jump or turn sharply
      // at a target.
      expect_near(pos_at(n, 0), pos_at(s, s.duration), 1e-5f);
      expect_near(vel_at(n, 0), vel_at(s, s.duration), 1e-4f);
      const Point3 end = pos_at(n, n.duration);
      EXPECT_NEAR(vel_at(n, n.duration).length(), 1.5f, 1e-3f) << "arrives at flySpeed";
      for (int k = 0; k < 3; k++) EXPECT_LE(fabsf(end[k]), 1 + 1e-4f) << "a target inside the cube";
      EXPECT_NEAR((end - pos_at(n, 0)).length(), 1.5f * n.duration, 1e-3f) << "duration = distance / speed";
    }
  }
  // The checks above run only on a restart, so without this a swarm that never arrived anywhere
  // would pass.
  EXPECT_GT(restarts, 100);
}

TEST(InsectsPsPath, DurationsFromDistanceAndSpeed)
{
  // Distance over speed: 4 / 2 = 2. Speed 0 has no quotient, and 1 / 1e-4 would be 10000, but both
  // are expected to give 1000, so a very slow insect still has a finite duration.
  const struct
  {
    float speed, distance, duration;
  } cases[] = {{2, 4, 2}, {0, 1, 1000}, {1e-4f, 1, 1000}};
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.speed);
    InsectsPsEffect fx;
    InsectsPsBlobDesc d;
    d.insectCount = 1, d.flySpeed = c.speed;
    ASSERT_TRUE(load(fx, insects_ps_blob(d)));
    fx.setParam(FX_PARAM_EMITTER, point_emitter({c.distance, 0, 0}));
    // All zero means an insect at rest at the origin, so the distance to the target is exactly the
    // emitter's x.
    InsectState s{};
    fx.startSegment(s);
    EXPECT_NEAR(s.duration, c.duration, c.duration * 1e-5f);
    expect_near(pos_at(s, s.duration), {c.distance, 0, 0}, 1e-3f);
  }
}

// A target at the insect's own position: it holds still there, with
// finite coefficients, and takes a new target after the hold.
TEST(InsectsPsPath, ATargetAtTheInsectHoldsItThere)
{
  InsectsPsEffect fx;
  InsectsPsBlobDesc d;
  // Distance over speed is 0 for such a target. A duration of 0 would put a division by zero into
  // the coefficients, hence the checks below for a positive duration and finite values.
  d.insectCount = 3, d.emitterRadius = 0; // every target the emitter's centre
  ASSERT_TRUE(load(fx, insects_ps_blob(d)));
  for (int step = 0; step < 10; step++)
  {
    for (int i = 0; i < 3; i++)
    {
      const InsectState &s = fx.insects[i];
      EXPECT_GT(s.duration, 0.f);
      EXPECT_TRUE(finite(s.k1) && finite(s.k2) && finite(s.k3));
      expect_near(pos_at(s, s.t), {0, 0, 0}, 1e-6f);
    }
    fx.update(1.f / 30);
  }
}

TEST(InsectsPsClone, SamePathsFreshSeedOwnEmitterAndTexture)
{
  fake_d3d::reset();
  CountedTex held("insect_tex");
  TexRefCb cb;
  cb.texId = held.id;
  {
    InsectsPsEffect fx;
    InsectsPsBlobDesc d;
    d.insectCount = 6;
    ASSERT_TRUE(load(fx, insects_ps_blob(d), &cb));
    // Loads the same blob twice on purpose: a reload that kept the earlier reference would leave
    // the count at 2.
    ASSERT_TRUE(load(fx, insects_ps_blob(d), &cb));
    EXPECT_EQ(held.refs(), 1) << "a reload gives back the earlier reference";
    fx.update(0.2f);
    InsectsPsEffect *c = fx.clone();
    EXPECT_EQ(held.refs(), 2);
    EXPECT_EQ(memcmp(fx.insects, c->insects, sizeof(InsectState) * 6), 0);
    // The clone copies the paths but not the seed, so the two swarms start together and part when
    // they pick their next targets.
    EXPECT_NE(c->settings.randomSeed, fx.settings.randomSeed);
    EXPECT_NE(c->emitter, fx.emitter);
    EXPECT_EQ(c->emitter->getRefCount(), 1);
    EXPECT_EQ(fx.emitter->getRefCount(), 1);
    // Six seconds in steps of 0.1 for both swarms, giving them time to finish the shared segments
    // and draw targets from their own seeds.
    for (int i = 0; i < 60; i++) fx.update(0.1f), c->update(0.1f);
    EXPECT_NE(memcmp(fx.insects, c->insects, sizeof(InsectState) * 6), 0) << "different targets later";
    delete c;
    EXPECT_EQ(held.refs(), 1);
  }
  // Read after the inner block has destroyed the effect, while the test's texture is still
  // registered.
  EXPECT_EQ(held.refs(), 0);
}

TEST(InsectsPsParams, PlacementAndEmitter)
{
  InsectsPsEffect fx;
  ASSERT_TRUE(load(fx, insects_ps_blob({})));
  // Scaling by 3 makes the axis columns 3 long, which is the placementScale expected below. The
  // translation is set afterwards so that it isn't scaled too.
  TMatrix tm = TMatrix::IDENT * 3.f;
  tm.setcol(3, 1, 2, 3);
  fx.setParam(FX_PARAM_TM, &tm);
  EXPECT_EQ(fx.placementScale, 3.f);
  TMatrix back;
  // Matrices come back through the pointer argument, so the return value is null even when the
  // call has filled it in.
  EXPECT_EQ(fx.getParam(FX_PARAM_TM, &back), nullptr);
  EXPECT_EQ(back.getcol(3), (Point3{1, 2, 3}));
  TMatrix etm = TMatrix::IDENT;
  etm.setcol(3, 5, 0, 0);
  fx.setParam(FX_PARAM_EMITTER_TM, &etm);
  EXPECT_EQ(fx.getParam(FX_PARAM_EMITTER_TM, &back), nullptr);
  EXPECT_EQ(back.getcol(3), (Point3{5, 0, 0}));
  EXPECT_EQ(fx.getParam(FX_PARAM_EMITTER, nullptr), fx.emitter);
  fx.setParam(FX_PARAM_EMITTER, nullptr);
  // Without an emitter there is no matrix to read; the call must still return null and not follow
  // the null emitter.
  EXPECT_EQ(fx.getParam(FX_PARAM_EMITTER_TM, &back), nullptr);
  fx.setParam(FX_PARAM_EMITTER_TM, &etm); // nothing to forward to
  EXPECT_FALSE(fx.isSubOf(BASE_PARTICLE_EFFECT_CID));
}

// ---- drawing -------------------------------------------------------------------

using InsectsDraw = FxDrawTest;

TEST_F(InsectsDraw, CameraFacingQuadsAtThePlacedPositions)
{
  InsectsPsEffect fx;
  InsectsPsBlobDesc d;
  d.insectCount = 4, d.insectSize = 0.5f, d.baseColor = 0xFF00FF00u;
  ASSERT_TRUE(load(fx, insects_ps_blob(d)));
  TMatrix tm = TMatrix::IDENT * 2.f;
  tm.setcol(3, 10, 0, 0);
  fx.setParam(FX_PARAM_TM, &tm);
  // A camera turned a quarter about z: right is +y, up is -x.
  grs_cur_view.itm.setcol(0, 0, 1, 0);
  grs_cur_view.itm.setcol(1, -1, 0, 0);
  fx.update(0.1f);
  fake_d3d::calls.clear();
  // Stages 0 and 1 must draw nothing; the quads go out in stage 2 only.
  fx.render(0);
  fx.render(1);
  EXPECT_TRUE(fake_d3d::calls_of("draw").empty());
  fx.render(2);
  EXPECT_EQ(fake_d3d::calls_of("draw").size(), 1u);
  const FxDrawn out = drawn();
  ASSERT_EQ(out.quads.size(), 16u);
  for (int i = 0; i < 4; i++)
  {
    const InsectState &s = fx.insects[i];
    const EffectsInterface::StdParticleVertex *v = &out.quads[i * 4];
    // Corners at centre - X - Y, + X - Y, + X + Y, - X + Y.
    expect_near((v[0].pos + v[2].pos) * 0.5f, pos_at(s, s.t) * 2 + Point3{10, 0, 0}, 1e-5f);
    // Half a side is the placement's scale of 2 times the insect's size, so a size of 0.5 gives 1.
    const float h = 2 * s.size;
    expect_near((v[1].pos - v[0].pos) * 0.5f, {0, h, 0}, 1e-6f);
    // Y points against the camera's up, which is -x here, so it comes out as +x. Texture v
    // therefore grows downwards on the screen, and corner 0 is the top left.
    expect_near((v[3].pos - v[0].pos) * 0.5f, {h, 0, 0}, 1e-6f);
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int k = 0; k < 4; k++)
    {
      EXPECT_EQ(v[k].color.u, 0xFF00FF00u);
      EXPECT_EQ(v[k].u, uv[k][0]);
      EXPECT_EQ(v[k].v, uv[k][1]);
      EXPECT_EQ(v[k].w, 0.f);
    }
  }
}

// An unsorted swarm is written straight into the renderer's quads: they
// match, bit for bit and call for call, what a fresh renderer's flat-particle
// drawing makes of the records a sorted frame would fill, over more insects
// than one batch takes.
TEST_F(InsectsDraw, DirectQuadsMatchTheFlatParticlesOfTheRecords)
{
  InsectsPsEffect fx;
  InsectsPsBlobDesc d;
  // Two full batches and seven quads more, so the direct path has to carry on across batch limits
  // and end on a partly filled one.
  d.insectCount = 2 * EffectsInterface::getMaxQuadCount() + 7, d.insectSize = 0.1f, d.insectSizeVar = 0.05f;
  d.emitterRadius = 3, d.emitterVolume = true, d.baseColor = 0x80C0A060u, d.shaderKind = 1;
  ASSERT_TRUE(load(fx, insects_ps_blob(d)));
  TMatrix tm = TMatrix::IDENT * 1.5f;
  tm.setcol(3, 1, -2, 3);
  fx.setParam(FX_PARAM_TM, &tm);
  grs_cur_view.itm.setcol(0, 0.6f, 0.8f, 0);
  grs_cur_view.itm.setcol(1, -0.8f, 0.6f, 0);
  fx.update(0.3f);
  // Draw calls are compared as text with their serial numbers left out, since the two runs are
  // compared by what they ask of the driver.
  const auto calls = calls_without_serials;
  fake_d3d::calls.clear();
  EffectsInterface::startStdRender();
  fx.render(2);
  EffectsInterface::endStdRender();
  const FxDrawn direct = drawn();
  const std::vector<std::string> directCalls = calls();
  ASSERT_EQ(direct.quads.size(), 4u * d.insectCount);

  // The records as the load and a sorted frame leave them.
  std::vector<StandardFxParticle> recs(fx.quads, fx.quads + fx.quadCount);
  const TMatrix pm = fx.placement;
  const Point3 c0 = pm.getcol(0), c1 = pm.getcol(1), c2 = pm.getcol(2), c3 = pm.getcol(3);
  const Point3 R = grs_cur_view.itm.getcol(0), U = grs_cur_view.itm.getcol(1);
  // Fills position and axes by hand, as a sorted frame would. The order of the additions matters:
  // floating-point sums depend on it in their last bits, and the quads are compared with memcmp.
  for (int i = 0; i < fx.quadCount; i++)
  {
    const InsectState &s = fx.insects[i];
    const Point3 p = pos_at(s, s.t);
    const float h = fx.placementScale * s.size;
    recs[i].pos = c0 * p.x + c1 * p.y + c2 * p.z + c3;
    recs[i].xAxis = R * h;
    recs[i].yAxis = U * -h;
  }
  // Rebuilds the fixture so that the second drawing also begins with a fresh renderer. The first
  // result was copied out before this, and the camera axes were already used in the records.
  TearDown();
  SetUp();
  EffectsInterface::startStdRender();
  // Shader, texture and lighting are set from the effect's own settings, because the call lists
  // must match as well as the vertices.
  EffectsInterface::setStdParticleShader(fx.settings.shaderKind);
  EffectsInterface::setStdParticleTexture(fx.settings.textureRef, 0);
  EffectsInterface::setLightingParams(fx.settings.lightingPower, fx.settings.sunLightPower, fx.settings.ambientLightPower);
  EffectsInterface::renderStdFlatParticles(recs.data(), (int)recs.size(), nullptr);
  EffectsInterface::endStdRender();
  const FxDrawn flat = drawn();
  EXPECT_EQ(calls(), directCalls);
  ASSERT_EQ(flat.quads.size(), direct.quads.size());
  EXPECT_EQ(flat.draws, direct.draws);
  EXPECT_EQ(memcmp(flat.quads.data(), direct.quads.data(), flat.quads.size() * sizeof(flat.quads[0])), 0);
  // Vertex 5 belongs to the second quad. Checking its colour ties the result to the effect itself,
  // not just to the other drawing.
  EXPECT_EQ(direct.quads[5].color.u, fx.drawColor.u);
}

TEST_F(InsectsDraw, DepthSortedAndEmptySwarms)
{
  InsectsPsEffect fx;
  InsectsPsBlobDesc d;
  d.insectCount = 6, d.depthSorted = true;
  ASSERT_TRUE(load(fx, insects_ps_blob(d)));
  TMatrix4 proj = TMatrix4::IDENT;
  // Adds 0.5 to the projected depth and leaves the rest as identity, so an insect at z = 0.25 gets
  // the sort key 0.75.
  proj.m[3][2] = 0.5f;
  d3d::settm(TM_PROJ, &proj);
  fx.render(2);
  // Puts the projection back, so the empty swarm below is not drawn with the altered matrix.
  d3d::settm(TM_PROJ, &TMatrix4::IDENT);
  EXPECT_EQ(fx.drawOrderCount, 6);
  for (int i = 0; i < 6; i++) EXPECT_NEAR(fx.quads[i].sortKey, 0.5f + fx.quads[i].pos.z, 1e-5f);

  InsectsPsEffect empty;
  // depthSorted is still set in d, so the empty swarm goes through update and the sorted render
  // with no insects to sort.
  d.insectCount = 0;
  ASSERT_TRUE(load(empty, insects_ps_blob(d)));
  fake_d3d::calls.clear();
  empty.update(0.1f);
  empty.render(2);
  EXPECT_TRUE(fake_d3d::calls_of("draw").empty()) << "an empty batch draws nothing";
  EXPECT_EQ(empty.drawOrderCount, 0);
}
