// BakedScriptedFx: blobs and their refusal, tracks and their
// interpolation, the three facing modes, meshes through the triangle
// batcher on the recording fake driver, clones and texture references.
// Also the registration of all effect classes.
#include <commonFx/bakedScriptedFx.h>
#include <commonFx/baseEffect.h>
#include <commonFx/fxParams.h>
#include <commonFx/lightFx.h>
#include <commonFx/registerAllFx.h>

#include <gameRes/effectGameRes.h>
#include <shaders/shaderGlobal.h>
#include <testSupport/bakedFxBlobWriter.h>
#include <testSupport/logRecorder.h>

#include "support/fxTestKit.h"

#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>

#include <string>
#include <vector>

using namespace testsupport;

namespace
{
using Fx = BakedScriptedEffect;

// The size goes in as an int taken from the vector, so a shortened vector is all a test needs for
// a cut blob. Without a callback, no texture reference can be resolved.
bool load(Fx &fx, const Bytes &b, BaseParamScriptLoadCB *cb = nullptr)
{
  return fx.loadParamsData((const char *)b.data(), (int)b.size(), cb);
}

void expect_near(const Point3 &a, const Point3 &b, float eps = 1e-5f)
{
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}

// Sets just the time window. With no mesh named the object draws as a quad of two triangles, and
// with no keys it sits at the origin in white.
BakedObjectDesc quad(float start = 0, float end = 1)
{
  BakedObjectDesc o;
  o.startTime = start, o.endTime = end;
  return o;
}

// The vertices lie along x at 0, 1, 2 and so on, so a transformed vertex tells its own index. The
// indices are taken as given and not checked, which lets tests pass ones that are negative or past
// the end.
BakedMeshDesc mesh(int verts, std::vector<int32_t> idx)
{
  BakedMeshDesc m;
  for (int i = 0; i < verts; i++) m.verts.push_back({float(i), 0, 0, 0xFFFFFFFFu, 0.5f, 0.25f, 0});
  m.indices = std::move(idx);
  return m;
}

// The triangles of the indexed draws recorded since the last clear.
int drawn_triangles()
{
  int n = 0;
  for (const std::string &c : fake_d3d::calls_of("drawind"))
  {
    int prim, minv, numv, start, prims;
    // Just the fifth number, the primitive count, is summed. The four before it are parsed to get
    // there, and a line that does not yield all five adds nothing.
    if (sscanf(c.c_str(), "drawind(%d, %d, %d, %d, %d", &prim, &minv, &numv, &start, &prims) == 5) n += prims;
  }
  return n;
}

class BakedDraw : public FxRendererTest
{
};
} // namespace

