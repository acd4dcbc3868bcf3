// GRP2 packs: scanning from files and from header caches in a mounted image,
// loading on demand with references across packs and into the same pack,
// freeing and demanding again, damaged packs and caches, the read plan of
// the loader (ranges, waste, records without data, packs in an image) and
// its one-walk check of a name table against the scan's ids.
#include "gameResFixture.h"

#include <coreUtil/settings.h>
#include <ioSys/genIo.h>
#include <ioSys/dataBlock.h>
#include <testSupport/assertRecorder.h>
#include <testSupport/fatalRecorder.h>

#include <functional>
#include <stdio.h>
#include <string.h>

using namespace testsupport;
using namespace gamerestest;
using gameresprivate::scanGameResPack;

namespace
{
// fx/a refers to fx/b in the other pack, to nothing and to itself; fx/c
// refers to fx/d further on in its own pack. fx/gap has no data and fx/d's
// record follows it, so fx/c's record ends at fx/d's.
GrpPackWriter pack_a()
{
  return GrpPackWriter()
      .addRes("fx/a", FX, "alpha-record", {"fx/b", "", "fx/a"})
      .addRes("fx/c", FX, "charlie", {"fx/d"})
      .addRealNoData("fx/gap", FX)
      .addRes("fx/d", FX, "delta!");
}
GrpPackWriter pack_b()
{
  return GrpPackWriter().addRes("fx/b", FX, "bravo").addRes("other/x", OTHER, "x-ray");
}
} // namespace

TEST_F(GameResTest, DemandLoadsEachPackOnceWithExactRecordsAndResolvedReferences)
{
  const std::string a = pack("a.grp", pack_a()), b = pack("sub/b.grp", pack_b());
  VromfsWriter img;
  pack_b().addHeaderCache(img, "sub/b.grp");
  mount(img);
  scanGameResPack(a.c_str());
  scanGameResPack(b.c_str());
  EXPECT_TRUE(linesWith("Error").empty());
  ASSERT_EQ(gameresprivate::packInfo.size(), 2);

  GameResource *r = get_game_resource_ex(gameres_handle("fx/a"), FX);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(countLines("loading GRP " + a), 1);
  EXPECT_EQ(countLines("loading GRP " + b), 1); // through the reference
  EXPECT_EQ(fx.realData("fx/a"), "alpha-record");
  EXPECT_EQ(fx.realData("fx/c"), "charlie");
  EXPECT_EQ(fx.realData("fx/d"), "delta!");
  EXPECT_EQ(fx.realData("fx/b"), "bravo");
  EXPECT_EQ(other.realData("other/x"), "x-ray");
  const RecordingFactory::Game *ga = fx.game("fx/a");
  ASSERT_NE(ga, nullptr);
  EXPECT_EQ(ga->refs, (std::vector<int>{id_of("fx/b"), -1, id_of("fx/a")}));
  EXPECT_EQ(ga->refsGot, (std::vector<bool>{true, false, false})); // itself: not made yet
  ASSERT_NE(fx.game("fx/c"), nullptr);
  EXPECT_EQ(fx.game("fx/c")->refsGot, (std::vector<bool>{true}));
  EXPECT_FALSE(fx.reals.count(id_of("fx/gap")));

  // Loaded once: a second demand only makes what is missing.
  EXPECT_EQ(get_game_resource_ex(gameres_handle("FX/C"), FX), (GameResource *)fx.game("fx/c"));
  EXPECT_EQ(countLines("loading GRP "), 2);
  release_game_resource(r);
  release_game_resource(gameres_handle("fx/c"));

  // Freed, then demanded again: the records are read again.
  free_unused_game_resources();
  EXPECT_TRUE(fx.games.empty());
  EXPECT_TRUE(fx.reals.empty());
  EXPECT_FALSE(gameresprivate::packInfo[0].loaded);
  ASSERT_NE(get_game_resource_ex(gameres_handle("fx/d"), FX), nullptr);
  EXPECT_EQ(countLines("loading GRP " + a), 2);
  EXPECT_EQ(fx.realData("fx/a"), "alpha-record");
  release_game_resource(gameres_handle("fx/d"));
}

