// Leaves, rain, shells and a flow-2 plume on screen: four effects loaded
// from written blobs, updated at 30 Hz for two and a half seconds and drawn
// in passes 0 to 2 through the effects renderer, the shells' shared
// "isl_simple" buffer and the test kit's written effects dump on the real
// driver, on the fixture's Xvfb with Mesa. Each effect has a colour of its
// own and a quarter of the screen: orange leaves falling at the top left,
// cyan rain at the top right, magenta shells thrown up and landing on a
// floor at the bottom left, a green plume rising with turbulence at the
// bottom right. The frame read back holds each colour in its own quarter
// only, and the background between them.
#include <gtest/gtest.h> // before Xlib, whose macros clash with it

#include "../support/fxDisplay.h"
#include "../support/planeTracer.h"

#include <commonFx/flowPs2.h>
#include <commonFx/fxParams.h>
#include <commonFx/leavesPs.h>
#include <commonFx/rainPs.h>
#include <commonFx/shellsPs.h>

#include <3d/baseTexture.h>
#include <3d/curView.h>
#include <3d/drv3d.h>
#include <3d/drv3dQueries.h>
#include <3d/texMgr.h>
#include <gameRes/paramScript.h>
#include <image/texImage32.h>
#include <kernel/log.h>
#include <libFx/effectsInterface.h>
#include <math/mathConst.h>
#include <math/matrix.h>
#include <shaders/shaderBinDump.h>
#include <shaders/shaderVdecl.h>
#include <testSupport/flowPs2BlobWriter.h>
#include <testSupport/leavesPsBlobWriter.h>
#include <testSupport/logRecorder.h>
#include <testSupport/rainPsBlobWriter.h>
#include <testSupport/screenPixels.h>
#include <testSupport/shellsPsBlobWriter.h>

#include <stdint.h>

#include <vector>

using namespace testsupport;

