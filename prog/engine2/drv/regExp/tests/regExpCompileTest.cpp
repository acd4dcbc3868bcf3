// The compiler: programs of small patterns byte for byte, classes, escapes,
// the first-character test and every error text.
#include <util/regExp.h>

#include <testSupport/logRecorder.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<uint8_t>;

// Builds an expected program byte by byte. Each call appends and returns the same object, so calls
// chain in instruction order. The closing `.b` copies the bytes out before the temporary `P` is
// destroyed.
struct P
{
  Bytes b;
  P &op(uint8_t o)
  {
    b.push_back(o);
    return *this;
  }
  P &u8(uint8_t v) { return op(v); }
  // Operands are little-endian: u16(0x1234) appends 0x34, then 0x12. u32 sends its low half first
  // through here, so u32(7) becomes 07 00 00 00.
  P &u16(uint32_t v) { return op(uint8_t(v)).op(uint8_t(v >> 8)); }
  P &u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
  P &str(const std::string &s)
  {
    for (char c : s) b.push_back(uint8_t(c));
    return *this;
  }
};

// Takes a copy, so the bytes stay comparable after `re` is recompiled, reset or destroyed.
Bytes program(const RegExp &re)
{
  return Bytes(re.program, re.program + re.programSize);
}

// A failed compile is recorded but does not stop the test, so callers still receive whatever
// program the object holds and may report a second mismatch.
Bytes compiled(const char *pattern, const char *attrs = nullptr)
{
  RegExp re;
  EXPECT_TRUE(re.compile(pattern, attrs)) << pattern;
  return program(re);
}

// The set operand of the instruction at `at`: maxCode, mapBytes and the codes it holds.
struct Set
{
  uint32_t maxCode, mapBytes;
  std::vector<int> codes;
};
// `at` must be the offset of the opcode byte; nothing here checks the opcode or the length, so
// callers test the opcode first. The map starts five bytes in, after the opcode and two u16
// operands. Code k is bit k % 8 of map byte k / 8: 'a' (97) is bit 1 of byte 12. The codes come
// out in ascending order.
Set set_at(const Bytes &p, size_t at)
{
  Set s{uint32_t(p[at + 1] | p[at + 2] << 8), uint32_t(p[at + 3] | p[at + 4] << 8), {}};
  for (uint32_t k = 0; k < s.mapBytes * 8; k++)
    if (p[at + 5 + k / 8] >> (k % 8) & 1) s.codes.push_back(int(k));
  return s;
}
// Sorted because set_at lists codes in ascending order and the vectors are compared element by
// element. Repeated characters are kept, so each should be named once. The cast keeps bytes above
// 127 from turning negative.
std::vector<int> codes(const std::string &chars)
{
  std::vector<int> v;
  for (char c : chars) v.push_back((unsigned char)c);
  std::sort(v.begin(), v.end());
  return v;
}
// Both ends are included.
std::vector<int> span(int from, int to)
{
  std::vector<int> v;
  for (int k = from; k <= to; k++) v.push_back(k);
  return v;
}

