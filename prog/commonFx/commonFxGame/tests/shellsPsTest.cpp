// ShellsPs: its blob and mesh, the material it needs, spawning, flight,
// bounces and rest on a traced plane, parameters, clones and drawing into
// the shared dynamic buffer on the recording fake driver.
#include <commonFx/fxParams.h>
#include <commonFx/leavesPs.h>
#include <commonFx/rainPs.h>
#include <commonFx/registerAllFx.h>
#include <commonFx/shellsPs.h>

#include <3d/d3dResource.h>
#include <3d/drv3d.h>
#include <math/mathRandom.h>
#include <shaders/dynShaderBuf.h>
#include <shaders/shaderGlobal.h>
#include <startup/globals.h>
#include <testSupport/logRecorder.h>
#include <testSupport/shaderDumpBuilder.h>
#include <testSupport/leavesPsBlobWriter.h>
#include <testSupport/rainPsBlobWriter.h>
#include <testSupport/shellsPsBlobWriter.h>
#include <gameRes/effectGameRes.h>
#include <gameRes/gameResSystem.h>

#include "support/fxTestKit.h"
#include "support/planeTracer.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <functional>
#include <vector>

using namespace testsupport;

namespace
{
// No rotation and no scale, so a shell spawned with it starts at exactly the given point with its
// own axes along the world's.
TMatrix at(float x, float y, float z)
{
  TMatrix m = TMatrix::IDENT;
  m.setcol(3, x, y, z);
  return m;
}

// Keeps the landings in the order they are reported, with position and material at the same index.
// The size of either list is the number of calls.
struct Landings final : IShellLandingCB
{
  std::vector<Point3> where;
  std::vector<int> mats;
  void onShellLanded(const Point3 &pos, int mat_id) override { where.push_back(pos), mats.push_back(mat_id); }
};

// The hand-written blob: seed 5, no spread, speed 2, gravity -10,
// restitution 0.5, friction 0.25, life 3, step 0.1, radius 0.5, texture
// reference 0; a triangle of three vertices at the origin and on the x and
// y axes, with texture coordinates to match and normals along z.
const char *const HAND_BLOB = "02000000 01000000 05000000 00000000 00000040 000020c1 0000003f 0000803e"
                              "00004040 00000000 cdcccc3d 0000003f 00000000 00000000 00000000"
                              "03000000 03000000"
                              "00000000 00000000 00000000 00000000 00000000 00000000 00000000"
                              "0000803f 00000000 00000000 00000000 0000803f 00000000 00000000"
                              "00000000 0000803f 00000000 00000000 00000000 0000803f 00000000"
                              "00000000 01000000 02000000"
                              "00000000 00000000 0000803f 00000000 00000000 0000803f 00000000 00000000 0000803f";

class ShellsTest : public FxRendererTest
{
protected:
  // Adds the shader class that the shells' material is made from. Without it each load in these
  // tests would be refused.
  FxShaderDumpOptions dumpOptions() const override
  {
    FxShaderDumpOptions o;
    o.islSimple = true;
    return o;
  }
  void TearDown() override
  {
    // The buffer is shared by all shells effects and outlives them, so it has to be freed while
    // the base fixture still has the driver and shaders up.
    ShellsPsEffect::free_shared();
    FxRendererTest::TearDown();
  }
  // Replaces the loaded dump with one made from `description`.
  void reloadDump(const std::string &description)
  {
    // The shared buffer was made under the old dump and would survive the swap, so it goes first.
    // The next successful load then has to make it again.
    ShellsPsEffect::free_shared();
    shaderbindump::shBinDump.clear();
    ShaderDumpBuilder b;
    ASSERT_TRUE(b.build(description, dump)) << b.error();
    ASSERT_TRUE(shaderbindump::shBinDump.loadData(dump.data(), (int)dump.size(), true));
  }
};

std::string replaced(std::string s, const std::string &what, const std::string &with)
{
  const size_t p = s.find(what);
  // Fails when the text to replace is absent. Otherwise a case meant to run with a damaged dump
  // would quietly run with the full one.
  EXPECT_NE(p, std::string::npos) << what;
  if (p != std::string::npos) s.replace(p, what.size(), with);
  return s;
}
} // namespace

// ---- loading -------------------------------------------------------------------