namespace
{
enum
{
  W = 320,
  H = 240,
};
const unsigned BACKGROUND = 0x202020u;

BaseTexture *white_tex()
{
  std::vector<uint8_t> mem(sizeof(TexImage32) + 4 * 16);
  TexImage32 *img = (TexImage32 *)mem.data();
  img->w = img->h = 4;
  uint32_t *t = (uint32_t *)img->getPixels();
  for (int i = 0; i < 16; i++) t[i] = 0xFFFFFFFFu;
  return d3d::create_tex(img, 0, 0, TEXFMT_A8R8G8B8, 1, "white");
}

// Reference 0 is the white texture; each resolution hands over one reference.
struct WhiteRef final : BaseParamScriptLoadCB
{
  int texId = -1;
  void *getReference(int index) override
  {
    if (index != 0) return nullptr;
    acquire_managed_tex(texId);
    return (void *)(intptr_t)texId;
  }
};

template<typename Fx> bool load(Fx &fx, const Bytes &b, WhiteRef &cb)
{
  return fx.loadParamsData((const char *)b.data(), (int)b.size(), &cb);
}

void place(BaseEffectObject &fx, unsigned id, const Point3 &at)
{
  TMatrix tm = TMatrix::IDENT;
  tm.setcol(3, at);
  fx.setParam(id, &tm);
}

// Leaves inside a sphere of radius 2 about (-5, 5): orange, swinging down.
Bytes leaves_blob()
{
  LeavesPsBlobDesc d;
  d.leafCount = 150, d.life = 4, d.size = 0.35f, d.fall = 0.4f, d.swingDist = 0.6f, d.swingTime = 1;
  d.emitterRadius = 2, d.emitterVolume = true;
  return leaves_ps_blob(d);
}

// Rain from a sphere of radius 1.5 about (5, 10), falling 6 units.
Bytes rain_blob()
{
  RainPsBlobDesc d;
  d.dropCount = 200, d.splashCount = 0, d.dropColor = 0xFF00FFFFu, d.streakLength = 1, d.streakWidth = 0.25f;
  d.gravity = 4, d.vel[1] = -6, d.fallHeight = 6, d.emitterRadius = 1.5f;
  return rain_ps_blob(d);
}

// A cube of side 1.2, white texels everywhere.
Bytes shells_blob()
{
  ShellsPsBlobDesc d;
  d.verts.clear(), d.normals.clear(), d.indices.clear();
  for (int i = 0; i < 8; i++)
  {
    const float x = i & 1 ? 0.6f : -0.6f, y = i & 2 ? 0.6f : -0.6f, z = i & 4 ? 0.6f : -0.6f;
    d.verts.insert(d.verts.end(), {x, y, z, 0.5f, 0.5f});
    d.normals.insert(d.normals.end(), {x, y, z});
  }
  const int faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
  for (const auto &f : faces) d.indices.insert(d.indices.end(), {f[0], f[1], f[2], f[0], f[2], f[3]});
  d.spread = 0.3f, d.speed = 1, d.gravity = -10, d.life = 10, d.restitution = 0.3f;
  return shells_ps_blob(d);
}

// 300 green particles rising from a box at (5, -8) for 1.5 s, stirred by
// turbulence.
Bytes plume_blob()
{
  FlowPs2BlobDesc d;
  d.particleCount = 300, d.life = 1.5f, d.halfSize = 0.3f, d.startVel[1] = 3.5f, d.randomVel = 0.3f;
  d.color1 = d.color2 = 0xFF20E040u;
  d.curve = [](FxBlobWriter &w, int) { w.constant(1); };
  d.turbStrength = 1, d.turbScale = 0.5f, d.turbTimeSpeed = 1, d.angleSpread = 1, d.rotSpeed = 0.3f;
  d.emitterWidth = 1.5f, d.emitterHeight = 0.2f, d.emitterDepth = 0.5f, d.emitterGeometry = 2;
  return flow_ps2_blob(d);
}

enum Kind
{
  LEAF,
  RAIN,
  SHELL,
  PLUME,
  NONE
};

// Which effect a pixel's colour belongs to, by its dominant channels.
Kind kind_of(unsigned rgb)
{
  const int r = rgb >> 16 & 255, g = rgb >> 8 & 255, b = rgb & 255;
  if (r > 140 && g > 70 && g < 200 && b < 110 && r > g + 40) return LEAF;
  if (r < 110 && g > 140 && b > 140) return RAIN;
  if (r > 140 && g < 110 && b > 140) return SHELL;
  if (g > 140 && r < 120 && b < 120) return PLUME;
  return NONE;
}
} // namespace

