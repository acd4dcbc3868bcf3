// String helpers: prefixes, joins, splits, trims, replaces and line readers.
#include "koStr.h"

#include <gtest/gtest.h>

#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{
using Strings = std::vector<std::string>;

KoBytes bytes(const std::string &s)
{
  return KoBytes(s.begin(), s.end());
}
} // namespace

TEST(KoStrTest, Begins)
{
  EXPECT_FALSE(KoStr::begins(KoBytes(), ""));
  EXPECT_FALSE(KoStr::begins(bytes("abc"), nullptr));
  EXPECT_TRUE(KoStr::begins(bytes("abc"), ""));
  EXPECT_TRUE(KoStr::begins(bytes("DONE rest"), "DONE"));
  EXPECT_FALSE(KoStr::begins(bytes("DON"), "DONE"));
  EXPECT_TRUE(KoStr::begins(bytes(std::string("a\0b", 3)), "a"));

  EXPECT_TRUE(KoStr::begins("", ""));
  EXPECT_TRUE(KoStr::begins("abc", "ab"));
  EXPECT_FALSE(KoStr::begins("a", "ab"));
  EXPECT_FALSE(KoStr::begins(nullptr, "a"));
  EXPECT_FALSE(KoStr::begins("a", nullptr));
}

TEST(KoStrTest, Implode)
{
  const Strings items = {"", "a", "", "b"};
  EXPECT_EQ(KoStr::implode(items, ','), "a,,b");
  EXPECT_EQ(KoStr::implode(items, std::string("--")), "a----b");
  EXPECT_EQ(KoStr::implode(Strings{"a", ""}, ','), "a,");
  EXPECT_EQ(KoStr::implode(Strings{}, ','), "");

  const Strings four = {"w", "x", "y", "z"};
  EXPECT_EQ(KoStr::implode(four, ',', 1, 2), "x,y");
  EXPECT_EQ(KoStr::implode(four, std::string(", "), 1, KoStr::ALL), "x, y, z");
  EXPECT_EQ(KoStr::implode(four, ',', 2, 100), "y,z");
  EXPECT_EQ(KoStr::implode(four, ',', 4, 1), "");
  EXPECT_EQ(KoStr::implode(four, ',', 1, 0), "");

  EXPECT_EQ(KoStr::implode(std::list<std::string>{"b", "a"}, ';'), "b;a");
  EXPECT_EQ(KoStr::implode(std::set<std::string>{"b", "B", "a"}, ','), "B,a,b");
  EXPECT_EQ(KoStr::implode(KoStrISet{"b", "C", "a"}, std::string("|")), "a|b|C");
}

TEST(KoStrTest, Explode)
{
  struct Case
  {
    std::string text, sep;
    Strings pieces;
  } cases[] = {
      {"a,b,,c", ",", {"a", "b", "", "c"}},
      {"a,b,", ",", {"a", "b"}},
      {",", ",", {""}},
      {",a", ",", {"", "a"}},
      {"", ",", {}},
      {"abc", ",", {"abc"}},
      {"a:-b-:c", "-:", {"a:-b", "c"}},
      {"a--b-c", "--", {"a", "b-c"}},
      {std::string("ab\0x,c", 6), ",", {"ab", "c"}},
  };
  for (const Case &c : cases)
  {
    EXPECT_EQ(KoStr::explode(c.text, c.sep), c.pieces) << c.text;
    if (c.sep.size() == 1)
    {
      EXPECT_EQ(KoStr::explode(c.text, c.sep[0]), c.pieces) << c.text;
      EXPECT_EQ(KoStr::explode(std::string_view(c.text), c.sep[0]), c.pieces) << c.text;
    }
  }
  EXPECT_EQ(KoStr::explodeSet("b,a,b,,c", ','), (std::set<std::string>{"", "a", "b", "c"}));
  EXPECT_EQ(KoStr::explodeSet("x::y::x", "::"), (std::set<std::string>{"x", "y"}));
}

