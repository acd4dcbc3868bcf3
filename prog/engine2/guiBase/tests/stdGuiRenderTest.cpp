// The standard context on the recording fake driver: a scripted frame
// replays as the expected calls, targets and scale factors, the clip stack,
// primitives, blends and textures, the override and the raw layer.
#include "support/guiFixture.h"

#include <gui/stdGuiRender.h>

#include <3d/drv3d.h>

#include <testSupport/assertRecorder.h>
#include <testSupport/fakeDrv3d.h>
#include <testSupport/fatalRecorder.h>
#include <testSupport/logRecorder.h>

#include <gtest/gtest.h>

#include <math.h>

#include <random>

using namespace StdGuiRender;
using guitest::Frame;
using testsupport::AssertRecorder;
using Lines = std::vector<std::string>;

namespace
{
// The quads recorded so far in the context's own cache, as pixel boxes.
struct Box
{
  float l, t, r, b;
  bool operator==(const Box &o) const { return l == o.l && t == o.t && r == o.r && b == o.b; }
};
Box cached_box(GuiContext &c, int q)
{
  const GuiVertex *v = (const GuiVertex *)c.qCache + q * 4;
  return Box{v[0].px / 4.f, v[0].py / 4.f, v[2].px / 4.f, v[2].py / 4.f};
}
} // namespace

TEST_F(Frame, AScriptedFrameReplaysAsTheExpectedCalls)
{
  reset_per_frame_dynamic_buffer_pos();
  fake_d3d::calls.clear();
  start_render();
  set_color(255, 0, 0);
  render_box(10, 10, 20, 20);
  render_box(30, 10, 40, 20); // same state: the same batch
  set_texture(5);
  render_rect_t(0, 0, 8, 8, Point2{0, 0}, Point2{1, 1});
  set_color(0, 0, 255, 128); // translucent: blend 1
  render_box(50, 50, 60, 60);
  flush_data();
  end_render();
  const Lines expect = {
      "begin_scene",
      "stdgui.buf.lock(0, 0, 0x24)",
      ib + ".lock(0, 0, 0x24)",
      "stdgui.buf.unlock()",
      ib + ".unlock()",
      "setview(0, 0, 1280, 720, 0, 1)",
      "gui_default.viewportRect = (0.000390625, -0.000694444, -1, 1)",
      "gui_default.fontTex2 = tex -1",
      "gui_default.transparent = 0",
      "gui_default.fontFxType = 0",
      "gui_default.hasTexture = 0",
      "gui_default.setStates",
      "setvsrc_ex(0, stdgui.buf, 0, 16)",
      "setind(" + ib + ", 0)",
      "drawind(4, 0, 999999, 0, 4, 0, 0)",
      "gui_default.fontTex2 = tex -1",
      "gui_default.transparent = 1",
      "gui_default.fontFxType = 0",
      "gui_default.hasTexture = 1",
      "gui_default.tex = tex 5",
      "gui_default.tex2 = tex -1",
      "gui_default.setStates",
      "setvsrc_ex(0, stdgui.buf, 0, 16)",
      "setind(" + ib + ", 0)",
      "drawind(4, 0, 999999, 12, 2, 0, 0)",
      "gui_default.fontTex2 = tex -1",
      "gui_default.transparent = 1",
      "gui_default.fontFxType = 0",
      "gui_default.hasTexture = 0",
      "gui_default.setStates",
      "setvsrc_ex(0, stdgui.buf, 0, 16)",
      "setind(" + ib + ", 0)",
      "drawind(4, 0, 999999, 18, 2, 0, 0)",
      "gui_default.tex = tex -1",
      "gui_default.tex2 = tex -1",
      "gui_default.fontTex2 = tex -1",
      "setview(0, 0, 1280, 720, 0, 1)",
      "end_scene",
  };
  EXPECT_EQ(fake_d3d::calls, expect);

  // The next frame rewinds the buffer and asks the driver to discard it.
  reset_per_frame_dynamic_buffer_pos();
  fake_d3d::calls.clear();
  start_render();
  end_render();
  EXPECT_EQ(fake_d3d::calls_of("stdgui.buf.lock"), (Lines{"stdgui.buf.lock(0, 0, 0x14)"}));
}

