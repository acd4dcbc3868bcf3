// Run-time glyphs on the recording fake driver: DejaVu Sans dumps from the
// test kit leave characters to run time, FreeType renders them into the
// dynamic font atlases, and the atlas texels are compared with FreeType's
// own rendering of the same glyphs.
#include <gui/guiFonts.h>
#include <gui/stdGuiRender.h>

#include <3d/baseTexture.h>
#include <3d/texMgr.h>
#include <ioSys/dataBlock.h>

#include <testSupport/assertRecorder.h>
#include <testSupport/fakeDrv3d.h>
#include <testSupport/fontDumpWriter.h>
#include <testSupport/logRecorder.h>
#include <testSupport/tempDir.h>

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <string>

using namespace testsupport;
using namespace StdGuiRender;
using Glyph = ZarvoFontBinDump::GlyphData;

namespace
{
// Serves as the default prefix of load(). The missing.ttf and absolute-path cases further down
// spell the same directory out in their expected error texts, so all of them change together.
const char *const DEJAVU_DIR = "/usr/share/fonts/truetype/dejavu";

// FreeType's own bitmap of a character at a pixel height.
struct Bitmap
{
  // Stays 0 x 0 when FreeType fails at some step of freetype_bitmap: nothing is reported there,
  // and the caller sees it as a size mismatch.
  int w = 0, h = 0;
  // Row by row, w bytes to a row with no padding, so a row starts at y * w.
  std::vector<uint8_t> pix;
};
Bitmap freetype_bitmap(char32_t c, int pix_ht)
{
  Bitmap b;
  FT_Library lib;
  FT_Face face;
  if (FT_Init_FreeType(&lib)) return b;
  // FreeType returns 0 for success, hence the negation here and at FT_Load_Glyph.
  if (!FT_New_Face(lib, DEJAVU_SANS_TTF, 0, &face))
  {
    // A width of 0 means "same as the height".
    FT_Set_Pixel_Sizes(face, 0, pix_ht);
    if (!FT_Load_Glyph(face, FT_Get_Char_Index(face, c), FT_LOAD_RENDER))
    {
      const FT_Bitmap &bm = face->glyph->bitmap;
      b.w = (int)bm.width, b.h = (int)bm.rows;
      // Rows in FreeType's buffer lie pitch bytes apart, which may be more than the width. Copying
      // w bytes from each row drops the padding.
      for (int y = 0; y < b.h; y++) b.pix.insert(b.pix.end(), bm.buffer + y * bm.pitch, bm.buffer + y * bm.pitch + b.w);
    }
    FT_Done_Face(face);
  }
  FT_Done_FreeType(lib);
  return b;
}

// The atlas texels under a glyph's rectangle (the fake keeps 4 bytes a texel).
Bitmap atlas_bitmap(const ZarvoFontBinDump::DynamicFontAtlas &a, const Glyph &g)
{
  Bitmap b;
  const std::vector<uint8_t> d = fake_d3d::level_data(a.tex, 0);
  // Placement adds 1/32 of a texel to the corners, so cutting to int gives the exact texel in
  // spite of float rounding: (11 + 1/32) / 256 * 256 is cut to 11.
  const int x0 = int(g.u0 * a.size), y0 = int(g.v0 * a.size);
  b.w = int(g.u1 * a.size) - x0, b.h = int(g.v1 * a.size) - y0;
  // A row takes size * 4 bytes, but x steps by single bytes, as the values of a row are packed at
  // its start. In a 256 atlas, column 3 of row 2 is byte 2 * 1024 + 3 = 2051.
  for (int y = 0; y < b.h; y++)
    for (int x = 0; x < b.w; x++) b.pix.push_back(d[(size_t)(y0 + y) * a.size * 4 + x0 + x]);
  return b;
}

// Builds a dump with dejavu(), loads it through the real start-up path with load(), queues
// characters with request() and leaves update_dyn_fonts() to the test. The atlases are static
// members of ZarvoFontBinDump, so what one test leaves there would reach the next; TearDown checks
// that nothing is left.
class DynFonts : public ::testing::Test
{
protected:
  TempDir dir;

  void SetUp() override
  {
    fake_d3d::reset();
    enable_font_utf8_mode(false);
  }
  void TearDown() override
  {
    // Also runs after tests that have closed their fonts themselves or loaded none, so close_fonts
    // must accept having nothing to close. The two checks below hold only after it.
    close_fonts();
    EXPECT_TRUE(ZarvoFontBinDump::dynFontTex.empty());
    EXPECT_EQ(fake_d3d::live_textures(), 0) << "atlas or font textures left after close_fonts";
  }

