// Pack lists and pack headers: the table checks on damaged headers, item
// ranges, header caches and the two lookups.
#include "resPackHeaders.h"

#include <ioSys/dataBlock.h>
#include <ioSys/memIo.h>
#include <testSupport/logRecorder.h>
#include <testSupport/resPackWriter.h>
#include <testSupport/tempDir.h>

#include <gtest/gtest.h>
#include <functional>

using namespace testsupport;

namespace
{
// Fixture with a fresh folder and two empty tables for each test. SetUp turns off DataBlock's
// fatal handling, so that a list that cannot be loaded comes back as a false result that the tests
// can check.
struct PackHeaders : testing::Test
{
  void SetUp() override { DataBlock::fatalOnLoadFailed = DataBlock::fatalOnMissingFile = false; }
  TempDir dir;
  DynTab<GrpBinData> grps{tmpmem};
  DynTab<DxpBinData> dxps{tmpmem};
};

// The record type picks the reader at compile time. The names given here are the ones the expected
// messages must contain. With known_len true, a length that differs from the header's is refused;
// with false, reading goes on.
template<class P> bool read_mem(const Bytes &b, bool known_len, P &out, int &code)
{
  InPlaceMemLoadCB cb(b.data(), int(b.size()));
  if constexpr (std::is_same_v<P, GrpBinData>)
    return read_grp_bin_data(cb, int(b.size()), known_len, "x.grp", out, &code);
  else
    return read_dxp_bin_data(cb, int(b.size()), known_len, "x.dxp.bin", out, &code);
}

// Writes the low byte first, as the pack tables hold their 16-bit fields: -2 becomes FE FF.
void put16(Bytes &b, size_t at, int16_t v)
{
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(uint16_t(v) >> 8);
}

// Three resources but only two names, so 2 is the first name index out of range. The sizes 4, 6
// and 1 all differ, which shows a mix-up between neighbours.
GrpPackWriter sample_grp()
{
  return GrpPackWriter().add("alpha", "AAAA").add("beta", "BBBBBB").addUnnamed("u").addRef(0, 1, {1, 2, 3});
}
DxpPackWriter sample_dxp()
{
  return DxpPackWriter().add("tex_a?Q1", 0x31545844, 64, 32, "aaaaaaaaa").add("tex_b", 0x35545844, 16, 16, "bbb");
}
} // namespace

