// Font dumps over the fake driver: which file is chosen for a screen height,
// what a loaded font holds, and that a damaged dump loads none of its fonts.
#include <gui/fontBinDump.h>

#include <3d/texMgr.h>
#include <ioSys/fileIo.h>
#include <ioSys/memIo.h>
#include <util/fastNameMap.h>

#include <testSupport/assertRecorder.h>
#include <testSupport/ddsxWriter.h>
#include <testSupport/fakeDrv3d.h>
#include <testSupport/fatalRecorder.h>
#include <testSupport/fontDumpWriter.h>
#include <testSupport/logRecorder.h>
#include <testSupport/tempDir.h>

#include <gtest/gtest.h>

#include <string.h>
#include <string>
#include <vector>

using namespace testsupport;

namespace
{
Bytes small_texture()
{
  DdsxDesc d;
  d.w = d.h = 4;
  return write_ddsx(d, Bytes(4 * 4 * 4, 0x80));
}

// The common input of most tests below: two textures and two fonts, with the advances 7 and 8 for
// 'A' and 'B' of "Sans". Tests change the returned writer before saving it, for instance to add
// records or damage.
FontDumpWriter two_font_dump(int version)
{
  FontDumpWriter w;
  w.version = version;
  w.textures = {small_texture(), small_texture()};
  FontDumpFont a = simple_font("Sans", {7, 8});
  // Puts one glyph on the second texture, so that a texture index other than 0 occurs in the dump.
  a.glyphs[2].texIdx = 1;
  // The origin shows up negated in the box of the space: x0 = -1, y0 = y1 = 9, and x1 = 4 - 1 = 3.
  a.originX = 1;
  a.originY = -9;
  w.fonts = {a, simple_font("Mono", {6})};
  return w;
}

// Owns the loaded fonts of a test and clears them when the scope ends, also when an ASSERT leaves
// it early.
struct Loaded
{
  std::vector<ZarvoFontBinDump> fonts;
  ~Loaded()
  {
    // From last to first, as the first font of a dump owns the textures that the later ones share.
    // Counting from size() down to 1 keeps the unsigned index from wrapping when there are no
    // fonts.
    for (size_t i = fonts.size(); i > 0; i--) fonts[i - 1].clear();
  }
};

// Adds to the fonts already in the list. The name comes back in the texture names, as
// "gui/test@0", and in the error texts that tests compare.
void load_bytes(const Bytes &b, std::vector<ZarvoFontBinDump> &fonts, const char *name = "gui/test")
{
  MemGeneralLoadCB crd(b.data(), (int)b.size());
  ZarvoFontBinDump::loadFontsStream(crd, fonts, name, false);
}

// The length of the static dynFontTex decides how many atlas slots a loaded font gets, so it is
// emptied on both sides of a test. Tests that want slots resize it before loading.
class FontDump : public ::testing::Test
{
protected:
  void SetUp() override
  {
    fake_d3d::reset();
    ZarvoFontBinDump::dynFontTex.clear();
  }
  void TearDown() override { ZarvoFontBinDump::dynFontTex.clear(); }
};
} // namespace

TEST(FontFileChoice, NearestStandardHeight)
{
  const struct
  {
    // Heights outside the range go to its ends, 100 to 480 and 5000 to 2160. 588 is 12 away from
    // both 576 and 600, and the taller one wins.
    int h, want;
  } cases[] = {{100, 480}, {480, 480}, {588, 600}, {1000, 1024}, {960, 960}, {1900, 1800}, {2000, 2160}, {5000, 2160}};
  for (const auto &c : cases) EXPECT_EQ(ZarvoFontBinDump::nearestStdHeight(c.h), c.want) << c.h;
}

