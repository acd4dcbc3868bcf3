// FlareFx: its 92-byte blob, the cone and depth fades, the smallest screen
// size, the camera offset, its parameters, its texture references and its
// drawing in passes 2 and 5.
#include <commonFx/flareFx.h>
#include <commonFx/fxParams.h>

#include <3d/curView.h>
#include <3d/drv3d.h>
#include <libFx/effectsInterface.h>
#include <testSupport/fakeDrv3d.h>
#include <testSupport/flareLightBlobWriter.h>
#include <testSupport/logRecorder.h>

#include "support/blobFaults.h"
#include "support/flareView.h"
#include "support/fxTestKit.h"

#include <gtest/gtest.h>

#include <math.h>

#include <string>
#include <vector>

using namespace testsupport;

namespace
{
bool load(FlareFxEffect &fx, const Bytes &b, BaseParamScriptLoadCB *cb = nullptr)
{
  return fx.loadParamsData((const char *)b.data(), (int)b.size(), cb);
}

void camera()
{
  fake_d3d::reset();
  flare_test_view();
}

// A flare at depth z whose z axis leans `deg` degrees away from the camera.
TMatrix placed(float z, float deg, float scale = 1)
{
  // The lean is turned from degrees to radians. At 0 degrees the z axis is (0, 0, -1), pointing
  // from the flare back to the camera; at 90 it would be (1, 0, 0), side on. The scale touches the
  // x axis alone, so a scale of 0 gives a flare with no x axis to take its size from.
  const float a = deg * 3.14159265f / 180;
  TMatrix tm = TMatrix::IDENT;
  tm.setcol(0, scale, 0, 0);
  tm.setcol(2, sinf(a), 0, -cosf(a));
  tm.setcol(3, 0, 0, z);
  return tm;
}
} // namespace

TEST(FlareFx, ConeDepthAndScreenSizeShapeTheQuad)
{
  // One flare and the quad expected from it. The colour and half size are compared only when drawn
  // is true, so the refused cases leave them 0.
  struct Case
  {
    const char *what;
    FlareFxBlobDesc d;
    float z, deg;
    bool drawn;
    unsigned color;
    float halfSize;
  };
  FlareFxBlobDesc base; // inner 30, outer 90: half-angles of 15 and 45 degrees
  base.fadeNear = 100, base.fadeFar = 200, base.size = 2;
  // Each variant starts from a copy of base, so a case differs from it just in the fields its
  // function sets.
  auto with = [&](auto f)
  {
    FlareFxBlobDesc d = base;
    f(d);
    return d;
  };
  // The fades are linear: 30 degrees lies halfway from 15 to 45, and depth 150 halfway from 100 to
  // 200, so both give 0.5, which packs as 0x80 in all four channels. The smallest screen size
  // grows with depth: 0.1 x 80 = 8 replaces the size 2. A flare faded out by distance still builds
  // a quad, with colour 0, while one outside its cone or behind the camera builds none.
  const std::vector<Case> cases = {
      {"straight at the camera: full colour", base, 50, 0, true, 0xFFFFFFFFu, 2},
      {"halfway between inner and outer: halved", base, 50, 30, true, 0x80808080u, 2},
      {"just past the outer half-angle: not drawn", base, 50, 45.1f, false, 0, 0},
      {"beyond it", base, 50, 60, false, 0, 0},
      {"180 degrees: the front half-space", with([](auto &d) { d.innerAngle = d.outerAngle = 180; }), 50, 89, true, 0xFFFFFFFFu,
       2},
      {"400 degrees: capped at pi, all round", with([](auto &d) { d.innerAngle = d.outerAngle = 400; }), 50, 170, true,
       0xFFFFFFFFu, 2},
      {"at fadeNear: no fade", base, 100, 0, true, 0xFFFFFFFFu, 2},
      {"halfway to fadeFar", base, 150, 0, true, 0x80808080u, 2},
      {"at fadeFar: faded out", base, 200, 0, true, 0, 2},
      {"beyond fadeFar: black and transparent", base, 300, 0, true, 0, 2},
      {"equal fade distances: no fade", with([](auto &d) { d.fadeNear = d.fadeFar = 100; }), 150, 0, true, 0xFFFFFFFFu, 2},
      {"far away keeps the smallest screen size", with([](auto &d) { d.minScreenSize = 0.1f, d.fadeFar = 1000; }), 80, 0, true,
       0xFFFFFFFFu, 8},
      {"behind the camera", base, -50, 0, false, 0, 0},
      {"nearer than the camera offset", with([](auto &d) { d.cameraOffset = 60; }), 50, 0, false, 0, 0},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    camera();
    FlareFxEffect fx;
    ASSERT_TRUE(load(fx, flare_fx_blob(c.d)));
    TMatrix tm = placed(c.z, c.deg);
    fx.setParam(FX_PARAM_TM, &tm);
    StandardFxParticle q{};
    ASSERT_EQ(fx.buildQuad(q), c.drawn);
    // A refused quad has no contents to compare.
    if (!c.drawn) continue;
    EXPECT_EQ(q.color.u, c.color);
    EXPECT_NEAR(q.xAxis.x, c.halfSize, 1e-4f);
    // The quad's y axis points down, hence the minus sign.
    EXPECT_NEAR(q.yAxis.y, -c.halfSize, 1e-4f);
    EXPECT_EQ(q.sortKey, 1.f);
    EXPECT_EQ(q.dUx, 1.f);
    EXPECT_EQ(q.dVy, 1.f);
  }

  // In memory the angles are half-angles in radians.
  FlareFxEffect fx;
  // These two checks pick their blobs by position in the list, so a case inserted above them
  // shifts what they load. Case 4 is the 180-degree cone, whose half is pi / 2; case 5 asks for
  // 400 degrees, whose half of 200 is cut to pi.
  ASSERT_TRUE(load(fx, flare_fx_blob(cases[4].d)));
  EXPECT_NEAR(fx.params.outerAngle, 3.14159265f / 2, 1e-6f);
  ASSERT_TRUE(load(fx, flare_fx_blob(cases[5].d)));
  EXPECT_NEAR(fx.params.outerAngle, 3.14159265f, 1e-6f);
}

