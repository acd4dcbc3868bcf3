// Finding and controlling packs: pack lists with their texture packs, lists
// from disk with refused paths, patch lists checked against their base
// image, folder trees over two base paths, the available-files list, the
// loading switches and pack references; the required-resource restriction
// and restore points.
#include "gameResFixture.h"

#include <3d/texMgr.h>
#include <gameRes/gameResHooks.h>
#include <gameRes/gameResSystem.h>
#include <ioSys/dataBlock.h>
#include <osApiWrappers/basePath.h>
#include <testSupport/assertRecorder.h>
#include <testSupport/fatalRecorder.h>
#include <util/fastNameMap.h>

#include <algorithm>
#include <functional>
#include <unistd.h>

using namespace testsupport;
using namespace gamerestest;
namespace grp = gameresprivate;

namespace
{
// Lets a test register a managed texture by name without any image behind it: every request is
// refused and createTexture gives null, so releaseTexture has nothing to do.
struct NoTextures : TextureFactory
{
  bool changeTextureQuality(TEXTUREID, int) override { return false; }
  bool setTextureLoadPriority(TEXTUREID, int) override { return false; }
  BaseTexture *createTexture(TEXTUREID) override { return nullptr; }
  void releaseTexture(BaseTexture *, TEXTUREID) override {}
};

// Lists read from disk that may be absent or broken: errors, not fatal.
struct QuietBlk
{
  // Member initialisers run before the constructor body, so both flags are saved here before the
  // constructor clears them. The destructor puts back the saved values, not a fixed true, so
  // scopes can nest.
  bool missing = DataBlock::fatalOnMissingFile, failed = DataBlock::fatalOnLoadFailed;
  QuietBlk() { DataBlock::fatalOnMissingFile = DataBlock::fatalOnLoadFailed = false; }
  ~QuietBlk()
  {
    DataBlock::fatalOnMissingFile = missing;
    DataBlock::fatalOnLoadFailed = failed;
  }
};

// In the folder, with the current folder as base path (as the launcher has it).
struct InFolder
{
  char old[1024] = {};
  explicit InFolder(const std::string &d)
  {
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return from the function and can't
    // be used in a constructor or destructor.
    EXPECT_NE(getcwd(old, sizeof(old)), nullptr);
    EXPECT_EQ(chdir(d.c_str()), 0);
    zd_add_base_path("");
  }
  // Undoes the constructor in reverse order. The current folder and the base paths belong to the
  // whole process, so leaving either behind would change how later tests find their files.
  ~InFolder()
  {
    zd_remove_base_path("");
    EXPECT_EQ(chdir(old), 0);
  }
};

// A non-null result holds one reference, which the caller gives back with release_game_resource.
GameResource *get(const char *name)
{
  return get_game_resource(gameres_handle(name), false);
}

// Two packs: a refers to b (in the other pack), b to c; d and m stand alone,
// m referring to a name that no pack describes.
GrpPackWriter pack_a()
{
  // The restore point test relies on these counts: one pack with three resources and two
  // references is logged as <1,3,3,2,0>. Adding a resource or a reference here changes that line.
  return GrpPackWriter().addRes("fx/a", FX, "A", {"fx/b"}).addRes("fx/d", FX, "D").addRes("fx/m", FX, "M", {"fx/nothing"});
}
GrpPackWriter pack_b()
{
  // Two resources and one reference. In ARestoreCutsLaterPacksAndRebuildsTheIndex these make up
  // the growth of the tables from <1,1,1,0,0> to <2,3,3,1,1>.
  return GrpPackWriter().addRes("fx/b", FX, "B", {"fx/c"}).addRes("fx/c", FX, "C");
}

// A name map built in place, so a restriction can be written as a list in the call.
struct names : FastNameMap
{
  names(std::initializer_list<const char *> list) : FastNameMap(tmpmem, true)
  {
    // The id is the count before the name is added, so distinct names are numbered in list order:
    // {"fx/a", "nope", "fx/m"} get 0, 1 and 2.
    for (const char *n : list) addNameId(n, nameCount());
  }
};

// Tells whether the resource is marked as required. This covers resources reached by reference
// too, whereas reqResList can hold only the ones asked for.
bool bit(const char *name)
{
  return grp::reqResBits.get(id_of(name));
}
} // namespace

// ---- pack lists ---------------------------------------------------------------

