// Path normalisation and path algebra.
#include "koFs.h"
#include "koPath.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
std::vector<std::string> texts(const std::vector<KoPath> &paths)
{
  std::vector<std::string> out;
  for (const KoPath &p : paths) out.push_back(p.str());
  return out;
}
} // namespace

TEST(KoPathTest, Normalisation)
{
  const std::string home = KoFs::getHomeDir().str();
  ASSERT_FALSE(home.empty());
  struct Case
  {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"/", "/"},
      {"//", "/"},
      {"./", "."},
      {"./a", "a"},
      {"././a", "./a"},
      {".//a", ".//a"}, // stays relative
      {"./a/", "a"},
      {"a\\b\\", "a/b"},
      {"a//", "a/"},
      {"a//b", "a//b"},
      {"~", home},
      {"~/x", home + "//x"},
      {"~x", home + "/x"},
      {"a/~x", "a/~x"},
  };
  for (const Case &c : cases)
  {
    EXPECT_EQ(KoPath(c.in).str(), c.out) << c.in;
    KoPath assigned;
    assigned = c.in;
    EXPECT_EQ(assigned.str(), c.out) << c.in;
  }
  // Copies keep the text as it is; == compares without normalising.
  KoPath a("a/");
  EXPECT_TRUE(a == std::string("a"));
  EXPECT_FALSE(a == std::string("a/"));
  EXPECT_EQ(KoPath("a\\b").unify(), "a/b");
  EXPECT_EQ(KoPath("a/b").root().str(), "/");
}

TEST(KoPathTest, Parts)
{
  struct Case
  {
    std::string path, file, base, shift, ext, noExt;
    bool full;
  } cases[] = {
      {"", "", "", "", "", "", false},
      {"/", "", "/", "", "", "/", true},
      {"/a", "a", "/", "a", "", "/a", true},
      {"/a/b", "b", "/a", "a/b", "", "/a/b", true},
      {"a/b/c", "c", "a/b", "b/c", "", "a/b/c", false},
      {"a/b.txt", "b.txt", "a", "b.txt", "txt", "a/b", false},
      {"b.txt", "b.txt", "", "", "txt", "b", false},
      {"a/b.tar.gz", "b.tar.gz", "a", "b.tar.gz", "gz", "a/b.tar", false},
      {"dir/.hidden", ".hidden", "dir", ".hidden", "hidden", "dir", false},
      {".profile", ".profile", "", "", "", ".profile", false},
      {"dir.d/file", "file", "dir.d", "file", "", "dir.d/file", false},
      {"a/b.", "b.", "a", "b.", "", "a/b", false},
      {"name", "name", "", "", "", "name", false},
      // A component that begins with "~" is a name, never the home folder.
      {"a/~b.txt", "~b.txt", "a", "~b.txt", "txt", "a/~b", false},
  };
  for (const Case &c : cases)
  {
    KoPath p(c.path);
    EXPECT_EQ(p.file().str(), c.file) << c.path;
    EXPECT_EQ(p.base().str(), c.base) << c.path;
    EXPECT_EQ(p.shift().str(), c.shift) << c.path;
    EXPECT_EQ(p.ext(), c.ext) << c.path;
    EXPECT_EQ(p.noExt().str(), c.noExt) << c.path;
    EXPECT_EQ(p.full(), c.full) << c.path;
  }
}

TEST(KoPathTest, SetExtAndPopSlash)
{
  struct Case
  {
    std::string path, ext, out;
  } cases[] = {
      {"a/b.txt", "bin", "a/b.bin"}, {"a/b.txt", ".bin", "a/b.bin"},      {"a/b.txt", "", "a/b."},
      {"a/b", "x", "a/b.x"},         {"dir.d/file", "x", "dir.d/file.x"}, {"a/b.txt", "x/", "a/b.x/"}, // not normalised again
  };
  for (const Case &c : cases)
  {
    KoPath p(c.path);
    EXPECT_EQ(p.setExt(c.ext).str(), c.out) << c.path << " " << c.ext;
  }
  KoPath p("a//");
  p.popSlash();
  EXPECT_EQ(p.str(), "a");
  KoPath empty;
  empty.popSlash();
  EXPECT_EQ(empty.str(), "");
}

