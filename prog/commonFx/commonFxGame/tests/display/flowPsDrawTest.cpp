// The first particles on screen: two FlowPs effects from a written pack,
// cloned and placed the way the GUI host does it, updated at 30 Hz and drawn
// in passes 0 to 2 through the effects renderer and the test kit's effects
// dump on the real driver, on the fixture's Xvfb with Mesa. Each effect is a
// stream of textured quads moving right from its emitter for its two-second
// life; the frame read back holds each stream's colour (texture times vertex
// colour) along its path and the background beside it, before the emitter
// and past the point where the particles die. The white stream blends by
// alpha in pool order, the green one is depth-sorted and additive.
#include <gtest/gtest.h> // before Xlib, whose macros clash with it

#include "../support/fxDisplay.h"

#include <commonFx/baseEffect.h>
#include <commonFx/flowPs.h>
#include <commonFx/fxParams.h>

#include <3d/baseTexture.h>
#include <3d/curView.h>
#include <3d/drv3d.h>
#include <3d/drv3dQueries.h>
#include <3d/texMgr.h>
#include <gameRes/effectGameRes.h>
#include <gameRes/gameResSystem.h>
#include <gameRes/gameResources.h>
#include <gameRes/textureGameRes.h>
#include <image/texImage32.h>
#include <kernel/log.h>
#include <libFx/effectsInterface.h>
#include <math/matrix.h>
#include <shaders/shaderBinDump.h>
#include <shaders/shaderVdecl.h>
#include <testSupport/flowPsBlobWriter.h>
#include <testSupport/fxShaderDump.h>
#include <testSupport/logRecorder.h>
#include <testSupport/resPackWriter.h>
#include <testSupport/screenPixels.h>
#include <testSupport/tempDir.h>

#include <string.h>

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

// A stream: 100 particles of half size 0.5 living 2 s at speed 4 along x,
// every curve the constant 1, so a particle keeps its size and colour.
Bytes stream_blob(unsigned color, int shader_kind, bool depth_sorted)
{
  FlowPsBlobDesc d;
  d.curve = [](FxBlobWriter &w, int) { w.constant(1); };
  d.baseColor = color;
  d.shaderKind = shader_kind;
  d.depthSorted = depth_sorted;
  d.particleCount = 100;
  d.lifeTime = 2;
  d.halfSize = 0.5f;
  d.baseVelocity[0] = 4;
  d.textureRef = 0;
  return flow_ps_blob(d);
}

// Texels (255, 128, 64): what the particles show tells that the texture was bound.
BaseTexture *orange_tex()
{
  std::vector<uint8_t> mem(sizeof(TexImage32) + 4 * 16);
  TexImage32 *img = (TexImage32 *)mem.data();
  img->w = img->h = 4;
  uint32_t *t = (uint32_t *)img->getPixels();
  for (int i = 0; i < 16; i++) t[i] = 0xFFFF8040u;
  return d3d::create_tex(img, 0, 0, TEXFMT_A8R8G8B8, 1, "orange");
}

BaseEffectObject *clone_placed(const char *name, const Point3 &at)
{
  GameResource *res = get_game_resource_ex(gameres_handle(name), 0x88B7A117u);
  BaseEffectObject *tmpl = fx_from_gameres(res);
  if (!tmpl) return nullptr;
  BaseEffectObject *fx = tmpl->clone();
  release_game_resource(res);
  TMatrix tm = TMatrix::IDENT;
  tm.setcol(3, at);
  fx->setParam(FX_PARAM_TM, &tm);
  return fx;
}
} // namespace