TEST_F(GameResTest, ACacheInAnImageIsScannedAloneOrCheckedAgainstThePack)
{
  const std::string b = pack("b.grp", pack_b());
  GrpPackWriter changed = GrpPackWriter().addRes("fx/b", FX, "bravo").addRes("other/y", OTHER, "yankee");
  VromfsWriter img;
  changed.addHeaderCache(img, "b.grp");
  mount(img);

  // Checked: the cache differs, the pack's own descriptor counts.
  scanGameResPack(b.c_str());
  EXPECT_EQ(countLines("inconsistent cache for " + b + " (grp header differs)"), 1);
  EXPECT_GE(id_of("other/x"), 0);
  EXPECT_EQ(id_of("other/y"), -1);
  reset_game_resources();

  // Unchecked: the cache alone is read, even with the pack gone.
  DataBlock settings;
  settings.addBlock("debug")->setBool("checkPacksConsistency", false);
  zgs_set_settings(&settings);
  remove(b.c_str());
  scanGameResPack(b.c_str());
  zgs_set_settings(nullptr);
  EXPECT_GE(id_of("other/y"), 0);
  EXPECT_TRUE(linesWith("Error").empty());
  // Its load fails: an error, no resource, and no second try.
  {
    FatalRecorder fatals;
    EXPECT_EQ(get_game_resource_ex(gameres_handle("other/y"), OTHER), nullptr);
    EXPECT_EQ(get_game_resource_ex(gameres_handle("other/y"), OTHER), nullptr);
    EXPECT_TRUE(fatals.empty());
  }
  EXPECT_EQ(countLines("Can't open GameResPack file " + b), 1);
  EXPECT_TRUE(gameresprivate::packInfo[0].failed);
}

TEST_F(GameResTest, APackShorterThanItsCacheOrABadCacheGivesWayToThePack)
{
  const std::string b = pack("b.grp", pack_b());
  const std::string c = pack("c.grp", pack_b());
  const std::string d = pack("d.grp", GrpPackWriter().addRes("fx/d", FX, "dd"));
  // b's cache holds more than the pack; c's is mislabelled; d's is cut.
  Bytes longer = bytes_of(read_file(b));
  longer.push_back('!');
  Bytes badLabel = pack_b().headerCache();
  badLabel[0] = 'X';
  Bytes cut = GrpPackWriter().addRes("fx/d", FX, "dd").headerCache();
  cut.resize(cut.size() - 1);
  mount(VromfsWriter()
            .add("b.grpcache.bin", string_of(longer))
            .add("c.grpcache.bin", string_of(badLabel))
            .add("d.grpcache.bin", string_of(cut)));
  scanGameResPack(b.c_str());
  scanGameResPack(c.c_str());
  scanGameResPack(d.c_str());
  EXPECT_EQ(countLines("inconsistent cache for " + b + " (short grp)"), 1);
  EXPECT_EQ(countLines("ignoring GRP cache " + c + "cache.bin (no GRP2 label)"), 1);
  EXPECT_EQ(countLines("ignoring GRP cache " + d + "cache.bin (short)"), 1);
  EXPECT_EQ(gameresprivate::packInfo.size(), 3);
  // The loader passes the bad caches by too.
  ASSERT_NE(get_game_resource_ex(gameres_handle("fx/d"), FX), nullptr);
  EXPECT_EQ(fx.realData("fx/d"), "dd");
  EXPECT_EQ(countLines("ignoring GRP cache " + d + "cache.bin (short)"), 2);
  release_game_resource(gameres_handle("fx/d"));
}