TEST(ParticlesDraw, LeavesRainShellsAndAPlumeEachInTheirQuarter)
{
  FxDisplay display;
  ASSERT_NO_FATAL_FAILURE(display.openWindow("particles draw"));
  LogRecorder log({LOGLEVEL_ERR, LOGLEVEL_WARN});
  // The effects dump with the shells' "isl_simple" class and its globals.
  FxShaderDumpOptions opts;
  opts.islSimple = true;
  std::string err;
  ASSERT_TRUE(build_fx_shader_dump(display.dump, opts, &err)) << err;
  ASSERT_TRUE(shaderbindump::shBinDump.loadData(display.dump.data(), (int)display.dump.size(), true));
  EffectsInterface::initDynamicBuffers(4096, 1024);
  ASSERT_TRUE(EffectsInterface::startup());

  BaseTexture *white = white_tex();
  ASSERT_NE(white, nullptr);
  const TEXTUREID whiteId = register_managed_tex("white", white);
  WhiteRef cb;
  cb.texId = whiteId;

  // World units to the screen: x and y in [-10, 10] fill it; z passes as it is.
  TMatrix4 proj = TMatrix4::IDENT;
  proj.m[0][0] = proj.m[1][1] = 0.1f;
  d3d::settm(TM_VIEW, TMatrix::IDENT);
  d3d::settm(TM_PROJ, &proj);
  grs_cur_view.tm = grs_cur_view.itm = TMatrix::IDENT;
  grs_cur_view.pos = {0, 0, -10};

  {
    LeavesPsEffect leaves;
    RainPsEffect rain;
    ShellsPsEffect shells;
    FlowPs2Effect plume;
    ASSERT_TRUE(load(leaves, leaves_blob(), cb));
    ASSERT_TRUE(load(rain, rain_blob(), cb));
    ASSERT_TRUE(load(shells, shells_blob(), cb));
    ASSERT_TRUE(load(plume, plume_blob(), cb));
    place(leaves, FX_PARAM_EMITTER_TM, {-5, 5, 0});
    Color3 orange{1, 0.5f, 0.25f};
    leaves.setParam(FX_PARAM_COLOR_MULT, &orange);
    place(rain, FX_PARAM_EMITTER_TM, {5, 10, 0});
    place(plume, FX_PARAM_TM, {5, -8, 0});
    PlaneTracer floor(-8);
    shells.setParam(FX_PARAM_RAY_TRACER, &floor);
    SH3Lighting sh = SH3Lighting::ZERO;
    sh.sh[0] = Color3{4, 0, 4}; // magenta from every side
    shells.setParam(FX_PARAM_SH3_LIGHTING, &sh);
    place(shells, FX_PARAM_EMITTER_TM, {-5, -3, 0});
    Point3 throwVel{0, 4, 0};
    shells.setParam(FX_PARAM_VELOCITY, &throwVel);

    ScreenPixels px;
    BaseEffectObject *all[] = {&leaves, &rain, &shells, &plume};
    for (int frame = 0; frame < 75; frame++)
    {
      if (frame % 10 == 0) shells.setParam(FX_PARAM_SPAWN, nullptr);
      for (BaseEffectObject *fx : all) fx->update(1.f / 30);
      d3d::setview(0, 0, W, H, 0, 1);
      d3d::clearview(CLEAR_TARGET, E3DCOLOR{0xFF000000u | BACKGROUND}, 1, 0);
      EffectsInterface::resetPerFrameDynamicBufferPos();
      EffectsInterface::startStdRender();
      for (unsigned pass = 0; pass <= 2; pass++)
        for (BaseEffectObject *fx : all) fx->render(pass);
      EffectsInterface::endStdRender();
      if (frame == 74) px.p = d3d::capture_screen(px.w, px.h, px.stride);
      d3d::update_screen(true);
    }
    ASSERT_NE(px.p, nullptr) << d3d::get_last_error();
    ASSERT_EQ(px.w, W);
    ASSERT_EQ(px.h, H);

    // Pixels of each colour in each quarter (0 top left, 1 top right, 2
    // bottom left, 3 bottom right).
    int counts[4][4] = {};
    int background = 0;
    for (int y = 0; y < H; y++)
      for (int x = 0; x < W; x++)
      {
        const unsigned c = px.at(x, y);
        if (c == BACKGROUND) background++;
        const Kind k = kind_of(c);
        if (k != NONE) counts[k][(y >= H / 2) * 2 + (x >= W / 2)]++;
      }
    const char *names[] = {"leaves", "rain", "shells", "plume"};
    for (int k = 0; k < 4; k++)
      for (int q = 0; q < 4; q++)
      {
        if (q == k)
          EXPECT_GE(counts[k][q], 40) << names[k] << " in their quarter";
        else
          EXPECT_EQ(counts[k][q], 0) << names[k] << " in quarter " << q;
      }
    EXPECT_GT(background, W * H / 2) << "most of the frame stays background";
    // The quarters' centre lines are clear of every effect.
    for (int x = 0; x < W; x++) EXPECT_EQ(px.at(x, H / 2), BACKGROUND) << "row " << H / 2 << " at " << x;
    EXPECT_GT(plume.aliveCount, 200);
    EXPECT_GT(shells.shellCount, 3);
    d3d::release_capture_buffer();
  }
  EXPECT_EQ(log.texts(LOGLEVEL_ERR), std::vector<std::string>{});
  EXPECT_EQ(log.texts(LOGLEVEL_WARN), std::vector<std::string>{});
  EffectsInterface::shutdown();
  ShellsPsEffect::free_shared();
  EXPECT_EQ(get_managed_texture_refcount(whiteId), 0);
  unregister_managed_tex(whiteId);
  white->destroy();
  display.closeWindow();
}
