// Inscriptions on the recording fake driver: ids, the atlas and its items,
// the staging ring, the blur context's chunk and the frame.
#include "support/guiFixture.h"

#include <gui/guiFonts.h>
#include <gui/guiInscriptions.h>

#include <3d/texMgr.h>
#include <ioSys/dataBlock.h>
#include <startup/globals.h>
#include <testSupport/ddsxWriter.h>
#include <testSupport/fakeDrv3d.h>
#include <testSupport/fontDumpWriter.h>
#include <testSupport/logRecorder.h>
#include <testSupport/tempDir.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <stdio.h>
#include <string.h>
#include <string>

using namespace StdGuiRender;
using namespace testsupport;
using Lines = std::vector<std::string>;

namespace
{
// Read by make_material when a material is asked for, so a test that wants the blur class gone
// clears it before start(). SetUp puts it back to true.
bool blur_class_present = true;

// Installed as the material factory for each test. A null result plays the part of a shader class
// that does not exist; what it does return is counted in live_materials, which TearDown expects
// back at zero.
IGuiMaterial *make_material(const char *cls)
{
  if (strcmp(cls, "gui_default") != 0 && (strcmp(cls, "gui_blur_gui") != 0 || !blur_class_present)) return nullptr;
  return new guitest::RecordingMaterial(cls, false);
}

// Plain FNV-1 over bytes, the reference the ids are checked against.
uint32_t fnv1(const std::string &bytes)
{
  uint32_t h = 0x811c9dc5u;
  // Multiply first, then xor: the other order is FNV-1a and gives other ids. The byte is unsigned
  // so that 0xFF, which font 254 yields, is not sign-extended over the upper bits of the hash.
  for (unsigned char b : bytes) h = (h * 16777619u) ^ b;
  return h;
}

// Index of the first call starting with `prefix` at or after `from`; -1 when none.
int find_call(const std::string &prefix, int from = 0)
{
  // Pass on a found index as `from` only after checking it: a -1 from a failed search would read
  // before the first call.
  const Lines &c = fake_d3d::calls;
  for (int i = from; i < (int)c.size(); i++)
    if (c[i].compare(0, prefix.size(), prefix) == 0) return i;
  return -1;
}

ZarvoFontBinDump::InscriptionsAtlas &atlas()
{
  // This is static state of the font class and outlives a test; close_fonts() is what empties it.
  return ZarvoFontBinDump::inscr_atlas;
}

// The standard context on the fake driver, with font 0 "Sans" from a dump
// whose 64 x 64 texture holds 'A' to 'D' (advance 6, box 1..9 by 0..10
// from an origin of (0, -10), at texels 10 * i) and leaves 'W' to run time
// from DejaVu Sans.
class Inscriptions : public testing::Test
{
protected:
  guitest::GuiDump dump;
  TempDir dir;
  int texturesBefore = 0;

  void SetUp() override
  {
    fake_d3d::reset();
    // Any frame number well above 0 will do: purging an inscription sets its last used frame to 0,
    // which has to differ from the current frame.
    zarvo_frame_no = 100;
    blur_class_present = true;
    gui_material_by_name = make_material;
  }
  void TearDown() override
  {
    // A failed ASSERT leaves the test early, possibly with a chunk still open, so that is ended
    // before anything is closed. The leak counts come last, once fonts and renderer have let go of
    // their objects. Tests may have called close_fonts() themselves already.
    if (is_render_started()) end_render();
    close_fonts();
    close_render();
    gui_material_by_name = gui_material_from_shaders;
    EXPECT_EQ(guitest::live_materials, 0);
    EXPECT_EQ(fake_d3d::live_textures(), texturesBefore) << "atlas, blurred copy and staging pages all released";
  }

