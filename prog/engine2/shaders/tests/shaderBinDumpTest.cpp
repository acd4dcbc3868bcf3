// The shader dump: relocation, the checks that refuse a broken image, the
// derived tables, variant lookups and the choice of the dump file.
#include <shaders/shaderBinDump.h>

#include <ioSys/memIo.h>
#include <ioSys/virtualRomFs.h>
#include <osApiWrappers/localConv.h>

#include <testSupport/assertRecorder.h>
#include <testSupport/fakeDrv3d.h>
#include <testSupport/fatalRecorder.h>
#include <testSupport/logRecorder.h>
#include <testSupport/shaderDumpSample.h>
#include <testSupport/tempDir.h>
#include <testSupport/vromfsWriter.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <string.h>

using namespace shaderbindump;
namespace testdump = testsupport::shdump;
using testdump::Break;
using testsupport::AssertRecorder;
using testsupport::FatalRecorder;
using testsupport::LogRecorder;
using Lines = std::vector<std::string>;

namespace
{
// An image in its own block, as the loader keeps it.
struct Held
{
  // Takes the bytes over by move. Loading rewrites offsets into pointers inside this very buffer,
  // so it has to be writable and stay in place for as long as the dump is used.
  explicit Held(std::vector<uint8_t> b) : bytes(std::move(b)) {}
  void *data() { return bytes.data(); }
  int size() const { return (int)bytes.size(); }
  std::vector<uint8_t> bytes;
};
} // namespace

// Follows each kind of reference after loading. An empty table becomes null whatever its offset
// says, a table with entries may lie at offset 0 without being null, and a single reference uses
// -1 for null.
TEST(ShaderBinDump, RelocatesInPlace)
{
  testdump::Shape shape;
  shape.unusedSlotOffset = 0x7777;
  shape.thresholdsAtHeader = true;
  Held img(testdump::build(shape));
  ScriptedShadersBinDump d;
  ASSERT_TRUE(d.loadData(img.data(), img.size(), true));
  EXPECT_EQ(d.unused144.data, nullptr);                             // count 0: null whatever the offset
  EXPECT_EQ((const void *)d.intervals[1].thresholds.p, img.data()); // offset 0: the header
  EXPECT_EQ(d.vprogs.size(), 1);
  EXPECT_EQ(d.varMap.size(), 6);
  EXPECT_STREQ(d.varMap[0].p, "diffuse_tex");
  ASSERT_EQ(d.classes.size(), 2);
  const ShaderClass *font = d.findShaderClass("font");
  ASSERT_NE(font, nullptr);
  EXPECT_STREQ(font->name.p, "font");
  EXPECT_EQ(font->code[0].channel.size(), 2);
  EXPECT_EQ(font->code[0].channel[1].t, 0x10000);
  // A pass reference ends up as a pointer to an entry of the class's own shRefs, so the two can be
  // compared by address.
  EXPECT_EQ(font->code[0].passes[0].rpass[0].p, &font->shRefs[0]);
  EXPECT_EQ(font->code[0].passes[0].rpass[1].p, nullptr); // -1: null
  EXPECT_EQ(font->code[0].blockSupport.p, nullptr);
  EXPECT_EQ(d.findShaderClass("gui_default"), &d.classes[1]);
  EXPECT_EQ(d.findShaderClass("nothing"), nullptr);
  EXPECT_EQ(d.stcode[0].size(), 2);
  EXPECT_EQ(d.maxRegSize, 32);
  EXPECT_EQ(d.dumpData, img.data());

  // Blocks: "!frame" and "!scene" found, no "!obj".
  EXPECT_EQ(nullBlock[0], &d.blocks.p[0]);
  EXPECT_EQ(nullBlock[1], &d.blocks.p[1]);
  EXPECT_EQ(nullBlock[2], nullptr);
  EXPECT_EQ(blockStateWord, 1u | 2u);

  // Interval bookkeeping: "level" 0.7 against 0.5, 1.5 is 1; "tint" is a colour: no entry.
  const int level = d.globVars.findVar(2), tint = d.globVars.findVar(5); // name ids in sorted varMap
  ASSERT_GE(level, 0);
  EXPECT_EQ(globVarIntervalIdx[level], 0);
  EXPECT_EQ(globIntervalNormValues[0], 1);
  EXPECT_EQ(globVarIntervalIdx[tint], -1);
  // gvMap packs a name id and a variable index into each 32-bit word and is searched by name id.
  // Id 2 leads to the same index as findVar; id 0, "diffuse_tex", is not a global variable and
  // gives -1.
  EXPECT_EQ(mapbinarysearch::bfindPacked2uint16Id(GenSlice<const uint32_t>(d.gvMap.data, d.gvMap.num), 2), level);
  EXPECT_EQ(mapbinarysearch::bfindPacked2uint16Id(GenSlice<const uint32_t>(d.gvMap.data, d.gvMap.num), 0), -1);
  d.clear(); // not owned: the image stays ours
  EXPECT_EQ(d.classes.size(), 0);
  EXPECT_EQ(d.findShaderClass("font"), nullptr);
}