TEST_F(Frame, TargetsAndScaleFactors)
{
  start_render(100, 300, 2.0f);
  EXPECT_EQ(ctx().logicalWidth, 200);
  EXPECT_EQ(ctx().physWidth, 100);
  EXPECT_EQ(ctx().screen_size().x, 200);
  EXPECT_EQ(ctx().screen_size().y, 300);
  EXPECT_EQ(ctx().logic2real().x, 1);
  EXPECT_EQ(ctx().real_screen_width(), 200);
  end_render();

  start_render(0, 300, 1.0f);
  EXPECT_TRUE(ctx().targetViewport.isNull);
  EXPECT_EQ(ctx().logic2real().x, 1);
  EXPECT_EQ(ctx().real2logic().x, 1);
  EXPECT_TRUE(ctx().viewport.isNull);
  render_box(0, 0, 10, 10);
  end_render();

  // Outside a frame the free size is the one measured at start.
  EXPECT_EQ(screen_width(), 1280);
  AssertRecorder asserts;
  ctx().screen_size();
  EXPECT_EQ(asserts.conds(), (Lines{"isInRender"}));
}

TEST_F(Frame, TheClipStack)
{
  start_render();
  const int lists = ctx().renderer->viewports.size();
  ctx().set_viewport(10.6f, 20.2f, 30.9f, 40.5f);
  const GuiViewPort &v = ctx().viewport;
  EXPECT_EQ((Box{v.left, v.top, v.right, v.bottom}), (Box{10, 20, 30, 40}));
  EXPECT_EQ(ctx().renderer->viewports.size(), lists + 1);
  EXPECT_EQ(ctx().view.w, 20);

  ctx().set_viewport(10.6f, 20.2f, 30.9f, 40.5f); // the same again: applied once
  EXPECT_EQ(ctx().renderer->viewports.size(), lists + 1);
  EXPECT_TRUE(restore_viewport());
  EXPECT_EQ(ctx().renderer->viewports.size(), lists + 1) << "nothing new";

  ctx().set_viewport(500, 500, 600, 600); // outside the current one: empty
  EXPECT_TRUE(ctx().viewport.isNull);
  render_box(10, 20, 30, 40);
  flush_data();
  const int elems = ctx().renderer->elems.size();
  EXPECT_TRUE(restore_viewport());
  EXPECT_EQ((Box{v.left, v.top, v.right, v.bottom}), (Box{10, 20, 30, 40}));
  EXPECT_TRUE(restore_viewport());
  EXPECT_EQ(v.right, 1280);
  EXPECT_FALSE(restore_viewport()) << "the frame's own rectangle stays";
  end_render();
  EXPECT_EQ(elems, 0) << "quads under an empty clip are dropped";

  // One left pushed: fatal at the end of the frame, through a declining handler.
  testsupport::FatalRecorder fatal;
  start_render();
  ctx().set_viewport(0, 0, 10, 10);
  end_render();
  EXPECT_EQ(fatal.messages(), (Lines{"set_viewport/restore_viewport mismatch! left 1 viewports in the stack!"}));
  start_render();
  EXPECT_EQ(fatal.messages().size(), 1u) << "the stack was emptied";
  end_render();
}