TEST_F(GameResTest, DamagedPacksAreSkippedWithTheirLineAndChangeNothing)
{
  GrpPackLayout l;
  const GrpPackWriter w = pack_a();
  const Bytes good = w.file(&l);
  // Offsets of the records: fx/a, fx/c, fx/gap, fx/d.
  const uint32_t descEnd = 16 + l.descSize;
  struct Case
  {
    const char *what, *line;
    std::function<void(Bytes &)> damage;
  } cases[] = {
      {"label", "no GRP2 label (hdr: 0x32505248", [](Bytes &f) { f[0] = 'H'; }},
      {"size word one more", "Corrupt file: hdr+restFileSize=", [](Bytes &f) { put32(f, 12, get32(f, 12) + 1); }},
      {"cut file", "Corrupt file: hdr+restFileSize=", [](Bytes &f) { f.pop_back(); }},
      {"short descriptor", "Corrupt file: descriptor shorter than its slices", [](Bytes &f) { put32(f, 8, 40); }},
      {"descriptor past the end", "Corrupt file: descriptor past the file's end",
       [](Bytes &f) { put32(f, 8, uint32_t(f.size())); }},
      {"name table", "Corrupt file: name table out of range", [&](Bytes &f) { put32(f, 20, l.descSize); }},
      {"real table", "Corrupt file: real-resource table out of range", [&](Bytes &f) { put32(f, 32, descEnd - 11); }},
      {"game table", "Corrupt file: game-resource table out of range", [&](Bytes &f) { put32(f, 48, 20); }},
      {"name offset", "Corrupt file: name out of range", [&](Bytes &f) { put32(f, l.namesOfs + 4, descEnd); }},
      {"name unterminated", "Corrupt file: name not terminated", [&](Bytes &f) { f[descEnd - 1] = 'x'; }},
      {"real name index", "Corrupt file: real-resource name index out of range", [&](Bytes &f) { f[l.resOfs + 12 + 8] = 9; }},
      {"game name index", "Corrupt file: game-resource name index out of range", [&](Bytes &f) { f[l.refsOfs + 24 + 6] = 9; }},
      {"reference array", "Corrupt file: reference array out of range", [&](Bytes &f) { put32(f, l.refsOfs + 8, descEnd - 4); }},
      {"reference item", "Corrupt file: reference out of range", [&](Bytes &f) { f[l.itemOfs[0]] = 9; }},
      {"data past the end", "Corrupt file: data offset out of range",
       [&](Bytes &f) { put32(f, l.resOfs + 4, uint32_t(f.size()) + 1); }},
      {"data in the descriptor", "Corrupt file: data offset out of range", [&](Bytes &f) { put32(f, l.resOfs + 4, 60); }},
      {"offsets out of order", "Corrupt file: data offsets out of order",
       [&](Bytes &f) { put32(f, l.resOfs + 4, l.dataOfs[1] + 1); }},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    Bytes f = good;
    c.damage(f);
    const std::string p = pack("bad.grp", f);
    logs.clear();
    const int names = gameresprivate::resNameMap.nameCount();
    scanGameResPack(p.c_str());
    EXPECT_EQ(countLines(c.line), 1);
    EXPECT_EQ(countLines("Error reading GameResPack file " + p), 1);
    EXPECT_EQ(gameresprivate::packInfo.size(), 0);
    EXPECT_EQ(gameresprivate::grInfo.size(), 0);
    EXPECT_EQ(gameresprivate::resNameMap.nameCount(), names);
  }
  // The undamaged pack reads.
  scanGameResPack(pack("good.grp", good).c_str());
  EXPECT_EQ(gameresprivate::grInfo.size(), 3);
}

