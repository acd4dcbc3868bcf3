// BloodPs and Blood2Ps: blobs and loads, spawning, flights traced through
// a fake world (a floor at y = 0 and a wall at x = 5), splashes and their
// decal reports, frames, parameters, clones, and drawing into the effects
// renderer on the recording fake driver.
#include <commonFx/bloodPs.h>
#include <commonFx/effectRayTracer.h>
#include <commonFx/fxParams.h>
#include <commonFx/stdEmitter.h>

#include <3d/curView.h>
#include <3d/drv3d.h>
#include <3d/texMgr.h>
#include <gameRes/paramScript.h>
#include <libFx/effectsInterface.h>
#include <shaders/shaderBinDump.h>
#include <shaders/shaderVdecl.h>
#include <startup/globals.h>
#include <testSupport/bloodPsBlobWriter.h>
#include <testSupport/fakeDrv3d.h>
#include <testSupport/fxShaderDump.h>
#include <testSupport/logRecorder.h>

#include "support/fxTestKit.h"

#include <gtest/gtest.h>

#include <math.h>

#include <set>
#include <string>
#include <vector>

using namespace testsupport;

namespace
{
// The floor y = 0 seen from above and the wall x = 5 seen from x < 5.
struct FloorAndWall final : IEffectRayTracer
{
  int calls = 0;
  using IEffectRayTracer::traceRay;
  bool traceRay(const Point3 &from, const Point3 &dir, float &dist, Point3 *normal) override
  {
    calls++;
    // The caller's length is the first bound, so a surface farther away than `dist` does not count
    // as a hit.
    float best = dist;
    Point3 n{0, 0, 0};
    // The value compared is the ray parameter, which is a distance as long as `dir` has unit
    // length. From y = 3 straight down it is 3.
    if (dir.y < 0 && from.y >= 0 && -from.y / dir.y <= best) best = -from.y / dir.y, n = {0, 1, 0};
    // Tested against what the floor left in `best`, so the nearer surface wins, and the wall wins
    // a tie.
    if (dir.x > 0 && from.x <= 5 && (5 - from.x) / dir.x <= best) best = (5 - from.x) / dir.x, n = {-1, 0, 0};
    // A zero normal doubles as the mark for no hit. In that case `dist` and `normal` stay as the
    // caller set them.
    if (n == Point3{0, 0, 0}) return false;
    dist = best;
    if (normal) *normal = n;
    return true;
  }
};

// Every ray hits at `at` along it, on a surface of normal `n`.
struct FixedHit final : IEffectRayTracer
{
  float at = 1;
  Point3 n{0, 1, 0};
  using IEffectRayTracer::traceRay;
  bool traceRay(const Point3 &, const Point3 &, float &dist, Point3 *normal) override
  {
    // The incoming length is ignored, so a hit is reported even when the caller asked about a
    // shorter ray.
    dist = at;
    if (normal) *normal = n;
    return true;
  }
};

struct Decal
{
  Point3 pos, u, v;
  Point2 uv0, uv1;
  E3DCOLOR color;
  void *tex;
};
// Copies every argument, so a test can compare a report with the effect's state after the render
// that made it has returned.
struct DecalLog final : IFxParticleCB
{
  std::vector<Decal> got;
  void addDecal(const Point3 &pos, const Point3 &u, const Point3 &v, const Point2 &uv0, const Point2 &uv1, E3DCOLOR color,
                void *tex) override
  {
    got.push_back({pos, u, v, uv0, uv1, color, tex});
  }
};

template<typename Fx> bool load(Fx &fx, const Bytes &b, BaseParamScriptLoadCB *cb = nullptr)
{
  return fx.loadParamsData((const char *)b.data(), (int)b.size(), cb);
}

// A slot is live while its life is above zero. Free slots hold -1 after a load, and a drop that
// cannot fly leaves its slot free as well.
int live_drops(const BloodDropSim &fx)
{
  int n = 0;
  for (int64_t i = 0; i < fx.dropSlots; i++) n += fx.drops[i].life > 0;
  return n;
}
int live_splashes(const BloodDropSim &fx)
{
  int n = 0;
  for (int64_t i = 0; i < fx.splashSlots; i++) n += fx.splashes[i].life > 0;
  return n;
}

// The order matters: setting the amount spawns at once, from the position and direction set just
// before. The copies are needed because a parameter goes in through a non-const pointer.
void spawn(BaseEffectObject &fx, const Point3 &pos, const Point3 &dir, float amount)
{
  Point3 p = pos, d = dir;
  fx.setParam(FX_PARAM_SPAWN_POS, &p);
  fx.setParam(FX_PARAM_SPAWN_DIR, &d);
  fx.setParam(FX_PARAM_SPAWN, &amount);
}

// There is no factor of one half here because `accel` already holds half the gravity: with gravity
// 10 it is -5 along y, and a level drop falls 5 in one second.
Point3 end_of_flight(const BloodDrop &d)
{
  return d.origin + (d.velocity + d.accel * d.life) * d.life;
}

void expect_near(const Point3 &a, const Point3 &b, float eps = 1e-4f)
{
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

// The camera at z -10, so that streaks have a width across the view.
class BloodDraw : public FxRendererTest
{
protected:
  void SetUp() override
  {
    // The base set-up runs first, so nothing it does to the view can undo the camera position set
    // here.
    FxRendererTest::SetUp();
    grs_cur_view.itm.setcol(3, 0, 0, -10);
  }
};
} // namespace

// ---- loading -------------------------------------------------------------------

TEST(BloodPsLoad, FieldsFramesAndTheSlopeLimit)
{
  BloodPsBlobDesc d;
  // The frame counts 0 and -3 must both be raised to 1, which keeps later divisions by the grid
  // size valid. The angle of 60 degrees is kept as its cosine, 0.5.
  d.framesX = 0, d.framesY = -3, d.maxSurfaceAngle = 60, d.dropCount = 3, d.splashCount = 2, d.seed = 99;
  d.shader.shader = 2, d.shader.sorted = true, d.shader.softness = 0.5f, d.shader.ambientLightPower = 3;
  BloodPsEffect fx;
  ASSERT_TRUE(load(fx, blood_ps_blob(d)));
  EXPECT_EQ(fx.par.framesX, 1);
  EXPECT_EQ(fx.par.framesY, 1);
  EXPECT_NEAR(fx.cosMaxAngle, 0.5f, 1e-6f);
  EXPECT_EQ(fx.par.seed, 99);
  EXPECT_EQ(fx.par.fallHeight, 5.f);
  EXPECT_EQ(fx.shader.shader, 2);
  EXPECT_TRUE(fx.shader.sorted);
  EXPECT_EQ(fx.shader.ambientLightPower, 3.f);
  EXPECT_EQ(fx.shader.texture, -1);
  ASSERT_EQ(fx.dropSlots, 3);
  ASSERT_EQ(fx.splashSlots, 2);
  // One render record for each slot of both pools, 3 + 2, with the drops' records first and the
  // splashes' after them.
  EXPECT_EQ(fx.flatCount, 5);
  for (int i = 0; i < 3; i++) EXPECT_EQ(fx.drops[i].life, -1.f);
  for (int i = 0; i < 2; i++) EXPECT_FALSE(fx.splashes[i].life > 0 || fx.splashes[i].reported);
  for (int i = 0; i < 5; i++) EXPECT_EQ(fx.flatParts[i].w, 0.f) << "render records start zero-filled";

  BloodPsEffect fresh;
  EXPECT_EQ(fresh.spawnDir, (Point3{1, 0, 0}));
  EXPECT_EQ(fresh.par.dropLengthCurve.sample(0.25f), 0.25f) << "a new effect's curves yield t";
}

// Each bad blob logs one error, takes no texture reference for good and
// leaves the loaded effect as it was; a new effect stays inert.
TEST(BloodPsLoad, BadBlobsFailWithOneErrorAndChangeNothing)
{
  fake_d3d::reset();
  CountedTex held("blood_tex");
  const TEXTUREID tex = held.id;
  // The test holds a reference of its own until its last line and counts it in `start`, so both a
  // leaked reference and one given back too often show as a difference.
  acquire_managed_tex(tex);
  const int start = held.refs();

  // `expect` is a part of the error text. `blob` builds the bytes only when the case runs, which
  // matters as the list also holds every shortened blob of both classes.
  struct Case
  {
    const char *what, *expect;
    bool second; // Blood2Ps
    std::function<Bytes()> blob;
  };
  auto with = [](bool second, std::function<void(BloodPsBlobDesc &)> f)
  {
    // Captures by value, since the returned function is called long after `f` and `second` have
    // gone out of scope. The emitter is switched on first, so a case's own change can still
    // override it.
    return [=]
    {
      BloodPsBlobDesc d;
      d.useEmitter = true;
      f(d);
      return second ? blood2_ps_blob(d) : blood_ps_blob(d);
    };
  };
  std::vector<Case> cases = {
      {"class version", "unsupported version 2 (expected 1)", false, with(false, [](auto &d) { d.classVersion = 2; })},
      {"class version", "unsupported version 1 (expected 2)", true, with(true, [](auto &d) { d.classVersion = 1; })},
      {"params version", "unsupported version 4 (expected 3)", false, with(false, [](auto &d) { d.paramsVersion = 4; })},
      {"shader version", "unsupported version 5 (expected 6)", true, with(true, [](auto &d) { d.shader.version = 5; })},
      {"negative drops", "negative drop count", false, with(false, [](auto &d) { d.dropCount = -1; })},
      {"negative splashes", "negative splash count", true, with(true, [](auto &d) { d.splashCount = -2; })},
      {"counts past an int's bytes", "drop and splash counts too large", false,
       with(false, [](auto &d) { d.dropCount = d.splashCount = 0x7FFFFFF0; })},
      {"six curve segments", "curve segment count outside 0..5", true,
       with(true, [](auto &d) { d.curve = [](FxBlobWriter &w, int i) { i == 3 ? w.segmented(6, {}, {}) : w.constant(1); }; })},
      {"emitter version", "unsupported version 3 (expected 2)", true,
       []
       {
         BloodPsBlobDesc d;
         d.useEmitter = true;
         Bytes b = blood2_ps_blob(d);
         // The finished blob is patched 32 bytes before its end, which is where the emitter's
         // version stands: the load must complain about version 3 where it wants 2.
         put32(b, b.size() - 32, 3);
         return b;
       }},
  };
  // Every blob cut short, of both classes.
  for (bool second : {false, true})
  {
    const Bytes whole = with(second, [](auto &) {})();
    // Takes every length from 0 up to one byte short of the whole. The empty `expect` is found in
    // any text, so these cases check the number of errors and not their wording.
    for (size_t n = 0; n < whole.size(); n++)
      cases.push_back({"cut short", "", second, [whole, n] { return Bytes(whole.begin(), whole.begin() + n); }});
  }

  for (const Case &c : cases)
  {
    const Bytes blob = c.blob();
    SCOPED_TRACE(std::string(c.what) + (c.second ? " (Blood2Ps) " : " (BloodPs) ") + std::to_string(blob.size()));
    // Both effects exist in every round and the references choose the one under test. Two are
    // needed because loading belongs to the effect base, while the pools are reached through the
    // simulation base.
    BloodPsEffect one;
    Blood2PsEffect two;
    BaseEffectObject &fx = c.second ? (BaseEffectObject &)two : (BaseEffectObject &)one;
    BloodDropSim &sim = c.second ? (BloodDropSim &)two : (BloodDropSim &)one;
    BloodPsBlobDesc good;
    good.dropCount = 3, good.splashCount = 1;
    const Bytes goodBlob = c.second ? blood2_ps_blob(good) : blood_ps_blob(good);
    // The good load gets no callback and has no emitter, so its texture is -1 and its emitter
    // null. The bad blobs do get a callback, so anything kept from one of them would show in the
    // checks below.
    ASSERT_TRUE(fx.loadParamsData((const char *)goodBlob.data(), (int)goodBlob.size(), nullptr));
    TexRefCb cb;
    cb.texId = tex;
    LogRecorder log({LOGLEVEL_ERR});
    EXPECT_FALSE(fx.loadParamsData((const char *)blob.data(), (int)blob.size(), &cb));
    // An assertion that stops the test, because the next line reads the first entry.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].text.find(c.expect), std::string::npos) << log.lines()[0].text;
    EXPECT_EQ(sim.dropSlots, 3);
    EXPECT_EQ(sim.splashSlots, 1);
    EXPECT_EQ(sim.shader.texture, -1);
    EXPECT_EQ(two.emitter, nullptr);
    EXPECT_EQ(held.refs(), start);
  }
  release_managed_tex(tex);
}

TEST(BloodPsLoad, ReloadsKeepLivePoolsAndTextureReferences)
{
  fake_d3d::reset();
  CountedTex held("blood_tex");
  const TEXTUREID tex = held.id;
  acquire_managed_tex(tex);
  const int start = held.refs();
  {
    TexRefCb cb;
    cb.texId = tex;
    BloodPsEffect fx;
    BloodPsBlobDesc d;
    // With a rate of 1, the requested amount is the number of drops.
    d.dropCount = 4, d.splashCount = 2, d.spawnRate = 1;
    ASSERT_TRUE(load(fx, blood_ps_blob(d), &cb));
    EXPECT_EQ(fx.shader.texture, tex);
    spawn(fx, {0, 3, 0}, {0, 1, 0}, 2);
    fx.splashes[1].life = 5; // a live splash, as the update would make it
    ASSERT_EQ(live_drops(fx), 2);

    d.dropColor = 0xFF0000FFu;
    // Just a colour differs from the first load, so the pools must survive while the new
    // parameters take effect.
    ASSERT_TRUE(load(fx, blood_ps_blob(d), &cb));
    EXPECT_EQ(held.refs(), start + 1) << "the earlier load's reference was given back";
    EXPECT_EQ(live_drops(fx), 2) << "the same counts keep the live drops";
    EXPECT_EQ(live_splashes(fx), 1);
    EXPECT_EQ(fx.par.dropColor.u, 0xFF0000FFu);

    // The first round takes the drop count from 4 to 5, the second the splash count from 2 to 1.
    // Growing or shrinking either pool has to clear both, so each round first puts live entries
    // into each.
    for (auto change : {+1, -1})
    {
      SCOPED_TRACE(change);
      spawn(fx, {0, 3, 0}, {0, 1, 0}, 2);
      fx.splashes[0].life = 5;
      (change > 0 ? d.dropCount : d.splashCount) += change;
      ASSERT_TRUE(load(fx, blood_ps_blob(d), &cb));
      EXPECT_EQ(live_drops(fx), 0) << "another count clears both pools";
      EXPECT_EQ(live_splashes(fx), 0);
      EXPECT_EQ(fx.sortCount, 0);
    }
    EXPECT_EQ(held.refs(), start + 1);
  }
  EXPECT_EQ(held.refs(), start);
  release_managed_tex(tex);
}

// ---- spawning and flight -------------------------------------------------------

TEST(BloodPsSpawn, WholeAttemptsPerRequestAndAFullPoolChangesNothing)
{
  BloodPsEffect fx;
  BloodPsBlobDesc d;
  d.dropCount = 4, d.spawnRate = 2, d.speed = 1;
  ASSERT_TRUE(load(fx, blood_ps_blob(d)));
  // The attempts are the amount times the rate of 2, cut to a whole number: 0.8 gives 0, 3.8 gives
  // 3 and 10 fills the one slot left. The second 0.4 still gives nothing, so the fraction left
  // over from earlier requests is not saved up.
  const struct
  {
    float amount;
    int live;
  } steps[] = {{0.4f, 0}, {1.9f, 3}, {0.4f, 3}, {5, 4}};
  for (const auto &s : steps)
  {
    spawn(fx, {0, 3, 0}, {0, 1, 0}, s.amount);
    EXPECT_EQ(live_drops(fx), s.live) << "after a request of " << s.amount;
  }
  const int seed = fx.par.seed;
  // The free slot must be looked for before any random number is drawn. Otherwise requests to a
  // full pool would shift the sequence for all drops that follow.
  spawn(fx, {0, 3, 0}, {0, 1, 0}, 100);
  EXPECT_EQ(fx.par.seed, seed) << "no free slot: no draws either";
  spawn(fx, {0, 3, 0}, {0, 1, 0}, 1e30f); // ends, though the count is beyond float's integers
  EXPECT_EQ(live_drops(fx), 4);

  // Level drops without gravity never fly and leave their slot free: a huge request still ends.
  BloodPsEffect level;
  d.gravity = 0;
  ASSERT_TRUE(load(level, blood_ps_blob(d)));
  spawn(level, {0, 3, 0}, {1, 0, 0}, 1e30f);
  EXPECT_EQ(live_drops(level), 0);
}

TEST(BloodPsSpawn, FlightTimesWithoutATracer)
{
  // The flight ends once the drop is `fallHeight` = 5 below its start. Solving v t - g t² / 2 = -h
  // gives t = (v + sqrt(v² + 2 g h)) / g, and without gravity there is nothing left but h / |v.y|.
  const struct
  {
    float gravity;
    Point3 dir;
    float speed, life;
  } cases[] = {
      {10, {0, 1, 0}, 10, 2.41421356f}, // (sqrt(100 + 100) + 10) / 10
      {10, {1, 0, 0}, 3, 1},            // sqrt(2 h / g)
      {0, {0, -1, 0}, 2, 2.5f},         // no gravity: h / |v.y|
      {0, {1, 0, 0}, 3, 0},             // no gravity, level: never flies
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.life);
    BloodPsEffect fx;
    BloodPsBlobDesc d;
    d.gravity = c.gravity, d.speed = c.speed, d.dropCount = 1;
    ASSERT_TRUE(load(fx, blood_ps_blob(d)));
    spawn(fx, {0, 3, 0}, c.dir, 1);
    EXPECT_NEAR(fx.drops[0].life, c.life, 1e-5f);
    // A zero normal records that nothing was hit, which is why no splash follows at the end of the
    // flight.
    EXPECT_EQ(fx.drops[0].normal, (Point3{0, 0, 0}));
    if (c.life > 0)
    {
      EXPECT_NEAR(end_of_flight(fx.drops[0]).y, 3 - 5, 1e-4f) << "the full fall of fallHeight";
    }
    // Runs a little beyond the flight time, so that rounding in the summed steps cannot leave the
    // drop just short of its end.
    for (float age = 0; age < c.life + 0.2f; age += 0.1f) fx.update(0.1f);
    EXPECT_FALSE(fx.drops[0].life > 0) << "died at its life";
    EXPECT_EQ(live_splashes(fx), 0) << "no tracer, no splash";
  }
}