TEST_F(ShellsTest, HandWrittenBlobFillsParametersAndMesh)
{
  const Bytes b = hex_blob(HAND_BLOB);
  ASSERT_EQ(b.size(), 200u);
  ShellsPsBlobDesc d;
  d.seed = 5, d.speed = 2, d.friction = 0.25f, d.life = 3, d.radius = 0.5f;
  // Five floats a vertex: position, then texture coordinates. Normals are a separate list because
  // they form an optional part at the end of the blob.
  d.verts = {0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
  d.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1};
  EXPECT_EQ(shells_ps_blob(d), b) << "the writer writes the same bytes";

  ShellsPsEffect fx;
  ASSERT_TRUE(load(fx, b));
  EXPECT_EQ(fx.par.seed, 5);
  EXPECT_EQ(fx.par.speed, 2.f);
  EXPECT_EQ(fx.par.gravity, -10.f);
  EXPECT_EQ(fx.par.restitution, 0.5f);
  EXPECT_EQ(fx.par.friction, 0.25f);
  EXPECT_EQ(fx.par.life, 3.f);
  EXPECT_EQ(fx.par.stepPeriod, 0.1f);
  EXPECT_EQ(fx.par.radius, 0.5f);
  ASSERT_EQ(fx.mesh.vertCount, 3);
  ASSERT_EQ(fx.mesh.indexCount, 3);
  EXPECT_EQ(fx.mesh.verts[1].pos, (Point3{1, 0, 0}));
  EXPECT_EQ(fx.mesh.verts[1].u, 1.f);
  EXPECT_EQ(fx.mesh.verts[2].v, 1.f);
  EXPECT_EQ(fx.mesh.indices[2], 2);
  EXPECT_EQ(fx.mesh.normals[0], (Point3{0, 0, 1}));
  EXPECT_TRUE(fx.material);
  EXPECT_TRUE(fx.shader);
  EXPECT_STREQ(fx.material->getShaderClassName(), "isl_simple");
  EXPECT_NE(fx.lightmapScaleVarId, -1);
  // A successful load leaves the shared buffer in place, before any shell has been spawned or
  // drawn.
  ASSERT_NE(ShellsPsEffect::shared_buffer(), nullptr);

  // Without the normals part the normals stay as they were (zero when new).
  ShellsPsEffect bare;
  d.normals.clear();
  ASSERT_TRUE(load(bare, shells_ps_blob(d)));
  ASSERT_EQ(bare.mesh.vertCount, 3);
  EXPECT_EQ(bare.mesh.normals[2], (Point3{0, 0, 0}));
  // The same effect is loaded again without normals. Those of the first load stay, since the
  // vertex count of 3 has not changed.
  ASSERT_TRUE(load(fx, shells_ps_blob(d)));
  EXPECT_EQ(fx.mesh.normals[2], (Point3{0, 0, 1})) << "same vertex count: kept";

  // Without the mesh part only the parameters load; nothing is drawn.
  ShellsPsEffect none;
  d.withMesh = false;
  ASSERT_TRUE(load(none, shells_ps_blob(d)));
  EXPECT_EQ(none.mesh.vertCount, 0);
  // Spawning works without a mesh. With a live shell present, the lack of a draw call is due to
  // the missing mesh and not to an empty list.
  none.spawn(at(0, 0, 0), {0, 1, 0});
  fake_d3d::calls.clear();
  none.render(2);
  EXPECT_TRUE(fake_d3d::calls_of("draw").empty());
}

TEST_F(ShellsTest, BadBlobsFailWithOneErrorAndLeaveTheEffectInert)
{
  struct Case
  {
    std::string what, expect;
    Bytes blob;
  };
  std::vector<Case> cases;
  auto with = [](std::function<void(ShellsPsBlobDesc &)> f)
  {
    ShellsPsBlobDesc d;
    f(d);
    return shells_ps_blob(d);
  };
  cases.push_back({"class", "unsupported version 1 (expected 2)", with([](auto &d) { d.classVersion = 1; })});
  cases.push_back({"shells", "unsupported version 2 (expected 1)", with([](auto &d) { d.shellsVersion = 2; })});
  ShellsPsBlobDesc plain;
  // The mesh is left out because a blob cut inside it would still load, with the mesh dropped.
  // Without it, each shorter prefix ends within the parameters and must be refused.
  plain.withMesh = false;
  const Bytes whole = shells_ps_blob(plain);
  for (size_t n = 0; n < whole.size(); n++)
    cases.push_back({"cut to " + std::to_string(n), "", Bytes(whole.begin(), whole.begin() + n)});
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    ShellsPsEffect fx;
    LogRecorder log({LOGLEVEL_ERR});
    EXPECT_FALSE(load(fx, c.blob));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].text.find(c.expect), std::string::npos) << log.lines()[0].text;
    EXPECT_FALSE(fx.material);
    EXPECT_EQ(fx.mesh.vertCount, 0);
  }
}