// One effect is loaded well once and then faces every bad blob in turn, so damage done by one
// failed load would also show in the cases after it.
TEST(BakedLoad, BadBlobsFailWithOneErrorAndLeaveTheEffectAsItWas)
{
  CountedTex held("baked_tex");
  const int base = held.refs();
  // The smallest blob that uses every kind of reference: one triangle, one texture in the first of
  // four slots, mesh 0 and a shader number. Each case spoils one thing in it.
  auto good = []
  {
    BakedFxBlobDesc d;
    d.meshes = {mesh(3, {0, 1, 2})};
    BakedObjectDesc o = quad();
    o.textures = {0, -1, -1, -1};
    o.mesh = 0;
    o.shader = 4;
    d.objects = {o};
    return d;
  };
  // `spoil` edits the description before it is written; `cut` is the number of bytes taken off the
  // end of the finished blob.
  struct Case
  {
    const char *what;
    std::function<void(BakedFxBlobDesc &)> spoil;
    size_t cut;
  } cases[] = {
      {"class version 3", [](BakedFxBlobDesc &d) { d.classVersion = 3; }, 0},
      {"shader list version 2", [](BakedFxBlobDesc &d) { d.shaderListVersion = 2; }, 0},
      {"mesh list version 2", [](BakedFxBlobDesc &d) { d.meshListVersion = 2; }, 0},
      {"object list version 1", [](BakedFxBlobDesc &d) { d.objectListVersion = 1; }, 0},
      {"index past the vertices", [](BakedFxBlobDesc &d) { d.meshes[0].indices[2] = 3; }, 0},
      {"negative index", [](BakedFxBlobDesc &d) { d.meshes[0].indices[0] = -1; }, 0},
      {"65537 vertices",
       [](BakedFxBlobDesc &d) {
         // The three indices stay valid, so the vertex count alone can be refused. It is one more
         // than the 65536 vertices a 16-bit index can reach.
         d.meshes[0] = mesh(65537, {0, 1, 2});
       },
       0},
      {"shader past the list", [](BakedFxBlobDesc &d) { d.objects[0].shader = 0x105; }, 0},
      {"mesh past the list", [](BakedFxBlobDesc &d) { d.objects[0].mesh = 1; }, 0},
      {"mesh below -1", [](BakedFxBlobDesc &d) { d.objects[0].mesh = -2; }, 0},
      {"cut in the key tracks",
       [](BakedFxBlobDesc &d) {
         d.objects[0].pos = {{0, 0, 0, 0}};
       },
       4},
      {"cut in the object", [](BakedFxBlobDesc &) {}, 4},
      {"a shader class the shaders lack", [](BakedFxBlobDesc &d) { d.shaders = {"no_such_particles"}; }, 0},
  };
  Fx fx;
  TexRefCb cb;
  cb.texId = held.id;
  ASSERT_TRUE(load(fx, baked_fx_blob(good()), &cb));
  EXPECT_EQ(held.refs(), base + 1);
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    BakedFxBlobDesc d = good();
    // The bad blob has two objects and the loaded effect has one, so the object count below would
    // read 2 if a failed load had already swapped in its list.
    d.objects.push_back(quad());
    c.spoil(d);
    Bytes b = baked_fx_blob(d);
    b.resize(b.size() - c.cut);
    LogRecorder log({LOGLEVEL_ERR});
    EXPECT_FALSE(load(fx, b, &cb));
    EXPECT_EQ(log.texts(LOGLEVEL_ERR).size(), 1u);
    EXPECT_EQ(fx.objects.size(), 1u);
    EXPECT_EQ(held.refs(), base + 1) << "the failed load's references given back";
  }
  {
    Fx *c = fx.clone();
    EXPECT_EQ(held.refs(), base + 2) << "a clone holds its own";
    delete c;
  }
  ASSERT_TRUE(load(fx, baked_fx_blob(BakedFxBlobDesc{}), &cb));
  EXPECT_EQ(held.refs(), base) << "a reload gives back the old references";
}

// Every byte is blended, rounded half up and clamped to 0..255, also where
// the time before the first key extrapolates below 0 and above 255.
TEST(BakedTracks, ColourBytesRoundAndClampAtEveryFraction)
{
  // From low byte to high, the pairs are 01 to 7E, 7F to 80, FF to 00 and 00 to FF: a rise, a step
  // of one where rounding decides, and both full-range directions.
  const uint32_t ka = 0x00FF7F01u, kb = 0xFF00807Eu;
  BakedFxBlobDesc d;
  BakedObjectDesc o = quad(0, 100);
  o.color = {{ka, 1}, {kb, 1.75f}};
  d.objects = {o};
  Fx fx;
  ASSERT_TRUE(load(fx, baked_fx_blob(d)));
  Fx::Frame f;
  // Steps of 1/64 add up exactly in a float, so the times 1 and 1.75 are hit exactly, at steps 64
  // and 112. The last step checked is at 119/64, past the final key.
  for (int step = 0; step < 120; step++)
  {
    ASSERT_TRUE(fx.placeObject(fx.objects[0], f));
    // Before the first key the fraction is negative: at time 0 it is -1 / 0.75 = -1.333. From the
    // last key on, the expected colour is that key's own.
    const float t = fx.time, frac = t >= 1.75f ? 0 : (t - 1) / 0.75f;
    uint32_t want = frac == 0 ? (t >= 1.75f ? kb : ka) : 0;
    for (int sh = 0; frac != 0 && sh < 32; sh += 8)
    {
      const float ca = float((ka >> sh) & 0xFF), cb = float((kb >> sh) & 0xFF);
      // At time 0 the bytes come to -165.7, 125.7, 595 and -340, which round and clamp to 00, 7E,
      // FF and 00, so the colour wanted is 0x00FF7E00.
      const float c = floorf(ca + frac * (cb - ca) + 0.5f);
      want |= (c >= 255.f ? 255u : c > 0.f ? uint32_t(c) : 0u) << sh;
    }
    EXPECT_EQ(f.color.u, want) << "at " << t;
    fx.update(1.f / 64);
  }
}

