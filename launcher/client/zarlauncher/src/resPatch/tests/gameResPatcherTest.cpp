// Patching installed packs against a new header image: the rebuilt packs
// byte for byte, identical packs, a dry run, cancellation, the mount point
// and the failures that leave files alone.
#include "gameResPatcher.h"

#include <ioSys/dataBlock.h>
#include <testSupport/logRecorder.h>
#include <testSupport/resPackWriter.h>
#include <testSupport/tempDir.h>
#include <testSupport/vromfsWriter.h>

#include <osApiWrappers/directory.h>

#include <gtest/gtest.h>
#include <map>
#include <string.h>
#include <sys/stat.h>

using namespace testsupport;

namespace
{
struct Bar : IGameResPatchProgressBar
{
  std::vector<int> stages;
  std::vector<std::pair<int, int>> progress; // stage, thousandths
  int cancelAt = -1, asked = 0;
  void setStage(int s) override { stages.push_back(s); }
  void setProgress(int v) override { progress.push_back({stages.empty() ? -1 : stages.back(), v}); }
  bool isCancelled() override { return cancelAt >= 0 && asked++ >= cancelAt; }
};

// Equal buffers, or where they first differ.
testing::AssertionResult same_bytes(const Bytes &got, const Bytes &want)
{
  if (got == want) return testing::AssertionSuccess();
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) i++;
  return testing::AssertionFailure() << "sizes " << got.size() << " and " << want.size() << ", first difference at " << i
                                     << (i < got.size() && i < want.size()
                                             ? ": " + std::to_string(got[i]) + " != " + std::to_string(want[i])
                                             : std::string());
}

Bytes zeroed(Bytes b, uint32_t ofs, size_t n)
{
  for (size_t i = 0; i < n; i++) b[ofs + i] = 0;
  return b;
}

// The installed version and the new one: packs on disk below root/<mount>,
// the old header image beside them, and the new image.
struct Install
{
  TempDir dir;
  std::string mount = "res";
  std::vector<std::pair<std::string, Bytes>> newCaches;
  std::string newList;

  // Names inside an image, lower-cased as images keep them; mount "res"
  // mounts the image at the root.
  std::string inImage(const std::string &name) const
  {
    std::string n = mount == "res" ? "res/" + name : name;
    for (char &c : n) c = char(tolower((unsigned char)c));
    return n;
  }
  std::string path(const std::string &name) const { return dir.file(mount + "/" + name); }

  void installOld(const std::vector<std::pair<std::string, Bytes>> &packs, const std::string &list)
  {
    for (auto &[name, b] : packs) dir.put(mount + "/" + name, b);
    dir.put(mount + "/grp_hdr.vromfs.bin", VromfsWriter().add(inImage("resPacks.blk"), list).image());
  }
  Bytes newImage() const
  {
    VromfsWriter w;
    w.add(inImage("resPacks.blk"), newList);
    for (auto &[name, b] : newCaches) w.add(inImage(name + "cache.bin"), string_of(b));
    return w.image();
  }
  int patch(const Bytes &img, Bar *bar = nullptr, bool dry = false)
  {
    return patch_update_game_resources_mem(dir.path.c_str(), img.data(), int(img.size()), mount.c_str(), bar, dry,
                                           "grp_hdr.vromfs.bin", "resPacks.blk");
  }
  Bytes file(const std::string &name) const { return bytes_of(read_file(path(name))); }
};

// A version 1 and a version 2 of the game's packs: items kept, moved between
// packs, resized, renamed by metadata only, and new ones.
struct TwoVersions : testing::Test
{
  void SetUp() override { DataBlock::fatalOnLoadFailed = DataBlock::fatalOnMissingFile = false; }

  GrpPackWriter oldA = GrpPackWriter().add("one", "1111").add("two", "22").add("gone", "ggg");
  GrpPackWriter oldB = GrpPackWriter().add("moving", "MMMMMM").add("stay", "ss");
  DxpPackWriter oldT =
      DxpPackWriter().add("t1?q1", 0x31, 8, 8, "T1T1T1T1T1").add("t2", 0x31, 4, 4, "T2T2T").add("t3", 0x35, 4, 4, "333");
  DxpPackWriter same = DxpPackWriter().add("u", 1, 2, 2, "uuuu");

  // a.grp keeps "one", gets "moving" from b.grp, "two" grows, "fresh" is new;
  // c.grp has no old file; its "one" is found nowhere once a.grp is rebuilt.
  GrpPackWriter newA = GrpPackWriter().add("fresh", "FFF").add("one", "1111").add("two", "2222").add("moving", "MMMMMM");
  GrpPackWriter newC = GrpPackWriter().add("stay", "ss").add("one", "1111");
  // t1 changes metadata only, t2 grows, t3 changes format, t4 is new.
  DxpPackWriter newT = DxpPackWriter()
                           .add("t1?q2", 0x31, 8, 8, "T1T1T1T1T1")
                           .add("t2", 0x31, 4, 4, "T2T2T2T2")
                           .add("t3", 0x36, 4, 4, "333")
                           .add("t4", 0x31, 1, 1, "4");

