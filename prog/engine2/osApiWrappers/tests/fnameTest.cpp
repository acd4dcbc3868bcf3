// Name normalisation, splitting, case-insensitive comparison and the wildcard matcher.
#include <osApiWrappers/directory.h>
#include <osApiWrappers/findFiles.h>
#include <osApiWrappers/localConv.h>

#include <gtest/gtest.h>

#include <string>

namespace
{
// The function edits its argument in place, so the literal is copied into a writable buffer first.
std::string simplified(const char *in)
{
  char buf[ZARVO_MAX_PATH];
  snprintf(buf, sizeof(buf), "%s", in);
  zd_simplify_fname_c(buf);
  return buf;
}
} // namespace

// A parent step cancels a real directory before it and nothing else: a/../../b loses the a and
// keeps ../b, and /../a stays whole because the root has no parent to drop. A step removed at the
// end leaves the slash before it, so dir/sub/.. becomes dir/.
TEST(FnameSimplify, Table)
{
  const char *const cases[][2] = {
      {" \t\"a\\b\\..\\c\"\r\n ", "a/c"}, // quotes, blanks, backslashes and a parent step
      {"./x/./y", "x/y"},
      {"a/b/../../c", "c"},
      {"../a", "../a"},
      {"c:./d", "c:d"},
      {"", ""},
      {" ", ""},
      {"\\\\server\\share", "\\/server/share"}, // the first character stays a backslash
      {"a//b///c", "a/b/c"},
      {"a/.", "a/"},
      {"./././f", "f"},
      {"./", ""},
      {".", "."},
      {"a/../../b", "../b"},
      {"../../x/..", "../../"},
      {"x/../..", ".."},
      {"/a/../b", "/b"},
      {"/../a", "/../a"},
      {"c:x/../y", "c:y"},
      {"a/./b/../c", "a/c"},
      {"dir/sub/..", "dir/"},
      {"\" spaced \"", "spaced"},
      {"a\"b", "a\"b"}, // a lone quote stays
      {"ab/..c", "ab/..c"},
  };
  for (auto &c : cases) EXPECT_EQ(simplified(c[0]), c[1]) << "'" << c[0] << "'";
  // Null must simply be accepted; there is no result to check.
  zd_simplify_fname_c(nullptr);
}

// Both slash kinds separate, and the last one of either kind counts. The functions differ on
// finding nothing: name and extension come back as null, while a location comes back as an empty
// string.
TEST(FnameSplit, Parts)
{
  EXPECT_STREQ(zd_get_fname("a\\b/c"), "c");
  EXPECT_STREQ(zd_get_fname("a/b\\c"), "c");
  EXPECT_STREQ(zd_get_fname("plain.txt"), "plain.txt");
  EXPECT_EQ(zd_get_fname(""), nullptr);
  EXPECT_EQ(zd_get_fname(nullptr), nullptr);
  EXPECT_STREQ(zd_get_fname_ext("dir/file.tar.gz"), ".gz");
  // The dot belongs to the directory, so the file has no extension.
  EXPECT_EQ(zd_get_fname_ext("dir.d/file"), nullptr);
  EXPECT_EQ(zd_get_fname_ext(""), nullptr);

  char buf[ZARVO_MAX_PATH];
  // The location is simplified as well as split: backslashes are turned and the ./ step is gone.
  EXPECT_STREQ(zd_get_fname_location(buf, "a\\b/./c.txt"), "a/b/");
  EXPECT_STREQ(zd_get_fname_location(buf, "c:file"), "c:");
  EXPECT_STREQ(zd_get_fname_location(buf, "file"), "");

  EXPECT_STREQ(zd_get_fname_without_path_and_ext(buf, sizeof(buf), "x/y/name.blk"), "name");
  EXPECT_STREQ(zd_get_fname_without_path_and_ext(buf, sizeof(buf), "x.d/name"), "name");
  EXPECT_STREQ(zd_get_fname_without_path_and_ext(buf, 5, "abcdefgh.txt"), "abcd"); // cut to n-1
  EXPECT_EQ(zd_get_fname_without_path_and_ext(buf, sizeof(buf), ""), nullptr);

  // The function is given no buffer size, so the caller must leave room for one more character. A
  // backslash already counts as a closing slash, and an empty name stays empty instead of becoming
  // the root.
  char s1[8] = "a/b", s2[8] = "a\\", s3[8] = "";
  zd_append_slash_c(s1);
  zd_append_slash_c(s2);
  zd_append_slash_c(s3);
  EXPECT_STREQ(s1, "a/b/");
  EXPECT_STREQ(s2, "a\\");
  EXPECT_STREQ(s3, "");
}