  // `settings`: extra GUI settings lines.
  void start(const std::string &settings = "inscriptionsTexSz:ip2=256,128\n", int runtimeHt = 12,
             const char *failBeforeFonts = nullptr)
  {
    init_render();
    // Armed after init_render() so that the failure hits a driver call made while the fonts load,
    // not one of the renderer's own.
    if (failBeforeFonts) fake_d3d::fail_next(failBeforeFonts);
    // Counted before the fonts load, so the balance in TearDown covers the textures that
    // init_fonts() and the tests bring in.
    texturesBefore = fake_d3d::live_textures();
    FontDumpFont f = simple_font("Sans", {6, 6, 6, 6});
    f.originY = -10;
    for (int i = 1; i <= 4; i++)
    {
      FontDumpGlyph &g = f.glyphs[i + 1]; // glyph 1 is the space
      g.texIdx = 0;
      // The box is 8 x 10 and so is the texel area (10 * i to 10 * i + 8), so at scale 1 a glyph
      // is a straight texel copy. 'A' takes columns 10 to 17, 'B' 20 to 27.
      g.x0 = 1, g.x1 = 9, g.y0 = 0, g.y1 = 10;
      g.u0 = 10.f * i / 64, g.v0 = 0, g.u1 = (10.f * i + 8) / 64, g.v1 = 10.f / 64;
    }
    FontDumpGlyph w;
    // dynGrpIdx counts from one, so 1 names the first and only outline record below. No texture
    // area is given: the pixels have to come from the outline font.
    w.dx = 7, w.x0 = 0, w.x1 = 4, w.y0 = 0, w.y1 = 10, w.dynGrpIdx = 1;
    f.glyphs.push_back(w);
    // 'W' needs an entry in both lookups, the one for 8-bit codes and the range table for wide
    // ones. The table starts at code 32 and grows to 56 entries; codes in the gap get 0xFFFF, no
    // glyph.
    f.glyphIdx8[(unsigned char)'W'] = (uint16_t)(f.glyphs.size() - 1);
    std::vector<uint16_t> &tab = f.ranges[0].tab;
    tab.resize('W' - 32 + 1, 0xFFFF);
    tab['W' - 32] = (uint16_t)(f.glyphs.size() - 1);
    FontDumpWriter dw;
    DdsxDesc d;
    d.w = d.h = 64;
    dw.textures = {write_ddsx(d, Bytes(64 * 64 * 4, 0x80))};
    dw.fonts = {f};
    dw.records = {{"DejaVuSans.ttf", (uint16_t)runtimeHt, 0, 0}};
    // The settings name the dump without its ".720.bin" ending.
    ASSERT_TRUE(dw.saveTo(dir.file("f.720.bin")));
    const std::string text =
        "fontbins{ f:t=\"" + dir.file("f") + "\" }\ndynamicGen{ prefix:t=\"/usr/share/fonts/truetype/dejavu\" }\n" + settings;
    DataBlock blk;
    ASSERT_TRUE(blk.loadText(text.c_str(), (int)text.size()));
    init_fonts(blk);
    ASSERT_EQ(fonts().size(), 1u);
  }
  GuiContext &ctx() { return *get_stdgui_context(); }
  // The name under which the dump's texture appears in the fake driver's calls.
  std::string fontTex() { return dir.file("f"); }
};
} // namespace

TEST(InscriptionIds, AreFnv1OverTextThenOneFontAndScale)
{
  struct Case
  {
    const char *text;
    int font;
    float scale;
    // The ids are written out as well as computed, so a change made to both hash functions alike
    // is still noticed.
    uint32_t id;
  } cases[] = {
      {"", 0, 1.f, 0x25ae7ea1u}, {"OK", 0, 1.f, 0x3fc34ab3u}, {"Hello", 2, 1.5f, 0x5b79a37du}, {"a", 254, 0.5f, 0x4635bd3au}};
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(inscription_id(c.text, -1, c.font, c.scale), c.id);
    // Three bytes follow the text: 1, the font plus one, and the scale in 64ths. "Hello" with font
    // 2 at 1.5 ends in 1, 3, 96. Font 254 gives 255, the most a byte holds.
    const std::string seq = std::string(c.text) + char(1) + char(c.font + 1) + char(int(c.scale * 64));
    EXPECT_EQ(inscription_id(c.text, -1, c.font, c.scale), fnv1(seq));
  }
  EXPECT_EQ(inscription_id("Hello, world", 5, 2, 1.5f), inscription_id("Hello", -1, 2, 1.5f)) << "len cuts the text";
  EXPECT_NE(inscription_id("Hello", -1, 2, 1.f), inscription_id("Hello", -1, 3, 1.f));
}