TEST(BloodPsSpawn, TracedDropsReachTheHitAtTheirFlightTime)
{
  const struct
  {
    Point3 from;
    float speed;
    Point3 hitNormal;
  } cases[] = {
      {{0, 3, 0}, 2, {0, 1, 0}},  // onto the floor
      {{4, 3, 0}, 4, {-1, 0, 0}}, // into the wall first
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.from.x);
    FloorAndWall world;
    BloodPsEffect fx;
    BloodPsBlobDesc d;
    // With no spread set, the single drop leaves exactly along x, so its path can be worked out by
    // hand.
    d.speed = c.speed, d.dropCount = 1;
    ASSERT_TRUE(load(fx, blood_ps_blob(d)));
    fx.setParam(FX_PARAM_RAY_TRACER, &world);
    EXPECT_EQ(fx.getParam(FX_PARAM_RAY_TRACER, nullptr), &world);
    spawn(fx, c.from, {1, 0, 0}, 1);
    // One ray for each drop, cast when it spawns. The flight itself needs no further traces.
    ASSERT_EQ(world.calls, 1);
    const BloodDrop &drop = fx.drops[0];
    EXPECT_EQ(drop.normal, c.hitNormal);
    // The straight line from the start to where the untraced drop would land.
    const float T0 = 1; // sqrt(2 * 5 / 10)
    // At speed 2 the untraced landing point is (2, -5) away from the start. The floor lies 3
    // below, so the ray hits it at x = 1.2 after a distance of 3.23. At speed 4 the wall is met
    // after 1.60, at y = 1.75.
    const Point3 along = normalize(Point3{c.speed * T0, -5, 0});
    Point3 hit;
    if (c.hitNormal.y > 0)
      hit = c.from + along * (c.from.y / -along.y);
    else
      hit = c.from + along * ((5 - c.from.x) / along.x);
    const float dist = (hit - c.from).length();
    // The life treats the ray's whole length as a vertical fall: 3.23 gives 0.804 s for the floor
    // case and 1.60 gives 0.566 s for the wall.
    EXPECT_NEAR(drop.life, sqrtf(2 * dist * 10) / 10, 1e-5f) << "a fall of the traced distance";
    // In 0.804 s a level start would fall 3.23 and overshoot the floor 3 below, so this holds only
    // if the drop's motion is fitted to the hit and the life together.
    expect_near(end_of_flight(drop), hit);
    EXPECT_EQ(drop.hitTime, drop.life);
  }
}

