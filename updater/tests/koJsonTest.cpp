// KoJson / KoJsoner: what the forgiving reader accepts and refuses, the
// compact writer, and the log dump of a decoded tree.
#include "koFs.h"
#include "koJson.h"
#include "koLogCapture.h"
#include "koValueText.h"
#include "support/tempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

namespace
{
struct JsonCase
{
  const char *name;
  std::string input;
  bool ok;
  // Tree after the decode; "i:99" is the value `root` holds before it.
  std::string tree;
};

std::string S(const char *p, size_t n)
{
  return std::string(p, n);
}

// clang-format off
const std::vector<JsonCase> jsonCases = {
  // What is skipped before the first value, and what follows it.
  {"empty body", "", false, "i:99"},
  {"only white space", " \t\r\n\v\f ", true, "i:99"},
  {"upper-case words", "HELLO WORLD", true, "i:99"},
  {"letter n not null", "nope", false, "i:99"},
  {"cut literal true", "tru", false, "i:99"},
  {"cut literal false", "fals", false, "i:99"},
  {"misspelt literal", "trUe", false, "i:99"},
  {"plain text with a digit", "abc 12", true, "i:12"},
  {"text after the first value", "[1,2] {\"a\":3}", true, "[i:1,i:2]"},
  {"literal needs no separator", "truex", true, "b:1"},
  {"literals", "[true,false,null]", true, "[b:1,b:0,null]"},
  {"null replaces root", "null", true, "null"},
  // Commas in arrays.
  {"regular array", "[1,2]", true, "[i:1,i:2]"},
  {"spaces for commas", "[1 2]", true, "[i:1,i:2]"},
  {"doubled comma", "[1,,2]", true, "[i:1,i:2]"},
  {"leading comma", "[,1,2]", true, "[i:1,i:2]"},
  {"trailing comma", "[1,2,]", true, "[i:1,i:2]"},
  {"empty array", "[]", true, "[]"},
  {"empty array with space", "[ \n]", true, "[]"},
  {"array without end", "[1", false, "i:99"},
  {"array cut after comma", "[1,", false, "i:99"},
  {"bare bracket", "[", false, "i:99"},
  {"closing brace in an array", "[1}", false, "i:99"},
  {"nested", "[[1,[2]],[]]", true, "[[i:1,[i:2]],[]]"},
  // Objects.
  {"regular object", "{\"a\":1,\"b\":\"x\"}", true, "{\"a\":i:1,\"b\":s:\"x\"}"},
  {"member without colon", "{\"a\" 1}", true, "{\"a\":i:1}"},
  {"doubled colons and commas", "{\"a\"::1,,\"b\":2}", true, "{\"a\":i:1,\"b\":i:2}"},
  {"key given twice", "{\"a\":1,\"a\":2}", true, "{\"a\":i:2}"},
  {"number as key", "{1:2}", false, "i:99"},
  {"literal as key", "{null:2}", false, "i:99"},
  {"member without value", "{\"a\":}", false, "i:99"},
  {"object without end", "{\"a\":1", false, "i:99"},
  {"empty object", "{ }", true, "{}"},
  {"bare brace", "{", false, "i:99"},
  // Numbers: no exponent, a second point ends the number.
  {"integer", "42", true, "i:42"},
  {"negative", "-42", true, "i:-42"},
  {"leading zeros", "007", true, "i:7"},
  {"lone minus", "-", true, "i:0"},
  {"real", "2.5", true, "f:2.5"},
  {"negative real without digits before the point", "-.5", true, "f:-0.5"},
  {"point at the end", "5.", true, "f:5"},
  {"two points", "1.2.3", true, "f:1.2"},
  {"exponent stops the number", "1e5", true, "i:1"},
  {"real exponent stops the number", "[2.5E3]", true, "[f:2.5,i:3]"},
  {"minus ends a number", "[1-2]", true, "[i:1,i:-2]"},
  {"integer saturates high", "99999999999999999999", true, "i:9223372036854775807"},
  {"integer saturates low", "-99999999999999999999", true, "i:-9223372036854775808"},
  {"largest integer", "-9223372036854775808", true, "i:-9223372036854775808"},
  {"real beyond float", "1000000000000000000000000000000000000000000000000.0", true, "f:inf"},
  // Strings and escapes.
  {"escapes", "\"\\\"\\'\\/\\\\\\b\\f\\n\\r\\t\\v\"", true, "s:\"\\x22'/\\x5C\\x08\\x0C\\x0A\\x0D\\x09\\x0B\""},
  {"unknown escape yields nothing", "\"a\\qb\"", true, "s:\"ab\""},
  {"unicode two bytes", "\"\\u00e9\"", true, "s:\"\\xC3\\xA9\""},
  {"unicode then a letter", "\"\\u00E9a\"", true, "s:\"\\xC3\\xA9a\""},
  {"unicode one byte", "\"\\u0041\"", true, "s:\"A\""},
  {"unicode three bytes", "\"\\u20AC\"", true, "s:\"\\xE2\\x82\\xAC\""},
  {"unicode of code point zero", "\"a\\u0000b\"", true, "s:\"a\\x00b\""},
  {"surrogate halves encoded each", "\"\\ud83d\\ude00\"", true, "s:\"\\xED\\xA0\\xBD\\xED\\xB8\\x80\""},
  {"unicode with two digits", "\"\\u00\"", false, "i:99"},
  {"unicode with a non-hex digit", "\"\\u00g9\"", false, "i:99"},
  {"raw control and high bytes kept", "\"a\nb\x01\xC3\xA9\"", true, "s:\"a\\x0Ab\\x01\\xC3\\xA9\""},
  {"NUL byte inside", S("\"a\0b\"", 5), true, "s:\"a\\x00b\""},
  {"string without end", "\"abc", false, "i:99"},
  {"cut after a backslash", "\"abc\\", false, "i:99"},
  {"cut member string in object", "{\"a\":\"b", false, "i:99"},
};
// clang-format on

std::string nested(char open, char close, int depth)
{
  return std::string(size_t(depth), open) + "1" + std::string(size_t(depth), close);
}
} // namespace