TEST(BakedTracks, KeysWindowsAndInterpolation)
{
  BakedFxBlobDesc d;
  BakedObjectDesc a = quad(1, 2);
  a.pos = {{5, 6, 7, 0}}; // one key: held for the whole window
  BakedObjectDesc b = quad(0, 4);
  b.pos = {{0, 0, 0, 0}, {2, 4, 6, 2}, {2, 4, 6, 4}};
  b.scale = {{2, 2, 2, 0}};
  b.color = {{0xFF000000u, 0}, {0x00FF0080u, 2}};
  BakedObjectDesc c = quad(0, 1);
  // At time 0 the first two keys span no time, so a plain division by their distance would be by
  // zero.
  c.pos = {{1, 1, 1, 0.5f}, {3, 3, 3, 0.5f}, {9, 9, 9, 1}}; // equal key times
  d.objects = {a, b, c};
  Fx fx;
  ASSERT_TRUE(load(fx, baked_fx_blob(d)));
  Fx::Frame f;
  EXPECT_FALSE(fx.placeObject(fx.objects[0], f)) << "before its start";
  ASSERT_TRUE(fx.placeObject(fx.objects[2], f));
  EXPECT_EQ(f.pos, (Point3{1, 1, 1})) << "a zero-length interval takes key k";
  EXPECT_EQ(f.color.u, 0xFFFFFFFFu) << "no colour keys: white";

  fx.update(1);
  ASSERT_TRUE(fx.placeObject(fx.objects[1], f));
  // Time 1 is half way between the keys at 0 and 2. The single scale key of 2 is held, which makes
  // the x axis 2 long.
  expect_near(f.pos, {1, 2, 3});
  expect_near(f.x, {2, 0, 0});
  // Half way from (a 255, r 0, g 0, b 0) to (a 0, r 255, g 0, b 128), per byte.
  EXPECT_EQ(f.color.u, 0x80800040u);
  ASSERT_TRUE(fx.placeObject(fx.objects[0], f));
  EXPECT_EQ(f.pos, (Point3{5, 6, 7}));
  ASSERT_TRUE(fx.placeObject(fx.objects[2], f));
  // Time 1 is both the last key and the end of the window, so the object is still placed and has
  // moved past the two equal keys.
  EXPECT_EQ(f.pos, (Point3{9, 9, 9}));

  fx.update(1);
  ASSERT_TRUE(fx.placeObject(fx.objects[0], f)) << "the end time is inside";
  // This object was last placed at time 1, yet its cursor now stands on the key at time 2: the
  // update moves cursors, not the placing.
  EXPECT_EQ(fx.objects[1].cursors[0], 1);
  fx.update(0.001f);
  EXPECT_FALSE(fx.placeObject(fx.objects[0], f));
  fx.update(10);
  EXPECT_EQ(fx.objects[1].cursors[0], 2) << "a cursor stops at the last key";
}

TEST(BakedTracks, RotationsBlendTheShortWay)
{
  const float h = sqrtf(0.5f);
  // The fields are x, y, z, w and time. A quaternion and its negative are the same turn, and
  // blending them without flipping one would reach zero length at one half.
  const Fx::RotKey id{0, 0, 0, 1, 0}, neg{0, 0, 0, -1, 1}, z90{0, 0, h, h, 1};
  for (float f : {0.f, 0.3f, 0.5f, 0.8f, 1.f})
  {
    float q[4];
    Fx::blendRotation(id, id, f, q);
    EXPECT_EQ(q[3], 1.f) << f;
    Fx::blendRotation(id, neg, f, q);
    EXPECT_NEAR(q[3], 1.f, 1e-6f) << "the opposite key is the same turn: " << f;
  }
  float q[4];
  Fx::blendRotation(id, z90, 0.5f, q);
  EXPECT_NEAR(q[2], sinf(float(M_PI / 8)), 1e-6f) << "half way: 45 degrees about z";
  EXPECT_NEAR(q[3], cosf(float(M_PI / 8)), 1e-6f);
  Fx::blendRotation(id, z90, 0.25f, q);
  // A plain normalised linear blend would give about 0.377 radians here against 0.393, outside
  // this tolerance, so the blend has to correct its speed along the way.
  EXPECT_NEAR(atan2f(q[2], q[3]) * 2, float(M_PI / 8), 2e-3f) << "close to the even spin";
}

