// Render targets, viewport, clears and draws on the recording fake GL: the
// framebuffer-object cache and what it sends, the request's validation and
// its failures, the flips and scaling of rectangles, what clears touch, and
// the GL draw each d3d draw becomes.
#include "support/pipelineFixture.h"

#include <glRt.h>
#include <glStates.h>
#include <glTex.h>
#include <linux_main.h>
#include <texUtils.h>

#include <3d/baseTexture.h>
#include <math/color.h>
#include <testSupport/settingsBlock.h>

#include <algorithm>

using namespace fakegl;
using namespace drv3d_gl3;
using V = std::vector<std::string>;

namespace
{
// Builds the buffers, formats, textures and render state that a draw needs on top of the pipeline
// fixture. The tests share driver globals, so the constructor sets each one it relies on and the
// destructor restores the sizes and the context count.
struct Render : Pipeline
{
  // These initializers run before the constructor body, so they catch the old values before it
  // overwrites them.
  int prevW = scr_wd, prevH = scr_ht, prevVW = viewport_wd, prevVH = viewport_ht, prevCtx = max_contexts;
  int vs = -1, ps = -1, vd = -1;

  Render()
  {
    {
      // The inner scope keeps these settings alive only while init_vbuffers reads them. The
      // 120-byte vertex buffer is the limit that the immediate-draw test works against.
      testsupport::SettingsBlock settings("openGL{immVbSize:i=120;immIbSize:i=64;}");
      EXPECT_TRUE(init_vbuffers());
    }
    EXPECT_TRUE(initPixelFormats(&gl_info));
    gl_info.max_texture_size = 16384;
    drv_desc.capsB = 1;
    max_contexts = 1;
    scr_wd = viewport_wd = 1024, scr_ht = viewport_ht = 768;
    init_textures();
    g_frameState.init();
    for (RenderStateBlock &b : g_frameState.applied) b.setDefaults();
    // Forgets what an earlier test had bound. With a stale record, validation could take the first
    // request for one already applied and send nothing.
    physicalRT = CurrentRT();
    appliedRtState.reset();
    init_common_zbuf({1024, 768}, {0, 0});
    d3d::setview(0, 0, 1024, 768, 0, 1);
    d3d::set_render_target();
    vs = create_vertex_shader_glsl("void main() {}");
    ps = create_pixel_shader_glsl("void main() {}");
    vd = posColDecl();
    EXPECT_TRUE(d3d::set_program(d3d::create_program(vs, ps, vd)));
    // Applies the back buffer once, and the log is cleared after it, so a test sees only the calls
    // it causes itself.
    EXPECT_TRUE(draw_validate_rt());
    gl.clearCalls();
  }
  ~Render()
  {
    close_textures();
    close_info(&gl_info);
    scr_wd = prevW, scr_ht = prevH, viewport_wd = prevVW, viewport_ht = prevVH, max_contexts = prevCtx;
  }
  // Keeps the order in which GL was called, not the order of the names. The added "(" stops
  // "glDrawArrays" from also matching "glDrawArraysInstanced".
  V callsOf(std::initializer_list<const char *> names) const
  {
    V r;
    for (const std::string &c : gl.calls())
      for (const char *n : names)
        if (c.rfind(std::string(n) + "(", 0) == 0) r.push_back(c);
    return r;
  }
  BaseTexture *target(int w, int h, int flags = 0, int levels = 1)
  {
    return d3d::create_tex(nullptr, w, h, TEXCF_RTARGET | flags, levels, "rt");
  }
  static GLuint name(BaseTexture *t) { return get_base_tex(t)->desc.glTex; }
};

// --- render targets ---

TEST_F(Render, FramebufferObjectsAreCachedPerSizeAndFormat)
{
  BaseTexture *a = target(256, 256), *b = target(256, 256), *c = target(256, 256, 0, 2);
  ASSERT_TRUE(a && b && c);
  gl.clearCalls();
  ASSERT_TRUE(d3d::set_render_target(0, static_cast<Texture *>(a), 0, true));
  ASSERT_TRUE(draw_validate_rt());
  EXPECT_EQ(gl.countCalls("glGenFramebuffers"), 1);
  EXPECT_EQ(callsOf({"glFramebufferTexture2D"}).front(),
            call("glFramebufferTexture2D", GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, name(a), 0));
  EXPECT_EQ(gl.countExact(call("glFramebufferRenderbuffer", GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0)), 0);

  gl.clearCalls();
  d3d::set_render_target(0, static_cast<Texture *>(a), 0, true);
  ASSERT_TRUE(draw_validate_rt());
  // Selecting the same target again must cost nothing: no bind, no attachment and no viewport.
  EXPECT_EQ(callsOf({"glBindFramebuffer", "glFramebufferTexture2D", "glGenFramebuffers", "glViewport"}), V{})
      << "the same request again";

  // Same size and format: the object is reused and only the colour attachment changes.
  d3d::set_render_target(0, static_cast<Texture *>(b), 0, true);
  ASSERT_TRUE(draw_validate_rt());
  EXPECT_EQ(gl.countCalls("glGenFramebuffers"), 0);
  // Exactly one attachment call, so the depth attachment already on the shared object is left
  // alone.
  EXPECT_EQ(callsOf({"glFramebufferTexture2D"}),
            (V{call("glFramebufferTexture2D", GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, name(b), 0)}));

  // Level 1 of a 256 texture is a 128 key: its own object.
  gl.clearCalls();
  d3d::set_render_target(0, static_cast<Texture *>(c), 1, true);
  ASSERT_TRUE(draw_validate_rt());
  EXPECT_EQ(gl.countCalls("glGenFramebuffers"), 1);
  EXPECT_NE(gl.countExact(call("glViewport", 0, 0, 128, 128)), 0) << "a texture target is not flipped";

  // Slots 0 and 1, then slot 0 removed: the range narrows to slot 1.
  gl.clearCalls();
  d3d::set_render_target(0, static_cast<Texture *>(a), 0, true);
  d3d::set_render_target(1, static_cast<Texture *>(b), 0);
  ASSERT_TRUE(draw_validate_rt());
  // The list has six entries, one per slot, with 0 for an unused slot. When slot 0 goes,
  // attachment 1 stays in second place, so shader output 1 still reaches slot 1.
  const std::string both = std::to_string(GL_COLOR_ATTACHMENT0) + " " + std::to_string(GL_COLOR_ATTACHMENT1) + " 0 0 0 0";
  EXPECT_EQ(callsOf({"glDrawBuffers"}).back(), "glDrawBuffers(6, " + both + ")");
  d3d::set_render_target(0, (Texture *)nullptr, 0);
  ASSERT_TRUE(draw_validate_rt());
  EXPECT_EQ(callsOf({"glDrawBuffers"}).back(), "glDrawBuffers(6, 0 " + std::to_string(GL_COLOR_ATTACHMENT1) + " 0 0 0 0)");
  d3d::set_render_target();
  ASSERT_TRUE(draw_validate_rt());
  EXPECT_EQ(callsOf({"glBindFramebuffer"}).back(), call("glBindFramebuffer", GL_FRAMEBUFFER, 0));
  for (BaseTexture *t : {a, b, c}) t->destroy();
}

TEST_F(Render, TheCommonDepthBufferGrowsAndDepthTexturesAttach)
{
  testsupport::LogRecorder log;
  // Each dimension of the common buffer grows on its own: 1024x768 and a 2048x512 target give
  // 2048x768, not 2048x512.
  BaseTexture *big = target(2048, 512);
  d3d::set_render_target(0, static_cast<Texture *>(big), 0, true);
  ASSERT_TRUE(draw_validate_rt());
  EXPECT_TRUE(log.hasText("screen depth resolution has changed from 1024x768 to 2048x768"));
  EXPECT_NE(gl.countExact(call("glRenderbufferStorage", GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, 2048, 768)), 0);

  int w = 100, h = 5000;
  // Only the height is too large here, so the buffer becomes 2048x5000. The caller's width stays
  // 100 and is not raised to the buffer's.
  EXPECT_FALSE(align_tex_zbuf_size(w, h, false));
  EXPECT_TRUE(log.hasText("screen depth resolution has changed from 2048x768 to 2048x5000"));
  EXPECT_EQ(w, 100);

  BaseTexture *d16 = target(64, 64, TEXFMT_DEPTH16), *d24 = target(64, 64, TEXFMT_DEPTH24);
  gl.clearCalls();
  // Removes the colour target so that the depth texture is the only attachment. The draw and read
  // buffers must then be GL_NONE.
  d3d::set_render_target(0, (Texture *)nullptr, 0);
  d3d::set_depth(static_cast<Texture *>(d16));
  ASSERT_TRUE(draw_validate_rt());
  EXPECT_EQ(callsOf({"glDrawBuffer", "glReadBuffer"}), (V{call("glDrawBuffer", GL_NONE), call("glReadBuffer", GL_NONE)}))
      << "depth only";
  // A 16-bit depth format has no stencil, so the texture may go to the depth attachment only. The
  // 24-bit one below is attached to both.
  EXPECT_EQ(gl.countExact(call("glFramebufferTexture2D", GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_TEXTURE_2D, name(d16), 0)), 0);
  d3d::set_depth(static_cast<Texture *>(d24));
  ASSERT_TRUE(draw_validate_rt());
  EXPECT_EQ(gl.countExact(call("glFramebufferTexture2D", GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_TEXTURE_2D, name(d24), 0)), 1);
  BaseTexture *cube = d3d::create_cubetex(8, TEXCF_RTARGET | TEXFMT_DEPTH24, 1, "c");
  ASSERT_TRUE(cube);
  EXPECT_FALSE(d3d::set_depth(static_cast<CubeTexture *>(cube), 0)) << "no cube-face depth";
  for (BaseTexture *t : {big, d16, d24, cube}) t->destroy();
}

TEST_F(Render, AnIncompleteFramebufferFailsUntilTheRequestChanges)
{
  BaseTexture *a = target(64, 64), *b = target(32, 32);
  gl.framebufferStatus = GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT;
  testsupport::LogRecorder log;
  d3d::set_render_target(0, static_cast<Texture *>(a), 0, true);
  EXPECT_FALSE(draw_validate_rt());
  EXPECT_TRUE(log.hasText("Framebuffer incomplete: Attachment is NOT complete."));
  // The fake would now report success, yet validation still fails, because the result is stored
  // with the request and GL is not asked again. The draw below fails for the same reason, and only
  // the new target b brings a fresh check.
  gl.framebufferStatus = 0;
  EXPECT_FALSE(draw_validate_rt()) << "the kept result";
  EXPECT_FALSE(d3d::draw(PRIM_TRILIST, 0, 1));
  d3d::set_render_target(0, static_cast<Texture *>(b), 0, true);
  EXPECT_TRUE(draw_validate_rt());
  a->destroy();
  b->destroy();
}

TEST_F(Render, RefusedAndDestroyedTargets)
{
  BaseTexture *plain = d3d::create_tex(nullptr, 64, 64, 0, 1, "plain"), *a = target(64, 64);
  // Taken before the refused call, to compare the mask of used slots afterwards.
  Driver3dRenderTarget before;
  d3d::get_render_target(before);
  EXPECT_FALSE(d3d::set_render_target(0, static_cast<Texture *>(plain), 0, false));
  EXPECT_NE(std::string(d3d::get_last_error()).find("can't set_render_target with non rtarget texture, <plain>"),
            std::string::npos);
  Driver3dRenderTarget after;
  d3d::get_render_target(after);
  EXPECT_EQ(after.usedMask, before.usedMask) << "a refused target changes nothing";

  d3d::set_render_target(0, static_cast<Texture *>(a), 0, true);
  ASSERT_TRUE(draw_validate_rt());
  gl.clearCalls();
  // The GL name has to be read before destroy, since the texture object must not be used after it.
  GLuint an = name(a);
  // Destroyed while still the current target. It is first replaced by texture 0 in the framebuffer
  // object, and the delete is the last call, so the object never refers to a deleted name.
  a->destroy();
  EXPECT_EQ(gl.countExact(call("glFramebufferTexture2D", GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0)), 1)
      << "detached from its framebuffer object before the delete";
  EXPECT_EQ(gl.calls().back(), call("glDeleteTextures", 1, an));
  // Only the back-buffer depth is left: no colour target.
  testsupport::LogRecorder log;
  EXPECT_TRUE(draw_validate_rt());
  EXPECT_EQ(callsOf({"glBindFramebuffer"}).back(), call("glBindFramebuffer", GL_FRAMEBUFFER, 0));
  // With the depth removed too, nothing is left to render to, and validation reports that instead
  // of falling back to the back buffer.
  d3d::set_render_target(0, (Texture *)nullptr, 0);
  d3d::set_depth((Texture *)nullptr);
  draw_validate_rt();
  EXPECT_NE(std::string(d3d::get_last_error()).find("no render target set!"), std::string::npos);
  plain->destroy();
}

TEST_F(Render, MipsOfAutoMippedTargetsAtTheSwitch)
{
  BaseTexture *m = target(64, 64, TEXCF_AUTOGENMIPMAP, 0), *o = target(64, 64);
  d3d::set_render_target(0, static_cast<Texture *>(m), 0, true);
  // Validation itself marks the target as drawn, so no draw call is needed to make its mips stale.
  draw_validate_rt();
  gl.clearCalls();
  d3d::set_render_target(0, static_cast<Texture *>(o), 0, true);
  draw_validate_rt();
  EXPECT_EQ(gl.countCalls("glGenerateMipmap"), 1) << "drawn (validated) into, then switched away";
  d3d::set_render_target(0, static_cast<Texture *>(m), 0, true);
  draw_validate_rt();
  // Undoes that mark by hand, which stands for a target that was selected but not rendered into.
  // Switching away must then build no mips.
  physicalRT.drawn = false;
  gl.clearCalls();
  d3d::set_render_target(0, static_cast<Texture *>(o), 0, true);
  draw_validate_rt();
  EXPECT_EQ(gl.countCalls("glGenerateMipmap"), 0) << "nothing drawn";
  m->destroy();
  o->destroy();
}

// --- viewport, scissor and clears ---

TEST_F(Render, ViewportsFlipOnTheBackBufferOnlyAndScale)
{
  d3d::setview(10, 20, 100, 50, 0, 1);
  draw_validate_rt();
  // GL counts rows from the bottom of the back buffer: 768 - 20 - 50 = 698.
  EXPECT_EQ(callsOf({"glViewport"}), V{call("glViewport", 10, 698, 100, 50)});
  BaseTexture *t = target(256, 256);
  d3d::set_render_target(0, static_cast<Texture *>(t), 0, true);
  // Set again because selecting a target resets the view to the whole target. The same rectangle
  // now keeps y = 20.
  d3d::setview(10, 20, 100, 50, 0, 1);
  gl.clearCalls();
  draw_validate_rt();
  EXPECT_EQ(callsOf({"glViewport"}), V{call("glViewport", 10, 20, 100, 50)});
  d3d::set_render_target();
  // The window is twice the logical screen in both directions, so the 800x600 view becomes
  // 1600x1200. The fixture's destructor puts these globals back.
  scr_wd = 800, scr_ht = 600, viewport_wd = 1600, viewport_ht = 1200;
  d3d::setview(0, 0, 800, 600, 0, 1);
  gl.clearCalls();
  draw_validate_rt();
  EXPECT_EQ(callsOf({"glViewport"}), V{call("glViewport", 0, 0, 1600, 1200)});
  t->destroy();
}

TEST_F(Render, ClearsTouchOnlyWhatTheyMust)
{
  // Neither mask has the colour, depth or stencil bit (1, 2, 4), so both calls succeed without
  // touching GL.
  EXPECT_TRUE(d3d::clearview(0x38, E3DCOLOR{0}, 0, 0));
  EXPECT_TRUE(d3d::clearview(0, E3DCOLOR{0}, 0, 0));
  EXPECT_EQ(gl.calls(), V{});

  // The whole target: the scissor test goes off; the next draw turns it on again.
  d3d::setscissor(true);
  d3d::setscissor(0, 0, 10, 10);
  // Sends the scissor state now, so that the test really is on in GL when the clear comes. GL
  // applies the scissor to glClear, and left on it would limit the clear to 10x10.
  g_frameState.applyStates();
  gl.clearCalls();
  ASSERT_TRUE(d3d::clearview(1 | 2 | 4, E3DCOLOR::make(255, 0, 0), 0.5f, 3));
  EXPECT_EQ(callsOf({"glDisable", "glClear"}),
            (V{call("glDisable", GL_SCISSOR_TEST),
               call("glClear", GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT)}));
  gl.clearCalls();
  g_frameState.applyStates();
  EXPECT_EQ(callsOf({"glEnable", "glScissor"}), (V{call("glEnable", GL_SCISSOR_TEST)})) << "the rectangle last sent stays";
  // Switched off so that the clears below are not affected by it.
  d3d::setscissor(false);

  // No depth attachment: depth and stencil are not cleared.
  BaseTexture *t = target(64, 64), *d16 = target(64, 64, TEXFMT_DEPTH16);
  d3d::set_render_target(0, static_cast<Texture *>(t), 0, false);
  gl.clearCalls();
  ASSERT_TRUE(d3d::clearview(2 | 4, E3DCOLOR{0}, 0, 0));
  // Asking for planes the target lacks is no error: the call returns true and glClear is left out.
  EXPECT_EQ(gl.countCalls("glClear"), 0);
  // A depth texture without stencil: depth only.
  d3d::set_depth(static_cast<Texture *>(d16));
  gl.clearCalls();
  ASSERT_TRUE(d3d::clearview(2 | 4, E3DCOLOR{0}, 0, 0));
  EXPECT_EQ(callsOf({"glClear"}), V{call("glClear", GL_DEPTH_BUFFER_BIT)});
  t->destroy();
  d16->destroy();
}

// --- draws ---

TEST_F(Render, DrawsBecomeOneGlCallEach)
{
  Vbuffer *vb = d3d::create_vb(1600, 0, "vb");
  Ibuffer *ib16 = d3d::create_ib(200, 0), *ib32 = d3d::create_ib(400, SBCF_INDEX32);
  // With a stride of 16 the 1600-byte buffer holds 100 vertices. Each index buffer holds 100
  // indices, of 2 and 4 bytes.
  d3d::setvsrc_ex(0, vb, 0, 16);
  struct Case
  {
    // n counts primitives and GL wants vertices: 3n for a triangle list, n + 2 for a strip or fan,
    // 2n for a line list, n + 1 for a line strip and n for points.
    int prim, n;
    V sent;
  } cases[] = {
      {PRIM_TRILIST, 2, {call("glDrawArrays", GL_TRIANGLES, 0, 6)}},
      {PRIM_TRISTRIP, 2, {call("glDrawArrays", GL_TRIANGLE_STRIP, 0, 4)}},
      {PRIM_LINESTRIP, 1, {call("glDrawArrays", GL_LINE_STRIP, 0, 2)}},
      {PRIM_TRIFAN, 3, {call("glDrawArrays", GL_TRIANGLE_FAN, 0, 5)}},
      {PRIM_POINTLIST, 7, {call("glDrawArrays", GL_POINTS, 0, 7)}},
      {PRIM_LINELIST, 3, {call("glDrawArrays", GL_LINES, 0, 6)}},
  };
  for (const Case &c : cases)
  {
    gl.clearCalls();
    EXPECT_TRUE(d3d::draw(c.prim, 0, c.n)) << c.prim << ": " << d3d::get_last_error();
    EXPECT_EQ(callsOf({"glDrawArrays"}), c.sent) << c.prim;
  }
  // Primitive types outside the table, on either side, are refused.
  EXPECT_FALSE(d3d::draw(8, 0, 1));
  EXPECT_FALSE(d3d::draw(-1, 0, 1));

  EXPECT_FALSE(d3d::drawind(PRIM_TRILIST, 0, 3, 0, 1));
  EXPECT_NE(std::string(d3d::get_last_error()).find("no indices"), std::string::npos);
  d3d::setind(ib16, 0);
  gl.clearCalls();
  // A base vertex of -1 or 0 goes through the plain call; 5 needs the BaseVertex form.
  EXPECT_TRUE(d3d::drawind(PRIM_TRILIST, 0, 3, 0, 1, -1));
  EXPECT_TRUE(d3d::drawind(PRIM_TRILIST, 0, 3, 0, 1, 5));
  d3d::setind(ib32, 0);
  // The first index 10 becomes a byte offset of 40 with 4-byte indices. Four vertices from 2 on
  // give the range 2 to 5, and two triangles give 6 indices.
  EXPECT_TRUE(d3d::drawind(PRIM_TRILIST, 2, 4, 10, 2, 0));
  EXPECT_EQ(callsOf({"glDrawRangeElements", "glDrawRangeElementsBaseVertex"}),
            (V{call("glDrawRangeElements", GL_TRIANGLES, 0, 2, 3, GL_UNSIGNED_SHORT, 0),
               call("glDrawRangeElementsBaseVertex", GL_TRIANGLES, 0, 2, 3, GL_UNSIGNED_SHORT, 0, 5),
               call("glDrawRangeElements", GL_TRIANGLES, 2, 5, 6, GL_UNSIGNED_INT, 40)}));

  Stat3D::g_draw_stat = {};
  d3d::setStreamFreq(0, 0x40000000, 4);
  gl.clearCalls();
  EXPECT_TRUE(d3d::draw(PRIM_TRILIST, 0, 3));
  // Three triangles are 9 vertices, drawn 4 times by one call. The statistics count 3 * 4 = 12
  // primitives but a single draw call.
  EXPECT_EQ(callsOf({"glDrawArraysInstanced"}), V{call("glDrawArraysInstanced", GL_TRIANGLES, 0, 9, 4)});
  EXPECT_EQ(Stat3D::g_draw_stat.instances, 4);
  EXPECT_EQ(Stat3D::g_draw_stat.primitives, 12);
  EXPECT_EQ(Stat3D::g_draw_stat.drawCalls, 1);
  d3d::setStreamFreq(0, 0, 0);
  // The buffers are unbound before they are destroyed, so the driver's state keeps no pointer to
  // them.
  d3d::setind(nullptr);
  d3d::setvsrc_ex(0, nullptr, 0, 0);
  vb->destroy();
  ib16->destroy();
  ib32->destroy();
}

TEST_F(Render, ImmediateDrawsAppendAndRestart)
{
  const float v[30] = {};
  // Starts from an empty buffer, so the offsets below depend on these draws alone.
  genImmVbOfs = 0;
  ASSERT_TRUE(d3d::draw_up(PRIM_TRILIST, 1, v, 20)); // 60 bytes
  EXPECT_EQ(genImmVbOfs, 60);
  // 60 + 60 equals the size of 120, and a draw may not end exactly there. It is written from
  // offset 0 again, which leaves the offset at 60 once more.
  ASSERT_TRUE(d3d::draw_up(PRIM_TRILIST, 1, v, 20)); // exactly fills the rest: restarts
  EXPECT_EQ(genImmVbOfs, 60);
  testsupport::LogRecorder log;
  // Three triangles need 9 * 20 = 180 bytes, more than the whole buffer, so restarting cannot help
  // and the draw is refused.
  EXPECT_FALSE(d3d::draw_up(PRIM_TRILIST, 3, v, 20));
  EXPECT_TRUE(log.hasText("(v_num=9)*(stride=20) > (genImmVbSz=120)"));
  EXPECT_EQ(next_state.vsrc[0], nullptr) << "stream 0 restored";

  // 100 bytes used, stride 24: the vertices start at 120 (of a larger buffer) and the base vertex is 5.
  genImmVbSz = 240;
  // The buffer object is replaced together with the size variable, since the two must agree: the
  // offsets below go past the old 120 bytes.
  genImmediateVB->destroy();
  genImmediateVB = (MyVbuffer *)d3d::create_vb(0, 240, SBCF_DYNAMIC, "genImmediateVB");
  // 100 is rounded up to the next multiple of the stride, 120, so that the start is a whole number
  // of vertices: 120 / 24 = 5.
  genImmVbOfs = 100;
  unsigned short idx[3] = {0, 1, 2};
  gl.clearCalls();
  ASSERT_TRUE(d3d::drawind_up(PRIM_TRILIST, 0, 3, 1, idx, v, 24)) << d3d::get_last_error();
  EXPECT_EQ(callsOf({"glDrawRangeElementsBaseVertex"}),
            V{call("glDrawRangeElementsBaseVertex", GL_TRIANGLES, 0, 2, 3, GL_UNSIGNED_SHORT, 0, 5)});
  // The aligned start plus three vertices of 24 bytes gives 192. The 20 bytes skipped for
  // alignment count as used.
  EXPECT_EQ(genImmVbOfs, 120 + 72);
  // The index buffer lent to the draw is taken out again, so a later drawind cannot pick it up by
  // accident.
  EXPECT_EQ(next_state.ib, nullptr);
}
} // namespace