TEST(FlareFx, OffsetZeroAxisAndColourMultiplier)
{
  camera();
  FlareFxBlobDesc d;
  d.cameraOffset = 4, d.minScreenSize = 0.05f, d.fadeFar = 1000, d.color = 0xFF4080C0u;
  FlareFxEffect fx;
  ASSERT_TRUE(load(fx, flare_fx_blob(d)));
  // The third argument makes the x axis zero, so the smallest screen size alone decides the half
  // size. It is worked from the depth before the camera offset: 0.05 x 40 = 2, where the moved
  // depth of 36 would give 1.8.
  TMatrix tm = placed(40, 0, 0);
  fx.setParam(FX_PARAM_TM, &tm);
  Color4 mult{0.5f, 1, 1, 1};
  fx.setParam(FX_PARAM_COLOR4_MULT, &mult);
  StandardFxParticle q{};
  ASSERT_TRUE(fx.buildQuad(q));
  EXPECT_NEAR(q.pos.z, 36, 1e-4f) << "moved 4 units towards the camera";
  EXPECT_NEAR(q.xAxis.x, 2, 1e-4f) << "a zero x axis, yet 40 x 0.05 on screen";
  // Red is 0x40 / 255 x 0.5 x 256 = 32.1, cut to 32. Green has a multiplier of 1 and comes back as
  // its own 0x80.
  EXPECT_EQ(q.color.r(), (unsigned)(0x40 / 255.f * 0.5f * 256));
  EXPECT_EQ(q.color.g(), 0x80u);

  Color4 back{};
  EXPECT_EQ(fx.getParam(FX_PARAM_COLOR4_MULT, &back), &back);
  EXPECT_EQ(back.r, 0.5f);
  EXPECT_EQ(fx.getParam(FX_PARAM_COLOR4_MULT, nullptr), nullptr);
  TMatrix out = TMatrix::IDENT;
  // This query answers null although it does fill the matrix, so a caller can't take the return
  // value as a sign that nothing was written.
  EXPECT_EQ(fx.getParam(FX_PARAM_TM, &out), nullptr);
  EXPECT_EQ(out.getcol(3).z, 40.f);
  EXPECT_EQ(fx.getParam(FX_PARAM_BBOX, nullptr), nullptr);
  EXPECT_EQ(fx.getParam(FX_PARAM_EMITTER, nullptr), nullptr);
}

