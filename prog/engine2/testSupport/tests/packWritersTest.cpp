// Texture packs, their header cache in a mounted image, atlas descriptions
// and packed atlases: the bytes the readers walk, and the real BLK reader and
// mount table where the kit's own engine code reads them.
#include <testSupport/resPackWriter.h>
#include <testSupport/tempDir.h>
#include <testSupport/texAtlasWriter.h>
#include <testSupport/vromfsWriter.h>

#include <ioSys/dataBlock.h>
#include <ioSys/memIo.h>
#include <ioSys/virtualRomFs.h>
#include <memory/memAlloc.h>
#include <osApiWrappers/localConv.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string.h>

using namespace testsupport;

namespace
{
// A DDSx file: the 32-byte header laid out field by field, then the data.
Bytes ddsx_file(uint32_t format, uint16_t w, uint16_t h, uint8_t levels, const std::string &data, uint32_t flags = 0x111,
                uint32_t packedSz = 0, uint32_t memSz = ~0u)
{
  // Bytes not written below stay 0, among them 17, 20 and 23; the split test fills 20 and 23
  // itself.
  Bytes b(32, 0);
  put32(b, 0, 0x78534444); // "DDSx"
  put32(b, 4, format);
  put32(b, 8, flags);
  // Width and height are stored low byte first, so get32 at offset 12 reads both at once as w | h
  // << 16.
  b[12] = uint8_t(w), b[13] = uint8_t(w >> 8);
  b[14] = uint8_t(h), b[15] = uint8_t(h >> 8);
  b[16] = levels;
  b[18] = 1; // depth
  // ~0u means "use the length of data". Any other memSz, 0 included, is written as given, so a
  // test can declare 4 bytes and supply only 3.
  put32(b, 24, memSz == ~0u ? uint32_t(data.size()) : memSz);
  put32(b, 28, packedSz);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

uint64_t get64(const Bytes &b, size_t at)
{
  // The low word comes first. The cast before the shift matters: shifting a 32-bit value by 32
  // would be undefined.
  return uint64_t(get32(b, at)) | uint64_t(get32(b, at + 4)) << 32;
}
std::string cstr_at(const Bytes &b, size_t at)
{
  // Reads up to the first zero byte, so the offset must lie inside b and a terminator must follow
  // it.
  return std::string((const char *)&b[at]);
}
} // namespace

TEST(DxpPackWriter, MinimalPackLayout)
{
  const Bytes tex = ddsx_file(0x31545844, 4, 4, 1, "DXT1DXT1"); // "DXT1", one 8-byte block
  DxpPackWriter w;
  w.addDdsx("one*", tex);
  DxpPackLayout l;
  const Bytes b = w.file(&l);

  // Header: label, version, a word of the writer's own (0), the dump's size.
  EXPECT_EQ(get32(b, 0), 0x32507844u);
  EXPECT_EQ(get32(b, 4), 2u);
  EXPECT_EQ(get32(b, 8), 0u);
  const uint32_t dumpSize = get32(b, 12);
  EXPECT_EQ(dumpSize, l.dumpSize);
  // Table and name offsets count from the dump's start at byte 16, while the data offsets in the
  // records count from the start of the file.
  const size_t d = 16;
  // Slots 0-55: {offset, count} at 0, 16 and 32, the loader's slots at 8, 24, 40 and 48 left 0.
  const uint32_t names = get32(b, d), hdrs = get32(b, d + 16), recs = get32(b, d + 32);
  EXPECT_EQ(get32(b, d + 4), 1u);
  EXPECT_EQ(get32(b, d + 20), 1u);
  EXPECT_EQ(get32(b, d + 36), 1u);
  for (size_t slot : {8, 24, 40, 48}) EXPECT_EQ(get64(b, d + slot), 0u) << slot;
  // The tables lie past the slots and inside the dump, each where its entries fit.
  EXPECT_GE(names, 56u);
  EXPECT_LE(names + 8, dumpSize);
  EXPECT_LE(hdrs + 32, dumpSize);
  EXPECT_LE(recs + 24, dumpSize);
  // The order of the tables is left open: for each pair compared, it is enough that one table ends
  // before the other begins.
  EXPECT_TRUE(names + 8 <= hdrs || hdrs + 32 <= names);
  EXPECT_TRUE(hdrs + 32 <= recs || recs + 24 <= hdrs);
  // Name slot: the low word is the name's dump offset.
  EXPECT_EQ(cstr_at(b, d + get32(b, d + names)), "one*");
  EXPECT_EQ(get32(b, d + names + 4), 0u);
  // The header entry is the DDSx file's header as it stands.
  EXPECT_EQ(Bytes(b.begin() + long(d + hdrs), b.begin() + long(d + hdrs + 32)), Bytes(tex.begin(), tex.begin() + 32));
  // The 24-byte record: texture object 0, texId -1, offset and size of the data in the file.
  EXPECT_EQ(get64(b, d + recs), 0u);
  EXPECT_EQ(get32(b, d + recs + 8), 0xFFFFFFFFu);
  const uint32_t ofs = get32(b, d + recs + 12), size = get32(b, d + recs + 16);
  EXPECT_EQ(size, 8u);
  // The data may start later than the dump's end, since its offset is also rounded to a multiple
  // of 8.
  EXPECT_GE(ofs, 16 + dumpSize);
  EXPECT_EQ(ofs % 8, 0u);
  // Stops the test here on a mismatch, because the next line slices from ofs to the end. With one
  // texture, the file ends exactly where its data does.
  ASSERT_EQ(b.size(), ofs + size);
  EXPECT_EQ(string_of(Bytes(b.begin() + ofs, b.end())), "DXT1DXT1");

  // The header cache is the pack's own first 16 + dumpSize bytes, without texture data, so its
  // records still hold offsets into the full pack.
  const Bytes cache = w.headerCache();
  EXPECT_EQ(cache, Bytes(b.begin(), b.begin() + 16 + dumpSize));

  // No textures: three empty tables, nothing after the dump.
  const Bytes empty = DxpPackWriter().file();
  EXPECT_EQ(get32(empty, 16 + 4), 0u);
  EXPECT_EQ(empty.size(), 16 + get32(empty, 12));
}

TEST(DxpPackWriter, NamesSortWithSuffixesAndHighQualityParts)
{
  // Entries are added out of order on purpose, so the order found in the file has to come from the
  // writer's sort.
  DxpPackWriter w;
  // Formats 1-5 mark the entries, so each header can be matched to its name.
  w.addDdsx("b*", ddsx_file(1, 4, 4, 1, "b-data"));
  w.addDdsx("a*?Q1", ddsx_file(2, 4, 4, 1, "a-meta"));
  w.addHqPart("a*", ddsx_file(3, 16, 16, 2, "a-high-quality"));
  w.addDdsx("a*", ddsx_file(4, 4, 4, 1, "a-base"));
  w.add("A*", 5, 2, 2, "made");
  // The "$hq" goes in front of a trailing star; a name without a star gets "$hq*" appended.
  EXPECT_EQ(DxpPackWriter::hq_part_name("a*"), "a$hq*");
  EXPECT_EQ(DxpPackWriter::hq_part_name("ui/x"), "ui/x$hq*");
  ASSERT_TRUE(w.check());

  DxpPackLayout l;
  const Bytes b = w.file(&l);
  // The expected order is by byte value: 'A' sorts before 'a', '$' (0x24) before '*' (0x2A), and
  // "a*" before the longer "a*?Q1" that it begins.
  const struct
  {
    const char *name;
    uint32_t format;
    const char *data;
  } want[] = {
      {"A*", 5, "made"}, {"a$hq*", 3, "a-high-quality"}, {"a*", 4, "a-base"}, {"a*?Q1", 2, "a-meta"}, {"b*", 1, "b-data"}};
  ASSERT_EQ(get32(b, 16 + 4), 5u);
  for (size_t i = 0; i < 5; i++)
  {
    SCOPED_TRACE(want[i].name);
    // Index i selects the same texture in all three tables, with strides of 8 bytes for names, 32
    // for headers and 24 for records. The layout's offsets are relative to the dump, hence the
    // added 16.
    EXPECT_EQ(cstr_at(b, 16 + get32(b, 16 + l.namesOfs + 8 * i)), want[i].name);
    EXPECT_EQ(get32(b, 16 + l.hdrsOfs + 32 * i + 4), want[i].format);
    const uint32_t ofs = get32(b, 16 + l.recsOfs + 24 * i + 12), size = get32(b, 16 + l.recsOfs + 24 * i + 16);
    EXPECT_EQ(string_of(Bytes(b.begin() + ofs, b.begin() + ofs + size)), want[i].data);
    // Checks the expected list itself: the names must rise strictly under strcmp, which also rules
    // out duplicates.
    if (i)
    {
      EXPECT_LT(strcmp(want[i - 1].name, want[i].name), 0);
    }
  }
  // The high-quality part keeps its own header: full size, two levels.
  EXPECT_EQ(get32(b, 16 + l.hdrsOfs + 32 + 12), 16u | 16u << 16);
  EXPECT_EQ(b[16 + l.hdrsOfs + 32 + 16], 2);
}

TEST(DxpPackWriter, SplitsATextureIntoABaseAndAHighQualityPart)
{
  // w, h and levels describe the whole texture, and hq is how many of its largest levels are split
  // off. The two byte counts leave out the 32-byte headers.
  struct Case
  {
    const char *what;
    uint32_t format;
    uint16_t w, h;
    uint8_t levels, shift, bpp;
    int hq;
    uint32_t hqBytes, baseBytes;
  };
  // Block formats are sized in 4×4 blocks. For DXT5 at 256×64 that is 64 × 16 blocks of 16 bytes,
  // 16384, then 4096, 1024 and 256 for the smaller levels; splitting two gives 20480 and 1280
  // bytes.
  const Case cases[] = {
      // 16×16 at 32 bits: 1024, 256 and 64 bytes.
      {"32-bit, 3 levels, top 2 split", 21, 16, 16, 3, 0, 32, 2, 1024 + 256, 64},
      // DXT1 8×8: 4 blocks of 8, then one block for 4×4 and 2×2.
      {"DXT1, 3 levels, top 1 split", 0x31545844, 8, 8, 3, 3, 0, 1, 32, 8 + 8},
      // DXT5 256×64: a base of 64×16 matches 256 >> 2.
      {"DXT5, 4 levels, top 2 split", 0x35545844, 256, 64, 4, 4, 0, 2, 16384 + 4096, 1024 + 256},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    const uint32_t total = c.hqBytes + c.baseBytes;
    // Random data makes a cut at the wrong offset show up in the byte comparisons below, which a
    // repeated pattern could hide.
    Bytes full = ddsx_file(c.format, c.w, c.h, c.levels, string_of(random_bytes(total)));
    full[20] = c.bpp;
    // For the block formats the shift is the base-2 logarithm of the block size: 3 for 8 bytes, 4
    // for 16. The 32-bit case leaves it 0 and sets bpp instead.
    full[23] = c.shift;
    Bytes base, hq;
    std::string err;
    ASSERT_TRUE(split_ddsx_hq(full, c.hq, base, hq, &err)) << err;
    EXPECT_EQ(hq.size(), 32 + c.hqBytes);
    EXPECT_EQ(base.size(), 32 + c.baseBytes);
    EXPECT_EQ(get32(hq, 24), c.hqBytes);
    EXPECT_EQ(get32(base, 24), c.baseBytes);
    // Only the high-quality part gains the 0x80000 flag; the base keeps the source flags
    // unchanged.
    EXPECT_EQ(get32(hq, 8), 0x111u | 0x80000u);
    EXPECT_EQ(get32(base, 8), 0x111u);
    EXPECT_EQ(hq[16], c.hq);
    // The levels are shared out with none lost: 4 levels with 2 split leave 2 in the base, and
    // byte 17 of the base records the 2 that went.
    EXPECT_EQ(base[16], c.levels - c.hq);
    EXPECT_EQ(base[17], c.hq);
    // The pairing rule: base size = part size >> part levels, same format.
    EXPECT_EQ(get32(base, 12), uint32_t(std::max(c.w >> c.hq, 1)) | uint32_t(std::max(c.h >> c.hq, 1)) << 16);
    EXPECT_EQ(get32(hq, 12), uint32_t(c.w) | uint32_t(c.h) << 16);
    EXPECT_EQ(get32(base, 4), c.format);
    // The largest levels come first in the data, so the part is the leading hqBytes and the base
    // is everything after them.
    EXPECT_EQ(Bytes(hq.begin() + 32, hq.end()), Bytes(full.begin() + 32, full.begin() + 32 + c.hqBytes));
    EXPECT_EQ(Bytes(base.begin() + 32, base.end()), Bytes(full.begin() + 32 + c.hqBytes, full.end()));
    DxpPackWriter hqPack;
    EXPECT_TRUE(hqPack.addHqPart("t*", hq).addDdsx("u*", base).check(&err)) << err;
  }

  // A sound two-level texture: 4×4 at 32 bits is 64 bytes and 2×2 is 16. Each case below spoils
  // one thing about it or asks for an impossible split.
  Bytes full = ddsx_file(21, 4, 4, 2, std::string(64 + 16, 'q'));
  full[20] = 32;
  Bytes base, hq;
  const struct
  {
    const char *what;
    uint32_t flags;
    int hq;
    size_t cut;
  } refused[] = {
      {"zlib data", 0x80000111u, 1, 0}, {"a cube", 0x911, 1, 0},   {"no level left", 0x111, 2, 0},
      {"no level split", 0x111, 0, 0},  {"cut data", 0x111, 1, 1},
  };
  for (const auto &r : refused)
  {
    SCOPED_TRACE(r.what);
    // A fresh copy each round keeps one case's flags and cut from reaching the next.
    Bytes b = full;
    put32(b, 8, r.flags);
    b.resize(b.size() - r.cut);
    std::string err;
    EXPECT_FALSE(split_ddsx_hq(b, r.hq, base, hq, &err));
    EXPECT_FALSE(err.empty());
  }
}

TEST(DxpPackWriter, BrokenFormsAreNamed)
{
  DxpPackWriter w;
  // The lengths differ, 8 and 12 bytes, so a record can be told apart by its size alone.
  w.addDdsx("x*", ddsx_file(1, 4, 4, 1, "xxxxxxxx")).addDdsx("y*", ddsx_file(1, 4, 4, 1, "yyyyyyyyyyyy"));
  DxpPackLayout l;
  const Bytes good = w.file(&l);
  // Both lambdas use the offsets in l, taken from the sound file, so they rely on a broken form
  // keeping the same table positions.
  auto name = [&](const Bytes &b, int i) { return cstr_at(b, 16 + get32(b, 16 + l.namesOfs + 8 * i)); };
  auto lastOfs = [&](const Bytes &b) { return get32(b, 16 + l.recsOfs + 24 + 12); };

  const Bytes unsorted = w.file(nullptr, DxpBroken::UnsortedNames);
  EXPECT_EQ(name(unsorted, 0), "y*");
  EXPECT_EQ(name(unsorted, 1), "x*");
  EXPECT_EQ(get32(unsorted, 16 + l.recsOfs + 16), 12u); // the record moved with its name
  EXPECT_EQ(get32(w.file(nullptr, DxpBroken::WrongLabel), 0), 0x31507844u);
  EXPECT_EQ(get32(w.file(nullptr, DxpBroken::WrongVersion), 4), 3u);
  // Byte 16 is the names table's offset; set to dumpSize, it points at the first byte after the
  // dump.
  EXPECT_EQ(get32(w.file(nullptr, DxpBroken::NamesPastDump), 16), l.dumpSize);
  const Bytes past = w.file(nullptr, DxpBroken::DataPastEnd);
  // The last record's data starts exactly at the end of the file, so not one byte of it is there.
  EXPECT_EQ(lastOfs(past), past.size());
  const Bytes cut = w.file(nullptr, DxpBroken::CutFile);
  // The cut falls halfway through the last texture's 12 bytes, leaving 6.
  EXPECT_EQ(cut.size(), lastOfs(good) + 6);
  EXPECT_TRUE(std::equal(cut.begin(), cut.end(), good.begin()));
  // With no texture data to cut, the 56-byte dump is halved instead: 16 + 28 = 44 bytes.
  EXPECT_EQ(DxpPackWriter().file(nullptr, DxpBroken::CutFile).size(), 16 + 56 / 2u);
}

TEST(DxpPackWriter, WriteRefusesUnsoundPacksAndLeavesNothingBehind)
{
  TempDir dir;
  struct Case
  {
    const char *what;
    DxpPackWriter w;
    const char *err;
  };
  // Each entry gets past the checks before its own: 40 bytes of 'x' are long enough for a header
  // but lack the label, and the packed case fails on 3 bytes against 5, whatever its memSz says.
  const Case refused[] = {
      {"repeated name", DxpPackWriter().addDdsx("t*", ddsx_file(1, 4, 4, 1, "ab")).addDdsx("t*", ddsx_file(1, 4, 4, 1, "cd")),
       "repeats"},
      {"cut DDSx file", DxpPackWriter().addDdsx("t*", Bytes(20, 0)), "shorter"},
      {"not DDSx", DxpPackWriter().addDdsx("t*", Bytes(40, 'x')), "not labelled"},
      {"plain data shorter than memSz", DxpPackWriter().addDdsx("t*", ddsx_file(1, 4, 4, 1, "abc", 0x111, 0, 4)), "3 data bytes"},
      {"zlib data other than packedSz", DxpPackWriter().addDdsx("t*", ddsx_file(1, 4, 4, 1, "abc", 0x80000111u, 5, 16)),
       "declares 5"},
  };
  for (const Case &c : refused)
  {
    SCOPED_TRACE(c.what);
    std::string err;
    // The pack is checked when no broken form is asked for; the message must give both the reason
    // and the texture's name.
    EXPECT_FALSE(c.w.write(dir.file("p.dxp.bin"), DxpBroken::None, &err));
    EXPECT_NE(err.find(c.err), std::string::npos) << err;
    EXPECT_NE(err.find("t*"), std::string::npos) << err;
    // A broken form is written as asked.
    EXPECT_TRUE(c.w.write(dir.file("broken.dxp.bin"), DxpBroken::WrongVersion));
    // Removed so that the emptiness check after the loop speaks only for the refused writes.
    std::filesystem::remove(dir.file("broken.dxp.bin"));
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path));

