// The regular-expression engine against a table of patterns and texts
// (whole match, first match, sub-expressions), its compile errors, its
// limits, and the script class regexp.
#include "support/sqRunSupport.h"

#include <sqstdstring.h>

#include <string.h>

namespace
{
// The first match of `pattern` in `text` as "begin-end", or "none", or the
// compile error.
std::string search(const char *pattern, const std::string &text)
{
  const SQChar *err = nullptr;
  SQRex *rex = sqstd_rex_compile(pattern, &err);
  if (!rex) return std::string("error: ") + err;
  const SQChar *b = nullptr, *e = nullptr;
  std::string r = "none";
  if (sqstd_rex_searchrange(rex, text.data(), text.data() + text.size(), &b, &e))
    r = std::to_string(b - text.data()) + "-" + std::to_string(e - text.data());
  sqstd_rex_free(rex);
  return r;
}

bool matches(const char *pattern, const char *text)
{
  SQRex *rex = sqstd_rex_compile(pattern, nullptr);
  if (!rex) return false;
  const bool r = sqstd_rex_match(rex, text);
  sqstd_rex_free(rex);
  return r;
}
} // namespace

class SqRegexpTest : public SqRunTest
{
protected:
  void SetUp() override
  {
    SqRunTest::SetUp();
    sq_pushroottable(v);
    sqstd_register_stringlib(v);
    sq_poptop(v);
  }
};

