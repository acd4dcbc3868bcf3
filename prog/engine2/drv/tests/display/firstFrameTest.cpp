// A first frame on the fixture's Xvfb with Mesa, through the driver only:
// the debug program draws triangle lists and strips into a 256x256 render
// target and into the back buffer, the same y-from-the-top rectangles land
// in the same rows of both, GUI-style immediate batches render, the render
// states that depend on the target show their effect, locks and read-backs
// (waited for and polled) give the drawn pixels, and every copy method the
// same ones.
#include <gtest/gtest.h> // before Xlib, whose macros clash with it

#include <glDrvCmd.h>
#include <glRt.h>
#include <glStates.h>
#include <glTex.h>
#include <linux_main.h>

#include <3d/baseTexture.h>
#include <3d/d3dResource.h>
#include <3d/drv3d.h>
#include <testSupport/fixtureDisplay.h>
#include <testSupport/settingsBlock.h>

#include <dlfcn.h>
#include <link.h>
#include <vector>

using namespace drv3d_gl3;

namespace
{
struct Vertex
{
  float x, y, z;
  unsigned color;
};
const float IDENTITY[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
const unsigned RED = 0xFFFF0000u, GREEN = 0xFF00FF00u, BLUE = 0xFF0000FFu;

// The whole viewport as a strip of two triangles (clockwise and counter-clockwise alike are drawn with culling off).
void quad(Vertex (&v)[4], unsigned c, float z = 0)
{
  v[0] = {-1, -1, z, c}, v[1] = {-1, 1, z, c}, v[2] = {1, -1, z, c}, v[3] = {1, 1, z, c};
}

struct FirstFrame : testing::Test
{
  testsupport::SettingsBlock settings{"video{resolution:t=\"800 x 600\";}"};
  int dp = -1;
  void SetUp() override
  {
    ASSERT_FALSE(testsupport::use_fixture_display().empty()) << "no display from the Xvfb fixture (ZARVO_XVFB_STATE)";
    void *main_wnd = nullptr;
    bool windowed = true;
    ASSERT_TRUE(d3d::init_driver() &&
                d3d::init_video(nullptr, nullptr, windowed, "", 0, main_wnd, nullptr, nullptr, "first frame test", nullptr))
        << d3d::get_last_error();
    testsupport::pin_loaded_libraries();
    dp = d3d::get_debug_program();
    ASSERT_GE(dp, 0);
    d3d::set_vs_const(0, IDENTITY, 4);
    d3d::set_program(dp);
    d3d::setcull(CULL_NONE);
    d3d::setzenable(false);
  }
  void TearDown() override
  {
    if (d3d::is_inited()) d3d::release_driver();
  }

  // The pixel at (x, y from the top) of the bound target of height h.
  static unsigned pixel(int x, int y, int h)
  {
    unsigned char p[4];
    glReadPixels(x, h - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return 0xFF000000u | p[0] << 16 | p[1] << 8 | p[2];
  }
  // Row `y` counted from the first row in memory (for a texture: the row a y-from-the-top rectangle means).
  static unsigned memoryRow(int x, int y)
  {
    unsigned char p[4];
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return 0xFF000000u | p[0] << 16 | p[1] << 8 | p[2];
  }

  // Red over the top-left 128x64 rectangle by a triangle list, green below it by a strip, both from buffers.
  void drawScene(int w, int h)
  {
    ASSERT_TRUE(d3d::clearview(1, E3DCOLOR{0xFF000000u}, 0, 0));
    Vertex v[8];
    quad(*(Vertex(*)[4])v, RED);
    quad(*(Vertex(*)[4])(v + 4), GREEN);
    Vbuffer *vb = d3d::create_vb(sizeof(v), 0, "scene");
    Ibuffer *ib = d3d::create_ib(12, 0);
    const uint16_t idx[6] = {0, 1, 2, 2, 1, 3};
    ASSERT_TRUE(vb->updateData(0, sizeof(v), v, 0));
    ASSERT_TRUE(ib->updateData(0, sizeof(idx), idx, 0));
    d3d::setvsrc_ex(0, vb, 0, sizeof(Vertex));
    d3d::setind(ib);
    d3d::setview(0, 0, 128, 64, 0, 1);
    EXPECT_TRUE(d3d::drawind(PRIM_TRILIST, 0, 4, 0, 2, 0)) << d3d::get_last_error();
    d3d::setview(0, 64, 128, 64, 0, 1);
    EXPECT_TRUE(d3d::draw(PRIM_TRISTRIP, 4, 2)) << d3d::get_last_error();
    d3d::setview(0, 0, w, h, 0, 1);
    d3d::setind(nullptr);
    d3d::setvsrc_ex(0, nullptr, 0, 0);
    vb->destroy();
    ib->destroy();
  }
};
} // namespace

TEST_F(FirstFrame, ListsAndStripsLandInTheSameRowsOfTheBackBufferAndATexture)
{
  drawScene(800, 600);
  EXPECT_EQ(pixel(10, 10, 600), RED) << "the top of the screen";
  EXPECT_EQ(pixel(10, 100, 600), GREEN);
  EXPECT_EQ(pixel(10, 200, 600), 0xFF000000u);
  EXPECT_EQ(pixel(200, 10, 600), 0xFF000000u);

  BaseTexture *rt = d3d::create_tex(nullptr, 256, 256, TEXCF_RTARGET, 1, "rt");
  ASSERT_TRUE(rt);
  ASSERT_TRUE(d3d::set_render_target(0, static_cast<Texture *>(rt), 0, true));
  drawScene(256, 256);
  // Unflipped in a texture: the rectangle's rows are the first rows in memory.
  EXPECT_EQ(memoryRow(10, 10), RED);
  EXPECT_EQ(memoryRow(10, 100), GREEN);
  EXPECT_EQ(memoryRow(10, 200), 0xFF000000u);
  std::vector<unsigned> tex(256 * 256);
  glBindTexture(GL_TEXTURE_2D, get_base_tex(rt)->desc.glTex);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, tex.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  texUnits[0].dirtyMask |= 1u << texUnits[0].activeUnit;
  EXPECT_EQ(tex[10 * 256 + 10], RED);
  EXPECT_EQ(tex[100 * 256 + 10], GREEN);

  d3d::set_render_target();
  rt->destroy();
  EXPECT_TRUE(d3d::clearview(1, E3DCOLOR{0xFF0000FFu}, 0, 0)) << "the back buffer again after its target went";
  EXPECT_EQ(pixel(400, 300, 600), BLUE);
}

TEST_F(FirstFrame, GuiStyleImmediateBatches)
{
  ASSERT_TRUE(d3d::clearview(1, E3DCOLOR{0xFF000000u}, 0, 0));
  d3d::setablend(BLEND_SRCALPHA, BLEND_INVSRCALPHA);
  for (int i = 0; i < 10; i++)
  {
    // Quads of 20 pixels in a row, y from the top; alternately by draw_up and drawind_up.
    float x0 = -1 + i * 0.05f, x1 = x0 + 0.05f, y0 = 1, y1 = 1 - 40.f / 300;
    unsigned c = i & 1 ? GREEN : RED;
    Vertex v[4] = {{x0, y1, 0, c}, {x0, y0, 0, c}, {x1, y1, 0, c}, {x1, y0, 0, c}};
    if (i & 1)
    {
      unsigned short idx[6] = {0, 1, 2, 2, 1, 3};
      ASSERT_TRUE(d3d::drawind_up(PRIM_TRILIST, 0, 4, 2, idx, v, sizeof(Vertex))) << d3d::get_last_error();
    }
    else
      ASSERT_TRUE(d3d::draw_up(PRIM_TRISTRIP, 2, v, sizeof(Vertex))) << d3d::get_last_error();
  }
  d3d::setablend(false);
  for (int i = 0; i < 10; i++) EXPECT_EQ(pixel(i * 20 + 10, 10, 600), i & 1 ? GREEN : RED) << i;
  EXPECT_EQ(pixel(210, 10, 600), 0xFF000000u);
  EXPECT_EQ(pixel(10, 50, 600), 0xFF000000u);
}

TEST_F(FirstFrame, StatesThatDependOnTheTarget)
{
  BaseTexture *rt = d3d::create_tex(nullptr, 64, 64, TEXCF_RTARGET, 1, "rt");
  BaseTexture *d16 = d3d::create_tex(nullptr, 64, 64, TEXCF_RTARGET | TEXFMT_DEPTH16, 1, "d16");
  BaseTexture *d24 = d3d::create_tex(nullptr, 64, 64, TEXCF_RTARGET | TEXFMT_DEPTH24, 1, "d24");
  ASSERT_TRUE(rt && d16 && d24);
  Vertex v[3] = {{-1, -1, 0, RED}, {3, -1, 0, RED}, {-1, 3, 0, RED}}; // counter-clockwise as seen

  // Cull code 3 culls it on the back buffer; rendering into a texture reverses culling.
  d3d::setcull(CULL_CCW);
  ASSERT_TRUE(d3d::clearview(1, E3DCOLOR{0xFF000000u}, 0, 0));
  ASSERT_TRUE(d3d::draw_up(PRIM_TRILIST, 1, v, sizeof(Vertex)));
  EXPECT_EQ(pixel(400, 300, 600), 0xFF000000u);
  ASSERT_TRUE(d3d::set_render_target(0, static_cast<Texture *>(rt), 0, false));
  ASSERT_TRUE(d3d::clearview(1, E3DCOLOR{0xFF000000u}, 0, 0));
  ASSERT_TRUE(d3d::draw_up(PRIM_TRILIST, 1, v, sizeof(Vertex)));
  EXPECT_EQ(pixel(32, 32, 64), RED);
  d3d::setcull(CULL_NONE);

  // Without a depth attachment the depth test and writes are off in GL, whatever is asked.
  d3d::setzenable(true);
  d3d::setzwrite(true);
  ASSERT_TRUE(d3d::draw_up(PRIM_TRILIST, 1, v, sizeof(Vertex)));
  EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
  d3d::set_depth(static_cast<Texture *>(d24));
  ASSERT_TRUE(d3d::draw_up(PRIM_TRILIST, 1, v, sizeof(Vertex)));
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST)) << "back with depth";