TEST(KoStrTest, TrimAndReplace)
{
  EXPECT_EQ(KoStr::trim(" \t\r\n"), "");
  EXPECT_EQ(KoStr::trim("\r\n a b \t"), "a b");
  EXPECT_EQ(KoStr::trim("\fa\f"), "\fa\f");
  EXPECT_EQ(KoStr::trim(""), "");

  EXPECT_EQ(KoStr::replace("aaa", 'a', std::string("aa")), "aaaaaa");
  EXPECT_EQ(KoStr::replace("aaaa", std::string("aa"), std::string("b")), "bb");
  EXPECT_EQ(KoStr::replace("aaa", std::string("aa"), std::string("b")), "ba");
  EXPECT_EQ(KoStr::replace("a.b.c", std::string("."), std::string("")), "abc");
  EXPECT_EQ(KoStr::replace("a\\b\\", '\\', '/'), "a/b/");
  EXPECT_EQ(KoStr::replace("xyz", std::string(""), std::string("q")), "xyz");
}

TEST(KoStrTest, StrMap)
{
  using Map = std::map<std::string, std::string>;
  EXPECT_EQ(KoStr::strMap(KoBytes()), Map());
  EXPECT_EQ(KoStr::strMap(bytes("k=v\r\nno equals\r\nx=1=2\r\n")), (Map{{"k", "v"}, {"x", "1=2"}}));
  EXPECT_EQ(KoStr::strMap(bytes("=first\nk=")), (Map{{"", "first"}, {"k", ""}}));
  // Keys and values are not trimmed; only one CR goes; a key seen again wins.
  EXPECT_EQ(KoStr::strMap(bytes(" a = b \r\r\na=1\na=2")), (Map{{" a ", " b \r"}, {"a", "2"}}));
}

TEST(KoStrTest, StrTable)
{
  using Table = std::vector<Strings>;
  EXPECT_EQ(KoStr::strTable(KoBytes()), Table());
  EXPECT_EQ(KoStr::strTable(bytes("a;b\nc")), (Table{{"a", "b"}, {"c"}}));
  EXPECT_EQ(KoStr::strTable(bytes("a;")), (Table{{"a", ""}}));
  EXPECT_EQ(KoStr::strTable(bytes("a\n\nb;c\n")), (Table{{"a"}, {""}, {"b", "c"}}));
  EXPECT_EQ(KoStr::strTable(bytes("a;b\r\nc\r\n")), (Table{{"a", "b\r"}, {"c\r"}}));
}

TEST(KoStrTest, UriArray)
{
  std::map<std::string, std::string> params = {{"tags[1]", "old"}};
  const char *items[] = {"x", "y"};
  EXPECT_TRUE(KoStr::uriArray(params, "tags", items, 2));
  EXPECT_EQ(params, (std::map<std::string, std::string>{{"tags[0]", "x"}, {"tags[1]", "y"}}));

  std::map<std::string, std::string> cut;
  const char *withNull[] = {"x", nullptr};
  EXPECT_FALSE(KoStr::uriArray(cut, "tags", withNull, 2));
  EXPECT_EQ(cut, (std::map<std::string, std::string>{{"tags[0]", "x"}}));
  EXPECT_TRUE(KoStr::uriArray(cut, "none", nullptr, 0));
}

TEST(KoStrTest, ILessFoldsAsciiCase)
{
  KoStrISet tags = {"Tag", "tag", "TAG", "beta", "Alpha"};
  EXPECT_EQ(tags.size(), 3u);
  EXPECT_EQ(KoStr::implode(tags, ','), "Alpha,beta,Tag");
  KoStrILess less;
  EXPECT_TRUE(less("ab", "ABC")); // a proper prefix first
  EXPECT_FALSE(less("ABC", "ab"));
  EXPECT_TRUE(less("a", "\xC3")); // unsigned bytes: 0xC3 sorts last
  EXPECT_FALSE(less("Q", "q"));
}