// Each case damages one thing in an otherwise valid image. The load has to fail, log exactly one
// error that names the table, and leave the dump empty.
TEST(ShaderBinDump, BrokenFormsAreRefusedNamingTheTable)
{
  struct Case
  {
    Break brk;
    const char *table;
  };
  const Case cases[] = {
      {Break::UnsortedVarMap, "varMap"},
      {Break::VarMapPastEnd, "varMap"},
      {Break::NameWithoutNul, "blockNames"},
      {Break::GvMapCount, "gvMap"},
      {Break::IntervalNotGlobal, "intervals"},
      {Break::MaxRegSize, "maxRegSize"},
      {Break::ClassNameId, "classes"},
      {Break::ShRefIndex, "classes.shRefs"},
      {Break::BadOpcode, "stcode"},
      {Break::CutInstruction, "stcode"},
      {Break::RegisterPastFile, "stcode"},
      {Break::GlobalIndex, "stcode"},
      {Break::SharedSlot, "classes.code.passes"},
      {Break::PassOutsideClass, "classes.code.passes"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.table);
    testdump::Shape shape;
    shape.brk = c.brk;
    Held img(testdump::build(shape));
    // The copy shows that checking comes before relocating: a refused image still holds its
    // offsets, byte for byte.
    const std::vector<uint8_t> before = img.bytes;
    LogRecorder log;
    ScriptedShadersBinDump d;
    EXPECT_FALSE(d.loadData(img.data(), img.size(), true));
    EXPECT_EQ(log.texts(LOGLEVEL_ERR), Lines{std::string("[SH] invalid shader dump: ") + c.table});
    EXPECT_TRUE(img.bytes == before); // nothing relocated
    EXPECT_EQ(d.classes.size(), 0);
  }
  // A header or size that is not a plain dump's: refused without a line.
  Held img(testdump::build({}));
  LogRecorder log;
  ScriptedShadersBinDump d;
  // One byte short is enough to be refused, and like a wrong version this is settled before the
  // table checks, so no table is named in the log.
  EXPECT_FALSE(d.loadData(img.data(), img.size() - 1, true));
  img.bytes[11] = 0x36; // another version
  EXPECT_FALSE(d.loadData(img.data(), img.size(), true));
  EXPECT_TRUE(log.empty());
}

