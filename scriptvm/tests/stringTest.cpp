// Interning, the string hash, table growth and string iteration.
#include "sqTestSupport.h"

#include <string>

class SqString : public SqTest
{
};

TEST(SqStringHash, Values)
{
  EXPECT_EQ(sq_string_hash("", 0), 0u);
  EXPECT_EQ(sq_string_hash("a", 1), 128u);
  // A byte from 0x80 up counts as 0xFF00 + byte: 1 ^ (32 + 0 + 0xFFE9).
  EXPECT_EQ(sq_string_hash("\xE9", 1), 1u ^ (32u + 0xFFE9u));
}

TEST(SqStringHash, LongStringsHashABoundedPrefix)
{
  // Characters hashed, for a string of n characters: all up to 63, then n / ((n >> 5) | 1).
  struct Case
  {
    size_t len, hashed;
  } cases[] = {{63, 63}, {64, 21}, {127, 42}, {128, 25}, {1000, 32}, {100000, 32}};
  for (const Case &c : cases)
  {
    std::string a(c.len, 'x');
    std::string b = a;
    b[c.hashed - 1] = 'y';
    EXPECT_NE(sq_string_hash(a.data(), a.size()), sq_string_hash(b.data(), b.size())) << c.len << ": last hashed char";
    if (c.hashed < c.len)
    {
      std::string d = a;
      d[c.hashed] = 'y';
      d.back() = 'z';
      EXPECT_EQ(sq_string_hash(a.data(), a.size()), sq_string_hash(d.data(), d.size())) << c.len << ": past the prefix";
    }
  }
}

TEST_F(SqString, InterningGivesOneObjectPerSequence)
{
  SQString *a = SQString::Create(ss, "abc", 3);
  SQObjectPtr hold(a);
  EXPECT_EQ(SQString::Create(ss, "abc"), a);
  EXPECT_EQ(SQString::Create(ss, "abcdef", 3), a);
  SQString *withZero = SQString::Create(ss, "abc\0", 4);
  EXPECT_NE(withZero, a);
  EXPECT_EQ(withZero->_len, 4);
  EXPECT_EQ(a->_sharedstate, ss);
  EXPECT_EQ(a->Val()[3], 0);
}

TEST_F(SqString, StringsSharingAHashStayDistinct)
{
  std::string a(64, 'q'), b(64, 'q');
  b[40] = 'r';
  SQObjectPtr sa = str(a.c_str()), sb = str(b.c_str());
  EXPECT_EQ(_string(sa)->_hash, _string(sb)->_hash);
  EXPECT_NE(_string(sa), _string(sb));
  EXPECT_EQ(SQString::Create(ss, b.c_str()), _string(sb));
}