TEST(FontFileChoice, PicksTheClosestFileThatExists)
{
  TempDir dir;
  // The cases fix the order of the search: a file of the exact height, then the nearest standard
  // height, then lower ones going down, then the name without a height. With h = 960 the 1024 file
  // is passed over for f.bin, since taller files are not tried.
  const struct
  {
    std::vector<std::string> files;
    int h;
    const char *want; // null: none opens
    bool heightFile;
  } cases[] = {
      {{"f.1000.bin", "f.1024.bin"}, 1000, "f.1000.bin", true},
      {{"f.960.bin", "f.900.bin", "f.bin"}, 1000, "f.960.bin", true}, // the 960 file ends the search
      {{"f.576.bin", "f.600.bin"}, 588, "f.600.bin", true},
      {{"f.480.bin", "f.bin"}, 588, "f.480.bin", true},
      {{"f.2160.bin"}, 3000, "f.2160.bin", true},
      {{"f.1024.bin", "f.bin"}, 1000 - 40, "f.bin", false}, // nothing at or below 960
      {{}, 1000, nullptr, false},
  };
  int n = 0;
  for (const auto &c : cases)
  {
    const std::string sub = "c" + std::to_string(n++) + "/";
    // Makes the directory exist even for the case that lists no files.
    dir.put(sub + "keep");
    for (const std::string &f : c.files) dir.put(sub + f, "x");
    FullFileLoadCB crd(nullptr);
    // Starts as the opposite of the expected value, so the check passes only if the call really
    // sets it.
    bool height_file = !c.heightFile;
    const bool ok = ZarvoFontBinDump::tryOpenFontFile(crd, dir.file(sub + "f").c_str(), c.h, height_file);
    ASSERT_EQ(ok, c.want != nullptr) << sub;
    if (!ok) continue;
    EXPECT_EQ(std::string(crd.getTargetName()), dir.file(sub + c.want));
    EXPECT_EQ(height_file, c.heightFile) << sub;
  }
}

TEST_F(FontDump, FontsShareTheFirstFontsTextures)
{
  Loaded l;
  load_bytes(two_font_dump(5).save(), l.fonts);
  ASSERT_EQ(l.fonts.size(), 2u);
  const ZarvoFontBinDump &a = l.fonts[0], &b = l.fonts[1];
  EXPECT_STREQ(a.name, "Sans");
  EXPECT_STREQ(b.name, "Mono");
  EXPECT_TRUE(a.ownsTex);
  EXPECT_FALSE(b.ownsTex);
  ASSERT_EQ(a.tex.size(), 2u);
  EXPECT_EQ(b.tex.size(), 2u); // version 5: no records and no atlas slots
  EXPECT_TRUE(a.fontRecs.empty());
  for (int i = 0; i < 2; i++)
  {
    EXPECT_NE(a.tex[i].tex, nullptr);
    EXPECT_EQ(a.tex[i].tex, b.tex[i].tex);
    EXPECT_EQ(a.tex[i].id, b.tex[i].id);
    EXPECT_EQ(std::string(get_managed_texture_name(a.tex[i].id)), "gui/test@" + std::to_string(i));
  }
  // Both fonts list two textures, but they are the same two, so the driver holds 2 and not 4.
  EXPECT_EQ(fake_d3d::live_textures(), 2);
  // The sharing font goes before the owner. Loaded clears both again at the end of the test, so
  // clear() must accept a font that is already cleared.
  l.fonts[1].clear();
  l.fonts[0].clear();
  EXPECT_EQ(fake_d3d::live_textures(), 0);
}

TEST_F(FontDump, GlyphTablesAndTheSpace)
{
  Loaded l;
  load_bytes(two_font_dump(6).save(), l.fonts);
  ASSERT_EQ(l.fonts.size(), 2u);
  const ZarvoFontBinDump &f = l.fonts[0];
  EXPECT_EQ(f.getGlyph8('A').dx, 7);
  EXPECT_EQ(f.getGlyph8('B').dx, 8);
  EXPECT_EQ(&f.getGlyphU('A'), &f.getGlyph8('A'));
  EXPECT_EQ(&f.getGlyphU('A' - 1), &f.glyph[0]);       // 0xFFFF in the table
  EXPECT_EQ(&f.getGlyphU('C'), &f.glyph[0]);           // past the range's count
  EXPECT_EQ(&f.getGlyphU(0x1241), &f.glyph[0]);        // no range for the high byte
  EXPECT_EQ(&f.getGlyphU(0x10041), &f.getGlyph8('A')); // low 16 bits only
  const ZarvoFontBinDump::GlyphData &sp = f.getGlyph8(' ');
  EXPECT_EQ(sp.x0, (uint8_t)-1);
  EXPECT_EQ(sp.y0, 9);
  EXPECT_EQ(sp.y1, 9);
  EXPECT_EQ(sp.x1, 3); // advance 4 minus origin x
}