TEST(KoJsonDecode, AcceptsAndRefuses)
{
  for (const JsonCase &c : jsonCases)
  {
    SCOPED_TRACE(c.name);
    KoJson json;
    json.root.assign(99L);
    EXPECT_EQ(json.decode(c.input), c.ok);
    EXPECT_EQ(koValueText(json.root), c.tree);
  }
}

TEST(KoJsonDecode, ByteVectorAndUnterminatedInput)
{
  // The input is read only up to its count: the trailing digits lie outside.
  std::string text = "[1,2]99";
  KoJson json;
  EXPECT_TRUE(json.decode(text.data(), 4) == false); // "[1,2" is cut
  EXPECT_TRUE(json.root.isNull());
  KoParserVal::Bytes bytes(text.begin(), text.begin() + 5);
  EXPECT_TRUE(json.decode(bytes));
  EXPECT_EQ(koValueText(json.root), "[i:1,i:2]");
  EXPECT_FALSE(json.decode(KoParserVal::Bytes()));
  EXPECT_EQ(koValueText(json.root), "[i:1,i:2]");
}

TEST(KoJsonDecode, DecodingAgainReplacesRootWithoutTouchingSharers)
{
  KoJson json;
  ASSERT_TRUE(json.decode(std::string("\"first\"")));
  KoParserVal kept = json.root;
  ASSERT_TRUE(json.decode(std::string("\"second\"")));
  EXPECT_EQ(json.root.s(), "second");
  EXPECT_EQ(kept.s(), "first");
}