TEST(RegExpCompile, ProgramsOfLiteralsRunsAndQuantifiers)
{
  using R = RegExp;
  // A repeat instruction carries the body's length in bytes, then the minimum and the maximum
  // count, with ~0u for no upper bound. For x{3}? the body is OP_CHAR plus 'x', hence 2, 3, 3. The
  // bounds of x{2,1} are expected just as written, without an error.
  const struct
  {
    const char *pattern, *attrs;
    Bytes want;
  } cases[] = {
      {"", nullptr, P().op(R::OP_END).b},
      {"a", nullptr, P().op(R::OP_CHAR).str("a").op(R::OP_END).b},
      {"ab", nullptr, P().op(R::OP_STR).u32(2).str("ab").op(R::OP_END).b},
      // The quantifier takes the run's last byte.
      {"abc*", nullptr,
       P().op(R::OP_STR).u32(2).str("ab").op(R::OP_REPEAT).u32(2).u32(0).u32(~0u).op(R::OP_CHAR).str("c").op(R::OP_END).b},
      {"tex", "i",
       P().op(R::OP_CHAR_NOCASE).str("T").op(R::OP_CHAR_NOCASE).str("E").op(R::OP_CHAR_NOCASE).str("X").op(R::OP_END).b},
      {"_hq", "i", P().op(R::OP_STR_NOCASE).u32(3).str("_hq").op(R::OP_END).b},
      {"x{2,1}", nullptr, P().op(R::OP_REPEAT).u32(2).u32(2).u32(1).op(R::OP_CHAR).str("x").op(R::OP_END).b},
      {"x{3}?", nullptr, P().op(R::OP_REPEAT_LAZY).u32(2).u32(3).u32(3).op(R::OP_CHAR).str("x").op(R::OP_END).b},
      {"x{1,}", nullptr, P().op(R::OP_REPEAT).u32(2).u32(1).u32(~0u).op(R::OP_CHAR).str("x").op(R::OP_END).b},
      {".*", nullptr, P().op(R::OP_ANY_STAR).op(R::OP_END).b},
      {".*?", nullptr, P().op(R::OP_REPEAT_LAZY).u32(1).u32(0).u32(~0u).op(R::OP_ANY).op(R::OP_END).b},
      {"^a$", nullptr, P().op(R::OP_LINE_START).op(R::OP_CHAR).str("a").op(R::OP_LINE_END).op(R::OP_END).b},
      {"]}", nullptr, P().op(R::OP_CHAR).str("]").op(R::OP_CHAR).str("}").op(R::OP_END).b},
      {"\\d\\W", nullptr, P().op(R::OP_DIGIT).op(R::OP_NOT_WORD_CHAR).op(R::OP_END).b},
      {"(a)\\1", nullptr, P().op(R::OP_FIRST_SET).u16(98).u16(13).b},
      // Escapes: octal stops at 254, \u needs four digits, \x takes one or two.
      {"\\u0041", nullptr, P().op(R::OP_CHAR).str("A").op(R::OP_END).b},
      {"\\u004", nullptr, P().op(R::OP_STR).u32(4).str("u004").op(R::OP_END).b},
      {"\\x4z", nullptr, P().op(R::OP_STR).u32(2).u8(4).str("z").op(R::OP_END).b},
      {"\\x41", nullptr, P().op(R::OP_CHAR).str("A").op(R::OP_END).b},
      {"\\xg", nullptr, P().op(R::OP_STR).u32(2).str("xg").op(R::OP_END).b},
      {"\\cJ\\t", nullptr, P().op(R::OP_CHAR).u8(10).op(R::OP_CHAR).u8(9).op(R::OP_END).b},
      {"\\u1234", nullptr, P().op(R::OP_WIDE).u16(0x1234).op(R::OP_END).b},
      {"\\.", nullptr, P().op(R::OP_CHAR).str(".").op(R::OP_END).b},
  };
  for (const auto &c : cases)
  {
    Bytes got = compiled(c.pattern, c.attrs);
    // A row that itself expects OP_FIRST_SET checks only the five header bytes, not the map or the
    // code behind it. For (a)\1 these are the opcode, 98 ('a' + 1) and 13 (98 / 8 + 1).
    if (c.want.size() > 1 && c.want[0] == RegExp::OP_FIRST_SET)
      EXPECT_EQ(Bytes(got.begin(), got.begin() + 5), c.want) << c.pattern;
    else
    {
      // A leading repetition gets its first-character test; the code after it is compared.
      if ((c.want[0] == RegExp::OP_REPEAT || c.want[0] == RegExp::OP_REPEAT_LAZY) && got[0] == RegExp::OP_FIRST_SET)
        got.erase(got.begin(), got.begin() + 5 + set_at(got, 0).mapBytes);
      EXPECT_EQ(got, c.want) << c.pattern;
    }
  }
}

