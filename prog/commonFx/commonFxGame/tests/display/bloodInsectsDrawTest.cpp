// Blood drops, a splash and an insect swarm on screen: three effects loaded
// from written blobs, updated at 30 Hz and drawn in passes 0 to 2 through
// the effects renderer and the test kit's effects dump on the real driver,
// on the fixture's Xvfb with Mesa. The texture is a grid of two cells, an
// orange left half and a green right half: a drop shows cell 0 (orange),
// a BloodPs splash cell 1 (green), an insect the whole texture (orange on
// its left, green on its right). The splash is made where the drop meets
// the test's wall facing the camera, and is reported once as a decal.
#include <gtest/gtest.h> // before Xlib, whose macros clash with it

#include "../support/fxDisplay.h"

#include <commonFx/bloodPs.h>
#include <commonFx/effectRayTracer.h>
#include <commonFx/fxParams.h>
#include <commonFx/insectsPs.h>

#include <3d/baseTexture.h>
#include <3d/curView.h>
#include <3d/drv3d.h>
#include <3d/drv3dQueries.h>
#include <3d/texMgr.h>
#include <gameRes/paramScript.h>
#include <image/texImage32.h>
#include <kernel/log.h>
#include <libFx/effectsInterface.h>
#include <math/matrix.h>
#include <shaders/shaderBinDump.h>
#include <shaders/shaderVdecl.h>
#include <testSupport/bloodPsBlobWriter.h>
#include <testSupport/fxShaderDump.h>
#include <testSupport/insectsPsBlobWriter.h>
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
const unsigned BACKGROUND = 0x202020u, ORANGE = 0xFF8040u, GREEN = 0x40FF80u;

// 16 x 16 texels: eight columns orange, eight green. Wide enough cells that
// the linear filter mixes the two only close to their border.
BaseTexture *two_cell_tex()
{
  std::vector<uint8_t> mem(sizeof(TexImage32) + 4 * 256);
  TexImage32 *img = (TexImage32 *)mem.data();
  img->w = img->h = 16;
  uint32_t *t = (uint32_t *)img->getPixels();
  for (int i = 0; i < 256; i++) t[i] = 0xFF000000u | (i % 16 < 8 ? ORANGE : GREEN);
  return d3d::create_tex(img, 0, 0, TEXFMT_A8R8G8B8, 1, "two_cells");
}

// The wall z = 0.5, facing the camera.
struct Wall final : IEffectRayTracer
{
  using IEffectRayTracer::traceRay;
  bool traceRay(const Point3 &from, const Point3 &dir, float &dist, Point3 *normal) override
  {
    if (!(dir.z > 0) || (0.5f - from.z) / dir.z > dist) return false;
    dist = (0.5f - from.z) / dir.z;
    if (normal) *normal = {0, 0, -1};
    return true;
  }
};

struct Decals final : IFxParticleCB
{
  std::vector<Point3> at;
  void addDecal(const Point3 &pos, const Point3 &, const Point3 &, const Point2 &, const Point2 &, E3DCOLOR, void *) override
  {
    at.push_back(pos);
  }
};

struct TexCb final : BaseParamScriptLoadCB
{
  int id = -1;
  void *getReference(int) override
  {
    acquire_managed_tex(id);
    return (void *)(intptr_t)id;
  }
};

template<typename Fx> bool load(Fx &fx, const Bytes &b, TexCb &cb)
{
  return fx.loadParamsData((const char *)b.data(), (int)b.size(), &cb);
}

void spawn(BaseEffectObject &fx, Point3 pos, Point3 dir)
{
  float one = 1;
  fx.setParam(FX_PARAM_SPAWN_POS, &pos);
  fx.setParam(FX_PARAM_SPAWN_DIR, &dir);
  fx.setParam(FX_PARAM_SPAWN, &one);
}
} // namespace