TEST_F(GameResTest, AListInTheCurrentFolderScansDotPaths)
{
  pack("a.grp", GrpPackWriter().addRes("fx/one", FX, "1"));
  // The first texture takes the record the engine keeps for its fake texture,
  // which scans never record.
  pack("t.dxp.bin", DxpPackWriter().add("fx/fake*", 5, 2, 2, "fake").add("fx/t*", 5, 2, 2, "made").file());
  dir.put("list.blk", res_pack_list({"t.dxp.bin"}, {"a.grp"}));
  DataBlock rec;
  set_gameres_scan_recorder(&rec, "res", "tex");
  {
    // The folder is changed for the load alone. A list name without a folder is what makes the
    // pack paths come out as "./a.grp" and "./t.dxp.bin" below.
    InFolder here(dir.path);
    load_res_packs_from_list("list.blk", true, true, nullptr);
  }
  // Detached before rec is searched, so nothing that is scanned later can be added to it.
  set_gameres_scan_recorder(nullptr, nullptr, nullptr);
  // Both kinds of pack are recorded, a texture without metadata by its name.
  std::function<int(const DataBlock &, const char *)> recorded = [&](const DataBlock &b, const char *name)
  {
    // Counts the name in this block and then in all nested blocks, so a result of 1 means that
    // exactly one block holds it, at whatever depth. The lambda calls itself through the
    // std::function, which is why it captures by reference.
    int n = b.findParam(name) >= 0 ? 1 : 0;
    for (int i = 0; i < b.blockCount(); i++) n += recorded(*b.getBlock(i), name);
    return n;
  };
  EXPECT_EQ(recorded(rec, "fx/one"), 1);
  // The texture is recorded without its trailing '*', while the lookup of the managed texture
  // below needs the '*'.
  EXPECT_EQ(recorded(rec, "fx/t"), 1);
  ASSERT_EQ(grp::packInfo.size(), 1);
  EXPECT_STREQ(grp::packInfo[0].fileName, "./a.grp");
  ASSERT_EQ(grp::ddsxPackList.size(), 1);
  EXPECT_STREQ(grp::ddsxPackList[0], "./t.dxp.bin");
  EXPECT_NE(get_managed_texture_id("fx/t*"), BAD_TEXTUREID);
  EXPECT_NE(grp::resNameMap.poolData(), nullptr); // names repacked
  EXPECT_EQ(countLines("loadDdsxTexPack("), 1);
  EXPECT_EQ(countLines(") of 1 packs done for "), 2);
  // The offset is shared state of the scanner. It must be zero again after a load, or it would
  // carry over into the next scan.
  EXPECT_EQ(grp::curRelFnOfs, 0);
}

TEST_F(GameResTest, AListWithoutResourcePacksRepacksNothingAndAMissingListIsAnError)
{
  QuietBlk quiet;
  // With a name already in the map, the null pool checked below shows that repacking was skipped,
  // not that there was nothing to repack.
  grp::resNameMap.addNameId("already/here");
  dir.put("list.blk", "ddsxTexPacks{\n}\n");
  load_res_packs_from_list(dir.file("list.blk").c_str());
  EXPECT_EQ(grp::packInfo.size(), 0);
  EXPECT_EQ(grp::resNameMap.poolData(), nullptr);
  EXPECT_EQ(countLines(") of 0 packs done for "), 2);

  load_res_packs_from_list(dir.file("none.blk").c_str());
  EXPECT_EQ(countLines("cannot load res pack list: " + dir.file("none.blk")), 1);
  // Still the two lines of the first load: a list that can't be read ends the call before any
  // summary is logged.
  EXPECT_EQ(countLines("packs done for"), 2); // nothing more
}

TEST_F(GameResTest, AListFromDiskNamesOnlyPacksBelowItsFolder)
{
  // This pack really exists where "../a.grp" points, so its refusal below comes from the form of
  // the path and not from a failed open.
  pack("a.grp", GrpPackWriter().addRes("fx/one", FX, "1"));
  pack("sub/b.grp", GrpPackWriter().addRes("fx/two", FX, "2"));
  // 604 characters without a ".." or a leading slash, so only the length rule can turn it away.
  const std::string longName = std::string(600, 'x') + ".grp";
  // Six entries in all: "../t.dxp.bin", "../a.grp", "/etc/a.grp" and "sub/../../a.grp" are
  // refused, the third for being absolute and the others for climbing out of the folder. The long
  // name is dropped for its length, and only "b.grp" is scanned.
  dir.put("lists/list.blk", res_pack_list({"../t.dxp.bin"}, {"../a.grp", "/etc/a.grp", "sub/../../a.grp", longName, "b.grp"}));
  pack("lists/b.grp", GrpPackWriter().addRes("fx/three", FX, "3"));
  load_res_packs_from_list(dir.file("lists/list.blk").c_str());
  ASSERT_EQ(grp::packInfo.size(), 1);
  EXPECT_EQ(std::string(grp::packInfo[0].fileName), dir.file("lists/b.grp"));
  EXPECT_EQ(grp::ddsxPackList.size(), 0);
  EXPECT_EQ(countLines(": refused pack path "), 4);
  EXPECT_EQ(countLines(": pack path too long: "), 1);

  // With a base folder the same rules hold; the folder itself is the host's.
  load_res_packs_from_list(dir.file("lists/list.blk").c_str(), true, false, (dir.path + "/sub/").c_str());
  // The same "b.grp" entry is now taken relative to sub/, so it adds a second pack instead of
  // finding lists/b.grp again.
  ASSERT_EQ(grp::packInfo.size(), 2);
  EXPECT_EQ(std::string(grp::packInfo[1].fileName), dir.file("sub/b.grp"));
}

// ---- patch lists ----------------------------------------------------------------

