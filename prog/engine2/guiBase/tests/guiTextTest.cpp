// Text on the standard context over the recording fake driver: glyph quads
// and the cursor, control codes, scales and pixel aspect, pre-clipping, the
// font effect and the second text texture, and run-time glyphs that show
// from the frame after the one that met them.
#include "support/guiFixture.h"

#include <gui/guiFonts.h>
#include <gui/stdGuiRender.h>

#include <3d/baseTexture.h>
#include <3d/drv3d.h>
#include <3d/texMgr.h>
#include <ioSys/dataBlock.h>

#include <testSupport/ddsxWriter.h>
#include <testSupport/fakeDrv3d.h>
#include <testSupport/fontDumpWriter.h>
#include <testSupport/tempDir.h>

#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <random>
#include <string>

using namespace StdGuiRender;
using namespace testsupport;

namespace
{
const int ASC = 10, ADV = 5;

// The glyph-run form a context starts with.
#if ZARVO_PLAIN_PATHS
const bool BUILD_TUNED = false;
#else
const bool BUILD_TUNED = true;
#endif

// Codes 32..126 and the tab: a glyph each on texture 0, ADV wide, ASC high
// ('|' half as much again), its u0 telling the code; U+0416 and U+0429 left to run time from the
// second outline record (DejaVu Sans); the second font twice as high.
FontDumpFont text_font(const char *name, int asc)
{
  FontDumpFont f;
  f.name = name;
  f.ascent = asc, f.descent = asc / 4, f.lineSpacing = asc + asc / 4;
  f.originY = -asc; // glyph boxes start at the ascent line
  f.glyphs.resize(1);
  FontDumpRange r0, r4;
  r0.first = 9;
  r0.tab.assign(127 - 9, 0xFFFF);
  for (int c = 9; c < 127; c++)
  {
    if (c < 32 && c != 9) continue;
    FontDumpGlyph g;
    g.u0 = c / 256.f, g.v0 = 0, g.u1 = (c + 1) / 256.f, g.v1 = 1;
    g.x1 = ADV, g.y1 = (uint8_t)(c == '|' ? asc + asc / 2 : asc), g.dx = ADV; // '|' reaches below the baseline
    g.texIdx = 0;
    f.glyphIdx8[c] = r0.tab[c - 9] = (uint16_t)f.glyphs.size();
    f.glyphs.push_back(g);
  }
  r4.hi = 4, r4.first = 0x16;
  r4.tab.assign(0x29 - 0x16 + 1, 0xFFFF);
  for (int lo : {0x16, 0x29})
  {
    FontDumpGlyph g;
    g.x1 = 9, g.y1 = (uint8_t)asc, g.dx = 11, g.dynGrpIdx = 2;
    r4.tab[lo - 0x16] = (uint16_t)f.glyphs.size();
    f.glyphs.push_back(g);
  }
  f.ranges = {r0, r4};
  return f;
}

struct Quad
{
  float l, t, r, b;
  int code; // from u0
};

class GuiText : public guitest::Frame
{
protected:
  TempDir dir;

  void SetUp() override
  {
    Frame::SetUp();
    enable_font_utf8_mode(true);
    FontDumpWriter w;
    DdsxDesc d;
    d.w = d.h = 4;
    w.textures = {write_ddsx(d, Bytes(64, 0x40))};
    w.fonts = {text_font("text", ASC), text_font("big", 2 * ASC)};
    w.records = {{"missing.ttf", 16, 0, 0}, {"DejaVuSans.ttf", 16, 0, 0}};
    ASSERT_TRUE(w.saveTo(dir.file("t.720.bin")));
    const std::string text = "fontbins{f:t=\"" + dir.file("t") + "\"}\ndynamicGen{prefix:t=\"/usr/share/fonts/truetype/dejavu\"}";
    DataBlock blk;
    ASSERT_TRUE(blk.loadText(text.c_str(), (int)text.size()));
    init_fonts(blk);
    ASSERT_EQ(fonts().size(), 2u);
  }
  void TearDown() override
  {
    if (is_render_started()) end_render();
    close_fonts();
    enable_font_utf8_mode(false);
    Frame::TearDown();
  }

