// BLK text parser: golden trees for the syntax and every directive, the
// syntax messages with their file and line, and includes from real files
// (relative, "#" rooted, missing, binary, cycles).
#include "blkTestEnv.h"
#include "../datablk/blkParser.h"

#include <testSupport/tempDir.h>

#include <stdio.h>

namespace
{
// What the text loader hands the parser: the text cut at its first NUL,
// then LF and two NUL bytes.
bool parse_text(DataBlock &blk, const std::string &src, const char *fname)
{
  Tab<char> text(tmpmem);
  // Without a NUL, find gives npos and substr takes the whole text.
  std::string s = src.substr(0, src.find('\0'));
  text.append((int)s.size(), s.data());
  // Three bytes come from this literal: the LF, the written NUL and the NUL that ends every string
  // literal.
  text.append(3, "\n\0");
  DataBlockParser p(text, fname, blk.isSilent());
  return p.parse(blk, true);
}

// A compact form of a tree: name:type=value for parameters, name{...} for blocks.
std::string dump(const DataBlock &b)
{
  // Parameters are listed before blocks whatever their order in the source, so "x{} a:i=1" dumps
  // as "a:i=1 x{}". The golden trees rely on this.
  std::string r;
  char buf[128];
  for (int i = 0; i < b.paramCount(); i++)
  {
    if (!r.empty()) r += ' ';
    r += b.getParamName(i);
    switch (b.getParamType(i))
    {
      case DataBlock::TYPE_STRING:
        r += std::string(":t=") + b.getStr(i);
        // Leaves the switch and goes to the next parameter, skipping the append of buf. Strings
        // are added directly since they may be longer than buf.
        continue;
      case DataBlock::TYPE_INT:
        snprintf(buf, sizeof(buf), ":i=%d", b.getInt(i));
        break;
      case DataBlock::TYPE_REAL:
        snprintf(buf, sizeof(buf), ":r=%g", b.getReal(i));
        break;
      case DataBlock::TYPE_BOOL:
        snprintf(buf, sizeof(buf), ":b=%d", (int)b.getBool(i));
        break;
      case DataBlock::TYPE_INT64:
        snprintf(buf, sizeof(buf), ":i64=%lld", (long long)b.getInt64(i));
        break;
      case DataBlock::TYPE_POINT2:
        snprintf(buf, sizeof(buf), ":p2=%g,%g", b.getPoint2(i).x, b.getPoint2(i).y);
        break;
      case DataBlock::TYPE_IPOINT3:
        snprintf(buf, sizeof(buf), ":ip3=%d,%d,%d", b.getIPoint3(i).x, b.getIPoint3(i).y, b.getIPoint3(i).z);
        break;
      default:
        // A type without its own case shows up as its number, so it can't pass unnoticed in a
        // comparison.
        snprintf(buf, sizeof(buf), ":type%d", b.getParamType(i));
    }
    r += buf;
  }
  for (int i = 0; i < b.blockCount(); i++)
  {
    if (!r.empty()) r += ' ';
    r += std::string(b.getBlock(i)->getBlockName()) + "{" + dump(*b.getBlock(i)) + "}";
  }
  return r;
}

struct BlkParser : BlkEnv
{
  testsupport::TempDir tmp;
  // Refers to tmp.path, so it has to stay declared after tmp: members are initialised in the order
  // of declaration.
  const std::string &dir = tmp.path;
  void SetUp() override
  {
    BlkEnv::SetUp();
    launcherSwitches();
    // Set after launcherSwitches() so that this value holds: an override with another type is
    // refused unless a test turns the switch on.
    DataBlock::allowVarTypeChange = false;
  }
  void TearDown() override
  {
    // Tests register objects from their own stack, which are gone by the time TearDown runs; the
    // static pointers must not outlive them.
    DataBlock::setIncludeResolver(nullptr);
    DataBlock::setFileNotify(nullptr);
    BlkEnv::TearDown();
  }
  // Parses a file as the loader would read it.
  bool parseFile(DataBlock &b, const std::string &path) { return parse_text(b, testsupport::read_file(path), path.c_str()); }
  std::string allErrors() const
  {
    std::string r;
    for (auto &e : errors()) r += e + "|";
    return r;
  }
};

struct Golden
{
  const char *text;
  const char *tree;
};
} // namespace

