// Stretch blits on the recording fake GL: the quad a pair of rectangles
// becomes, which program draws it, the states, targets and viewport put back
// after it, the refused kinds of texture, the regions the back-buffer copy
// reads, and copies of the current target.
#include "support/pipelineFixture.h"

#include <glProgram.h>
#include <glRt.h>
#include <glStates.h>
#include <glTex.h>
#include <linux_main.h>
#include <texUtils.h>

#include <3d/baseTexture.h>
#include <math/rectInt.h>
#include <testSupport/settingsBlock.h>

#include <algorithm>
#include <string.h>

using namespace fakegl;
using namespace drv3d_gl3;
using V = std::vector<std::string>;

namespace
{
// Fixture for the stretch tests. The constructor leaves the default target bound on a 1280x720
// screen and an empty call log, so the calls a test reads are those it caused itself.
struct Stretch : Pipeline
{
  // These initialisers run before the constructor body overwrites the globals, so they hold the
  // earlier values that the destructor writes back.
  int prevW = scr_wd, prevH = scr_ht, prevVW = viewport_wd, prevVH = viewport_ht, prevCtx = max_contexts;

  Stretch()
  {
    {
      // The settings object lives for this inner block alone, so init_vbuffers() has to run inside
      // it to see the buffer sizes.
      testsupport::SettingsBlock settings("openGL{immVbSize:i=4096;immIbSize:i=64;}");
      EXPECT_TRUE(init_vbuffers());
    }
    EXPECT_TRUE(initPixelFormats(&gl_info));
    gl_info.max_texture_size = 16384;
    drv_desc.capsB = 1;
    max_contexts = 1;
    scr_wd = viewport_wd = 1280, scr_ht = viewport_ht = 720;
    init_textures();
    g_frameState.init();
    for (RenderStateBlock &b : g_frameState.applied) b.setDefaults();
    physicalRT = CurrentRT();
    appliedRtState.reset();
    init_common_zbuf({1280, 720}, {0, 0});
    d3d::set_render_target();
    // Validating here gets the binding of the default target done before the log is cleared.
    // Otherwise those calls would turn up in the first draw of a test.
    EXPECT_TRUE(draw_validate_rt());
    gl.clearCalls();
  }
  ~Stretch()
  {
    // Stage 0 is emptied first so that it does not point at a texture while the textures are being
    // closed.
    d3d::settex(0, nullptr);
    close_textures();
    close_info(&gl_info);
    scr_wd = prevW, scr_ht = prevH, viewport_wd = prevVW, viewport_ht = prevVH, max_contexts = prevCtx;
  }
  // The opening parenthesis is part of the prefix, so asking for one function does not also match
  // a longer name that begins the same way. The calls come back in the order they were made.
  V callsOf(const char *name) const
  {
    V r;
    for (const std::string &c : gl.calls())
      if (c.rfind(std::string(name) + "(", 0) == 0) r.push_back(c);
    return r;
  }
  static Texture *tex(BaseTexture *t) { return static_cast<Texture *>(t); }
  // The vertices of the last immediate draw, which started at offset 0.
  std::vector<float> drawnVertices(int count) const
  {
    // A vertex is four floats: x, y and two texture coordinates. The copy starts at the beginning
    // of the buffer, so the caller must set genImmVbOfs to 0 before the draw. Four vertices are 64
    // bytes.
    const std::vector<unsigned char> &st = gl.bufferStorage.at(genImmediateVB->vbo.id);
    std::vector<float> v((size_t)count * 4);
    memcpy(v.data(), st.data(), v.size() * sizeof(float));
    return v;
  }
  // A snapshot of the driver state, taken by constructing it. Comparing an earlier one with a
  // fresh Saved() tells whether a call put everything back.
  struct Saved
  {
    Driver3dRenderTarget rt;
    int x, y, w, h;
    float minz, maxz;
    BaseTexture *tex0;
    uint32_t flags, writeMask, cull;
    Saved()
    {
      d3d::get_render_target(rt);
      d3d::getview(x, y, w, h, minz, maxz);
      tex0 = stageTex[0];
      // The requested states are read, not the applied ones. The depth biases are left out of the
      // snapshot, because a stretch resets them to zero and the comparison would fail.
      const RenderStateBlock &r = g_frameState.requested;
      flags = r.stateFlags, writeMask = r.writeMask, cull = r.cullMode;
    }
    // Compares the fields that identify a target one by one. It is static so that a test can
    // compare targets alone, without the viewport and the states.
    static bool same(const Driver3dRenderTarget &a, const Driver3dRenderTarget &b)
    {
      auto eq = [](const Driver3dRenderTarget::Target &p, const Driver3dRenderTarget::Target &q)
      { return p.texture == q.texture && p.level == q.level && p.layer == q.layer; };
      for (int i = 0; i < Driver3dRenderTarget::MAX_SIMRT; i++)
        if (!eq(a.colorTargets[i], b.colorTargets[i])) return false;
      return a.usedMask == b.usedMask && eq(a.depthTarget, b.depthTarget);
    }
    bool operator==(const Saved &o) const
    {
      return same(rt, o.rt) && x == o.x && y == o.y && w == o.w && h == o.h && minz == o.minz && maxz == o.maxz &&
             tex0 == o.tex0 && flags == o.flags && writeMask == o.writeMask && cull == o.cull;
    }
  };
};

// One snapshot serves two stretches in a row, first between rectangles and then of a whole texture
// to the back buffer. The second therefore also starts from what the first one restored.
TEST_F(Stretch, RectanglesBecomeAQuadAndEverythingIsPutBack)
{
  BaseTexture *src = d3d::create_tex(nullptr, 256, 256, 0, 1, "src");
  BaseTexture *dst = d3d::create_tex(nullptr, 128, 128, TEXCF_RTARGET, 1, "dst");
  BaseTexture *other = d3d::create_tex(nullptr, 64, 64, TEXCF_RTARGET, 1, "other");
  BaseTexture *stage0 = d3d::create_tex(nullptr, 8, 8, 0, 1, "stage0");
  // A state to come back to: another target, a viewport of its own, blending, depth, a mask, culling, biases.
  d3d::set_render_target(0, tex(other), 0, true);
  d3d::setview(4, 8, 40, 30, 0.25f, 0.75f);
  d3d::settex(0, stage0);
  d3d::setablend(BLEND_SRCALPHA, BLEND_INVSRCALPHA);
  d3d::setsepablend(true);
  d3d::setzenable(true);
  d3d::setzwrite(true);
  d3d::writemask(7);
  d3d::setcull(CULL_CW);
  d3d::setdepthbias(0.5f);
  d3d::setslopedepthbias(2);
  const Saved before;

  // In a 128 wide target, 32 becomes 32 / 128 * 2 - 1 = -0.5 and 96 becomes 0.5, with y turned
  // upside down. In the 256 wide source, 64 is a quarter, which gives 0.25 plus the 0.0001 offset.
  RectInt rs{0, 0, 64, 64}, rd{32, 32, 96, 96};
  genImmVbOfs = 0;
  gl.clearCalls();
  ASSERT_TRUE(d3d::stretch_rect(src, dst, &rs, &rd)) << d3d::get_last_error();
  ASSERT_GE(prog1SR, 0);
  ASSERT_GE(prog2SR, 0);
  EXPECT_EQ(callsOf("glDrawArrays"), V{call("glDrawArrays", GL_TRIANGLE_STRIP, 0, 4)});
  EXPECT_NE(gl.countExact(call("glFramebufferTexture2D", GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                               get_base_tex(dst)->desc.glTex, 0)),
            0)
      << "drawn into dst";
  // The viewport covers the target and not the rectangle, so the vertices alone place the quad.
  EXPECT_NE(gl.countExact(call("glViewport", 0, 0, 128, 128)), 0) << "over the whole of dst";
  // Positions (-0.5, 0.5) to (0.5, -0.5); texture coordinates as the vertex shader makes them: 0.0001 to 0.2501.
  const std::vector<float> v = drawnVertices(4);
  // Rows are in strip order: top left, top right, bottom left, bottom right.
  const float want[4][4] = {{-0.5f, 0.5f, 0.0001f, 0.0001f},
                            {0.5f, 0.5f, 0.2501f, 0.0001f},
                            {-0.5f, -0.5f, 0.0001f, 0.2501f},
                            {0.5f, -0.5f, 0.2501f, 0.2501f}};
  for (int i = 0; i < 4; i++)
  {
    SCOPED_TRACE(i);
    EXPECT_FLOAT_EQ(v[i * 4 + 0], want[i][0]);
    EXPECT_FLOAT_EQ(v[i * 4 + 1], want[i][1]);
    // The buffer holds the coordinates before the shader maps them, so the mapping is repeated
    // here. A stored -1 gives 0.0001 and -0.5 gives 0.2501; the second coordinate has the opposite
    // sign.
    EXPECT_NEAR(v[i * 4 + 2] * 0.5f + 0.5001f, want[i][2], 1e-6);
    EXPECT_NEAR(v[i * 4 + 3] * -0.5f + 0.5001f, want[i][3], 1e-6);
  }
  EXPECT_TRUE(before == Saved()) << "states, stage 0, targets and viewport as before";
  // The biases went in as 0.5 and 2 and are zero afterwards, unlike the states in the snapshot.
  EXPECT_EQ(g_frameState.requested.depthBias, 0.f);
  EXPECT_EQ(g_frameState.requested.slopeBias, 0.f);
  EXPECT_EQ(current_program, -1);

  // Whole textures into the back buffer: the full-screen triangle by the unmirrored program.
  gl.clearCalls();
  ASSERT_TRUE(d3d::stretch_rect(src, nullptr));
  EXPECT_EQ(callsOf("glDrawArrays"), V{call("glDrawArrays", GL_TRIANGLES, 0, 3)});
  EXPECT_EQ(gl.countCalls("glCreateShader"), 0) << "the programs are made once";
  EXPECT_TRUE(before == Saved());
  for (BaseTexture *t : {src, dst, other, stage0}) t->destroy();
}

TEST_F(Stretch, RefusedKindsChangeNothing)
{
  BaseTexture *t2d = d3d::create_tex(nullptr, 64, 64, TEXCF_RTARGET, 1, "2d");
  BaseTexture *plain = d3d::create_tex(nullptr, 64, 64, 0, 1, "plain");
  BaseTexture *cube = d3d::create_cubetex(64, TEXCF_RTARGET, 1, "cube");
  RectInt r{0, 0, 16, 16};
  struct Case
  {
    const char *what;
    BaseTexture *src, *dst;
    RectInt *rs;
    // A piece of the expected message. A cube met without rectangles between two textures says
    // "wrong tex formats"; with a rectangle or the back buffer it says "n/a".
    const char *log;
  } cases[] = {
      {"cube into 2D", cube, t2d, nullptr, "wrong tex formats"},
      {"2D into a cube", t2d, cube, nullptr, "wrong tex formats"},
      {"cube onto the back buffer", cube, nullptr, nullptr, "n/a"},
      {"a rectangle of a cube", cube, t2d, &r, "n/a"},
      {"into a cube with a rectangle", t2d, cube, &r, "n/a"},
      {"nothing at all", nullptr, nullptr, nullptr, "n/a: from="},
      {"into a texture that is no target", t2d, plain, nullptr, "can't set_render_target with non rtarget texture"},
  };
  d3d::setview(1, 2, 30, 40, 0, 1);
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    const Saved before;
    // The recorder is made anew for each case, so a message from an earlier refusal cannot satisfy
    // this one.
    testsupport::LogRecorder log;
    gl.clearCalls();
    EXPECT_FALSE(d3d::stretch_rect(c.src, c.dst, c.rs, nullptr));
    bool logged = false;
    for (const testsupport::LogRecorder::Line &l : log.lines()) logged |= l.text.find(c.log) != std::string::npos;
    EXPECT_TRUE(logged) << c.log;
    EXPECT_EQ(gl.countCalls("glDrawArrays"), 0);
    EXPECT_TRUE(before == Saved());
  }
  for (BaseTexture *t : {t2d, plain, cube}) t->destroy();
}