TEST_F(ShellsTest, ABadMeshIsDroppedAndTheParametersKept)
{
  struct Case
  {
    std::string what, expect;
    std::function<void(ShellsPsBlobDesc &)> f;
    size_t cut;
  };
  const Case cases[] = {
      {"short by a byte", "does not fit", [](ShellsPsBlobDesc &d) { d.normals.clear(); }, 1},
      {"no indices", "does not fit", [](ShellsPsBlobDesc &d) { d.normals.clear(), d.indices.clear(), d.indexCount = 3; }, 0},
      {"index at the vertex count", "outside its 3 vertices",
       [](ShellsPsBlobDesc &d) {
         // Index 3 is the first one out of range, as three vertices are numbered 0 to 2.
         d.indices = {0, 1, 3};
       },
       0},
      {"negative index", "outside",
       [](ShellsPsBlobDesc &d) {
         d.indices = {0, -1, 2};
       },
       0},
      {"negative count", "does not fit", [](ShellsPsBlobDesc &d) { d.vertCount = -3; }, 0},
      {"8001 vertices", "larger than 8000", [](ShellsPsBlobDesc &d) { d.verts.assign(8001 * 5, 0), d.normals.clear(); }, 0},
      {"4001 triangles", "larger", [](ShellsPsBlobDesc &d) { d.indices.assign(4001 * 3, 0), d.normals.clear(); }, 0},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    ShellsPsBlobDesc d;
    d.speed = 7;
    c.f(d);
    Bytes b = shells_ps_blob(d);
    // Takes bytes off the end. With the normals cleared the indices come last, so a cut of one
    // byte leaves the final index incomplete.
    b.resize(b.size() - c.cut);
    ShellsPsEffect fx;
    // Loading a good mesh first makes the zero counts below mean something: the bad blob has to
    // throw away the old mesh, not just fail to add one.
    ASSERT_TRUE(load(fx, shells_ps_blob({}))); // a good mesh first
    ASSERT_EQ(fx.mesh.vertCount, 3);
    LogRecorder log({LOGLEVEL_ERR});
    // A bad mesh does not fail the load. The parameters read before it are kept, as the speed of 7
    // shows, and so is the material.
    EXPECT_TRUE(load(fx, b));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].text.find(c.expect), std::string::npos) << log.lines()[0].text;
    EXPECT_EQ(fx.par.speed, 7.f);
    EXPECT_EQ(fx.mesh.vertCount, 0);
    EXPECT_EQ(fx.mesh.indexCount, 0);
    EXPECT_TRUE(fx.material);
  }
  // At the limits the mesh is taken.
  ShellsPsBlobDesc big;
  // 8000 vertices and 4000 triangles are the largest accepted, and 7999 is the last valid index.
  // Drawing it afterwards checks that one such mesh goes through the shared buffer.
  big.verts.assign(8000 * 5, 0), big.normals.clear(), big.indices.assign(4000 * 3, 7999);
  ShellsPsEffect fx;
  ASSERT_TRUE(load(fx, shells_ps_blob(big)));
  EXPECT_EQ(fx.mesh.vertCount, 8000);
  fx.spawn(at(0, 0, 0), {0, 1, 0});
  fx.render(2);
}