  // DejaVu Sans at `pix_ht`: `stored` in the dump's texture, `runtime` left
  // to the record `record_file`.
  FontDumpWriter dejavu(int pix_ht, const std::u32string &stored, const std::u32string &runtime,
                        const std::string &record_file = "DejaVuSans.ttf")
  {
    FontDumpWriter w;
    FontDumpFont f;
    // EXPECT and not ASSERT, because ASSERT needs a function that returns void. After a failure
    // the writer is still returned and the test goes on.
    EXPECT_TRUE(rasterise_font(w, f, "sans", DEJAVU_SANS_TTF, record_file, pix_ht, stored, runtime));
    w.fonts = {f};
    return w;
  }

  // Loads the dump through init_fonts with a "dynamicGen" block.
  void load(const FontDumpWriter &w, int tex_sz = 256, int tex_count = 1, const char *prefix = DEJAVU_DIR)
  {
    // The block below names the file as "f"; the loader adds the height, 720 on the fake driver,
    // and ".bin". A failing ASSERT in this helper leaves load() but not the test that called it.
    ASSERT_TRUE(w.saveTo(dir.file("f.720.bin")));
    const std::string text = "fontbins{f:t=\"" + dir.file("f") + "\"}\ndynamicGen{texSz:i=" + std::to_string(tex_sz) +
                             "; texCount:i=" + std::to_string(tex_count) + "; prefix:t=\"" + prefix + "\"}";
    DataBlock blk;
    ASSERT_TRUE(blk.loadText(text.c_str(), (int)text.size()));
    init_fonts(blk);
    ASSERT_FALSE(fonts().empty());
  }

  ZarvoFontBinDump &font(int i = 0) { return fonts()[i]; }
  const Glyph &glyph(char32_t c, int i = 0) { return font(i).getGlyphU(c); }
  // Compares the glyph's texture index with the font's texture list. A glyph left to run time is
  // loaded with 255, which is past the list; once rendered it holds its atlas slot, such as 1 in a
  // list of 2. Stored glyphs count as generated too.
  bool generated(char32_t c, int i = 0) { return glyph(c, i).texIdx < font(i).tex.size(); }
  void request(const std::u32string &s, int i = 0)
  {
    for (char32_t c : s) font(i).reqCharGen(c);
  }
};
} // namespace

TEST_F(DynFonts, QueuedCharactersRenderOnceInAscendingOrderIntoTheAtlas)
{
  load(dejavu(16, U"A", U"abc"));
  ASSERT_EQ(ZarvoFontBinDump::dynFontTex.size(), 1u);
  ASSERT_EQ(font().tex.size(), 2u) << "one base texture, one slot for the atlas";
  EXPECT_FALSE(generated('a'));
  // Cleared by hand, so that the check after the request proves that queuing sets it.
  ZarvoFontBinDump::reqCharGenChanged = false;
  // Out of order and with 'c' twice: the queue must come out sorted and without the duplicate.
  request(U"cacb");
  EXPECT_EQ(font().pendingChars, (std::vector<uint32_t>{'a', 'b', 'c'}));
  EXPECT_TRUE(ZarvoFontBinDump::reqCharGenChanged);

  update_dyn_fonts();
  EXPECT_FALSE(ZarvoFontBinDump::reqCharGenChanged);
  EXPECT_TRUE(font().pendingChars.empty());
  const ZarvoFontBinDump::DynamicFontAtlas &a = ZarvoFontBinDump::dynFontTex[0];
  ASSERT_NE(a.tex, nullptr);
  ASSERT_NE(a.texId, BAD_TEXTUREID);
  for (char32_t c : std::u32string(U"abc"))
  {
    SCOPED_TRACE((char)c);
    ASSERT_TRUE(generated(c));
    // Atlas slots follow the base textures: 1 base texture + atlas 0 = slot 1.
    EXPECT_EQ(glyph(c).texIdx, 1);
    const Bitmap want = freetype_bitmap(c, 16), got = atlas_bitmap(a, glyph(c));
    EXPECT_EQ(got.w, want.w);
    EXPECT_EQ(got.h, want.h);
    EXPECT_EQ(got.pix, want.pix);
    // Three 16 pixel glyphs fit side by side in 256 columns, so they all stand on row 0. The
    // growing u0 below then shows the order in which they were placed.
    EXPECT_EQ(int(glyph(c).v0 * a.size), 0);
  }
  EXPECT_LT(glyph('a').u0, glyph('b').u0);
  EXPECT_LT(glyph('b').u0, glyph('c').u0);
  EXPECT_EQ(font().tex[1].id, a.texId);
  EXPECT_EQ(font().tex[1].tex, a.tex);
  EXPECT_EQ(get_managed_texture_name(a.texId), std::string("dynFontAtlas0"));
  EXPECT_EQ(glyph('A').texIdx, 0) << "stored glyphs stay as they are";
}

