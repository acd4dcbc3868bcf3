// Stretch blits on the fixture's Xvfb with Mesa, read back pixel by pixel:
// a checker pattern scaled into a target, into a rectangle of it and onto
// the back buffer (the top row of the texture at the top), again after a
// video restart; copies from the back buffer, also while a texture target is
// bound; and copies of the current target.
#include <gtest/gtest.h> // before Xlib, whose macros clash with it

#include <glDrvCmd.h>
#include <glRt.h>
#include <glTex.h>
#include <linux_main.h>

#include <3d/baseTexture.h>
#include <3d/drv3d.h>
#include <math/rectInt.h>
#include <testSupport/fixtureDisplay.h>
#include <testSupport/settingsBlock.h>

#include <dlfcn.h>
#include <link.h>
#include <vector>

using namespace drv3d_gl3;

namespace
{
const unsigned RED = 0xFFFF0000u, GREEN = 0xFF00FF00u, BLUE = 0xFF0000FFu, BLACK = 0xFF000000u;
const unsigned DARK = 0xFF203040u, LIGHT = 0xFFE0C0A0u;

// Cells of `cell` texels, DARK at the top-left.
unsigned checker(int x, int y, int cell)
{
  return ((x / cell + y / cell) & 1) ? LIGHT : DARK;
}

struct StretchGl : testing::Test
{
  testsupport::SettingsBlock settings{"video{resolution:t=\"800 x 600\";}"};
  void SetUp() override { start(); }
  void TearDown() override
  {
    if (d3d::is_inited()) d3d::release_driver();
  }
  static void start()
  {
    ASSERT_FALSE(testsupport::use_fixture_display().empty()) << "no display from the Xvfb fixture (ZARVO_XVFB_STATE)";
    void *main_wnd = nullptr;
    bool windowed = true;
    ASSERT_TRUE(d3d::init_driver() &&
                d3d::init_video(nullptr, nullptr, windowed, "", 0, main_wnd, nullptr, nullptr, "stretch test", nullptr))
        << d3d::get_last_error();
    testsupport::pin_loaded_libraries();
  }

  // A 64x64 checker of 8-texel cells, written through a lock, sampled by nearest texel.
  static BaseTexture *checkerTexture()
  {
    BaseTexture *t = d3d::create_tex(nullptr, 64, 64, 0, 1, "checker");
    EXPECT_TRUE(t);
    void *p = nullptr;
    int stride = 0;
    EXPECT_TRUE(static_cast<Texture *>(t)->lockimg(&p, stride, 0, LOCK_WRITE));
    for (int y = 0; y < 64; y++)
      for (int x = 0; x < 64; x++) ((unsigned *)((char *)p + y * stride))[x] = checker(x, y, 8);
    EXPECT_TRUE(static_cast<Texture *>(t)->unlockimg());
    t->texfilter(TEXFILTER_POINT);
    return t;
  }
  static BaseTexture *target(int w, int h) { return d3d::create_tex(nullptr, w, h, TEXCF_RTARGET, 1, "target"); }
  // Level 0, the first row in memory first.
  static std::vector<unsigned> read(BaseTexture *t)
  {
    const TexDesc &d = get_base_tex(t)->desc;
    std::vector<unsigned> px((size_t)d.wd * d.ht);
    bind_and_markla(GL_TEXTURE_2D, d.glTex);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, px.data());
    return px;
  }
  // The back buffer's pixel at (x, y from the top).
  static unsigned screen(int x, int y)
  {
    unsigned char p[4];
    glReadPixels(x, 599 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return 0xFF000000u | p[0] << 16 | p[1] << 8 | p[2];
  }
  static void clear(int x, int y, int w, int h, unsigned c)
  {
    d3d::setview(x, y, w, h, 0, 1);
    ASSERT_TRUE(d3d::clearview(CLEAR_TARGET, E3DCOLOR{c}, 0, 0));
  }
  // Texels of a w-wide image that differ from want(x, y).
  template<typename F> static int mismatches(const std::vector<unsigned> &px, int w, F want)
  {
    int n = 0;
    for (size_t i = 0; i < px.size(); i++) n += px[i] != want((int)(i % w), (int)(i / w));
    return n;
  }
};
} // namespace