class FlareDraw : public FxRendererTest
{
};

TEST_F(FlareDraw, PassTwoDrawsItsOwnBatchPassFiveTheCallersAndTexturesAreCounted)
{
  camera();
  CountedTex tex("flare_tex");
  TexRefCb cb;
  cb.texId = tex.id;
  FlareFxBlobDesc d;
  d.textureRef = 0, d.lightingPower = 2;
  FlareFxEffect *fx = new FlareFxEffect;
  ASSERT_TRUE(load(*fx, flare_fx_blob(d), &cb));
  EXPECT_EQ(tex.refs(), 1);
  int id = 0;
  EXPECT_EQ(fx->getParam(FX_PARAM_TEXTURE, &id), (void *)(intptr_t)tex.id);
  EXPECT_EQ(id, (int)tex.id);
  TMatrix tm = placed(50, 0);
  fx->setParam(FX_PARAM_TM, &tm);
  // A clone takes a texture reference of its own and gives it back when deleted, so the count goes
  // 1, 2, 1.
  FlareFxEffect *c = fx->clone();
  EXPECT_EQ(tex.refs(), 2);
  delete c;
  EXPECT_EQ(tex.refs(), 1);
  // A reload gives back the old reference before keeping the new one.
  ASSERT_TRUE(load(*fx, flare_fx_blob(d), &cb));
  EXPECT_EQ(tex.refs(), 1);
  c = fx->clone();

  fake_d3d::calls.clear();
  // Passes other than 2 and 5 must leave the driver untouched.
  for (unsigned pass : {0u, 1u, 3u, 4u, 6u, 7u, 8u}) fx->render(pass);
  EXPECT_TRUE(fake_d3d::calls_of("draw").empty());
  fx->render(2);
  // Indexed and plain draws are added up, so the check holds whichever of the two the renderer
  // uses for a quad.
  EXPECT_EQ(fake_d3d::calls_of("drawind").size() + fake_d3d::calls_of("draw(").size(), 1u);
  fake_d3d::calls.clear();
  // Pass 5 relies on the caller's start and end: both quads wait in the batch, and the end sends
  // them out in a single draw.
  EffectsInterface::startStdRender();
  c->render(5);
  c->render(5);
  EXPECT_TRUE(fake_d3d::calls_of("draw").empty()) << "pass 5 leaves its quads in the batch";
  EffectsInterface::endStdRender();
  EXPECT_EQ(fake_d3d::calls_of("drawind").size() + fake_d3d::calls_of("draw(").size(), 1u);

  delete c;
  delete fx;
  // The material drawn with holds the texture until the renderer closes it.
  EffectsInterface::shutdown();
  EXPECT_EQ(tex.refs(), 0);
}

TEST(FlareFx, BadBlobsFailWithOneErrorAndKeepTheFlare)
{
  const Bytes good = flare_fx_blob({});
  ASSERT_EQ(good.size(), (size_t)FlareFxEffect::BLOB_SIZE);
  auto with = [](auto f)
  {
    FlareFxBlobDesc d;
    f(d);
    return flare_fx_blob(d);
  };
  std::vector<BlobFault> cases = {
      {"class", "unsupported version 0 (expected 1)", with([](FlareFxBlobDesc &d) { d.classVersion = 0; })},
      {"params", "unsupported version 2 (expected 3)", with([](FlareFxBlobDesc &d) { d.paramsVersion = 2; })},
      {"shader", "unsupported version 5 (expected 6)", with([](FlareFxBlobDesc &d) { d.shaderVersion = 5; })},
  };
  add_cuts(cases, good, 4);
  // The size 7 marks the flare loaded first. Finding it again after a refused blob shows that the
  // failed load left the parameters alone.
  FlareFxBlobDesc keep;
  keep.size = 7;
  expect_refused<FlareFxEffect>(
      cases, [&](FlareFxEffect &fx) { return load(fx, flare_fx_blob(keep)); },
      [](FlareFxEffect &fx, const Bytes &b) { return load(fx, b); },
      [](const FlareFxEffect &fx) { EXPECT_EQ(fx.params.size, 7.f); });
}