TEST_F(Inscriptions, TheSameTextIsRenderedOnceAndDrawnAsOneQuad)
{
  start();
  ASSERT_TRUE(atlas().hasTex());
  ASSERT_TRUE(atlas().hasBlur());
  reset_per_frame_dynamic_buffer_pos();
  start_render();
  fake_d3d::calls.clear();
  const uint32_t id = ctx().create_inscription(0, 1.f, "AB");
  ASSERT_NE(id, 0u);
  EXPECT_EQ(id, inscription_id("AB", -1, 0, 1.f));
  EXPECT_EQ(ctx().create_inscription(0, 1.f, "AB"), id);
  EXPECT_EQ(fake_d3d::calls_of("inscriptionsAtlas.updateSubRegion").size(), 1u) << "rendered once";
  // The scale is part of the id, so the same text at 1.5 is a separate item with its own pixels.
  const uint32_t big = ctx().create_inscription(0, 1.5f, "AB");
  EXPECT_NE(big, id);
  EXPECT_EQ(fake_d3d::calls_of("inscriptionsAtlas.updateSubRegion").size(), 2u);

  // Ink box (1, -10)-(15, 0) of "AB" from the pen; advance 12.
  const BBox2 box = ctx().get_inscription_size(id);
  EXPECT_EQ(box.lim[0], (Point2{1, -10}));
  EXPECT_EQ(box.lim[1], (Point2{13, 0})) << "rendered 12 px, narrower than the 14 px ink box: the width is lowered";
  const BBox2 none = ctx().get_inscription_size(12345);
  EXPECT_EQ(none.lim[0], (Point2{0, 0}));
  EXPECT_EQ(none.lim[1], (Point2{0, 0}));
  EXPECT_TRUE(ctx().is_inscription_ready(id));
  EXPECT_FALSE(ctx().is_inscription_ready(12345));

  ctx().textPos = Point2{100, 50};
  ctx().draw_inscription(id, 2.f);
  EXPECT_EQ(ctx().textPos, (Point2{124, 50})) << "advance 12 at scale 2";
  ctx().draw_inscription(12345, 1.f);
  EXPECT_EQ(ctx().textPos, (Point2{124, 50})) << "an unknown id draws nothing and does not move";
  // From here the log holds just what ending the chunk sends to the driver, which is what the
  // order checks below look at.
  fake_d3d::calls.clear();
  end_render();

  // The blur chunk goes first, into the blurred copy, and the target comes back.
  const int toBlur = find_call("set_render_target(0, inscriptionsAtlasBlurred, 0)");
  ASSERT_GE(toBlur, 0);
  EXPECT_EQ(find_call("set_render_target()"), toBlur - 1);
  const int blurDraw = find_call("gui_blur_gui.setStates", toBlur);
  const int back = find_call("set_render_target(rt bb)", toBlur);
  // Searched from the start of the log, so a main draw issued before the blur pass would be found
  // first and fail the order check. The main draw samples the blurred copy, which therefore has to
  // be filled by then.
  const int mainDraw = find_call("gui_default.setStates");
  ASSERT_GE(blurDraw, 0);
  EXPECT_LT(blurDraw, back);
  EXPECT_LT(back, mainDraw);
  // The 256 x 128 atlas is blurred into a copy a quarter as large each way, and the view must be
  // set to that size before the draw.
  const int blurView = find_call("setview(0, 0, 64, 32", toBlur);
  EXPECT_TRUE(blurView > toBlur && blurView < blurDraw) << "the blurred copy is 64 x 32";
  const std::string atlasTex = "tex " + std::to_string(atlas().atlas.tex.getId());
  const std::string blurTex = "tex " + std::to_string(atlas().blurred.getId());
  EXPECT_GE(find_call("gui_blur_gui.tex = " + atlasTex, toBlur), 0);
  EXPECT_GE(find_call("gui_default.tex = " + atlasTex, back), 0);
  EXPECT_GE(find_call("gui_default.tex2 = " + blurTex, back), 0) << "drawn with its blurred copy";
  EXPECT_EQ(atlas().blurCtx->currentChunk, -1);

  // A frame without new inscriptions does not touch the blurred copy.
  reset_per_frame_dynamic_buffer_pos();
  fake_d3d::calls.clear();
  start_render();
  // The item made in the frame before is still in the atlas, so it is drawn by id alone, without
  // being created again.
  ctx().draw_inscription(id);
  end_render();
  EXPECT_EQ(find_call("set_render_target"), -1);
  EXPECT_EQ(fake_d3d::calls_of("gui_default.setStates").size(), 1u);
}