  // For zlib data the length is compared with packedSz, 4 here, and not with memSz, 64. The bytes
  // are no real zlib stream, so the writer does not unpack them.
  const DxpPackWriter ok = DxpPackWriter().addDdsx("t*", ddsx_file(1, 4, 4, 1, "zzzz", 0x80000111u, 4, 64));
  ASSERT_TRUE(ok.write(dir.file("p.dxp.bin")));
  EXPECT_EQ(bytes_of(read_file(dir.file("p.dxp.bin"))), ok.file());
  std::string err;
  EXPECT_FALSE(ok.write(dir.file("missing/p.dxp.bin"), DxpBroken::None, &err));
  EXPECT_NE(err.find("missing/p.dxp.bin"), std::string::npos) << err;
}

TEST(DxpPackWriter, HeaderCacheIsFoundInAMountedImage)
{
  zd_init_local_conv();
  const DxpPackWriter w = DxpPackWriter().addDdsx("t*", ddsx_file(1, 4, 4, 1, "tttttttt"));
  VromfsWriter v;
  // The cache's name is the pack's full name with "cache.bin" appended. The second file makes the
  // lookup choose by name.
  w.addHeaderCache(v, "res/ui.dxp.bin").add("other.txt", "x");
  const Bytes img = v.image({.pack = VromfsPack::Zlib});
  VirtualRomFsData *fs = load_vromfs_dump_from_mem(GenSlice<const char>((const char *)img.data(), int64_t(img.size())), tmpmem);
  ASSERT_TRUE(fs);
  add_vromfs(fs);
  GenSlice<const char> got = vromfs_get_file_data("res/ui.dxp.bincache.bin");
  const Bytes cache = w.headerCache();
  EXPECT_EQ(Bytes(got.data(), got.data() + got.size()), cache);
  const Bytes pack = w.file();
  EXPECT_TRUE(std::equal(cache.begin(), cache.end(), pack.begin()));
  // Unmount before freeing, or the mount table would keep a pointer to released memory. The bytes
  // in got are compared before this point for the same reason.
  remove_vromfs(fs);
  tmpmem->free(fs);
}