TEST_F(GameResTest, APatchListMustMatchItsBaseImage)
{
  QuietBlk quiet;
  const Bytes base = VromfsWriter().add("x.txt", "base image").image();
  const std::string basePath = dir.put("base.vromfs.bin", base);
  // Both packs describe fx/one with different data, so reading "old" or "new" later tells which
  // pack supplied it.
  pack("base/a.grp", GrpPackWriter().addRes("fx/one", FX, "old"));
  pack("patch/a.grp", GrpPackWriter().addRes("fx/one", FX, "new").addRes("fx/extra", FX, "x"));
  dir.put("base/list.blk", res_pack_list({}, {"a.grp"}));
  DataBlock rec;
  set_gameres_scan_recorder(&rec, "res", "tex");
  load_res_packs_from_list(dir.file("base/list.blk").c_str());
  ASSERT_EQ(grp::packInfo.size(), 1);

  // The key in the list is worked out from the bytes of the base image. It matches only if the
  // file given as the base holds those same bytes.
  const std::string good = res_patch_list(base, {}, {"a.grp"});
  std::string upper = good;
  // Only the 32 characters after the first quote, the key, are put in upper case. The list stays
  // well formed and must still fail, which shows that the key is compared with regard to case.
  const size_t at = upper.find('"') + 1;
  std::transform(upper.begin() + at, upper.begin() + at + 32, upper.begin() + at, ::toupper);
  // Guards the case itself: a key without letters would be unchanged by toupper, and the list
  // would then be a valid one.
  ASSERT_NE(upper, good);
  const std::string wrong = res_patch_list(Bytes{1, 2, 3}, {}, {"a.grp"});
  struct Case
  {
    // The first two cases have a key that can be compared and differs. The last two leave nothing
    // to compare, one for lack of a key in the list and one for lack of a base file, and so log a
    // different message.
    const char *list, *base, *line;
    std::string text;
  } cases[] = {
      {"patch/upper.blk", basePath.c_str(), "validation failed for base vrom for patch: ", upper},
      {"patch/wrong.blk", basePath.c_str(), "validation failed for base vrom for patch: ", wrong},
      {"patch/nokey.blk", basePath.c_str(), "cannot validate base vrom for patch: ", res_pack_list({}, {"a.grp"})},
      {"patch/nobase.blk", "/nonexistent/base.bin", "cannot validate base vrom for patch: ", good},
  };
  for (const Case &c : cases)
  {
    // Each list is written beside patch/a.grp, so its entry would resolve to a real pack. The pack
    // count that stays at 1 below therefore shows that validation comes before any scan.
    const std::string list = dir.put(c.list, c.text);
    EXPECT_FALSE(load_res_packs_patch(list.c_str(), c.base)) << c.list;
    EXPECT_EQ(countLines(c.line + list), 1) << c.list;
  }
  EXPECT_FALSE(load_res_packs_patch("http://example.invalid/patch.blk", basePath.c_str()));
  EXPECT_EQ(countLines("cannot load res pack list: http://"), 1);
  EXPECT_EQ(grp::packInfo.size(), 1);
  // The flag has to be down after the refused patches as well as after the accepted one.
  EXPECT_FALSE(grp::gameResPatchInProgress);

  const std::string list = dir.put("patch/good.blk", good);
  EXPECT_TRUE(load_res_packs_patch(list.c_str(), basePath.c_str()));
  EXPECT_EQ(countLines("loading gameres patch: " + list), 1);
  EXPECT_FALSE(grp::gameResPatchInProgress);
  // A patch doesn't replace the pack of the base: both stay in the table, and fx/one now belongs
  // to the later one, pack 1.
  ASSERT_EQ(grp::packInfo.size(), 2);
  GameResource *r = get("fx/one");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(fx.realData("fx/one"), "new");
  EXPECT_EQ(get_game_resource_pack_id_by_resource(gameres_handle("fx/one")), 1);
  release_game_resource(r);

  // Both lists record into res/a: the patch sets what the base added.
  const DataBlock *a = rec.getBlockByName("res") ? rec.getBlockByName("res")->getBlockByName("a") : nullptr;
  ASSERT_NE(a, nullptr);
  // Two and not three: the base adds fx/one, then the patch writes fx/one again in place and adds
  // fx/extra.
  EXPECT_EQ(a->paramCount(), 2);
  EXPECT_EQ(a->getInt("fx/one", 0), (int)FX);
  EXPECT_EQ(a->getInt("fx/extra", 0), (int)FX);
}

// ---- folders and the available-files list -----------------------------------------