TEST_F(GameResTest, ALoadThatFailsMarksThePackFailedAndHandsNoPartOfARecord)
{
  // The loader's descriptor is damaged after the scan: a bad slice.
  GrpPackLayout l;
  Bytes f = pack_a().file(&l);
  const std::string p = pack("a.grp", f);
  scanGameResPack(p.c_str());
  put32(f, 32, 16 + l.descSize); // the real-resource table past the descriptor
  pack("a.grp", f);
  EXPECT_EQ(get_game_resource_ex(gameres_handle("fx/a"), FX), nullptr);
  EXPECT_EQ(countLines("Corrupt file: real-resource table out of range"), 1);
  EXPECT_EQ(countLines("Error reading GameResPack file " + p), 1);
  EXPECT_TRUE(fx.reals.empty());
  EXPECT_TRUE(gameresprivate::packInfo[0].failed);
  EXPECT_FALSE(gameresprivate::packInfo[0].loaded);
  EXPECT_EQ(get_game_resource_ex(gameres_handle("fx/c"), FX), nullptr);
  EXPECT_EQ(countLines("loading GRP " + p), 1);
  reset_game_resources();

  // Cut after the scan: the size no longer matches, nothing is read.
  f = pack_a().file();
  scanGameResPack(pack("b.grp", f).c_str());
  f.resize(f.size() - 3);
  pack("b.grp", f);
  EXPECT_EQ(get_game_resource_ex(gameres_handle("fx/d"), FX), nullptr);
  EXPECT_EQ(countLines("Corrupt file: hdr+restFileSize="), 1);
  EXPECT_TRUE(fx.reals.empty());
}

TEST_F(GameResTest, AFactoryReadingPastItsRecordFailsThePack)
{
  struct Greedy : RecordingFactory
  {
    using RecordingFactory::RecordingFactory;
    void createRealGameResource(int real_res_id, IGenLoad &cb) override
    {
      char b[64];
      cb.read(b, sizeof(b)); // more than any record here holds
      RecordingFactory::createRealGameResource(real_res_id, cb);
    }
  } greedy(0x600D, "Greedy");
  add_factory(&greedy);
  const std::string p =
      pack("g.grp", GrpPackWriter().addRes("g/one", 0x600D, "short").addRes("g/two", 0x600D, std::string(100, 'z')));
  scanGameResPack(p.c_str());
  EXPECT_EQ(get_game_resource(gameres_handle("g/two")), nullptr);
  EXPECT_EQ(countLines("Error reading GameResPack file " + p), 1);
  EXPECT_TRUE(greedy.reals.empty());
  remove_factory(&greedy);
}

TEST_F(GameResTest, TwoPacksDescribingOneResource)
{
  // The same records twice: the second copy is ignored.
  const std::string a1 = pack("a1.grp", pack_b()), a2 = pack("a2.grp", pack_b());
  scanGameResPack(a1.c_str());
  scanGameResPack(a2.c_str());
  EXPECT_EQ(gameresprivate::grInfo.size(), 2);
  EXPECT_EQ(gameresprivate::find_gr(id_of("fx/b"))->packId, 0);
  EXPECT_TRUE(linesWith("Invalid").empty());

  // Another class for the same name: an error naming both packs; the first stays.
  const std::string c = pack("c.grp", GrpPackWriter().addRes("fx/b", OTHER, "other bravo"));
  FatalRecorder fatals;
  scanGameResPack(c.c_str());
  EXPECT_TRUE(fatals.empty());
  const auto lines = linesWith("Invalid game resource packs:");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "Invalid game resource packs:\nresource fx/b from " + a1 + " is Fx:fx/b\nbut the same resource from " + c +
                          " is Other:fx/b");
  EXPECT_EQ(get_game_res_class_id(id_of("fx/b")), FX);
  ASSERT_NE(get_game_resource_ex(gameres_handle("fx/b"), FX), nullptr);
  EXPECT_EQ(fx.realData("fx/b"), "bravo");
  release_game_resource(gameres_handle("fx/b"));
}

