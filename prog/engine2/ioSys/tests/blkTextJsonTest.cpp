// The BLK text writer and the JSON export: exact output for small trees, the
// escapes and quoted names, and JSON of larger trees checked by jsoncpp.
#include <testSupport/stringStreams.h>
#include "blkTestEnv.h"

#include <json/json.h>

#include <memory>

using testsupport::StringSave;

namespace
{
// EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and need a void
// function. After a failed save the partial text still goes back to the caller's comparison.
std::string text_of(const DataBlock &b)
{
  StringSave out;
  EXPECT_TRUE(b.saveToTextStream(out));
  return out.data;
}
std::string json_of(const DataBlock &b, bool unquoted, int p, int bl)
{
  StringSave out;
  EXPECT_TRUE(b.exportToJsonTextStream(out, unquoted, p, bl));
  return out.data;
}

// A sink that fails after `limit` bytes.
struct FailingSave : StringSave
{
  size_t limit;
  explicit FailingSave(size_t l) : limit(l) {}
  void write(const void *p, int n) override
  {
    // The check comes before the write, so a write that would cross the limit is refused whole and
    // data never grows beyond limit.
    if (data.size() + n > limit) throw SaveException("disk full", (int)data.size());
    StringSave::write(p, n);
  }
};
} // namespace

using BlkText = BlkEnv;

TEST_F(BlkText, WritesLinesIndentAndTypes)
{
  DataBlock b;
  b.addInt("a", 1);
  b.addStr("s", "x y");
  b.addNewBlock("b");
  // Parameters come first, then a blank line and the sub-blocks, with CRLF line ends. An empty
  // block still gets its braces.
  EXPECT_EQ(text_of(b), "a:i=1\r\ns:t=\"x y\"\r\n\r\nb{\r\n}\r\n");

  DataBlock t;
  // Reals are written with six significant digits, so 3.14159265f comes out as 3.14159, and 1e6f
  // turns to exponent form.
  t.addReal("r", 3.14159265f);
  t.addReal("big", 1e6f);
  t.addPoint2("p2", Point2{1, 2.5f});
  t.addPoint3("p3", Point3{1, 2, 3});
  t.addPoint4("p4", Point4{1, 2, 3, 4});
  t.addIPoint2("ip2", IPoint2{-1, 2});
  t.addIPoint3("ip3", IPoint3{1, 2, -3});
  t.addBool("y", true);
  t.addBool("n", false);
  t.addE3dcolor("c", E3DCOLOR::make(1, 2, 3, 4));
  t.addTm("m", TMatrix::IDENT);
  // The value does not fit 32 bits, so a writer that truncates it would show.
  t.addInt64("i64", -5000000000LL);
  // The indent grows by two spaces a level: v lies five blocks deep and gets ten.
  DataBlock *inner = t.addNewBlock("o")->addNewBlock("deep")->addNewBlock("deeper")->addNewBlock("d4")->addNewBlock("d5");
  inner->addInt("v", 1);
  t.addNewBlock("second");
  std::string s = text_of(t);
  EXPECT_EQ(s, "r:r=3.14159\r\nbig:r=1e+06\r\np2:p2=1, 2.5\r\np3:p3=1, 2, 3\r\np4:p4=1, 2, 3, 4\r\nip2:ip2=-1, 2\r\n"
               "ip3:ip3=1, 2, -3\r\ny:b=yes\r\nn:b=no\r\nc:c=1, 2, 3, 4\r\n"
               "m:m=[[1, 0, 0] [0, 1, 0] [0, 0, 1] [0, 0, 0]]\r\ni64:i64=-5000000000\r\n\r\n"
               "o{\r\n  deep{\r\n    deeper{\r\n      d4{\r\n        d5{\r\n          v:i=1\r\n        }\r\n      }\r\n    }\r\n "
               " }\r\n}\r\n"
               "\r\nsecond{\r\n}\r\n");
}

