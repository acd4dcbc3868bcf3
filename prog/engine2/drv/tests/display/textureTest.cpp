// Textures and render states on the fixture's Xvfb with Mesa: every kind made
// empty and as a render target, a 2D texture from an image whose GPU mips read
// back, compressed storage, stage binds that GL reports, and render states
// whose effect shows in the pixels of a frame. Geometry is raw GL with the
// debug program, as the draw calls are not the subject.
#include <gtest/gtest.h> // before Xlib, whose macros clash with it

#include <glDrvCmd.h>
#include <glProgram.h>
#include <glRt.h>
#include <glStates.h>
#include <glTex.h>
#include <linux_main.h>

#include <3d/baseTexture.h>
#include <3d/drv3d.h>
#include <image/texImage32.h>
#include <memory/memAlloc.h>
#include <testSupport/driverWindow.h>

#include <dlfcn.h>
#include <link.h>
#include <string.h>
#include <vector>

using namespace drv3d_gl3;

namespace
{
// Passed as the program's first four vertex constants, so the corners given to Triangle are
// already clip coordinates.
const float IDENTITY[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// A triangle over the whole viewport in one colour, counter-clockwise as seen.
struct Triangle
{
  // Both names belong to this object from constructor to destructor, so a GL context must be
  // current at both ends.
  GLuint vao = 0, vbo = 0;
  // The corners reach 3 on each axis so that the long edge passes through (1, 1): the one triangle
  // then covers the whole clip square, with no seam through the pixel that is read.
  explicit Triangle(unsigned color, float z = 0)
  {
    struct V
    {
      float x, y, z;
      unsigned c;
    } v[3] = {{-1, -1, z, color}, {3, -1, z, color}, {-1, 3, z, color}};
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof(v), v, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(V), nullptr);
    glEnableVertexAttribArray(3);
    // The colour starts 12 bytes into V, after three floats. With GL_BGRA, 0xFFFF0000 lies in
    // little-endian memory as 00 00 FF FF and is read as blue 0, green 0, red 255, alpha 255, so
    // colours can be written as ARGB numbers.
    glVertexAttribPointer(3, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(V), (void *)12);
  }
  ~Triangle()
  {
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDeleteBuffers(1, &vbo);
    glDeleteVertexArrays(1, &vao);
  }
  void draw() const
  {
    glBindVertexArray(vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
  }
};

struct TextureGl : testsupport::DriverWindowTest
{
  TextureGl() : DriverWindowTest("texture test") {}

  // Reads one property of one mip level, on whichever unit is active, and leaves that unit's
  // binding for `target` at 0. The start value of -1 stays if GL rejects the query, so it can't
  // pass for a real size.
  static GLint levelParam(GLenum target, GLuint name, int level, GLenum pname)
  {
    GLint v = -1;
    glBindTexture(target, name);
    // GL answers level queries per cube face, not for the cube as a whole, so +X stands for all
    // six.
    glGetTexLevelParameteriv(target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X : target, level, pname, &v);
    glBindTexture(target, 0);
    return v;
  }
};
} // namespace

TEST_F(TextureGl, EveryKindEmptyAndAsRenderTarget)
{
  struct Kind
  {
    const char *what;
    BaseTexture *(*make)(int flags);
    GLenum target;
  } kinds[] = {
      {"2d", [](int f) { return d3d::create_tex(nullptr, 64, 32, f, 0, "2d"); }, GL_TEXTURE_2D},
      {"cube", [](int f) { return d3d::create_cubetex(32, f, 0, "cube"); }, GL_TEXTURE_CUBE_MAP},
      {"volume", [](int f) { return d3d::create_voltex(16, 16, 8, f, 0, "vol"); }, GL_TEXTURE_3D},
      {"array", [](int f) { return d3d::create_array_tex(16, 16, 3, f, 0, "arr"); }, GL_TEXTURE_2D_ARRAY},
  };
  for (const Kind &k : kinds)
    for (int flags : {0, (int)TEXCF_RTARGET})
    {
      SCOPED_TRACE(std::string(k.what) + (flags ? " target" : " empty"));
      BaseTexture *t = k.make(flags);
      ASSERT_TRUE(t) << d3d::get_last_error();
      const TexDesc &d = get_base_tex(t)->desc;
      EXPECT_EQ(d.target, k.target);
      EXPECT_NE(d.glTex, 0u);
      // A texture made without data has a GL name but no storage yet; a render target gets its
      // storage at creation, so only then are the sizes below worth asking for.
      EXPECT_EQ(bool(d.hasData), flags != 0);
      if (flags)
      {
        EXPECT_EQ(levelParam(d.target, d.glTex, 0, GL_TEXTURE_WIDTH), (int)d.wd);
        // GL reports 0 for a level that was never specified, so a height of 1 at the last level
        // shows that the chain was allocated to its end.
        EXPECT_EQ(levelParam(d.target, d.glTex, d.levels - 1, GL_TEXTURE_HEIGHT), 1) << "the whole chain has storage";
        if (k.target == GL_TEXTURE_3D)
        {
          // A volume halves its depth with each level: 8 slices become 4 at level 1.
          EXPECT_EQ(levelParam(d.target, d.glTex, 1, GL_TEXTURE_DEPTH), 4);
        }
        if (k.target == GL_TEXTURE_2D_ARRAY)
        {
          // Layers of an array are not halved: level 2 still has all 3.
          EXPECT_EQ(levelParam(d.target, d.glTex, 2, GL_TEXTURE_DEPTH), 3);
        }
      }
      EXPECT_TRUE(DRV3D_CHECK_GL_ERROR("create"));
      t->destroy();
    }

  BaseTexture *ds = d3d::create_tex(nullptr, 128, 128, TEXCF_RTARGET | TEXFMT_DEPTH24, 1, "ds");
  ASSERT_TRUE(ds) << d3d::get_last_error();
  const TexDesc &dd = get_base_tex(ds)->desc;
  // The format asks for 24 depth bits, and the storage is expected to carry 8 stencil bits as
  // well.
  EXPECT_EQ(levelParam(GL_TEXTURE_2D, dd.glTex, 0, GL_TEXTURE_DEPTH_SIZE), 24);
  EXPECT_EQ(levelParam(GL_TEXTURE_2D, dd.glTex, 0, GL_TEXTURE_STENCIL_SIZE), 8);
  ds->destroy();
}

TEST_F(TextureGl, ImageWithGpuMipsReadsBack)
{
  const int W = 256, H = 128;
  // The pixels follow the header in the same block: 256 * 128 * 4 = 131072 bytes after it.
  TexImage32 *img = (TexImage32 *)tmpmem->alloc(sizeof(TexImage32) + W * H * 4);
  img->w = W, img->h = H;
  // Left half red, right half blue: every box-filtered level keeps both halves.
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) img->getPixels()[y * W + x].u = x < W / 2 ? 0xFFFF0000u : 0xFF0000FFu;
  BaseTexture *t = d3d::create_tex(img, 0, 0, 0, 0, "image");
  // The image is freed before anything is read back, so the texture has to hold its own copy by
  // now.
  tmpmem->free(img);
  ASSERT_TRUE(t) << d3d::get_last_error();
  // Size and level count were passed as 0, so they come from the image. The chain ends where the
  // shorter side reaches 1: 256x128 at level 0, 2x1 at level 7. A 1x1 level would have to mix the
  // two halves.
  ASSERT_EQ(t->level_count(), 8);
  const TexDesc &d = get_base_tex(t)->desc;
  glBindTexture(GL_TEXTURE_2D, d.glTex);
  for (int level = 0; level < 8; level++)
  {
    SCOPED_TRACE(level);
    int w = W >> level, h = H >> level;
    std::vector<uint32_t> px((size_t)w * h);
    glGetTexImage(GL_TEXTURE_2D, level, GL_BGRA, GL_UNSIGNED_BYTE, px.data());
    // Four probes next to the edges of the halves: first texel, last red one of the last row,
    // first blue one of the first row, last texel. At level 7 (2x1) they fall together on px[0]
    // and px[1].
    EXPECT_EQ(px[0], 0xFFFF0000u);
    EXPECT_EQ(px[(size_t)(h - 1) * w + w / 2 - 1], 0xFFFF0000u);
    EXPECT_EQ(px[(size_t)w / 2], 0xFF0000FFu);
    EXPECT_EQ(px[(size_t)w * h - 1], 0xFF0000FFu);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  auto glGetTexParameteriv = (PFNGLGETTEXPARAMETERIVPROC)gl_lookup("glGetTexParameteriv"); // not one the driver uses
  ASSERT_TRUE(glGetTexParameteriv);
  GLint maxLevel = 0, minFilter = 0;
  glBindTexture(GL_TEXTURE_2D, d.glTex);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, &maxLevel);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
  glBindTexture(GL_TEXTURE_2D, 0);
  // The limit must match the last level made. With a mipmap filter GL would otherwise also expect
  // the 1x1 level 8 and treat the texture as incomplete.
  EXPECT_EQ(maxLevel, 7);
  EXPECT_EQ(minFilter, GL_LINEAR_MIPMAP_LINEAR);
  t->destroy();
}