TEST(KoJsonDecode, NestingIsBoundedAt512Levels)
{
  KoJson json;
  ASSERT_TRUE(json.decode(nested('[', ']', 512)));
  const KoParserVal *v = &json.root;
  int levels = 0;
  while (v->isArray())
  {
    v = &v->a()[0];
    levels++;
  }
  EXPECT_EQ(levels, 512);
  EXPECT_EQ(v->i(), 1);

  json.root.assign(99L);
  EXPECT_FALSE(json.decode(nested('[', ']', 513)));
  std::string objects;
  for (int k = 0; k < 513; k++) objects += "{\"k\":";
  objects += "1" + std::string(513, '}');
  EXPECT_FALSE(json.decode(objects));
  // Far beyond any stack: fails cleanly instead of recursing.
  EXPECT_FALSE(json.decode(std::string(1000000, '[')));
  EXPECT_FALSE(json.decode(objects.substr(0, 5) + std::string(1000000, '[')));
  EXPECT_EQ(koValueText(json.root), "i:99");
  // The depth count starts afresh after a failure.
  EXPECT_TRUE(json.decode(nested('[', ']', 512)));
}

TEST(KoJsonDecode, UnicodeEscapeStandsOnTheLastDigit)
{
  KoJson json;
  std::string text = "u00e9rest";
  const char *cur = text.data();
  unsigned rem = unsigned(text.size());
  KoParserVal::Bytes out;
  ASSERT_TRUE(json.decodeUnicode(cur, rem, out));
  EXPECT_EQ(cur, text.data() + 4);
  EXPECT_EQ(rem, text.size() - 4);
  EXPECT_EQ(out, (KoParserVal::Bytes{char(0xC3), char(0xA9)}));
  cur = text.data();
  rem = 4; // the u and three digits
  EXPECT_FALSE(json.decodeUnicode(cur, rem, out));
}

TEST(KoJsonDecode, ConstructsRefuseForeignFirstBytes)
{
  KoJson json;
  std::string text = "x";
  const char *cur = text.data();
  unsigned rem = 1;
  KoParserVal out;
  EXPECT_FALSE(json.decodeObject(cur, rem, out));
  EXPECT_FALSE(json.decodeArray(cur, rem, out));
  EXPECT_FALSE(json.decodeString(cur, rem, out));
  EXPECT_FALSE(json.decodeNumber(cur, rem, out));
  EXPECT_FALSE(json.decodeBool(cur, rem, out));
  EXPECT_FALSE(json.decodeNull(cur, rem, out));
  EXPECT_EQ(cur, text.data());
  EXPECT_EQ(rem, 1u);
  const char *none = nullptr;
  unsigned zero = 0;
  EXPECT_FALSE(json.doDecode(none, zero, out));
}

namespace
{
KoParserVal num(long v)
{
  KoParserVal r;
  r.assign(v);
  return r;
}
} // namespace

TEST(KoJsonWrite, CompactTextInKeyOrder)
{
  KoJsoner w;
  w.root.assign(KoParserVal::Array{num(1), num(2)});
  std::string out;
  ASSERT_TRUE(w.save(out));
  EXPECT_EQ(out, "[1,2]");

  w.root.assign(KoParserVal::Array{});
  out = "prefix:";
  ASSERT_TRUE(w.save(out));
  EXPECT_EQ(out, "prefix:[]");

  w.root.clear();
  w.root.assign(KoParserVal::Map{});
  out.clear();
  ASSERT_TRUE(w.save(out));
  EXPECT_EQ(out, "{}");

  w.root.clear();
  w.root.at("b").assign(true);
  w.root.at("a").assign(-5L);
  w.root.at("c").at("in").assign(false);
  w.root.at("s").assign("x\"y\\z/\b\f\n\r\t\x01\x7F\xC3\xA9");
  out.clear();
  ASSERT_TRUE(w.save(out));
  EXPECT_EQ(out, "{\"a\":-5,\"b\":true,\"c\":{\"in\":false},\"s\":\"x\\\"y\\\\z\\/\\b\\f\\n\\r\\t\x01\x7F\xC3\xA9\"}");

  // What was written reads back as the same tree.
  KoJson back;
  ASSERT_TRUE(back.decode(out));
  EXPECT_EQ(koValueText(back.root), koValueText(w.root));
}