  // The quads in the context's own cache (those since the last state change).
  std::vector<Quad> quads()
  {
    std::vector<Quad> q;
    for (int i = 0; i < ctx().qCacheUsed; i++)
    {
      const GuiVertex *v = (const GuiVertex *)ctx().qCache + i * 4;
      q.push_back({v[0].px / 4.f, v[0].py / 4.f, v[2].px / 4.f, v[2].py / 4.f, (v[0].tc0u + 8) / 16});
    }
    return q;
  }
  std::string drawn()
  {
    std::string s;
    for (const Quad &q : quads()) s += (char)q.code;
    return s;
  }
  float x() { return get_text_pos().x; }

  // Ends a frame of text runs and records it: the driver's calls, the bytes
  // of the vertex buffer vb, the cursor and the quads left in the cache;
  // the context's settings go back to their defaults.
  std::vector<std::string> endRun(const std::string &vb, bool reset_font)
  {
    const Point2 pos = get_text_pos();
    const int used = ctx().qCacheUsed;
    set_draw_str_attr(0, 0, 0, E3DCOLOR{0}, 0);
    if (reset_font) set_font(0);
    GuiVertex::resetViewTm();
    restore_viewport();
    ctx().setViewporPreClip(true);
    ctx().tunedGlyphRuns = BUILD_TUNED;
    end_render();
    std::vector<std::string> out = fake_d3d::calls;
    std::vector<uint8_t> bytes = fake_d3d::buffer_bytes(vb);
    out.push_back(std::string(bytes.begin(), bytes.end()));
    char p[64];
    snprintf(p, sizeof(p), "%a,%a,%d", pos.x, pos.y, used);
    out.push_back(p);
    return out;
  }
};
} // namespace

TEST_F(GuiText, FontZeroStartsEachChunkAndMetricsWithoutAnIdReadIt)
{
  start_render();
  EXPECT_EQ(ctx().curFontId, 0);
  EXPECT_EQ(get_font_ascent(), ASC);
  EXPECT_EQ(get_font_descent(), ASC / 4);
  EXPECT_EQ(get_font_cell_size(), (Point2{(float)ADV, (float)ASC}));
  EXPECT_EQ(set_font(1, 2), 0);
  EXPECT_EQ(get_font_ascent(), 2 * ASC);
  EXPECT_EQ(get_font_line_spacing(), 2 * ASC + ASC / 2);
  EXPECT_EQ(get_kerning(), 2);
  EXPECT_EQ(set_font(7), 1);
  EXPECT_EQ(ctx().curFontId, -1);
  EXPECT_EQ(ctx().curRenderFont.font, nullptr);
  end_render();
  start_render();
  EXPECT_EQ(ctx().curFontId, 0) << "each chunk starts with font 0";
  EXPECT_EQ(get_kerning(), 0);
}

TEST_F(GuiText, GlyphQuadsTheCursorControlCodesAndScale)
{
  start_render();
  set_kerning(1);
  goto_xy(100, 50);
  draw_str_scaled(1, "AB");
  std::vector<Quad> q = quads();
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0].code, 'A');
  EXPECT_EQ(q[0].l, 100);
  EXPECT_EQ(q[0].t, 50 - ASC);
  EXPECT_EQ(q[0].r, 105);
  EXPECT_EQ(q[0].b, 50);
  EXPECT_EQ(q[1].code, 'B');
  EXPECT_EQ(q[1].l, 106) << "advance plus kerning";
  EXPECT_EQ(x(), 112);

  draw_str_scaled(2, "C");
  q = quads();
  EXPECT_EQ(q.back().code, 'C');
  EXPECT_EQ(q.back().r - q.back().l, 2 * ADV);
  EXPECT_EQ(q.back().b - q.back().t, 2 * ASC);
  EXPECT_EQ(x(), 112 + 2 * (ADV + 1));

  // A tab in a string takes no room; drawn alone it is a glyph like others.
  set_kerning(0);
  goto_xy(0, 100);
  flush_data();
  draw_str_scaled(1, "D\tE\x01");
  EXPECT_EQ(drawn(), "DE");
  EXPECT_EQ(x(), 2 * ADV);
  draw_char_u(L'\t');
  draw_char((char)0xE9); // 8-bit codes above 0x7F are not drawn
  draw_char('F');
  EXPECT_EQ(drawn(), "DE\tF");
  EXPECT_EQ(x(), 4 * ADV);

  // UTF-8 decoding; a broken sequence draws nothing.
  flush_data();
  draw_str_scaled(1, "G\xC3");
  EXPECT_EQ(drawn(), "");
  draw_timestr(3600000 + 2 * 60000 + 3 * 1000 + 4);
  EXPECT_EQ(drawn(), "01:02:03.0004");
}

