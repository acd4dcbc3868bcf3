// The style text parser: the callback sequences of selectors, sheets and
// inline style, the declaration splitter and the text utilities.
#include "cssParser.h"

#include <memory/memAlloc.h>
#include <testSupport/tempDir.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zagui;

namespace
{
struct Messages final : CssErrorHandler
{
  // Stores the type as a leading number followed by a colon, so one string comparison checks both
  // the type and the text.
  void onCssError(MessageType type, const char *text) override { list.push_back(std::to_string(type) + ":" + text); }
  // Compares the first character alone, so it is right for one-digit types. Entries from
  // onCssError are never empty, which makes s[0] valid.
  int count(int type) const
  {
    int n = 0;
    for (const std::string &s : list) n += s[0] == '0' + type;
    return n;
  }
  std::vector<std::string> list;
};

// Writes every callback as a line.
struct Recorder final : CssParser
{
  // The handler may be left out; the tests that pass none look at the callbacks alone.
  explicit Recorder(CssErrorHandler *eh = nullptr) : CssParser(eh) {}
  // The block name arrives as a pair of pointers into the sheet and is not terminated at its end,
  // hence the string built from the range.
  void newBlock(const char *b, const char *e) override { calls.push_back("block<" + std::string(b, e) + ">"); }
  void blockNewCond(const char *n, const char *v) override { calls.push_back(std::string(n) + "=" + v); }
  void newBlockCond() override { calls.push_back("alt"); }
  // Null is spelled out because a std::string must not be built from a null pointer. A false flag
  // adds "(nf)", so a value that is not in clean form can be told apart in the expected sequences.
  void newParam(const char *n, const char *v, bool f) override
  {
    calls.push_back(std::string("param ") + (n ? n : "<null>") + ":" + (v ? v : "<null>") + (f ? "" : " (nf)"));
  }
  void newConst(const char *n, const char *v) override { calls.push_back(std::string("const ") + n + ":" + v); }
  void blockNewCondParent(bool any) override { calls.push_back(any ? "ancestor" : "parent"); }
  void blockNewCondBrother() override { calls.push_back("brother"); }
  void onFileLoaded(const char *f) override { calls.push_back(std::string("loaded ") + f); }
  // The separator goes before every entry but the first, so no calls give an empty string.
  std::string joined() const
  {
    std::string s;
    for (const std::string &c : calls) s += (s.empty() ? "" : " | ") + c;
    return s;
  }
  std::vector<std::string> calls;
};

// Runs the selector parser directly, without a sheet around it, so the result has no "block<...>"
// entry at the front.
std::string selector_calls(const char *sel)
{
  Recorder r;
  r.parseBlockName(sel, (int)strlen(sel));
  return r.joined();
}

// The two has flags keep a null result apart from an empty text, which look alike once copied into
// a std::string.
struct Split
{
  std::string name, value;
  bool hasName, hasValue, formatted;
};

Split split(const char *text)
{
  Recorder r;
  // Neither pointer is initialised: the helper depends on splitString setting both, to null where
  // there is no name or value.
  char *n, *v;
  bool f = r.splitString(text, (int)strlen(text), n, v);
  Split s{n ? n : "", v ? v : "", n != nullptr, v != nullptr, f};
  // The strings are allocated by the parser and belong to the caller. They are released only after
  // their text has been copied into the result.
  if (n) memfree_anywhere(n);
  if (v) memfree_anywhere(v);
  return s;
}
} // namespace

TEST(CssParser, SelectorsAreReportedFromTheRight)
{
  // Everything runs backwards, including comma groups and the parts of one element. "x, y.c:hover"
  // starts with the second group, and there with the modifier, then the class, then the tag. Each
  // group opens with "alt", and a combinator is reported between the element on its right and the
  // one on its left. A bare attribute such as [disabled] gets the value "*".
  const struct
  {
    const char *selector, *calls;
  } cases[] = {
      {"a > b", "alt | tag=b | parent | tag=a"},
      {"a>b", "alt | tag=b | parent | tag=a"},
      {"a  >  b", "alt | tag=b | parent | tag=a"},
      {"a b", "alt | tag=b | ancestor | tag=a"},
      {"a+b", "alt | tag=b | brother | tag=a"},
      {"a + b", "alt | tag=b | brother | tag=a"},
      {"x, y.c:hover", "alt | modif=hover | class=c | tag=y | alt | tag=x"},
      {"btn[disabled][type=check]", "alt | type=check | disabled=* | tag=btn"},
      {"#main.big", "alt | class=big | id=main"},
      {"a b > c", "alt | tag=c | parent | tag=b | ancestor | tag=a"},
      {"  , a\tb  ", "alt | tag=b | tag=a"},
      {"", ""},
  };
  for (const auto &c : cases) EXPECT_EQ(selector_calls(c.selector), c.calls) << c.selector;
}