TEST(ShaderBinDump, LoadsPlainAndPackedStreams)
{
  const std::vector<uint8_t> plain = testdump::build({});
  // Both forms end in the same dump. The stream loader allocates its own block, hence notOwned is
  // 0 and clear releases the memory, unlike with loadData above.
  for (int packed = 0; packed < 2; packed++)
  {
    const std::vector<uint8_t> file = packed ? testdump::pack(plain) : plain;
    InPlaceMemLoadCB crd(file.data(), (int)file.size());
    ScriptedShadersBinDump d;
    ASSERT_TRUE(d.load(crd, (int)file.size())) << packed;
    EXPECT_EQ(d.classes.size(), 2);
    EXPECT_EQ(d.notOwned, 0);
    d.clear(); // frees its block
  }
  // A "dmpZ" size word one below or above the unpacked image: refused.
  {
    const std::vector<uint8_t> f = testdump::pack(plain, -1);
    InPlaceMemLoadCB crd(f.data(), (int)f.size());
    ScriptedShadersBinDump d;
    EXPECT_FALSE(d.load(crd, (int)f.size()));
  }
  {
    const std::vector<uint8_t> f = testdump::pack(plain, +1);
    InPlaceMemLoadCB crd(f.data(), (int)f.size());
    ScriptedShadersBinDump d;
    EXPECT_FALSE(d.load(crd, (int)f.size()));
  }
  {
    std::vector<uint8_t> f = plain;
    memcpy(f.data(), "VSPX", 4);
    InPlaceMemLoadCB crd(f.data(), (int)f.size());
    ScriptedShadersBinDump d;
    FatalRecorder fatals;
    EXPECT_FALSE(d.load(crd, (int)f.size()));
    // The message prints the first two header words as decimal numbers in little-endian order:
    // 1481659222 is 0x58505356, the bytes "VSPX", and 1886221668 is 0x706D7564, the bytes "dump".
    EXPECT_EQ(fatals.messages(), Lines{"can't load shaders, header 1481659222 1886221668"});
    // Ten bytes do not hold a complete header, so the load just returns false.
    InPlaceMemLoadCB cut(plain.data(), 10);
    EXPECT_FALSE(d.load(cut, 10));
  }
}

TEST(ShaderBinDump, VariantTables)
{
  // The six entries are three keys followed by their three codes. As ranges, keys 0 to 3 give 10
  // and 4 to 8 give 11; the last key closes the final range, so 9 finds nothing and 12 is never
  // returned.
  uint16_t q[] = {0, 4, 8, 10, 11, 12};
  VariantTable t{};
  t.mapData.data = q;
  t.mapData.num = 6;
  t.mapType = VariantTable::MAPTYPE_QLOOKUP;
  const unsigned want[] = {10, 10, 10, 10, 11, 11, 11, 11, 11, 0xFFFF};
  for (unsigned k = 0; k < 10; k++) EXPECT_EQ(t.findVariant(k), want[k]) << k;
  // The same data read as exact pairs: 4 gives 11 and 8 now gives 12, while 5 lies between two
  // keys and finds nothing.
  t.mapType = VariantTable::MAPTYPE_QDIRECT;
  EXPECT_EQ(t.findVariant(4), 11u);
  EXPECT_EQ(t.findVariant(8), 12u);
  EXPECT_EQ(t.findVariant(5), 0xFFFFu);
  t.mapType = VariantTable::MAPTYPE_EQUAL;
  EXPECT_EQ(t.findVariant(5), 5u);
  // A plain lookup uses the key as an index. The stored 0xFFFE is returned as it is, while an
  // index past the end gives 0xFFFF, so the two can be told apart.
  uint16_t l[] = {3, 0xFFFE, 1};
  t.mapData.data = l;
  t.mapData.num = 3;
  t.mapType = VariantTable::MAPTYPE_LOOKUP;
  EXPECT_EQ(t.findVariant(1), 0xFFFEu);
  EXPECT_EQ(t.findVariant(2), 1u);
  EXPECT_EQ(t.findVariant(3), 0xFFFFu);
  t.mapType = VariantTable::MAPTYPE_QLOOKUP;
  t.mapData.num = 2; // one range: too few keys
  EXPECT_EQ(t.findVariant(3), 0xFFFFu);
}