TEST(Blood2PsSpawn, EmittersFeedWholeDropsAndMoveTheSpawnPoint)
{
  Blood2PsEffect fx;
  BloodPsBlobDesc d;
  d.useEmitter = true, d.emitterRadius = 1, d.spawnRate = 20, d.dropCount = 5;
  ASSERT_TRUE(load(fx, blood2_ps_blob(d)));
  ASSERT_NE(fx.emitter, nullptr);
  // The effect is the sole owner of the emitter it loaded.
  EXPECT_EQ(fx.emitter->getRefCount(), 1);
  TMatrix tm = TMatrix::IDENT;
  tm.setcol(3, 10, 0, 0);
  fx.setParam(FX_PARAM_EMITTER_TM, &tm);
  TMatrix back;
  fx.getParam(FX_PARAM_EMITTER_TM, &back);
  EXPECT_EQ(back.getcol(3), (Point3{10, 0, 0}));

  // At 20 drops a second, each step of 1/30 s asks for 0.67 of a drop. Had the fractions been
  // added up, three steps would have produced two drops.
  for (int i = 0; i < 3; i++) fx.update(1.f / 30);
  EXPECT_EQ(live_drops(fx), 0) << "0.67 drops an update: the fraction is lost";
  fx.update(0.1f);
  EXPECT_EQ(live_drops(fx), 2);
  EXPECT_NEAR((fx.spawnPos - Point3{10, 0, 0}).length(), 1, 1e-5f) << "spawned on the emitter's sphere";
  fx.update(0.1f);
  EXPECT_EQ(live_drops(fx), 4);

  // A full pool: the first attempt still takes its emitter point, then the request ends.
  fx.update(0.1f);
  ASSERT_EQ(live_drops(fx), 5);
  int expectSeed = fx.par.seed;
  // Repeats the random generator's step, one for each coordinate drawn. The arithmetic is unsigned
  // because it is meant to wrap around, which a signed int may not do.
  for (int i = 0; i < 3; i++) expectSeed = (int)((uint32_t)expectSeed * 1103515245u + 12345u);
  const Point3 before = fx.spawnPos;
  fx.spawnParticles(fx.emitter, 10);
  EXPECT_EQ(fx.par.seed, expectSeed) << "three draws for the emitter point, none after";
  EXPECT_NE(fx.spawnPos, before);

  // Without an emitter the update still spawns, from the last spawn point.
  fx.setParam(FX_PARAM_EMITTER, nullptr);
  // With no emitter, reading the matrix gives null and a velocity goes nowhere; neither may touch
  // a null pointer.
  EXPECT_EQ(fx.getParam(FX_PARAM_EMITTER, nullptr), nullptr);
  EXPECT_EQ(fx.getParam(FX_PARAM_EMITTER_TM, &back), nullptr);
  Point3 vel{1, 2, 3};
  fx.setParam(FX_PARAM_VELOCITY, &vel); // nothing to forward to
  EXPECT_EQ(fx.getParam(FX_PARAM_VELOCITY, &vel), nullptr);
  const Point3 last = fx.spawnPos;
  // The slots are freed by hand, so every live drop found after the update must have come from
  // that update.
  for (int64_t i = 0; i < fx.dropSlots; i++) fx.drops[i].life = -1; // an empty pool
  fx.update(0.1f);
  EXPECT_EQ(live_drops(fx), 2);
  for (int64_t i = 0; i < fx.dropSlots; i++)
    if (fx.drops[i].life > 0)
    {
      EXPECT_EQ(fx.drops[i].origin, last);
    }
}