TEST_F(GameResTest, AFolderTreeOverTwoBasePathsScansEachPackOnce)
{
  pack("b1/packs/x.grp", GrpPackWriter().addRes("fx/x", FX, "first"));
  pack("b2/packs/x.grp", GrpPackWriter().addRes("fx/x", FX, "second"));
  pack("b1/packs/sub/y.grp", GrpPackWriter().addRes("fx/y", FX, "y"));
  pack("b2/packs/sub/deep/z.grp", GrpPackWriter().addRes("fx/z", FX, "z"));
  pack("b1/packs/sub/t.dxp.bin", DxpPackWriter().add("fx/t*", 5, 2, 2, "made").file());
  // x.grp lies under both base paths with different data, y only under the first and z only under
  // the second, two folders deep. Four files therefore give three packs.
  const std::string b1 = dir.withSlash() + "b1/", b2 = dir.withSlash() + "b2/";
  // The order matters: b1 is added first, so its x.grp is the one scanned and fx/x reads as
  // "first".
  zd_add_base_path(b1.c_str());
  zd_add_base_path(b2.c_str());
  scan_for_game_resources("packs/", true, true);
  // Taken off before the first ASSERT, which could otherwise leave the test with both base paths
  // still registered.
  zd_remove_base_path(b1.c_str());
  zd_remove_base_path(b2.c_str());

  std::vector<std::string> paths;
  for (const auto &p : grp::packInfo) paths.push_back(p.fileName);
  // Sorted so that the test doesn't depend on the order in which folders are read.
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{b1 + "packs/sub/y.grp", b1 + "packs/x.grp", b2 + "packs/sub/deep/z.grp"}));
  ASSERT_EQ(grp::ddsxPackList.size(), 1);
  EXPECT_EQ(countLines("scan_for_game_resources(packs/) processed 3 GRPs and 1 DxPs for "), 1);
  EXPECT_EQ(grp::curRelFnOfs, 0);
  GameResource *r = get("fx/x");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(fx.realData("fx/x"), "first");
  release_game_resource(r);
}

TEST_F(GameResTest, TheAvailableFilesListSkipsOtherPacks)
{
  const std::string a = pack("have/a.grp", GrpPackWriter().addRes("fx/a", FX, "a"));
  const std::string b = pack("gone/b.grp", GrpPackWriter().addRes("fx/b", FX, "b"));
  const std::string t = pack("gone/t.dxp.bin", DxpPackWriter().add("fx/t*", 5, 2, 2, "made").file());
  add_gameres_available_files_list((dir.path + "/have").c_str());
  EXPECT_EQ(countLines(" 1 files added (1 total in list)"), 1);
  // The extra "/./" spells the folder differently from the call that built the list. The pack must
  // be recognised all the same.
  scan_for_game_resources((dir.path + "/./have/").c_str(), false);
  scan_for_game_resources((dir.path + "/gone/").c_str(), false, true);
  ASSERT_EQ(grp::packInfo.size(), 1);
  EXPECT_EQ(countLines("Skip missing GRP: " + b), 1);
  EXPECT_EQ(countLines("Skip missing DxP: " + t), 1);
  EXPECT_EQ(grp::ddsxPackList.size(), 0);

  // With the list gone nothing is skipped, so the b.grp refused a moment ago is scanned now and
  // the count goes from 1 to 2.
  reset_gameres_available_files_list();
  scan_for_game_resources((dir.path + "/gone/").c_str(), false);
  EXPECT_EQ(grp::packInfo.size(), 2);
  (void)a;
}

TEST_F(GameResTest, PatchedPackPathsStayWithinTheLimit)
{
  const std::string a = pack("a.grp", GrpPackWriter().addRes("fx/a", FX, "a"));
  grp::scanGameResPack(a.c_str());
  AssertRecorder asserts;
  // Records the failed assertion instead of stopping, so the test can check its condition and go
  // on.
  patch_res_pack_paths(nullptr);
  EXPECT_EQ(asserts.conds(), std::vector<std::string>{"prefix_path"});
  // Refused for its length, and the stored path stays whole instead of being cut short. Both
  // refused calls come before the valid one, so the last check can still start from the original
  // path.
  patch_res_pack_paths(std::string(600, 'p').c_str());
  EXPECT_EQ(countLines("patched pack path too long: "), 1);
  EXPECT_EQ(std::string(grp::packInfo[0].fileName), a);
  patch_res_pack_paths("pre");
  // The prefix goes in front of the whole stored path, with a '/' put between them.
  EXPECT_EQ(std::string(grp::packInfo[0].fileName), "pre/" + a);
}

// ---- switches and pack references ---------------------------------------------------

TEST_F(GameResTest, TheLoadingCounter)
{
  grp::scanGameResPack(pack("a.grp", pack_a()).c_str());
  logs.clear();
  // The result tells whether loading was enabled before the call. The counter runs 1 to 0 here
  // (true), then 0 to 1 (false), 1 to 2 (true) and 2 to 1 (true) in the calls below.
  EXPECT_TRUE(enable_gameres_pack_loading(false));
  EXPECT_EQ(countLines("*** GRP loading disabled"), 1);
  {
    FatalRecorder fatals;
    EXPECT_EQ(get("fx/d"), nullptr);
    ASSERT_EQ(fatals.messages().size(), 1u);
    EXPECT_NE(fatals.messages()[0].find("loading of <" + dir.file("a.grp") + "> is not allowed, required for res=<fx/d>"),
              std::string::npos);
    EXPECT_TRUE(fx.events.empty()); // a refused load loads nothing
    EXPECT_FALSE(grp::packInfo[0].loaded);
  }
  EXPECT_FALSE(enable_gameres_pack_loading(true));
  EXPECT_TRUE(enable_gameres_pack_loading(true));
  EXPECT_EQ(countLines("*** GRP loading enabled (refCount=2)"), 1);
  EXPECT_TRUE(enable_gameres_pack_loading(false));
  // One of the two lines comes from going up from 0 to 1, the other from going down from 2 to 1.
  // Loading stays enabled as long as the counter is above zero.
  EXPECT_EQ(countLines("*** GRP loading enabled (refCount=1)"), 2);
  GameResource *r = get("fx/d");
  EXPECT_NE(r, nullptr);
  release_game_resource(r);

  EXPECT_FALSE(enable_gameres_finer_load(true));
  // Returns the previous setting, the true set just above, and at the same time switches it off
  // again.
  EXPECT_TRUE(enable_gameres_finer_load(false));
}

