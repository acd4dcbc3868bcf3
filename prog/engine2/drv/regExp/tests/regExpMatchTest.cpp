// Searching, matching and replacing: the engine's own answers where they
// differ from POSIX and PCRE, group offsets, the bounds on backtracking.
#include <util/regExp.h>

#include <memory/memAlloc.h>
#include <testSupport/logRecorder.h>

#include <gtest/gtest.h>

#include <string>

namespace
{
// "-" when there is no match, else the matched offsets "start:end".
std::string search(const char *pattern, const char *attrs, const char *subject, int from = 0)
{
  RegExp re;
  EXPECT_TRUE(re.compile(pattern, attrs)) << pattern;
  if (!re.test(subject, from)) return "-";
  return std::to_string(re.matches[0].start) + ":" + std::to_string(re.matches[0].end);
}

std::string taken(char *s)
{
  std::string r = s;
  memfree_anywhere(s);
  return r;
}

TEST(RegExpMatch, SearchTable)
{
  const struct
  {
    const char *pattern, *attrs, *subject;
    int from;
    const char *want;
  } cases[] = {
      {"", nullptr, "abc", 0, "0:0"},
      {"", nullptr, "abc", 2, "2:2"},
      {"tex", "i", "my TeX", 0, "3:6"},
      {"_hq", "i", "wall_HQ", 0, "4:7"},
      // A greedy repetition stops before the first iteration after which the rest no longer matches.
      {"[ab]*a", nullptr, "aba", 0, "0:1"},
      {".*a", nullptr, "aXa", 0, "0:1"},
      {".*b", nullptr, "aab", 0, "0:3"},
      {"a*?b", nullptr, "aab", 0, "0:3"},
      {"x{2,1}", nullptr, "xxx", 0, "0:2"},
      {"x{2}", nullptr, "x", 0, "-"},
      {"[A-Z]", "i", "q", 0, "0:1"},
      {"[\\d]", nullptr, "d", 0, "-"},
      {"[^a]", nullptr, "a", 0, "-"},
      {"a$", "m", "a\nb", 0, "0:2"},
      {"a$", nullptr, "a\nb", 0, "-"},
      {"a$", nullptr, "ba", 0, "1:2"},
      {"\\b-", nullptr, "-x", 0, "0:1"},
      {"\\B", nullptr, "x", 0, "-"},
      {"\\B", nullptr, "xy", 0, "1:1"},
      {"\\Bb", nullptr, "ab", 0, "1:2"},
      {"^a", nullptr, "ba", 1, "-"},
      {"^b", "m", "a\nb", 0, "2:3"},
      {"^.*x", "m", "ab\ncx", 0, "3:5"},
      {"\xe9t\xe9", nullptr, "\xe9t\xe9", 0, "0:3"},
      {"[\xe9]", nullptr, "a\xe9", 0, "1:2"},
      // A leading run that failed is not tried again from inside it.
      {"[a-z]+_[0-9]+/", "i", "res/Menu_bg_12/x", 0, "9:15"},
      {"\\w+x", nullptr, "abcd x", 0, "-"},
      {"\\w+x", nullptr, "abcd ax", 0, "5:7"},
      {"a+b", nullptr, "aaacaab", 0, "4:7"},
      // First-character tests hold every byte a leading class or alternative may start with.
      {"(\xe9|x)", nullptr, "a\xe9", 0, "1:2"},
      {"([^a])", nullptr, "a\xe9", 0, "1:2"},
      {"(\\W)", nullptr, "ab\xff", 0, "2:3"},
      {"([a\xe9]|\x7f)", nullptr, "a", 0, "0:1"},
      {"([^a]|\x7f)", nullptr, "ax", 0, "1:2"},
      {"(\\D|\x7f)", nullptr, "1x", 0, "1:2"},
      {"(\x80|\x7f)", nullptr, "a\x80", 0, "1:2"},
      {"(a*)b", nullptr, "b", 0, "0:1"},
      {"(a*)b", nullptr, "xaab", 0, "1:4"},
      {"(x|y)z", nullptr, "ayz", 0, "1:3"},
      {"a|bc", nullptr, "xbc", 0, "1:3"},
      {"(a|ab)c", nullptr, "abc", 0, "0:3"},
      {"\\d+px", nullptr, "w 12px", 0, "2:6"},
      {"\\w+", nullptr, "  ab_1 ", 0, "2:6"},
      {"\\s\\S", nullptr, "a b", 0, "1:3"},
      {"a.c", nullptr, "a\nc abc", 0, "4:7"},
      {"\\u1234", nullptr, "abc", 0, "-"},
      {"\\0", nullptr, "abc", 0, "-"},
      {"x", nullptr, "abc", 4, "-"},
      {"x", nullptr, "abc", -1, "-"},
      {"c", nullptr, "abc", 3, "-"},
      {"$", nullptr, "abc", 3, "3:3"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(search(c.pattern, c.attrs, c.subject, c.from), c.want) << c.pattern << " on " << c.subject << " from " << c.from;
}

TEST(RegExpMatch, GroupsAndBackReferences)
{
  RegExp re;
  ASSERT_TRUE(re.compile("(a)|(b)\\1c"));
  // The first group took no part: the reference matches the empty string.
  ASSERT_TRUE(re.test("bc"));
  EXPECT_EQ(re.matches[0].start, 0);
  EXPECT_EQ(re.matches[0].end, 2);
  EXPECT_EQ(re.matches[1].start, -1);
  EXPECT_EQ(re.matches[2].start, 0);
  EXPECT_EQ(re.matches[2].end, 1);

  ASSERT_TRUE(re.compile("(\\w+)-\\1", "i"));
  ASSERT_TRUE(re.test("x ab-AB"));
  EXPECT_EQ(re.matches[0].start, 2);
  EXPECT_EQ(re.matches[0].end, 7);
  EXPECT_FALSE(re.test("ab-ac"));

  // A repetition that stops restores the groups of the iteration it gave back.
  ASSERT_TRUE(re.compile("(a|b)*b"));
  ASSERT_TRUE(re.test("aab"));
  EXPECT_EQ(re.matches[0].end, 3);
  EXPECT_EQ(re.matches[1].start, 1);
  EXPECT_EQ(re.matches[1].end, 2);
}

TEST(RegExpMatch, Replacements)
{
  RegExp re;
  ASSERT_TRUE(re.compile("(a)b"));
  ASSERT_TRUE(re.test("xab!"));
  EXPECT_EQ(taken(re.replace("<&>\\1\\x\\9")), "<ab>ax");
  EXPECT_EQ(taken(re.replace("end\\")), "end");
  EXPECT_EQ(taken(re.replace2("$`|$&|$'|$1")), "x|ab|!|a");

  ASSERT_TRUE(re.compile("(a)(b)"));
  ASSERT_TRUE(re.test("ab"));
  EXPECT_EQ(taken(re.replace2("[$1|$2|$0|$$|$]")), "[a|b|$0|$$|$]");
  EXPECT_EQ(taken(re.replace2("<$12><$00>")), "<><$00>");
  EXPECT_EQ(taken(RegExp::replace3("$2$1", "ab", re.groupCount, re.matches)), "ba");

  const RegExp::Match m{1, 3};
  EXPECT_EQ(taken(RegExp::replace4("hello", &m, "EY")), "hEYlo");
  // Long results grow their buffer.
  std::string many(200, '&');
  EXPECT_EQ(taken(re.replace(many.c_str())).size(), 400u);
}

TEST(RegExpMatch, BacktrackingIsBounded)
{
  testsupport::LogRecorder log({LOGLEVEL_WARN});
  RegExp re;
  // Nested repetitions over a long subject with no final match backtrack without end.
  ASSERT_TRUE(re.compile("(a|aa)*(a|aa)*(a|aa)*c"));
  const std::string subject(60, 'a');
  EXPECT_FALSE(re.test(subject.c_str()));
  EXPECT_TRUE(log.hasText("RegExp.test() gave up on '(a|aa)*(a|aa)*(a|aa)*c': the search is too deep or too long"));

  // A repetition of an empty body a billion times counts its steps too.
  ASSERT_TRUE(re.compile("(){1000000000}x"));
  EXPECT_FALSE(re.test("x"));

  std::string deep;
  for (int i = 0; i < 1500; i++) deep += '(';
  deep += 'a';
  for (int i = 0; i < 1500; i++) deep += ')';
  ASSERT_TRUE(re.compile(deep.c_str()));
  EXPECT_FALSE(re.test("a"));
  re.depthLimit = 2000;
  EXPECT_TRUE(re.test("a"));

  log.clear();
  ASSERT_TRUE(re.compile("(a|aa)*c"));
  EXPECT_TRUE(re.test("aaaaaaaaaac"));
  EXPECT_TRUE(log.empty());
}
} // namespace