TEST_F(FontDump, RecordsAndAtlasSlots)
{
  // Empty atlas entries are enough here, because loading looks at their number: 2 base textures +
  // 2 slots = 4.
  ZarvoFontBinDump::dynFontTex.resize(2);
  {
    Loaded l;
    load_bytes(two_font_dump(6).save(), l.fonts); // version 6 with no records
    ASSERT_EQ(l.fonts.size(), 2u);
    EXPECT_EQ(l.fonts[0].baseTexCount, 2);
    ASSERT_EQ(l.fonts[0].tex.size(), 4u);
    EXPECT_EQ(l.fonts[1].tex.size(), 4u);
    EXPECT_EQ(l.fonts[0].tex[3].tex, nullptr);
    EXPECT_EQ(l.fonts[0].tex[3].id, BAD_TEXTUREID);
  }
  // The same records must come out of both versions, and every font of the dump gets the full
  // list, not just the first.
  for (int version : {6, 7})
  {
    FontDumpWriter w = two_font_dump(version);
    w.records = {{"DejaVuSans.ttf", 14, 1, 9}, {"x.ttf", 20, 0, 0}};
    Loaded l;
    load_bytes(w.save(), l.fonts);
    ASSERT_EQ(l.fonts.size(), 2u) << version;
    for (const ZarvoFontBinDump &f : l.fonts)
    {
      ASSERT_EQ(f.fontRecs.size(), 2u);
      EXPECT_STREQ(outline_font_names().getName(f.fontRecs[0].nameId), "DejaVuSans.ttf");
      EXPECT_STREQ(outline_font_names().getName(f.fontRecs[1].nameId), "x.ttf");
      EXPECT_EQ(f.fontRecs[0].pixHt, 14);
      EXPECT_EQ(f.fontRecs[0].flags, 1);
      EXPECT_EQ(f.fontRecs[0].extra, 9);
      EXPECT_EQ(f.fontRecs[1].pixHt, 20);
      EXPECT_EQ(f.tex.size(), 4u);
    }
  }
  // Without records version 7 adds no slots, whereas version 6 above adds them regardless.
  FontDumpWriter w7 = two_font_dump(7); // version 7 without records: no slots
  Loaded l;
  load_bytes(w7.save(), l.fonts);
  ASSERT_EQ(l.fonts.size(), 2u);
  EXPECT_EQ(l.fonts[0].tex.size(), 2u);
  EXPECT_STREQ(l.fonts[1].name, "Mono");
}

TEST_F(FontDump, PackedFontsWithBytesAfterTheirData)
{
  // The loader stops its LZMA reader after the font data; what the stream
  // holds beyond is skipped with the block.
  for (int tail : {1, 3000})
  {
    // The tail is tried with a single byte and with a few thousand. If the block were not skipped
    // to its end, the records that follow would be read from the wrong position.
    FontDumpWriter w = two_font_dump(7);
    w.lzmaTail = tail;
    w.records = {{"DejaVuSans.ttf", 14, 0, 0}};
    Loaded l;
    FatalRecorder fatal;
    AssertRecorder asserts;
    load_bytes(w.save(), l.fonts);
    EXPECT_TRUE(fatal.empty()) << tail;
    EXPECT_TRUE(asserts.reports().empty()) << tail;
    ASSERT_EQ(l.fonts.size(), 2u) << tail;
    EXPECT_STREQ(l.fonts[1].name, "Mono");
    EXPECT_EQ(l.fonts[0].getGlyph8('B').dx, 8);
    ASSERT_EQ(l.fonts[1].fontRecs.size(), 1u) << "the records after the fonts are read too";
  }
}