TEST_F(BlkParser, SyntaxGoldenTrees)
{
  const Golden cases[] = {
      {"a:i=1\nb:t=\"x y\"\nblk{ c:r=2.5; d:b=yes\n}", "a:i=1 b:t=x y blk{c:r=2.5 d:b=1}"},
      {"a:i=1\r\nb:i64=-5\r\n\r\nc:p2=1, 2\r\n", "a:i=1 b:i64=-5 c:p2=1,2"},
      {"\"name with space\":t=v\n'n@me':i=1\n\"\"{}", "name with space:t=v n@me:i=1 {}"},
      {"s:t=\"a~tb~~c~\"d\"", "s:t=a\tb~c\"d"},
      {"s:t='it''s':t=\"q\"", "s:t=it s:t=q"},
      {"s:t=hello world   // comment\n", "s:t=hello world"},
      {"s:t=ab/*x*/cd", "s:t=abcd"},
      {"s:t=ab /*x\ny*/ q:i=3", "s:t=ab q:i=3"},
      {"a:i=1; b:i=2", "a:i=1 b:i=2"},
      {"s:t=\"\"", "s:t="},
      {"s:t=x{\"}y", "s:t=x{\"}y"},
      {"/* a /* b */ c */ x:i=1", "x:i=1"},
      {"a\n:\ni\n=1", "a:i=1"},
      {"-._~:i=1; v:ip3=1,2,3", "-._~:i=1 v:ip3=1,2,3"},
      {"", ""},
      {"x{y{z{}}}", "x{y{z{}}}"},
  };
  for (const Golden &g : cases)
  {
    DataBlock b;
    EXPECT_TRUE(parse_text(b, g.text, "f.blk")) << g.text << "\n" << allErrors();
    EXPECT_EQ(dump(b), g.tree) << g.text;
  }
  // The records are not cleared between the cases, so this covers all of them at once.
  EXPECT_TRUE(errors().empty()) << allErrors();
}

TEST_F(BlkParser, DirectiveGoldenTrees)
{
  // An ordinal in brackets counts entries of the same name from 1, and without it the first is
  // meant. In the first case x[2] picks the second x, whose a goes from 2 to 5. The body of a
  // deleted block, like the type and value after a parameter's @delete, is parsed but has no
  // effect. @clone-last copies the block before it under the new name, or starts an empty one if
  // there is none.
  const Golden cases[] = {
      // blocks
      {"x{a:i=1;} x{a:i=2;} \"@override:x[2]\"{ \"@override:a\":i=5; }", "x{a:i=1} x{a:i=5}"},
      {"x{a:i=1;} \"@override:x\"{ b:i=2; y{} }", "x{a:i=1 b:i=2 y{}}"},
      {"x{a:i=1;} y{} x{a:i=2;} \"@delete:x\"{ ignored:i=1; }", "y{} x{a:i=2}"},
      {"x{} y{} x{} \"@delete-all:x\"{}", "y{}"},
      {"x{a:i=1;} \"@clone-last:y\"{ b:i=2; }", "x{a:i=1} y{a:i=1 b:i=2}"},
      {"\"@clone-last:y\"{ b:i=2; }", "y{b:i=2}"},
      {"\"@unknown\"{ a:i=1; } b:i=2", "b:i=2"},
      // parameters
      {"a:t=1; b:i=2; \"@override:a\":t=z", "a:t=z b:i=2"},
      {"p:p2=1,2; q:p2=3,4; \"@override:p\":p2=5,6", "p:p2=5,6 q:p2=3,4"},
      {"a:i=1; a:i=2; \"@override:a[2]\":i=7", "a:i=1 a:i=7"},
      {"a:i=1; a:i=2; \"@delete:a\":i=0", "a:i=2"},
      {"a:i=1; a:i=2; \"@delete:a[2]\":t=;", "a:i=1"},
      {"a:i=1; b:i=1; a:i=2; \"@delete-all:a\":i=0", "b:i=1"},
      {"\"@include\":t=\"f.blk\" \"@commentC\":t=\"hi\" \"@other\":i=1", "@include:t=f.blk @commentC:t=hi"},
      // a bracket without a number never matches
      {"a:i=1; \"@delete:a[]\":i=0; \"@override:a[0]\":i=3", "a:i=1"},
  };
  // Only success and the tree are compared here, because a directive that finds no match doesn't
  // fail the parse. The messages have their own test below.
  for (const Golden &g : cases)
  {
    DataBlock b;
    EXPECT_TRUE(parse_text(b, g.text, "f.blk")) << g.text << "\n" << allErrors();
    EXPECT_EQ(dump(b), g.tree) << g.text;
  }
  // The same-type override of a wide value reuses its words.
  DataBlock w;
  ASSERT_TRUE(parse_text(w, "p:p2=1,2; q:p2=3,4; \"@override:p\":p2=5,6", nullptr));
  // Each p2 value takes two words, so p and q need 4; storing the new value of p elsewhere would
  // have made it 6.
  EXPECT_EQ(w.getComplexParams().size(), 4);
}