TEST(KoJsonWrite, RefusesNullAndRealAnywhere)
{
  KoParserVal real;
  real.assign(0.5f);
  KoParserVal inArray;
  inArray.assign(KoParserVal::Array{num(1), real, num(2)});
  KoParserVal nullMember;
  nullMember.at("a").assign(1L);
  nullMember.at("b");
  const struct
  {
    const char *name;
    const KoParserVal &tree;
    const char *partial;
  } cases[] = {
      {"null root", KoParserVal::null, ""},
      {"real root", real, ""},
      {"real in an array", inArray, "[1,"},
      {"null member", nullMember, "{\"a\":1,\"b\":"},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.name);
    KoLogCapture log;
    KoJsoner w;
    w.root = c.tree;
    std::string out;
    EXPECT_FALSE(w.save(out));
    EXPECT_EQ(out, c.partial);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Value type incompatible with JSON"});
  }
}

TEST(KoJsonDump, OneLinePerNode)
{
  KoJson json;
  ASSERT_TRUE(json.decode(std::string("{\"a\":1}")));
  {
    KoLogCapture log;
    json.dumpDebug();
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"{", "  a:", "   [i] 1", "}"}));
  }
  ASSERT_TRUE(json.decode(std::string("[2.5,true,\"t\\u0000x\",null,[],{\"k\":[false]}]")));
  KoLogCapture log;
  json.dumpDebug();
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"[", "   [f] 2.5", "   [b] 1", "   [s] t", "  [", "  ]", "  {",
                                                   "    k:", "    [", "       [b] 0", "    ]", "  }", "]"}));
}

namespace
{
class KoJsonFiles : public ::testing::Test
{
protected:
  KoPath file(const char *name) const { return KoPath(dir.str() + "/" + name); }
  static std::string read(const KoPath &p)
  {
    KoBytes b;
    return KoFs::loadFile(p, b) ? std::string(b.begin(), b.end()) : "<none>";
  }
  kotest::TempFolder tmp{"koJsonFiles"};
  const KoPath dir = KoPath(tmp.path);
};
} // namespace

TEST_F(KoJsonFiles, SaveAndDecodeFiles)
{
  KoJsoner w;
  w.root.at("name").assign("game");
  w.root.at("list").assign(KoParserVal::Array{num(1), num(2)});
  ASSERT_TRUE(w.save(file("reply.json")));
  EXPECT_EQ(read(file("reply.json")), "{\"list\":[1,2],\"name\":\"game\"}");

  KoJson r;
  ASSERT_TRUE(r.decode(file("reply.json")));
  EXPECT_EQ(koValueText(r.root), "{\"list\":[i:1,i:2],\"name\":s:\"game\"}");

  // Missing and empty files fail and keep the document.
  EXPECT_FALSE(r.decode(file("missing.json")));
  ASSERT_TRUE(KoFs::saveFile(file("empty.json"), std::string()));
  EXPECT_FALSE(r.decode(file("empty.json")));
  EXPECT_EQ(koValueText(r.root), "{\"list\":[i:1,i:2],\"name\":s:\"game\"}");
}

TEST_F(KoJsonFiles, UnwritableTreeWritesNoFile)
{
  KoJsoner w;
  w.root.at("ok").assign(1L);
  w.root.at("bad").assign(0.5f);
  KoLogCapture log;
  EXPECT_FALSE(w.save(file("new.json")));
  EXPECT_FALSE(KoFs::fileExists(file("new.json")));
  ASSERT_TRUE(KoFs::saveFile(file("old.json"), std::string("[7]")));
  EXPECT_FALSE(w.save(file("old.json")));
  EXPECT_EQ(read(file("old.json")), "[7]");
  EXPECT_TRUE(log.has("Value type incompatible with JSON"));
}