TEST(RegExpCompile, AlternativesGetAFirstCharacterTest)
{
  using R = RegExp;
  // The jump of the left alternative lands on the second OP_END.
  Bytes want = P().op(R::OP_FIRST_SET).u16(99).u16(13).b;
  // The 13 new map bytes start at zero, so only the two bits set below are on. Both 'a' and 'b'
  // fall in map byte 12, at bits 1 and 2.
  want.resize(want.size() + 13);
  want[5 + 'a' / 8] |= 1 << ('a' % 8);
  want[5 + 'b' / 8] |= 1 << ('b' % 8);
  // Offsets count from the end of their own operand. OP_ALT's 7 spans the left branch, OP_CHAR 'a'
  // (2 bytes) plus OP_JUMP with its operand (5), and so reaches OP_CHAR 'b'. OP_JUMP's 3 spans
  // OP_CHAR 'b' (2) and the first OP_END (1).
  const Bytes tail = P().op(R::OP_ALT)
                         .u32(7)
                         .op(R::OP_CHAR)
                         .str("a")
                         .op(R::OP_JUMP)
                         .u32(3)
                         .op(R::OP_CHAR)
                         .str("b")
                         .op(R::OP_END)
                         .op(R::OP_END)
                         .b;
  want.insert(want.end(), tail.begin(), tail.end());
  EXPECT_EQ(compiled("a|b"), want);

  const Bytes i = compiled("a|b", "i");
  ASSERT_EQ(i[0], RegExp::OP_FIRST_SET);
  // Ignoring case puts both forms of each letter in the map.
  EXPECT_EQ(set_at(i, 0).codes, codes("ABab"));

  const Bytes anchored = compiled("^(x|y)");
  ASSERT_GE(anchored.size(), 2u);
  EXPECT_EQ(anchored[0], RegExp::OP_LINE_START);
  EXPECT_EQ(anchored[1], RegExp::OP_FIRST_SET);
  // The line start stays in front of the test, so the set begins at offset 1 instead of 0.
  EXPECT_EQ(set_at(anchored, 1).codes, codes("xy"));

  // A group that may match nothing takes in what follows it.
  const Bytes open = compiled("(a*)b");
  ASSERT_EQ(open[0], RegExp::OP_FIRST_SET);
  EXPECT_EQ(set_at(open, 0).codes, codes("ab"));
  const Bytes plusOpen = compiled("(a?)+c");
  ASSERT_EQ(plusOpen[0], RegExp::OP_FIRST_SET);
  EXPECT_EQ(set_at(plusOpen, 0).codes, codes("ac"));

  // No test where a path may start anywhere or match nothing.
  for (const char *p : {"(a|.)", "a*", "(a)|$", "(\\b)x"}) EXPECT_NE(compiled(p)[0], RegExp::OP_FIRST_SET) << p;
}

TEST(RegExpCompile, CharacterClasses)
{
  // In every row mapBytes is maxCode / 8 + 1, for example 98 / 8 + 1 = 13. maxCode may lie above
  // the highest code listed. In []-a] the leading ']' is a literal and the '-' is no range, which
  // leaves three single characters. The map of [^a] holds the excluded 'a' and also code 0.
  const struct
  {
    const char *pattern, *attrs;
    std::vector<int> want;
    uint32_t maxCode, mapBytes;
  } cases[] = {
      {"[\\d]", nullptr, span('0', '9'), 127, 16},
      {"[a-z-x]", nullptr,
       []
       {
         // The range ends at 'z', so the next '-' stands for itself and 'x' is already covered.
         // '-' (45) sorts before 'a' and therefore goes in front.
         auto v = span('a', 'z');
         v.insert(v.begin(), '-');
         return v;
       }(),
       'z', 'z' / 8 + 1},
      {"[]-a]", nullptr, codes("]-a"), 'a' + 1, ('a' + 1) / 8 + 1},
      {"[A-Z]", "i",
       []
       {
         auto v = span('A', 'Z');
         auto l = span('a', 'z');
         v.insert(v.end(), l.begin(), l.end());
         return v;
       }(),
       127, 16},
      {"[^a]", nullptr, {0, 'a'}, 'a' + 1, ('a' + 1) / 8 + 1},
      {"[a\\-]", nullptr, codes("-a"), 127, 16},
      {"[\\b]", nullptr, {8}, 127, 16},
      // Octal escapes take a third digit only while the value stays at most 254.
      {"[\\376]", nullptr, {254}, 255, 32},
      {"[\\377]", nullptr, {31, '7'}, 127, 16},
  };
  for (const auto &c : cases)
  {
    const Bytes p = compiled(c.pattern, c.attrs);
    ASSERT_TRUE(p[0] == RegExp::OP_SET || p[0] == RegExp::OP_NOT_SET) << c.pattern;
    const Set s = set_at(p, 0);
    EXPECT_EQ(s.codes, c.want) << c.pattern;
    EXPECT_EQ(s.maxCode, c.maxCode) << c.pattern;
    EXPECT_EQ(s.mapBytes, c.mapBytes) << c.pattern;
    // The whole program is the set's five header bytes, its map and one OP_END, so a lone class
    // gets no first-character test in front.
    EXPECT_EQ(p.size(), 5 + s.mapBytes + 1) << c.pattern;
  }
}