TEST_F(ShellsTest, WithoutItsShaderClassOrLightmapScaleTheEffectIsInert)
{
  const std::string full = fx_shader_dump_description(dumpOptions());
  const struct
  {
    const char *what, *expect;
    std::string description;
  } cases[] = {
      {"no isl_simple", "no shader class 'isl_simple'", fx_shader_dump_description({})},
      {"two-float position", "invalid channels",
       replaced(full, "channel { usage:t=\"pos\"; type:t=\"float3\"; }\n    channel { usage:t=\"norm\"",
                "channel { usage:t=\"pos\"; type:t=\"float2\"; }\n    channel { usage:t=\"norm\"")},
      {"no lightmap_scale", "'lightmap_scale' not found",
       replaced(full, "global { name:t=\"lightmap_scale\"; type:t=\"real\"; value:r=0.5; }\n", "")},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.what);
    // Also frees the shared buffer, so finding none after the refused load proves that the load
    // did not make one.
    reloadDump(c.description);
    ShellsPsEffect fx;
    LogRecorder log({LOGLEVEL_ERR});
    EXPECT_FALSE(load(fx, shells_ps_blob({})));
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].text.find(c.expect), std::string::npos) << log.lines()[0].text;
    EXPECT_FALSE(fx.shader);
    EXPECT_EQ(fx.mesh.vertCount, 0);
    EXPECT_EQ(ShellsPsEffect::shared_buffer(), nullptr);
    // A refused effect can still be handed spawns, updates and draws by its owner. None of them
    // may reach the driver.
    fx.spawn(at(0, 0, 0), {0, 1, 0});
    fx.update(0.1f);
    fake_d3d::calls.clear();
    fx.render(2);
    EXPECT_TRUE(fake_d3d::calls.empty());
  }
  // Optional shader variables make the missing global no fault.
  zgs_all_shader_vars_optionals = true;
  // Runs on the dump left by the last case, the one without lightmap_scale, so that case has to
  // stay last in the table. The variable id stays -1 and drawing must work without it.
  ShellsPsEffect fx;
  EXPECT_TRUE(load(fx, shells_ps_blob({})));
  // The switch is global and would hide missing variables from later tests, so it is cleared right
  // after the load.
  zgs_all_shader_vars_optionals = false;
  EXPECT_EQ(fx.lightmapScaleVarId, -1);
  fx.spawn(at(0, 0, 0), {0, 1, 0});
  fx.render(2);
}

// ---- spawning and flight ---------------------------------------------------------

TEST_F(ShellsTest, SpawnTakesTheTransformAndTheJitteredDirection)
{
  ShellsPsEffect fx;
  ShellsPsBlobDesc d;
  d.speed = 2;
  ASSERT_TRUE(load(fx, shells_ps_blob(d)));
  // Spread 0: the direction exactly as given, length included.
  TMatrix tm = at(1, 2, 3);
  tm.setcol(0, 0, 2, 0); // a scaled, left-handed frame: x -> y, y -> x
  tm.setcol(1, 1, 0, 0);
  // The direction is not normalised when there is no spread: its length of 3 times the speed of 2
  // gives 6 along z.
  fx.spawn(tm, {0, 0, 3});
  ASSERT_EQ(fx.shellCount, 1);
  const ShellRecord &s = fx.shells[0];
  EXPECT_EQ(s.pos, (Point3{1, 2, 3}));
  EXPECT_EQ(s.vel, (Point3{0, 0, 6}));
  // The current and the next state start out equal and no step time is left, so the first update
  // has to compute a step before there is any motion to blend.
  EXPECT_EQ(s.nextPos, s.pos);
  EXPECT_EQ(s.nextVel, s.vel);
  EXPECT_EQ(s.lifeLeft, 5.f);
  EXPECT_EQ(s.stepLeft, 0.f);
  EXPECT_EQ(s.matId, -1);
  EXPECT_FALSE(s.resting || s.contact);
  EXPECT_EQ(s.angVel.z, 0.5f);
  EXPECT_LE(fabsf(s.angVel.x), 0.1f);
  // The orientation: x onto y, y onto x, z made right-handed (-z).
  const float *q = s.q;
  // The first column of the rotation matrix of q, stored as x, y, z, w: where the shell's x axis
  // ends up. The length of 2 and the mirroring of the frame must not get into the quaternion.
  const Point3 x{1 - 2 * (q[1] * q[1] + q[2] * q[2]), 2 * (q[0] * q[1] + q[3] * q[2]), 2 * (q[0] * q[2] - q[3] * q[1])};
  expect_near(x, {0, 1, 0}, 1e-5f);
  EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1, 1e-5f);

  // A large spread: the bell-shaped draw times the spread is capped at 0.9,
  // so the direction turns by atan 0.9 when the draw is positive.
  ShellsPsEffect wide;
  d.spread = 1000;
  ASSERT_TRUE(load(wide, shells_ps_blob(d)));
  for (int k = 0; k < 20; k++)
  {
    // Works on a copy of the effect's seed taken before the spawn, so the test can predict the
    // draw without disturbing the effect's own sequence.
    int seed = wide.par.seed;
    seed = (int)((uint32_t)seed * 1103515245u + 12345u);
    const int r = ((uint32_t)seed >> 16) & 0x7FFF;
    // The upper 8 of the 15 random bits choose a row of the table and the lower 7 move along that
    // row's straight line: slope times the low bits plus the start.
    const float g = ((r & 0x7F) * _gauss_table[r >> 7][0] + _gauss_table[r >> 7][1]) * 1000;
    wide.spawn(at(0, 0, 0), {0, 1, 0});
    const Point3 v = wide.shells[wide.shellCount - 1].vel;
    // Turning the direction must not change its length, so the shell still leaves at a speed of 2.
    EXPECT_NEAR(v.length(), 2, 1e-4f);
    if (g > 0.9f)
    {
      // The tangent of the turn is held at 0.9, which is about 42 degrees, however far the draw
      // goes beyond it.
      EXPECT_NEAR(acosf(v.y / 2), atanf(0.9f), 1e-4f);
    }
    else if (g < -1)
    {
      // The cap applies to positive draws; a negative one turns the direction by its full amount.
      // Draws between -1 and 0.9 are not checked.
      EXPECT_NEAR(acosf(v.y / 2), atanf(-g), 1e-3f);
    }
  }
}