TEST_F(GuiText, PixelAspectWidensTextAndPreClippingDropsWhatIsOutside)
{
  start_render(100, 100, 2.0f);
  goto_xy(0, 20);
  draw_str_scaled(1, "A");
  ASSERT_EQ(quads().size(), 1u);
  EXPECT_EQ(x(), 2 * ADV);
  EXPECT_EQ(quads()[0].r - quads()[0].l, 2 * ADV);
  EXPECT_EQ(quads()[0].b - quads()[0].t, ASC) << "height unchanged";
  end_render();

  start_render();
  set_viewport(GuiViewPort{0, 0, 50, 50, false, false});
  goto_xy(60, 20);
  flush_data();
  draw_str_scaled(1, "ABC");
  EXPECT_EQ(quads().size(), 0u);
  EXPECT_EQ(x(), 60) << "a string right of the clip leaves the cursor";
  goto_xy(41, 20);
  draw_str_scaled(1, "ABC");
  EXPECT_EQ(drawn(), "AB") << "the glyph past the right edge is dropped";
  EXPECT_EQ(x(), 41 + 3 * ADV);
  ctx().setViewporPreClip(false);
  goto_xy(60, 20);
  draw_str_scaled(1, "ABC");
  EXPECT_EQ(drawn(), "ABABC");
  ctx().setViewporPreClip(true);
  restore_viewport();
}

// Straight transforms take a shorter path to the vertices than turned ones:
// both must give each corner what the transform makes of it.
TEST_F(GuiText, TurnedTextAndBoxesTakeEachCornerThroughTheTransform)
{
  start_render();
  const Point2 glyph[4] = {{100, 50 - ASC}, {105, 50 - ASC}, {105, 50}, {100, 50}};
  const Point2 box[4] = {{10.3f, 20}, {30, 20}, {30, 40.6f}, {10.3f, 40.6f}};
  for (float angle : {0.f, 0.5f})
  {
    SCOPED_TRACE(angle);
    GuiVertex::setRotViewTm(100, 50, angle, 0, false);
    const GuiVertexTransform tm = ctx().viewTm;
    flush_data();
    goto_xy(100, 50);
    draw_str_scaled(1, "A");
    ASSERT_EQ(ctx().qCacheUsed, 1);
    const GuiVertex *v = (const GuiVertex *)ctx().qCache;
    for (int i = 0; i < 4; i++)
    {
      GuiVertex e;
      e.setPos(tm, glyph[i]);
      EXPECT_EQ(v[i].px, e.px) << i;
      EXPECT_EQ(v[i].py, e.py) << i;
      EXPECT_EQ(v[i].tc0u, GuiVertex::tcFromFloat((i == 1 || i == 2 ? 'A' + 1 : 'A') / 256.f)) << i;
    }
    flush_data();
    set_texture(BAD_TEXTUREID);
    render_box(box[0].x, box[0].y, box[2].x, box[2].y);
    ASSERT_EQ(ctx().qCacheUsed, 1);
    for (int i = 0; i < 4; i++)
    {
      GuiVertex e;
      e.setPos(tm, box[i]);
      EXPECT_EQ(v[i].px, e.px) << i;
      EXPECT_EQ(v[i].py, e.py) << i;
    }
  }
  GuiVertex::resetViewTm();
}

TEST_F(GuiText, RunTimeGlyphsShowFromTheNextFrame)
{
  reset_per_frame_dynamic_buffer_pos();
  start_render();
  goto_xy(10, 50);
  draw_str_scaled_u(1, L"\u0416A");
  EXPECT_EQ(drawn(), "A");
  EXPECT_EQ(quads()[0].l, 10 + 11) << "the missing glyph advances the cursor";
  EXPECT_EQ(fonts()[0].pendingChars, std::vector<uint32_t>{0x416});
  end_render(); // no act yet: the frame's end generates
  const ZarvoFontBinDump::GlyphData &zhe = fonts()[0].getGlyphU(0x416);
  ASSERT_LT(zhe.texIdx, fonts()[0].tex.size());
  const TEXTUREID atlas = ZarvoFontBinDump::dynFontTex.at(0).texId;
  EXPECT_EQ(fonts()[0].tex[zhe.texIdx].id, atlas);

  reset_per_frame_dynamic_buffer_pos();
  start_render();
  goto_xy(10, 50);
  draw_str_scaled_u(1, L"\u0416");
  ASSERT_EQ(quads().size(), 1u);
  EXPECT_EQ(quads()[0].l, 10);
  EXPECT_EQ(ctx().params.fontTexId & ~FONT_TEX_FLAG, atlas);
  end_render();

  // From the first act on only acts generate.
  update_internals_per_act();
  reset_per_frame_dynamic_buffer_pos();
  start_render();
  draw_char_u(L'\u0429');
  end_render();
  const ZarvoFontBinDump::GlyphData &shcha = fonts()[0].getGlyphU(0x429);
  EXPECT_GE(shcha.texIdx, fonts()[0].tex.size());
  update_internals_per_act();
  EXPECT_LT(shcha.texIdx, fonts()[0].tex.size());
}