TEST_F(Frame, PrimitivesAndTheirQuads)
{
  start_render();
  set_color(255, 255, 255);
  draw_line(10, 10, 10, 50, 2); // vertical: a box
  ASSERT_EQ(ctx().qCacheUsed, 1);
  EXPECT_EQ(cached_box(ctx(), 0), (Box{9, 10, 11, 50}));
  flush_data();

  draw_line(0, 0, 10, 10, 2); // diagonal: one quad of width 2 about the segment
  const GuiVertex *d = (const GuiVertex *)ctx().qCache;
  EXPECT_NEAR(hypotf((d[0].px - d[1].px) / 4.f, (d[0].py - d[1].py) / 4.f), 2, 0.4f) << "across the start";
  EXPECT_NEAR(hypotf((d[1].px - d[2].px) / 4.f, (d[1].py - d[2].py) / 4.f), 14.14f, 0.4f) << "along the segment";
  flush_data();

  set_texture(7);
  render_rect_t(20, 0, 10, 10, Point2{0, 0}, Point2{1, 1}); // right < left: mirrored
  const GuiVertex *m = (const GuiVertex *)ctx().qCache;
  EXPECT_EQ(m[0].px, 10 * 4);
  EXPECT_EQ(m[0].tc0u, 4096) << "the left edge shows the texture's right";
  EXPECT_EQ(m[1].tc0u, 0);
  EXPECT_EQ(m[0].tc1u, 0);
  EXPECT_EQ(m[0].tc1v, 1) << "textured mode";
  flush_data();

  solid_frame(0, 0, 100, 100, 0, E3DCOLOR{0xFF00FF00}, E3DCOLOR{0xFFFF0000});
  EXPECT_EQ(ctx().qCacheUsed, 1) << "thickness 0: only the fill";
  EXPECT_EQ(ctx().color.u, 0xFF00FF00u);
  render_frame(0, 0, 10, 10, 0);
  EXPECT_EQ(ctx().qCacheUsed, 1);
  flush_data();

  // A 17th quad on the 16-quad cache closes the first 16.
  EXPECT_EQ(ctx().qCacheCapacity(), 16);
  for (int i = 0; i < 16; i++) render_box((float)i, 0, i + 1.f, 1);
  EXPECT_EQ(ctx().qCacheUsed, 16);
  render_box(16, 0, 17, 1);
  EXPECT_EQ(ctx().qCacheUsed, 1);
  ASSERT_EQ(ctx().renderer->qCache.layers.size(), 1);
  EXPECT_EQ(ctx().renderer->qCache.layers.back().qb->used, 16);
  end_render();
}

TEST_F(Frame, BlendsAndTextureSelection)
{
  start_render();
  set_color(0, 0, 0, 0x80);
  EXPECT_EQ(ctx().params.blendMode, PREMULTIPLIED);
  set_color(0, 0, 0, 0xFF);
  EXPECT_EQ(ctx().params.blendMode, NO_BLEND) << "opaque after a state reset";
  set_texture(4);
  set_color(0, 0, 0, 0xFF);
  EXPECT_EQ(ctx().params.blendMode, PREMULTIPLIED) << "opaque after a texture change";

  flush_data();
  EXPECT_EQ(ctx().dirty, 0);
  set_texture(4);
  EXPECT_EQ(ctx().dirty, 0) << "the same texture twice";
  set_textures(9, -1, true, true); // a font texture on a non-combined shader
  EXPECT_EQ(ctx().params.texId, -1);
  EXPECT_EQ(ctx().params.fontTexId, 9);
  EXPECT_EQ(ctx().modeTc[0], 1);
  EXPECT_EQ(ctx().modeTc[1], 0);

  set_alpha_blend(2); // stored on a non-combined shader
  EXPECT_EQ(ctx().params.blendMode, 2);
  end_render();
}