TEST_F(Inscriptions, StoredGlyphsAreCopiedAfterThePageIsUnlocked)
{
  start();
  start_render();
  fake_d3d::calls.clear();
  // "A", a control character (no glyph, no advance), "B".
  const uint32_t id = ctx().create_inscription(0, 1.f,
                                               "A\x01"
                                               "B");
  ASSERT_NE(id, 0u);
  const DynamicAtlasTex::ItemData *it = atlas().find(id);
  ASSERT_TRUE(it);
  const int unlock = find_call("upd-sysTex.unlockimg()");
  ASSERT_GE(unlock, 0);
  EXPECT_GT(find_call("upd-sysTex.lockimg(0, 0x3)"), -1);
  // The page rectangle starts at (0, 0): the pen at 1 - ox = 0, 1 - oy = 1.
  const std::string from = "upd-sysTex.updateSubRegion(" + fontTex() + ", 0, ";
  const Lines copies = fake_d3d::calls_of(from.c_str());
  // 'A' lands at pen 0 plus its left edge 1, 'B' at 6 + 1 = 7, which also shows that the control
  // character did not move the pen. The copies overlap in columns 7 and 8, where the later one,
  // 'B', stays.
  EXPECT_EQ(copies, (Lines{from + "10, 0, 0, 8, 10, 1, 0, 1, 1, 0)", from + "20, 0, 0, 8, 10, 1, 0, 7, 1, 0)"}));
  EXPECT_GT(find_call(from), unlock) << "copies made while locked would be lost at the unlock";
  char atlasCopy[160];
  // The 14 x 10 ink box travels with a one texel border on each side, hence 16 x 12. The item's x
  // and y point past that border, so the copy goes to one less.
  snprintf(atlasCopy, sizeof(atlasCopy), "inscriptionsAtlas.updateSubRegion(upd-sysTex, 0, 0, 0, 0, 16, 12, 1, 0, %d, %d, 0)",
           it->x - 1, it->y - 1);
  EXPECT_GT(find_call(atlasCopy), find_call(from)) << fake_d3d::calls_of("inscriptionsAtlas.updateSubRegion")[0];
}

TEST_F(Inscriptions, StagingPagesFillThenComeBackAfterThreeFrames)
{
  start("inscriptionsTexSz:ip2=256,256\ngenSysTexSz:ip2=40,16\n");
  start_render();
  LogRecorder log({LOGLEVEL_WARN});
  // "AAAA": ink box (1, 0)-(27, 10), so a 26 x 10 item and a 28 x 12 staging rectangle: one a page.
  const char *texts[] = {"AAAA", "BBBB", "CCCC", "DDDD"};
  // Four strings need four pages but three is the limit. "DDDD" still gets an id; that its pixels
  // found no staging room shows only in the warning below.
  for (const char *t : texts) EXPECT_NE(ctx().create_inscription(0, 1.f, t), 0u);
  EXPECT_EQ(fake_d3d::calls_of("create_tex(null, 40, 16, 0x12010300, 1, upd-sysTex)").size(), 3u) << "three pages at most";
  EXPECT_EQ(log.texts(LOGLEVEL_WARN), (Lines{"rasterize_str_u() failed to allocate temp storage for 28x12 (max rect is 40x16, "
                                             "font=<Sans> ht=10 scaledHt=10)"}));
  end_render();

  // Frame 102, when the pages were last filled in frame 100.
  zarvo_frame_no += 2;
  start_render();
  EXPECT_NE(ctx().create_inscription(0, 1.f, "ABAB"), 0u);
  EXPECT_EQ(log.texts(LOGLEVEL_WARN).size(), 2u) << "two frames later every page is still busy";
  end_render();

  // Frame 103. The failed request in frame 102 did not restart the wait, and the warning count
  // staying at 2 means this string found room.
  zarvo_frame_no += 1;
  fake_d3d::calls.clear();
  start_render();
  EXPECT_NE(ctx().create_inscription(0, 1.f, "BABA"), 0u);
  EXPECT_EQ(log.texts(LOGLEVEL_WARN).size(), 2u) << "three frames later a page is wiped and reused";
  EXPECT_TRUE(fake_d3d::calls_of("create_tex").empty());
  EXPECT_EQ(fake_d3d::calls_of("inscriptionsAtlas.updateSubRegion").size(), 1u);
  end_render();
}