TEST_F(SqRegexpTest, MatchAndSearchTable)
{
  struct Case
  {
    const char *pattern, *text;
    bool whole;
    const char *first;
  };
  const std::string a4464(4464, 'a');
  const Case cases[] = {
      {"a*a", "aaa", false, "0-2"}, // the repeat stops once "a" can follow
      {"a*b", "aab", true, "0-3"},
      {"$", "abc", false, "none"},
      {"^abc$", "abc", true, "0-3"},
      {"^b", "ab", false, "none"},
      {"b$", "ab", false, "1-2"},
      {"x{2,3}", "xx", true, "0-2"},
      {"x{2,3}", "xxx", true, "0-3"},
      {"x{2,3}", "x", false, "none"},
      {"x{1,}", "xxxxxxxxxx", true, "0-10"},
      {"x{2}", "xxx", false, "0-2"},
      {"\\bfoo", "foo bar", false, "0-3"},
      {"\\Bar", "foo bar", false, "5-7"},
      {"\\.", "a.b", false, "1-2"},
      {"[\\]]", "a]", false, "1-2"},
      {".", "", false, "none"},
      {"[^a]", "a", false, "none"},
      {"[^a]", "ab", false, "1-2"},
      {"[a-c]+", "xxbcay", false, "2-5"},
      {"[-a]+", "x-a-", false, "1-4"},
      {"[a-c-e]+", "-e", true, "0-2"},
      {"\\d+\\s\\w", "ab 12 x", false, "3-7"},
      {"[\\d]+", "ab12", false, "2-4"},
      {"\\x\\X", "fg", true, "0-2"},
      {"\\a\\A\\u\\l\\p\\P", "b1Ab,c", true, "0-6"},
      {"\\t\\n", "\t\n", true, "0-2"},
      {"a||b", "|b", true, "0-2"},
      {"a||b", "a", true, "0-1"},
      {"(a)|(b)", "b", true, "0-1"},
      {"(?:ab)+c", "ababc", true, "0-5"},
      {"colou?r", "the color", false, "4-9"},
      {"a?b", "b", true, "0-1"},
      {"a?", "b", false, "0-0"},
      {"(a*)*b", "aab", true, "0-3"},
      {"(a|ab)c", "abc", false, "none"}, // no return into an alternative
      {"*a", "*a", true, "0-2"},
      {"a{70000}", a4464.c_str(), true, "0-4464"},
      {"\xe9", "", false, "error: letter expected"},
      {"[\xe8-\\\xea]", "\xe9", true, "0-1"},
      {"[\xe8-\xea]", "\xe9", false, "error: letter expected"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(matches(c.pattern, c.text), c.whole) << c.text;
    EXPECT_EQ(search(c.pattern, c.text), c.first) << c.text;
  }
  // A count of 70000 is 4464 in 16 bits.
  EXPECT_FALSE(matches("a{70000}", std::string(4465, 'a').c_str()));
  // An unbounded repeat takes at most 65536 repetitions.
  EXPECT_EQ(search("a*", std::string(70000, 'a')), "0-65536");
}

TEST_F(SqRegexpTest, CompileErrors)
{
  struct Case
  {
    const char *pattern, *error;
  } cases[] = {
      {"", "letter expected"},         {"a|", "letter expected"},
      {"a|b|", "letter expected"},     {"()", "expected paren"},
      {"(a", "expected paren"},        {"(?=a)", "expected paren"},
      {"a)", "unexpected character"},  {"a**", "unexpected character"},
      {"a+*", "unexpected character"}, {"[a-]", "unfinished range"},
      {"[z-a]", "invalid range"},      {"[\\d-z]", "cannot use character classes in ranges"},
      {"[]", "empty class"},           {"[^]", "empty class"},
      {"[abc", "letter expected"},     {"a{", "number expected"},
      {"a{x}", "number expected"},     {"a{1x", ", or } expected"},
      {"a{1,", "expected paren"},      {"a{1,2", "expected paren"},
      {"a{1,x}", "expected paren"},    {"a{1234567890}", "overflow in numeric constant"},
      {"a\\", "letter expected"},      {"\x01", "letter expected"},
  };
  for (const Case &c : cases)
  {
    const SQChar *err = nullptr;
    const uint32_t ptrs = sqmem_cur_ptrs;
    EXPECT_EQ(sqstd_rex_compile(c.pattern, &err), nullptr) << c.pattern;
    EXPECT_STREQ(err, c.error) << c.pattern;
    EXPECT_EQ(sqmem_cur_ptrs, ptrs) << "the partial expression is freed: " << c.pattern;
  }
  SQRex *nine = sqstd_rex_compile("a{123456789}", nullptr);
  EXPECT_NE(nine, nullptr) << "nine digits are fine";
  sqstd_rex_free(nine);
}

TEST_F(SqRegexpTest, SubExpressions)
{
  SQRex *rex = sqstd_rex_compile("(a)|(b)", nullptr);
  ASSERT_NE(rex, nullptr);
  EXPECT_EQ(sqstd_rex_getsubexpcount(rex), 3);
  ASSERT_TRUE(sqstd_rex_match(rex, "b"));
  SQRexMatch m;
  ASSERT_TRUE(sqstd_rex_getsubexp(rex, 1, &m));
  EXPECT_EQ(m.begin, nullptr);
  EXPECT_EQ(m.len, 0);
  ASSERT_TRUE(sqstd_rex_getsubexp(rex, 2, &m));
  EXPECT_EQ(m.len, 1);
  EXPECT_FALSE(sqstd_rex_getsubexp(rex, 3, &m));
  EXPECT_FALSE(sqstd_rex_getsubexp(rex, -1, &m));
  // A group an earlier match filled reads empty when it takes no part.
  ASSERT_TRUE(sqstd_rex_match(rex, "a"));
  ASSERT_TRUE(sqstd_rex_match(rex, "b"));
  sqstd_rex_getsubexp(rex, 1, &m);
  EXPECT_EQ(m.begin, nullptr);
  sqstd_rex_free(rex);
  sqstd_rex_free(nullptr);
}

TEST_F(SqRegexpTest, DeepPatternsStayOffTheNativeStack)
{
  std::string nested = std::string(100, '(') + "a" + std::string(100, ')');
  SQRex *rex = sqstd_rex_compile(nested.c_str(), nullptr);
  ASSERT_NE(rex, nullptr);
  EXPECT_TRUE(sqstd_rex_match(rex, "a"));
  sqstd_rex_free(rex);
  const SQChar *err = nullptr;
  nested = std::string(100000, '(') + "a" + std::string(100000, ')');
  EXPECT_EQ(sqstd_rex_compile(nested.c_str(), &err), nullptr);
  EXPECT_STREQ(err, "expression too deeply nested");
  // A long chain of alternatives, and of repeats that look ahead at each
  // other, matches without recursing once per element.
  std::string alts;
  for (int i = 0; i < 50000; i++) alts += "b|";
  alts += "a";
  EXPECT_EQ(search(alts.c_str(), "xa"), "1-2");
  std::string repeats;
  for (int i = 0; i < 3000; i++) repeats += "a+";
  EXPECT_EQ(search(repeats.c_str(), std::string(3000, 'a')), "0-3000");
  EXPECT_EQ(search("a+a+a+", "aaa"), "0-3");
}

TEST_F(SqRegexpTest, ScriptClass)
{
  EXPECT_EQ(out("local c = regexp(\"a(b)?c\").capture(\"xac\");"
                "print(c.len() + \" \" + c[0].begin + \" \" + c[0].end + \" \" + c[1].begin + \" \" + c[1].end)"),
            "2 1 3 0 0\n");
  EXPECT_EQ(out("local r = regexp(\"b+\"); local m = r.search(\"abbcbb\", 3); print(m.begin + \"-\" + m.end);"
                "print(r.search(\"aaa\") == null); print(r.search(\"abb\", 3) == null); print(r.search(\"abb\", 9) == null);"
                "print(r.search(\"abb\", -1) == null)"),
            "4-6\ntrue\ntrue\ntrue\ntrue\n");
  EXPECT_EQ(out("local r = regexp(\"[a-z]+\"); print(r.match(\"abc\")); print(r.match(\"ab1\"));"
                "print(r.subexpcount()); print(typeof r)"),
            "true\nfalse\n1\nregexp\n");
  EXPECT_EQ(err("regexp(\"(a\")"), "expected paren");
  EXPECT_EQ(err("regexp.instance().match(\"a\")"), "the regexp holds no expression");
  EXPECT_EQ(err("class C {} regexp(\"a\").match.call(C(), \"a\")"), "invalid type tag");
  EXPECT_EQ(out("local r = regexp(\"a\"); r.constructor(\"b\"); print(r.match(\"b\"))"), "true\n");
}