TEST_F(BlkParser, DirectiveMessages)
{
  DataBlock b;
  // None of these directives finds a fitting target, yet the parse succeeds and the tree is the
  // one without them.
  EXPECT_TRUE(parse_text(b,
                         "x{a:i=1;} x{} \"@override:x[3]\"{ q:i=1; } \"@delete:y\"{}\n"
                         "a:i=1; \"@override:a\":t=s; \"@override:zz\":i=1; \"@delete:zz[2]\":i=1",
                         "f.blk"));
  EXPECT_EQ(dump(b), "a:i=1 x{a:i=1} x{}");
  const std::vector<std::string> warn = {
      "cannot find block <x> (ordinal 3) for override", "cannot find block y (ordinal 1) for deletion",
      "cannot find param <zz> (ordinal 1) for override", "cannot find param zz (ordinal 2) for deletion"};
  // The argument selects the level: a missing target is logged at level 2, a type conflict at
  // level 1.
  EXPECT_EQ(errors(2), warn);
  EXPECT_EQ(errors(1), std::vector<std::string>{"different types (1 != 2) of param <a> (ordinal 1) for override"});

  // With type changes allowed: the old entries go, a narrow value keeps the position.
  DataBlock::allowVarTypeChange = true;
  DataBlock c;
  EXPECT_TRUE(parse_text(c, "a:i=1; b:i=2; a:i=3; \"@override:a\":t=s", "f.blk"));
  // Both int entries named a go, and the string takes the place of the first, ahead of b.
  EXPECT_EQ(dump(c), "a:t=s b:i=2");
  DataBlock d;
  EXPECT_TRUE(parse_text(d, "a:i=1; b:i=2; \"@override:a\":p2=1,2", "f.blk"));
  // The two-number value doesn't take over the old place but goes to the end, behind b.
  EXPECT_EQ(dump(d), "b:i=2 a:p2=1,2");
  clearRecords();
  DataBlock e;
  // A value that can't be parsed still fails the load; allowing type changes doesn't soften that.
  EXPECT_FALSE(parse_text(e, "a:i=1; b:i=2; \"@override:a\":p2=bad", "f.blk"));
  EXPECT_EQ(errors().back(), "DataBlockParser: invalid value 'bad' at line 1 of file 'f.blk'");
}