TEST(BloodInsectsDraw, DropsSplashesAndInsectsReachTheScreen)
{
  FxDisplay display;
  ASSERT_NO_FATAL_FAILURE(display.openWindow("blood insects draw"));
  LogRecorder log({LOGLEVEL_ERR, LOGLEVEL_WARN});
  ASSERT_NO_FATAL_FAILURE(display.startRenderer());
  BaseTexture *tex = two_cell_tex();
  ASSERT_NE(tex, nullptr);
  TexCb cb;
  cb.id = register_managed_tex("two_cells", tex);

  // World units to the screen: x and y in [-10, 10] fill it (16 pixels a unit
  // across, 12 down); z passes as it is. The camera sits at z -10.
  TMatrix4 proj = TMatrix4::IDENT;
  proj.m[0][0] = proj.m[1][1] = 0.1f;
  d3d::settm(TM_VIEW, TMatrix::IDENT);
  d3d::settm(TM_PROJ, &proj);
  grs_cur_view.tm = grs_cur_view.itm = TMatrix::IDENT;
  grs_cur_view.itm.setcol(3, 0, 0, -10);
  grs_cur_view.pos = {0, 0, -10};

  {
    // A drop thrown right at 4 units/s under gravity 1: a streak of half
    // length |v| / 4 and half width 0.5 in cell 0.
    BloodPsEffect drops;
    BloodPsBlobDesc d;
    d.framesX = 2, d.speed = 4, d.gravity = 1, d.fallHeight = 100, d.dropLength = 0.25f, d.dropWidth = 0.5f;
    d.dropCount = 1, d.splashCount = 0;
    ASSERT_TRUE(load(drops, blood_ps_blob(d), cb));

    // A drop thrown at the wall: its splash, 1.5 units half size, lies on
    // the wall in cell 1 for 4 s, reported after 2.
    BloodPsEffect splash;
    BloodPsBlobDesc s;
    s.framesX = 2, s.speed = 10, s.gravity = 0, s.fallHeight = 100, s.maxSurfaceAngle = 90;
    s.splashSize = 1.5f, s.splashOffset = 0.1f, s.splashLife = 4, s.dropCount = 1, s.splashCount = 1;
    ASSERT_TRUE(load(splash, blood_ps_blob(s), cb));
    Wall wall;
    Decals decals;
    splash.setParam(FX_PARAM_RAY_TRACER, &wall);
    splash.setParam(FX_PARAM_PARTICLE_CB, &decals);

    // Five insects held at their emitter's point (an emitter of radius 0),
    // quads of half edge 1, placed at (-4, -5).
    InsectsPsEffect insects;
    InsectsPsBlobDesc in;
    in.insectCount = 5, in.insectSize = 1, in.emitterRadius = 0;
    ASSERT_TRUE(load(insects, insects_ps_blob(in), cb));
    TMatrix tm = TMatrix::IDENT;
    tm.setcol(3, -4, -5, 0);
    insects.setParam(FX_PARAM_TM, &tm);

    spawn(splash, {4, 4, 0}, {0, -1, 1}); // meets the wall at (4, 3.5, 0.5)
    BaseEffectObject *all[] = {&drops, &splash, &insects};
    ScreenPixels px;
    for (int frame = 0; frame < 75; frame++)
    {
      if (frame == 60) spawn(drops, {-6, 4, 0}, {1, 0, 0}); // half a second old at the last frame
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
    const struct
    {
      int x, y;
      unsigned rgb;
      const char *what;
    } probes[] = {
        {112, 75, ORANGE, "the drop's streak at (-3, 3.75): cell 0"},
        {100, 75, ORANGE, "along the streak, behind the centre"},
        {112, 55, BACKGROUND, "above the streak"},
        {150, 75, BACKGROUND, "ahead of the streak"},
        {224, 78, GREEN, "the splash's centre at (4, 3.5): cell 1"},
        {236, 78, GREEN, "inside the splash, right of its centre"},
        {224, 90, GREEN, "inside the splash, below its centre"},
        {224, 130, BACKGROUND, "below the splash"},
        {270, 78, BACKGROUND, "right of the splash"},
        {88, 180, ORANGE, "the insects' left half: the texture's left"},
        {104, 180, GREEN, "the insects' right half: the texture's right"},
        {96, 150, BACKGROUND, "above the insects"},
        {140, 180, BACKGROUND, "right of the insects"},
        {20, 20, BACKGROUND, "a corner"},
    };
    for (const auto &p : probes) EXPECT_EQ(px.at(p.x, p.y), p.rgb) << p.what << " at (" << p.x << ", " << p.y << ")";
    d3d::release_capture_buffer();
    ASSERT_EQ(decals.at.size(), 1u) << "the splash reported once";
    EXPECT_NEAR(decals.at[0].x, 4, 1e-4f);
    EXPECT_NEAR(decals.at[0].y, 3.5f, 1e-4f);
    EXPECT_NEAR(decals.at[0].z, 0.4f, 1e-4f);
  }
  EXPECT_EQ(log.texts(LOGLEVEL_ERR), std::vector<std::string>{});
  EXPECT_EQ(log.texts(LOGLEVEL_WARN), std::vector<std::string>{});
  // The materials the effects drew with hold the texture until the renderer closes them.
  EffectsInterface::shutdown();
  EXPECT_EQ(get_managed_texture_refcount(cb.id), 0);
  unregister_managed_tex(cb.id);
  tex->destroy();
  display.closeWindow();
}
