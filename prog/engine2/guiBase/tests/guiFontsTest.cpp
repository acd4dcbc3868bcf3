// The font list from settings, names and aliases, metrics and measuring.
#include <gui/guiFonts.h>

#include <ioSys/dataBlock.h>

#include <testSupport/assertRecorder.h>
#include <testSupport/ddsxWriter.h>
#include <testSupport/fakeDrv3d.h>
#include <testSupport/fatalRecorder.h>
#include <testSupport/fontDumpWriter.h>
#include <testSupport/logRecorder.h>
#include <testSupport/tempDir.h>

#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>

#include <string>

using namespace testsupport;
using namespace StdGuiRender;

namespace
{
// Point2 braces hold a comma, which the preprocessor would take as a separator between the
// arguments of EXPECT_EQ. Inside the parentheses of a call the comma is harmless.
Point2 pt2(float x, float y)
{
  return Point2{x, y};
}

// The fake driver's target is 1280 by 720, so fonts are looked for at 720.
class GuiFonts : public ::testing::Test
{
protected:
  TempDir dir;

  void SetUp() override
  {
    fake_d3d::reset();
    // The UTF-8 switch is global, so it is put back both here and in TearDown. The tests that turn
    // it on cannot then change how a later one reads its bytes.
    enable_font_utf8_mode(false);
  }
  void TearDown() override
  {
    close_fonts();
    enable_font_utf8_mode(false);
  }

  // Saves the dump as <base>.720.bin but returns the path without that ending, which is the form
  // the "fontbins" settings take: the loader adds the height itself.
  std::string writeFile(const std::string &base, std::vector<FontDumpFont> fonts, int version = 6)
  {
    FontDumpWriter w;
    w.version = version;
    DdsxDesc d;
    d.w = d.h = 4;
    w.textures = {write_ddsx(d, Bytes(64, 0x40))};
    w.fonts = fonts;
    w.records = {{"DejaVuSans.ttf", 14, 0, 0}};
    // EXPECT, not ASSERT: gtest's ASSERT macros return without a value, so they do not compile in
    // a function that returns a string.
    EXPECT_TRUE(w.saveTo(dir.file(base + ".720.bin")));
    return dir.file(base);
  }

  // Two files: "Sans" with advances 7 and 8, then "Mono" and "Serif".
  void loadTwoFiles(const char *aliases = "")
  {
    // Glyph 2 is 'A' and glyph 3 is 'B' here. 'A' gets texture 0 and an ink box. 'B' stays without
    // a texture but gets an outline group, so a lookup can request it.
    FontDumpFont sans = simple_font("Sans", {7, 8});
    sans.glyphs[2].texIdx = 0;
    sans.glyphs[2].x0 = 1;
    sans.glyphs[2].x1 = 6;
    sans.glyphs[2].y0 = 2;
    // The origin is added to the glyph's rows: y0 = 2 becomes 2 - 10 = -8, above the baseline at
    // 0.
    sans.originY = -10;
    sans.glyphs[3].dynGrpIdx = 1;
    const std::string a = writeFile("a", {sans});
    const std::string b = writeFile("b", {simple_font("Mono", {6}), simple_font("Serif", {5})});
    // Font ids follow the order of the files and then of the fonts in each: Sans 0, Mono 1, Serif
    // 2. The tests rely on these numbers.
    const std::string text = "fontbins{ f:t=\"" + a + "\"; f:t=\"" + b + "\" }\nalias{" + aliases + "}\n";
    DataBlock blk;
    ASSERT_TRUE(blk.loadText(text.c_str(), (int)text.size()));
    init_fonts(blk);
    ASSERT_EQ(fonts().size(), 3u);
  }
};
} // namespace

TEST_F(GuiFonts, NamesAliasesAndMetrics)
{
  // Must exist before the fonts are loaded, since the alias messages are logged during init_fonts.
  LogRecorder log;
  loadTwoFiles("Title:t=\"serif\"; Body:t=\"Missing\"; MONO:t=\"Sans\"");
  EXPECT_EQ(get_font_id("sans"), 0); // names ignore case
  EXPECT_EQ(get_font_id("SERIF"), 2);
  EXPECT_EQ(get_font_id("Title"), 2);
  EXPECT_EQ(get_font_id("title"), -1); // aliases do not
  EXPECT_EQ(get_font_id("Body"), -1);
  EXPECT_EQ(get_font_id("MONO"), 1); // a loaded font's name is never an alias
  EXPECT_TRUE(log.hasText("cannot alias virtual name <Body> to non-existing font <Missing>"));
  EXPECT_TRUE(log.hasText("alias <Title> to font_id=2 (serif)"));

  EXPECT_STREQ(get_font_name(1), "Mono");
  EXPECT_EQ(get_font_name(3), nullptr);
  EXPECT_EQ(get_font(-1), nullptr);
  StdGuiFontContext ctx;
  // Id 7 is past the three loaded fonts. The call fails, yet it still fills the context: a null
  // font and the kerning that was asked for.
  EXPECT_FALSE(get_font_context(ctx, 7, 2));
  EXPECT_EQ(ctx.font, nullptr);
  EXPECT_EQ(ctx.kerning, 2);

  EXPECT_EQ(get_font_cell_size(0), pt2(4, 10));
  EXPECT_EQ(get_font_cell_size(5), pt2(1, 1));
  EXPECT_EQ(get_font_ascent(5), 0);
  EXPECT_EQ(get_font_line_spacing(5), 0.f);
  EXPECT_EQ(get_font_ascent(0), 10);
  EXPECT_TRUE(is_font_dynamic(0));
  EXPECT_FALSE(is_font_dynamic(-1));
  // Recording starts only here, so the list below holds just what get_font_descent(-1) raises. A
  // negative id asserts there and still yields 0.
  AssertRecorder asserts;
  EXPECT_EQ(get_font_descent(-1), 0);
  EXPECT_EQ(asserts.conds(), std::vector<std::string>{"font_id >= 0"});
}

