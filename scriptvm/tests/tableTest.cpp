// Tables: sizes through growth and shrink, node-order iteration, key identity,
// weak values, clone, clear and refused null keys.
#include "sqTestSupport.h"

#include <sqTable.h>

#include <limits>
#include <string>
#include <vector>

class SqTableTest : public SqTest
{
protected:
  std::vector<SQInteger> intKeysInOrder(SQTable *t)
  {
    std::vector<SQInteger> out;
    SQObjectPtr key, val;
    SQInteger cur = 0;
    while ((cur = t->Next(false, SQObjectPtr(cur), key, val)) != -1) out.push_back(_integer(key));
    return out;
  }
};

TEST_F(SqTableTest, InitialSizes)
{
  struct Case
  {
    SQInteger initial, nodes;
  } cases[] = {{0, 4}, {1, 4}, {4, 4}, {5, 8}, {8, 8}, {9, 16}, {18, 32}};
  for (const Case &c : cases)
  {
    SQObjectPtr t(SQTable::Create(ss, c.initial));
    EXPECT_EQ(_table(t)->_numofnodes, c.nodes) << c.initial;
    EXPECT_EQ(_table(t)->CountUsed(), 0);
  }
}

TEST_F(SqTableTest, GrowthShrinkAndOrder)
{
  // Each step inserts (positive k: key k) or removes (negative k: key -k - 1)
  // integer keys, then checks the node count and the iteration order.
  struct Case
  {
    const char *what;
    SQInteger initial;
    std::vector<SQInteger> steps;
    SQInteger nodes;
    std::vector<SQInteger> order;
  } cases[] = {
      {"three keys fit four nodes", 0, {0, 1, 2}, 4, {0, 1, 2}},
      {"the fourth key grows the table", 0, {0, 1, 2, 3}, 8, {0, 1, 2, 3}},
      {"a collision chains into the top free node", 0, {1, 5}, 4, {1, 5}},
      {"a guest is moved out of the main position", 0, {1, 5, 3}, 4, {1, 5, 3}},
      {"a full table is rebuilt in node order", 0, {1, 5, 3, 2}, 8, {1, 2, 3, 5}},
      {"seven keys in eight nodes", 0, {0, 1, 2, 3, 4, 5, 6}, 8, {0, 1, 2, 3, 4, 5, 6}},
      {"a removal that leaves it three quarters full doubles it", 0, {0, 1, 2, 3, 4, 5, 6, -1}, 16, {1, 2, 3, 4, 5, 6}},
      {"a quarter full halves it", 16, {0, 1, 2, 3, -1}, 8, {1, 2, 3}},
      {"and halves again", 16, {0, 1, 2, 3, -1, -2}, 4, {2, 3}},
      {"never below four nodes", 0, {0, -1}, 4, {}},
      {"removing an absent key changes nothing", 0, {0, 1, -8}, 4, {0, 1}},
  };
  for (const Case &c : cases)
  {
    SQObjectPtr t(SQTable::Create(ss, c.initial));
    SQTable *tab = _table(t);
    for (SQInteger k : c.steps)
    {
      if (k >= 0)
        tab->NewSlot(SQObjectPtr(k), SQObjectPtr(k * 10));
      else
        tab->Remove(SQObjectPtr(-k - 1));
    }
    EXPECT_EQ(tab->_numofnodes, c.nodes) << c.what;
    EXPECT_EQ(intKeysInOrder(tab), c.order) << c.what;
    EXPECT_EQ(tab->CountUsed(), SQInteger(c.order.size())) << c.what;
    for (SQInteger k : c.order)
    {
      SQObjectPtr val;
      EXPECT_TRUE(tab->Get(SQObjectPtr(k), val)) << c.what << " key " << k;
      EXPECT_EQ(_integer(val), k * 10) << c.what << " key " << k;
    }
  }
}