TEST_F(GameResTest, ReadsGatherIntoRangesAcrossGapsUpTo0x8000)
{
  // Records owned by the first pack (it lists them without data) leave gaps
  // in the second: fx/a, gap of 0x8000, fx/b, gap of 0x8001, fx/c, then
  // fx/none without data.
  const std::string owner = pack("owner.grp", GrpPackWriter().addRealNoData("pad1", FX).addRealNoData("pad2", FX));
  GrpPackWriter w;
  w.addRes("fx/a", FX, std::string(100, 'a'))
      .addReal("pad1", FX, std::string(0x8000, '-'))
      .addRes("fx/b", FX, std::string(200, 'b'))
      .addReal("pad2", FX, std::string(0x8001, '-'))
      .addRes("fx/c", FX, std::string(300, 'c'))
      .addRealNoData("fx/none", FX)
      .addGame("fx/none", "fx/none", FX);
  GrpPackLayout l;
  w.file(&l);
  const std::string p = pack("p.grp", w);
  scanGameResPack(owner.c_str());
  scanGameResPack(p.c_str());
  ASSERT_NE(get_game_resource_ex(gameres_handle("fx/a"), FX), nullptr);
  EXPECT_EQ(fx.realData("fx/b"), std::string(200, 'b'));
  EXPECT_EQ(fx.realData("fx/c"), std::string(300, 'c'));
  EXPECT_FALSE(fx.reals.count(id_of("pad1")));
  EXPECT_FALSE(fx.reals.count(id_of("fx/none"))); // offset 0 is never read
  const int span = int(l.dataOfs[4] + 300 - l.dataOfs[0]) >> 10;
  EXPECT_EQ(countLines("loaded GRP " + p + ", "), 1);
  EXPECT_EQ(countLines("(0K of " + std::to_string(span) + "K range in 2 areas, 3 res, 32K waste load, 0K waste due to ranges)"),
            1)
      << linesWith("loaded GRP")[0];
  release_game_resource(gameres_handle("fx/a"));
}

TEST_F(GameResTest, With64RangesInUseLaterRecordsExtendTheLast)
{
  GrpPackWriter owner, w;
  for (int i = 0; i < 66; i++)
  {
    const std::string pad = "pad" + std::to_string(i);
    owner.addRealNoData(pad, FX);
    w.addRes("r" + std::to_string(i), FX, "rec" + std::to_string(i)).addReal(pad, FX, std::string(0x8001, '-'));
  }
  scanGameResPack(pack("owner.grp", owner).c_str());
  const std::string p = pack("p.grp", w);
  scanGameResPack(p.c_str());
  ASSERT_NE(get_game_resource_ex(gameres_handle("r0"), FX), nullptr);
  EXPECT_EQ(fx.reals.size(), 66u);
  EXPECT_EQ(fx.realData("r65"), "rec65");
  // Records 64 and 65 extend the 64th range over two gaps of 0x8001 bytes.
  EXPECT_EQ(countLines(" in 64 areas, 66 res, 64K waste load, 64K waste due to ranges)"), 1) << linesWith("loaded GRP")[0];
  release_game_resource(gameres_handle("r0"));
}

TEST_F(GameResTest, APackInsideAnImageIsReadFromTheImage)
{
  mount(VromfsWriter().add("in/img.grp", string_of(pack_b().file())));
  const std::string p = dir.file("in/img.grp");
  scanGameResPack(p.c_str());
  ASSERT_NE(get_game_resource_ex(gameres_handle("other/x"), OTHER), nullptr);
  EXPECT_EQ(other.realData("other/x"), "x-ray");
  EXPECT_EQ(countLines("loaded GRP " + p + " (from VROMFS), "), 1);
  EXPECT_EQ(countLines("K in 2 res)"), 1);
  release_game_resource(gameres_handle("other/x"));
}