TEST(ShaderBinDump, LoadsTheLevelsFileFromAFolderOrAnImage)
{
  zd_init_local_conv();
  const std::vector<uint8_t> plain = testdump::build({});
  testsupport::TempDir dir;
  ::mkdir(dir.file("dorovi").c_str(), 0755);
  {
    // The inner scope closes the stream, so the whole file is on disk before the loader opens it.
    std::ofstream f(dir.file("dorovi/gameGL.ps41.shdump.bin"), std::ios::binary);
    ASSERT_TRUE(f) << "folder";
    f.write((const char *)plain.data(), (std::streamsize)plain.size());
  }
  const std::string base = dir.file("dorovi/game");
  LogRecorder log;
  ScriptedShadersBinDump d;
  // Level 9 becomes "ps41" in the file name, and the loader adds "GL." and the ending to the base
  // path itself.
  ASSERT_TRUE(load_shaders_bindump(base.c_str(), 9, d));
  EXPECT_TRUE(log.hasText("[SH] Precompiled shaders from '" + base + "GL.ps41.shdump.bin' loaded OK"));
  EXPECT_NE(d.findShaderClass("font"), nullptr);

  // A second load over a dump with classes is refused (reload not allowed: fatal).
  FatalRecorder fatals;
  // The refusal comes before anything is replaced, so the classes already loaded can still be
  // found afterwards.
  EXPECT_FALSE(load_shaders_bindump(base.c_str(), 9, d));
  EXPECT_EQ(fatals.messages(), Lines{"shader reload is disabled by project"});
  EXPECT_NE(d.findShaderClass("font"), nullptr);
  // The dump has to be empty before the next attempt, or that one would be refused as a reload
  // too.
  d.clear();

  // Missing: false and a debug line.
  log.clear();
  EXPECT_FALSE(load_shaders_bindump(base.c_str(), 8, d));
  EXPECT_TRUE(log.hasText("[SH] Precompiled shader file '" + base + "GL.ps40.shdump.bin' not found"));

  // From a mounted image: copied, the image untouched. Images keep lower-case names.
  const testsupport::Bytes vimg =
      testsupport::VromfsWriter().add("dorovi/gamegl.ps41.shdump.bin", std::string(plain.begin(), plain.end())).image();
  VirtualRomFsData *fs = load_vromfs_dump_from_mem(GenSlice<const char>((const char *)vimg.data(), (int64_t)vimg.size()), tmpmem);
  ASSERT_NE(fs, nullptr);
  add_vromfs(fs);
  // The lookup ignores case: the file was added as "gamegl" and is found as "gameGL".
  GenSlice<const char> in_img = vromfs_get_file_data("dorovi/gameGL.ps41.shdump.bin");
  ASSERT_EQ(in_img.size(), (int)plain.size());
  // A copy taken before the load. If the loader relocated the mounted bytes directly, the
  // comparison after it would fail.
  const std::string kept(in_img.data(), in_img.size());
  log.clear();
  EXPECT_TRUE(load_shaders_bindump("dorovi/game", 9, d));
  // The log line includes the address of the data in the mounted image, so the expected text is
  // put together at run time with the same %p format.
  EXPECT_TRUE(log.hasText("[SH] Loading precompiled shaders from VROMFS::'dorovi/gameGL.ps41.shdump.bin'...[" +
                          [&]
                          {
                            char p[32];
                            snprintf(p, sizeof(p), "%p", (const void *)in_img.data());
                            return std::string(p);
                          }() +
                          "]"));
  EXPECT_EQ(std::string(in_img.data(), in_img.size()), kept);
  EXPECT_NE(d.dumpData, (const void *)in_img.data());
  EXPECT_EQ(d.classes.size(), 2);
  d.clear();
  // The file system is taken off the mounted list before its memory is freed, so that the list is
  // not left with a dangling pointer.
  remove_vromfs(fs);
  tmpmem->free(fs);

  // Levels above 10 are refused.
  AssertRecorder asserts;
  // No version string exists for level 11, so no file name can be formed; the check on verStr
  // fails and the load returns false.
  EXPECT_FALSE(load_shaders_bindump("dorovi/game", 11, d));
  EXPECT_EQ(asserts.conds(), Lines{"verStr"});
}