TEST_F(SqTableTest, ManyKeysSurviveGrowthAndRemoval)
{
  SQObjectPtr t(SQTable::Create(ss, 0));
  SQTable *tab = _table(t);
  const SQInteger n = 5000;
  for (SQInteger i = 0; i < n; i++)
  {
    tab->NewSlot(SQObjectPtr(i * 7919), SQObjectPtr(i));
    tab->NewSlot(str(("k" + std::to_string(i)).c_str()), SQObjectPtr(-i));
  }
  EXPECT_EQ(tab->CountUsed(), 2 * n);
  for (SQInteger i = 0; i < n; i += 2) tab->Remove(SQObjectPtr(i * 7919));
  EXPECT_EQ(tab->CountUsed(), n + n / 2);
  for (SQInteger i = 0; i < n; i++)
  {
    SQObjectPtr val;
    EXPECT_EQ(tab->Get(SQObjectPtr(i * 7919), val), i % 2 == 1) << i;
    ASSERT_TRUE(tab->Get(str(("k" + std::to_string(i)).c_str()), val)) << i;
    EXPECT_EQ(_integer(val), -i);
  }
}

TEST_F(SqTableTest, KeysMatchByTypeAndBits)
{
  SQObjectPtr t(SQTable::Create(ss, 0));
  SQTable *tab = _table(t);
  const SQObjectPtr keys[] = {SQObjectPtr(SQInteger(1)), SQObjectPtr(1.0f), SQObjectPtr(true), SQObjectPtr(1.9f),
                              SQObjectPtr(SQInt64(1)),   SQObjectPtr(0.0f), SQObjectPtr(-0.0f)};
  const SQInteger n = SQInteger(sizeof(keys) / sizeof(keys[0]));
  for (SQInteger i = 0; i < n; i++) tab->NewSlot(keys[i], SQObjectPtr(i));
  EXPECT_EQ(tab->CountUsed(), n);
  for (SQInteger i = 0; i < n; i++)
  {
    SQObjectPtr val;
    ASSERT_TRUE(tab->Get(keys[i], val)) << i;
    EXPECT_EQ(_integer(val), i);
  }
  SQObjectPtr val;
  EXPECT_FALSE(tab->Get(SQObjectPtr(SQInteger(0)), val));
  // Replacing keeps one entry.
  tab->NewSlot(SQObjectPtr(-0.0f), SQObjectPtr(SQInteger(99)));
  EXPECT_EQ(tab->CountUsed(), n);
  ASSERT_TRUE(tab->Get(SQObjectPtr(-0.0f), val));
  EXPECT_EQ(_integer(val), 99);
  ASSERT_TRUE(tab->Get(SQObjectPtr(0.0f), val));
  EXPECT_EQ(_integer(val), 5);
}