TEST_F(GameResTest, OnePackLoadingIsUsedUpByOneLoad)
{
  grp::scanGameResPack(pack("a.grp", pack_a()).c_str());
  grp::scanGameResPack(pack("b.grp", GrpPackWriter().addRes("fx/x", FX, "x")).c_str());
  // The first call takes away free loading and the second grants a single load. Getting fx/d
  // spends it on a.grp, so fx/x in b.grp is refused below.
  enable_one_gameres_pack_loading(false);
  enable_one_gameres_pack_loading(true);
  GameResource *d = get("fx/d");
  ASSERT_NE(d, nullptr);
  release_game_resource(d);
  {
    FatalRecorder fatals;
    EXPECT_EQ(get("fx/x"), nullptr);
    ASSERT_EQ(fatals.messages().size(), 1u);
    EXPECT_NE(fatals.messages()[0].find("(!one_grp_load_enabled) loading of <" + dir.file("b.grp") +
                                        "> is not allowed, required for res=<fx/x>"),
              std::string::npos);
    // The load is still refused and the result still null; only the fatal message goes away, so
    // the count stays at 1. The setting is global and has to be turned off again.
    ignore_unavailable_resources(true);
    EXPECT_TRUE(is_ignoring_unavailable_resources());
    EXPECT_EQ(get("fx/x"), nullptr);
    EXPECT_EQ(fatals.messages().size(), 1u); // silent
    ignore_unavailable_resources(false);
  }
  EXPECT_EQ(fx.game("fx/x"), nullptr);
  AssertRecorder asserts;
  // Expects free loading to be on when it is called. The single load has been used up by now, so
  // the assertion fires; the matching enable call then brings free loading back without one.
  debug_disable_free_gameres_pack_loading();
  EXPECT_EQ(asserts.conds(), std::vector<std::string>{"one_grp_load_enabled == OGLE_ALWAYS"});
  debug_enable_free_gameres_pack_loading();
  EXPECT_EQ(asserts.conds().size(), 1u);
  GameResource *x = get("fx/x");
  EXPECT_NE(x, nullptr);
  release_game_resource(x);
}

TEST_F(GameResTest, PacksByNameAndTheirReferenceCounts)
{
  grp::scanGameResPack(pack("a.grp", pack_a()).c_str());
  grp::scanGameResPack(pack("sub/b.grp", pack_b()).c_str());
  // The name is compared without regard to case or folder: "B.GRP" finds sub/b.grp. Ids follow the
  // scan order, so it is pack 1.
  EXPECT_EQ(get_game_resource_pack_id_by_name("B.GRP"), 1);
  EXPECT_EQ(get_game_resource_pack_id_by_name("none.grp"), -1);
  EXPECT_EQ(countLines("GRP not found: <none.grp>"), 1);
  EXPECT_EQ(std::string(get_game_resource_pack_fname(1)), dir.file("sub/b.grp"));
  EXPECT_EQ(get_game_resource_pack_fname(2), nullptr);

  addref_game_resource_pack(1);
  EXPECT_EQ(get_refcount_game_resource_pack(1), 1);
  // The count belongs to the pack and is reached here through a resource in it. fx/c lies in pack
  // 1 and shows 1, while fx/a lies in pack 0 and shows 0.
  EXPECT_EQ(get_refcount_game_resource_pack_by_resid(id_of("fx/c")), 1);
  EXPECT_EQ(get_refcount_game_resource_pack_by_real_resid(id_of("fx/c")), 1);
  EXPECT_EQ(get_refcount_game_resource_pack_by_resid(id_of("fx/a")), 0);
  delref_game_resource_pack(1);
  AssertRecorder asserts;
  // The count is already zero, so this second release must trip the assertion.
  delref_game_resource_pack(1);
  EXPECT_EQ(asserts.conds(), std::vector<std::string>{"packInfo[res_pack_id].refCount > 0"});

  EXPECT_FALSE(is_game_resource_pack_loaded("a.grp"));
  logs.clear();
  load_game_resource_pack_by_name("b.grp");
  EXPECT_TRUE(is_game_resource_pack_loaded("b.grp"));
  EXPECT_NE(fx.game("fx/c"), nullptr);
  EXPECT_EQ(countLines("preload <"), 1); // b's load made c too
  logs.clear();
  load_game_resource_pack_by_name("b.grp"); // all loaded: nothing to say
  EXPECT_TRUE(logs.empty());
  load_game_resource_pack_by_name("x.grp");
  EXPECT_EQ(countLines("no such GRPs: x.grp"), 1);
  {
    // An unknown name is handled differently by the two calls: loading it only logs a line, while
    // asking whether it is loaded is fatal.
    FatalRecorder fatals;
    is_game_resource_pack_loaded("x.grp");
    EXPECT_EQ(fatals.messages().size(), 1u);
  }

  const char *one[] = {"fx/a", "fx/d"};
  DynTab<String> used;
  // Both resources lie in a.grp, which is listed once. With false, the reference from fx/a to fx/b
  // is not followed.
  get_used_gameres_packs(GenSlice<const char *>(one, 2), false, used);
  ASSERT_EQ(used.size(), 1);
  EXPECT_EQ(std::string(used[0].str()), dir.file("a.grp"));
  get_used_gameres_packs(GenSlice<const char *>(one, 1), true, used);
  // The call adds to the list without clearing it. a.grp is not entered again, and following fx/a
  // to fx/b brings in sub/b.grp, which makes two.
  ASSERT_EQ(used.size(), 2);
  EXPECT_EQ(std::string(used[1].str()), dir.file("sub/b.grp"));
}