TEST_F(GuiFonts, AliasDefinedOnceItsFontExists)
{
  const std::string a = writeFile("a", {simple_font("Sans", {7})});
  const std::string b = writeFile("b", {simple_font("Late", {7})});
  auto init = [&](const std::string &files)
  {
    const std::string text = "fontbins{" + files + "}\nalias{ Head:t=\"Late\" }\n";
    DataBlock blk;
    ASSERT_TRUE(blk.loadText(text.c_str(), (int)text.size()));
    init_fonts(blk);
  };
  LogRecorder log;
  // The alias target "Late" is not loaded in this round, so "Head" stays unknown. After
  // close_fonts the second round resolves it to id 1, which shows that the earlier failure is not
  // remembered.
  init("f:t=\"" + a + "\"");
  EXPECT_EQ(get_font_id("Head"), -1);
  close_fonts();
  init("f:t=\"" + a + "\"; f:t=\"" + b + "\"");
  EXPECT_EQ(get_font_id("Head"), 1);
}

TEST_F(GuiFonts, NoFontsFound)
{
  const std::string text = "fontbins{ f:t=\"" + dir.file("none") + "\" }\n";
  DataBlock blk;
  ASSERT_TRUE(blk.loadText(text.c_str(), (int)text.size()));
  // Both recorders have to be in place before init_fonts. The missing file is reported as an
  // assert, and the list left empty by it as a fatal error.
  FatalRecorder fatal;
  AssertRecorder asserts;
  init_fonts(blk);
  EXPECT_EQ(asserts.reports(), std::vector<std::string>{"0 | cannot find font file for: <" + dir.file("none") + ">, h=720"});
  EXPECT_EQ(fatal.messages(), std::vector<std::string>{"No fonts found."});
}

TEST_F(GuiFonts, GlyphLookupRequestsRunTimeGlyphs)
{
  loadTwoFiles();
  ZarvoFontBinDump &f = fonts()[0];
  TEXTUREID id;
  BaseTexture *tex;
  Point2 lt, rb, tc0, tc1;
  int adv;
  get_glyph(0, 'A', id, tex, lt, rb, tc0, tc1, adv);
  EXPECT_EQ(tex, f.tex[0].tex);
  EXPECT_EQ(lt, pt2(1, -8));
  EXPECT_EQ(rb, pt2(6, -10 + 10));
  EXPECT_EQ(adv, 7);
  // The flag is static, shared by all dumps. Clearing it after the lookup of 'A' ties the check
  // below to the characters looked up from here on.
  ZarvoFontBinDump::reqCharGenChanged = false;
  for (wchar_t c : {L'B', L'B', L'B'}) // requested once however often it is met
    get_glyph_u(0, c, id, tex, lt, rb, tc0, tc1, adv, 2.f);
  get_glyph_u(0, L' ', id, tex, lt, rb, tc0, tc1, adv); // no outline group: never requested
  EXPECT_EQ(f.pendingChars, std::vector<uint32_t>{'B'});
  EXPECT_TRUE(ZarvoFontBinDump::reqCharGenChanged);
  // 'B' (0x42) is already pending. The new codes arrive out of order and 0x42 comes twice, yet the
  // list must end sorted and without duplicates: 0x41, 0x42, 0x430.
  f.reqCharGen(0x430);
  f.reqCharGen(0x41);
  f.reqCharGen(0x42);
  EXPECT_EQ(f.pendingChars, (std::vector<uint32_t>{0x41, 0x42, 0x430}));
}