TEST_F(GameResTest, MoreThan0x10000ReferencesInAllRejectThePack)
{
  std::vector<std::string> refs(0x8000, "fx/t");
  scanGameResPack(pack("a.grp", GrpPackWriter().addRes("fx/t", FX, "t", refs).addRes("fx/u", FX, "u", refs)).c_str());
  EXPECT_EQ(gameresprivate::grInfoRefs.size(), 0x10000);
  AssertRecorder asserts;
  const std::string b = pack("b.grp", GrpPackWriter().addRes("fx/v", FX, "v", {"fx/t"}));
  scanGameResPack(b.c_str());
  EXPECT_EQ(asserts.conds(), std::vector<std::string>{"grInfoRefs.count()<=0x10000"});
  EXPECT_EQ(countLines("Error reading GameResPack file " + b), 1);
  EXPECT_EQ(gameresprivate::packInfo.size(), 1);
}

TEST_F(GameResTest, SmallAndLargePacksHandTheSameRecordsAndStopAtTheSameCut)
{
  // Records in three ranges, one of them longer than a read-ahead window, a
  // record owned by another pack in a gap, and resources of two classes.
  GrpPackWriter owner, w;
  owner.addRealNoData("pad", FX);
  for (int i = 0; i < 40; i++)
  {
    const std::string data = std::to_string(i) + std::string(i == 7 ? 0x30000 : 50 + 13 * i, char('a' + i % 26));
    w.addRes("r" + std::to_string(i), i % 5 ? FX : OTHER, data);
    if (i == 12) w.addReal("pad", FX, std::string(0x9000, '-'));
    if (i == 25) w.addReal("gap" + std::to_string(i), FX, std::string(0x8001, '='));
  }
  GrpPackLayout layout;
  const Bytes file = w.file(&layout);
  struct Load
  {
    std::map<std::string, std::string> fx, other; // by name: a reset renumbers
    std::vector<std::string> events, lines;
  };
  auto plan_of = [](std::string line)
  {
    // "loaded GRP <path>, <ms> ms (<plan>), <speed>K/s": the plan without the times.
    const size_t from = line.find(" ms ("), to = line.rfind("), ");
    return from == std::string::npos || to == std::string::npos ? line : line.substr(from, to - from);
  };
  auto load = [&](int64_t direct_max, bool cut)
  {
    const int64_t keep = gameresprivate::grp_direct_read_max;
    gameresprivate::grp_direct_read_max = direct_max;
    scanGameResPack(pack("owner.grp", owner).c_str());
    const std::string p = pack("p.grp", file);
    scanGameResPack(p.c_str());
    get_game_resource_ex(gameres_handle("r1"), FX);
    release_game_resource(gameres_handle("r1"));
    if (cut)
    {
      // The descriptor stays with the pack: cut inside r30 and read again.
      free_unused_game_resources();
      EXPECT_TRUE(fx.reals.empty());
      Bytes shorter = file;
      shorter.resize(layout.dataOfs[30 + 2] + 10); // after pad and gap25
      pack("p.grp", shorter);
      get_game_resource_ex(gameres_handle("r1"), FX);
      release_game_resource(gameres_handle("r1"));
    }
    Load l;
    for (auto &r : fx.reals) l.fx[name_of(r.first)] = r.second;
    for (auto &r : other.reals) l.other[name_of(r.first)] = r.second;
    l.events = fx.events;
    for (const auto &line : logs.lines())
      if (line.text.find("GRP") != std::string::npos || line.text.find("GameResPack") != std::string::npos)
        l.lines.push_back(line.text.find("loaded GRP") == 0 ? plan_of(line.text) : line.text);
    gameresprivate::grp_direct_read_max = keep;
    reset_game_resources();
    fx.events.clear();
    logs.clear();
    return l;
  };
  for (bool cut : {false, true})
  {
    SCOPED_TRACE(cut ? "cut" : "whole");
    const Load small = load(1 << 30, cut), large = load(-1, cut);
    EXPECT_EQ(small.fx, large.fx);
    EXPECT_EQ(small.other, large.other);
    EXPECT_EQ(small.events, large.events);
    EXPECT_EQ(small.lines, large.lines);
    EXPECT_EQ(small.fx.size(), cut ? 25u : 33u); // with gap25
    EXPECT_EQ(small.fx.at("r7").size(), 0x30001u);
    EXPECT_EQ(small.other.at("r25"), "25" + std::string(50 + 13 * 25, 'z'));
    // 235K of records and a pad of 0x9000 bytes owned elsewhere between them.
    auto count = [&](const std::string &line) { return std::count(small.lines.begin(), small.lines.end(), line); };
    EXPECT_EQ(count(" ms (235K of 271K range in 2 areas, 41 res, 0K waste load, 0K waste due to ranges"), 1);
    EXPECT_EQ(count("Error reading GameResPack file " + dir.file("p.grp")), cut ? 1 : 0);
  }
}