TEST_F(DynFonts, SkylinePlacement)
{
  ZarvoFontBinDump::initDynFonts(2, 256, "");
  std::vector<ZarvoFontBinDump::DynamicFontAtlas> &at = ZarvoFontBinDump::dynFontTex;
  Glyph g = {};
  ASSERT_EQ(ZarvoFontBinDump::placeGlyph(g, 10, 12), 0);
  EXPECT_EQ(int(g.u0 * 256), 0);
  EXPECT_EQ(int(g.v0 * 256), 0);
  EXPECT_FLOAT_EQ(g.u0, 1.f / 32 / 256);
  EXPECT_FLOAT_EQ(g.u1, (10 + 1.f / 32) / 256);
  EXPECT_FLOAT_EQ(g.v1, (12 + 1.f / 32) / 256);
  // A skyline entry is the next free row of its column: 12 rows of glyph + 1 of gap = 13. The gap
  // is kept on the right too, so 10 columns of glyph raise 11 entries.
  for (int c = 0; c <= 10; c++) EXPECT_EQ(at[0].skyline[c], 13) << c;
  EXPECT_EQ(at[0].skyline[11], 0);

  // Leftmost lowest: column 10 is the gap the first glyph keeps on its right.
  ASSERT_EQ(ZarvoFontBinDump::placeGlyph(g, 5, 5), 0);
  EXPECT_EQ(int(g.u0 * 256), 11);
  EXPECT_EQ(int(g.v0 * 256), 0);

  // The first atlas too full for a tall glyph: the second takes it.
  ASSERT_EQ(ZarvoFontBinDump::placeGlyph(g, 254, 186), 0);
  // The glyph spans nearly the full width and so rests on the highest column below it: 13 + 186 +
  // 1 = 200. Column 255 is past its right-hand gap and stays 0.
  EXPECT_EQ(at[0].skyline[254], 200);
  EXPECT_EQ(at[0].skyline[255], 0);
  // Height 60 would have to start above row 256 - 60 = 196, and the first atlas is taken up to
  // 200. Height 40 has the limit 216, so the next call still fits there at row 200.
  ASSERT_EQ(ZarvoFontBinDump::placeGlyph(g, 20, 60), 1);
  EXPECT_EQ(int(g.v0 * 256), 0);
  ASSERT_EQ(ZarvoFontBinDump::placeGlyph(g, 20, 40), 0) << "what still fits goes to the first";
  EXPECT_EQ(int(g.v0 * 256), 200);
  EXPECT_EQ(ZarvoFontBinDump::placeGlyph(g, 10, 256), -1) << "taller than any atlas";
  EXPECT_EQ(ZarvoFontBinDump::placeGlyph(g, 256, 10), -1) << "wider than any atlas";
  ZarvoFontBinDump::termDynFonts();
}

// The placement rule written out plainly: every candidate x, the maximum of
// its columns, S for a column beside x above S - h, leftmost lowest wins.
bool plain_place(std::vector<uint16_t> &H, int S, int w, int h, int &px, int &py)
{
  // Starting at S means that a candidate has to be lower than the full height to win at all; bx
  // stays -1 if none is.
  int bx = -1, by = S;
  for (int x = 0; x + w < S; x++)
  {
    int y = 0;
    // S marks a candidate as blocked and sticks for its remaining columns. With S = 128 and h =
    // 30, a column at 99 blocks it, one at 98 does not. Column x itself is exempt from this test,
    // but its height still counts in the maximum.
    for (int c = x; c <= x + w + 1 && c < S; c++) y = (c != x && H[c] > S - h) ? S : (y == S ? S : std::max<int>(y, H[c]));
    // The strict comparison keeps the leftmost of equally low places.
    if (y < by) by = y, bx = x;
  }
  if (bx < 0 || by >= S - h) return false;
  // Starts one column left of the glyph and ends one past its right edge, for the gaps. Columns
  // already higher than the glyph's bottom keep their height.
  for (int c = std::max(bx, 1) - 1; c <= bx + w && c < S; c++)
    if (H[c] <= by + h) H[c] = (uint16_t)(by + h + 1);
  px = bx, py = by;
  return true;
}