TEST_F(Inscriptions, RunTimeGlyphsStayInsideTheirRectangle)
{
  // 'W' claims a 4 x 10 box, but DejaVu Sans at 40 px draws it far wider and taller.
  start("inscriptionsTexSz:ip2=256,256\ngenSysTexSz:ip2=128,64\n", 40);
  start_render();
  // The page is created on first use, so a first string is needed before there is memory to mark.
  ASSERT_NE(ctx().create_inscription(0, 1.f, "A"), 0u); // makes the page
  BaseTexture *page = ZarvoFontBinDump::gen_sys_tex.pages[0].sysTex;
  ASSERT_TRUE(page);
  uint8_t *mem = nullptr;
  int pitch = 0;
  ASSERT_TRUE(static_cast<Texture *>(page)->lockimg((void **)&mem, pitch, 0, 3));
  // Every byte of the page gets a marker value. Whatever is no longer 0xEE afterwards was written
  // by the next string.
  memset(mem, 0xEE, size_t(pitch) * 64);
  static_cast<Texture *>(page)->unlockimg();

  fake_d3d::calls.clear();
  const uint32_t id = ctx().create_inscription(0, 1.f, "WW");
  ASSERT_NE(id, 0u);
  // The page rectangle, from the copy into the atlas: 11 + 2 by 10 + 2 texels.
  const Lines copy = fake_d3d::calls_of("inscriptionsAtlas.updateSubRegion(upd-sysTex, 0, ");
  ASSERT_EQ(copy.size(), 1u);
  int rx = -1, ry = -1, rw = 0, rh = 0;
  // The rectangle is read back from the recorded copy because its place on the page depends on
  // what was put there before. The second 'W' starts at pen 7 and ends at 11, plus the border: 13
  // wide.
  ASSERT_EQ(sscanf(copy[0].c_str(), "inscriptionsAtlas.updateSubRegion(upd-sysTex, 0, %d, %d, 0, %d, %d", &rx, &ry, &rw, &rh), 4);
  EXPECT_EQ(rw, 13);
  EXPECT_EQ(rh, 12);
  const std::vector<uint8_t> px = fake_d3d::level_data(page, 0);
  int inked = 0, outside = 0;
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 128; x++)
    {
      // The page holds one byte per texel, so x indexes bytes directly; rows are a pitch apart, as
      // returned by the lock.
      const uint8_t v = px[size_t(y) * pitch + x];
      const bool in = x >= rx && x < rx + rw && y >= ry && y < ry + rh;
      if (in)
        inked += v != 0;
      else if (v != 0xEE)
        outside++;
    }
  EXPECT_GT(inked, 10) << "the glyphs are drawn";
  EXPECT_EQ(outside, 0) << "nothing lands outside the string's rectangle";
  end_render();
}

