// Animated planes on screen: an AnimPlanesFx and an AnimPlanes2Fx effect
// from a written pack, cloned and placed the way the GUI host does it,
// updated at 30 Hz and drawn in passes 0 to 2 on the real driver, on the
// fixture's Xvfb with Mesa. The texture is four texels wide, red on the
// left half and blue on the right: the first effect's planes show one half
// each through their texture rectangles, the second's pick a cell of a
// two-frame grid by age. The frame read back holds each plane's colour at
// its centre and the background between and around them.
#include <gtest/gtest.h> // before Xlib, whose macros clash with it

#include "../support/fxDisplay.h"

#include <commonFx/animPlanes2Fx.h>
#include <commonFx/animPlanesFx.h>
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
#include <libFx/effectsInterface.h>
#include <shaders/shaderBinDump.h>
#include <shaders/shaderVdecl.h>
#include <testSupport/animPlanesBlobWriter.h>
#include <testSupport/fxShaderDump.h>
#include <testSupport/logRecorder.h>
#include <testSupport/resPackWriter.h>
#include <testSupport/screenPixels.h>
#include <testSupport/tempDir.h>

#include <vector>

using namespace testsupport;

namespace
{
const int W = 320, H = 240;
const unsigned BACKGROUND = 0x202020u, RED = 0xFF0000u, BLUE = 0x0000FFu;

// A camera-facing square of side 4 at (x, y), living `life` seconds.
AnimPlaneDesc square(float x, float y, float life)
{
  AnimPlaneDesc p;
  p.values[AnimPlaneDesc::SCALAR_SIZE] = 4;
  p.offset[0] = x, p.offset[1] = y;
  p.life = life;
  return p;
}

BaseTexture *red_blue_tex()
{
  std::vector<uint8_t> mem(sizeof(TexImage32) + 4 * 4);
  TexImage32 *img = (TexImage32 *)mem.data();
  img->w = 4, img->h = 1;
  uint32_t *t = (uint32_t *)img->getPixels();
  t[0] = t[1] = 0xFF000000u | RED;
  t[2] = t[3] = 0xFF000000u | BLUE;
  return d3d::create_tex(img, 0, 0, TEXFMT_A8R8G8B8, 1, "red_blue");
}

BaseEffectObject *clone_of(const char *name)
{
  GameResource *res = get_game_resource_ex(gameres_handle(name), 0x88B7A117u);
  BaseEffectObject *tmpl = fx_from_gameres(res);
  BaseEffectObject *fx = tmpl ? tmpl->clone() : nullptr;
  release_game_resource(res);
  if (fx) fx->setParam(FX_PARAM_TM, (void *)&TMatrix::IDENT);
  return fx;
}
} // namespace

TEST(AnimPlanesDraw, PlanesFromAPackReachTheScreen)
{
  FxDisplay display;
  ASSERT_NO_FATAL_FAILURE(display.openWindow("anim planes draw"));
  LogRecorder log({LOGLEVEL_ERR, LOGLEVEL_WARN});
  ASSERT_NO_FATAL_FAILURE(display.startRenderer());

  set_gameres_sys_ver(2);
  register_texture_gameres_factory();
  register_effect_gameres_factory();
  ASSERT_TRUE(register_anim_planes_fx_factory());
  ASSERT_TRUE(register_anim_planes_fx_2_factory());
  BaseTexture *tex = red_blue_tex();
  ASSERT_NE(tex, nullptr);
  const TEXTUREID texId = register_managed_tex("red_blue*", tex);

  // Halves by texture rectangle, above; cells by age, below: at 1.33 s the
  // 4-second plane is in its first frame, the 2-second one in its second.
  AnimPlanesBlobDesc halves, cells;
  halves.planes = {square(-5, 4, 10), square(5, 4, 10)};
  halves.planes[0].texWidth = 512;
  halves.planes[1].texLeft = 512, halves.planes[1].texWidth = 512;
  cells.planes = {square(-5, -4, 4), square(5, -4, 2)};
  for (AnimPlaneDesc &p : cells.planes) p.framesX = 2;
  GrpPackWriter pack;
  pack.addRes("red_blue", 0xFA2D34B4u, string_of(tex_record_named("red_blue*")));
  pack.addRes("fx/halves", 0x88B7A117u, string_of(fx_record("AnimPlanesFx", anim_planes_blob(halves))), {"red_blue"});
  pack.addRes("fx/cells", 0x88B7A117u, string_of(fx_record("AnimPlanes2Fx", anim_planes2_blob(cells))), {"red_blue"});
  TempDir dir;
  dir.put("fx.grp", pack.file());
  scan_for_game_resources(dir.withSlash().c_str(), false);

  // World x and y in [-10, 10] fill the screen: 16 pixels a unit across,
  // 12 down; each square spans 64 x 48 pixels.
  TMatrix4 proj = TMatrix4::IDENT;
  proj.m[0][0] = proj.m[1][1] = 0.1f;
  d3d::settm(TM_VIEW, TMatrix::IDENT);
  d3d::settm(TM_PROJ, &proj);
  grs_cur_view.tm = grs_cur_view.itm = TMatrix::IDENT;
  grs_cur_view.pos = {0, 0, -10};
  grs_cur_view.itm.setcol(3, grs_cur_view.pos);

  BaseEffectObject *a = clone_of("fx/halves"), *b = clone_of("fx/cells");
  ASSERT_TRUE(a && b);
  ScreenPixels px;
  for (int frame = 0; frame < 40; frame++)
  {
    a->update(1.f / 30);
    b->update(1.f / 30);
    d3d::setview(0, 0, W, H, 0, 1);
    d3d::clearview(CLEAR_TARGET, E3DCOLOR{0xFF000000u | BACKGROUND}, 1, 0);
    EffectsInterface::resetPerFrameDynamicBufferPos();
    EffectsInterface::startStdRender();
    for (unsigned pass = 0; pass <= 2; pass++) a->render(pass), b->render(pass);
    EffectsInterface::endStdRender();
    if (frame == 39) px.p = d3d::capture_screen(px.w, px.h, px.stride);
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
      {80, 72, RED, "left half of the texture"},          {70, 62, RED, "left half, off centre"},
      {240, 72, BLUE, "right half of the texture"},       {250, 82, BLUE, "right half, off centre"},
      {80, 168, RED, "first frame of the grid"},          {240, 168, BLUE, "second frame of the grid"},
      {160, 72, BACKGROUND, "between the upper squares"}, {160, 168, BACKGROUND, "between the lower squares"},
      {80, 120, BACKGROUND, "between the rows"},          {80, 30, BACKGROUND, "above"},
      {20, 168, BACKGROUND, "left of the lower row"},     {300, 72, BACKGROUND, "right of the upper row"},
  };
  for (const auto &p : probes) EXPECT_EQ(px.at(p.x, p.y), p.rgb) << p.what << " at (" << p.x << ", " << p.y << ")";
  d3d::release_capture_buffer();

  delete a;
  delete b;
  EXPECT_EQ(log.texts(LOGLEVEL_ERR), std::vector<std::string>{});
  EXPECT_EQ(log.texts(LOGLEVEL_WARN), std::vector<std::string>{});
  EffectsInterface::shutdown();
  free_unused_game_resources();
  reset_game_resources();
  EXPECT_EQ(get_managed_texture_refcount(texId), 0);
  unregister_managed_tex(texId);
  tex->destroy();
  remove_factory(find_gameres_factory(0xFA2D34B4u));
  remove_factory(find_gameres_factory(0x88B7A117u));
  display.closeWindow();
}