TEST_F(TextureGl, CompressedStorageAndStageBinds)
{
  BaseTexture *dxt = d3d::create_tex(nullptr, 64, 64, TEXFMT_DXT1, 0, "dxt1");
  ASSERT_TRUE(dxt) << d3d::get_last_error();
  TexDesc &d = get_base_tex(dxt)->desc;
  EXPECT_EQ(d.levels, 5) << "down to 4x4 blocks";
  // The texture was made empty, so its storage is requested here by hand, with the texture bound
  // first.
  bind_and_markla(GL_TEXTURE_2D, d.glTex);
  allocate_tex_space(d, true, "dxt1");
  EXPECT_EQ(levelParam(GL_TEXTURE_2D, d.glTex, 0, GL_TEXTURE_COMPRESSED), GL_TRUE);
  // DXT1 packs 4x4 texels into 8 bytes, half a byte per texel: 2048 bytes for 64x64.
  EXPECT_EQ(levelParam(GL_TEXTURE_2D, d.glTex, 0, GL_TEXTURE_COMPRESSED_IMAGE_SIZE), 64 * 64 / 2);
  EXPECT_EQ(levelParam(GL_TEXTURE_2D, d.glTex, 4, GL_TEXTURE_WIDTH), 4);

  BaseTexture *cube = d3d::create_cubetex(16, TEXCF_RTARGET, 1, "cube");
  ASSERT_TRUE(cube);
  ASSERT_TRUE(d3d::settex(3, dxt));
  ASSERT_TRUE(texvalid());
  GLint bound = 0;
  // Binding queries answer for the active unit, so unit 3 is selected before GL is asked.
  glActiveTexture(GL_TEXTURE3);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ((GLuint)bound, d.glTex);
  ASSERT_TRUE(d3d::settex(3, cube));
  ASSERT_TRUE(texvalid());
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(bound, 0) << "the 2D binding goes when the unit takes a cube";
  glGetIntegerv(GL_TEXTURE_BINDING_CUBE_MAP, &bound);
  EXPECT_EQ((GLuint)bound, get_base_tex(cube)->desc.glTex);
  // The raw glActiveTexture call above went past the driver's own record of the active unit; this
  // puts GL back in step with it.
  glActiveTexture(GL_TEXTURE0 + texUnits[0].activeUnit);
  d3d::settex(3, nullptr);
  dxt->destroy();
  cube->destroy();
}