TEST_F(Stretch, BackBufferCopiesReadTheRegionTheRectanglesPlace)
{
  BaseTexture *dst = d3d::create_tex(nullptr, 256, 128, TEXCF_RTARGET, 1, "dst");
  struct Case
  {
    const char *what;
    RectInt *rs, *rd;
    // The region in GL coordinates, which count from the bottom: y = 720 - top - height. The
    // second case gives 720 - 50 - 128 = 542. The third keeps the size of dst around the centre
    // (650, 350), so x = 650 - 128 = 522 and y = 720 - 286 - 128 = 306. The last would be -108 and
    // is clamped to 0.
    int x, y, w, h;
  };
  RectInt exact{100, 50, 356, 178}, other{600, 300, 700, 400}, small{0, 0, 64, 32}, low{0, 700, 256, 828};
  const Case cases[] = {
      {"whole dst from the top-left", nullptr, nullptr, 0, 592, 256, 128},
      {"a dst-sized source rectangle", &exact, nullptr, 100, 542, 256, 128},
      {"centred on another rectangle", &other, nullptr, 522, 306, 256, 128},
      {"a smaller destination rectangle", nullptr, &small, 0, 688, 64, 32},
      {"reaching below the screen", &low, nullptr, 0, 0, 256, 128},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    gl.clearCalls();
    ASSERT_TRUE(d3d::stretch_rect(nullptr, dst, c.rs, c.rd));
    EXPECT_EQ(callsOf("glCopyTexSubImage2D"), V{call("glCopyTexSubImage2D", GL_TEXTURE_2D, 0, 0, 0, c.x, c.y, c.w, c.h)});
    EXPECT_EQ(gl.countExact(call("glReadBuffer", GL_BACK)), 1);
  }

  // With a texture target bound the back buffer is still what is read; the target's binding comes back.
  BaseTexture *rt = d3d::create_tex(nullptr, 64, 64, TEXCF_RTARGET, 1, "rt");
  d3d::set_render_target(0, tex(rt), 0, true);
  ASSERT_TRUE(draw_validate_rt());
  const GLuint fbo = current_bound_fbo();
  // A zero name here would make the restoring bind look the same as the bind of the back buffer.
  ASSERT_NE(fbo, 0u);
  gl.clearCalls();
  ASSERT_TRUE(d3d::stretch_rect(nullptr, dst));
  EXPECT_EQ(callsOf("glBindFramebuffer"),
            (V{call("glBindFramebuffer", GL_READ_FRAMEBUFFER, 0), call("glBindFramebuffer", GL_READ_FRAMEBUFFER, fbo)}));
  const V all = gl.calls();
  auto at = [&](const std::string &s) { return std::find(all.begin(), all.end(), s) - all.begin(); };
  // glReadBuffer acts on the framebuffer bound for reading, so framebuffer 0 has to be bound
  // before GL_BACK is chosen.
  EXPECT_LT(at(call("glBindFramebuffer", GL_READ_FRAMEBUFFER, 0)), at(call("glReadBuffer", GL_BACK)));

  // A GL error in the copy is the result.
  gl.errors = {GL_INVALID_OPERATION};
  EXPECT_FALSE(d3d::stretch_rect(nullptr, dst));
  // The default target is set before rt is destroyed, as rt is still bound.
  d3d::set_render_target();
  rt->destroy();
  dst->destroy();
}