TEST_F(StretchGl, ACheckerScalesIntoATargetARectangleAndTheBackBuffer)
{
  for (int run = 0; run < 2; run++)
  {
    SCOPED_TRACE(run ? "after a video restart" : "first start");
    BaseTexture *src = checkerTexture(), *dst = target(128, 128);
    ASSERT_TRUE(dst);

    // The whole checker at twice its size: cells of 16 texels, DARK still at the top-left.
    ASSERT_TRUE(d3d::stretch_rect(src, dst)) << d3d::get_last_error();
    EXPECT_EQ(mismatches(read(dst), 128, [](int x, int y) { return checker(x, y, 16); }), 0);

    // Its top-left quarter at twice its size into the middle of a blue target.
    ASSERT_TRUE(d3d::set_render_target(0, static_cast<Texture *>(dst), 0, false));
    clear(0, 0, 128, 128, BLUE);
    d3d::set_render_target();
    RectInt rs{0, 0, 32, 32}, rd{32, 32, 96, 96};
    ASSERT_TRUE(d3d::stretch_rect(src, dst, &rs, &rd)) << d3d::get_last_error();
    EXPECT_EQ(mismatches(read(dst), 128,
                         [](int x, int y)
                         { return x >= 32 && x < 96 && y >= 32 && y < 96 ? checker(x - 32, y - 32, 16) : BLUE; }),
              0);

    // Onto the whole back buffer: the centre of every cell, the texture's first row at the top.
    clear(0, 0, 800, 600, BLACK);
    ASSERT_TRUE(d3d::stretch_rect(src, nullptr)) << d3d::get_last_error();
    int wrong = 0;
    for (int j = 0; j < 8; j++)
      for (int i = 0; i < 8; i++) wrong += screen((i * 8 + 4) * 800 / 64, (j * 8 + 4) * 600 / 64) != checker(i, j, 1);
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(DRV3D_CHECK_GL_ERROR("stretch"));
    src->destroy();
    dst->destroy();
    if (!run)
    {
      // The stretch programs belong to the start-up that made them.
      d3d::release_driver();
      start();
    }
  }
}

TEST_F(StretchGl, CopiesFromTheBackBuffer)
{
  // Red over the top-left 128x64 of the screen, green below it.
  clear(0, 0, 800, 600, BLACK);
  clear(0, 0, 128, 64, RED);
  clear(0, 64, 128, 64, GREEN);
  d3d::setview(0, 0, 800, 600, 0, 1);
  // The top-left 256x128 of the screen, its bottom row first in memory.
  auto topLeft = [](int x, int m) { return x >= 128 ? BLACK : m < 64 ? GREEN : RED; };

  BaseTexture *dst = target(256, 128);
  ASSERT_TRUE(d3d::stretch_rect(nullptr, dst)) << d3d::get_last_error();
  EXPECT_EQ(mismatches(read(dst), 256, topLeft), 0);

  // A dst-sized source rectangle: rows 10..137 and columns 100..355 of the screen.
  RectInt rs{100, 10, 356, 138};
  ASSERT_TRUE(d3d::stretch_rect(nullptr, dst, &rs, nullptr)) << d3d::get_last_error();
  EXPECT_EQ(mismatches(read(dst), 256,
                       [](int x, int m)
                       {
                         const int row = 137 - m;
                         return x + 100 >= 128 || row >= 128 ? BLACK : row < 64 ? RED : GREEN;
                       }),
            0);

  // The same while a texture target is bound: still the back buffer, and the target's binding stays.
  BaseTexture *rt = target(64, 64), *dst2 = target(256, 128);
  ASSERT_TRUE(d3d::set_render_target(0, static_cast<Texture *>(rt), 0, false));
  clear(0, 0, 64, 64, BLUE);
  GLint readFbo = -1;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFbo);
  ASSERT_NE(readFbo, 0);
  ASSERT_TRUE(d3d::stretch_rect(nullptr, dst2)) << d3d::get_last_error();
  EXPECT_EQ(mismatches(read(dst2), 256, topLeft), 0);
  GLint after = -1;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &after);
  EXPECT_EQ(after, readFbo);

  // The current target copied: the back buffer, and then the texture target.
  d3d::set_render_target();
  ASSERT_TRUE(d3d::copy_from_current_render_target(dst2)) << d3d::get_last_error();
  EXPECT_EQ(mismatches(read(dst2), 256, topLeft), 0);

  BaseTexture *cur = target(256, 128);
  ASSERT_TRUE(d3d::set_render_target(0, static_cast<Texture *>(cur), 0, false));
  clear(0, 0, 256, 128, GREEN);
  clear(10, 20, 30, 40, RED);
  cur->texfilter(TEXFILTER_POINT);
  ASSERT_TRUE(d3d::copy_from_current_render_target(dst2)) << d3d::get_last_error();
  EXPECT_EQ(read(dst2), read(cur));
  Driver3dRenderTarget now;
  d3d::get_render_target(now);
  EXPECT_EQ(now.colorTargets[0].texture, cur) << "the target is as before";
  d3d::set_render_target();
  for (BaseTexture *t : {dst, rt, dst2, cur}) t->destroy();
  EXPECT_TRUE(DRV3D_CHECK_GL_ERROR("copies"));
}