TEST_F(BakedDraw, ShaderNumbersAndTheThreeFacingModes)
{
  BakedFxBlobDesc d;
  d.shaders = {"atest_particles"};
  const float h = sqrtf(0.5f);
  BakedObjectDesc cam = quad(), world = quad(), up = quad();
  // Low byte 5 picks the first name in the blob's shader list, and the load swaps it for the
  // number that name is registered under. The bits above it choose the facing: 0x100 for the
  // camera, 0x200 for turning about the object's own Y, none for the world.
  cam.shader = 0x105;
  world.shader = 3;
  up.shader = 0x200;
  for (BakedObjectDesc *o : {&cam, &world, &up}) o->rot = {{0, 0, h, h, 0}}; // 90 degrees about z
  up.pos = {{0, 0, 5, 0}};
  d.objects = {cam, world, up};
  Fx fx;
  ASSERT_TRUE(load(fx, baked_fx_blob(d)));
  // Registering the name again yields the number the load got, so the test needs no fixed value
  // for it.
  const int custom = EffectsInterface::registerStdParticleCustomShader("atest_particles", true);
  EXPECT_EQ(fx.objects[0].shader, 0x100 | custom);
  EXPECT_EQ(fx.objects[1].shader, 3);

  TMatrix m = TMatrix::IDENT;
  m.setcol(0, 2, 0, 0), m.setcol(1, 0, 2, 0), m.setcol(2, 0, 0, 2);
  m.setcol(3, 1, 0, 0);
  fx.setParam(FX_PARAM_TM, &m);
  EXPECT_EQ(fx.scale, 2.f);
  grs_cur_view.itm = TMatrix::IDENT;
  grs_cur_view.itm.setcol(0, 0, 0, -1), grs_cur_view.itm.setcol(2, 1, 0, 0); // the camera looks along +x
  grs_cur_view.pos = {-10, 0, 5};

  Fx::Frame f;
  ASSERT_TRUE(fx.placeObject(fx.objects[1], f));
  expect_near(f.pos, {1, 0, 0});
  expect_near(f.x, {0, 2, 0}); // world-aligned: turned, then the effect's matrix
  ASSERT_TRUE(fx.placeObject(fx.objects[0], f));
  expect_near(f.x, grs_cur_view.itm % Point3{0, 1, 0} * 2); // camera-facing: through the view
  ASSERT_TRUE(fx.placeObject(fx.objects[2], f));
  // The position (0, 0, 5) is doubled by the effect's matrix and then shifted by 1 along x.
  expect_near(f.pos, {1, 0, 10});
  expect_near(f.y, {-2, 0, 0});
  // (P - eye) = (11, 0, 5) crossed with Y = (-2, 0, 0), made unit and scaled by 2.
  expect_near(f.x, Point3{0, -1, 0} * 2);
  // With x = (0, -2, 0) and y = (-2, 0, 0) the cross product is (0, 0, -4), so z comes out as (0,
  // 0, -2).
  expect_near(f.z, normalize(f.x % f.y) * 2);
  // The current view is a global, so it is put back to identity for the tests that run after this
  // one.
  grs_cur_view = {};
  grs_cur_view.tm = grs_cur_view.itm = TMatrix::IDENT;
}

TEST_F(BakedDraw, QuadsAndMeshesGoThroughTheTriangleBatcher)
{
  BakedFxBlobDesc d;
  // The seventh index starts a triangle it cannot finish and has to be dropped.
  d.meshes = {mesh(4, {0, 1, 2, 2, 3, 0, 1})}; // 7 indices: 2 triangles
  // The third object's window opens at 5 while the effect is still at time 0, so its mesh must add
  // no triangles to the count.
  BakedObjectDesc q = quad(), m = quad(), later = quad(5, 6);
  m.mesh = 0;
  m.pos = {{0, 0, 3, 0}};
  m.color = {{0x11223344u, 0}};
  later.mesh = 0;
  d.objects = {q, m, later};
  Fx fx;
  ASSERT_TRUE(load(fx, baked_fx_blob(d)));
  fake_d3d::calls.clear();
  fx.render(1);
  EXPECT_EQ(drawn_triangles(), 0) << "only pass 2 draws";
  fx.render(2);
  EXPECT_EQ(drawn_triangles(), 4) << "a quad's two and the mesh's two";
  ASSERT_GE(Fx::meshVerts.size(), 4u);
  // Vertex 3 lies at x = 3 and the object's position adds 3 along z. The mesh is white, so the
  // object's colour arrives unchanged.
  EXPECT_EQ(Fx::meshVerts[3].pos, (Point3{3, 0, 3}));
  EXPECT_EQ(Fx::meshVerts[3].color.u, 0x11223344u);
  EXPECT_EQ(Fx::meshVerts[3].u, 0.5f);
}