// ---- splashes ----------------------------------------------------------------

TEST(BloodPsSplash, SurfacesWithinTheSlopeLimit)
{
  // The limit of 30 degrees becomes a cosine of 0.866, compared with the size of the normal's y.
  // So 0.9165 passes and 0.8 does not, and a ceiling counts like a floor.
  const struct
  {
    Point3 n;
    bool splash;
  } cases[] = {
      {{0, 1, 0}, true},          {{0, -1, 0}, true},                                               // floor and ceiling
      {{0.4f, 0.9165f, 0}, true}, {{0.6f, 0.8f, 0}, false}, {{1, 0, 0}, false}, {{0, 0, 0}, false}, // a wall; no normal at all
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.n.x << " " << c.n.y);
    FixedHit tracer;
    tracer.n = c.n;
    BloodPsEffect fx;
    BloodPsBlobDesc d;
    d.maxSurfaceAngle = 30, d.dropCount = 1, d.splashCount = 1, d.splashOffset = 0.25f;
    ASSERT_TRUE(load(fx, blood_ps_blob(d)));
    fx.setParam(FX_PARAM_RAY_TRACER, &tracer);
    spawn(fx, {0, 3, 0}, {0, -1, 0}, 1);
    fx.update(0.5f); // the flight of 0.45 s ends
    EXPECT_EQ(live_splashes(fx), c.splash ? 1 : 0);
    if (c.splash)
    {
      // The ray goes straight down from y = 3 and hits after 1, at y = 2. The splash is then
      // lifted off the surface by 0.25 along the normal.
      expect_near(fx.splashes[0].pos, Point3{0, 2, 0} + c.n * 0.25f);
      const Point3 u = fx.splashes[0].axisU, v = fx.splashes[0].axisV;
      EXPECT_NEAR(u.length(), 0.5f, 1e-5f);
      EXPECT_NEAR(v.length(), 0.5f, 1e-5f);
      EXPECT_NEAR(u * v, 0, 1e-5f);
      EXPECT_NEAR(u * c.n, 0, 1e-5f) << "lying on the surface";
      EXPECT_NEAR(v * c.n, 0, 1e-5f);
    }
  }
}

