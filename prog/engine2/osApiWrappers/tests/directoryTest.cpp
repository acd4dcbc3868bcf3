// Folders and files through the base paths, enumeration with masks and the
// file lists from real folders and from the images.
#include <osApiWrappers/directory.h>
#include <osApiWrappers/findFiles.h>
#include <osApiWrappers/aux_/fileHooks.h>

#include "fakeImages.h"

#include <testSupport/tempDir.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <unistd.h>

using testsupport::TempDir;

namespace
{
// Folders get a trailing "/" to tell them from files. The set hides a name found under two base
// paths, whereas `groups` receives one entry for each hit.
std::set<std::string> names(const char *mask, int flags = 0, std::vector<int> *groups = nullptr)
{
  std::set<std::string> r;
  FindData fd;
  if (zd_find_first(mask, flags, &fd))
  {
    do {
      r.insert(std::string(fd.name) + (fd.attr == ZD_ATTR_DIR ? "/" : ""));
      if (groups) groups->push_back(fd.grp);
    } while (zd_find_next(&fd));
    // Running to the end already gave up the state, so there is nothing left to close.
    EXPECT_FALSE(zd_find_close(&fd)) << "the state ends with the enumeration";
  }
  return r;
}

// Sorted because the order in which a folder lists its files is not fixed.
std::vector<std::string> sorted(const DynTab<SimpleString> &l)
{
  std::vector<std::string> r;
  for (const SimpleString &s : l) r.push_back(s.str());
  std::sort(r.begin(), r.end());
  return r;
}
} // namespace

TEST(Directory, CreateRemoveRenameThroughBasePaths)
{
  TempDir a, b;
  ScopedBasePaths bp({a.file("missing/"), b.withSlash()});
  {
    // The first base path cannot hold it; the next one takes it.
    EXPECT_TRUE(zd_mkdir("./new/deep/er"));
    EXPECT_TRUE(std::filesystem::is_directory(b.file("new/deep/er")));
    EXPECT_TRUE(zd_dir_exist("new/deep"));
    EXPECT_TRUE(zd_mkdir("new/deep")); // an existing folder is fine
  }
  // Only the folder part is created. A bare file name has none and counts as success, while an
  // empty path fails.
  EXPECT_TRUE(zd_mkpath("made/for/file.txt"));
  EXPECT_TRUE(std::filesystem::is_directory(b.file("made/for")));
  EXPECT_TRUE(zd_mkpath("nofolder.txt"));
  EXPECT_FALSE(zd_mkpath(""));
  // An absolute path bypasses the base paths. The ".." is resolved in the text, so the folder x
  // need not exist.
  EXPECT_TRUE(zd_mkdir(a.file("abs/x/../y").c_str()));
  EXPECT_TRUE(std::filesystem::is_directory(a.file("abs/y")));

  b.put("f.txt", "1");
  EXPECT_TRUE(zd_file_exist("f.txt"));
  EXPECT_TRUE(zd_file_exist("./f.txt"));
  // A trailing slash names a folder, so this is not a file even though new/ exists.
  EXPECT_FALSE(zd_file_exist("new/"));
  EXPECT_FALSE(zd_file_exist(""));
  EXPECT_TRUE(zd_rename("./f.txt", "g.txt"));
  EXPECT_FALSE(zd_file_exist("f.txt"));
  EXPECT_TRUE(zd_file_exist("g.txt"));
  EXPECT_TRUE(zd_file_exist(b.file("sub/../g.txt").c_str()));
  EXPECT_TRUE(zd_erase("g.txt"));
  EXPECT_FALSE(zd_erase("g.txt"));
  EXPECT_TRUE(zd_rmdir("new/deep/er"));
  EXPECT_FALSE(zd_dir_exist("new/deep/er"));
}

TEST(Directory, FileExistAsksTheHookAndTheImages)
{
  TempDir d;
  ScopedBasePaths bp({d.withSlash()});
  d.put("seen.txt");
  static int asked = 0;
  // The comma expression counts the call and then returns false, which makes an existing file
  // count as absent.
  zar_on_file_pre_open = [](const char *) { return ++asked, false; };
  EXPECT_FALSE(zd_file_exist("seen.txt"));
  zar_on_file_pre_open = nullptr;
  EXPECT_GT(asked, 0);

  FakeImages images;
  images.add("", {{"gui/scene.blk", "x"}});
  // With no base paths left, a hit can come only from the image. The lookup ignores case.
  ScopedBasePaths none({});
  EXPECT_TRUE(zd_file_exist("GUI/Scene.BLK"));
  EXPECT_FALSE(zd_file_exist("gui/other.blk"));
}

