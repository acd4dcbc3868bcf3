// Lens-flare occlusion on screen: two flares test their lights with real
// samples-passed queries on the fixture's Xvfb with Mesa, one in the open
// and one behind a quad drawn into the depth buffer first. The open light
// reads (nearly) all 14 points of its pattern, the hidden one (nearly) none.
#include <gtest/gtest.h> // before Xlib, whose macros clash with it

#include "../support/fxDisplay.h"

#include <commonFx/fxParams.h>
#include <commonFx/lensFlareFx.h>

#include <3d/curView.h>
#include <3d/d3dResource.h>
#include <3d/drv3dQueries.h>
#include <3d/drv3d.h>
#include <kernel/log.h>
#include <libFx/effectsInterface.h>
#include <math/matrix.h>
#include <shaders/shaderBinDump.h>
#include <shaders/shaderVdecl.h>
#include <testSupport/flareLightBlobWriter.h>
#include <testSupport/logRecorder.h>
#include <testSupport/screenPixels.h>

#include <vector>

using namespace testsupport;

namespace
{
enum
{
  W = 320,
  H = 240,
};

struct Vertex
{
  float x, y, z;
  unsigned color;
};
const float IDENTITY[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

bool load(LensFlareFxEffect &fx, const Bytes &b)
{
  return fx.loadParamsData((const char *)b.data(), (int)b.size(), nullptr);
}
} // namespace

TEST(LensFlareQuery, AnOpenLightIsSeenAndAHiddenOneIsNot)
{
  FxDisplay display;
  ASSERT_NO_FATAL_FAILURE(display.openWindow("lens flare query"));
  LogRecorder log({LOGLEVEL_ERR, LOGLEVEL_WARN});
  ASSERT_NO_FATAL_FAILURE(display.startRenderer());
  ASSERT_TRUE(LensFlareFxEffect::createVisTestVBuf());

  // The camera at the origin looking along +z; clip w is the depth and the
  // depth reads 1 - 1/z: a light at 10 lies at 0.9, farther than 0.5.
  TMatrix4 proj = TMatrix4::ZERO;
  proj.m[0][0] = proj.m[1][1] = 1;
  proj.m[2][2] = 1, proj.m[2][3] = 1, proj.m[3][2] = -1;
  d3d::settm(TM_WORLD, TMatrix::IDENT);
  d3d::settm(TM_VIEW, TMatrix::IDENT);
  d3d::settm(TM_PROJ, &proj);
  grs_cur_view.tm = grs_cur_view.itm = TMatrix::IDENT;
  grs_cur_view.pos = {0, 0, 0};

  {
    LensFlareBlobDesc d;
    d.elements.resize(1);
    d.occlusionTestSize = 0.5f;
    LensFlareFxEffect open, hidden;
    ASSERT_TRUE(load(open, lens_flare_blob(d)));
    ASSERT_TRUE(load(hidden, lens_flare_blob(d)));
    TMatrix tm = TMatrix::IDENT;
    tm.setcol(3, 5, 0, 10); // on screen at x 0.5
    open.setParam(FX_PARAM_TM, &tm);
    tm.setcol(3, 0, 0, 10); // at the centre, behind the quad
    hidden.setParam(FX_PARAM_TM, &tm);

    // The quad in clip space (the debug program under the identity): the
    // middle fifth of the screen across, at depth 0.5.
    Vertex quad[6] = {{-0.2f, -0.5f, 0.5f, 0xFF808080u}, {0.2f, -0.5f, 0.5f, 0xFF808080u}, {0.2f, 0.5f, 0.5f, 0xFF808080u},
                      {-0.2f, -0.5f, 0.5f, 0xFF808080u}, {0.2f, 0.5f, 0.5f, 0xFF808080u},  {-0.2f, 0.5f, 0.5f, 0xFF808080u}};
    Vbuffer *vb = d3d::create_vb(sizeof(quad), 0, "occluder");
    ASSERT_NE(vb, nullptr);
    ASSERT_TRUE(vb->updateData(0, sizeof(quad), quad, 0));
    const int dp = d3d::get_debug_program();
    ASSERT_GE(dp, 0) << d3d::get_last_error();

    std::vector<float> seenOpen, seenHidden;
    for (int frame = 0; frame < 8; frame++)
    {
      // The visibility pattern leaves colour and depth writes off.
      d3d::writemask(0xF);
      d3d::setzwrite(true);
      d3d::setview(0, 0, W, H, 0, 1);
      d3d::clearview(CLEAR_TARGET | CLEAR_ZBUFFER, E3DCOLOR{0xFF202020u}, 1, 0);
      d3d::set_program(dp);
      d3d::set_vs_const(0, IDENTITY, 4);
      d3d::setvdecl(d3d::get_program_vdecl(dp));
      d3d::setvsrc_ex(0, vb, 0, sizeof(Vertex));
      d3d::setcull(CULL_NONE);
      d3d::setzenable(true);
      d3d::setzfunc(CMPF_LESSEQUAL);
      d3d::setablend(false);
      ASSERT_TRUE(d3d::draw(PRIM_TRILIST, 0, 2, 0)) << d3d::get_last_error();
      for (LensFlareFxEffect *fx : {&open, &hidden})
      {
        fx->update(1.f / 30);
        fx->render(7);
      }
      if (frame == 7)
      {
        ScreenPixels px;
        px.p = d3d::capture_screen(px.w, px.h, px.stride);
        ASSERT_NE(px.p, nullptr) << d3d::get_last_error();
        EXPECT_EQ(px.at(W / 2, H / 2), 0x808080u) << "the quad in the middle";
        EXPECT_EQ(px.at(W * 3 / 4, H / 2), 0x202020u) << "the open light's pattern leaves no colour";
        d3d::release_capture_buffer();
      }
      seenOpen.push_back(open.visibility[0]);
      seenHidden.push_back(hidden.visibility[0]);
      d3d::update_screen(true);
    }
    // Each result arrives within four frames of its test.
    EXPECT_GE(seenOpen.back(), 0.9f) << "open light";
    EXPECT_LE(seenOpen.back(), 1.f);
    EXPECT_LE(seenHidden.back(), 0.1f) << "light behind the quad";
    EXPECT_NE(open.queries[0], 0u);
    EXPECT_NE(hidden.queries[0], 0u);
    vb->destroy();
  }
  EXPECT_EQ(log.texts(LOGLEVEL_ERR), std::vector<std::string>{});
  EXPECT_EQ(log.texts(LOGLEVEL_WARN), std::vector<std::string>{});
  LensFlareFxEffect::destroyVisTest();
  EffectsInterface::shutdown();
  display.closeWindow();
}