TEST_F(FontDump, DamagedDumpsLeaveNoFont)
{
  // An index past the glyph count is tried in versions 6 and 7, so that the check is seen to work
  // on plain and on packed font data.
  const struct
  {
    FontDumpBreak brk;
    int version;
  } cases[] = {
      {FontDumpBreak::glyphsPastData, 5},      {FontDumpBreak::rangeOffsetPastData, 6}, {FontDumpBreak::nameWithoutNul, 6},
      {FontDumpBreak::glyphIndexPastCount, 6}, {FontDumpBreak::badTexIdx, 5},           {FontDumpBreak::shortLzma, 7},
      {FontDumpBreak::shortFontData, 6},       {FontDumpBreak::glyphIndexPastCount, 7},
  };
  for (const auto &c : cases)
  {
    FontDumpWriter w = two_font_dump(c.version);
    w.broken = c.brk;
    Loaded l;
    load_bytes(two_font_dump(5).save(), l.fonts, "gui/good"); // what was loaded before stays
    ASSERT_EQ(l.fonts.size(), 2u);
    // Created after the good dump is loaded, so it records the damaged load alone.
    FatalRecorder fatal;
    LogRecorder log;
    load_bytes(w.save(), l.fonts);
    EXPECT_EQ(fatal.messages(), std::vector<std::string>{"Error reading fonts file 'gui/test'"}) << (int)c.brk;
    // The failed load must take back just what it added: the 2 fonts and, below, the 2 live
    // textures are those of "gui/good".
    EXPECT_EQ(l.fonts.size(), 2u) << (int)c.brk;
    EXPECT_EQ(fake_d3d::live_textures(), 2) << (int)c.brk;
    EXPECT_STREQ(l.fonts[0].name, "Sans");
  }
}

TEST_F(FontDump, EightBitTableMustAgreeOnRunTimeGlyphs)
{
  // 'B' is glyph 3 in both tables; the 8-bit table of a code page may name
  // other glyphs than the 16-bit one, as long as they are stored ones.
  FontDumpWriter w = two_font_dump(6);
  w.records = {{"DejaVuSans.ttf", 14, 0, 0}};
  // A reference into the writer, so the change made to it between the two saves reaches the second
  // dump.
  FontDumpFont &a = w.fonts[0];
  a.glyphs.push_back({});
  a.glyphs.back().texIdx = 0;
  // Code 0xC0 names the added glyph in the 8-bit table alone. The tables disagree there, which is
  // allowed because the glyph is a stored one.
  a.glyphIdx8[0xC0] = (uint16_t)(a.glyphs.size() - 1);
  // A group index other than 0 marks 'B' as made at run time; here it goes with the single record
  // added above.
  a.glyphs[3].dynGrpIdx = 1;
  {
    Loaded l;
    load_bytes(w.save(), l.fonts);
    ASSERT_EQ(l.fonts.size(), 2u);
    EXPECT_EQ(&l.fonts[0].getGlyph8('B'), &l.fonts[0].getGlyphU('B'));
  }
  // 8-bit 'B' left to run time while its 16-bit entry is glyph 0: generation
  // by code would never reach it.
  a.ranges[0].tab['B' - 32] = 0xFFFF;
  Loaded l;
  FatalRecorder fatal;
  LogRecorder log;
  AssertRecorder asserts;
  load_bytes(w.save(), l.fonts);
  EXPECT_EQ(fatal.messages(), std::vector<std::string>{"Error reading fonts file 'gui/test'"});
  EXPECT_TRUE(l.fonts.empty());
  EXPECT_EQ(fake_d3d::live_textures(), 0);
  EXPECT_TRUE(
      log.hasText("font <Sans> in 'gui/test': 8-bit code 66 names glyph 3, made at run time, but its 16-bit entry is glyph 0"));
  // The list is empty when the load is refused as expected, and the loop then does nothing. It
  // matters if a font gets through: its queued 'B' must not raise an assert.
  for (ZarvoFontBinDump &f : l.fonts) // what 8-bit text drawing of 'B' would make of a loaded font
  {
    f.reqCharGen('B');
    f.updateGen();
  }
  EXPECT_TRUE(asserts.reports().empty());
}

TEST_F(FontDump, TruncatedFilesAndBadMagic)
{
  const Bytes whole = two_font_dump(6).save();
  // The cuts range from inside the first four bytes to 3 bytes short of the whole. Whatever was
  // read by then, no font and no texture may be left.
  for (size_t cut : {size_t(2), size_t(7), size_t(20), whole.size() - 3})
  {
    Loaded l;
    FatalRecorder fatal;
    load_bytes(Bytes(whole.begin(), whole.begin() + cut), l.fonts);
    EXPECT_EQ(fatal.messages(), std::vector<std::string>{"Error reading fonts file 'gui/test'"}) << cut;
    EXPECT_TRUE(l.fonts.empty()) << cut;
    EXPECT_EQ(fake_d3d::live_textures(), 0) << cut;
  }
  Bytes bad = whole;
  // Byte 3 holds the version, after the letters "ZFB". An unknown one is logged and the file is
  // skipped, without the fatal error that a truncated dump raises.
  bad[3] = 8;
  Loaded l;
  FatalRecorder fatal;
  LogRecorder log;
  load_bytes(bad, l.fonts);
  EXPECT_TRUE(fatal.empty());
  EXPECT_TRUE(l.fonts.empty());
  EXPECT_TRUE(log.hasText("font file 'gui/test' is not a font dump"));
}