TEST(KoPathTest, Joining)
{
  const std::string home = KoFs::getHomeDir().str();
  struct Case
  {
    std::string path, text, combined, prepended;
  } cases[] = {
      {"a", "b", "a/b", "b/a"},
      {"a", "/b", "a//b", "/b/a"},
      {"", "b", "b", "b"},
      {"a/", "b/", "a/b", "b/a"},
      {"a", "", "a", "a"},
      {"/", "x", "/x", "x/"},
      {"", "~/x", home + "//x", home + "//x"},
      {"a", "~/x", "a/~/x", home + "//x/a"},
      {"x", "./", "x/.", "x"},
  };
  for (const Case &c : cases)
  {
    KoPath p(c.path);
    EXPECT_EQ(KoPath::combine(p, c.text).str(), c.combined) << c.path << " + " << c.text;
    KoPath appended(p);
    EXPECT_EQ(appended.append(c.text).str(), c.combined) << c.path << " + " << c.text;
    KoPath prepended(p);
    EXPECT_EQ(prepended.prepend(c.text).str(), c.prepended) << c.text << " + " << c.path;
  }
}

TEST(KoPathTest, SimplifyRelativeTree)
{
  struct Simplify
  {
    std::string in, out;
  } simplifyCases[] = {
      {"", ""},     {"/", "/"},           {"/a/./b/../c", "/a/c"}, {"a/b/../../c", "c"}, {"a/./b", "a/b"},
      {"/..", "/"}, {"/a/../../b", "/b"}, {"a//b", "a//b"},        {"..", ".."},         {"a/../../b", "../b"},
  };
  for (const Simplify &c : simplifyCases)
  {
    KoPath p(c.in);
    EXPECT_EQ(p.simplify().str(), c.out) << c.in;
  }

  struct Relative
  {
    std::string path, base, out;
  } relativeCases[] = {
      {"/a/b/c", "/a", "b/c"}, {"/a/b", "/a/c/d", "../../b"}, {"/a/b", "/a/b", ""},
      {"a/b", "", "a/b"},      {"/a/~x", "/a", "~x"},         {"/x/y", "/a", "../x/y"},
  };
  for (const Relative &c : relativeCases)
  {
    EXPECT_EQ(KoPath::relative(KoPath(c.path), KoPath(c.base)).str(), c.out) << c.path << " from " << c.base;
    KoPath p(c.path);
    EXPECT_EQ(p.relative(KoPath(c.base)).str(), c.out);
  }

  using Texts = std::vector<std::string>;
  EXPECT_EQ(texts(KoPath("/a/b").tree()), (Texts{"/", "/a", "/a/b"}));
  EXPECT_EQ(texts(KoPath("a/b/c").tree()), (Texts{"a", "a/b", "a/b/c"}));
  EXPECT_EQ(texts(KoPath("/").tree()), (Texts{"/"}));
  EXPECT_EQ(texts(KoPath("a//b").tree()), (Texts{"a", "a", "a/b"}));
  EXPECT_EQ(texts(KoPath("").tree()), (Texts{""}));
}

TEST(KoPathTest, MatchAndOrder)
{
  struct Case
  {
    std::string path, pattern;
    bool match;
  } cases[] = {
      {"a/b/c.tmp", "*.tmp", true}, // "*" crosses "/"
      {"a/.hidden", "*hidden", true}, {"x.bin", "?.bin", true},
      {"x.bin", "[a-w].bin", false},  {"a\\b", "a/b", true}, // both sides normalised
      {"a/b", "a/c", false},
  };
  for (const Case &c : cases) EXPECT_EQ(KoPath(c.path).match(c.pattern), c.match) << c.path << " ~ " << c.pattern;

  EXPECT_TRUE(KoPath("a") < KoPath("a/b"));
  EXPECT_TRUE(KoPath("a/b") < KoPath("a\xC3"));
  EXPECT_FALSE(KoPath("b") < KoPath("a"));
  EXPECT_EQ(KoPath::literal("a\\~b/").str(), "a\\~b/");
}