TEST(CssParser, SplitsDeclarations)
{
  // A colon, an equals sign or a blank may separate name and value. Quotes are removed when they
  // enclose the whole value, so 'a b' counts as formatted while a bare "a b" does not. A backslash
  // before an inner quote is kept. "title" has no separator and gives neither part, whereas "x:"
  // gives a name with a null value.
  const struct
  {
    const char *text, *name, *value;
    bool hasName, hasValue, formatted;
  } cases[] = {
      {"title: 'a b'", "title", "a b", true, true, true},
      {"title: a b", "title", "a b", true, true, false},
      {"title", "", "", false, false, false},
      {"x: 1", "x", "1", true, true, true},
      {"x = 1", "x", "1", true, true, true},
      {"x:1", "x", "1", true, true, true},
      {"x 1", "x", "1", true, true, true},
      {"x: \"q\\\"r\"", "x", "q\\\"r", true, true, true},
      {"x: 'a' b", "x", "'a' b", true, true, true},
      {"x:", "x", "", true, false, false},
      {"  ,  ", "", "", false, false, false},
  };
  for (const auto &c : cases)
  {
    Split s = split(c.text);
    // The has flags are checked next to the texts because the helper turns null into an empty
    // text.
    EXPECT_EQ(s.hasName, c.hasName) << c.text;
    EXPECT_EQ(s.name, c.name) << c.text;
    EXPECT_EQ(s.hasValue, c.hasValue) << c.text;
    EXPECT_EQ(s.value, c.value) << c.text;
    EXPECT_EQ(s.formatted, c.formatted) << c.text;
  }
}

TEST(CssParser, SheetBlocksAndDeclarations)
{
  Messages m;
  Recorder r(&m);
  // In the first block "y: 2" lacks its semicolon. It is dropped with a message of type 2, while
  // the declaration before it and the following block are still reported.
  r.parseCss("a { x: 1; y: 2 }\nb.c { x: 1; y: 2; }\n", nullptr, "s.css");
  EXPECT_EQ(r.joined(), "block<a> | alt | tag=a | param x:1 | block<b.c> | alt | class=c | tag=b | param x:1 | param y:2");
  ASSERT_EQ(m.list.size(), 1u);
  EXPECT_EQ(m.list[0], "2:parse error in block 'a' in file 's.css'");

  Recorder e(&m);
  // The handler is shared with the first recorder, so its list is emptied before the messages are
  // counted again.
  m.list.clear();
  // The lone semicolon and the doubled one each make an empty piece, giving two messages of type
  // 1. The last piece is split at its first colon alone, so the name is "b" and the value "c: d",
  // delivered but flagged.
  e.parseCss("a { ; x:1;; b: c: d; }", nullptr, "f");
  EXPECT_EQ(e.joined(), "block<a> | alt | tag=a | param x:1 | param b:c: d (nf)");
  ASSERT_EQ(m.list.size(), 3u);
  EXPECT_EQ(m.list[0], "1:block 'a' in file 'f' with empty parametrs");
  EXPECT_EQ(m.list[1], "1:block 'a' in file 'f' with empty parametrs");
  EXPECT_EQ(m.list[2], "1:possible in block 'a' in file 'f' are missed ';'. Data(not formatted): 'b'='c: d'");
}

TEST(CssParser, CommentsGoBeforeAnythingElse)
{
  const struct
  {
    const char *sheet, *calls;
  } cases[] = {
      {"a { x: 1; }\n// last line", "block<a> | alt | tag=a | param x:1"},
      // Quotes do not protect "//": the value loses its closing quote and ";".
      {"a { x: 'http://h';\n y: 2; }", "block<a> | alt | tag=a | param x:http: y: 2 (nf)"},
      {"// one /* two\nstill\n */ a { x: 1; }", "block<a> | alt | tag=a | param x:1"},
      {"/* a { x: 1; } */b { y: 2; }", "block<b> | alt | tag=b | param y:2"},
      {"/**//**/b { y: 2; }", "block<b> | alt | tag=b | param y:2"},
      {"b { y: 2; } /* open", "block<b> | alt | tag=b | param y:2"},
  };
  for (const auto &c : cases)
  {
    Recorder r;
    r.parseCss(c.sheet, nullptr, "f");
    EXPECT_EQ(r.joined(), c.calls) << c.sheet;
  }
}