TEST_F(FontDump, LoadFontsFromFiles)
{
  TempDir dir;
  FontDumpWriter w = two_font_dump(6);
  ASSERT_TRUE(w.saveTo(dir.file("f.1024.bin")));
  // The literal is split because a hex escape takes in all hex digits that follow, and a, b and c
  // are such digits. The file is 4 + 3 = 7 bytes long, the size named in the expected message.
  dir.put("tiny.bin", "ZFB\x06"
                      "abc");
  {
    Loaded l;
    // No file has the exact height 1000, so the nearest standard height, 1024, is opened.
    ZarvoFontBinDump::loadFonts(l.fonts, dir.file("f").c_str(), 1000);
    ASSERT_EQ(l.fonts.size(), 2u);
    EXPECT_TRUE(l.fonts[0].dynamic);
  }
  Loaded l;
  FatalRecorder fatal;
  ZarvoFontBinDump::loadFonts(l.fonts, dir.file("tiny").c_str(), 1000);
  ASSERT_EQ(fatal.messages().size(), 1u);
  EXPECT_EQ(fatal.messages()[0], "bad font file size 7: <" + dir.file("tiny") + ">, h=1000");
  EXPECT_TRUE(l.fonts.empty());

  AssertRecorder asserts;
  // A file that cannot be found raises an assert, unlike the one that is too small, which is a
  // fatal error.
  ZarvoFontBinDump::loadFonts(l.fonts, dir.file("none").c_str(), 1000);
  ASSERT_EQ(asserts.reports().size(), 1u);
  EXPECT_EQ(asserts.reports()[0], "0 | cannot find font file for: <" + dir.file("none") + ">, h=1000");

  EXPECT_TRUE(l.fonts.empty());
}

TEST_F(FontDump, DejaVuLatinStoredCyrillicLeftToRunTime)
{
  // Has to come before the load, which gives the font one slot for this entry.
  ZarvoFontBinDump::dynFontTex.resize(1);
  FontDumpWriter w;
  FontDumpFont f;
  ASSERT_TRUE(rasterise_font(w, f, "DejaVuSans", DEJAVU_SANS_TTF, "DejaVuSans.ttf", 16, U" ABCxyz", U"\u0416\u044F"));
  w.fonts = {f};
  Loaded l;
  load_bytes(w.save(), l.fonts);
  ASSERT_EQ(l.fonts.size(), 1u);
  const ZarvoFontBinDump &d = l.fonts[0];
  EXPECT_STREQ(d.name, "DejaVuSans");
  ASSERT_EQ(d.tex.size(), 2u); // the atlas, then one run-time slot
  ASSERT_NE(d.tex[0].tex, nullptr);
  const ZarvoFontBinDump::GlyphData &a = d.getGlyphU('A'), &zhe = d.getGlyphU(0x416);
  EXPECT_EQ(a.texIdx, 0);
  EXPECT_GT(a.dx, 5);
  EXPECT_GT(a.u1, a.u0);
  // 255 is past the font's two textures, which means "not rendered yet". The advance is in the
  // dump all the same, so text can be measured before the glyph is made.
  EXPECT_EQ(zhe.texIdx, 255);
  EXPECT_EQ(zhe.dynGrpIdx, 1);
  EXPECT_GT(zhe.dx, a.dx / 2);
  // 0x417 lies between the two requested codes, 0x416 and 0x44F, but was not asked for, so it
  // falls back to glyph 0 and is not left to run time.
  EXPECT_EQ(&d.getGlyphU(0x417), &d.glyph[0]);
  ASSERT_EQ(d.fontRecs.size(), 1u);
  EXPECT_STREQ(outline_font_names().getName(d.fontRecs[0].nameId), "DejaVuSans.ttf");
  EXPECT_EQ(d.fontRecs[0].pixHt, 16);
  EXPECT_GT(d.ascent, 10);
}