TEST_F(GameResTest, APackRewrittenAfterItsScanIsLoadedByTheNamesItHoldsThen)
{
  // The loader keeps the scan's ids for the name table only while each still
  // names its name; any other table is looked up name by name.
  struct Case
  {
    const char *what;
    std::vector<std::string> later; // the names at load, in table order
  };
  const Case cases[] = {
      {"unchanged", {"fx/a", "fx/b", "fx/c"}},
      {"other case", {"fx/a", "FX/B", "fx/c"}},
      {"swapped", {"fx/b", "fx/a", "fx/c"}},
      {"renamed", {"fx/a", "fx/b", "fx/z"}},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    scanGameResPack(
        pack("p.grp", GrpPackWriter().addRes("fx/a", FX, "A1").addRes("fx/b", FX, "B1").addRes("fx/c", FX, "C1")).c_str());
    GrpPackWriter later;
    for (const std::string &n : c.later) later.addRes(n, FX, n + "!");
    pack("p.grp", later);
    GameResource *r = get_game_resource_ex(gameres_handle("fx/a"), FX);
    ASSERT_NE(r, nullptr);
    release_game_resource(r);
    // Every record lands under the name it has now; one named only now is
    // owned by no scanned pack and is not read.
    for (const std::string &n : c.later) EXPECT_EQ(fx.realData(n), n == "fx/z" ? "" : n + "!") << n;
    if (c.later[2] == "fx/z")
    {
      EXPECT_EQ(fx.realData("fx/c"), "");
    }
    reset_game_resources();
  }
}