  // A constant bias reaches GL in units of the depth target's resolution.
  auto getFloat = (PFNGLGETFLOATVPROC)gl_lookup("glGetFloatv"); // not one the driver uses
  ASSERT_TRUE(getFloat);
  d3d::setdepthbias(5e-6f);
  ASSERT_TRUE(d3d::draw_up(PRIM_TRILIST, 1, v, sizeof(Vertex)));
  float units = 0;
  getFloat(GL_POLYGON_OFFSET_UNITS, &units);
  EXPECT_NEAR(units, 100, 0.01);
  d3d::set_depth(static_cast<Texture *>(d16));
  d3d::setdepthbias(6e-6f);
  ASSERT_TRUE(d3d::draw_up(PRIM_TRILIST, 1, v, sizeof(Vertex)));
  getFloat(GL_POLYGON_OFFSET_UNITS, &units);
  EXPECT_NEAR(units, 6, 0.01);
  d3d::setdepthbias(0);
  d3d::setzenable(false);
  d3d::set_render_target();
  for (BaseTexture *t : {rt, d16, d24}) t->destroy();
  EXPECT_TRUE(DRV3D_CHECK_GL_ERROR("states"));
}

TEST_F(FirstFrame, LocksWriteAndReadBack)
{
  BaseTexture *t = d3d::create_tex(nullptr, 256, 256, 0, 1, "locked");
  ASSERT_TRUE(t);
  Texture *tx = static_cast<Texture *>(t);
  void *p = nullptr;
  int stride = 0;
  ASSERT_TRUE(tx->lockimg(&p, stride, 0, LOCK_WRITE));
  ASSERT_EQ(stride, 1024);
  for (int y = 0; y < 256; y++)
    for (int x = 0; x < 256; x++) ((unsigned *)((char *)p + y * stride))[x] = 0xFF000000u | (unsigned)(x * 0x10101 ^ y << 8);
  std::vector<unsigned> written((unsigned *)p, (unsigned *)p + 256 * 256);
  ASSERT_TRUE(tx->unlockimg());
  std::vector<unsigned> back(256 * 256);
  glBindTexture(GL_TEXTURE_2D, get_base_tex(t)->desc.glTex);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, back.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  texUnits[0].dirtyMask |= 1u << texUnits[0].activeUnit;
  EXPECT_EQ(back, written);
  ASSERT_TRUE(tx->lockimg(&p, stride, 0, LOCK_READ));
  EXPECT_EQ(std::vector<unsigned>((unsigned *)p, (unsigned *)p + 256 * 256), written) << "and through a read lock";
  ASSERT_TRUE(tx->unlockimg());
  t->destroy();

  // A target drawn into, read back asynchronously while it is still the target.
  BaseTexture *rt = d3d::create_tex(nullptr, 256, 256, TEXCF_RTARGET, 1, "rt");
  ASSERT_TRUE(d3d::set_render_target(0, static_cast<Texture *>(rt), 0, true));
  drawScene(256, 256);
  Texture *rx = static_cast<Texture *>(rt);
  ASSERT_TRUE(rx->lockimg(nullptr, stride, 0, LOCK_READ));
  ASSERT_TRUE(rx->unlockimg());
  Driver3dRenderTarget now;
  d3d::get_render_target(now);
  EXPECT_EQ(now.colorTargets[0].texture, rt) << "the render targets are as before";
  ASSERT_TRUE(rx->lockimg(&p, stride, 0, LOCK_READ));
  ASSERT_TRUE(p);
  const unsigned *px = (const unsigned *)p;
  EXPECT_EQ(px[10 * 256 + 10], RED);
  EXPECT_EQ(px[100 * 256 + 10], GREEN);
  EXPECT_EQ(px[200 * 256 + 10], 0xFF000000u);
  ASSERT_TRUE(rx->unlockimg());

  // Polled: a lock before the copy is done fails and may be tried again; once GL is done it maps.
  ASSERT_TRUE(rx->lockimg(nullptr, stride, 0, LOCK_READ | LOCK_NO_WAIT));
  ASSERT_TRUE(rx->unlockimg());
  p = nullptr;
  if (!rx->lockimg(&p, stride, 0, LOCK_READ))
  {
    glFinish();
    ASSERT_TRUE(rx->lockimg(&p, stride, 0, LOCK_READ)) << "the read-back was still pending";
  }
  ASSERT_TRUE(p);
  EXPECT_EQ(((const unsigned *)p)[100 * 256 + 10], GREEN);
  ASSERT_TRUE(rx->unlockimg());
  d3d::set_render_target();
  rt->destroy();
  EXPECT_TRUE(DRV3D_CHECK_GL_ERROR("locks"));
}