// The tight loop keeps what it derives from each glyph until glyph data
// changes: run-time glyphs placed, and dropped again, draw as the general
// path draws them from the glyph records.
TEST_F(GuiText, TheTightGlyphLoopFollowsGlyphsThatChange)
{
  update_internals_per_act(); // generation only where this test asks for it
  // The glyph quads, the cursor, the font texture and the queue of a frame.
  auto draw = [&](bool fast)
  {
    reset_per_frame_dynamic_buffer_pos();
    start_render();
    ctx().tunedGlyphRuns = fast;
    goto_xy(10.25f, 50);
    draw_str_scaled_u(1, L"A\u0416B\u0416");
    std::string out((const char *)ctx().qCache, ctx().qCacheUsed * 4 * sizeof(GuiVertex));
    char p[64];
    snprintf(p, sizeof(p), ",%a,%d,%d", get_text_pos().x, ctx().params.fontTexId, (int)fonts()[0].pendingChars.size());
    ctx().tunedGlyphRuns = BUILD_TUNED;
    end_render();
    return std::make_pair(out + p, (int)ctx().qCacheUsed);
  };
  // quads: those left in the context's cache, from the last change of texture on.
  auto same = [&](const char *phase, int quads)
  {
    SCOPED_TRACE(phase);
    reset_per_frame_dynamic_buffer_pos();
    start_render();
    goto_xy(10.25f, 50);
    draw_str_scaled_u(1, L"A\u0416B\u0416");
    EXPECT_EQ(ctx().qCacheUsed, quads);
    end_render();
    const auto general = draw(false);
    EXPECT_EQ(draw(true).first, general.first);
  };
  same("not generated", 2);
  update_internals_per_act();
  ASSERT_LT(fonts()[0].getGlyphU(0x416).texIdx, fonts()[0].tex.size());
  same("generated", 1);
  after_device_reset(); // the generated glyphs are dropped
  ASSERT_GE(fonts()[0].getGlyphU(0x416).texIdx, fonts()[0].tex.size());
  same("dropped", 2);
  update_internals_per_act();
  same("generated again", 1);
}

TEST_F(GuiText, FontEffectAndSecondTextTexture)
{
  start_render();
  set_draw_str_attr(1, 2, 3, E3DCOLOR{0xFF000000}, 16);
  EXPECT_EQ(ctx().params.fontFxType, 1);
  goto_xy(0, 20);
  draw_str_scaled(1, "A");
  EXPECT_EQ(ctx().fontAttr.fxTexIdx, 0);
  EXPECT_EQ(ctx().fontAttr.fxFont, &fonts()[0]);
  const GuiVertex *v = (const GuiVertex *)ctx().qCache;
  const int16_t want[4][2] = {{-ADV, -ASC}, {ADV, -ASC}, {ADV, ASC}, {-ADV, ASC}};
  for (int i = 0; i < 4; i++)
  {
    EXPECT_EQ(v[i].tc1u, want[i][0]) << i;
    EXPECT_EQ(v[i].tc1v, want[i][1]) << i;
  }
  set_draw_str_attr(0, 0, 0, E3DCOLOR{0}, 0);

  BaseTexture *t = d3d::create_tex(nullptr, 64, 32, 0, 1, "tex2");
  const TEXTUREID id = register_managed_tex("tex2", t);
  const float m = 0.125f / (ASC + ASC / 4);
  struct Case
  {
    int w, h;
    float su, sv;     // the stored factors
    float useU, useV; // what start_font_str hands the shader
  } cases[] = {
      {8, 4, 4.f / (64 * 8), 4.f / (32 * 4), 4.f / (64 * 8), 4.f / (32 * 4)},
      {8, 0, 4.f / (64 * 8), 0.125f, 4.f / (64 * 8), m},
      {0, 4, 0.5f, 4.f / (32 * 4), 0.5f * m, 4.f / (32 * 4)},
      {0, 0, 0.5f, 0.125f, 0.5f * m, m},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
    set_draw_str_texture(id, c.w, c.h, 0);
    EXPECT_FLOAT_EQ(ctx().fontAttr.tex2SU, c.su);
    EXPECT_FLOAT_EQ(ctx().fontAttr.tex2SV, c.sv);
    draw_str_scaled(1, "A"); // places the texture for the string
    EXPECT_FLOAT_EQ(ctx().extState.fontTex2ofs.r, c.useU);
    EXPECT_FLOAT_EQ(ctx().extState.fontTex2ofs.g, c.useV);
  }
  set_draw_str_texture(BAD_TEXTUREID);
  EXPECT_EQ(ctx().fontAttr.tex2Id, BAD_TEXTUREID);
  end_render();
  unregister_managed_tex(id);
  t->destroy();
}