TEST(Blood2PsSplash, FloorAndWallSplashesWithTheirFrames)
{
  const struct
  {
    // At 45 degrees the line lies at |n.y| = 0.707: a normal with y = 0.6 makes a wall and one
    // with 0.8 a floor. Unlike BloodPs, the steep ones splash too, with other frames.
    Point3 n;
    bool wall;
  } cases[] = {{{0, 1, 0}, false}, {{0, -1, 0}, false}, {{1, 0, 0}, true}, {{0.8f, 0.6f, 0}, true}, {{0.6f, 0.8f, 0}, false}};
  for (const auto &c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.n.x << " " << c.n.y);
    FixedHit tracer;
    tracer.n = c.n;
    Blood2PsEffect fx;
    BloodPsBlobDesc d;
    d.wallAngle = 45, d.floorFrames = 3, d.wallFrames = 2, d.framesX = 4, d.framesY = 2;
    // Forty splashes draw their frames at random, enough for every frame of the set to turn up at
    // least once.
    d.dropCount = d.splashCount = 40, d.spawnRate = 1;
    ASSERT_TRUE(load(fx, blood2_ps_blob(d)));
    fx.setParam(FX_PARAM_RAY_TRACER, &tracer);
    spawn(fx, {0, 3, 0}, {0, -1, 0}, 40);
    fx.update(0.5f); // the flight of 0.45 s ends
    ASSERT_EQ(live_splashes(fx), 40);
    std::set<int> frames;
    for (int j = 0; j < 40; j++)
    {
      const BloodSplash &s = fx.splashes[j];
      frames.insert(s.frame);
      EXPECT_NEAR(s.axisU * c.n, 0, 1e-5f);
      EXPECT_NEAR(s.axisV * c.n, 0, 1e-5f);
      EXPECT_NEAR(s.axisU.length(), 0.5f, 1e-5f);
      if (c.wall)
      {
        EXPECT_EQ(s.axisU.y, 0.f) << "along the wall, level";
        // The steepest direction within a surface has a y part of sqrt(1 - n.y²). For the normal
        // (0.8, 0.6, 0) that is 0.8, so the half-unit axis rises or drops by 0.4.
        EXPECT_NEAR(fabsf(s.axisV.y), 0.5f * sqrtf(1 - c.n.y * c.n.y), 1e-5f) << "as upright as the wall allows";
      }
    }
    // The floor's three frames come first, from 1, and the wall's two follow at 4 and 5. Frame 0
    // is no splash frame: it is the cell that drops are drawn with.
    EXPECT_EQ(frames, c.wall ? (std::set<int>{4, 5}) : (std::set<int>{1, 2, 3}));
  }

  // A hit without a normal never splashes, whatever the slope settings.
  FixedHit none;
  none.n = {0, 0, 0};
  Blood2PsEffect fx;
  BloodPsBlobDesc d;
  // At 90 degrees the limit's cosine is about 0, the same as the y of a zero normal. The slope
  // comparison alone could let such a hit through, so it has to be caught separately.
  d.wallAngle = 90;
  ASSERT_TRUE(load(fx, blood2_ps_blob(d)));
  fx.setParam(FX_PARAM_RAY_TRACER, &none);
  spawn(fx, {0, 3, 0}, {0, -1, 0}, 4);
  fx.update(0.5f); // the flight of 0.45 s ends
  EXPECT_EQ(live_splashes(fx), 0);
}

TEST(Blood2PsSplash, AWallSplashAlongZForANormalAlongX)
{
  FixedHit tracer;
  tracer.n = {1, 0, 0};
  Blood2PsEffect fx;
  BloodPsBlobDesc d;
  d.wallAngle = 45, d.dropCount = d.splashCount = 1;
  ASSERT_TRUE(load(fx, blood2_ps_blob(d)));
  fx.setParam(FX_PARAM_RAY_TRACER, &tracer);
  spawn(fx, {0, 3, 0}, {0, -1, 0}, 1);
  fx.update(0.5f); // the flight of 0.45 s ends
  ASSERT_EQ(live_splashes(fx), 1);
  // Wall splashes get no random turn, so the axes are known down to the sign: up crossed with the
  // normal is (0, 0, -1), and that crossed with the normal is (0, -1, 0), each at length 0.5.
  expect_near(fx.splashes[0].axisU, {0, 0, -0.5f});
  expect_near(fx.splashes[0].axisV, {0, -0.5f, 0});
}

