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