// A string reads the font, scale, clip, transform and colour once for all its
// characters; drawn one character at a time everything is read anew. Both
// must record the same calls and vertex bytes, through texture changes in
// mid-string, glyphs still without pixels, the effect, clipping and turning.
TEST_F(GuiText, AStringRecordsWhatItsCharactersRecordOneByOne)
{
  reset_per_frame_dynamic_buffer_pos();
  start_render();
  draw_str_scaled_u(1, L"\u0416");
  end_render(); // no act yet: the frame's end generates it into the run-time atlas
  ASSERT_LT(fonts()[0].getGlyphU(0x416).texIdx, fonts()[0].tex.size());
  update_internals_per_act(); // from now on U+0429 stays without pixels
  const std::vector<std::string> made = fake_d3d::calls_of("create_vb(");
  ASSERT_FALSE(made.empty());
  const std::string vb = made.back().substr(made.back().find(" -> ") + 4);

  const std::wstring text = L"Ab\u0416c\u0429 d\u0416\u0416e~Q";
  struct Case
  {
    float scale, aspect, x, angle;
    int kerning, fx;
    E3DCOLOR color;
    float clipL, clipT; // the clip rectangle's left-top corner; it reaches past the text
  } cases[] = {
      {1, 1, 20, 0, 0, 0, E3DCOLOR{0xFFFFFFFF}, 0, 0},       {1, 1, 20.3f, 0, 2, 0, E3DCOLOR{0x80FF8040}, 0, 0},
      {1.5f, 2, 7.6f, 0, -1, 0, E3DCOLOR{0xFFFFFFFF}, 0, 0}, {0.7f, 1, 13.1f, 0, 1, 1, E3DCOLOR{0xC0102030}, 0, 0},
      {1, 1, 20, 0, 0, 0, E3DCOLOR{0xFFFFFFFF}, 36, 44.5f},  {1.25f, 1, 20, 0.3f, 1, 0, E3DCOLOR{0xFFFFFFFF}, 0, 0},
      {1, 1, 20, 0.3f, 0, 2, E3DCOLOR{0xFFFFFFFF}, 30, 0},
  };
  auto frame = [&](const Case &c, bool whole)
  {
    fake_d3d::calls.clear();
    reset_per_frame_dynamic_buffer_pos();
    start_render(1280, 720, c.aspect);
    set_viewport(GuiViewPort{c.clipL, c.clipT, 1280, 720, false, false});
    if (c.angle != 0) GuiVertex::setRotViewTm(60, 50, c.angle, 0, false);
    set_color(E3DCOLOR{0xFF00FF00});
    render_box(0, 0, 10, 10); // a box first: the text changes the texture
    set_color(c.color);
    set_kerning(c.kerning);
    set_draw_str_attr(c.fx, 1, 1, E3DCOLOR{0xFF000000}, 8);
    goto_xy(c.x, 50);
    if (whole)
      draw_str_scaled_u(c.scale, text.c_str(), -1);
    else
      for (wchar_t ch : text)
      {
        if (c.scale == 1)
          draw_char_u(ch);
        else
          draw_str_scaled_u(c.scale, &ch, 1);
      }
    const Point2 pos = get_text_pos();
    set_draw_str_attr(0, 0, 0, E3DCOLOR{0}, 0);
    GuiVertex::resetViewTm();
    restore_viewport();
    end_render();
    std::vector<std::string> out = fake_d3d::calls;
    std::vector<uint8_t> bytes = fake_d3d::buffer_bytes(vb);
    std::string s(bytes.begin(), bytes.end());
    out.push_back(s);
    out.push_back(std::to_string(pos.x) + "," + std::to_string(pos.y));
    return out;
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(testing::Message() << "scale " << c.scale << " x " << c.x << " angle " << c.angle << " fx " << c.fx);
    frame(c, false); // the buffer's lock flags follow what the frame before recorded
    const std::vector<std::string> whole = frame(c, true);
    EXPECT_GT(whole.size(), 2u);
    EXPECT_EQ(whole, frame(c, false));
  }
  EXPECT_EQ(fonts()[0].pendingChars, std::vector<uint32_t>{0x429});
}