TEST(GrpNameTable, TheOneWalkSaysYesOnlyWhereCheckingThenComparingTheNamesDoes)
{
  // A scan met fx/a..fx/d and gave them ids; at load the pack holds `names`,
  // or its table is patched. The one walk over each name must agree with the
  // slow way (the full check of the descriptor, then its names compared with
  // the ids), may only say no where the slow way takes another spelling, and
  // then leaves the same tables without the names.
  using namespace gamerespackbin;
  using Patch = std::function<void(Bytes &, GrpPackLayout &, std::vector<int> &)>;
  struct Case
  {
    const char *what;
    std::vector<std::string> names;
    Patch patch;
    bool walk, slow;
  };
  const std::vector<std::string> met = {"fx/a", "fx/b", "fx/c", "fx/d"};
  const Patch none = [](Bytes &, GrpPackLayout &, std::vector<int> &) {};
  const Case cases[] = {
      {"unchanged", met, none, true, true},
      {"an entry of -1 and an empty name, with id -1",
       {"fx/a", "", "fx/c", "fx/d"},
       [](Bytes &b, GrpPackLayout &l, std::vector<int> &ids)
       {
         ids[1] = ids[3] = -1;
         put32(b, l.namesOfs + 12, 0xFFFFFFFFu);
       },
       true,
       true},
      {"an empty name with an id", {"fx/a", "", "fx/c", "fx/d"}, none, false, false},
      {"an entry of -1 with an id", met,
       [](Bytes &b, GrpPackLayout &l, std::vector<int> &) { put32(b, l.namesOfs, 0xFFFFFFFFu); }, false, false},
      {"another case", {"fx/a", "FX/B", "fx/c", "fx/d"}, none, false, true},
      {"renamed", {"fx/a", "fx/b", "fx/c", "fx/z"}, none, false, false},
      {"shorter", {"fx/a", "fx/", "fx/c", "fx/d"}, none, false, false},
      {"longer", {"fx/a", "fx/bb", "fx/c", "fx/d"}, none, false, false},
      {"an unknown id", met, [](Bytes &, GrpPackLayout &, std::vector<int> &ids) { ids[2] = 1000; }, false, false},
      {"fewer ids", met, [](Bytes &, GrpPackLayout &, std::vector<int> &ids) { ids.pop_back(); }, false, false},
      {"a name inside the slices", met,
       [](Bytes &b, GrpPackLayout &l, std::vector<int> &)
       {
         memcpy(&b[24], "fx/a", 5); // the first slice's reserved bytes
         put32(b, l.namesOfs, 24);
       },
       false, false},
      {"a name at the descriptor's end", met,
       [](Bytes &b, GrpPackLayout &l, std::vector<int> &) { put32(b, l.namesOfs, 16 + l.descSize); }, false, false},
      {"the last name's terminator past the descriptor", met, [](Bytes &, GrpPackLayout &l, std::vector<int> &) { l.descSize--; },
       false, false},
      {"the name table past the descriptor", met,
       [](Bytes &b, GrpPackLayout &l, std::vector<int> &) { put32(b, 16, 16 + l.descSize - 8); }, false, false},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    FastNameMapTS map;
    std::vector<const char *> metNames;
    for (const std::string &n : met) metNames.push_back(n.c_str());
    std::vector<int> ids(met.size());
    map.addNameIds(metNames.data(), (int)met.size(), ids.data());
    GrpPackWriter w;
    for (const std::string &n : c.names) w.add(n, n + "!");
    GrpPackLayout l;
    Bytes b = w.file(&l);
    c.patch(b, l, ids);
    const char *block = (const char *)b.data();
    const int64_t size = (int64_t)b.size();
    const uint32_t descSize = l.descSize;

    GrpDesc full;
    const bool parsed = !parse_grp_desc(block, descSize, size, false, full);
    const bool slow =
        parsed && full.names.size() == (int)ids.size() && map.idsName(full.names.data(), (int)ids.size(), ids.data());
    const bool walk = map.withNames(
        [&](auto name_of) { return grp_names_match(block, descSize, size, ids.data(), (uint32_t)ids.size(), name_of); });
    EXPECT_EQ(walk, c.walk);
    EXPECT_EQ(slow, c.slow);
    if (!walk) continue;
    GrpDesc quick;
    ASSERT_EQ(parse_grp_desc(block, descSize, size, false, quick, true), nullptr);
    EXPECT_TRUE(quick.names.empty());
    ASSERT_EQ(quick.realRes.size(), full.realRes.size());
    for (int j = 0; j < full.realRes.size(); j++)
    {
      const RealResRec &q = quick.realRes[j], &f = full.realRes[j];
      EXPECT_TRUE(q.classId == f.classId && q.nameIdx == f.nameIdx && q.dataOfs == f.dataOfs && q.dataEnd == f.dataEnd) << j;
    }
    ASSERT_EQ(quick.gameRes.size(), full.gameRes.size());
    for (int k = 0; k < full.gameRes.size(); k++)
    {
      const GameResRec &q = quick.gameRes[k], &f = full.gameRes[k];
      EXPECT_TRUE(q.classId == f.classId && q.resNameIdx == f.resNameIdx && q.realResNameIdx == f.realResNameIdx) << k;
    }
  }
}
