// String editing, formatting, search and replacement, and SimpleString.
#include <util/str.h>
#include <util/simpleString.h>
#include <osApiWrappers/localConv.h>

#include <testSupport/assertRecorder.h>

#include <gtest/gtest.h>

#include <stdarg.h>

using testsupport::AssertRecorder;

namespace
{
String from(const char *s)
{
  return String(s);
}

// A va_list can be made only inside a variadic function, so these wrappers let the tests call the
// va_list forms with plain arguments.
int cv(String &s, int hint, const char *fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  int r = s.cvprintf(hint, fmt, ap);
  va_end(ap);
  return r;
}
int cva(String &s, int hint, const char *fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  int r = s.cvaprintf(hint, fmt, ap);
  va_end(ap);
  return r;
}
int cvpos(String &s, int pos, const char *fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  int r = s.cvprintf(pos, 0, fmt, ap);
  va_end(ap);
  return r;
}
} // namespace

TEST(String, EmptyAndUnbuffered)
{
  String s;
  EXPECT_EQ(s.size(), 0);
  // Without a buffer the size is 0, yet str() gives a valid empty text, so callers need no null
  // check.
  EXPECT_STREQ(s.str(), "");
  EXPECT_EQ(s.length(), 0);
  EXPECT_EQ(s.append("x", 0), -1); // nothing to append to a String without a buffer
  EXPECT_EQ(s.getMem(), strmem);
  s = "ab";
  EXPECT_EQ(s.size(), 3); // the count includes the terminator
  // Appending nothing returns the position where text would have gone, here the length 2, in
  // contrast to -1 without a buffer.
  EXPECT_EQ(s.append("x", 0), 2);
}

TEST(String, InsertAndAppend)
{
  struct Case
  {
    const char *text;
    int pos;
    const char *ins;
    int len;
    const char *want;
    int want_ret;
  };
  // Positions are clamped to the text, and the one used is returned: -5 becomes 0 and 99 becomes
  // 2. The length limits the source, so "xyz" with 2 gives "xy", and a null source inserts that
  // many spaces.
  const Case cases[] = {
      {"ab", -5, "x", 1, "xab", 0},     {"ab", 99, "x", 1, "abx", 2}, {"ab", 1, "xyz", 2, "axyb", 1},
      {"ab", 1, nullptr, 2, "a  b", 1}, {"", 0, "new", 3, "new", 0},  {"ab", 0, "x", 0, "ab", 0},
  };
  for (const Case &c : cases)
  {
    // The empty case starts from a String without a buffer, so insertion must also work when
    // nothing is allocated.
    String s = c.text[0] ? from(c.text) : String();
    EXPECT_EQ(s.insert(c.pos, c.ins, c.len), c.want_ret) << c.want;
    EXPECT_STREQ(s.str(), c.want);
  }
  String s("ab");
  EXPECT_EQ(s.append(nullptr, 3), 2);
  EXPECT_STREQ(s.str(), "ab   ");
  EXPECT_EQ(s.capacity() % 8, 0); // edits grow in steps of 8
  s.append(s.str(), 2);           // its own text as the source
  EXPECT_STREQ(s.str(), "ab   ab");
  // The source lies behind the insertion point, so making room moves it by two. The "ab" from
  // offset 5 must still be what lands at 1.
  s.insert(1, s.str() + 5, 2);
  EXPECT_STREQ(s.str(), "aabb   ab");
}

TEST(String, FormatsThroughTypedArguments)
{
  String f(0, "%d-%s", 42, "x");
  EXPECT_STREQ(f.str(), "42-x");
  EXPECT_EQ(f.getMem(), strmem);

  String s(tmpmem);
  s = "abc";
  EXPECT_EQ(s.ctor_vprintf(0, "abc", nullptr, 0), 3); // moves the buffer to strmem first
  EXPECT_EQ(s.getMem(), strmem);

  EXPECT_EQ(s.printf(0, "%s/%s", "dir", "file"), 8);
  EXPECT_STREQ(s.str(), "dir/file");
  // Returns the number of characters added, 4, not the new length. The size of 13 is 12 characters
  // and the terminator.
  EXPECT_EQ(s.aprintf(0, ".%s", "blk"), 4);
  EXPECT_STREQ(s.str(), "dir/file.blk");
  EXPECT_EQ(s.size(), 13);
  // Both arguments point into the buffer that receives the result, so they must be read before it
  // is overwritten. Offset 4 skips "dir/".
  s.printf(0, "[%s|%s]", s, s.str() + 4); // arguments inside the String itself
  EXPECT_STREQ(s.str(), "[dir/file.blk|file.blk]");
  s.aprintf(0, "%s", s);
  EXPECT_STREQ(s.str(), "[dir/file.blk|file.blk][dir/file.blk|file.blk]");

  const ZarvoSafeArg a[] = {7};
  String p("ab");
  // The first number is the insertion position and the second the size hint. The return value
  // counts the three inserted characters.
  EXPECT_EQ(p.vprintf(1, 0, "<%d>", a, 1), 3);
  EXPECT_STREQ(p.str(), "a<7>b");
}