TEST_F(ShellsTest, WithoutATracerShellsFallUntilTheirLifeEnds)
{
  ShellsPsEffect fx;
  ShellsPsBlobDesc d;
  d.gravity = -10, d.speed = 0, d.life = 1, d.stepPeriod = 0.1f;
  ASSERT_TRUE(load(fx, shells_ps_blob(d)));
  fx.spawn(at(0, 100, 0), {0, 1, 0});
  // Time is summed in steps of 0.01, which floats do not hold exactly. The small margin in the
  // loop condition below keeps rounding from adding an update.
  float t = 0;
  while (t < 0.5f - 1e-4f) fx.update(0.01f), t += 0.01f;
  ASSERT_EQ(fx.shellCount, 1);
  // Steps of 0.1 s over updates of 0.01 s: the fall keeps to the parabola
  // within about a step.
  EXPECT_LT(fx.shells[0].pos.y, 100 - 5 * 0.4f * 0.4f);
  EXPECT_GT(fx.shells[0].pos.y, 100 - 5 * 0.5f * 0.5f - 1e-4f);
  EXPECT_LT(fx.shells[0].vel.y, -4.f);
  EXPECT_GE(fx.shells[0].vel.y, -5.f - 1e-4f);
  EXPECT_FALSE(fx.shells[0].contact);
  while (t < 1.02f) fx.update(0.01f), t += 0.01f;
  EXPECT_EQ(fx.shellCount, 0);
}

TEST_F(ShellsTest, OnATracedPlaneShellsBounceRestOnceAndLieDown)
{
  ShellsPsEffect fx;
  ShellsPsBlobDesc d;
  d.gravity = -10, d.speed = 4, d.life = 4, d.stepPeriod = 0.05f, d.radius = 0.02f, d.restitution = 0.4f, d.friction = 0.6f;
  ASSERT_TRUE(load(fx, shells_ps_blob(d)));
  PlaneTracer ground(0);
  Landings landed;
  fx.setParam(FX_PARAM_RAY_TRACER, &ground);
  fx.setParam(FX_PARAM_SHELL_CB, &landed);
  TMatrix etm = at(0, 1, 0);
  fx.setParam(FX_PARAM_EMITTER_TM, &etm);
  Point3 ev{1, -1, 0};
  fx.setParam(FX_PARAM_VELOCITY, &ev);
  // Spawning takes no data: the shell is made at once from the emitter placement and velocity, so
  // both have to be set before this call.
  fx.setParam(FX_PARAM_SPAWN, nullptr);
  ASSERT_EQ(fx.shellCount, 1);
  float minY = 1, maxAfterTouch = 0;
  bool touched = false;
  // At most 180 updates of 1/60 s, 3 s in all, stay within the 4 s life. The shell read in the
  // condition is therefore still there.
  for (int i = 0; i < 180 && !fx.shells[0].resting; i++)
  {
    fx.update(1 / 60.f);
    ASSERT_EQ(fx.shellCount, 1);
    const ShellRecord &s = fx.shells[0];
    minY = fminf(minY, s.pos.y);
    touched |= s.contact != 0;
    if (touched) maxAfterTouch = fmaxf(maxAfterTouch, s.pos.y);
  }
  EXPECT_GE(ground.calls, 1) << "the first step traces: the cache starts out of reach";
  const ShellRecord &s = fx.shells[0];
  ASSERT_TRUE(s.resting);
  EXPECT_TRUE(s.contact);
  // The lowest height seen over the whole flight is tested, not just the final one, so a dip below
  // the plane between bounces would be caught too.
  EXPECT_GT(minY, -0.05f) << "never through the plane";
  // Coming to rest is reported once. Neither the updates after this point nor the end of the
  // shell's life may report it again, and the first of these is checked below.
  ASSERT_EQ(landed.where.size(), 1u);
  EXPECT_NEAR(landed.where[0].y, 0.02f, 0.05f);
  EXPECT_EQ(landed.mats[0], -1);
  EXPECT_LT(fabsf(s.nextVel.y), 0.2f);

  // At rest: it stays put, spins down by the friction and lies down.
  const Point3 restPos = s.pos;
  // The number of rays so far. A resting shell casts no more, so the count must be the same a
  // second later.
  const int calls = ground.calls;
  for (int i = 0; i < 60; i++)
  {
    const Point3 w = fx.shells[0].angVel;
    fx.update(1 / 60.f);
    ASSERT_EQ(fx.shellCount, 1);
    // The spin is multiplied by the friction of 0.6 in each of these updates, so after five of
    // them about 0.08 of it is left.
    expect_near(fx.shells[0].angVel, w * 0.6f, 1e-6f);
  }
  expect_near(fx.shells[0].pos, restPos, 1e-5f);
  EXPECT_EQ(ground.calls, calls);
  EXPECT_EQ(landed.where.size(), 1u);
  const float *q = fx.shells[0].q;
  // The height component of the shell's z axis after rotation. It goes to 0 as the shell turns
  // from standing to lying.
  const float zy = 2 * (q[1] * q[2] - q[3] * q[0]);
  EXPECT_LT(fabsf(zy), 0.02f) << "its z axis lies in the horizontal plane";

  // Another 4 s is a full life by itself, so the shell must be gone however early it came to rest.
  for (int i = 0; i < 240; i++) fx.update(1 / 60.f);
  EXPECT_EQ(fx.shellCount, 0);
}