TEST_F(PackHeaders, CorruptTablesLeaveThePackOutWithTheirCode)
{
  GrpPackLayout gl;
  const Bytes grp = sample_grp().file(&gl);
  DxpPackLayout dl;
  const Bytes dxp = sample_dxp().file(&dl);
  // The texture layout's namesOfs and recsOfs count from the dump, so the texture cases add this.
  // The group layout's offsets are used as file positions without it.
  const size_t d = 16; // the dump's start
  struct Case
  {
    const char *what;
    bool texture;
    // Changes one table field in a copy of the sample. The lambdas hold gl and dl by reference, so
    // both layouts must be filled before the loop runs them.
    std::function<void(Bytes &)> damage;
    // Identifies the check that must fail. It is expected both in the out parameter and in
    // brackets at the end of the message.
    int code;
  } cases[] = {
      {"grp names past the descriptor", false, [&](Bytes &b) { put32(b, 20, 1000); }, 229},
      {"grp names before the descriptor", false, [&](Bytes &b) { put32(b, 16, 8); }, 229},
      {"grp name offset -1", false, [&](Bytes &b) { put32(b, gl.namesOfs, 0xFFFFFFFF); }, 232},
      {"grp name without its zero", false,
       [&](Bytes &b)
       {
         // Overwrites everything from the second name to the end of the descriptor, so no
         // terminating zero is left there. The search for it has to stop at the descriptor's end.
         for (size_t i = gl.nameOfs[1]; i < 16 + gl.descSize; i++) b[i] = 'x';
       },
       232},
      {"grp resources past the descriptor", false, [&](Bytes &b) { put32(b, 36, 500); }, 235},
      {"grp resource name index -2", false, [&](Bytes &b) { put16(b, gl.resOfs + 8, -2); }, 238},
      {"grp resource name index = count", false, [&](Bytes &b) { put16(b, gl.resOfs + 12 + 8, 2); }, 238},
      {"grp references past the descriptor", false, [&](Bytes &b) { put32(b, 48, 16 + gl.descSize); }, 242},
      {"grp reference first name", false, [&](Bytes &b) { put16(b, gl.refsOfs + 4, 5); }, 246},
      {"grp reference second name", false, [&](Bytes &b) { put16(b, gl.refsOfs + 6, -3); }, 248},
      {"grp reference items", false, [&](Bytes &b) { put32(b, gl.refsOfs + 12, 4000); }, 251},
      {"dxp names past the dump", true, [&](Bytes &b) { put32(b, d + 4, 9999); }, 372},
      {"dxp negative name count", true, [&](Bytes &b) { put32(b, d + 4, 0x80000001u); }, 372},
      {"dxp name entry none", true, [&](Bytes &b) { put32(b, d + dl.namesOfs + 8, 0xFFFFFFFF); }, 375},
      {"dxp name past the dump", true, [&](Bytes &b) { put32(b, d + dl.namesOfs, dl.dumpSize); }, 375},
      {"dxp headers past the dump", true, [&](Bytes &b) { put32(b, d + 16, dl.dumpSize - 32); }, 379},
      {"dxp fewer headers than names", true, [&](Bytes &b) { put32(b, d + 20, 1); }, 379},
      {"dxp records past the dump", true, [&](Bytes &b) { put32(b, d + 32, dl.dumpSize - 24); }, 382},
      {"dxp fewer records than names", true, [&](Bytes &b) { put32(b, d + 36, 0); }, 382},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    // A fresh copy for each case keeps one damage from hiding the next.
    Bytes b = c.texture ? dxp : grp;
    c.damage(b);
    LogRecorder log({LOGLEVEL_ERR});
    // No case expects -1, so a reader that never sets the code is noticed.
    int code = -1;
    bool ok;
    if (c.texture)
    {
      DxpBinData rec;
      ok = read_mem(b, true, rec, code);
      // A refused record must not hold on to a header copy.
      EXPECT_EQ(rec.hdrCopy, nullptr);
    }
    else
    {
      GrpBinData rec;
      ok = read_mem(b, true, rec, code);
      EXPECT_EQ(rec.hdrCopy, nullptr);
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(code, c.code);
    EXPECT_TRUE(log.hasText("file is corrupted: " + std::string(c.texture ? "x.dxp.bin" : "x.grp") + " (" +
                            std::to_string(c.code) + ")"));
  }

  // The same through the list: the damaged pack is left out, the others read.
  Bytes bad = grp;
  // The same damage as in the case "grp resource name index -2", hence code 238 below.
  put16(bad, gl.resOfs + 8, -2);
  dir.put("res/good.grp", grp);
  dir.put("res/bad.grp", bad);
  dir.put("res/t.dxp.bin", dxp);
  dir.put("res/resPacks.blk", res_pack_list({"t.dxp.bin"}, {"bad.grp", "good.grp", "missing.grp"}));
  LogRecorder log;
  // A damaged and a missing pack do not fail the load: it still returns true with the readable
  // ones. Without a base folder, the names are taken relative to the list's own folder, here res.
  ASSERT_TRUE(load_res_pack_headers(dir.file("res/resPacks.blk").c_str(), nullptr, grps, dxps, false, nullptr));
  ASSERT_EQ(grps.size(), 1);
  EXPECT_EQ(std::string(grps[0].fileName), dir.file("res/good.grp"));
  ASSERT_EQ(dxps.size(), 1);
  EXPECT_TRUE(log.hasText("file is corrupted: " + dir.file("res/bad.grp") + " (238)"));
  EXPECT_TRUE(log.hasText("failed to open " + dir.file("res/missing.grp")));
  EXPECT_TRUE(log.hasText("loaded 1 grp(s) and 1 dxp(s) from " + dir.file("res/resPacks.blk")));
}

TEST_F(PackHeaders, RecordsHoldTheHeaderCopyAndTheCheckedTables)
{
  GrpPackLayout gl;
  const Bytes grp = sample_grp().file(&gl);
  GrpBinData g;
  int code = -1;
  ASSERT_TRUE(read_mem(grp, true, g, code));
  EXPECT_EQ(g.fileSize, int(grp.size()));
  // descSize plus the 16 bytes before it, rounded up to a multiple of 16.
  ASSERT_EQ(g.hdrCopySize, int((gl.descSize + 31) / 16 * 16));
  EXPECT_EQ(Bytes(g.hdrCopy, g.hdrCopy + g.hdrCopySize), Bytes(grp.begin(), grp.begin() + g.hdrCopySize));
  ASSERT_EQ(g.resCount(), 3);
  EXPECT_STREQ(g.resName[1], "beta");
  // The resource added without a name has a null name, so code that compares names must allow for
  // that.
  EXPECT_EQ(g.resName[2], nullptr);
  EXPECT_EQ(g.resOfs[1], int(gl.dataOfs[1]));
  // A size is the distance to the next resource's start. It is exactly 4 because beta's data
  // follows alpha's directly.
  EXPECT_EQ(g.resSize[0], 4);
  EXPECT_EQ(g.resSize[1], 6);
  EXPECT_EQ(g.resSize[2], 1); // the last runs to the end of the file

  // hdrCopySize rounds descSize + 16 up to 16, counting a whole 16 more.
  for (auto [descSize, copy] : {std::pair{100, 128}, {112, 128}, {113, 144}, {48, 64}})
  {
    // The smallest pack: 16 bytes, then the descriptor and no data. For 100 the sum is 116 and the
    // copy 128; for 112 it is 128 and stays so; for 113 it is 129 and becomes 144.
    Bytes b(16 + descSize, 0);
    put32(b, 0, 0x32505247);
    put32(b, 8, descSize);
    put32(b, 12, descSize);
    // All three tables are empty and start at 64, just after their own entries (16 + 3 * 16). With
    // descSize 48 that is also the descriptor's end, so an empty table may start right there.
    for (int s = 0; s < 3; s++) put32(b, 16 + 16 * s, 64);
    GrpBinData r;
    ASSERT_TRUE(read_mem(b, true, r, code)) << descSize;
    EXPECT_EQ(r.hdrCopySize, copy) << descSize;
  }

  // A wrong length, label or version: left out without a message.
  LogRecorder log;
  // One extra byte is enough to make the real length disagree with the header.
  Bytes longer = grp;
  longer.push_back(0);
  GrpBinData r1;
  EXPECT_FALSE(read_mem(longer, true, r1, code));
  // Code 0 tells a file turned away before its tables were checked from one with a damaged table,
  // which has a code of its own.
  EXPECT_EQ(code, 0);
  Bytes v3 = sample_dxp().file();
  put32(v3, 4, 3);
  DxpBinData r2;
  EXPECT_FALSE(read_mem(v3, true, r2, code));
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(log.empty());

  // A file shorter than its descriptor throws the stream's read error.
  Bytes cut(grp.begin(), grp.begin() + 40);
  GrpBinData r3;
  // known_len is false here, so the length check does not turn the file away before the read runs
  // out. The exception leaves the reader, so callers have to be ready for it.
  EXPECT_THROW(read_mem(cut, false, r3, code), IGenLoad::LoadException);
}

TEST_F(PackHeaders, BadItemRangesBecomeEmptyItems)
{
  GrpPackLayout gl;
  Bytes grp = sample_grp().file(&gl);
  // Resource records take 12 bytes with the data offset at 4, so this is the second record's
  // offset.
  put32(grp, gl.resOfs + 12 + 4, 20); // beta inside the header
  LogRecorder log({LOGLEVEL_WARN});
  GrpBinData g;
  int code;
  // Unlike a damaged table, a bad item range does not cost the whole pack: the read succeeds and
  // only the item is emptied.
  ASSERT_TRUE(read_mem(grp, true, g, code));
  EXPECT_EQ(g.resOfs[1], 0);
  EXPECT_EQ(g.resSize[1], 0);
  // alpha now "runs" to beta's bad offset: a negative size.
  EXPECT_EQ(g.resSize[0], 0);
  // One warning for beta and one for alpha, whose size depends on beta's offset.
  EXPECT_EQ(log.texts(LOGLEVEL_WARN).size(), 2u);

  DxpPackLayout dl;
  Bytes dxp = sample_dxp().file(&dl);
  // Texture records take 24 bytes with the packed size at 16, so this is tex_b's size.
  put32(dxp, 16 + dl.recsOfs + 24 + 16, 1000); // tex_b past the end
  DxpBinData t;
  ASSERT_TRUE(read_mem(dxp, true, t, code));
  EXPECT_EQ(t.texOfs[1], 0);
  EXPECT_EQ(t.texSize[1], 0);
  // Each texture record stores its own size, so the damage to tex_b does not spread to tex_a as it
  // did between the resources above.
  EXPECT_EQ(t.texOfs[0], int(dl.dataOfs[0]));
  EXPECT_TRUE(log.hasText("x.dxp.bin: corrupted tex 1 <tex_b>  ofs=" + std::to_string(dl.dataOfs[1]) + " sz=1000"));
}

TEST_F(PackHeaders, ListsAndHeaderCaches)
{
  // No blocks, or blocks without "pack" strings: empty lists.
  dir.put("empty.blk", "other{ pack:t=\"x.grp\" }\ngameResPacks{ pack:i=3\n name:t=\"y.grp\" }\n");
  LogRecorder log;
  ASSERT_TRUE(load_res_pack_headers(dir.file("empty.blk").c_str(), nullptr, grps, dxps, false, nullptr));
  EXPECT_EQ(grps.size() + dxps.size(), 0);
  EXPECT_TRUE(log.hasText("loaded 0 grp(s) and 0 dxp(s) from " + dir.file("empty.blk")));
  // A list that cannot be loaded is a failure, while the empty one above is a success with no
  // packs.
  EXPECT_FALSE(load_res_pack_headers(dir.file("none.blk").c_str(), nullptr, grps, dxps, false, nullptr));
  EXPECT_TRUE(log.hasText("cannot load res pack list: " + dir.file("none.blk")));

  // From the header cache: a.grp opens a.grpcache.bin below the base folder.
  DxpPackWriter big;
  // 904 bytes, so that with the offset set to 4096 below the texture ends at 5000.
  big.add("z", 1, 4, 4, std::string(5000 - 4096, 'z'));
  Bytes cache = big.headerCache();
  DxpPackLayout bl;
  big.file(&bl);
  put32(cache, 16 + bl.recsOfs + 12, 4096); // the last texture ends at 5000
  dir.put("base/sub/a.grpcache.bin", sample_grp().headerCache());
  dir.put("base/t.dxpcache.bin", cache);
  dir.put("lists/packs.blk", res_pack_list({"t.dxp"}, {"sub/a.grp"}));
  ASSERT_TRUE(load_res_pack_headers(dir.file("lists/packs.blk").c_str(), dir.file("base/./").c_str(), grps, dxps, true, nullptr));
  ASSERT_EQ(grps.size(), 1);
  // The record carries the pack's name, not that of the cache it was read from, and the "./" of
  // the base folder is gone.
  EXPECT_EQ(std::string(grps[0].fileName), dir.file("base/sub/a.grp"));
  // The size is that of the whole pack, although only its header cache was read.
  EXPECT_EQ(grps[0].fileSize, int(sample_grp().file().size()));
  ASSERT_EQ(dxps.size(), 1);
  EXPECT_EQ(std::string(dxps[0].fileName), dir.file("base/t.dxp"));
  // For textures the size comes from where the last one ends: 4096 + 904.
  EXPECT_EQ(dxps[0].fileSize, 5000);

  // A cancelled read stops at the next pack and keeps what it read.
  struct CancelAfter : IGameResPatchProgressBar
  {
    int left;
    void setStage(int) override {}
    void setProgress(int) override {}
    // Answers false as many times as left says, then true. With left = 1 the first pack is read
    // and the second question cancels.
    bool isCancelled() override { return left-- <= 0; }
  } bar;
  bar.left = 1;
  DynTab<GrpBinData> g2(tmpmem);
  DynTab<DxpBinData> d2(tmpmem);
  EXPECT_FALSE(load_res_pack_headers(dir.file("lists/packs.blk").c_str(), dir.file("base").c_str(), g2, d2, true, &bar));
  // Texture packs are read before resource packs, so the one pack read is t.dxp.
  EXPECT_EQ(d2.size(), 1);
  EXPECT_EQ(g2.size(), 0);
}

TEST_F(PackHeaders, ResourceLookupPrefersTheSamePackAndTheFirstName)
{
  const Bytes a = GrpPackWriter().add("dup", "11").add("dup", "2222").add("same", "xyz").file();
  const Bytes b = GrpPackWriter().add("same", "xy").add("other", "o").add("dup", "333").file();
  DynTab<GrpBinData> old(tmpmem);
  int code;
  ASSERT_TRUE(read_mem(a, true, old.emplace_back(), code));
  ASSERT_TRUE(read_mem(b, true, old.emplace_back(), code));
  // Taken only after both packs are in, since adding a record can move the table's storage and
  // leave the slice pointing at the old one.
  GenSlice<GrpBinData> s(old.data(), old.size());
  LogRecorder log;
  int p = -1, r = -1;
  EXPECT_TRUE(GrpBinData::findRes(s, 0, "dup", 2, p, r));
  EXPECT_EQ(p, 0);
  EXPECT_EQ(r, 0); // the first of two names
  // A hit in the preferred pack is final, even when the other pack has the size.
  EXPECT_FALSE(GrpBinData::findRes(s, 1, "same", 3, p, r));
  EXPECT_EQ(p, 1);
  EXPECT_EQ(r, 0);
  EXPECT_FALSE(log.hasText("moved res: same  sz=3"));
  // Elsewhere: found in the first other pack in list order.
  EXPECT_TRUE(GrpBinData::findRes(s, -1, "same", 3, p, r));
  EXPECT_EQ(p, 0);
  EXPECT_TRUE(log.hasText("moved res: same  sz=3"));
  EXPECT_FALSE(GrpBinData::findRes(s, 0, "nowhere", 9, p, r));
  EXPECT_EQ(r, -1);
  EXPECT_TRUE(log.hasText("new res: sz=9"));
  // A null name finds nothing, so an unnamed resource is not matched with another one.
  EXPECT_FALSE(GrpBinData::findRes(s, 0, nullptr, 2, p, r));
}

TEST_F(PackHeaders, TextureLookupMatchesTheBaseNameAndComparesSizeAndFormat)
{
  DxpPackWriter w1, w2;
  w1.add("abc?Q2", 7, 64, 64, "old").add("m1", 1, 1, 1, "1").add("m2", 1, 1, 1, "2").add("m3", 1, 1, 1, "3");
  w2.add("moved", 5, 8, 4, "mm");
  DynTab<DxpBinData> old(tmpmem);
  int code;
  ASSERT_TRUE(read_mem(w1.file(), true, old.emplace_back(), code));
  ASSERT_TRUE(read_mem(w2.file(), true, old.emplace_back(), code));
  GenSlice<DxpBinData> s(old.data(), old.size());
  // Fills in just the format, width and height; the other header fields stay zero.
  auto hdr = [](uint32_t fmt, uint16_t w, uint16_t h)
  {
    ddsx::Header x{};
    x.d3dFormat = fmt, x.w = w, x.h = h;
    return x;
  };
  LogRecorder log;
  int p = -1, t = -1;
  // abc matches "abc?Q2": same size and dimensions, other format: found, not reusable.
  EXPECT_FALSE(DxpBinData::findTex(s, 0, "abc", hdr(8, 64, 64), 3, p, t));
  EXPECT_EQ(p, 0);
  EXPECT_EQ(t, 0);
  EXPECT_TRUE(DxpBinData::findTex(s, 0, "abc", hdr(7, 64, 64), 99, p, t)); // packed sizes do not count
  // Only the height differs, 32 against 64, and that alone rules out reuse.
  EXPECT_FALSE(DxpBinData::findTex(s, 0, "abc", hdr(7, 64, 32), 3, p, t));
  // Every position of the bisection.
  for (auto [name, idx] : {std::pair{"m1", 1}, {"m2", 2}, {"m3", 3}})
  {
    EXPECT_TRUE(DxpBinData::findTex(s, 0, name, hdr(1, 1, 1), 1, p, t)) << name;
    EXPECT_EQ(t, idx) << name;
  }
  // Names before the first, between two and after the last. "m25" also shows that sharing the
  // start "m2" is not enough.
  for (const char *absent : {"0", "m0", "m25", "zz"}) EXPECT_EQ(old[0].findName(absent), -1) << absent;
  // Found outside the preferred pack: logged as moved, even when not reusable.
  EXPECT_FALSE(DxpBinData::findTex(s, 0, "moved", hdr(5, 8, 8), 2, p, t));
  EXPECT_EQ(p, 1);
  EXPECT_TRUE(log.hasText("moved tex: moved  sz=2"));
  EXPECT_FALSE(DxpBinData::findTex(s, 1, "nowhere", hdr(1, 1, 1), 4, p, t));
  EXPECT_TRUE(log.hasText("new tex: sz=4"));
}