TEST(Directory, RealNameResolvesThroughBasePaths)
{
  TempDir a, b;
  ScopedBasePaths bp({a.withSlash(), b.withSlash()});
  b.put("here.txt");
  // With `true` the file must exist, so the search passes over the first base path and finds it in
  // the second.
  EXPECT_EQ(std::string(zf_get_real_name("x/../here.txt", true)), b.file("here.txt"));
  // Without the existence check a name that is found nowhere is placed under the first base path.
  EXPECT_EQ(std::string(zf_get_real_name("nowhere.txt", false)), a.file("nowhere.txt"));
  EXPECT_EQ(zf_get_real_name("nowhere.txt", true), nullptr);
  // An absolute name is only tidied: doubled slashes and "." parts are removed.
  EXPECT_STREQ(zf_get_real_name("/a//b/./c", false), "/a/b/c");
  EXPECT_EQ(zf_get_real_name(a.file("none").c_str(), true), nullptr);
}

// The first base path's folder exists but holds no match; the second has them.
TEST(FindFiles, EnumerationOverTwoBasePaths)
{
  TempDir a, b;
  a.put("data/readme.md");
  a.put("data/z.blk");
  b.put("data/one.blk", "12345");
  b.put("data/two.blk");
  b.put("data/skip.txt");
  std::filesystem::create_directories(b.file("data/sub.blk"));
  {
    ScopedBasePaths bp({a.file("nothing/"), b.withSlash()});
    std::vector<int> groups;
    EXPECT_EQ(names("data/*.blk", 0, &groups), (std::set<std::string>{"one.blk", "two.blk"}));
    // The group is the index of the base path. It stays 1 for the second path although the first
    // contributed nothing.
    EXPECT_EQ(groups, (std::vector<int>{1, 1}));
    // sub.blk fits the mask in both calls but is listed only when folders are asked for.
    EXPECT_EQ(names("data/*.blk", ZD_FIND_DIRS), (std::set<std::string>{"one.blk", "two.blk", "sub.blk/"}));
  }
  {
    ScopedBasePaths bp({a.withSlash(), b.withSlash()});
    std::vector<int> groups;
    // The leading "./" and the backslash are normalised, and matches from both base paths are
    // joined.
    EXPECT_EQ(names("./data\\*.blk", 0, &groups), (std::set<std::string>{"z.blk", "one.blk", "two.blk"}));
    std::sort(groups.begin(), groups.end());
    EXPECT_EQ(groups, (std::vector<int>{0, 1, 1}));
    EXPECT_TRUE(names("data/*.none").empty());
    // An absolute mask is listed once, without the base paths.
    EXPECT_EQ(names(b.file("data/o*").c_str()), (std::set<std::string>{"one.blk"}));
  }
  FindData fd;
  ScopedBasePaths bp({b.withSlash()});
  // A mask without wildcards finds the single file and fills in its details; the size 5 is the
  // length of "12345".
  ASSERT_TRUE(zd_find_first("data/one.blk", 0, &fd));
  EXPECT_EQ(fd.size, 5);
  EXPECT_EQ(fd.attr, ZD_ATTR_FILE);
  EXPECT_GT(fd.mtime, 0);
  // This enumeration was not run to its end, so its state is still open and the first close
  // succeeds.
  EXPECT_TRUE(zd_find_close(&fd));
  EXPECT_FALSE(zd_find_close(&fd));
  EXPECT_FALSE(zd_find_first("data/*", 0, nullptr));
}