TEST_F(TextureGl, RenderStatesShowInTheFrame)
{
  const int dp = d3d::get_debug_program();
  ASSERT_GE(dp, 0) << d3d::get_last_error();
  d3d::set_vs_const(0, IDENTITY, 4);
  d3d::set_program(dp);
  const int vd = d3d::get_program_vdecl(dp);
  // The back buffer with its depth, as the render-target request will say once it is applied.
  nextRtState.usedMask = Driver3dRenderTarget::DEPTH | 1;
  glViewport(0, 0, 800, 600);
  unsigned char px[4];
  // Clears, runs `draw` and returns the RGB of the centre pixel. A clear obeys scissor and write
  // masks, so both are opened in GL first, whatever the previous check left behind.
  auto frame = [&](auto draw)
  {
    glDisable(GL_SCISSOR_TEST);
    glColorMask(1, 1, 1, 1), glDepthMask(1);
    // The driver's record of applied state is changed along with GL. If it still held the old mask
    // or scissor flag, applyStates() would compare with something GL no longer has.
    g_frameState.applied[0].writeMask = 15;
    g_frameState.applied[0].stateFlags |= RenderStateBlock::SF_ZWRITE;
    g_frameState.applied[0].stateFlags &= ~RenderStateBlock::SF_SCISSOR;
    // Depth is cleared to 0, the far end for the GREATEREQUAL test used here.
    glClearColor(0, 0, 0, 1), glClearDepth(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    draw();
    glReadPixels(400, 300, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    return std::vector<int>{px[0], px[1], px[2]};
  };
  // States and constants go to GL just before the draw, so a state set between two calls affects
  // only the later one.
  auto draw = [&](unsigned color, float z = 0.5f)
  {
    g_frameState.applyStates();
    ASSERT_TRUE(apply_constants(vd));
    Triangle(color, z).draw();
  };
  d3d::setcull(CULL_NONE);
  d3d::setzfunc(CMPF_GREATEREQUAL);

  // Additive blending of red and green.
  d3d::setzenable(false);
  // Blending is switched on between the draws: red lands opaque on black, then green is added to
  // it.
  EXPECT_EQ(frame([&] { draw(0xFFFF0000u), d3d::setablend(BLEND_ONE, BLEND_ONE), draw(0xFF00FF00u); }),
            (std::vector<int>{255, 255, 0}));
  d3d::setablend(false);

  // Only the green channel written.
  d3d::writemask(2);
  // The clear writes every channel, so the zeros in red and blue show that the white draw left
  // them alone.
  EXPECT_EQ(frame([&] { draw(0xFFFFFFFFu); }), (std::vector<int>{0, 255, 0}));
  d3d::writemask(15);

  // Reversed depth: cleared to 0, the nearer (larger z) triangle wins; the farther one is rejected.
  d3d::setzenable(true);
  // The rejected red triangle comes second, so by drawing order alone it would win; blue stays
  // only if depth is both written and tested.
  EXPECT_EQ(frame([&] { draw(0xFF0000FFu, 0.2f), draw(0xFFFF0000u, -0.5f); }), (std::vector<int>{0, 0, 255}));

  // Culling: code 3 culls counter-clockwise triangles (ours), code 2 keeps them; flipcull turns it round.
  d3d::setzenable(false);
  d3d::setcull(CULL_CCW);
  EXPECT_EQ(frame([&] { draw(0xFFFFFFFFu); }), (std::vector<int>{0, 0, 0}));
  d3d::setcull(CULL_CW);
  EXPECT_EQ(frame([&] { draw(0xFFFFFFFFu); }), (std::vector<int>{255, 255, 255}));
  d3d::flipcull();
  EXPECT_EQ(frame([&] { draw(0xFFFFFFFFu); }), (std::vector<int>{0, 0, 0}));
  // A second flip undoes the first, so later checks start from the normal winding.
  d3d::flipcull();
  d3d::setcull(CULL_NONE);

  // Scissor: the rectangle excludes the centre.
  d3d::setscissor(true);
  // The rectangle is written straight into the frame state, so the applied flag is dropped below
  // to have applyStates() send it again.
  g_frameState.scissorX = 0, g_frameState.scissorY = 0, g_frameState.scissorW = 100, g_frameState.scissorH = 100;
  g_frameState.viewFlags &= ~FrameState::VF_SCISSOR_APPLIED;
  EXPECT_EQ(frame([&] { draw(0xFFFFFFFFu); }), (std::vector<int>{0, 0, 0}));
  // glReadPixels counts y from the bottom: 550 is row 599 - 550 = 49 from the top, inside the 100
  // rows of the rectangle.
  glReadPixels(50, 550, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
  EXPECT_EQ(px[0], 255) << "the top-left corner (y from the top) is drawn";
  d3d::setscissor(false);
  EXPECT_EQ(frame([&] { draw(0xFFFFFFFFu); }), (std::vector<int>{255, 255, 255}));
  EXPECT_TRUE(DRV3D_CHECK_GL_ERROR("states"));
  nextRtState.usedMask = 0;
}
