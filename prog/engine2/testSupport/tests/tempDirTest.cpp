// Temporary folders: distinct while nested, shared with a death-test child by
// depth, and removed whole even below a folder without permissions.
#include <testSupport/tempDir.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <stdlib.h>
#include <sys/stat.h>

using testsupport::read_file;
using testsupport::TempDir;

TEST(TempDir, NestedFoldersDifferAndAreRemovedWithTheirContents)
{
  std::string outerPath, innerPath;
  {
    TempDir outer;
    outerPath = outer.path;
    {
      TempDir inner;
      innerPath = inner.path;
      EXPECT_NE(inner.path, outer.path);
      std::string f = inner.put("a/b/c.txt", "deep");
      EXPECT_EQ(f, inner.path + "/a/b/c.txt");
      EXPECT_EQ(read_file(f), "deep");
      // A folder the owner may not enter or write is still removed.
      ASSERT_EQ(chmod((inner.path + "/a/b").c_str(), 0), 0);
    }
    EXPECT_FALSE(std::filesystem::exists(innerPath));
    EXPECT_TRUE(std::filesystem::is_directory(outerPath));
    EXPECT_EQ(outer.withSlash(), outer.path + "/");
    EXPECT_EQ(read_file(outer.file("missing")), "");
  }
  EXPECT_FALSE(std::filesystem::exists(outerPath));
}

TEST(TempDir, DeathTestChildWritesIntoTheParentsFolders)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir first{TempDir::WithDeathTestChildren}, second{TempDir::WithDeathTestChildren};
  EXPECT_EXIT(
      {
        first.put("from-child.txt", "1");
        second.put("from-child.txt", "2");
        exit(0);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EQ(read_file(first.file("from-child.txt")), "1");
  EXPECT_EQ(read_file(second.file("from-child.txt")), "2");
}