  Install inst;

  void install()
  {
    inst.installOld({{"a.grp", oldA.file()}, {"b.grp", oldB.file()}, {"t.dxp", oldT.file()}, {"u.dxp", same.file()}},
                    res_pack_list({"t.dxp", "u.dxp"}, {"a.grp", "b.grp"}));
    inst.newList = res_pack_list({"t.dxp", "u.dxp"}, {"a.grp", "c.grp"});
    inst.newCaches = {{"a.grp", newA.headerCache()},
                      {"c.grp", newC.headerCache()},
                      {"t.dxp", newT.headerCache()},
                      {"u.dxp", same.headerCache()}};
  }

  // What the rebuilt packs must hold: the new files with the items that
  // could not be reused zeroed, and t2 holding its old bytes, then zeros.
  Bytes expectedA()
  {
    GrpPackLayout l;
    Bytes b = newA.file(&l);
    b = zeroed(b, l.dataOfs[0], 3);    // fresh
    return zeroed(b, l.dataOfs[2], 4); // two grew
  }
  Bytes expectedC()
  {
    GrpPackLayout l;
    Bytes b = newC.file(&l);
    return zeroed(b, l.dataOfs[1], 4); // old "one" left the sources with a.grp
  }
  Bytes expectedT()
  {
    DxpPackLayout l;
    Bytes b = newT.file(&l);
    memcpy(&b[l.dataOfs[1]], "T2T2T\0\0\0", 8);
    b = zeroed(b, l.dataOfs[2], 3);    // t3: other format
    return zeroed(b, l.dataOfs[3], 1); // t4
  }
  std::map<std::string, Bytes> snapshot()
  {
    std::map<std::string, Bytes> m;
    for (const char *n : {"a.grp", "b.grp", "c.grp", "t.dxp", "u.dxp", "grp_hdr.vromfs.bin"}) m[n] = inst.file(n);
    return m;
  }
};
} // namespace

TEST_F(TwoVersions, RebuildsEveryPackFromWhatTheOldPacksHold)
{
  install();
  const Bytes img = inst.newImage();
  LogRecorder log;
  Bar bar;
  const int pct = inst.patch(img, &bar);

  EXPECT_TRUE(same_bytes(inst.file("a.grp"), expectedA()));
  EXPECT_TRUE(same_bytes(inst.file("c.grp"), expectedC()));
  EXPECT_TRUE(same_bytes(inst.file("t.dxp"), expectedT()));
  EXPECT_TRUE(same_bytes(inst.file("u.dxp"), same.file()));
  EXPECT_TRUE(same_bytes(inst.file("b.grp"), oldB.file())); // no longer listed: left as it was
  EXPECT_EQ(inst.file("grp_hdr.vromfs.bin"), img);
  EXPECT_FALSE(zd_file_exist(inst.path("a.grp.1").c_str()));
  EXPECT_TRUE(log.hasText("skipping identical " + inst.path("u.dxp")));
  EXPECT_TRUE(log.hasText("moved res: moving  sz=6"));
  EXPECT_TRUE(log.hasText("new res: sz=3"));

  // Reused: every header copy and the items copied whole, with padding.
  GrpPackLayout la, lc;
  DxpPackLayout lt;
  const Bytes fa = newA.file(&la), fc = newC.file(&lc), ft = newT.file(&lt);
  const int64_t grpTotal = int64_t(fa.size() + fc.size()), dxpTotal = int64_t(ft.size() + same.file().size());
  const int64_t grpReused = (la.descSize + 31) / 16 * 16 + 4 + 6 + (lc.descSize + 31) / 16 * 16 + 2;
  // t1 (10 bytes and 6 of padding) and t2 (8, no padding): copied; t2 counts its new size.
  const int64_t dxpReused = 16 + lt.dumpSize + 16 + 8, ident = int64_t(same.file().size());
  EXPECT_EQ(pct, int((grpReused + dxpReused + ident) * 100 / (grpTotal + dxpTotal)));
  char line[160];
  snprintf(line, sizeof(line), "    DxP (total/reused/ident)  %11lld / %11lld / %11lld", (long long)dxpTotal,
           (long long)dxpReused, (long long)ident);
  bool found = false;
  for (const std::string &t : log.texts(LOGLEVEL_DEBUG))
    if (t.find("patch_update_game_resources results:") != std::string::npos)
    {
      found = true;
      EXPECT_NE(t.find(line), std::string::npos) << t;
      EXPECT_NE(t.find("FILES UPDATED"), std::string::npos);
    }
  EXPECT_TRUE(found);

  EXPECT_EQ(bar.stages, (std::vector<int>{0, 1, 2, 3}));
  int last[4] = {-1, -1, -1, -1};
  for (auto [st, v] : bar.progress)
  {
    ASSERT_TRUE(st == 1 || st == 2);
    EXPECT_GE(v, last[st]);
    EXPECT_LE(v, 1000);
    last[st] = v;
  }
  EXPECT_EQ(last[1], 1000);
  EXPECT_EQ(last[2], 1000);

  // A second run finds every pack identical and reuses them all.
  LogRecorder again;
  EXPECT_EQ(inst.patch(img), 100);
  EXPECT_TRUE(again.hasText("skipping identical " + inst.path("a.grp")));
  EXPECT_TRUE(same_bytes(inst.file("a.grp"), expectedA()));
}

