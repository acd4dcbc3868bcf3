// A compound of three FlowPs children on screen: one CompoundPs effect
// from a written pack whose three slots hold clones of one FlowPs stream,
// each moved by its slot's offset, updated at 30 Hz and drawn through the
// effects renderer on the real driver, on the fixture's Xvfb with Mesa.
// The frame read back holds the stream's colour along each child's path
// and the background between the rows and beyond the paths' ends.
#include <gtest/gtest.h> // before Xlib, whose macros clash with it

#include "../support/fxDisplay.h"

#include <commonFx/baseEffect.h>
#include <commonFx/compoundPs.h>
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
#include <testSupport/compoundPsBlobWriter.h>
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

// A white stream: 100 particles of half size 0.5 living 2 s at speed 4
// along x, every curve the constant 1.
Bytes stream_blob()
{
  FlowPsBlobDesc d;
  d.curve = [](FxBlobWriter &w, int) { w.constant(1); };
  d.baseColor = 0xFFFFFFFFu;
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

// Three slots of the one stream, each child's emitter moved by its slot's
// offset: rows y 6, 0 and -6, starting at x -5, -5 and 0.
Bytes trio_blob()
{
  CompoundPsBlobDesc d;
  const float offsets[3][3] = {{-5, 6, 0}, {-5, 0, 0}, {0, -6, 0}};
  for (int n = 0; n < 3; n++)
  {
    d.slots[n].fx = 0;
    for (int i = 0; i < 3; i++) d.slots[n].offset[i] = offsets[n][i];
  }
  return compound_ps_blob(d);
}
} // namespace

TEST(CompoundPsDraw, ThreeChildrenDrawWhereTheirSlotsPlaceThem)
{
  FxDisplay display;
  ASSERT_NO_FATAL_FAILURE(display.openWindow("compound ps draw"));
  LogRecorder log({LOGLEVEL_ERR, LOGLEVEL_WARN});
  ASSERT_NO_FATAL_FAILURE(display.startRenderer());

  set_gameres_sys_ver(2);
  register_texture_gameres_factory();
  register_effect_gameres_factory();
  ASSERT_TRUE(register_flow_ps_fx_factory());
  ASSERT_TRUE(register_compound_ps_fx_factory());
  BaseTexture *orange = orange_tex();
  ASSERT_NE(orange, nullptr);
  const TEXTUREID orangeId = register_managed_tex("orange*", orange);

  GrpPackWriter pack;
  pack.addRes("orange", 0xFA2D34B4u, string_of(tex_record_named("orange*")));
  pack.addRes("fx/stream", 0x88B7A117u, string_of(fx_record("FlowPs", stream_blob())), {"orange"});
  pack.addRes("fx/trio", 0x88B7A117u, string_of(fx_record("CompoundPs", trio_blob())), {"fx/stream"});
  TempDir dir;
  dir.put("fx.grp", pack.file());
  scan_for_game_resources(dir.withSlash().c_str(), false);

  // World units to the screen: x and y in [-10, 10] fill it.
  TMatrix4 proj = TMatrix4::IDENT;
  proj.m[0][0] = proj.m[1][1] = 0.1f;
  d3d::settm(TM_VIEW, TMatrix::IDENT);
  d3d::settm(TM_PROJ, &proj);
  grs_cur_view.tm = grs_cur_view.itm = TMatrix::IDENT;
  grs_cur_view.pos = {0, 0, -10};

  GameResource *res = get_game_resource_ex(gameres_handle("fx/trio"), 0x88B7A117u);
  BaseEffectObject *tmpl = fx_from_gameres(res);
  ASSERT_NE(tmpl, nullptr);
  BaseEffectObject *trio = tmpl->clone();
  release_game_resource(res);
  TMatrix tm = TMatrix::IDENT;
  trio->setParam(FX_PARAM_TM, &tm);
  trio->setParam(FX_PARAM_EMITTER_TM, &tm);

  ScreenPixels px;
  for (int frame = 0; frame < 75; frame++)
  {
    trio->update(1.f / 30);
    d3d::setview(0, 0, W, H, 0, 1);
    d3d::clearview(CLEAR_TARGET, E3DCOLOR{0xFF000000u | BACKGROUND}, 1, 0);
    EffectsInterface::resetPerFrameDynamicBufferPos();
    EffectsInterface::startStdRender();
    for (unsigned pass = 0; pass <= 2; pass++) trio->render(pass);
    EffectsInterface::endStdRender();
    if (frame == 74) px.p = d3d::capture_screen(px.w, px.h, px.stride);
    d3d::update_screen(true);
  }
  ASSERT_NE(px.p, nullptr) << d3d::get_last_error();
  ASSERT_EQ(px.w, W);
  // Rows: y 6 at pixel 48, y 0 at 120, y -6 at 192. Streams from x -5 run
  // over pixels 72 to 216, the one from x 0 over 152 to 296.
  const struct
  {
    int x, y;
    unsigned rgb;
    const char *what;
  } probes[] = {
      {90, 48, 0xFF8040u, "first child near its emitter"},
      {200, 48, 0xFF8040u, "first child near its end"},
      {90, 120, 0xFF8040u, "second child near its emitter"},
      {200, 120, 0xFF8040u, "second child near its end"},
      {170, 192, 0xFF8040u, "third child near its emitter"},
      {280, 192, 0xFF8040u, "third child near its end"},
      {40, 48, BACKGROUND, "before the first emitter"},
      {250, 120, BACKGROUND, "past where the second child's particles die"},
      {120, 192, BACKGROUND, "before the third emitter, moved right by its slot"},
      {150, 84, BACKGROUND, "between the first and second rows"},
      {150, 156, BACKGROUND, "between the second and third rows"},
      {150, 20, BACKGROUND, "above the first row"},
  };
  for (const auto &p : probes) EXPECT_EQ(px.at(p.x, p.y), p.rgb) << p.what << " at (" << p.x << ", " << p.y << ")";
  d3d::release_capture_buffer();

  delete trio;
  EXPECT_EQ(log.texts(LOGLEVEL_ERR), std::vector<std::string>{});
  EXPECT_EQ(log.texts(LOGLEVEL_WARN), std::vector<std::string>{});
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