// ---- drawing and decal reports -------------------------------------------------

TEST_F(BloodDraw, ASplashIsReportedOnceAfterHalfItsLifeWithThatRendersRecord)
{
  CountedTex held("blood_tex");
  const TEXTUREID tex = held.id;
  {
    FloorAndWall world;
    DecalLog decals;
    TexRefCb cb;
    cb.texId = tex;
    BloodPsEffect fx;
    BloodPsBlobDesc d;
    // The drop hits the floor after 0.804 s and the splash lives for 1 s, so with steps of 0.1 s
    // the flight, the report at half life and the death all fall within the 40 frames.
    d.speed = 2, d.dropCount = 2, d.splashCount = 1, d.splashOffset = 0.1f, d.splashLife = 1;
    // Size and alpha grow over the splash's life: the report carries the values of its own render.
    d.curve = [](FxBlobWriter &w, int i) { i == 5 || i == 6 ? w.cubic(0, 1, 0, 0) : w.constant(1); };
    ASSERT_TRUE(load(fx, blood_ps_blob(d), &cb));
    fx.setParam(FX_PARAM_RAY_TRACER, &world);
    fx.setParam(FX_PARAM_PARTICLE_CB, &decals);
    spawn(fx, {0, 3, 0}, {1, 0, 0}, 1);
    const float hitTime = fx.drops[0].hitTime;
    // Stands for no live splash in the render before. It is refreshed at the end of every frame,
    // so a report can be compared with the age one render earlier.
    float prevAge = -1;
    int reports = 0;
    for (int frame = 0; frame < 40; frame++)
    {
      fx.update(0.1f);
      fx.render(2);
      const BloodSplash &s = fx.splashes[0];
      // The flight of 0.804 s makes this 8: after frames 0 to 7 the time is at most 0.8 and the
      // drop is still in the air.
      if (frame < (int)(hitTime / 0.1f))
      {
        EXPECT_FALSE(s.life > 0) << "no splash before the flight ends";
      }
      if ((int)decals.got.size() > reports)
      {
        reports++;
        ASSERT_EQ(reports, 1) << "reported once";
        EXPECT_GT(s.age, 0.5f * s.life);
        EXPECT_LE(prevAge, 0.5f * s.life) << "in the first render past half its life";
        const Decal &dc = decals.got.back();
        // The two drop slots take records 0 and 1, so the only splash is record 2. The report must
        // match what this same render wrote there, not values of an earlier age.
        const StandardFxParticle &q = fx.flatParts[2];
        // The drop meets the floor at x = 1.2, and the splash offset of 0.1 lifts it along the
        // floor's normal.
        expect_near(dc.pos, {1.2f, 0.1f, 0}, 1e-3f);
        EXPECT_EQ(dc.pos, s.pos);
        EXPECT_EQ(dc.u, q.xAxis);
        EXPECT_EQ(dc.v, q.yAxis);
        EXPECT_EQ(dc.color, q.color);
        // The size curve yields the share of life passed, so the axis is 0.5 times that share.
        // Just past half life it is a little over 0.25.
        EXPECT_NEAR(dc.u.length(), 0.5f * s.age / s.life, 1e-5f);
        EXPECT_EQ(dc.uv0.x, 0.f);
        EXPECT_EQ(dc.uv1.y, 1.f);
        // The texture travels as its id cast to a pointer, so a receiver has to cast it back and
        // must not dereference it.
        EXPECT_EQ(dc.tex, (void *)(intptr_t)tex);
      }
      prevAge = s.life > 0 ? s.age : -1;
    }
    EXPECT_EQ(reports, 1);
    EXPECT_FALSE(fx.splashes[0].life > 0 || fx.splashes[0].reported) << "dead, and its report forgotten";

    // The slot's next splash is reported again.
    spawn(fx, {0, 3, 0}, {1, 0, 0}, 1);
    for (int frame = 0; frame < 20; frame++) fx.update(0.1f), fx.render(2);
    EXPECT_EQ(decals.got.size(), 2u);
  }
  // The materials the splashes drew with hold the texture until the renderer closes them.
  EffectsInterface::shutdown();
  EXPECT_EQ(held.refs(), 0);
}

TEST_F(BloodDraw, DropStreaksAndColours)
{
  // The multiplier halves red, and 127.5 rounds to 0x80. In the second case it is switched off and
  // the scale of 2 takes red and green past 255, where they clamp to FF. Alpha stays at 0x80 both
  // times.
  const struct
  {
    float scale;
    bool useColorMult;
    unsigned expect;
  } cases[] = {{1, true, 0x80808000u}, {2, false, 0x80FFFF00u}};
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.scale);
    BloodPsEffect fx;
    BloodPsBlobDesc d;
    d.speed = 2, d.dropCount = 1, d.dropLength = 0.1f, d.dropWidth = 0.05f, d.dropColor = 0x80FF8000u;
    d.shader.useColorMult = c.useColorMult;
    ASSERT_TRUE(load(fx, blood_ps_blob(d)));
    Color3 half{0.5f, 1, 1};
    fx.setParam(FX_PARAM_COLOR_MULT, &half);
    EffectsInterface::setColorScale(c.scale);
    spawn(fx, {0, 3, 0}, {1, 0, 0}, 1);
    fx.update(0.25f);
    fx.render(2);
    // The scale is global to the renderer, so it goes back to 1 before anything else can draw with
    // it.
    EffectsInterface::setColorScale(1);
    const StandardFxParticle &q = fx.flatParts[0];
    // After 0.25 s the drop has moved 0.5 along x and fallen 5 * 0.0625. Its speed is then 2
    // across and 10 * 0.25 = 2.5 down.
    const Point3 p{0.5f, 3 - 5 * 0.0625f, 0}, u{2, -2.5f, 0};
    // The centre lies one half-axis ahead of the drop along its velocity, so the streak begins at
    // the drop and reaches forward from it.
    expect_near(q.pos, p + u * 0.1f);
    expect_near(q.yAxis, u * 0.1f);
    EXPECT_NEAR(q.xAxis.length(), 0.05f, 1e-6f);
    EXPECT_NEAR(q.xAxis * u, 0, 1e-5f) << "across the flight";
    EXPECT_NEAR(q.xAxis * (p - Point3{0, 0, -10}), 0, 1e-5f) << "and across the view";
    EXPECT_EQ(q.color.u, c.expect);
    EXPECT_EQ(q.sortKey, 1.f);
  }
}