TEST(BakedParams, MatrixAndColourMultiplier)
{
  Fx fx;
  Color3 c{0.5f, 0.25f, 2}, got{};
  fx.setParam(FX_PARAM_COLOR_MULT, &c);
  EXPECT_EQ(fx.getParam(FX_PARAM_COLOR_MULT, &got), &got);
  EXPECT_EQ(got.b, 2.f);
  EXPECT_EQ(fx.getParam(FX_PARAM_COLOR_MULT, nullptr), nullptr);
  TMatrix m = TMatrix::IDENT, out;
  m.setcol(0, 0, 3, 4);
  fx.setParam(FX_PARAM_TM, &m);
  // Unlike the colour multiplier, the matrix is written to the caller's buffer while the call
  // returns null, so a caller cannot take null to mean that nothing was written.
  EXPECT_EQ(fx.getParam(FX_PARAM_TM, &out), nullptr);
  EXPECT_EQ(out, m);
  // Column 0 is (0, 3, 4), of length 5, while the other two stay at length 1: the scale is read
  // from the first column and is no average.
  EXPECT_EQ(fx.scale, 5.f);
}

TEST(RegisterAllFx, NineteenClassesFoundInAnyCaseOnceEach)
{
  register_effect_gameres_factory();
  EXPECT_EQ(register_all_common_fx_factories(), -1) << "no shaders loaded: no softness variable";
  EXPECT_EQ(softness_distance_var_id, -1);
  ParamScriptsPool *pool = get_effect_scripts_pool();
  ASSERT_NE(pool, nullptr);
  const char *names[] = {"AnimPlanesFx", "BakedScriptedFx", "BloodPs",     "Blood2Ps",    "CompoundPs",
                         "FlowPs",       "InsectsPs",       "LeavesPs",    "LensFlareFx", "RainPs",
                         "TrailFlowFx",  "TrailFx",         "ShellsPs",    "FlareFx",     "EmitterFlowPs",
                         "FlowPs2",      "AnimPlanes2Fx",   "LightningFx", "LightFx"};
  for (const char *n : names)
  {
    // Both spellings must lead to the same factory, and the factory still reports its name in the
    // original case.
    std::string lower = n, upper = n;
    for (char &ch : lower) ch = (char)tolower(ch);
    for (char &ch : upper) ch = (char)toupper(ch);
    ParamScriptFactory *f = pool->getFactoryByName(lower.c_str());
    ASSERT_NE(f, nullptr) << n;
    EXPECT_EQ(pool->getFactoryByName(upper.c_str()), f);
    EXPECT_STREQ(f->getClassName(), n);
  }
  const int count = pool->factoryCount();
  register_all_common_fx_factories();
  EXPECT_EQ(pool->factoryCount(), count) << "a second call adds nothing";

  // The light is a class of its own: a one-byte blob is no light.
  BaseParamScript *p = pool->getFactoryByName("LightFx")->createObject();
  EXPECT_NE(dynamic_cast<LightEffect *>(p), nullptr);
  LogRecorder log({LOGLEVEL_ERR});
  EXPECT_FALSE(p->loadParamsData("x", 1, nullptr));
  delete p;
}

TEST_F(BakedDraw, RegistrationLooksUpTheSoftnessVariable)
{
  register_effect_gameres_factory();
  const int id = register_all_common_fx_factories();
  EXPECT_NE(id, -1);
  EXPECT_EQ(id, VariableMap::getVariableId("softness_distance"));
  // Registration stores the id in a global. Resetting it keeps an id that belongs to this
  // fixture's shaders from outliving them.
  softness_distance_var_id = -1;
}