TEST_F(ShellsTest, ShellsEndingTogetherGoAndTheOthersKeepTheirOrder)
{
  ShellsPsEffect fx;
  ShellsPsBlobDesc d;
  d.gravity = 0, d.life = 1;
  ASSERT_TRUE(load(fx, shells_ps_blob(d)));
  fx.spawn(at(1, 0, 0), {0, 1, 0});
  fx.spawn(at(2, 0, 0), {0, 1, 0});
  fx.update(0.3f);
  fx.spawn(at(3, 0, 0), {0, 1, 0});
  fx.update(0.3f);
  fx.spawn(at(4, 0, 0), {0, 1, 0});
  fx.spawn(at(5, 0, 0), {0, 1, 0});
  ASSERT_EQ(fx.shellCount, 5);
  // The ages become 1.05, 1.05, 0.75, 0.45 and 0.45 s against a life of 1. Two neighbours end in
  // the same pass, so removing one must not skip the next, and the rest close up without being
  // reordered.
  fx.update(0.45f); // the first two end
  ASSERT_EQ(fx.shellCount, 3);
  EXPECT_EQ(fx.shells[0].pos.x, 3.f);
  EXPECT_EQ(fx.shells[1].pos.x, 4.f);
  EXPECT_EQ(fx.shells[2].pos.x, 5.f);
  fx.update(0.3f);
  ASSERT_EQ(fx.shellCount, 2);
  EXPECT_EQ(fx.shells[0].pos.x, 4.f);
}

// ---- parameters, clones, drawing -------------------------------------------------