TEST_F(BlkParser, UntypedAndMultiLineForms)
{
  DataBlock::allowSimpleString = true;
  DataBlock::allowMultiLineStr = true;
  DataBlock b;
  EXPECT_TRUE(parse_text(b,
                         "a = hello there\nb =\n  \"quoted\"\n\"@override:a\" = bye\nn:i=1\n\"@override:n\" = x\n"
                         "m:t='''\n  line1\r\n  'line2'\n'''\nk:t=\"\"\"same line\"\"\"",
                         "f.blk"));
  // In the triple-quoted string the line break after the opening quotes and the one before the
  // closing quotes are dropped, as is the CR. Leading spaces and single quotes inside are kept.
  EXPECT_EQ(dump(b), "a:t=bye b:t=quoted n:i=1 m:t=  line1\n  'line2' k:t=same line");
  // An untyped value counts as a string, so overriding the int n with x is a type conflict: n
  // keeps 1 and only this line is logged.
  EXPECT_EQ(errors(1), std::vector<std::string>{"different types (1 != 2) of param <n> (ordinal 1) for override"});
}

TEST_F(BlkParser, SyntaxErrorsNameFileAndLine)
{
  struct Bad
  {
    const char *text;
    const char *line; // the logged BLK error
  };
  const Bad cases[] = {
      {"a:i=1\n}", "BLK error 'f.blk',2: unexpected '}' in top block:\n\n}\n"},
      // the loader's closing LF counts as a line
      {"x{\n  a:i=1\n", "BLK error 'f.blk',4: unexpected EOF:\n\nunknown\n"},
      {"a:i=\nb:i=2", "BLK error 'f.blk',1: unexpected CR/LF:\n\na:i=\n"},
      {"a:q=1", "BLK error 'f.blk',1: unknown type:\n\na:q=1\n"},
      {"ok:i=1\na:i 1", "BLK error 'f.blk',2: expected '=':\n\na:i 1\n"},
      {"a b", "BLK error 'f.blk',1: syntax error:\n\na b\n"},
      {"a:t=\"abc\nq:i=1", "BLK error 'f.blk',1: unclosed string:\n\na:t=\"abc\n"},
      {"a:i=1\n/* x", "BLK error 'f.blk',2: unexpected EOF inside comment:\n\n/* x\n"},
      {"{", "BLK error 'f.blk',1: expected identifier:\n\n{\n"},
      {"a::i=1", "BLK error 'f.blk',1: expected type identifier:\n\na::i=1\n"},
      // line comments and block comments still count their lines
      {"// one\n/* two\nthree */\nc d", "BLK error 'f.blk',4: syntax error:\n\nc d\n"},
  };
  for (const Bad &c : cases)
  {
    clearRecords();
    DataBlock b;
    EXPECT_FALSE(parse_text(b, c.text, "f.blk")) << c.text;
    // back() on an empty vector is undefined, so the test stops here if nothing was logged.
    ASSERT_FALSE(errors().empty()) << c.text;
    EXPECT_EQ(errors().back(), c.line) << c.text;
  }

  // Invalid values: addParam's message, then the parser's line.
  clearRecords();
  DataBlock v;
  EXPECT_FALSE(parse_text(v, "ok:i=1\nx{ a:i=12abc; }", "f.blk"));
  ASSERT_EQ(errors().size(), 2u) << allErrors();
  EXPECT_NE(errors()[0].find("int"), std::string::npos) << errors()[0];
  EXPECT_EQ(errors()[1], "DataBlockParser: invalid value '12abc' at line 2 of file 'f.blk'");
  // Block x had been opened before its bad value was met, so it remains, but empty.
  EXPECT_EQ(dump(v), "ok:i=1 x{}"); // statements before the error stay

  // Fatal when asked; silent blocks say nothing.
  clearRecords();
  DataBlock::fatalOnLoadFailed = true;
  DataBlock f;
  EXPECT_FALSE(parse_text(f, "a b", "f.blk"));
  ASSERT_EQ(fatals().size(), 1u);
  EXPECT_NE(fatals()[0].find("BLK error 'f.blk',1: syntax error"), std::string::npos);
  clearRecords();
  DataBlock s;
  // fatalOnLoadFailed is still on, so this also shows that a silent block suppresses the fatal
  // report.
  s.setSilent(true);
  EXPECT_FALSE(parse_text(s, "a b", "f.blk"));
  EXPECT_TRUE(quiet());
}