TEST_F(DynFonts, PlacementFollowsThePlainRuleUntilTheAtlasIsFull)
{
  const int S = 128;
  ZarvoFontBinDump::initDynFonts(1, S, "");
  std::vector<uint16_t> plain(S, 0);
  // A fixed seed, and unsigned arithmetic that wraps by definition, give the same sequence on each
  // run, so a failing step number can be reproduced.
  uint32_t seed = 122;
  int placed = 0;
  for (int i = 0; i < 400; i++)
  {
    seed = seed * 1103515245 + 12345;
    // Widths run from 0 to 23 and heights from 0 to 29, so empty glyphs are covered as well.
    const int w = (int)(seed >> 16) % 24, h = (int)(seed >> 8) % 30;
    Glyph g = {};
    int x = -1, y = -1;
    const bool fits = plain_place(plain, S, w, h, x, y);
    ASSERT_EQ(ZarvoFontBinDump::placeGlyph(g, w, h), fits ? 0 : -1) << i << ": " << w << " x " << h;
    // A refused glyph does not end the loop, since a smaller one may still fit. plain_place leaves
    // its heights untouched on refusal, so both sides stay comparable.
    if (!fits) continue;
    placed++;
    ASSERT_EQ(int(g.u0 * S), x) << i;
    ASSERT_EQ(int(g.v0 * S), y) << i;
    ASSERT_EQ(ZarvoFontBinDump::dynFontTex[0].skyline, plain) << i;
  }
  EXPECT_GT(placed, 20);
  EXPECT_LT(placed, 400) << "the atlas filled up";
  ZarvoFontBinDump::termDynFonts();
}

TEST_F(DynFonts, AFullAtlasIsEmptiedByTheResetAndFillsAgain)
{
  LogRecorder log({LOGLEVEL_WARN});
  // 26 letters at 16 pixels cannot fit into a 32 x 32 atlas, so the update overflows partway.
  load(dejavu(16, U"A", U"abcdefghijklmnopqrstuvwxyz"), 32);
  request(U"abcdefghijklmnopqrstuvwxyz");
  update_dyn_fonts();
  EXPECT_EQ(log.texts(LOGLEVEL_WARN), std::vector<std::string>{"out of area, trying to reset font cache"});
  for (char32_t c = 'a'; c <= 'z'; c++) EXPECT_FALSE(generated(c)) << (char)c;
  EXPECT_EQ(font().tex[1].id, BAD_TEXTUREID) << "the font's atlas slot is emptied";
  EXPECT_FALSE(font().pendingChars.empty()) << "what was not reached waits";
  for (uint16_t h : ZarvoFontBinDump::dynFontTex[0].skyline) EXPECT_EQ(h, 0);

  // Drawn again, a few glyphs find room at once.
  font().pendingChars.clear();
  // The queue was emptied first, because the letters left waiting would be rendered along with
  // these and could overflow the atlas again. The warning count staying at 1 shows that no second
  // reset took place.
  request(U"xyz");
  update_dyn_fonts();
  EXPECT_EQ(log.texts(LOGLEVEL_WARN).size(), 1u);
  for (char32_t c : std::u32string(U"xyz")) EXPECT_TRUE(generated(c)) << (char)c;
  const Bitmap got = atlas_bitmap(ZarvoFontBinDump::dynFontTex[0], glyph('y'));
  EXPECT_EQ(got.pix, freetype_bitmap('y', 16).pix);
}

TEST_F(DynFonts, AGlyphBiggerThanTheBufferOrTheAtlasIsClipped)
{
  // 512: clipped to the 256 x 256 bitmap buffer; 256: to what an empty atlas
  // holds, so the glyph never forces a font-cache reset on every frame.
  for (int atlas : {512, 256})
  {
    SCOPED_TRACE(atlas);
    LogRecorder log({LOGLEVEL_WARN});
    FontDumpWriter w = dejavu(16, U"A", U"W");
    // Only the record is enlarged: the dump was built at 16 pixels, and run-time rendering takes
    // its height from the record.
    w.records[0].pixHt = 400;
    load(w, atlas);
    request(U"W");
    update_dyn_fonts();
    ASSERT_TRUE(generated('W'));
    EXPECT_TRUE(log.texts(LOGLEVEL_WARN).empty());
    // A glyph needs one spare column and row beside it, so an empty 256 atlas holds at most 255.
    const int lim = atlas > 256 ? 256 : atlas - 1;
    const ZarvoFontBinDump::DynamicFontAtlas &a = ZarvoFontBinDump::dynFontTex[0];
    const Bitmap full = freetype_bitmap('W', 400), got = atlas_bitmap(a, glyph('W'));
    ASSERT_GT(full.w, 256);
    EXPECT_EQ(got.w, lim);
    EXPECT_EQ(got.h, full.h < lim ? full.h : lim);
    // Clipping keeps the top left corner: each sampled row must equal the start of the full
    // bitmap's row. The two have different widths, hence the separate strides.
    for (int y = 0; y < got.h; y += 37)
      EXPECT_TRUE(std::equal(got.pix.begin() + y * got.w, got.pix.begin() + (y + 1) * got.w, full.pix.begin() + y * full.w))
          << "row " << y;
    close_fonts();
  }
}