TEST(RegExpCompile, ErrorsAreLoggedAndCounted)
{
  // The rows expect one message for each kind of mistake, compared as full text, so rewording an
  // error in the compiler means changing it here too.
  const struct
  {
    const char *pattern, *message;
  } cases[] = {
      {"a)", "unmatched ')'"},
      {"(a", "')' expected"},
      {"a**", "*+? not allowed in atom"},
      {"*a", "*+? not allowed in atom"},
      {"(+)", "*+? not allowed in atom"},
      {"a\\", "no character past '\\'"},
      {"(a)\\2", "no matching back reference"},
      {"\\c1", "letter expected following \\c"},
      {"a{", "badly formed {n,m}"},
      {"a{1,x}", "badly formed {n,m}"},
      {"a{1", "badly formed {n,m}"},
      {"[a", "']' expected"},
      {"[a\\", "']' expected"},
      {"[z-a]", "inverted range in character class"},
  };
  for (const auto &c : cases)
  {
    // A new recorder for each row, created before the compile, keeps lines[0] from being a message
    // of an earlier pattern.
    testsupport::LogRecorder log({LOGLEVEL_DEBUG});
    RegExp re;
    EXPECT_FALSE(re.compile(c.pattern, "i")) << c.pattern;
    EXPECT_GE(re.errors, 1u) << c.pattern;
    const auto lines = log.withFmt("RegExp.compile() error: %s\n");
    ASSERT_FALSE(lines.empty()) << c.pattern;
    EXPECT_EQ(lines[0].text, std::string("RegExp.compile() error: ") + c.message + "\n") << c.pattern;
  }
  RegExp open;
  // Group 1 is still open when \1 is read, yet it counts as existing. In the table above, (a)\2
  // fails because no second group was ever opened.
  EXPECT_TRUE(open.compile("(a\\1)")) << "the open group may be referred to";

  // Deep nesting is refused before it can exhaust the stack; the limit
  // itself still compiles.
  const auto nested = [](size_t n) { return std::string(n, '(') + "a" + std::string(n, ')'); };
  // A flat chain of 200001 alternatives has no parentheses at all, yet must be refused with the
  // same nesting message as 100000 nested groups.
  std::string alternatives = "a";
  for (int i = 0; i < 200000; i++) alternatives += "|a";
  for (const std::string &deep : {nested(100000), alternatives})
  {
    testsupport::LogRecorder log({LOGLEVEL_DEBUG});
    RegExp re;
    EXPECT_FALSE(re.compile(deep.c_str()));
    const auto lines = log.withFmt("RegExp.compile() error: %s\n");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].text, "RegExp.compile() error: pattern nested too deeply\n");
  }
  RegExp limit;
  EXPECT_TRUE(limit.compile(nested(RegExp::MAX_NESTING - 1).c_str()));
}

TEST(RegExpCompile, AttributesAndRecompiling)
{
  RegExp re;
  EXPECT_TRUE(re.compile("a", "gim"));
  // Three letters, three distinct bits: all of them set gives 7.
  EXPECT_EQ(re.attributes, 7u);
  EXPECT_STREQ(re.attributeText, "gim");
  const Bytes before = program(re);
  // A bad or repeated letter refuses at once, the previous program stays.
  EXPECT_FALSE(re.compile("b", "ix"));
  // The attributes do change on a refused call: 'i' was taken before 'x' failed, and the 'g' and
  // 'm' of the earlier compile are gone. After such a failure they no longer describe the program
  // that is kept.
  EXPECT_EQ(re.attributes, uint32_t(RegExp::ATTR_IGNORE_CASE));
  EXPECT_EQ(program(re), before);
  EXPECT_FALSE(re.compile("b", "ii"));
  // A null pattern is reported as a failure.
  EXPECT_FALSE(re.compile(nullptr, "i"));

  // Groups grow the match table; a borrowed pattern is used in place.
  static const char text[] = "(a)(b)(c)";
  // The last argument asks for the pattern to be borrowed, so the text must outlive its use by
  // `re`; a static array does.
  EXPECT_TRUE(re.compile(text, nullptr, 1));
  // Both sides are char pointers, so this compares addresses, not text.
  EXPECT_EQ(re.pattern, text);
  EXPECT_EQ(re.groupCount, 3u);
  EXPECT_NE(re.matches, &re.inlineMatch);
  ASSERT_TRUE(re.test("xabc"));
  // Entry 3 belongs to the third group: in "xabc" the 'c' is at index 3. The table is read only
  // after test() has succeeded.
  EXPECT_EQ(re.matches[3].start, 3);
  EXPECT_TRUE(re.compile("x"));
  EXPECT_NE(re.pattern, nullptr);
  // After a reset the object holds no program and points back at its inline match entry; test()
  // then returns false, even for text that the last pattern matched.
  re.reset();
  EXPECT_EQ(re.program, nullptr);
  EXPECT_EQ(re.matches, &re.inlineMatch);
  EXPECT_FALSE(re.test("x"));
}
} // namespace