TEST_F(BlkText, QuotesNamesAndEscapesStrings)
{
  DataBlock b;
  // The tilde is the escape character: quote, tilde, tab, newline and carriage return become ~\",
  // ~~, ~t, ~n and ~r.
  b.addStr("q", "a\"b~c\td\ne\rf");
  b.addStr("with space", "");
  // An empty name or one with a space needs quotes, while letters with - . _ and ~ stay bare.
  b.addInt("", 1);
  b.addInt("a-b.c_d~e", 2);
  // These three names are written as an include line and as comments, not as parameters. Another
  // name that starts with @, such as @override:x, is an ordinary quoted parameter.
  b.addStr("@include", "other.blk");
  b.addStr("@commentC", "block comment");
  b.addStr("@commentCPP", " line");
  b.addStr("@override:x", "v");
  EXPECT_EQ(text_of(b), "q:t=\"a~\"b~~c~td~ne~rf\"\r\n\"with space\":t=\"\"\r\n\"\":i=1\r\na-b.c_d~e:i=2\r\n"
                        "include \"other.blk\"\r\n/*\r\nblock comment\r\n*/\r\n// line\r\n\"@override:x\":t=\"v\"\r\n");

  // With this switch on, the quotes follow the content: a double quote inside gives single quotes,
  // a newline gives triple quotes on lines of their own, and an apostrophe alone keeps the usual
  // ones. TearDown puts the switch back.
  DataBlock::allowMultiLineStr = true;
  DataBlock m;
  m.addStr("a", "has \"dq\"");
  m.addStr("b", "two\nlines");
  m.addStr("c", "it's");
  EXPECT_EQ(text_of(m), "a:t='has \"dq\"'\r\nb:t=\"\"\"\ntwo\nlines\n\"\"\"\r\nc:t=\"it's\"\r\n");
}

TEST_F(BlkText, WriteErrorsGiveFalse)
{
  DataBlock b;
  // Ten lines of 11 bytes and forty of 12 make 590 bytes, far past the limit of 100, so the sink
  // must throw. The save has to turn that exception into false, as one that escaped would fail the
  // test.
  for (int i = 0; i < 50; i++) b.addInt("param", i);
  FailingSave out(100);
  EXPECT_FALSE(b.saveToTextStream(out));
  EXPECT_EQ(out.data.size() <= 100, true);
  // A new sink, since the first is already nearly full.
  FailingSave jout(100);
  EXPECT_FALSE(b.exportToJsonTextStream(jout));
}

TEST_F(BlkText, JsonLayoutsByBudget)
{
  DataBlock b;
  b.addInt("a", 1);
  b.addStr("b", "x");
  b.addNewBlock("sub")->addReal("c", 2);
  // With both budgets 0 each entry takes its own line, and the real 2 is written without a
  // fraction.
  EXPECT_EQ(json_of(b, false, 0, 0), "{\n\"a\":1,\n\"b\":\"x\",\n\n\"sub\":{\n \"c\":2\n}\n}");

  DataBlock two;
  // Parameters that share a name become one array under one key, in the order they were added.
  two.addInt("a", 1);
  two.addInt("a", 2);
  EXPECT_EQ(json_of(two, false, 0, 0), "{\n\"a\":[\n 1,\n 2\n]\n}");

  DataBlock one;
  one.addInt("a", 1);
  one.addNewBlock("sub")->addInt("c", 2);
  // Both budgets are large enough here, so the parameters and the sub-block share one line.
  EXPECT_EQ(json_of(one, false, 10, 10), "{ \"a\":1, \"sub\":{ \"c\":2} }");

  DataBlock pl;
  pl.addInt("a", 1);
  pl.addInt("b", 2);
  pl.addNewBlock("s1");
  pl.addNewBlock("s2");
  // Only the first budget is above 0: the parameters share a line, but the blocks still get one
  // each.
  EXPECT_EQ(json_of(pl, false, 10, 0), "{\n\"a\":1, \"b\":2, \n\n\"s1\":{},\n\"s2\":{}\n}");

  DataBlock arr;
  arr.addInt("p", 1);
  arr.addNewBlock("x")->addInt("v", 1);
  arr.addNewBlock("x")->addInt("v", 2);
  // Blocks of the same name are gathered into an array too.
  EXPECT_EQ(json_of(arr, false, 4, 4), "{ \"p\":1, \"x\":[{ \"v\":1}, { \"v\":2}] }");

  DataBlock mat;
  mat.addTm("m", TMatrix::IDENT);
  // The single matrix needs a first budget of 4: with 4 the output opens on one line, with 3 it
  // breaks after the brace. Comparing two characters is enough to tell the layouts apart.
  EXPECT_EQ(json_of(mat, false, 4, 0).substr(0, 2), "{ ");
  EXPECT_EQ(json_of(mat, false, 3, 0).substr(0, 2), "{\n");

  DataBlock keys;
  keys.addInt("a_1", 1);
  keys.addInt("true", 2);
  keys.addInt("1a", 3);
  keys.addStr("s", "line\nbreak\ttab \"q\" \\");
  // Unquoted keys are used only where the name reads as an identifier: the word true and a name
  // with a leading digit keep their quotes.
  EXPECT_EQ(json_of(keys, true, 0, 0), "{\na_1:1,\n\"true\":2,\n\"1a\":3,\ns:\"line\\nbreak\ttab \\\"q\\\" \\\\\"\n}");
}