// Strings take a tight loop for the glyphs that change no state and the
// general path for the rest. Both must record the same calls, vertex bytes
// and cursor: narrow and wide strings, runs longer than the quad cache,
// clips cutting through a run, above it or on a glyph's left side, the
// effect, kerning, scales, pixel aspect, turning, unclipped runs left of and
// far off the target, past the range where the box's floor goes through an
// int, and an infinite or NaN start.
TEST_F(GuiText, TheTightGlyphLoopRecordsWhatTheGeneralPathRecords)
{
  start_render();
  const int cap = ctx().qCacheCapacity();
  end_render();
  ASSERT_GT(cap, 0);
  std::string longText;
  for (int i = 0; longText.size() < (size_t)(3 * cap + 5); i++) longText += (char)('!' + i % 90);
  struct Case
  {
    const char *text; // narrow; wide drawn as the same codes
    float scale, aspect, x, y, angle;
    int kerning, fx;
    E3DCOLOR color;
    float clipL, clipT, clipR;
    bool preClip;
  } cases[] = {
      {"Item 0042", 1, 1, 20, 50, 0, 0, 0, E3DCOLOR{0xFFE0E0E0}, 0, 0, 1280, true},
      {longText.c_str(), 1, 1, 3.3f, 50, 0, 1, 0, E3DCOLOR{0x80FF8040}, 0, 0, 1280, true},
      {longText.c_str(), 0.7f, 2, 13.1f, 50.5f, 0, -1, 1, E3DCOLOR{0xC0102030}, 0, 0, 1280, true},
      {longText.c_str(), 1.25f, 1, 20, 50, 0, 2, 0, E3DCOLOR{0xFFFFFFFF}, 60, 0, 170, true},
      {"a glyph on the right edge", 1, 1, 20, 50, 0, 0, 0, E3DCOLOR{0xFFFFFFFF}, 0, 0, 45, true},
      {"a\tb\x01 c  ~d", 1.5f, 1, 7.6f, 48, 0, 0, 2, E3DCOLOR{0xFF00FF00}, 0, 44.5f, 1280, true},
      {"clipped above", 1, 1, 20, 10, 0, 0, 0, E3DCOLOR{0xFFFFFFFF}, 0, 30, 1280, true},
      {"reaching into the clip", 1, 1, 20, 35, 0, 0, 1, E3DCOLOR{0xFFFFFFFF}, 0, 30, 1280, true},
      {"a|b|c", 1, 1, 20, 27, 0, 0, 0, E3DCOLOR{0xFFFFFFFF}, 0, 30, 1280, true},
      {"justabove", 1, 1, 20, 29.999f, 0, 1, 0, E3DCOLOR{0xFFFFFFFF}, 0, 30, 1280, true},
      {"flipped above", -1, 1, 300, 10, 0, 0, 0, E3DCOLOR{0xFFFFFFFF}, 0, 30, 1280, true},
      {longText.c_str(), 1, 1, 20, 50, 0.3f, 1, 1, E3DCOLOR{0xFFFFFFFF}, 0, 0, 1280, true},
      {"far off", 1, 1, 9000, 50, 0, 0, 0, E3DCOLOR{0xFFFFFFFF}, 0, 0, 1280, false},
      {"huge", 1e30f, 1, 20, 50, 0, 0, 1, E3DCOLOR{0xFFFFFFFF}, 0, 0, 1280, false},
      {"not a number", 1, 1, NAN, 50, 0, 0, 0, E3DCOLOR{0xFFFFFFFF}, 0, 0, 1280, false},
      {"left of the target", 0.9f, 1.3f, -41.37f, 50.3f, 0, -2, 0, E3DCOLOR{0xFFFFFFFF}, 0, 0, 1280, false},
      {"past 2^21", 0.33f, 1, 2097149.7f, 50, 0, 1, 1, E3DCOLOR{0xFFFFFFFF}, 0, 0, 1280, false},
      {"infinite", 1, 1, INFINITY, 50, 0, 0, 0, E3DCOLOR{0xFFFFFFFF}, 0, 0, 1280, false},
      {"past the range\x7f~\x7f", 1, 1, 20, 50, 0, 0, 0, E3DCOLOR{0xFFFFFFFF}, 0, 0, 1280, true}, // 127: glyph 0
  };
  const std::vector<std::string> made = fake_d3d::calls_of("create_vb(");
  ASSERT_FALSE(made.empty());
  const std::string vb = made.back().substr(made.back().find(" -> ") + 4);
  auto frame = [&](const Case &c, bool wide, bool fast)
  {
    fake_d3d::calls.clear();
    reset_per_frame_dynamic_buffer_pos();
    start_render(1280, 720, c.aspect);
    ctx().tunedGlyphRuns = fast;
    ctx().setViewporPreClip(c.preClip);
    set_viewport(GuiViewPort{c.clipL, c.clipT, c.clipR, 720, false, false});
    if (c.angle != 0) GuiVertex::setRotViewTm(60, 50, c.angle, 0, false);
    set_color(E3DCOLOR{0xFF00FF00});
    render_box(0, 0, 10, 10);
    set_color(c.color);
    set_kerning(c.kerning);
    set_draw_str_attr(c.fx, 1, 1, E3DCOLOR{0xFF000000}, 8);
    goto_xy(c.x, c.y);
    const std::wstring w(c.text, c.text + strlen(c.text));
    for (int k = 0; k < 2; k++) // twice: the second run starts with the texture set
      if (wide)
        draw_str_scaled_u(c.scale, w.c_str(), -1);
      else
        draw_str_scaled(c.scale, c.text, -1);
    return endRun(vb, false);
  };
  for (const Case &c : cases)
    for (bool wide : {false, true})
    {
      SCOPED_TRACE(testing::Message() << c.text << (wide ? " (wide)" : "") << " scale " << c.scale << " fx " << c.fx);
      frame(c, wide, false); // the buffer's lock flags follow what the frame before recorded
      const std::vector<std::string> general = frame(c, wide, false);
      EXPECT_GT(general.size(), 2u);
      frame(c, wide, true);
      EXPECT_EQ(general, frame(c, wide, true));
    }

  // A glyph without pixels above the clip is still asked for.
  update_internals_per_act();
  fonts()[0].pendingChars.clear();
  start_render();
  set_viewport(GuiViewPort{0, 30, 1280, 720, false, false});
  goto_xy(20, 10);
  draw_str_scaled_u(1, L"a\u0429b");
  EXPECT_EQ(get_text_pos().x, 20 + ADV + 11 + ADV);
  restore_viewport();
  end_render();
  EXPECT_EQ(fonts()[0].pendingChars, std::vector<uint32_t>{0x429});
}