TEST_F(ShellsTest, IdsAndClone)
{
  CountedTex tex("shell_tex");
  TexRefCb cb;
  cb.texId = tex.id;
  ShellsPsEffect fx;
  ASSERT_TRUE(load(fx, shells_ps_blob({}), &cb));
  EXPECT_EQ(fx.par.texture, (int)tex.id);
  // Taken as a baseline, so the checks below count just the reference that the clone adds and
  // later gives back.
  const int refs = tex.refs();
  TMatrix tm = TMatrix::IDENT * 4.f, back;
  fx.setParam(FX_PARAM_TM, &tm);
  EXPECT_EQ(fx.tmScale, 4.f);
  EXPECT_EQ(fx.getParam(FX_PARAM_TM, &back), nullptr);
  EXPECT_EQ(back, tm);
  int seed = 3;
  fx.setParam(FX_PARAM_SEED, &seed);
  EXPECT_EQ(fx.par.seed, 3);
  SH3Lighting sh = SH3Lighting::ZERO;
  // The three channels differ so that a mix-up shows: green is read here and blue from the clone
  // further down.
  sh.sh[0] = Color3{1, 2, 3};
  fx.setParam(FX_PARAM_SH3_LIGHTING, &sh);
  EXPECT_EQ(fx.lighting.sh[0].g, 2.f);
  EXPECT_EQ(fx.getParam(FX_PARAM_SH3_LIGHTING, &sh), nullptr);
  EXPECT_EQ(fx.getParam(FX_PARAM_BBOX, nullptr), nullptr);
  EXPECT_EQ(fx.getParam(FX_PARAM_EMITTER, nullptr), nullptr);
  PlaneTracer ground;
  fx.setParam(FX_PARAM_RAY_TRACER, &ground);
  EXPECT_EQ(fx.getParam(FX_PARAM_RAY_TRACER, nullptr), &ground);
  fx.spawn(at(0, 1, 0), {0, 1, 0});
  fx.update(0.1f);

  const int g = g_rnd_seed;
  ShellsPsEffect *c = fx.clone();
  EXPECT_EQ(c->par.seed, (int)((((uint32_t)g * 1103515245u + 12345u) >> 16) & 0x7FFF));
  EXPECT_EQ(tex.refs(), refs + 1);
  // Material and shader are shared between template and clone, while the mesh and the shells are
  // copies. The clone can therefore be updated and deleted on its own.
  EXPECT_EQ(c->material.get(), fx.material.get());
  EXPECT_EQ(c->shader.get(), fx.shader.get());
  EXPECT_NE(c->mesh.verts, fx.mesh.verts);
  EXPECT_EQ(memcmp(c->mesh.verts, fx.mesh.verts, sizeof(ShellMeshVertex) * 3), 0);
  ASSERT_EQ(c->shellCount, 1);
  EXPECT_EQ(memcmp(c->shells, fx.shells, sizeof(ShellRecord)), 0);
  EXPECT_EQ(c->rayTracer, &ground);
  EXPECT_EQ(c->lighting.sh[0].b, 3.f);
  c->update(0.1f);
  delete c;
  EXPECT_EQ(tex.refs(), refs);
}

TEST_F(ShellsTest, ShellsDrawTheirMeshLitIntoTheSharedBuffer)
{
  ShellsPsEffect fx;
  ShellsPsBlobDesc d;
  // Vertex 2 sits at 2 on the y axis, so its distance from the shell tells it from vertex 1 once
  // both have been turned.
  d.verts = {0, 0, 0, 0.25f, 0.5f, 1, 0, 0, 1, 0, 0, 2, 0, 0, 1};
  // The first normal has a length of 2 on purpose. The lighting check below needs it to tell a raw
  // normal from a normalised one.
  d.normals = {0, 0, 2, 0, 0, 1, 1, 0, 0};
  ASSERT_TRUE(load(fx, shells_ps_blob(d)));
  SH3Lighting sh = SH3Lighting::ZERO;
  sh.sh[0] = Color3{0.5f, 0.25f, 2};
  fx.setParam(FX_PARAM_SH3_LIGHTING, &sh);
  fx.spawn(at(10, 0, 0), {0, 1, 0});
  fx.spawn(at(0, 0, 10), {0, 1, 0});
  // A quarter turn about z for the first.
  const float h = sqrtf(0.5f);
  // Half of 90 degrees has a sine and cosine of sqrt(0.5), stored in z and w, so x is turned onto
  // y and y onto -x.
  fx.shells[0].q[0] = 0, fx.shells[0].q[1] = 0, fx.shells[0].q[2] = h, fx.shells[0].q[3] = h;
  fx.shells[1].q[0] = fx.shells[1].q[1] = fx.shells[1].q[2] = fx.shells[1].q[3] = 0; // no rotation: identity

  fake_d3d::calls.clear();
  fx.render(0);
  EXPECT_TRUE(fake_d3d::calls.empty());
  fx.render(2);
  EXPECT_EQ(fake_d3d::calls_of("draw").size(), 1u) << "both shells in one batch";
  // 0.5 is the value given in the shader dump. The variable is global, so other drawing would see
  // whatever the shells left in it.
  EXPECT_EQ(ShaderGlobal::get_real_fast(fx.lightmapScaleVarId), 0.5f) << "restored after drawing";
  DynamicShadersBuffer *buf = ShellsPsEffect::shared_buffer();
  // Shell positions, rotations and lighting are applied while filling the buffer: 2 shells of 3
  // vertices give 6, the first shell in 0 to 2 and the second in 3 to 5.
  ASSERT_EQ(buf->getNumVerts(), 6);
  ASSERT_EQ(buf->getNumFaces(), 2);
  void *p = nullptr;
  ASSERT_TRUE(buf->getVertexBuffer()->lock(0, 0, &p, VBLOCK_READONLY));
  // Copied out before unlocking, since the locked pointer may not be used afterwards.
  std::vector<IslParticleVertex> v((IslParticleVertex *)p, (IslParticleVertex *)p + 6);
  buf->getVertexBuffer()->unlock();
  expect_near(v[0].pos, {10, 0, 0}, 1e-5f);
  expect_near(v[1].pos, {10, 1, 0}, 1e-5f); // x turned onto y
  // The vertex at (0, 2, 0) is turned to (-2, 0, 0) and then moved by 10 along x.
  expect_near(v[2].pos, {8, 0, 0}, 1e-5f);
  expect_near(v[4].pos, {1, 0, 10}, 1e-5f);
  EXPECT_EQ(v[0].u, 0.25f);
  EXPECT_EQ(v[0].v, 0.5f);
  EXPECT_EQ(v[0].normal.u, 0xFF8080FFu) << "z: 0.5, 0.5, 1";
  EXPECT_EQ(v[5].normal.u, 0xFFFF8080u) << "x unturned";
  EXPECT_EQ(v[2].normal.u, 0xFF80FF80u) << "x turned onto y";
  // The colour: the lighting of the turned, unnormalised normal, in bytes.
  auto byte = [](float c) { return c >= 1 ? 255u : c > 0 ? (unsigned)(c * 256) : 0u; };
  for (int i : {0, 2, 5})
  {
    // The normals after rotation: vertex 0 keeps its z of length 2, vertex 2 has x turned onto y,
    // and vertex 5 belongs to the unturned shell.
    const Point3 n = i == 0 ? Point3{0, 0, 2} : i == 2 ? Point3{0, 1, 0} : Point3{1, 0, 0};
    const Color3 c = sh.getDiffuseLighting(n);
    EXPECT_EQ(v[i].color.u, 0xFF000000u | byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b)) << i;
  }
  EXPECT_NE(v[0].color.u, v[5].color.u & 0xFF000000u);
}