TEST_F(BloodDraw, FrameCellsOfDropsAndSplashes)
{
  BloodPsEffect one;
  BloodPsBlobDesc d;
  d.framesX = 4, d.framesY = 2, d.speed = 1, d.dropCount = 1, d.splashCount = 1;
  ASSERT_TRUE(load(one, blood_ps_blob(d)));
  spawn(one, {0, 3, 0}, {0, 1, 0}, 1);
  // Placed by hand at age 0 of a life of 2, since just the frame choice is under test and not how
  // a splash comes about.
  one.splashes[0] = BloodSplash{{0, 0, 0}, 0, 2, {1, 0, 0}, {0, 1, 0}, 0, false};
  const struct
  {
    // In a grid of 4 by 2 each cell is 0.25 wide and 0.5 high. A splash runs through cells 1 to 7
    // during its life: it starts at (0.25, 0) and just before its end is at (0.75, 0.5), the last
    // cell.
    float age, u, v;
  } splashAt[] = {{0, 0.25f, 0}, {2 * 0.999f, 0.75f, 0.5f}};
  for (const auto &c : splashAt)
  {
    SCOPED_TRACE(c.age);
    one.splashes[0].age = c.age;
    one.render(2);
    const StandardFxParticle &drop = one.flatParts[0], &splash = one.flatParts[1];
    EXPECT_EQ(drop.u, 0.f);
    EXPECT_EQ(drop.v, 0.f);
    EXPECT_EQ(drop.dUx, 0.25f);
    EXPECT_EQ(drop.dVy, 0.5f);
    EXPECT_EQ(splash.u, c.u);
    EXPECT_EQ(splash.v, c.v);
  }

  // Blood2Ps: each splash keeps its own frame; frame 5 of a 4-wide grid is column 1 of row 1.
  Blood2PsEffect two;
  d.floorFrames = 3, d.wallFrames = 2;
  ASSERT_TRUE(load(two, blood2_ps_blob(d)));
  for (int f : {1, 3, 4, 5})
  {
    two.splashes[0] = BloodSplash{{0, 0, 0}, 0.5f, 1, {1, 0, 0}, {0, 1, 0}, f, false};
    two.render(2);
    EXPECT_EQ(two.flatParts[1].u, (f % 4) * 0.25f) << f;
    EXPECT_EQ(two.flatParts[1].v, (f / 4) * 0.5f) << f;
  }

  // A grid of one cell maps the whole texture.
  BloodPsBlobDesc whole;
  whole.speed = 1;
  // Loads the same effect again with the default grid, so the earlier 4 by 2 cells must not
  // linger.
  ASSERT_TRUE(load(one, blood_ps_blob(whole)));
  spawn(one, {0, 3, 0}, {0, 1, 0}, 1);
  one.render(2);
  EXPECT_EQ(one.flatParts[0].dUx, 1.f);
  EXPECT_EQ(one.flatParts[0].dVy, 1.f);
}

TEST_F(BloodDraw, PassesSortingAndDeadRecords)
{
  BloodPsEffect fx;
  BloodPsBlobDesc d;
  d.dropCount = 3, d.splashCount = 2, d.speed = 1, d.shader.sorted = true;
  ASSERT_TRUE(load(fx, blood_ps_blob(d)));
  // One live drop among five slots leaves four records that must sort as dead.
  spawn(fx, {0, 3, 0}, {0, 1, 0}, 1);
  fake_d3d::calls.clear();
  fx.render(0);
  fx.render(1);
  fx.render(6);
  EXPECT_TRUE(fake_d3d::calls_of("draw").empty()) << "only pass 2 draws";
  TMatrix4 proj = TMatrix4::IDENT;
  proj.m[3][2] = 0.5f; // every depth 0.5
  d3d::settm(TM_PROJ, &proj);
  fx.render(2);
  // The projection is driver state and would otherwise carry over into later draws.
  d3d::settm(TM_PROJ, &TMatrix4::IDENT);
  EXPECT_EQ(fake_d3d::calls_of("draw").size(), 1u);
  EXPECT_EQ(fx.sortCount, 5);
  int zero = 0;
  for (int i = 0; i < 5; i++) zero += fx.flatParts[i].sortKey == 0;
  EXPECT_EQ(zero, 4) << "every record handed over, the free ones with key 0";
}

// Unsorted drops and splashes go straight into the renderer's quads: the
// driver sees the same calls, and the vertex ring holds the same bytes, as
// when a fresh renderer draws the records the frame left through the flat
// particles, over more live ones than one batch takes, dead slots among them.
TEST_F(BloodDraw, DirectQuadsMatchTheFlatParticlesOfTheRecords)
{
  BloodPsEffect fx;
  BloodPsBlobDesc d;
  // Sized by the renderer's own batch limit, so the live particles span more than two batches
  // whatever that limit is.
  d.dropCount = 2 * EffectsInterface::getMaxQuadCount() + 300, d.splashCount = 400;
  d.framesX = 4, d.framesY = 2, d.speed = 2, d.speedSpread = 0.5f, d.spread = 1, d.dropColor = 0xFF800000u;
  d.splashLife = 2, d.splashLifeSpread = 0.5f, d.splashColor = 0xC0A00000u, d.shader.shader = 1;
  ASSERT_TRUE(load(fx, blood_ps_blob(d)));
  FloorAndWall world;
  fx.setParam(FX_PARAM_RAY_TRACER, &world);
  for (int f = 0; f < 40; f++)
  {
    spawn(fx, {0, 3, 0}, {0, 1, 0}, 90);
    fx.update(1.f / 30);
  }
  const int drops = live_drops(fx), splashes = live_splashes(fx);
  // These checks guard the set-up: with too few live particles or no dead slots, the comparison
  // below would pass without having met a batch border or a gap.
  ASSERT_GT(drops + splashes, 2 * EffectsInterface::getMaxQuadCount());
  ASSERT_LT(drops, fx.dropSlots) << "dead slots among the live ones";
  ASSERT_GT(splashes, 0);

  const auto calls = calls_without_serials;
  fake_d3d::calls.clear();
  EffectsInterface::startStdRender();
  fx.render(2);
  EffectsInterface::endStdRender();
  // The calls, the ring's bytes and the records are all copied now, because the second run clears
  // the fake driver's log and writes to the ring anew.
  const std::vector<std::string> direct = calls();
  const std::vector<uint8_t> directRing = fake_d3d::buffer_bytes("fxMeshVB");
  const std::vector<StandardFxParticle> recs(fx.flatParts, fx.flatParts + fx.flatCount);

  // Rebuilds the fixture in the middle of the test so that the second run starts with a fresh
  // renderer and ring. Without that, the ring's write position would differ and the bytes could
  // not match.
  TearDown();
  SetUp();
  fake_d3d::calls.clear();
  EffectsInterface::startStdRender();
  // Sets by hand the shader, texture and lighting that the effect's own render sets, since the
  // recorded driver calls are compared as well as the vertices.
  EffectsInterface::setStdParticleShader(fx.shader.shader);
  EffectsInterface::setStdParticleTexture(fx.shader.texture, 0);
  EffectsInterface::setLightingParams(fx.shader.lightingPower, fx.shader.sunLightPower, fx.shader.ambientLightPower);
  EffectsInterface::renderStdFlatParticles(recs.data(), (int)recs.size(), nullptr);
  EffectsInterface::endStdRender();
  EXPECT_EQ(calls(), direct);
  EXPECT_EQ(fake_d3d::buffer_bytes("fxMeshVB"), directRing);
  EXPECT_GE(fake_d3d::calls_of("drawind").size(), 3u);
}