TEST_F(TwoVersions, DryRunCountsAsARealRunAndChangesNothing)
{
  install();
  const Bytes img = inst.newImage();
  inst.dir.put("res/u.dxp.1", "leftover");
  const auto before = snapshot();
  LogRecorder log;
  const int dry = inst.patch(img, nullptr, true);
  EXPECT_EQ(snapshot(), before);
  EXPECT_FALSE(zd_file_exist(inst.path("u.dxp.1").c_str())); // the one file a dry run removes
  EXPECT_FALSE(zd_file_exist(inst.path("a.grp.1").c_str()));
  bool noChange = false;
  for (const std::string &t : log.texts(LOGLEVEL_DEBUG)) noChange |= t.find("NO DATA CHANGED") != std::string::npos;
  EXPECT_TRUE(noChange);
  EXPECT_EQ(inst.patch(img), dry);
}

TEST_F(TwoVersions, CancelInTheMiddleKeepsWhatWasRebuilt)
{
  install();
  const Bytes img = inst.newImage();
  const auto before = snapshot();
  // Asked for each of the 8 list entries, then before a.grp, its 4 items,
  // c.grp and its first item: the 15th answer cancels.
  Bar bar;
  bar.cancelAt = 14;
  EXPECT_EQ(inst.patch(img, &bar), -1);
  EXPECT_TRUE(same_bytes(inst.file("a.grp"), expectedA()));
  EXPECT_FALSE(zd_file_exist(inst.path("c.grp").c_str()));
  EXPECT_FALSE(zd_file_exist(inst.path("c.grp.1").c_str()));
  EXPECT_TRUE(same_bytes(inst.file("t.dxp"), before.at("t.dxp")));
  EXPECT_EQ(inst.file("grp_hdr.vromfs.bin"), before.at("grp_hdr.vromfs.bin"));
  EXPECT_EQ(bar.stages, (std::vector<int>{0, 1}));

  // The next run starts from the old headers again; a.grp now counts as
  // identical, so it stays a source, and c.grp finds "one" in it.
  LogRecorder log;
  EXPECT_GT(inst.patch(img), 0);
  EXPECT_TRUE(log.hasText("skipping identical " + inst.path("a.grp")));
  EXPECT_TRUE(same_bytes(inst.file("t.dxp"), expectedT()));
  EXPECT_TRUE(same_bytes(inst.file("c.grp"), newC.file()));
}

TEST_F(TwoVersions, ImagesThatAreMissingOrInvalidTouchNothing)
{
  install();
  const Bytes img = inst.newImage();
  const auto before = snapshot();
  {
    LogRecorder log;
    Bytes bad = img;
    bad[0] ^= 1;
    EXPECT_EQ(inst.patch(bad), -1);
    bool said = false;
    for (const std::string &t : log.texts(LOGLEVEL_ERR)) said |= t.rfind("failed to load new VROMFS ptr=", 0) == 0;
    EXPECT_TRUE(said);
  }
  EXPECT_EQ(snapshot(), before);

  remove(inst.path("grp_hdr.vromfs.bin").c_str());
  LogRecorder log;
  EXPECT_EQ(inst.patch(img), 0);
  EXPECT_TRUE(log.hasText("failed to load old VROMFS " + inst.path("grp_hdr.vromfs.bin")));
  EXPECT_FALSE(zd_file_exist(inst.path("grp_hdr.vromfs.bin").c_str()));
  EXPECT_TRUE(same_bytes(inst.file("a.grp"), before.at("a.grp")));

  // An old image without a pack list.
  inst.dir.put("res/grp_hdr.vromfs.bin", VromfsWriter().add("res/other.blk", "a:i=1").image());
  EXPECT_EQ(inst.patch(img), -1);
  EXPECT_TRUE(log.hasText("can't load old packs"));
  EXPECT_TRUE(same_bytes(inst.file("a.grp"), before.at("a.grp")));
}