TEST_F(BlkParser, DeepNestingEndsWithAnError)
{
  std::string deep;
  // None of these blocks is closed. The error names the depth and not the end of the text, so the
  // parser gives up on the way down.
  for (int i = 0; i < 100000; i++) deep += "x{";
  DataBlock b;
  EXPECT_FALSE(parse_text(b, deep, "deep.blk"));
  ASSERT_FALSE(errors().empty());
  EXPECT_NE(errors().back().find("blocks nested too deeply"), std::string::npos);
  // Up to the limit is fine.
  std::string ok;
  // Exactly MAX_BLOCK_DEPTH levels must still parse, which pins the limit to the first level
  // beyond it.
  for (int i = 0; i < DataBlockParser::MAX_BLOCK_DEPTH; i++) ok += "x{";
  ok += std::string(DataBlockParser::MAX_BLOCK_DEPTH, '}');
  DataBlock c;
  EXPECT_TRUE(parse_text(c, ok, "ok.blk")) << allErrors();
}

TEST_F(BlkParser, IncludesSpliceFilesRelativeAndRooted)
{
  std::string main = tmp.put("main.blk", "a:i=1\ninclude \"sub/inc.blk\"\nz:i=9\n");
  // The literal is split because a hex escape takes every hex digit that follows, and the b of
  // "b:i=2" would be read as part of \xBF.
  tmp.put("sub/inc.blk", "\xEF\xBB\xBF"
                         "b:i=2\nx{\nINCLUDE deeper.blk\n");
  // The explicit length of 29 keeps the NUL inside the string and the text behind it; without it
  // the file would end after the n.
  tmp.put("sub/deeper.blk", std::string("c:t=\"n\0l\"\ninclude \"#/top.blk\"", 29));
  tmp.put("top.blk", "r:i=4; }");
  DataBlock::setRootIncludeResolver(dir.c_str());
  // Collects the names in loading order. main.blk is not among them, since the test reads that
  // file itself and the parser loads just the includes.
  struct Notes : DataBlock::IFileNotify
  {
    std::vector<std::string> names;
    void onFileLoaded(const char *n) override { names.push_back(n); }
  } notes;
  DataBlock::setFileNotify(&notes);

  DataBlock b;
  EXPECT_TRUE(parseFile(b, main)) << allErrors();
  // The included block opened in one file closes in another; NULs became spaces.
  EXPECT_EQ(dump(b), "a:i=1 b:i=2 z:i=9 x{c:t=n l r:i=4}");
  // deeper.blk is looked up beside inc.blk, which names it, not beside main.blk. The "#" is
  // replaced by the root, and the slash behind it stays, hence the double slash.
  const std::vector<std::string> want = {dir + "/sub/inc.blk", dir + "/sub/deeper.blk", dir + "//top.blk"};
  EXPECT_EQ(notes.names, want);

  // After the includes, the names and lines reported are those of the text at hand.
  tmp.put("bad.blk", "q:i=1\noops oops\n");
  std::string m2 = tmp.put("m2.blk", "include bad.blk\n");
  clearRecords();
  DataBlock c;
  EXPECT_FALSE(parseFile(c, m2));
  ASSERT_FALSE(errors().empty());
  EXPECT_EQ(errors().back(), "BLK error '" + dir + "/bad.blk',2: syntax error:\n\noops oops\n");

  // Another resolver decides first; what it leaves alone resolves as usual.
  struct Virtual : DataBlock::IIncludeFileResolver
  {
    std::string real;
    // name is both input and output: true means it now holds the path to open, false leaves it for
    // the usual lookup.
    bool resolveIncludeFile(String &name) override
    {
      if (strcmp(name, "virtual") != 0) return false;
      name = real.c_str();
      return true;
    }
  } virt;
  virt.real = dir + "/top.blk";
  // There is one resolver at a time, so this one displaces the root resolver set above.
  DataBlock::setIncludeResolver(&virt);
  std::string m3 = tmp.put("m3.blk", "x{ include virtual\ninclude 'sub/deeper.blk'");
  clearRecords();
  DataBlock v;
  // top.blk closes x; deeper.blk's "#" include is not rooted any more.
  EXPECT_FALSE(parseFile(v, m3));
  // The include of top.blk closes x early, so c from deeper.blk lands in the top block, and dump
  // lists it first.
  EXPECT_EQ(dump(v), "c:t=n l x{r:i=4}");
  // With no root, "#" is taken as a plain directory name next to deeper.blk, and nothing exists
  // there.
  EXPECT_EQ(errors()[0], "can't open include file '" + dir + "/sub/#/top.blk' for '" + dir + "/sub/deeper.blk'");

  // Recorded, not read, when includes are parameters.
  DataBlock::parseIncludesAsParams = true;
  DataBlock d;
  EXPECT_TRUE(parseFile(d, main));
  EXPECT_EQ(dump(d), "a:i=1 @include:t=sub/inc.blk z:i=9");
}