TEST_F(Inscriptions, LimitsAndMissingPieces)
{
  start();
  start_render();
  EXPECT_EQ(ctx().create_inscription(0, 1.f, ""), 0u);
  EXPECT_EQ(ctx().create_inscription(0, 1.f, "AB", 0), 0u);
  EXPECT_EQ(ctx().create_inscription(0, 1.f, nullptr), 0u);
  // At a tenth of the size 256 letters fit the atlas.
  const std::string longest(256, 'A'), tooLong(257, 'A');
  EXPECT_EQ(ctx().create_inscription(0, 0.1f, tooLong.c_str()), 0u) << "more than 256 bytes";
  EXPECT_EQ(ctx().create_inscription(0, 0.1f, tooLong.c_str(), 256), inscription_id(longest.c_str(), -1, 0, 0.1f));
  // 60 letters advance 360 pixels against a width of 256, though 60 bytes are well under the
  // length limit.
  EXPECT_EQ(ctx().create_inscription(0, 1.f, std::string(60, 'A').c_str()), 0u) << "wider than the atlas: no room";

  const uint32_t id = ctx().create_inscription(0, 1.f, "CD");
  ASSERT_NE(id, 0u);
  const DynamicAtlasTex::ItemData &item = atlas().atlas.items[atlas().atlas.itemMap[id]];
  // Purging only marks the item as old. It keeps its place and its map entry, so a touch before
  // the space is reused brings it back.
  ctx().purge_inscription(id);
  EXPECT_EQ(item.lastUsedFrame, 0) << "its space may be taken";
  ctx().touch_inscription(id);
  EXPECT_EQ(item.lastUsedFrame, (int)zarvo_frame_no);
  ctx().purge_inscription(777); // nothing to purge
  end_render();
}

TEST_F(Inscriptions, WithoutBlurShaderOrAtlas)
{
  // Must come after SetUp, which sets it to true, and before start(), which asks for the material.
  // The recorder is made first too, as the messages checked come from loading the fonts.
  blur_class_present = false;
  LogRecorder log;
  start();
  EXPECT_TRUE(log.hasText("no gui_blur_gui shader"));
  EXPECT_TRUE(log.hasText("gui: inited inscriptions support, cache_tex=256x128, reserve=1024, max.quad/frame=4096"));
  ASSERT_TRUE(atlas().hasTex());
  EXPECT_FALSE(atlas().hasBlur());
  start_render();
  const uint32_t id = ctx().create_inscription(0, 1.f, "AB");
  ASSERT_NE(id, 0u);
  ctx().draw_inscription(id);
  fake_d3d::calls.clear();
  end_render();
  EXPECT_EQ(find_call("set_render_target"), -1);
  // Without a blurred copy the second texture is bound as the invalid id -1.
  EXPECT_GE(find_call("gui_default.tex2 = tex -1"), 0);
  close_fonts();
  EXPECT_FALSE(atlas().hasTex());
  EXPECT_TRUE(log.hasText("gui: max 1 inscriptions"));

  // No "inscriptionsTexSz": no atlas, and the calls find nothing.
  const std::string text = "fontbins{ f:t=\"" + dir.file("f") + "\" }\n";
  DataBlock none;
  ASSERT_TRUE(none.loadText(text.c_str(), (int)text.size()));
  init_fonts(none);
  EXPECT_FALSE(atlas().hasTex());
  EXPECT_EQ(ZarvoFontBinDump::gen_sys_tex.texSz, (IPoint2{256, 256}));
  start_render();
  EXPECT_EQ(ctx().create_inscription(0, 1.f, "AB"), 0u);
  // The id comes from the atlas closed above; with no atlas it has to answer false like an unknown
  // one.
  EXPECT_FALSE(ctx().is_inscription_ready(id));
  end_render();
}

