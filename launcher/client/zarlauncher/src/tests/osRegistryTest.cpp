// The emulated registry in "registry.blk".
#include "osLinux.h"

#include "launcherFolder.h"

#include <ioSys/dataBlock.h>
#include <testSupport/logRecorder.h>

#include <gtest/gtest.h>

using launchertest::LauncherFolder;

namespace
{
const char KEY[] = "Software\\Torvex\\Default";

// Parses the file anew, so a check through it sees what reached the disk and not the registry's
// tree in memory.
DataBlock saved(const LauncherFolder &folder)
{
  DataBlock b;
  EXPECT_TRUE(b.load(folder.file("registry.blk").c_str()));
  return b;
}
} // namespace

TEST(Registry, FirstReadCreatesNoFileFirstWriteDoes)
{
  LauncherFolder folder;
  EXPECT_STREQ(os::get_reg_string(KEY, "language", "dflt"), "dflt");
  EXPECT_EQ(os::get_reg_int(KEY, "UpdateCookie", -1), -1);
  EXPECT_FALSE(folder.exists("registry.blk"));
  EXPECT_TRUE(os::set_reg_string(KEY, "language", "German"));
  EXPECT_TRUE(folder.exists("registry.blk"));
  // A finished save leaves no temporary file beside the real one.
  EXPECT_FALSE(folder.exists("registry.blk.tmp"));
  EXPECT_STREQ(os::get_reg_string(KEY, "language", "dflt"), "German");
  EXPECT_STREQ(saved(folder).getBlockByName(KEY)->getStr("language", ""), "German");
}

TEST(Registry, ValuesByType)
{
  LauncherFolder folder;
  // 4294967303, too large for 32 bits: cut to an int it would read as 7.
  const int64_t big = (int64_t(1) << 32) + 7;
  ASSERT_TRUE(os::set_reg_int(KEY, "zero", 0));
  ASSERT_TRUE(os::set_reg_int(KEY, "n", 42));
  ASSERT_TRUE(os::set_reg_int64(KEY, "big", big));
  ASSERT_TRUE(os::set_reg_string(KEY, "s", "text"));
  struct Case
  {
    const char *name;
    int asInt;
    int64_t asInt64;
    const char *asString;
  } cases[] = {
      {"zero", -1, -1, "d"}, // a stored 0 reads as the default
      {"n", 42, -1, "d"},    // types never convert
      {"big", -1, big, "d"}, {"s", -1, -1, "text"}, {"absent", -1, -1, "d"},
  };
  // Each value is read through all three getters, and those of another type must give their
  // default: "n" is 42 as int, but -1 as int64 and "d" as string.
  for (const Case &c : cases)
  {
    EXPECT_EQ(os::get_reg_int(KEY, c.name, -1), c.asInt) << c.name;
    EXPECT_EQ(os::get_reg_int64(KEY, c.name, -1), c.asInt64) << c.name;
    EXPECT_STREQ(os::get_reg_string(KEY, c.name, "d"), c.asString) << c.name;
  }
  // A value keeps its type: setting another refuses.
  EXPECT_FALSE(os::set_reg_string(KEY, "n", "x"));
  EXPECT_EQ(os::get_reg_int(KEY, "n", -1), 42);
  // The tree is read once; values survive a fresh start of the process.
  os::reset_registry();
  // After the reset this value can only come from the file, which shows that all 64 bits were
  // saved.
  EXPECT_EQ(os::get_reg_int64(KEY, "big", -1), big);
}

TEST(Registry, KeysAndDeletion)
{
  LauncherFolder folder;
  // The read changes only the tree in memory; the write below then saves the whole tree, and this
  // key's empty block with it.
  EXPECT_EQ(os::get_reg_int("Absent\\Key", "v", 5), 5);
  ASSERT_TRUE(os::set_reg_int("With/Slash\\And\\Backslash", "v", 1));
  DataBlock b = saved(folder);
  EXPECT_NE(b.getBlockByName("Absent\\Key"), nullptr) << "a read adds the key's empty block";
  ASSERT_NE(b.getBlockByName("With/Slash\\And\\Backslash"), nullptr) << "a key path is one block name";
  // Neither kind of slash opens a nested block.
  EXPECT_EQ(b.getBlockByName("With"), nullptr);

  EXPECT_TRUE(os::reg_value_exists("With/Slash\\And\\Backslash", "v"));
  // Unlike a get, the existence query adds no block, so the key is still absent in the next check.
  EXPECT_FALSE(os::reg_value_exists("Nowhere", "v"));
  EXPECT_FALSE(os::reg_key_exists("Nowhere"));
  EXPECT_TRUE(os::delete_reg_value("With/Slash\\And\\Backslash", "v"));
  EXPECT_FALSE(os::reg_value_exists("With/Slash\\And\\Backslash", "v"));
  // The tree in memory stays, so a file found after the failed delete must have been written by
  // that delete.
  remove(folder.file("registry.blk").c_str());
  EXPECT_FALSE(os::delete_reg_value(KEY, "never"));
  EXPECT_TRUE(folder.exists("registry.blk")) << "a delete saves even when nothing was removed";
  // The key exists only because of the read at the start of the test.
  EXPECT_TRUE(os::delete_reg_key("Absent\\Key"));
  EXPECT_FALSE(os::reg_key_exists("Absent\\Key"));
}

TEST(Registry, AFileThatFailsToLoadIsKept)
{
  LauncherFolder folder;
  const std::string broken = "user{ value:i=1\n"; // unterminated block
  // Must be in place before the first registry call, since the tree is read once.
  folder.put("registry.blk", broken);
  testsupport::LogRecorder log;
  EXPECT_EQ(os::get_reg_int(KEY, "UpdateCookie", -1), -1);
  EXPECT_TRUE(log.hasText("Failed to load registry.blk"));
  ASSERT_TRUE(os::set_reg_int(KEY, "UpdateCookie", 7));
  // The new file replaces the unreadable one, whose bytes must survive unchanged in the backup.
  EXPECT_EQ(folder.read("registry.blk.bak"), broken);
  EXPECT_EQ(saved(folder).getBlockByName(KEY)->getInt("UpdateCookie", 0), 7);
}