TEST_F(Stretch, CopyFromTheCurrentTarget)
{
  BaseTexture *cur = d3d::create_tex(nullptr, 64, 64, TEXCF_RTARGET, 1, "cur");
  BaseTexture *dst = d3d::create_tex(nullptr, 64, 64, TEXCF_RTARGET, 1, "dst");
  d3d::set_render_target(0, tex(cur), 0, true);
  d3d::setview(2, 2, 10, 10, 0, 1);
  const Saved before;
  gl.clearCalls();
  ASSERT_TRUE(d3d::copy_from_current_render_target(dst));
  EXPECT_EQ(callsOf("glDrawArrays"), V{call("glDrawArrays", GL_TRIANGLES, 0, 3)}) << "a stretch of the current target";
  // Stage 0 was empty before the call. The target is the source of the stretch, so a leftover
  // binding would show here.
  EXPECT_EQ(stageTex[0], nullptr) << "stage 0 as it was, not the target";
  Driver3dRenderTarget now;
  d3d::get_render_target(now);
  EXPECT_TRUE(Saved::same(now, before.rt)) << "the render targets as they were";

  d3d::set_render_target();
  gl.clearCalls();
  // The same call now takes the other path, a framebuffer copy without a draw. The region is the
  // bottom-origin place of the top-left 64x64 pixels: 720 - 64 = 656.
  ASSERT_TRUE(d3d::copy_from_current_render_target(dst));
  EXPECT_EQ(gl.countCalls("glDrawArrays"), 0);
  EXPECT_EQ(callsOf("glCopyTexSubImage2D"), V{call("glCopyTexSubImage2D", GL_TEXTURE_2D, 0, 0, 0, 0, 656, 64, 64)})
      << "the back buffer is copied";
  cur->destroy();
  dst->destroy();
}
} // namespace