TEST_F(DynFonts, MissingRefusedAndSizelessOutlineFonts)
{
  struct Case
  {
    const char *file;
    int pixHt;
    const char *error; // "" for none
    bool placed;       // an empty glyph still takes its (empty) place
  } cases[] = {
      {"missing.ttf", 16, "failed to load font: /usr/share/fonts/truetype/dejavu/missing.ttf", false},
      {"../dejavu/DejaVuSans.ttf", 16, "refused outline font name: ../dejavu/DejaVuSans.ttf", false},
      {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 16,
       "refused outline font name: /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", false},
      {"DejaVuSans.ttf", 0, "", true},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.file);
    LogRecorder log({LOGLEVEL_ERR});
    FontDumpWriter w = dejavu(16, U"A", U"b", c.file);
    w.records[0].pixHt = (uint16_t)c.pixHt;
    load(w);
    // The second round asks for the same character again; a font that was retried would log its
    // error twice.
    for (int round = 0; round < 2; round++)
    {
      request(U"b");
      update_dyn_fonts();
    }
    EXPECT_EQ(log.texts(LOGLEVEL_ERR), c.error[0] ? std::vector<std::string>{c.error} : std::vector<std::string>{})
        << "reported once, never tried again";
    EXPECT_EQ(generated('b'), c.placed);
    if (c.placed)
    {
      EXPECT_EQ(glyph('b').u0, glyph('b').u1) << "a record without a size gives an empty glyph";
    }
    close_fonts();
  }
}

TEST_F(DynFonts, TwoFontsInOneAtlasEachHaveTheirOwnSlot)
{
  FontDumpWriter w;
  FontDumpFont f1, f2;
  ASSERT_TRUE(rasterise_font(w, f1, "one", DEJAVU_SANS_TTF, "DejaVuSans.ttf", 14, U"A", U"b"));
  ASSERT_TRUE(rasterise_font(w, f2, "two", DEJAVU_SANS_TTF, "DejaVuSans.ttf", 20, U"A", U"b"));
  w.fonts = {f1, f2};
  // Leaves one record in the dump for the two fonts.
  w.records.resize(1);
  load(w, 256, 2);
  // Two base textures, one from each rasterise_font call, and two atlas slots. Atlas 0 is
  // therefore slot 2 and atlas 1 slot 3 in both fonts.
  ASSERT_EQ(font(0).tex.size(), 4u);
  request(U"b", 0);
  request(U"b", 1);
  update_dyn_fonts();
  ASSERT_TRUE(generated('b', 0));
  ASSERT_TRUE(generated('b', 1));
  EXPECT_EQ(glyph('b', 0).texIdx, 2);
  EXPECT_EQ(glyph('b', 1).texIdx, 2);
  EXPECT_EQ(font(0).tex[2].id, ZarvoFontBinDump::dynFontTex[0].texId);
  EXPECT_EQ(font(1).tex[2].id, ZarvoFontBinDump::dynFontTex[0].texId);
  EXPECT_EQ(font(0).tex[3].id, BAD_TEXTUREID) << "the second atlas stays unused";
  EXPECT_EQ(ZarvoFontBinDump::dynFontTex[1].tex, nullptr);
}

TEST_F(DynFonts, ADeviceResetDropsGeneratedGlyphsButKeepsTheAtlas)
{
  load(dejavu(16, U"A", U"b"));
  request(U"b");
  update_dyn_fonts();
  ASSERT_TRUE(generated('b'));
  // Kept to compare identity: the reset must empty the font's slot without replacing the atlas
  // texture.
  BaseTexture *atlas = ZarvoFontBinDump::dynFontTex[0].tex;
  LogRecorder log({LOGLEVEL_DEBUG});
  after_device_reset();
  EXPECT_TRUE(log.hasText("device reset: resetting font cache"));
  EXPECT_FALSE(generated('b'));
  EXPECT_EQ(font().tex[1].id, BAD_TEXTUREID);
  EXPECT_EQ(glyph('A').texIdx, 0);
  EXPECT_EQ(ZarvoFontBinDump::dynFontTex[0].tex, atlas);
}