TEST(CssParser, DirectivesAndStrayBraces)
{
  Messages m;
  Recorder r(&m);
  // An unknown directive is reported and passed over, and the scan goes on. The last constant has
  // a tab after the directive and blanks around its parts; these and the quotes are stripped from
  // what is reported.
  r.parseCss("@const pad: 4;\n@media screen\n} a { x: 1; }\n@const\tq : 'a b' ;", nullptr, "f.css");
  EXPECT_EQ(r.joined(), "const pad:4 | block<} a> | alt | tag=a | param x:1 | const q:a b");
  ASSERT_EQ(m.list.size(), 2u);
  EXPECT_EQ(m.list[0], "2:unsupported string 'media screen'");
  EXPECT_EQ(m.list[1], "2:syntax mistake: no opened quote in file: 'f.css'");

  // A block without its "}" has no declarations; the scan goes on after "{".
  Recorder open;
  open.parseCss("a { x: 1;", nullptr, "f");
  EXPECT_EQ(open.joined(), "block<a> | alt | tag=a");
}

TEST(CssParser, IncludesResolveBesideTheIncludingFile)
{
  testsupport::TempDir dir;
  // The inner import names a file relative to "sub", not to the directory of the top sheet, so it
  // is found only if the search starts beside the file that contains the directive.
  dir.put("sub/common.css", "b { y: 2; }\n@import \"deeper.css\"\n");
  dir.put("sub/deeper.css", "c { z: 3; }");
  std::string top = dir.put("top.css", "a { x: 1; }\n@import 'sub/common.css'\nd { w: 4; }");
  Messages m;
  Recorder r(&m);
  r.parseCssFile(top.c_str(), nullptr);
  // Imported rules appear at the place of the directive, between the blocks a and d. "loaded"
  // follows a file's whole content, so the deepest file reports first. Imports are named as
  // written in the directive, the top file as it was passed in.
  EXPECT_EQ(r.joined(), "block<a> | alt | tag=a | param x:1 | block<b> | alt | tag=b | param y:2 | block<c> | alt | tag=c | "
                        "param z:3 | loaded deeper.css | loaded sub/common.css | block<d> | alt | tag=d | param w:4 | loaded " +
                            top);
  EXPECT_EQ(m.count(2), 0);
  // A message of type 0 announces the attempt before the file is read, so the top file comes first
  // in the list.
  EXPECT_EQ(m.list[0], "0:try to include CSS file: '" + top + "'");

  // A file that includes itself is refused, and parsing goes on.
  std::string self = dir.put("self.css", "@import \"self.css\"\ne { v: 5; }");
  Recorder s(&m);
  m.list.clear();
  s.parseCssFile(self.c_str(), nullptr);
  // A single "loaded" entry shows that the import was not entered a second time, and block e after
  // the directive is still reported.
  EXPECT_EQ(s.joined(), "block<e> | alt | tag=e | param v:5 | loaded " + self);
  EXPECT_EQ(m.count(2), 1);

  Recorder missing(&m);
  m.list.clear();
  missing.parseCssFile(dir.file("none.css").c_str(), nullptr);
  EXPECT_TRUE(missing.calls.empty());
  // Two messages are expected: the attempt, then the failure to open. No callback comes, not even
  // onFileLoaded.
  ASSERT_EQ(m.list.size(), 2u);
  EXPECT_EQ(m.list[1], "2:couldn't open file: '" + dir.file("none.css") + "'");

  // A joined path beyond the limit is refused without touching the file system.
  std::string longName(600, 'n');
  Recorder tooLong(&m);
  m.list.clear();
  tooLong.parseCssFile(longName.c_str(), "/tmp/");
  EXPECT_TRUE(tooLong.calls.empty());
  EXPECT_EQ(m.count(2), 1);
}