TEST_F(ShellsTest, AReloadKeepsTheShellsInFlight)
{
  ShellsPsEffect fx;
  ASSERT_TRUE(load(fx, shells_ps_blob({})));
  fx.spawn(at(0, 1, 0), {1, 0, 0});
  fx.spawn(at(0, 2, 0), {1, 0, 0});
  fx.update(0.1f);
  const std::vector<ShellRecord> before(fx.shells, fx.shells + 2);
  ShellsPsBlobDesc d;
  // The speed is used when a shell is spawned, so the new value must leave the velocities of the
  // two in flight alone.
  d.speed = 9;
  ASSERT_TRUE(load(fx, shells_ps_blob(d)));
  ASSERT_EQ(fx.shellCount, 2);
  EXPECT_EQ(memcmp(before.data(), fx.shells, sizeof(ShellRecord) * 2), 0);
}

// The three classes as the registry makes them, from their blobs.
TEST_F(ShellsTest, TheRegistryMakesLeavesRainAndShells)
{
  register_effect_gameres_factory();
  register_all_common_fx_factories();
  const struct
  {
    const char *name;
    Bytes blob;
  } cases[] = {{"LeavesPs", leaves_ps_blob({})}, {"RainPs", rain_ps_blob({})}, {"ShellsPs", shells_ps_blob({})}};
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.name);
    ParamScriptFactory *f = get_effect_scripts_pool()->getFactoryByName(c.name);
    ASSERT_NE(f, nullptr);
    BaseEffectObject *fx = (BaseEffectObject *)f->createObject();
    LogRecorder log({LOGLEVEL_ERR});
    EXPECT_TRUE(fx->loadParamsData((const char *)c.blob.data(), (int)c.blob.size(), nullptr));
    const char garbage[] = "\x07\x00\x00\x00 not a blob of any class";
    // The first four bytes read as version 7, which none of the three classes accepts. The
    // recorder covers the good load as well, so the one line counted must come from this refusal.
    EXPECT_FALSE(fx->loadParamsData(garbage, sizeof(garbage), nullptr));
    EXPECT_EQ(log.lines().size(), 1u);
    // Cloned after the refused reload, so both objects are in the state an effect is left in by
    // bad data. Updating and drawing them must still work.
    BaseEffectObject *cl = fx->clone();
    for (BaseEffectObject *e : {fx, cl})
    {
      e->update(0.5f);
      e->render(2);
    }
    delete cl;
    delete fx;
  }
  // The list of resource factories outlives the test, so the entry is taken out again before other
  // tests run.
  remove_factory(find_gameres_factory(0x88B7A117u));
}