TEST_F(Frame, ACombinedShaderRefusesBlendTwo)
{
  close_render();
  guitest::next_combined = true;
  init_render();
  start_render();
  EXPECT_TRUE(ctx().params.combinedColTexFontShader);
  AssertRecorder asserts;
  set_alpha_blend(2);
  EXPECT_EQ(asserts.conds(),
            (Lines{"blend_mode == PREMULTIPLIED || blend_mode == NO_BLEND || !params.combinedColTexFontShader"}));
  EXPECT_NE(ctx().params.blendMode, 2);

  // A box and a picture go to one layer and one draw.
  render_box(0, 0, 10, 10);
  set_texture(3);
  render_rect_t(20, 0, 30, 10, Point2{0, 0}, Point2{1, 1});
  flush_data();
  EXPECT_EQ(ctx().renderer->elems.size(), 1u);
  EXPECT_EQ(ctx().renderer->guiStates[ctx().renderer->elems[0].guiStateIdx].params.texId, 3);
  end_render();
}

TEST_F(Frame, OneOverridePerChunk)
{
  guitest::RecordingMaterial &a = *new guitest::RecordingMaterial("override_a", false);
  guitest::RecordingMaterial &b = *new guitest::RecordingMaterial("override_b", false);
  start_render();
  override_shader(&a);
  render_box(0, 0, 10, 10);
  override_shader(nullptr);
  override_shader(&b); // another material in the same chunk: ignored
  render_box(20, 0, 30, 10);
  override_shader(nullptr);
  fake_d3d::calls.clear();
  end_render();
  EXPECT_EQ(fake_d3d::calls_of("override_a.setStates").size(), 1u);
  EXPECT_TRUE(fake_d3d::calls_of("override_b").empty());
  EXPECT_EQ(fake_d3d::calls_of("gui_default.setStates").size(), 1u);

  reset_per_frame_dynamic_buffer_pos();
  start_render();
  override_shader(&b); // a new chunk takes it
  render_box(20, 0, 30, 10);
  override_shader(nullptr);
  fake_d3d::calls.clear();
  end_render();
  EXPECT_EQ(fake_d3d::calls_of("override_b.setStates").size(), 1u);
  a.delRef();
  b.delRef();
}

TEST_F(Frame, FacesAndLineStripsOnlyInARawLayer)
{
  const GuiVertex v[4] = {{0, 0, {0xFFFFFFFF}, 0, 0, 1, 1},
                          {40, 0, {0xFFFFFFFF}, 0, 0, 1, 1},
                          {40, 40, {0xFFFFFFFF}, 0, 0, 1, 1},
                          {0, 40, {0xFFFFFFFF}, 0, 0, 1, 1}};
  const uint16_t ind[6] = {0, 1, 2, 0, 2, 3};
  testsupport::LogRecorder log;
  start_render();
  draw_faces(v, 4, ind, 2);
  EXPECT_TRUE(log.hasText("draw_faces requires raw_layer clause"));
  EXPECT_EQ(ctx().renderer->elems.size(), 0u);
  start_raw_layer();
  draw_faces(v, 4, ind, 2);
  ctx().draw_prims(PRIM_LINESTRIP, 3, v, nullptr);
  draw_quads(v, 1);
  end_raw_layer();
  fake_d3d::calls.clear();
  end_render();
  EXPECT_EQ(fake_d3d::calls_of("draw"),
            (Lines{"drawind(4, 0, 999999, 0, 2, 0, 0)", "draw(3, 4, 3, 0)", "drawind(4, 0, 999999, 6, 2, 0, 0)"}));
  EXPECT_EQ(fake_d3d::calls_of("setind"), (Lines{"setind(" + ib + ", 0)", "setind(" + ib + ", 0)"}));
}

TEST_F(Frame, BufferSelectionAndImmediateChunks)
{
  start_render();
  set_color(0, 0, 0, 0x80);
  set_texture(4);
  ctx().setBuffer(0, false); // current, no force: nothing changes
  EXPECT_EQ(ctx().params.texId, 4);
  ctx().setBuffer(0, true); // forced: parameters reset, the blend follows the colour
  EXPECT_EQ(ctx().params.texId, -1);
  EXPECT_EQ(ctx().params.blendMode, PREMULTIPLIED);
  AssertRecorder asserts;
  set_shader("gui_other");
  EXPECT_EQ(asserts.conds(), (Lines{"0"}));
  EXPECT_EQ(get_shader(), &default_gui_shader);
  end_render();

  // An immediate chunk replays at its end, without the lock or a scene.
  fake_d3d::calls.clear();
  ctx().beginChunkImm();
  render_box(0, 0, 4, 4);
  ctx().endChunkImm();
  EXPECT_TRUE(fake_d3d::calls_of("begin_scene").empty());
  EXPECT_EQ(fake_d3d::calls_of("drawind").size(), 1u);
}