TEST_F(BlkText, JsonOfLargerTreesParsesBack)
{
  DataBlock b;
  b.addStr("name", "root \"quoted\" \\ back");
  for (int i = 0; i < 5; i++)
  {
    DataBlock *g = b.addNewBlock("group");
    g->addInt("id", i);
    // The second id makes the key an array, so group 3 holds 3 and 103.
    g->addInt("id", i + 100);
    g->addReal("r", 0.5f * i);
    g->addBool("on", i & 1);
    g->addPoint3("pos", Point3{1, 2, (float)i});
    g->addE3dcolor("col", E3DCOLOR::make(10, 20, 30, 40));
    g->addTm("tm", TMatrix::IDENT);
    g->addInt64("big", 1LL << 40);
    g->addNewBlock("empty");
    g->addNewBlock("leaf")->addIPoint2("ip", IPoint2{i, -i});
  }
  // The pairs run from one entry a line to everything packed together. The layout may differ, but
  // the parsed content must not.
  for (auto budgets : {std::pair{0, 0}, std::pair{3, 1}, std::pair{100, 100}})
  {
    std::string j = json_of(b, false, budgets.first, budgets.second);
    Json::CharReaderBuilder rb;
    std::unique_ptr<Json::CharReader> rd(rb.newCharReader());
    Json::Value v;
    std::string errs;
    // ASSERT stops here, since the checks below mean nothing on a value that was not parsed.
    ASSERT_TRUE(rd->parse(j.data(), j.data() + j.size(), &v, &errs)) << errs << "\n" << j;
    EXPECT_EQ(v["name"].asString(), "root \"quoted\" \\ back");
    ASSERT_EQ(v["group"].size(), 5u);
    const Json::Value &g3 = v["group"][3];
    EXPECT_EQ(g3["id"][1].asInt(), 103);
    EXPECT_EQ(g3["r"].asFloat(), 1.5f);
    EXPECT_TRUE(g3["on"].asBool());
    EXPECT_EQ(g3["pos"][2].asFloat(), 3.f);
    EXPECT_EQ(g3["col"][3].asInt(), 40);
    // The matrix is exported as one flat array of 12 numbers, not as nested rows.
    EXPECT_EQ(g3["tm"].size(), 12u);
    EXPECT_EQ(g3["big"].asInt64(), 1LL << 40);
    EXPECT_TRUE(g3["empty"].isObject());
    EXPECT_EQ(g3["leaf"]["ip"][1].asInt(), -3);
  }
}