TEST_F(FirstFrame, AClearStaysInTheViewport)
{
  ASSERT_TRUE(d3d::clearview(1, E3DCOLOR{0xFF000000u}, 0, 0));
  d3d::setview(100, 50, 40, 30, 0, 1);
  ASSERT_TRUE(d3d::clearview(1, E3DCOLOR{0xFFFF0000u}, 0, 0));
  EXPECT_EQ(pixel(110, 60, 600), RED) << "inside, y from the top";
  EXPECT_EQ(pixel(90, 60, 600), 0xFF000000u);
  EXPECT_EQ(pixel(110, 90, 600), 0xFF000000u);
  d3d::setview(0, 0, 800, 600, 0, 1);
  ASSERT_TRUE(d3d::clearview(1, E3DCOLOR{0xFF00FF00u}, 0, 0));
  EXPECT_EQ(pixel(5, 595, 600), GREEN) << "the whole target again";
}

TEST_F(FirstFrame, EveryCopyMethodGivesTheSamePixels)
{
  BaseTexture *src = d3d::create_tex(nullptr, 256, 256, TEXCF_RTARGET, 1, "src");
  ASSERT_TRUE(d3d::set_render_target(0, static_cast<Texture *>(src), 0, true));
  drawScene(256, 256);
  d3d::set_render_target();
  auto read = [](BaseTexture *t)
  {
    std::vector<unsigned> px(256 * 256);
    glBindTexture(GL_TEXTURE_2D, get_base_tex(t)->desc.glTex);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, px.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    texUnits[0].dirtyMask |= 1u << texUnits[0].activeUnit;
    return px;
  };
  const std::vector<unsigned> want = read(src);
  ASSERT_EQ(want[10 * 256 + 10], RED);
  // 0x11: as the device decides (the image copy where it works); 0x13: the blit; 0x33: the pixel buffer.
  for (uint32_t forced : {0x11u, 0x13u, 0x33u})
  {
    SCOPED_TRACE(forced);
    BaseTexture *dst = d3d::create_tex(nullptr, 256, 256, 0, 1, "dst");
    static_cast<Tex *>(dst)->copyMethod = forced;
    ASSERT_TRUE(dst->update(src)) << d3d::get_last_error();
    EXPECT_EQ(read(dst), want);
    if (forced == 0x11u)
    {
      EXPECT_EQ(static_cast<Tex *>(dst)->copyMethod, glCopyImageSubData ? 0x12u : 0x23u) << "the image copy, else the blit";
    }
    dst->destroy();
  }
  Driver3dRenderTarget now;
  d3d::get_render_target(now);
  EXPECT_EQ(now.colorTargets[0].texture, nullptr) << "the request is put back after the pixel-buffer copy";
  src->destroy();
  EXPECT_TRUE(DRV3D_CHECK_GL_ERROR("copies"));
}