// Random byte and wide runs, fast and general path alike: codes 1 to 127
// (control codes, the space, 127 on glyph 0), both fonts, scales, kerning
// up to past what a float holds, the effect, clips, transforms with and
// without turning, starts far off, past the int range of the box's floor
// and beyond 2^60, runs past the quad cache, and glyph records changed
// between frames (a texture-less glyph among them).
TEST_F(GuiText, RandomRunsRecordWhatTheGeneralPathRecords)
{
  const std::vector<std::string> made = fake_d3d::calls_of("create_vb(");
  ASSERT_FALSE(made.empty());
  const std::string vb = made.back().substr(made.back().find(" -> ") + 4);
  std::mt19937 rng(20261220);
  auto pick = [&](auto... v)
  {
    const float t[] = {(float)v...};
    return t[rng() % sizeof...(v)];
  };
  auto uni = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  struct Case
  {
    std::string text;
    int font, kerning, fx;
    float scale, aspect, x, y, clipL, clipT, clipR, clipB, angle;
    Point2 ax, ay, ofs;
    bool preClip, wide;
  };
  auto frame = [&](const Case &c, bool fast)
  {
    fake_d3d::calls.clear();
    reset_per_frame_dynamic_buffer_pos();
    start_render(1280, 720, c.aspect);
    ctx().tunedGlyphRuns = fast;
    ctx().setViewporPreClip(c.preClip);
    set_viewport(GuiViewPort{c.clipL, c.clipT, c.clipR, c.clipB, false, false});
    GuiVertex::setViewTm(c.ax, c.ay, c.ofs, false);
    if (c.angle != 0) GuiVertex::setRotViewTm(60, 50, c.angle, 0, true);
    set_color(E3DCOLOR{0xFF00FF00});
    render_box(0, 0, 10, 10);
    set_color(E3DCOLOR{0xC0E0A020});
    set_font(c.font, c.kerning);
    set_draw_str_attr(c.fx, 1, 1, E3DCOLOR{0xFF000000}, 8);
    goto_xy(c.x, c.y);
    const std::wstring w(c.text.begin(), c.text.end());
    for (int k = 0; k < 2; k++)
      if (c.wide)
        draw_str_scaled_u(c.scale, w.c_str(), -1);
      else
        draw_str_scaled(c.scale, c.text.c_str(), -1);
    return endRun(vb, true);
  };
  const ZarvoFontBinDump::GlyphData kept = fonts()[0].getGlyphU('e');
  for (int n = 0; n < 200; n++)
  {
    Case c;
    const int len = (int)(rng() % (n % 10 == 0 ? 60 : 14));
    for (int i = 0; i < len; i++) c.text += (char)(rng() % 4 == 0 ? 1 + rng() % 127 : 'a' + rng() % 26);
    c.font = (int)(rng() % 2);
    const int far_kerning[] = {1 << 24, -(1 << 24), (1 << 24) + 1, (1 << 24) + 3, -(1 << 24) - 3, (1 << 25) + 1, 3 << 24};
    c.kerning = rng() % 5 ? (int)(rng() % 7) - 3 : far_kerning[rng() % 7];
    c.fx = (int)(rng() % 3) == 2 ? 1 + (int)(rng() % 2) : 0;
    c.scale = pick(1, 1, 0.5f, 0.7f, 1.25f, 2, -1, 1e-3f, 3.3f);
    c.aspect = pick(1, 1, 1.3f, 2);
    c.x = rng() % 6 ? uni(-40, 400) : pick(-3e6f, 6e8f, -6e8f, 1e10f, 0x1p60f, 0x1.000002p60f, INFINITY, NAN);
    c.y = rng() % 8 ? uni(-20, 200) : pick(-3e6f, 1e10f, 0x1.000002p60f, NAN);
    c.clipL = uni(-50, 150), c.clipT = uni(-50, 150);
    c.clipR = c.clipL + uni(0, 400), c.clipB = c.clipT + uni(0, 200);
    c.angle = rng() % 8 ? 0 : uni(-1, 1);
    const bool moved = rng() % 3 == 0;
    c.ax = moved ? Point2{uni(0.5f, 2), 0} : Point2{1, 0};
    c.ay = moved ? Point2{0, uni(0.5f, 2)} : Point2{0, 1};
    c.ofs = moved ? Point2{uni(-100, 100), uni(-100, 100)} : Point2{0, 0};
    c.preClip = rng() % 4 != 0;
    c.wide = rng() % 3 == 0;
    if (n % 25 == 0)
    {
      // A glyph record changes between frames; no texture for it now and then.
      ZarvoFontBinDump::GlyphData &g = const_cast<ZarvoFontBinDump::GlyphData &>(fonts()[0].getGlyphU('e'));
      g = kept;
      g.u0 = uni(0, 1), g.x1 = (uint8_t)(rng() % 9), g.dx = (int16_t)(rng() % 12) - 2;
      if (rng() % 2) g.texIdx = 255;
      ZarvoFontBinDump::touchGlyphs();
      c.font = 0;
    }
    SCOPED_TRACE(testing::Message() << n << ": \"" << c.text << "\"" << (c.wide ? " (wide)" : "") << " font " << c.font
                                    << " scale " << c.scale << " kerning " << c.kerning << " x " << c.x << " y " << c.y << " fx "
                                    << c.fx);
    frame(c, false); // the buffer's lock flags follow what the frame before recorded
    const std::vector<std::string> general = frame(c, false);
    ASSERT_EQ(general, frame(c, true));
  }
  const_cast<ZarvoFontBinDump::GlyphData &>(fonts()[0].getGlyphU('e')) = kept;
  ZarvoFontBinDump::touchGlyphs();
}