TEST(TexAtlasWriter, DescriptionReadsBackThroughDataBlock)
{
  zd_init_local_conv();
  // The entries cover a plain picture, a stripe, one without a name and one whose name needs
  // escaping; the second texture has no name, no width and no pictures.
  const std::vector<AtlasTex> atlas = {
      {"/common/atlas.ddsx",
       256,
       128,
       {{.name = "btn", .left = 0, .top = 0, .wd = 32, .ht = 16, .transf = 1},
        {.name = "run", .left = 0, .top = 32, .wd = 16, .ht = 16, .stripe = true, .count = 3, .base = 1},
        {.name = "", .left = 1.5f, .wd = 2, .ht = 2},
        {.name = "q\"~", .wd = 4, .ht = 4, .transf = 3}}},
      {"", 0, 64, {}},
  };
  const std::string text = atlas_blk(atlas);
  DataBlock blk;
  ASSERT_TRUE(blk.loadText(text.c_str(), int(text.size()), "atlas.blk")) << text;
  ASSERT_EQ(blk.blockCount(), 2);
  const DataBlock *t = blk.getBlock(0);
  EXPECT_STREQ(t->getBlockName(), "tex");
  EXPECT_STREQ(t->getStr("name", ""), "/common/atlas.ddsx");
  EXPECT_EQ(t->getReal("wd", 0), 256.f);
  EXPECT_EQ(t->getReal("ht", 0), 128.f);
  ASSERT_EQ(t->blockCount(), 4);
  const DataBlock *pic = t->getBlock(0), *stripe = t->getBlock(1), *unnamed = t->getBlock(2), *quoted = t->getBlock(3);
  EXPECT_STREQ(pic->getBlockName(), "pic");
  EXPECT_STREQ(pic->getStr("name", ""), "btn");
  EXPECT_EQ(pic->getReal("wd", 0), 32.f);
  // The default of -1 differs from the expected value, so a parameter that was never written fails
  // the check.
  EXPECT_EQ(pic->getInt("transf", -1), 1);
  EXPECT_STREQ(stripe->getBlockName(), "stripe");
  // A stripe's name is written as "prefix" rather than "name", and its block is called "stripe".
  EXPECT_STREQ(stripe->getStr("prefix", ""), "run");
  EXPECT_EQ(stripe->getInt("count", 0), 3);
  EXPECT_EQ(stripe->getInt("base", 0), 1);
  EXPECT_EQ(stripe->getReal("top", 0), 32.f);
  // An empty name is left out altogether, not written as an empty string.
  EXPECT_EQ(unnamed->findParam("name"), -1);
  EXPECT_EQ(unnamed->getReal("left", 0), 1.5f);
  EXPECT_STREQ(quoted->getStr("name", ""), "q\"~");
  EXPECT_EQ(blk.getBlock(1)->findParam("name"), -1);
  // Unlike an empty name, a zero width is written: a missing one would give the default of -1.
  EXPECT_EQ(blk.getBlock(1)->getReal("wd", -1), 0.f);
}