TEST_F(BlkParser, BrokenIncludesFail)
{
  std::string miss = tmp.put("miss.blk", "a:i=1\ninclude nope.blk\n");
  DataBlock b;
  EXPECT_FALSE(parseFile(b, miss));
  auto e = errors();
  ASSERT_EQ(e.size(), 2u) << allErrors();
  // The first record tells which file wanted the include. The second names the include's target,
  // while its line number and quoted text are those of the including file.
  EXPECT_EQ(e[0], "can't open include file '" + dir + "/nope.blk' for '" + miss + "'");
  EXPECT_EQ(e[1], "BLK error '" + dir + "/nope.blk',2: can't open include file:\n\ninclude nope.blk\n");

  // Just the first eight bytes of a binary file, with no body: they are enough for the include to
  // be refused.
  tmp.put("bin.blk", std::string("\0BBF\3\0\0\0", 8));
  std::string inc_bin = tmp.put("incbin.blk", "include bin.blk");
  clearRecords();
  DataBlock c;
  EXPECT_FALSE(parseFile(c, inc_bin));
  ASSERT_EQ(errors().size(), 2u) << allErrors();
  EXPECT_EQ(errors()[0], "can't include binary file '" + dir + "/bin.blk'");
  EXPECT_NE(errors()[1].find(": can't include binary file:"), std::string::npos);
}

TEST_F(BlkParser, IncludeCyclesEndWithAnError)
{
  std::string a = tmp.put("a.blk", "a:i=1\ninclude b.blk\n");
  tmp.put("b.blk", "b:i=1\ninclude a.blk\n");
  DataBlock b;
  EXPECT_FALSE(parseFile(b, a));
  ASSERT_FALSE(errors().empty());
  EXPECT_NE(errors().back().find(": include cycle:"), std::string::npos) << allErrors();

  // Includes that are their file's last statement still form a chain.
  std::string top = tmp.put("top.blk", "include \"c.blk\"\n");
  tmp.put("c.blk", "c:i=1\ninclude \"d.blk\"");
  tmp.put("d.blk", "d:i=1\ninclude \"c.blk\"");
  clearRecords();
  DataBlock t;
  EXPECT_FALSE(parseFile(t, top));
  ASSERT_FALSE(errors().empty());
  EXPECT_NE(errors().back().find(": include cycle:"), std::string::npos) << allErrors();

  // A cycle through ever new spellings of the same file runs into the depth limit.
  std::string self = tmp.put("self.blk", "s:i=1\ninclude \"./self.blk\"\n");
  clearRecords();
  DataBlock c;
  EXPECT_FALSE(parseFile(c, self));
  ASSERT_FALSE(errors().empty());
  EXPECT_NE(errors().back().find(": includes nested too deeply:"), std::string::npos) << allErrors();
}