TEST(CaseTables, AsciiFoldingHoldsBeforeStartUpBuildsTheTables)
{
  // No zd_init_local_conv here: under CTest each test runs in a process of
  // its own, so this sees the tables as static initialisation left them.
  EXPECT_EQ(zd_stricmp("MiXeD", "mixed"), 0);
  // Tables still full of zeros would fold every byte to the same value and make all strings equal.
  // This check and the next would catch that.
  EXPECT_LT(zd_stricmp("abc", "abd"), 0);
  EXPECT_NE(zd_stricmp("x", "y"), 0);
  EXPECT_EQ(zd_charlwr('Q'), 'q');
}

TEST(CaseTables, CompareThroughTheEngineTables)
{
  zd_init_local_conv();
  // Without folding, 'a' (97) sorts after 'A' (65) and the result would be positive. The order has
  // to come from the folded c and d.
  EXPECT_LT(zd_stricmp("abc", "ABD"), 0);
  EXPECT_EQ(zd_stricmp("MiXeD", "mixed"), 0);
  EXPECT_GT(zd_stricmp("abc", "ab"), 0);
  // The first three characters match after folding; the fourth, X against Y, counts only when the
  // limit reaches it. A limit of 0 compares nothing and is equal.
  EXPECT_EQ(zd_strnicmp("abcX", "ABCY", 3), 0);
  EXPECT_NE(zd_strnicmp("abcX", "ABCY", 4), 0);
  EXPECT_EQ(zd_strnicmp("a", "b", 0), 0);
  // Bytes 128..255 compare unchanged: no locale folds them.
  EXPECT_NE(zd_stricmp("\xE4", "\xC4"), 0);
  EXPECT_EQ(zd_charupr(0xE4), 0xE4);
  EXPECT_EQ(zd_charupr('q'), 'Q');
  EXPECT_EQ(zd_charlwr('Q'), 'q');
  EXPECT_EQ(zd_memicmp("ab\0c", "AB\0C", 4), 0); // terminators included
  EXPECT_NE(zd_memicmp("ab\0c", "AB\0D", 4), 0);
  char up[] = "a1_z\xE9";
  EXPECT_STREQ(zd_strupr(up), "A1_Z\xE9");
  EXPECT_STREQ(zd_strlwr(up), "a1_z\xE9");
  EXPECT_EQ(zd_strupr(nullptr), nullptr);

  // Names are simplified before the comparison, so separators and parent steps do not matter. Two
  // nulls are equal, but a null never equals a name.
  EXPECT_TRUE(zd_fname_equal("Dir\\Sub/../File.BLK", "dir/file.blk"));
  EXPECT_FALSE(zd_fname_equal("a/b", "a/c"));
  EXPECT_TRUE(zd_fname_equal(nullptr, nullptr));
  EXPECT_FALSE(zd_fname_equal("a", nullptr));

  const char *entries[] = {"Alpha", "beta", "GAMMA"};
  // The entry is passed as a pointer to the string pointer, the form in which bsearch and qsort
  // hand over the elements of such an array.
  EXPECT_EQ(zd_stricmp_text_entry("BETA", &entries[1]), 0);
  EXPECT_LT(zd_stricmp_entries(&entries[0], &entries[2]), 0);
}

// A star takes any run, even an empty one, and a question mark exactly one character. Case
// matters, unlike in the name comparison, and brackets are plain characters. "*an?" on "banana"
// needs a second try: the first "an" leaves "na" over, the second one fits to the end.
TEST(Wildcard, Table)
{
  struct Case
  {
    const char *mask, *name;
    bool fit;
  };
  const Case cases[] = {
      {"*.blk", "a.blk", true},
      {"a?c", "abc", true},
      {"a?", "a", false},
      {"*.BLK", "a.blk", false},
      {"", "", true},
      {"", "a", false},
      {"***", "", true},
      {"***", "anything", true},
      {"*", "x.y.z", true},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},
      {"*a", "banana", true},
      {"*an?", "banana", true},
      {"*ax", "banana", false},
      {"[ab]", "a", false},
      {"[ab]", "[ab]", true},
      {"?", "", false},
      {"abc", "abcd", false},
      {"abc*", "abc", true},
      {"*?*?", "ab", true},
      {"*?*?", "a", false},
      {"f*.t?t", "file.txt", true},
  };
  for (const Case &c : cases) EXPECT_EQ(wildcardfit(c.mask, c.name), c.fit) << c.mask << " ~ " << c.name;
}