TEST_F(Inscriptions, WordsGoThroughTheAtlasUpToOneThatCannot)
{
  start();
  start_render();
  // 300 letters are over the 256 byte limit for an inscription, so this word cannot get an item.
  // "DC" behind it would fit, which makes it the test for whether later words still go to the
  // atlas.
  const std::string longWord(300, 'A');
  const std::string text = "AB\n CD  " + longWord + " DC";
  ctx().goto_xy(Point2{0, 40});
  ctx().draw_inscription_scaled(1.f, text.c_str());
  // Words advance 12, spaces 4, line feeds nothing; the rest as text: 300 x 6 + 4 + 12.
  EXPECT_EQ(ctx().get_text_pos(), (Point2{12 + 4 + 12 + 8 + 1800 + 4 + 12, 40}));
  EXPECT_TRUE(ctx().is_inscription_ready(inscription_id("AB", -1, 0, 1.f)));
  EXPECT_TRUE(ctx().is_inscription_ready(inscription_id("CD", -1, 0, 1.f)));
  EXPECT_FALSE(ctx().is_inscription_ready(inscription_id("DC", -1, 0, 1.f))) << "after the long word, plain text";
  EXPECT_EQ(atlas().atlas.liveItemCount(), 2);

  // At scale 2 the words come from the same items, drawn twice as large.
  ctx().goto_xy(Point2{0, 80});
  // The items are looked up by their scale 1 ids and the quads enlarged, so a new scale adds no
  // items. This differs from create_inscription(), where each scale makes its own.
  ctx().draw_inscription_scaled(2.f, "CD AB");
  EXPECT_EQ(ctx().get_text_pos(), (Point2{2 * (12 + 4 + 12), 80}));
  EXPECT_EQ(atlas().atlas.liveItemCount(), 2);
  end_render();
}

TEST_F(Inscriptions, WithoutAtlasWordsAreText)
{
  start("");
  start_render();
  ctx().goto_xy(Point2{0, 40});
  ctx().draw_inscription_scaled(1.f, "AB CD");
  // The same 28 pixels the words would advance as atlas items, so text keeps its layout with or
  // without an atlas.
  EXPECT_EQ(ctx().get_text_pos(), (Point2{12 + 4 + 12, 40}));
  end_render();
}

TEST_F(Inscriptions, ABlurBufferThatCannotBeMadeOrANegativeSizeLeaveWhatWorks)
{
  // The first vertex buffer asked for after init_render() fails. The atlas itself must survive
  // that, with only the blur given up.
  start("inscriptionsTexSz:ip2=256,128\n", 12, "create_vb");
  ASSERT_TRUE(atlas().hasTex());
  EXPECT_FALSE(atlas().hasBlur()) << "no buffer to record the blur pass in";
  start_render();
  EXPECT_NE(ctx().create_inscription(0, 1.f, "AB"), 0u);
  end_render();
  close_fonts();

  const std::string text = "fontbins{ f:t=\"" + dir.file("f") + "\" }\ninscriptionsTexSz:ip2=-256,128\n";
  DataBlock blk;
  ASSERT_TRUE(blk.loadText(text.c_str(), (int)text.size()));
  fake_d3d::calls.clear();
  init_fonts(blk);
  EXPECT_FALSE(atlas().hasTex());
  // The size has to be turned down before the driver is asked for a texture.
  EXPECT_TRUE(fake_d3d::calls_of("create_tex(null, -256").empty());
}

TEST_F(Inscriptions, EachFrameRewindsTheBlurContext)
{
  start();
  // The blur pass's draw: after the blurred copy becomes the target.
  auto blurDraw = []
  {
    const int at = find_call("set_render_target(0, inscriptionsAtlasBlurred, 0)");
    const int draw = at < 0 ? -1 : find_call("drawind(", at);
    // An empty string stands for a missing pass or draw, so the comparison below fails with a
    // message instead of indexing with -1.
    return draw < 0 ? std::string() : fake_d3d::calls[draw];
  };
  // Each frame needs a new text, since one already in the atlas would start no blur pass. Without
  // the rewind the second frame's quad would follow the first one's in the buffer and its draw
  // call would carry other offsets.
  for (const char *text : {"AB", "CD"})
  {
    SCOPED_TRACE(text);
    reset_per_frame_dynamic_buffer_pos();
    fake_d3d::calls.clear();
    start_render();
    ASSERT_NE(ctx().create_inscription(0, 1.f, text), 0u);
    end_render();
    EXPECT_EQ(blurDraw(), "drawind(4, 0, 999999, 0, 2, 0, 0)") << "one quad from the buffer's start";
  }
}