// ---- the restriction ------------------------------------------------------------------

TEST_F(GameResTest, TheRestrictionFollowsReferencesThroughPacks)
{
  grp::scanGameResPack(pack("a.grp", pack_a()).c_str());
  grp::scanGameResPack(pack("b.grp", pack_b()).c_str());
  // One name of each kind: fx/a has a full chain of references, "nope" is unknown, and fx/m exists
  // but refers to something no pack describes.
  set_required_res_list_restriction(names({"fx/a", "nope", "fx/m"}));
  EXPECT_EQ(countLines("missing req res <nope>"), 1);
  EXPECT_EQ(countLines("undefined res fx/nothing"), 1);
  EXPECT_EQ(countLines("missing ref <fx/nothing> for req res <fx/m>"), 1);
  EXPECT_EQ(countLines("one or more missing refs for req res <fx/m>"), 1);
  EXPECT_TRUE(bit("fx/a") && bit("fx/b") && bit("fx/c"));
  // A required resource with a reference that can't be found is dropped as a whole, so fx/m loses
  // its mark although a pack describes it.
  EXPECT_FALSE(bit("fx/d") || bit("fx/m") || bit("fx/nothing"));
  // Only the name asked for is listed. fx/b and fx/c, reached by reference, have nothing but their
  // bits.
  ASSERT_EQ(grp::reqResList.size(), 1);
  EXPECT_EQ(grp::reqResList[0], id_of("fx/a"));

  EXPECT_TRUE(preload_all_required_res());
  EXPECT_NE(fx.game("fx/a"), nullptr);
  EXPECT_NE(fx.game("fx/c"), nullptr);
  EXPECT_EQ(fx.realData("fx/d"), ""); // its record stayed unread
  EXPECT_TRUE(release_all_not_required_res());
  EXPECT_NE(fx.game("fx/a"), nullptr); // required: never freed
  // The pack of fx/b is still held after the release, because the required fx/a depends on it.
  EXPECT_EQ(get_refcount_game_resource_pack_by_resid(id_of("fx/b")), 1);

  {
    FatalRecorder fatals;
    EXPECT_EQ(get("fx/d"), nullptr);
    ASSERT_EQ(fatals.messages().size(), 1u);
    EXPECT_NE(fatals.messages()[0].find("res <fx/d> is not present in res restriction list"), std::string::npos);
    EXPECT_EQ(countLines("res <fx/d> is not present in res restriction list"), 1); // the warning
    EXPECT_EQ(fx.realData("fx/d"), "");
  }

  // Off again: the pack read in part is read again for d.
  reset_required_res_list_restriction();
  EXPECT_FALSE(grp::restriction_on());
  GameResource *d = get("fx/d");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(fx.realData("fx/d"), "D");
  release_game_resource(d);
}

TEST_F(GameResTest, AnEffectReferenceIsSatisfiedByItsTextureInVersion2)
{
  grp::scanGameResPack(pack("a.grp", GrpPackWriter().addRes("fx/e", FX, "E", {"fx/smoke"})).c_str());
  NoTextures none;
  // The version must be set before the restriction, since references are resolved while the
  // restriction is being built.
  set_gameres_sys_ver(2);
  const TEXTUREID smoke = add_managed_texture("fx/smoke*", &none);
  set_required_res_list_restriction(names({"fx/e"}));
  EXPECT_EQ(countLines("missing ref"), 0);
  // No pack describes fx/smoke. The managed texture "fx/smoke*" satisfies the reference, so fx/e
  // is kept and the name of the reference is marked with it.
  EXPECT_TRUE(bit("fx/e") && bit("fx/smoke"));
  unregister_managed_tex(smoke);

  set_gameres_sys_ver(1); // version 1: no texture stands in
  set_required_res_list_restriction(names({"fx/e"}));
  EXPECT_EQ(countLines("missing ref <fx/smoke> for req res <fx/e>"), 1);
  EXPECT_FALSE(bit("fx/e"));
}