TEST_F(Frame, AMissingDefaultShaderIsFatal)
{
  close_render();
  gui_material_by_name = nullptr;
  testsupport::FatalRecorder fatal;
  init_render();
  EXPECT_EQ(fatal.messages(), (Lines{"StdGuiRender - shader 'gui_default' not found!"}));
  EXPECT_EQ(get_stdgui_context(), nullptr);
}

TEST_F(Frame, AChannelMismatchIsFatal)
{
  guitest::RecordingMaterial *m = new guitest::RecordingMaterial("gui_other", false);
  m->channelsOk = false;
  StdGuiShader other;
  other.initWith(m);
  start_render();
  testsupport::FatalRecorder fatal;
  set_shader(&other);
  EXPECT_EQ(fatal.messages(), (Lines{"StdGuiRender - invalid channels for shader 'gui_other'!"}));
  reset_shader();
  end_render();
  other.close();
}

// A box under an unturned transform takes each axis once; a quad takes each
// corner through the whole transform. The same rectangle must give the same
// vertex bytes either way: fractions, negatives, sizes past the 16-bit range,
// corners not finite, texture coordinates past the clamp and NaN, scaled and
// moved transforms.
TEST_F(Frame, ABoxGivesTheVerticesOfTheSameQuadCornerByCorner)
{
  struct Case
  {
    float l, t, r, b;
    Point2 tlt, trb;
  } cases[] = {
      {10, 20, 42, 52, {0, 0}, {1, 1}},
      {-3.3f, 0.1f, 7.9f, 0.6f, {0.25f, -0.5f}, {0.75f, 1.5f}},
      {-9000, -9000.6f, 9000.2f, 9001, {-9, 9}, {8, -8}},
      {0.12f, 3.37f, 5.88f, 1e30f, {NAN, 0.5f}, {0.001f, NAN}},
      {100, 100, 100.124f, 100.126f, {1.0f / 4096, 2.0f / 4096}, {-1.0f / 4096, 8.1f}},
      // Not finite: 0 * the infinite or NaN corner spoils the other axis too.
      {-INFINITY, 1, 5, 9, {0, 0}, {1, 1}},
      {0, NAN, 5, 9, {0, 0}, {1, 1}},
  };
  struct Tm
  {
    Point2 ax, ay, ofs;
  } tms[] = {{{1, 0}, {0, 1}, {0, 0}}, {{2.5f, 0}, {0, -0.75f}, {13.3f, 700.1f}}, {{-1, 0}, {0, 3}, {-0.2f, 0.4f}}};
  start_render();
  ctx().setViewporPreClip(false);
  set_texture(7);
  for (const Tm &tm : tms)
    for (const Case &c : cases)
    {
      SCOPED_TRACE(testing::Message() << c.l << "," << c.t << " - " << c.r << "," << c.b << " scale " << tm.ax.x);
      GuiVertex::setViewTm(tm.ax, tm.ay, tm.ofs, false);
      for (E3DCOLOR col : {E3DCOLOR{0xFFFFFFFF}, E3DCOLOR{0x80102030}})
      {
        set_color(col);
        flush_data();
        render_rect_t(c.l, c.t, c.r, c.b, c.tlt, c.trb);
        ASSERT_EQ(ctx().qCacheUsed, 1);
        const std::string box((const char *)ctx().qCache, 4 * sizeof(GuiVertex));
        flush_data();
        render_quad(Point2{c.l, c.t}, Point2{c.l, c.b}, Point2{c.r, c.b}, Point2{c.r, c.t}, c.tlt, Point2{c.tlt.x, c.trb.y},
                    c.trb, Point2{c.trb.x, c.tlt.y});
        ASSERT_EQ(ctx().qCacheUsed, 1);
        EXPECT_EQ(box, std::string((const char *)ctx().qCache, 4 * sizeof(GuiVertex)));
        // A plain box: its texture coordinates are all 0, as a quad's given zeros.
        set_texture(BAD_TEXTUREID);
        flush_data();
        render_quad(Point2{c.l, c.t}, Point2{c.l, c.b}, Point2{c.r, c.b}, Point2{c.r, c.t}, P2::ZERO, P2::ZERO, P2::ZERO,
                    P2::ZERO);
        ASSERT_EQ(ctx().qCacheUsed, 1);
        const std::string plain((const char *)ctx().qCache, 4 * sizeof(GuiVertex));
        flush_data();
        render_box(c.l, c.t, c.r, c.b);
        ASSERT_EQ(ctx().qCacheUsed, 1);
        EXPECT_EQ(plain, std::string((const char *)ctx().qCache, 4 * sizeof(GuiVertex)));
        set_texture(7);
      }
    }
  flush_data();
  GuiVertex::resetViewTm();
  ctx().setViewporPreClip(true);
  end_render();
}