TEST(FindFiles, ThirtyThirdOpenEnumerationFails)
{
  TempDir d;
  d.put("x/a");
  ScopedBasePaths bp({d.withSlash()});
  std::vector<FindData> open(33);
  // These enumerations are left unfinished on purpose, because a finished one gives back its
  // state.
  for (int i = 0; i < 32; i++) ASSERT_TRUE(zd_find_first("x/*", 0, &open[i])) << i;
  EXPECT_FALSE(zd_find_first("x/*", 0, &open[32]));
  EXPECT_EQ(open[32].state, nullptr);
  EXPECT_TRUE(zd_find_close(&open[0]));
  EXPECT_TRUE(zd_find_first("x/*", 0, &open[32])); // the freed state is taken again
  // Starts at 1 because the first was closed above, and entry 32 now holds its state.
  for (int i = 1; i < 33; i++) EXPECT_TRUE(zd_find_close(&open[i]));
}

TEST(FindFiles, RealFolderListSkipsVersionControlFolders)
{
  TempDir d;
  d.put("res/a.nut");
  d.put("res/b.txt");
  d.put("res/deep/c.nut");
  d.put("res/.git/d.nut");
  d.put("res/CVS/e.nut");
  d.put("res/.svn/f.nut");
  ScopedBasePaths bp({d.withSlash()});
  DynTab<SimpleString> flat, deep;
  // The three flags select images, real folders and descent into subfolders, in that order.
  EXPECT_EQ(find_files_in_folder(flat, "res", ".nut", false, true, false), 1);
  EXPECT_EQ(sorted(flat), (std::vector<std::string>{"res/a.nut"}));
  // The .git, CVS and .svn folders hold matching .nut files too, so a count of 2 shows that they
  // were not entered.
  EXPECT_EQ(find_files_in_folder(deep, "res", ".nut", false, true, true), 2);
  EXPECT_EQ(sorted(deep), (std::vector<std::string>{"res/a.nut", "res/deep/c.nut"}));
}

TEST(FindFiles, CurrentFolderWhenTheFolderIsEmpty)
{
  TempDir d;
  d.put("top.blk");
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
  ASSERT_EQ(chdir(d.path.c_str()), 0);
  ScopedBasePaths bp({""});
  DynTab<SimpleString> list;
  int n = find_files_in_folder(list, "", ".blk", false, true, false);
  // The old working folder is restored before the results are checked and before the temporary
  // folder goes away.
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(sorted(list), (std::vector<std::string>{"./top.blk"}));
}

TEST(FindFiles, ImageListsFollowMountPaths)
{
  FakeImages images;
  images.add("", {{"gui/a.blk", ""}, {"gui/sub/b.blk", ""}, {"gui/c.css", ""}, {"top.blk", ""}});
  images.add("ui/", {{"gui/d.blk", ""}, {"x.blk", ""}});
  ScopedBasePaths bp({});
  DynTab<SimpleString> flat, deep, mounted, root;
  // The folder and the extension match without regard to case, and the result carries the spelling
  // in the image.
  EXPECT_EQ(find_files_in_folder(flat, "GUI", ".BLK", true, false, false), 1);
  EXPECT_EQ(sorted(flat), (std::vector<std::string>{"gui/a.blk"}));
  // gui/d.blk of the second image is not listed, because its mount path makes it ui/gui/d.blk.
  EXPECT_EQ(find_files_in_folder(deep, "gui", ".blk", true, false, true), 2);
  EXPECT_EQ(sorted(deep), (std::vector<std::string>{"gui/a.blk", "gui/sub/b.blk"}));
  // The folder is the mount path itself. An empty extension accepts any file, and gui/d.blk is
  // left out because it lies one folder deeper.
  EXPECT_EQ(find_files_in_folder(mounted, "ui", "", true, false, false), 1);
  EXPECT_EQ(sorted(mounted), (std::vector<std::string>{"ui/x.blk"}));
  // ui/x.blk does not count as a root file, since its mount path puts it in a folder.
  EXPECT_EQ(find_files_in_folder(root, "", ".blk", true, false, false), 1);
  EXPECT_EQ(sorted(root), (std::vector<std::string>{"top.blk"}));

  DynTab<SimpleString> found;
  EXPECT_EQ(find_file_in_vromfs(found, "D.BLK"), 1);
  // Searching by bare file name covers all folders of both images. Results are appended while the
  // return value counts only the new ones, so the list ends with two names.
  EXPECT_EQ(find_file_in_vromfs(found, "a.blk"), 1);
  EXPECT_EQ(sorted(found), (std::vector<std::string>{"gui/a.blk", "ui/gui/d.blk"}));
}