TEST(TexAtlasWriter, PackedAtlasHoldsTheDescriptionThenTheTexture)
{
  zd_init_local_conv();
  const std::string desc = atlas_blk({{"ignored.ddsx", 8, 8, {{.name = "all", .wd = 8, .ht = 8}}}});
  const Bytes tex = ddsx_file(21, 8, 8, 1, std::string(256, 'p'));
  const Bytes b = ta_bin_bytes(desc, tex);
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 4), Bytes({0x00, 'T', 'A', '.'}));
  // The same four bytes read as a little-endian word, so the final '.' (0x2E) ends up on top.
  EXPECT_EQ(get32(b, 0), 0x2E415400u);
  EXPECT_EQ(get32(b, 4), desc.size());
  // The texture follows the description directly, with no padding, so the length at byte 4 is all
  // that locates it.
  EXPECT_EQ(Bytes(b.begin() + 8 + long(desc.size()), b.end()), tex);

  // The description loads from a stream positioned after the head, as the atlas reader does it.
  InPlaceMemLoadCB cb(b.data() + 8, int(desc.size()));
  DataBlock blk;
  // The stream ends with the description, which keeps the texture's bytes out of the parser.
  ASSERT_TRUE(blk.loadFromStream(cb, "a.ta.bin"));
  EXPECT_STREQ(blk.getBlock(0)->getBlock(0)->getStr("name", ""), "all");

  EXPECT_EQ(ta_bin_bytes(desc, tex, TaBinBroken::WrongMagic)[3], ',');
  const Bytes past = ta_bin_bytes(desc, tex, TaBinBroken::DescPastEnd);
  // The sum is done in 64 bits so that a very large declared length cannot wrap round and look
  // small.
  EXPECT_GT(8 + uint64_t(get32(past, 4)), past.size());
  // Only the texture is halved, header included: 32 + 256 = 288 bytes become 144, and the
  // description stays whole.
  EXPECT_EQ(ta_bin_bytes(desc, tex, TaBinBroken::CutTexture).size(), 8 + desc.size() + tex.size() / 2);

  TempDir dir;
  ASSERT_TRUE(write_ta_bin(dir.file("a.ta.bin"), desc, tex));
  EXPECT_EQ(bytes_of(read_file(dir.file("a.ta.bin"))), b);
  std::string err;
  // The folder "no" does not exist and is not created by the writer, so the write fails and fills
  // in err.
  EXPECT_FALSE(write_ta_bin(dir.file("no/a.ta.bin"), desc, tex, TaBinBroken::None, &err));
  EXPECT_FALSE(err.empty());
}