TEST_F(TwoVersions, AnotherMountFolderAndATempFileThatCannotBeMade)
{
  inst.mount = "res2";
  install();
  // The temporary name of t.dxp is taken by a folder: that pack stays, the others are rebuilt.
  mkdir(inst.path("t.dxp.1").c_str(), 0755);
  LogRecorder log;
  EXPECT_GT(inst.patch(inst.newImage()), 0);
  EXPECT_TRUE(log.hasText("failed to create temp: " + inst.path("t.dxp.1")));
  EXPECT_TRUE(same_bytes(inst.file("t.dxp"), oldT.file()));
  EXPECT_TRUE(same_bytes(inst.file("a.grp"), expectedA()));
  EXPECT_TRUE(same_bytes(inst.file("c.grp"), expectedC()));
}

TEST_F(TwoVersions, APackThatCannotTakeItsNameKeepsItsTemporaryFile)
{
  install();
  // c.grp's name is taken by a folder: the rebuilt pack stays under its temporary name.
  inst.dir.put("res/c.grp/inside", "x");
  LogRecorder log;
  EXPECT_GT(inst.patch(inst.newImage()), 0);
  EXPECT_TRUE(log.hasText("failed to rename " + inst.path("c.grp.1") + " to " + inst.path("c.grp")));
  EXPECT_TRUE(same_bytes(inst.file("c.grp.1"), expectedC()));
  EXPECT_TRUE(same_bytes(inst.file("a.grp"), expectedA()));
}

TEST_F(TwoVersions, APackShorterThanItsNewHeaderIsRebuilt)
{
  install();
  // Cut inside its descriptor: no source as an old pack, and damaged as a new one.
  const Bytes a = inst.file("a.grp");
  inst.dir.put("res/a.grp", Bytes(a.begin(), a.begin() + 40));
  LogRecorder log;
  EXPECT_GT(inst.patch(inst.newImage()), 0);
  EXPECT_TRUE(log.hasText("damaged " + inst.path("a.grp")));
  GrpPackLayout l;
  newA.file(&l);
  EXPECT_TRUE(same_bytes(inst.file("a.grp"), zeroed(expectedA(), l.dataOfs[1], 4))); // "one" came from the lost pack
}

TEST_F(TwoVersions, ATexturePackWithoutTexturesGetsItsHeader)
{
  // From its header cache, such a pack "ends" at 0: its file is its header.
  install();
  const DxpPackWriter none;
  inst.newList = res_pack_list({"t.dxp", "u.dxp", "none.dxp"}, {"a.grp", "c.grp"});
  inst.newCaches.push_back({"none.dxp", none.headerCache()});
  EXPECT_GT(inst.patch(inst.newImage()), 0);
  EXPECT_TRUE(same_bytes(inst.file("none.dxp"), none.file()));
  EXPECT_TRUE(same_bytes(inst.file("t.dxp"), expectedT()));
}

TEST(GameResPatcherFile, ImageFilesAreReadWholeUpTo128MiB)
{
  TempDir dir;
  LogRecorder log;
  EXPECT_EQ(patch_update_game_resources(dir.path.c_str(), dir.file("none.bin").c_str(), "res", nullptr, false,
                                        "grp_hdr.vromfs.bin", "resPacks.blk"),
            -1);
  // An image without an old one beside it: read, then nothing to patch.
  const std::string img = dir.put("new.bin", VromfsWriter().add("res/respacks.blk", "").image());
  EXPECT_EQ(
      patch_update_game_resources(dir.path.c_str(), img.c_str(), "res", nullptr, false, "grp_hdr.vromfs.bin", "resPacks.blk"), 0);
  EXPECT_TRUE(log.hasText("failed to load old VROMFS " + dir.file("res/grp_hdr.vromfs.bin")));
}

TEST(GameResPatcherFile, CopyFileDataStopsAtAShortPiece)
{
  TempDir dir;
  const std::string src = dir.put("src", std::string(70000, 'x'));
  file_ptr_t in = zf_open(src.c_str(), ZF_READ), out = zf_open(dir.file("dst").c_str(), ZF_WRITE);
  EXPECT_TRUE(copy_file_data(in, out, 0));
  EXPECT_TRUE(copy_file_data(in, out, 69999));
  EXPECT_FALSE(copy_file_data(in, out, 2));
  zf_close(in);
  zf_close(out);
  EXPECT_EQ(read_file(dir.file("dst")), std::string(69999, 'x'));
}