TEST(String, FormatsThroughVaList)
{
  String s;
  // The result has 9 + 1 + 5 = 15 characters against a hint of 4. A second formatting pass needs
  // an argument list that the first has not used up.
  EXPECT_EQ(cv(s, 4, "%s=%d", "long name", 12345), 15); // the hint is too small: formatted again
  EXPECT_STREQ(s.str(), "long name=12345");
  EXPECT_EQ(s.size(), 16);
  EXPECT_EQ(cva(s, 2, "%c", '!'), 1);
  EXPECT_STREQ(s.str(), "long name=12345!");
  // A negative position is clamped to the start, as it is for insert.
  EXPECT_EQ(cvpos(s, -3, "%d:", 9), 2);
  EXPECT_STREQ(s.str(), "9:long name=12345!");
  EXPECT_EQ(cv(s, 64, "%s", "short"), 5);
  EXPECT_STREQ(s.str(), "short");
  // A generous hint is kept as capacity, even though "short" needs six bytes.
  EXPECT_GE(s.capacity(), 64);
}

TEST(String, CaseThroughTheEngineTables)
{
  zd_init_local_conv();
  String s("MiXed \xC4\xE9");
  EXPECT_STREQ(s.toLower().str(), "mixed \xC4\xE9"); // bytes above 127 stay
  EXPECT_STREQ(s.toUpper().str(), "MIXED \xC4\xE9");
  String e;
  EXPECT_STREQ(e.toUpper().str(), "");
}

TEST(String, PrefixSuffixFind)
{
  EXPECT_TRUE(from("abc").prefix(""));
  EXPECT_TRUE(from("abc").prefix("ab"));
  EXPECT_FALSE(from("ab").prefix("abc"));
  EXPECT_TRUE(from("abc").suffix(""));
  EXPECT_TRUE(String().suffix(""));
  EXPECT_TRUE(from("abc").suffix("bc"));
  EXPECT_FALSE(from("bc").suffix("abc"));
  EXPECT_TRUE(String().prefix(nullptr));

  String s("a/b/c.txt");
  EXPECT_EQ(s.find("b/"), s.str() + 2);
  // Results point into the text itself, so they hold only until the String is edited. The slashes
  // are at offsets 1 and 3.
  EXPECT_EQ(s.find("/", s.str() + 2), s.str() + 3);
  EXPECT_EQ(s.find("zz"), nullptr);
  EXPECT_EQ(s.find('/'), s.str() + 1);
  EXPECT_EQ(s.find('/', nullptr, false), s.str() + 3);
  // Searching backwards excludes the starting character: from the slash at 3 the result is the one
  // at 1. A null start means the end of the text.
  EXPECT_EQ(s.find('/', s.str() + 3, false), s.str() + 1);
  EXPECT_EQ(s.find('q', nullptr, false), nullptr);
  {
    // A backward search for a text fails a check, which is recorded here so that the test goes on
    // and can look at the result.
    AssertRecorder checks;
    EXPECT_EQ(s.find("/", nullptr, false), s.str() + 1); // searched forward all the same
    EXPECT_EQ(checks.conds(), std::vector<std::string>{"forward==true"});
    EXPECT_EQ(checks.entries()[0].file, "prog/engine2/baseUtil/strImpl");
  }
  EXPECT_EQ(String().find('a'), nullptr);
}

TEST(String, Replace)
{
  struct Case
  {
    const char *text, *old, *with, *want;
    bool all;
  };
  // Matching runs from left to right without overlap, so "aaa" gives "ba". In "xaab" the first "a"
  // begins a false match and must not hide the real one after it. An empty search text changes
  // nothing, and replace() also changes both matches in "{a}{a}".
  const Case cases[] = {
      {"abab", "ab", "X", "XX", true}, {"{a}{a}", "{a}", "1", "11", false}, {"xaab", "ab", "-", "xa-", false},
      {"aaa", "aa", "b", "ba", true},  {"abc", "", "z", "abc", true},       {"abc", "b", "", "ac", true},
      {"ab", "ab", "", "", true},      {"abc", "x", "y", "abc", false},     {"a.b.c", ".", "::", "a::b::c", true},
  };
  for (const Case &c : cases)
  {
    String s(c.text);
    c.all ? s.replaceAll(c.old, c.with) : s.replace(c.old, c.with);
    EXPECT_STREQ(s.str(), c.want) << c.text << " " << c.old;
  }
  String gone("ab");
  gone.replaceAll("ab", "");
  // The size is 0 and not 1, so no lone terminator is left behind.
  EXPECT_EQ(gone.size(), 0); // an empty result leaves no text at all
}

TEST(SimpleString, OwnsACopyOrNothing)
{
  // The objects live in an inner block, so they are destroyed before the blocks are counted again;
  // a copy or moved buffer not freed would raise the count.
  ZarMemStatSnapshot before = zar_get_mem_stat_snapshot();
  {
    SimpleString a("path/x"), e(""), c(a);
    EXPECT_TRUE(e.empty());
    EXPECT_STREQ(e.str(), "");
    EXPECT_NE(c.str(), a.str());
    EXPECT_TRUE(c == "path/x");
    a = "other";
    // The move hands over the text and leaves the source empty but usable, so it can be destroyed
    // without freeing the text a second time.
    SimpleString m(std::move(a));
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(m.length(), 5);
    String f(0, "%s+%s", m, c);
    EXPECT_STREQ(f.str(), "other+path/x");
  }
  EXPECT_EQ(zar_get_mem_stat_snapshot().blocksNow, before.blocksNow);
}