TEST_F(SqString, AStringJoinedFromPartsIsTheOneTheJoinedCharactersIntern)
{
  // Joined in place (hashing a prefix joined on the stack) against Create of
  // the joined characters: the same object whichever comes first, with the
  // same hash. Lengths around the hash's prefix bounds, empty parts, splits
  // inside and past the hashed prefix, bytes from 0x80 up, strings that
  // share a hash but differ past the prefix.
  const struct
  {
    size_t la, lb;
  } splits[] = {{0, 0}, {0, 5}, {5, 0}, {3, 4}, {31, 1}, {32, 31}, {63, 1}, {1, 63}, {40, 60}, {60, 40}, {2, 998}, {997, 3}};
  for (const auto &sp : splits)
    for (bool joinedFirst : {false, true})
    {
      SCOPED_TRACE(std::to_string(sp.la) + "+" + std::to_string(sp.lb) + (joinedFirst ? " joined first" : ""));
      std::string a(sp.la, 'a'), b(sp.lb, 'b');
      for (size_t i = 0; i < a.size(); i += 7) a[i] = char(0x80 + i % 100);
      for (size_t i = 0; i < b.size(); i += 5) b[i] = char('0' + i % 10);
      const std::string whole = a + b;
      SQObjectPtr first(joinedFirst ? SQString::CreateJoined(ss, a.data(), SQInteger(a.size()), b.data(), SQInteger(b.size()))
                                    : SQString::Create(ss, whole.data(), SQInteger(whole.size())));
      SQString *second = joinedFirst ? SQString::Create(ss, whole.data(), SQInteger(whole.size()))
                                     : SQString::CreateJoined(ss, a.data(), SQInteger(a.size()), b.data(), SQInteger(b.size()));
      EXPECT_EQ(second, _string(first));
      EXPECT_EQ(_string(first)->_hash, sq_string_hash(whole.data(), whole.size()));
      EXPECT_EQ(std::string(_stringval(first), size_t(_string(first)->_len)), whole);
      EXPECT_EQ(_stringval(first)[whole.size()], 0);
      EXPECT_EQ(_string(first)->_sharedstate, ss);
      if (whole.size() > 100)
      {
        // Past the hashed prefix only the parts tell two strings apart.
        std::string other = b;
        other.back() = 'z';
        SQObjectPtr o(SQString::CreateJoined(ss, a.data(), SQInteger(a.size()), other.data(), SQInteger(other.size())));
        EXPECT_NE(_string(o), _string(first));
        EXPECT_EQ(_string(o)->_hash, _string(first)->_hash);
        EXPECT_EQ(std::string(_stringval(o)), a + other);
      }
    }
}

TEST_F(SqString, TableGrowsWhenStringsExceedSlots)
{
  // A fresh machine has interned its own names already; start from a table of
  // ours, whose strings (never taken by a value) go with it.
  StringTable t;
  for (int i = 0; i < 9; i++)
  {
    std::string s = "s" + std::to_string(i);
    t.Add(s.c_str(), -1);
    EXPECT_EQ(t._numofslots, i < 4 ? 4 : (i < 8 ? 8 : 16)) << "after string " << i + 1;
  }
  EXPECT_EQ(t._slotused, 9u);
}

TEST_F(SqString, RemoveLeavesTheTable)
{
  SQUnsignedInteger before = ss->_stringtable->_slotused;
  {
    SQObjectPtr s = str("temporary");
    EXPECT_EQ(ss->_stringtable->_slotused, before + 1);
  }
  EXPECT_EQ(ss->_stringtable->_slotused, before);
}

TEST_F(SqString, Iteration)
{
  SQObjectPtr s = str("hi\xE9");
  SQObjectPtr key, val;
  SQInteger cur = _string(s)->Next(SQObjectPtr(), key, val);
  EXPECT_EQ(cur, 1);
  EXPECT_EQ(_integer(key), 0);
  EXPECT_EQ(_integer(val), 104);
  cur = _string(s)->Next(SQObjectPtr(cur), key, val);
  EXPECT_EQ(_integer(val), 105);
  cur = _string(s)->Next(SQObjectPtr(cur), key, val);
  EXPECT_EQ(cur, 3);
  EXPECT_EQ(_integer(val), -23);
  EXPECT_EQ(_string(s)->Next(SQObjectPtr(cur), key, val), -1);
}

TEST_F(SqString, BadCursorsAreReported)
{
  SqAssertRecorder rec;
  SQObjectPtr s = str("hi");
  SQObjectPtr key, val;
  // A string cursor reads as 0; a negative one ends the iteration.
  EXPECT_EQ(_string(s)->Next(s, key, val), 1);
  EXPECT_EQ(_string(s)->Next(SQObjectPtr(SQInteger(-1)), key, val), -1);
  ASSERT_EQ(rec.entries.size(), 2u);
  EXPECT_EQ(rec.entries[0].func, "TranslateIndex");
  EXPECT_EQ(rec.entries[0].cond, "0");
  EXPECT_EQ(rec.entries[1].func, "Next");
}