// ---- clones --------------------------------------------------------------------

TEST_F(BloodDraw, BloodPsClonesContinueTheSequence)
{
  BloodPsEffect fx;
  BloodPsBlobDesc d;
  // The spreads make each drop depend on random numbers. Without them two effects with different
  // seeds would still spawn identical drops, and the last comparison would prove nothing.
  d.dropCount = 6, d.speed = 2, d.spread = 1, d.speedSpread = 0.5f;
  ASSERT_TRUE(load(fx, blood_ps_blob(d)));
  spawn(fx, {0, 3, 0}, {1, 0, 0}, 2);
  fx.update(0.2f);
  BloodPsEffect *c = fx.clone();
  fx.render(2);
  c->render(2);
  EXPECT_EQ(memcmp(fx.flatParts, c->flatParts, sizeof(StandardFxParticle) * 6), 0) << "the same particles drawn";
  spawn(fx, {0, 3, 0}, {1, 0, 0}, 2);
  spawn(*c, {0, 3, 0}, {1, 0, 0}, 2);
  // The clone copied the seed as well as the drops, so equal requests draw equal numbers. That is
  // the opposite of Blood2Ps, whose clones get a new seed.
  EXPECT_EQ(memcmp(fx.drops, c->drops, sizeof(BloodDrop) * 6), 0) << "identical drops from equal requests";
  delete c;
}

TEST(Blood2PsClone, FreshSeedAndAnEmitterOfItsOwn)
{
  Blood2PsEffect fx;
  BloodPsBlobDesc d;
  d.useEmitter = true, d.emitterRadius = 1, d.spawnRate = 20, d.dropCount = 20, d.spread = 1;
  ASSERT_TRUE(load(fx, blood2_ps_blob(d)));
  fx.update(0.1f);
  Blood2PsEffect *c = fx.clone();
  ASSERT_NE(c->emitter, nullptr);
  EXPECT_NE(c->emitter, fx.emitter);
  EXPECT_EQ(c->emitter->getRefCount(), 1);
  EXPECT_EQ(fx.emitter->getRefCount(), 1);
  EXPECT_NE(c->par.seed, fx.par.seed);
  // The drops in flight are copied along, though the seed and the emitter are not shared.
  EXPECT_EQ(live_drops(*c), live_drops(fx));

  TMatrix tm = TMatrix::IDENT;
  tm.setcol(3, 7, 0, 0);
  c->setParam(FX_PARAM_EMITTER_TM, &tm);
  TMatrix mine;
  fx.getParam(FX_PARAM_EMITTER_TM, &mine);
  EXPECT_EQ(mine.getcol(3), (Point3{0, 0, 0})) << "moving the clone's emitter leaves the source's";
  // Moves the clone's emitter back to the source's place, so that the difference checked below can
  // come only from the seed.
  tm.setcol(3, 0, 0, 0);
  c->setParam(FX_PARAM_EMITTER_TM, &tm);
  fx.update(0.1f);
  c->update(0.1f);
  EXPECT_NE(memcmp(fx.drops, c->drops, sizeof(BloodDrop) * 20), 0) << "different drops from the same requests";
  delete c;
  // Deleting the clone must release its own emitter and leave the source's count alone.
  EXPECT_EQ(fx.emitter->getRefCount(), 1);
}

TEST(BloodPsParams, ColourMultiplierSeedAndUnknownIds)
{
  BloodPsEffect fx;
  Color3 c{0.25f, 0.5f, 1}, out{};
  fx.setParam(FX_PARAM_COLOR_MULT, &c);
  EXPECT_EQ(fx.getParam(FX_PARAM_COLOR_MULT, &out), &out);
  EXPECT_EQ(out.g, 0.5f);
  EXPECT_EQ(fx.getParam(FX_PARAM_COLOR_MULT, nullptr), nullptr);
  EXPECT_EQ(fx.getParam(FX_PARAM_EMITTER, nullptr), nullptr);
  int seed = 1234;
  fx.setParam(FX_PARAM_SEED, &seed);
  EXPECT_EQ(fx.par.seed, 1234);
  // The id is unknown to this effect, so the pointer must be ignored. It leads to one int, and
  // reading a whole matrix from there would run past it.
  fx.setParam(FX_PARAM_TM, &seed); // not one of its parameters
  EXPECT_TRUE(fx.isSubOf(BASE_EFFECT_OBJECT_CID));
  // Of the two, Blood2Ps alone answers to the particle effect id, in line with its having an
  // emitter. Callers that ask by class id depend on this difference.
  EXPECT_FALSE(fx.isSubOf(BASE_PARTICLE_EFFECT_CID));
  Blood2PsEffect two;
  EXPECT_TRUE(two.isSubOf(BASE_PARTICLE_EFFECT_CID) && two.isSubOf(BASE_EFFECT_OBJECT_CID));
}
