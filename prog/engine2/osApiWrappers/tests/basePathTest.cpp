// Base paths: duplicates, order, the 48-slot limit and pool compaction.
#include <osApiWrappers/basePath.h>
#include <osApiWrappers/localConv.h>

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
// Ends at the first null entry or at the array limit, because a full list has no null to stop at.
// The texts are copied, so a result stays valid when the pool is changed later.
std::vector<std::string> list()
{
  std::vector<std::string> r;
  for (int i = 0; i < ZAR_MAX_BASE_PATHS && zf_base_path[i]; i++) r.push_back(zf_base_path[i]);
  return r;
}

struct BasePaths : testing::Test
{
  void SetUp() override
  {
    zd_init_local_conv();
    // The list is global, so entries left by another test would shift the order and use up slots.
    zd_clear_base_paths();
  }
  void TearDown() override { zd_clear_base_paths(); }
};
} // namespace

TEST_F(BasePaths, DuplicatesAndOrder)
{
  EXPECT_EQ(zd_add_base_path(nullptr), 0);
  EXPECT_NE(zd_add_base_path("a/"), 0);
  EXPECT_EQ(zd_add_base_path("A/"), 0) << "compared case-insensitively";
  EXPECT_NE(zd_add_base_path("b/", true), 0);
  // An empty text is a real entry, unlike null. list() keeps it because it tests the pointer and
  // not the text.
  EXPECT_NE(zd_add_base_path(""), 0);
  EXPECT_EQ(list(), (std::vector<std::string>{"b/", "a/", ""}));
  // The returned text has the spelling that was stored, not that of the argument.
  EXPECT_STREQ(zd_remove_base_path("B/"), "b/");
  EXPECT_EQ(zd_remove_base_path("zzz/"), nullptr);
  EXPECT_EQ(list(), (std::vector<std::string>{"a/", ""}));
  zd_dump_base_paths();
}

TEST_F(BasePaths, FullListRefusesBothForms)
{
  for (int i = 0; i < ZAR_MAX_BASE_PATHS; i++) ASSERT_NE(zd_add_base_path(("p" + std::to_string(i) + "/").c_str()), 0);
  EXPECT_EQ(zd_add_base_path("x/"), 0);
  EXPECT_EQ(zd_add_base_path("y/", true), 0);
  EXPECT_EQ(list().size(), 48u);
  EXPECT_EQ(list().front(), "p0/");
}

TEST_F(BasePaths, RemovalGarbageIsCompactedWhenThePoolFills)
{
  const std::string big(1500, 'x');
  // Each text takes 1502 characters and a terminator. Two use 3006 bytes of the pool, and a third
  // would bring that to 4509.
  ASSERT_NE(zd_add_base_path((big + "1/").c_str()), 0);
  ASSERT_NE(zd_add_base_path((big + "2/").c_str()), 0);
  // A third text of this size no longer fits the 4096-byte pool.
  EXPECT_EQ(zd_add_base_path((big + "3/").c_str()), 0);
  EXPECT_EQ(list().size(), 2u);

  // Removal leaves the text in the pool. The next add may overwrite it, so `removed` has to be
  // compared before that.
  const char *removed = zd_remove_base_path((big + "1/").c_str());
  ASSERT_NE(removed, nullptr);
  EXPECT_EQ(std::string(removed), big + "1/") << "readable until the next compaction";
  EXPECT_NE(zd_add_base_path((big + "3/").c_str(), true), 0);
  // The surviving entry must still read correctly after its text was moved by the compaction.
  EXPECT_EQ(list(), (std::vector<std::string>{big + "3/", big + "2/"}));
}