TEST_F(SqTableTest, FloatKeysOutsideTheIntegerRangeHashSafely)
{
  SQObjectPtr t(SQTable::Create(ss, 0));
  SQTable *tab = _table(t);
  const float odd[] = {1e30f, -1e30f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
  for (float f : odd) tab->NewSlot(SQObjectPtr(f), SQObjectPtr(SQInteger(1)));
  EXPECT_EQ(tab->CountUsed(), 4);
  SQObjectPtr val;
  EXPECT_TRUE(tab->Get(SQObjectPtr(std::numeric_limits<float>::quiet_NaN()), val)) << "a NaN key finds itself";
}

TEST_F(SqTableTest, SetOnlyReplaces)
{
  SQObjectPtr t(SQTable::Create(ss, 0));
  SQTable *tab = _table(t);
  EXPECT_FALSE(tab->Set(str("a"), SQObjectPtr(1)));
  EXPECT_EQ(tab->CountUsed(), 0);
  tab->NewSlot(str("a"), SQObjectPtr(1));
  EXPECT_TRUE(tab->Set(str("a"), SQObjectPtr(2)));
  SQObjectPtr val;
  ASSERT_TRUE(tab->Get(str("a"), val));
  EXPECT_EQ(_integer(val), 2);
}

TEST_F(SqTableTest, NullKeysFindNothingAndAreRefusedOnInsert)
{
  SqAssertRecorder rec;
  SQObjectPtr t(SQTable::Create(ss, 0));
  SQTable *tab = _table(t);
  SQObjectPtr nul, val;
  EXPECT_FALSE(tab->Get(nul, val));
  EXPECT_FALSE(tab->Set(nul, SQObjectPtr(1)));
  tab->Remove(nul);
  EXPECT_TRUE(rec.entries.empty());
  tab->NewSlot(nul, SQObjectPtr(1));
  EXPECT_EQ(tab->CountUsed(), 0);
  ASSERT_EQ(rec.entries.size(), 1u);
  EXPECT_EQ(rec.entries[0].func, "NewSlot");
  EXPECT_EQ(rec.entries[0].cond, "type(key) != OT_NULL");
}

TEST_F(SqTableTest, BadCursorsAreReported)
{
  SqAssertRecorder rec;
  SQObjectPtr t(SQTable::Create(ss, 0));
  _table(t)->NewSlot(SQObjectPtr(2), SQObjectPtr(1));
  SQObjectPtr key, val;
  EXPECT_EQ(_table(t)->Next(false, str("x"), key, val), 3) << "a cursor of another type reads as 0";
  EXPECT_EQ(_table(t)->Next(false, SQObjectPtr(SQInteger(-5)), key, val), -1);
  EXPECT_EQ(_table(t)->Next(false, SQObjectPtr(SQInteger(1000)), key, val), -1);
  ASSERT_EQ(rec.entries.size(), 2u);
  EXPECT_EQ(rec.entries[0].func, "TranslateIndex");
  EXPECT_EQ(rec.entries[1].func, "Next");
}

TEST_F(SqTableTest, WeakValuesReadAsTheirTargets)
{
  SQObjectPtr t(SQTable::Create(ss, 0));
  SQTable *tab = _table(t);
  SQObjectPtr target(SQTable::Create(ss, 0));
  tab->NewSlot(str("w"), SQObjectPtr(_table(target)->GetWeakRef(OT_TABLE)));
  SQObjectPtr val, key;
  ASSERT_TRUE(tab->Get(str("w"), val));
  EXPECT_EQ(sq_type(val), OT_TABLE);
  EXPECT_EQ(_table(val), _table(target));
  val.Null();
  target.Null(); // the table goes: the weak value holds no count
  ASSERT_TRUE(tab->Get(str("w"), val));
  EXPECT_EQ(sq_type(val), OT_NULL);
  EXPECT_NE(tab->Next(false, SQObjectPtr(), key, val), -1);
  EXPECT_EQ(sq_type(val), OT_NULL);
  EXPECT_NE(tab->Next(true, SQObjectPtr(), key, val), -1);
  EXPECT_EQ(sq_type(val), OT_WEAKREF);
}

TEST_F(SqTableTest, CloneCopiesEntriesAndDelegate)
{
  SQObjectPtr t(SQTable::Create(ss, 9));
  SQObjectPtr deleg(SQTable::Create(ss, 0));
  SQTable *tab = _table(t);
  ASSERT_TRUE(tab->SetDelegate(_table(deleg)));
  SQObjectPtr target(SQTable::Create(ss, 0));
  tab->NewSlot(str("a"), SQObjectPtr(1));
  tab->NewSlot(SQObjectPtr(7), SQObjectPtr(_table(target)->GetWeakRef(OT_TABLE)));
  SQObjectPtr c(tab->Clone());
  SQTable *cl = _table(c);
  EXPECT_EQ(cl->_numofnodes, tab->_numofnodes);
  EXPECT_EQ(cl->_delegate, _table(deleg));
  EXPECT_EQ(cl->CountUsed(), 2);
  SQObjectPtr key, val;
  SQInteger cur = 0;
  while ((cur = cl->Next(true, SQObjectPtr(cur), key, val)) != -1)
  {
    if (sq_type(key) == OT_INTEGER)
    {
      EXPECT_EQ(sq_type(val), OT_WEAKREF) << "weak values stay weak in the clone";
    }
  }
  cl->NewSlot(str("b"), SQObjectPtr(2));
  EXPECT_FALSE(tab->Get(str("b"), val));
}

TEST_F(SqTableTest, ClearHalvesTheNodeArray)
{
  SQObjectPtr t(SQTable::Create(ss, 16));
  SQTable *tab = _table(t);
  for (SQInteger i = 0; i < 5; i++) tab->NewSlot(SQObjectPtr(i), str("v"));
  tab->Clear();
  EXPECT_EQ(tab->_numofnodes, 8);
  EXPECT_EQ(tab->CountUsed(), 0);
  SQObjectPtr key, val;
  EXPECT_EQ(tab->Next(false, SQObjectPtr(), key, val), -1);
}