TEST(CssParser, InlineStyleStopsAtThePieceWithoutAName)
{
  Recorder r;
  // The empty piece between the semicolons ends the parsing, so b is not reported. This differs
  // from a sheet block, where an empty piece gives a message and the next declaration is still
  // read.
  r.parseStyleString("a:1;;b:2");
  EXPECT_EQ(r.joined(), "param a:1");
  Recorder two;
  two.parseStyleString("width: 10; height: 'x y';");
  EXPECT_EQ(two.joined(), "param width:10 | param height:x y");
  Recorder none;
  // A null style is accepted and produces no callbacks.
  none.parseStyleString(nullptr);
  EXPECT_TRUE(none.calls.empty());
}

TEST(CssParser, TextUtilities)
{
  // Gives the index of the semicolon, or the length of the text when there is none.
  EXPECT_EQ(CssParser::getStringEnd("ab;c"), 2);
  EXPECT_EQ(CssParser::getStringEnd("abc"), 3);
  EXPECT_EQ(CssParser::getBlockEnd("a*/b", "*/", 2), 3);
  EXPECT_EQ(CssParser::getBlockEnd("ab", "*/", 2), -1);
  EXPECT_EQ(CssParser::getBlockEnd("abc", 'c'), 2);
  // The terminator can be searched for as well, and its index equals the length.
  EXPECT_EQ(CssParser::getBlockEnd("abc", '\0'), 3);
  EXPECT_EQ(CssParser::getBlockEnd("abc", 'x'), -1);
  EXPECT_EQ(CssParser::getBlockEnd("a;b{", 2, "{;"), 1);
  // With 2 the search reaches the terminator of "ab" and reports it as found at 2. With 1, on the
  // next line, it ends before that and gives -1.
  EXPECT_EQ(CssParser::getBlockEnd("ab", 2, "x\0"), 2);
  EXPECT_EQ(CssParser::getBlockEnd("ab", 1, "x"), -1);
  // This search runs backwards from the given position, so of the two dots the one at 3 is found
  // and not the one at 1.
  EXPECT_EQ(CssParser::getBlockStart("a.b.c", 4, '.'), 3);
  EXPECT_EQ(CssParser::getBlockStart("abc", 3, '.'), -1);
  // Starts with a value that is in neither set, so the checks show that the call writes it on
  // success and resets it to '\0' on failure.
  char found = 'x';
  EXPECT_EQ(CssParser::getBlockStart("a#b.c", 5, ".#", found), 3);
  EXPECT_EQ(found, '.');
  EXPECT_EQ(CssParser::getBlockStart("abc", 3, ".#", found), -1);
  EXPECT_EQ(found, '\0');
  EXPECT_EQ(CssParser::getFirstSmbInd(", \tab", 0), 3);
  // Gives the position just behind the last character that is not a blank, so it can serve as an
  // end or a length. Text made of blanks gives 0.
  EXPECT_EQ(CssParser::getLastSmbInd("ab  ", 4), 2);
  EXPECT_EQ(CssParser::getLastSmbInd("   ", 3), 0);
  // Leading blanks and commas are dropped, blanks inside are kept. The result is a new string that
  // the caller has to free.
  char *s = CssParser::getStrTo(" ,ab  cd", 8, true);
  EXPECT_STREQ(s, "ab  cd");
  memfree_anywhere(s);
  // Both positions are included in the cut: 1 to 2 removes "bc" from the six characters and leaves
  // "adef". The result is a separate allocation.
  s = CssParser::delBlock("abcdef", 1, 2, 6);
  EXPECT_STREQ(s, "adef");
  memfree_anywhere(s);
}

TEST(CssParser, SplitParamTokens)
{
  Messages m;
  Recorder r(&m);
  char *a, *b, *c, *d;
  // Blanks, commas and semicolons all separate tokens, and quotes hold "two three" together. There
  // are three tokens for four pointers, so the last one is set to null.
  r.splitParam("f", "one, 'two three';four", 4, &a, &b, &c, &d);
  EXPECT_STREQ(a, "one");
  EXPECT_STREQ(b, "two three");
  EXPECT_STREQ(c, "four");
  EXPECT_EQ(d, nullptr);
  for (char *p : {a, b, c}) memfree_anywhere(p);
  // The unclosed quote costs only its own token: the first one is still delivered and must be
  // freed, the second is null, and a message of type 3 reports the quote.
  r.splitParam("f", "x 'open", 2, &a, &b);
  EXPECT_STREQ(a, "x");
  EXPECT_EQ(b, nullptr);
  memfree_anywhere(a);
  ASSERT_EQ(m.list.size(), 1u);
  EXPECT_EQ(m.list[0], "3:syntax mistake: no closed quote in file: 'f'");
}