// A quad takes its four corners through the transform in one go: each must
// come out as setPos and setTc0 make it one corner at a time, under turned,
// skewed and scaled transforms, with fractions, sizes past the 16-bit range,
// corners and texture coordinates not finite, textured and not.
TEST_F(Frame, AQuadGivesEachCornerWhatTheOneCornerConversionsGive)
{
  const float nan = NAN, inf = INFINITY;
  struct Case
  {
    Point2 p[4], tc[4];
  } cases[] = {
      {{{10, 20}, {42, 20}, {42, 52}, {10, 52}}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
      {{{-3.3f, 0.1f}, {7.9f, 0.6f}, {5.2f, -8.4f}, {0.01f, 0.02f}}, {{0.25f, -0.5f}, {0.75f, 1.5f}, {-9, 9}, {8, -8}}},
      {{{-9000, -9000.6f}, {9000.2f, 9001}, {1e30f, -1e30f}, {0, 0}},
       {{nan, 0.5f}, {0.001f, nan}, {inf, -inf}, {2.5e-5f, 7.9999f}}},
      {{{nan, 1}, {5, inf}, {-inf, 9}, {3, nan}}, {{0, 0}, {1, 1}, {1, 0}, {0, 1}}},
  };
  struct Tm
  {
    Point2 ax, ay, ofs;
  } tms[] = {{{1, 0}, {0, 1}, {0, 0}},
             {{0.8775826f, 0.4794255f}, {-0.4794255f, 0.8775826f}, {30.5f, -12.25f}},
             {{2.5f, -0.3f}, {0.7f, -0.75f}, {13.3f, 700.1f}},
             {{-1, 0}, {0, 3}, {-0.2f, 0.4f}}};
  start_render();
  ctx().setViewporPreClip(false);
  for (TEXTUREID tex : {TEXTUREID(7), BAD_TEXTUREID})
    for (const Tm &tm : tms)
      for (const Case &c : cases)
      {
        SCOPED_TRACE(testing::Message() << c.p[0].x << "," << c.p[0].y << " tex " << tex << " ax " << tm.ax.x << "," << tm.ax.y);
        set_texture(tex);
        GuiVertex::setViewTm(tm.ax, tm.ay, tm.ofs, false);
        const E3DCOLOR col{0x80102030};
        set_color(col);
        flush_data();
        // render_quad takes its corners the other way round.
        render_quad(c.p[0], c.p[3], c.p[2], c.p[1], c.tc[0], c.tc[3], c.tc[2], c.tc[1]);
        ASSERT_EQ(ctx().qCacheUsed, 1);
        GuiVertex e[4];
        for (int i = 0; i < 4; i++)
        {
          e[i].setPos(ctx().viewTm, c.p[i]);
          e[i].color = col;
          e[i].setTc0(c.tc[i]);
          e[i].tc1u = ctx().modeTc[0], e[i].tc1v = ctx().modeTc[1];
        }
        EXPECT_EQ(std::string((const char *)e, sizeof(e)), std::string((const char *)ctx().qCache, sizeof(e)));
      }
  // Random turns and corners near quarter-pixel steps, where a sum taken in
  // another order would round to the other side.
  std::mt19937 rng(77);
  auto real = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  set_texture(7);
  for (int n = 0; n < 20000; n++)
  {
    GuiVertex::setViewTm(Point2{real(-3, 3), real(-3, 3)}, Point2{real(-3, 3), real(-3, 3)},
                         Point2{real(-100, 100), real(-100, 100)}, false);
    Point2 p[4], tc[4];
    for (int i = 0; i < 4; i++) p[i] = Point2{real(-500, 500), real(-500, 500)}, tc[i] = Point2{real(-2, 2), real(-2, 2)};
    flush_data();
    render_quad(p[0], p[3], p[2], p[1], tc[0], tc[3], tc[2], tc[1]);
    ASSERT_EQ(ctx().qCacheUsed, 1);
    const GuiVertex *v = (const GuiVertex *)ctx().qCache;
    for (int i = 0; i < 4; i++)
    {
      GuiVertex e;
      e.setPos(ctx().viewTm, p[i]);
      e.setTc0(tc[i]);
      ASSERT_EQ(v[i].px, e.px) << n << " " << i;
      ASSERT_EQ(v[i].py, e.py) << n << " " << i;
      ASSERT_EQ(v[i].tc0u, e.tc0u) << n << " " << i;
      ASSERT_EQ(v[i].tc0v, e.tc0v) << n << " " << i;
    }
  }
  flush_data();
  GuiVertex::resetViewTm();
  ctx().setViewporPreClip(true);
  end_render();
}

// A quad outside the clip rectangle is left out exactly when the viewport's
// own test says so: corners on and near the edges, inside and out, swapped,
// infinite, not numbers, signed zeros, in every position of the quad.
TEST_F(Frame, QuadsAreLeftOutWhereTheViewportTestSaysSo)
{
  start_render();
  ctx().set_viewport(10, 20, 300, 200);
  const GuiViewPort vp = ctx().viewport;
  std::mt19937 rng(91);
  const float nan = NAN, inf = INFINITY;
  const float xs[] = {vp.left, vp.right, vp.left - 0.001f, vp.right + 0.001f, 0, -0.f, -inf, inf, nan, 150, -50, 400};
  const float ys[] = {vp.top, vp.bottom, vp.top - 0.001f, vp.bottom + 0.001f, 0, -0.f, -inf, inf, nan, 100, -50, 400};
  int kept = 0, left = 0;
  for (int n = 0; n < 20000; n++)
  {
    Point2 p[4];
    for (Point2 &c : p)
      c = Point2{rng() % 3 ? xs[rng() % 12] : std::uniform_real_distribution<float>(-100, 400)(rng),
                 rng() % 3 ? ys[rng() % 12] : std::uniform_real_distribution<float>(-100, 400)(rng)};
    if (rng() % 4 == 0) p[rng() % 4] = Point2{nan, nan};
    flush_data();
    render_quad(p[0], p[1], p[2], p[3], P2::ZERO, P2::ZERO, P2::ZERO, P2::ZERO);
    const bool want = vp.isVisible(p[0], p[1], p[2], p[3]);
    ASSERT_EQ(ctx().qCacheUsed, want ? 1 : 0) << n << ": " << p[0].x << "," << p[0].y << " " << p[1].x << "," << p[1].y << " "
                                              << p[2].x << "," << p[2].y << " " << p[3].x << "," << p[3].y;
    (want ? kept : left)++;
  }
  EXPECT_GT(kept, 2000);
  EXPECT_GT(left, 2000);
  flush_data();
  restore_viewport();
  end_render();
}

// set_textures answers a call that changes nothing inline: after each call of
// a random run (pictures, font textures with and without the header flag,
// second textures, a text effect on and off, blends) on a plain and on a
// combined shader, the context holds what the full update leaves.
TEST_F(Frame, TextureSelectionMatchesTheFullUpdate)
{
  // Everything a texture selection may touch, as text.
  auto state = [&]
  {
    const GuiContext &c = ctx();
    const LayerParams &p = c.params;
    char b[256];
    snprintf(b, sizeof(b), "tex %d %d font %d fx %d/%d blend %d mask %d combined %d | modes %d %d fontMode %d opaque %d dirty %d",
             p.texId, p.texId2, p.fontTexId, p.fontFxActive, p.fontFxType, p.blendMode, p.maskTexId, p.combinedColTexFontShader,
             c.modeTc[0], c.modeTc[1], c.fontTexMode, c.opaqueColorBlend, c.dirty);
    return std::string(b);
  };
  struct Saved
  {
    LayerParams p;
    int16_t modeTc[2];
    bool fontTexMode;
    uint8_t opaqueColorBlend, dirty;
  };
  auto save = [&]
  {
    const GuiContext &c = ctx();
    return Saved{c.params, {c.modeTc[0], c.modeTc[1]}, c.fontTexMode, c.opaqueColorBlend, c.dirty};
  };
  auto restore = [&](const Saved &s)
  {
    GuiContext &c = ctx();
    c.params = s.p, c.modeTc[0] = s.modeTc[0], c.modeTc[1] = s.modeTc[1];
    c.fontTexMode = s.fontTexMode, c.opaqueColorBlend = s.opaqueColorBlend, c.dirty = s.dirty;
  };
  const TEXTUREID texs[] = {BAD_TEXTUREID, 3, 5}, tex2s[] = {BAD_TEXTUREID, 7};
  for (bool combined : {false, true})
  {
    SCOPED_TRACE(combined ? "combined" : "plain");
    close_render();
    guitest::next_combined = combined;
    init_render();
    start_render();
    std::mt19937 rng(5);
    int unchanged = 0, changed = 0;
    TEXTUREID tex = BAD_TEXTUREID, tex2 = BAD_TEXTUREID;
    bool font = false, flag = true;
    for (int n = 0; n < 4000; n++)
    {
      switch (rng() % 8)
      {
        case 0:
          set_draw_str_attr(rng() % 2, 1, 1, E3DCOLOR{0xFF000000}, 2);
          break;
        case 1:
          set_alpha_blend(rng() % 2 ? PREMULTIPLIED : NO_BLEND);
          break;
        case 2:
          flush_data();
          break;
        default:
          break;
      }
      // Half the calls repeat the last one, as an element's draws mostly do.
      if (rng() % 2) tex = texs[rng() % 3], tex2 = tex2s[rng() % 2], font = rng() % 2, flag = rng() % 2;
      const Saved before = save();
      (ctx().texturesUnchanged(tex, tex2, font, flag) ? unchanged : changed)++;
      ctx().setTexturesSlow(tex, tex2, font, flag);
      const std::string want = state();
      restore(before);
      ctx().set_textures(tex, tex2, font, flag);
      ASSERT_EQ(state(), want) << n << ": tex " << tex << " tex2 " << tex2 << " font " << font << " flag " << flag;
    }
    EXPECT_GT(unchanged, 1000);
    EXPECT_GT(changed, 1000);
    flush_data();
    end_render();
  }
}