TEST_F(GuiFonts, Measuring)
{
  loadTwoFiles();
  StdGuiFontContext ctx;
  ASSERT_TRUE(get_font_context(ctx, 1, 0)); // Mono: 'A' advances 6
  StdGuiFontContext sans;
  ASSERT_TRUE(get_font_context(sans, 0, 1));
  struct Box
  {
    float x0, y0, x1, y1;
  };
  auto same = [](const BBox2 &b, Box w)
  { return b.lim[0].x == w.x0 && b.lim[0].y == w.y0 && b.lim[1].x == w.x1 && b.lim[1].y == w.y1; };

  EXPECT_TRUE(same(get_str_bbox("AB", -1, sans), {0, -10, 16, 0})); // 7, then 1 kerning, then 8
  EXPECT_TRUE(same(get_str_bbox("AB", 1, sans), {0, -10, 7, 0}));
  EXPECT_TRUE(same(get_str_bbox_u(L"AB", -1, sans), {0, -10, 16, 0}));
  // An empty string, a null pointer and a length of 0 each give an empty box, not one of zero
  // width at the line's height.
  EXPECT_TRUE(get_str_bbox("", -1, sans).isempty());
  EXPECT_TRUE(get_str_bbox(nullptr, -1, sans).isempty());
  EXPECT_TRUE(get_str_bbox_u(L"AB", 0, sans).isempty());
  // The width includes the context's kerning: 7 + 1 = 8 for 'A'. The box of 'B' below is also 8
  // wide, but that is its bare advance without kerning.
  EXPECT_EQ(get_char_width('A', sans), 8.f);
  EXPECT_TRUE(same(get_char_bbox('B', sans), {0, -10, 8, 0}));
  // 'A' has a texture: its ink; 'B' has none: its advance box.
  EXPECT_TRUE(same(get_char_visible_bbox('A', sans), {1, -8, 6, 0}));
  // The scale of 2 widens the advance box from 8 to 16 and leaves its height at 10.
  EXPECT_TRUE(same(get_char_visible_bbox_u(L'B', sans, 2.f), {0, -10, 16, 0}));
  // The union of both glyphs: the left edge 1 is the ink of 'A', the top -10 is the advance box of
  // 'B', and the right edge is 7 + 1 + 8 = 16.
  EXPECT_TRUE(same(get_str_visible_bbox("AB", -1, sans), {1, -10, 16, 0}));

  // A single byte above 0x7F is its Latin-1 character, not a negative code.
  EXPECT_TRUE(same(get_str_bbox("\xE9", -1, ctx), {0, -10, 0, 0})); // no glyph: glyph 0 advances 0
  std::vector<wchar_t> w;
  EXPECT_EQ(convert_str("\xE9", -1, w), 1);
  EXPECT_EQ(w[0], (wchar_t)0xE9);

  enable_font_utf8_mode(true);
  // The broken tail empties the whole text: the valid 'A' before it is not measured either.
  EXPECT_TRUE(get_str_bbox("A\xC3", -1, ctx).isempty()); // cut-off sequence
  EXPECT_EQ(convert_str("\xC3\xA9", -1, w), 1);
  EXPECT_EQ(w[0], (wchar_t)0xE9);
}

// Plain ASCII is measured straight from its bytes, anything else through
// the wide copy: both must give the box of the same wide text, in either mode.
TEST_F(GuiFonts, AsciiTextMeasuresAsItsWideCopy)
{
  loadTwoFiles();
  StdGuiFontContext sans;
  ASSERT_TRUE(get_font_context(sans, 0, 1));
  struct Case
  {
    const char *text;
    int len;
  } cases[] = {{"AB", -1}, {"ABBA BA", 3}, {"A\tB\x01", -1},
               {"AB", 5},  {" ", -1},      {"BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB", -1}};
  for (bool utf8 : {false, true})
  {
    enable_font_utf8_mode(utf8);
    for (float scale : {1.f, 0.5f, -2.f})
      for (const Case &c : cases)
      {
        SCOPED_TRACE(testing::Message() << c.text << " len " << c.len << " scale " << scale << " utf8 " << utf8);
        // A length beyond the terminator counts only the real characters: "AB" with 5 gives 2. The
        // wide copy is cut the same way, so both calls measure equal text.
        const size_t n = c.len < 0 ? strlen(c.text) : std::min(strlen(c.text), (size_t)c.len);
        const std::wstring w(c.text, c.text + n);
        const BBox2 a = get_str_bbox(c.text, c.len, sans, scale), e = get_str_bbox_u(w.c_str(), -1, sans, scale);
        // Compares bits, not values within a tolerance, so the two paths must add and scale in a
        // way that rounds alike.
        EXPECT_EQ(memcmp(&a, &e, sizeof(BBox2)), 0);
      }
  }
  enable_font_utf8_mode(false);
}

TEST_F(GuiFonts, LongTextIsCut)
{
  loadTwoFiles();
  StdGuiFontContext ctx;
  ASSERT_TRUE(get_font_context(ctx, 1, 0));
  const std::string text(9000, 'A');
  LogRecorder log;
  // The context has kerning 0, so the width is exactly 6 for each character kept.
  const BBox2 b = get_str_bbox(text.c_str(), -1, ctx);
  EXPECT_EQ(b.lim[1].x, 6.f * MAX_STR_BYTES);
  ASSERT_EQ(log.texts(LOGLEVEL_ERR).size(), 1u);
  // rfind with position 0 matches only at the start, so the message may go on after this prefix.
  EXPECT_EQ(log.texts(LOGLEVEL_ERR)[0].rfind("text of 8192 bytes or more cut to 8191", 0), 0u);
}