TEST(FlowPsDraw, ParticlesFromAPackReachTheScreen)
{
  FxDisplay display;
  ASSERT_NO_FATAL_FAILURE(display.openWindow("flow ps draw"));
  LogRecorder log({LOGLEVEL_ERR, LOGLEVEL_WARN});
  ASSERT_NO_FATAL_FAILURE(display.startRenderer());

  set_gameres_sys_ver(2);
  register_texture_gameres_factory();
  register_effect_gameres_factory();
  ASSERT_TRUE(register_flow_ps_fx_factory());
  BaseTexture *orange = orange_tex();
  ASSERT_NE(orange, nullptr);
  // The texture of resource "orange", named as the texture packs name theirs.
  const TEXTUREID orangeId = register_managed_tex("orange*", orange);

  GrpPackWriter pack;
  pack.addRes("orange", 0xFA2D34B4u, string_of(tex_record_named("orange*")));
  pack.addRes("fx/white_stream", 0x88B7A117u, string_of(fx_record("FlowPs", stream_blob(0xFFFFFFFFu, 0, false))), {"orange"});
  pack.addRes("fx/green_stream", 0x88B7A117u, string_of(fx_record("FlowPs", stream_blob(0xFF00FF00u, 1, true))), {"orange"});
  TempDir dir;
  dir.put("fx.grp", pack.file());
  scan_for_game_resources(dir.withSlash().c_str(), false);

  // World units to the screen: x and y in [-10, 10] fill it; z passes as it is.
  TMatrix4 proj = TMatrix4::IDENT;
  proj.m[0][0] = proj.m[1][1] = 0.1f;
  d3d::settm(TM_VIEW, TMatrix::IDENT);
  d3d::settm(TM_PROJ, &proj);
  grs_cur_view.tm = grs_cur_view.itm = TMatrix::IDENT;
  grs_cur_view.pos = {0, 0, -10};

  // Emitters at x -5: the streams run to x 3, pixels 72 to 216 with the quads' half width.
  BaseEffectObject *white = clone_placed("fx/white_stream", {-5, 3, 0});     // y 3: pixel row 84
  BaseEffectObject *green = clone_placed("fx/green_stream", {-5, -3, 0.5f}); // y -3: row 156
  ASSERT_TRUE(white && green);

  ScreenPixels px;
  for (int frame = 0; frame < 75; frame++)
  {
    white->update(1.f / 30);
    green->update(1.f / 30);
    d3d::setview(0, 0, W, H, 0, 1);
    d3d::clearview(CLEAR_TARGET, E3DCOLOR{0xFF000000u | BACKGROUND}, 1, 0);
    EffectsInterface::resetPerFrameDynamicBufferPos();
    EffectsInterface::startStdRender();
    for (unsigned pass = 0; pass <= 2; pass++) white->render(pass), green->render(pass);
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
      {90, 84, 0xFF8040u, "white stream near its emitter: the texture's colour"},
      {150, 84, 0xFF8040u, "white stream midway"},
      {205, 84, 0xFF8040u, "white stream near its end"},
      {90, 156, 0x20FF20u, "green stream near its emitter: overlapping quads add up to full green"},
      {150, 156, 0x20FF20u, "green stream midway"},
      {205, 156, 0x20FF20u, "green stream near its end"},
      {40, 84, BACKGROUND, "before the white emitter"},
      {250, 84, BACKGROUND, "past where the white particles die"},
      {40, 156, BACKGROUND, "before the green emitter"},
      {250, 156, BACKGROUND, "past where the green particles die"},
      {150, 60, BACKGROUND, "above the white stream"},
      {150, 120, BACKGROUND, "between the streams"},
      {150, 180, BACKGROUND, "below the green stream"},
  };
  for (const auto &p : probes) EXPECT_EQ(px.at(p.x, p.y), p.rgb) << p.what << " at (" << p.x << ", " << p.y << ")";
  d3d::release_capture_buffer();

  delete white;
  delete green;
  EXPECT_EQ(log.texts(LOGLEVEL_ERR), std::vector<std::string>{});
  EXPECT_EQ(log.texts(LOGLEVEL_WARN), std::vector<std::string>{});
  // The materials the particles drew with hold the texture until the
  // renderer closes them; then the texture resource gives back its own.
  EffectsInterface::shutdown();
  free_unused_game_resources();
  reset_game_resources();
  EXPECT_EQ(get_managed_texture_refcount(orangeId), 0);
  unregister_managed_tex(orangeId);
  orange->destroy();
  remove_factory(find_gameres_factory(0xFA2D34B4u));
  remove_factory(find_gameres_factory(0x88B7A117u));
  display.closeWindow();
}