TEST_F(GameResTest, GetOneResourceLeavesTheRestrictionAsItFoundIt)
{
  grp::scanGameResPack(pack("a.grp", pack_a()).c_str());
  grp::scanGameResPack(pack("b.grp", pack_b()).c_str());
  GameResource *a = get_one_game_resource_ex(gameres_handle("fx/a"), FX);
  ASSERT_NE(a, nullptr);
  EXPECT_NE(fx.game("fx/c"), nullptr);
  // fx/d shares a pack with fx/a but isn't referred to by it, so its data is passed over even
  // though the caller set no restriction.
  EXPECT_EQ(fx.realData("fx/d"), "");
  EXPECT_FALSE(grp::restriction_on());
  {
    FatalRecorder fatals;
    GameResource *d = get("fx/d"); // unrelated, from a pack read in part
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(fatals.empty());
    EXPECT_EQ(fx.realData("fx/d"), "D");
    release_game_resource(d);
  }
  EXPECT_EQ(get_one_game_resource_ex(gameres_handle("fx/a"), FX), a); // loaded: just got
  // A handle of another class and an unknown name both give null and take no reference.
  EXPECT_EQ(get_one_game_resource_ex(gameres_handle("fx/a"), OTHER), nullptr);
  EXPECT_EQ(get_one_game_resource_ex(gameres_handle("nothing/here"), FX), nullptr);
  // Two releases for the two calls that returned the resource; the second call took a reference of
  // its own.
  release_game_resource(a);
  release_game_resource(a);

  // On before: on after, with the references the call marked.
  grp::scanGameResPack(pack("c.grp", GrpPackWriter().addRes("fx/p", FX, "P", {"fx/q"}).addRes("fx/q", FX, "Q")).c_str());
  set_required_res_list_restriction(names({"fx/d"}));
  GameResource *p = get_one_game_resource_ex(gameres_handle("fx/p"), FX);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(grp::restriction_on());
  // The call adds to the caller's restriction: fx/q keeps its mark beside fx/d, while fx/p, the
  // resource asked for, is not left marked.
  EXPECT_TRUE(bit("fx/q") && bit("fx/d"));
  EXPECT_FALSE(bit("fx/p"));
  release_game_resource(p);
}

TEST_F(GameResTest, LongReferenceChainsAndHookCyclesEnd)
{
  // A chain as long as the pack: marked without a call per link.
  GrpPackWriter w;
  constexpr int N = 20000;
  // Each link refers to the next, chain/0 to chain/1 and so on up to chain/19999. Checking both
  // ends below shows that the marking went all the way.
  for (int i = 0; i < N; i++)
    w.addRes("chain/" + std::to_string(i), FX, "c", {i + 1 < N ? "chain/" + std::to_string(i + 1) : ""});
  grp::scanGameResPack(pack("chain.grp", w).c_str());
  set_required_res_list_restriction(names({"chain/0"}));
  EXPECT_TRUE(bit("chain/0") && bit("chain/19999"));

  // Ids beyond the bits whose hook lists each other.
  const int x = grp::resNameMap.addNameId("late/x"), y = grp::resNameMap.addNameId("late/y");
  // These names were added after the bits were sized, so their ids lie past the end and no bit can
  // record a visit. The cycle has to be stopped in another way.
  ASSERT_GE(x, grp::reqResBits.size());
  // The hook below captures nothing and can reach these only because they are static. They are
  // assigned separately, as a static initialiser would run only once if the test were repeated.
  static int sx, sy, calls;
  sx = x, sy = y, calls = 0;
  gamereshooks::get_res_refs = [](int id, Tab<int> &out)
  {
    // Counted before the id is checked, so a question about any other id, such as the -1 in the
    // list, would push the total above 3.
    calls++;
    if (id != sx && id != sy) return false;
    out.push_back(id == sx ? sy : sx);
    out.push_back(-1);
    return true;
  };
  EXPECT_TRUE(grp::addReqResListReferences(x, FX));
  EXPECT_EQ(calls, 3); // x, y, then x again, which stops
  // The hook is global; left in place, it would go on answering for ids in later tests.
  gamereshooks::get_res_refs = nullptr;
}

TEST_F(GameResTest, RenderInstancesPullWhatTheirDescriptionNames)
{
  constexpr unsigned RI = RENDINST_GAMERES_CLASSID;
  grp::scanGameResPack(pack("ri.grp", GrpPackWriter()
                                          .addRes("ri/a", RI, "a")
                                          .addRes("ri/b", RI, "b")
                                          .addRes("coll/c", OTHER, "c")
                                          .addRes("ri/unrelated", RI, "u"))
                           .c_str());
  DataBlock *d = gameres_rendinst_desc().addBlock("ri/a");
  d->setStr("refRendInst", "ri/b");
  d->setStr("refColl", "coll/c");
  // No pack has this name. Unlike the missing reference of an effect, it doesn't cost ri/a its
  // place in the restriction.
  d->setStr("refApex", "not/there");
  set_required_res_list_restriction(names({"ri/a"}));
  EXPECT_TRUE(bit("ri/a") && bit("ri/b") && bit("coll/c"));
  EXPECT_FALSE(bit("ri/unrelated"));
  // Resources named by the description go into the list itself along with ri/a, unlike ordinary
  // references, which only set bits.
  EXPECT_EQ(grp::reqResList.size(), 3);
  EXPECT_TRUE(grp::reqResList.hasInt(id_of("coll/c")));
}

// ---- restore points -------------------------------------------------------------------

TEST_F(GameResTest, RestorePoints)
{
  EXPECT_FALSE(restore_gameres_packs_to_set_point());
  EXPECT_EQ(countLines("reject call to restore_gameres_packs_to_set_point() prior to set_gameres_packs_restore_point()"), 1);

  grp::scanGameResPack(pack("a.grp", pack_a()).c_str());
  EXPECT_TRUE(set_gameres_packs_restore_point());
  // One pack, three entries in each of the two resource tables, two references (fx/a to fx/b, fx/m
  // to fx/nothing) and no texture pack.
  EXPECT_EQ(countLines("set GRP/DxP restore point at: <1,3,3,2,0>"), 1);
  EXPECT_TRUE(set_gameres_packs_restore_point());
  EXPECT_EQ(countLines("duplicate restore point, previous <1,3,3,2,0> will be lost"), 1);

  // Right after: nothing released or cut, each pack one reference more.
  GameResource *d = get("fx/d");
  ASSERT_NE(d, nullptr);
  release_game_resource(d);
  EXPECT_TRUE(restore_gameres_packs_to_set_point());
  // The count was zero before: the restore itself adds the reference to each pack it keeps.
  EXPECT_EQ(get_refcount_game_resource_pack(0), 1);
  EXPECT_EQ(grp::packInfo.size(), 1);
  EXPECT_EQ(countLines("restore done"), 1);

  // Tables below the point: rejected, nothing changes.
  grp::restorePoint[1] = (int)grp::rgrInfo.size() + 1;
  EXPECT_FALSE(restore_gameres_packs_to_set_point());
  EXPECT_EQ(countLines("bad restoration point, call rejected"), 1);
  EXPECT_EQ(get_refcount_game_resource_pack(0), 1);
  // The point is shared state, so it is put back to a value that matches the table.
  grp::restorePoint[1] = (int)grp::rgrInfo.size();
}

TEST_F(GameResTest, ARestoreCutsLaterPacksAndRebuildsTheIndex)
{
  grp::scanGameResPack(pack("a.grp", GrpPackWriter().addRes("fx/one", FX, "1")).c_str());
  set_gameres_packs_restore_point();
  grp::scanGameResPack(pack("b.grp", pack_b()).c_str());
  grp::scanDdsxTexPack(pack("t.dxp.bin", DxpPackWriter().add("fx/t*", 5, 2, 2, "made").file()).c_str());
  EXPECT_NE(get_managed_texture_id("fx/t*"), BAD_TEXTUREID);
  GameResource *c = get("fx/c");
  ASSERT_NE(c, nullptr);
  release_game_resource(c);
  // Kept from before the restore, to check afterwards that the name still has the same id while
  // its record is gone.
  const int cId = id_of("fx/c");

  EXPECT_TRUE(restore_gameres_packs_to_set_point());
  // What is cut is the difference: b.grp with two resources and one reference, and one texture
  // pack.
  EXPECT_EQ(countLines("restore GRP/DxP to point: <1,1,1,0,0> (current is <2,3,3,1,1>"), 1);
  EXPECT_EQ(fx.game("fx/c"), nullptr); // freed by force
  EXPECT_EQ(get_managed_texture_id("fx/t*"), BAD_TEXTUREID);
  EXPECT_EQ(grp::packInfo.size(), 1);
  EXPECT_EQ(grp::ddsxPackList.size(), 0);
  EXPECT_EQ(grp::grInfoRefs.size(), 0);
  const int one = id_of("fx/one");
  // The tables indexed by resource id end right after fx/one, so the later ids of fx/b and fx/c
  // fall outside them and find_gr gives null for cId.
  EXPECT_EQ(grp::resId_to_grInfo.size(), one + 1);
  EXPECT_EQ(grp::realResId_to_rgrInfo.size(), one + 1);
  EXPECT_EQ(grp::realResId_to_packId[one], 0);
  EXPECT_EQ(grp::find_gr(cId), nullptr);
  EXPECT_EQ(id_of("fx/c"), cId); // names stay
  GameResource *r = get("fx/one");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(fx.realData("fx/one"), "1");
  release_game_resource(r);

  // The point stays: the packs can come and go again.
  grp::scanGameResPack(dir.file("b.grp").c_str());
  // The old id works again without a new lookup, because the name kept it through the restore.
  EXPECT_NE(grp::find_gr(cId), nullptr);
  EXPECT_TRUE(restore_gameres_packs_to_set_point());
  EXPECT_EQ(grp::find_gr(cId), nullptr);
}
