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
  // Next takes the previous cursor and returns the following one, or -1 at the end; 0 starts the
  // walk. The key is read with _integer without a type check, so the table may hold integer keys
  // only.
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
    // Node counts are powers of two and at least 4, the smallest one that holds the requested
    // size: 5 gives 8, 9 gives 16 and 18 gives 32.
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
    // The offset in the removal code is what lets key 0 be removed, since -0 is just 0: step -1
    // removes key 0 and step -8 removes key 7.
    std::vector<SQInteger> steps;
    SQInteger nodes;
    // The order follows node positions, not insertion. With four nodes, 1 sits in node 1 and 5
    // collides with it and goes to node 3. Key 3 then claims node 3 and pushes 5 down to node 2,
    // which gives 1, 5, 3.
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
    // The value is ten times the key, so this also shows that each value moved along with its key
    // when nodes were relocated or the array was rebuilt.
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
  // The table holds two families of keys at once, 5000 integers and 5000 strings, and only
  // integers are removed. The strings then show whether a removal damages chains that other keys
  // share.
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
  // Only the integer keys with an even i are gone, 2500 of 10000 entries, so 7500 remain. The
  // formula n + n / 2 relies on n being even.
  EXPECT_EQ(tab->CountUsed(), n + n / 2);
  for (SQInteger i = 0; i < n; i++)
  {
    SQObjectPtr val;
    EXPECT_EQ(tab->Get(SQObjectPtr(i * 7919), val), i % 2 == 1) << i;
    // An assertion that stops the test, because val would not hold this key's value if the lookup
    // failed.
    ASSERT_TRUE(tab->Get(str(("k" + std::to_string(i)).c_str()), val)) << i;
    EXPECT_EQ(_integer(val), -i);
  }
}

TEST_F(SqTableTest, KeysMatchByTypeAndBits)
{
  SQObjectPtr t(SQTable::Create(ss, 0));
  SQTable *tab = _table(t);
  // Seven keys that are close in value but must stay apart: integer, float, bool and int64 forms
  // of 1, then 1.9f, and the two zeros, which compare equal as floats but differ in the sign bit.
  const SQObjectPtr keys[] = {SQObjectPtr(SQInteger(1)), SQObjectPtr(1.0f), SQObjectPtr(true), SQObjectPtr(1.9f),
                              SQObjectPtr(SQInt64(1)),   SQObjectPtr(0.0f), SQObjectPtr(-0.0f)};
  const SQInteger n = SQInteger(sizeof(keys) / sizeof(keys[0]));
  // Each value is the key's index in the array, which is why 0.0f is expected to read 5 at the
  // end.
  for (SQInteger i = 0; i < n; i++) tab->NewSlot(keys[i], SQObjectPtr(i));
  EXPECT_EQ(tab->CountUsed(), n);
  for (SQInteger i = 0; i < n; i++)
  {
    SQObjectPtr val;
    ASSERT_TRUE(tab->Get(keys[i], val)) << i;
    EXPECT_EQ(_integer(val), i);
  }
  SQObjectPtr val;
  // Two float zeros are in the table, yet the integer 0 must not match either of them.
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
  // None of these converts to an integer with a defined result in C++, so hashing must not depend
  // on a plain cast. NaN is also unequal to itself as a float, so finding it again takes a
  // comparison of bits.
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
  // Set reports an absent key by returning false and leaves the table as it was; adding an entry
  // takes NewSlot.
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
  // The recorder has to exist before the table calls, since it collects the assertions that they
  // raise.
  SqAssertRecorder rec;
  SQObjectPtr t(SQTable::Create(ss, 0));
  SQTable *tab = _table(t);
  SQObjectPtr nul, val;
  EXPECT_FALSE(tab->Get(nul, val));
  EXPECT_FALSE(tab->Set(nul, SQObjectPtr(1)));
  tab->Remove(nul);
  // Get, Set and Remove must have treated null as a plain miss up to this point; just the
  // insertion below is reported.
  EXPECT_TRUE(rec.entries.empty());
  tab->NewSlot(nul, SQObjectPtr(1));
  EXPECT_EQ(tab->CountUsed(), 0);
  ASSERT_EQ(rec.entries.size(), 1u);
  EXPECT_EQ(rec.entries[0].func, "NewSlot");
  // The text of the condition is compared exactly, so rewording that assertion in the table breaks
  // this test.
  EXPECT_EQ(rec.entries[0].cond, "type(key) != OT_NULL");
}

TEST_F(SqTableTest, BadCursorsAreReported)
{
  SqAssertRecorder rec;
  SQObjectPtr t(SQTable::Create(ss, 0));
  _table(t)->NewSlot(SQObjectPtr(2), SQObjectPtr(1));
  SQObjectPtr key, val;
  // Key 2 sits in node 2 of four, and a cursor is the node index plus one, hence 3.
  EXPECT_EQ(_table(t)->Next(false, str("x"), key, val), 3) << "a cursor of another type reads as 0";
  EXPECT_EQ(_table(t)->Next(false, SQObjectPtr(SQInteger(-5)), key, val), -1);
  EXPECT_EQ(_table(t)->Next(false, SQObjectPtr(SQInteger(1000)), key, val), -1);
  // Three bad cursors leave two entries in all, so not every cursor that ends the walk is
  // reported.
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
  // Get put a counted reference to the target in val. It has to go before target does, or the
  // table would stay alive and the weak value would still resolve.
  val.Null();
  target.Null(); // the table goes: the weak value holds no count
  // The entry itself outlives its target: the key is still found, and its value reads as null.
  ASSERT_TRUE(tab->Get(str("w"), val));
  EXPECT_EQ(sq_type(val), OT_NULL);
  EXPECT_NE(tab->Next(false, SQObjectPtr(), key, val), -1);
  EXPECT_EQ(sq_type(val), OT_NULL);
  // With true as the first argument Next hands out the stored weak reference itself; with false,
  // as above, it hands out what the reference stands for.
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
  // The original was created for 9 entries and so has 16 nodes for its two keys. The clone keeps
  // that count and is not fitted to the entries.
  EXPECT_EQ(cl->_numofnodes, tab->_numofnodes);
  EXPECT_EQ(cl->_delegate, _table(deleg));
  EXPECT_EQ(cl->CountUsed(), 2);
  SQObjectPtr key, val;
  SQInteger cur = 0;
  // Iterates with raw values, since a resolved one would hide whether the clone still stores a
  // weak reference. Only the integer key 7 has one.
  while ((cur = cl->Next(true, SQObjectPtr(cur), key, val)) != -1)
  {
    if (sq_type(key) == OT_INTEGER)
    {
      EXPECT_EQ(sq_type(val), OT_WEAKREF) << "weak values stay weak in the clone";
    }
  }
  // A key added to the clone must not appear in the original, which shows that the two do not
  // share nodes.
  cl->NewSlot(str("b"), SQObjectPtr(2));
  EXPECT_FALSE(tab->Get(str("b"), val));
}

TEST_F(SqTableTest, ClearHalvesTheNodeArray)
{
  SQObjectPtr t(SQTable::Create(ss, 16));
  SQTable *tab = _table(t);
  // Five of 16 nodes are above a quarter, so nothing shrinks yet. Clear then halves the array
  // once, to 8, and does not go straight down to 4.
  for (SQInteger i = 0; i < 5; i++) tab->NewSlot(SQObjectPtr(i), str("v"));
  tab->Clear();
  EXPECT_EQ(tab->_numofnodes, 8);
  EXPECT_EQ(tab->CountUsed(), 0);
  SQObjectPtr key, val;
  EXPECT_EQ(tab->Next(false, SQObjectPtr(), key, val), -1);
}

// The array form against a plain node array run by the same steps: after
// every operation both have the same number of nodes and entries, give the
// same values and iterate in the same order with the same cursors.
namespace
{
// A hash table whose collision chains run through the node array itself, linked by index. Keys are
// plain tagSQObject copies that hold no reference count, so whoever uses the model must keep the
// key objects alive; runBoth does so with the fixture's keys.
struct NodeModel
{
  struct Node
  {
    // A null key marks a node without an entry, and -1 in next ends a chain. A removed node has a
    // null key but may still link onwards.
    tagSQObject key{OT_NULL, {}};
    SQInteger val = 0;
    SQInteger next = -1;
  };
  std::vector<Node> nodes;
  // firstfree only moves down until alloc puts it back at the top, and between insertions it rests
  // on a free node.
  SQInteger firstfree = 0, used = 0;

  explicit NodeModel(SQInteger initial)
  {
    SQInteger n = 4;
    if (initial >= 5)
      for (n = 8; n < initial;) n <<= 1;
    alloc(n);
  }
  void alloc(SQInteger n)
  {
    nodes.assign(size_t(n), Node{});
    firstfree = n - 1;
  }
  // The mask picks a valid index only because the node count is a power of two.
  SQInteger mainPos(const tagSQObject &k) const { return SQInteger(HashObj(k) & SQHash(nodes.size() - 1)); }
  static bool isNull(const tagSQObject &k) { return k._type == OT_NULL; }
  SQInteger find(const tagSQObject &k) const
  {
    // Null has to be turned away here, because an emptied node holds a null key too and would
    // otherwise look like a match.
    if (isNull(k)) return -1;
    for (SQInteger i = mainPos(k); i != -1; i = nodes[size_t(i)].next)
      if (sq_same_object(nodes[size_t(i)].key, k)) return i;
    return -1;
  }
  // Expects a key that is not in the table. False means that the last free node was used up: the
  // key is then already stored, but its value and the count are not. newSlot answers with a rehash
  // and tries again, and find then meets the key and writes the value.
  bool insertAbsent(const tagSQObject &k, SQInteger v)
  {
    SQInteger mp = mainPos(k);
    if (!isNull(nodes[size_t(mp)].key))
    {
      SQInteger n = firstfree, othern = mainPos(nodes[size_t(mp)].key);
      // The occupant is a guest if its own main position is elsewhere. A guest above the free node
      // is moved there and gives up its place; otherwise the new key takes the free node and is
      // linked in right behind the occupant.
      if (mp > n && othern != mp)
      {
        while (nodes[size_t(othern)].next != mp) othern = nodes[size_t(othern)].next;
        // The guest's predecessor is pointed at the new place and the copy keeps the guest's own
        // next, so its chain stays whole. Clearing the old node makes the new key the start of a
        // chain of its own.
        nodes[size_t(othern)].next = n;
        nodes[size_t(n)] = nodes[size_t(mp)];
        nodes[size_t(mp)] = Node{};
      }
      else
      {
        nodes[size_t(n)].next = nodes[size_t(mp)].next;
        nodes[size_t(mp)].next = n;
        mp = n;
      }
    }
    nodes[size_t(mp)].key = k;
    // Looks for the next free node after the key is placed, so one is ready for the next
    // insertion. Four nodes therefore hold three keys, and the fourth forces a rehash. A null key
    // is not enough to count as free: an emptied node that still links onwards must keep its place
    // in the chain.
    for (;;)
    {
      const Node &f = nodes[size_t(firstfree)];
      if (isNull(f.key) && f.next == -1)
      {
        nodes[size_t(mp)].val = v;
        used++;
        return true;
      }
      if (firstfree == 0) return false;
      firstfree--;
    }
  }
  void newSlot(const tagSQObject &k, SQInteger v)
  {
    for (;;)
    {
      if (SQInteger i = find(k); i >= 0)
      {
        nodes[size_t(i)].val = v;
        return;
      }
      if (insertAbsent(k, v)) return;
      rehash(true);
    }
  }
  void rehash(bool force)
  {
    SQInteger count = SQInteger(nodes.size()), m;
    // Eight nodes double at 6 or more entries and halve at 2 or fewer. In between they are rebuilt
    // at the same size only when forced, which reclaims emptied nodes. The minimum of four is
    // never halved.
    if (used >= count - count / 4)
      m = count * 2;
    else if (used <= count / 4 && count > 4)
      m = count / 2;
    else if (force)
      m = count;
    else
      return;
    std::vector<Node> old;
    old.swap(nodes);
    alloc(m);
    used = 0;
    // Reinserting in node order decides how collisions fall in the new array, and so the iteration
    // order. Each of the new sizes leaves a free node, so the result of insertAbsent is not
    // needed.
    for (const Node &o : old)
      if (!isNull(o.key)) insertAbsent(o.key, o.val);
  }
  void remove(const tagSQObject &k)
  {
    SQInteger i = find(k);
    if (i < 0) return;
    // The next link is left alone, since keys further down the chain are reached through this
    // node.
    nodes[size_t(i)].key = tagSQObject{OT_NULL, {}};
    nodes[size_t(i)].val = 0;
    used--;
    // Not forced, but it can still double the array: taking one of seven keys out of eight nodes
    // leaves six, which meets the limit for growth.
    rehash(false);
  }
  void clear()
  {
    for (Node &n : nodes) n.key = tagSQObject{OT_NULL, {}}, n.val = 0;
    used = 0;
    // Forced, so even a table of four nodes is rebuilt and the leftover links and firstfree are
    // reset.
    rehash(true);
  }
};

struct Op
{
  enum Kind
  {
    put,
    del,
    set,
    clear,
    delWhileIterating, // removes every second key met while iterating
  } kind;
  // An index into the fixture's keys, reduced modulo their number. The clear and delWhileIterating
  // steps ignore it.
  size_t key = 0;
};
} // namespace

class SqTableFormTest : public SqTableTest
{
protected:
  void SetUp() override
  {
    SqTableTest::SetUp();
    // These integers come first so that intKey can compute an index: -4 is at 0 and 70 at 74.
    // Later tests also count positions in what follows, so new keys inserted in the middle would
    // shift them.
    for (SQInteger i = -4; i <= 70; i++) keys.push_back(SQObjectPtr(i));
    for (SQInteger i : {SQInteger(128), SQInteger(1000), SQInteger(1) << 40, SQInteger(INT64_MIN)})
      keys.push_back(SQObjectPtr(i));
    for (float f : {0.0f, -0.0f, 1.0f, 2.0f, 3.5f, 64.0f}) keys.push_back(SQObjectPtr(f));
    keys.push_back(SQObjectPtr(true));
    keys.push_back(SQObjectPtr(false));
    keys.push_back(SQObjectPtr(SQInt64(1)));
    keys.push_back(SQObjectPtr(SQInt64(5)));
    keys.push_back(str("a"));
    keys.push_back(str("b"));
  }
  void TearDown() override
  {
    // Members are destroyed only after TearDown has finished, so the key references are released
    // by hand before the base fixture is taken down.
    keys.clear();
    SqTableTest::TearDown();
  }
  size_t intKey(SQInteger i) const { return size_t(i + 4); }

  // Runs the steps on a table and the model; false at the first difference.
  void runBoth(SQInteger initial, const std::vector<Op> &ops, const std::string &what)
  {
    SQObjectPtr t(SQTable::Create(ss, initial));
    SQTable *tab = _table(t);
    NodeModel m(initial);
    // Grows with every write, so each one stores a value not seen before and a replacement that
    // was missed shows up in the comparison.
    SQInteger stamp = 0;
    for (size_t step = 0; step < ops.size(); step++)
    {
      const Op &op = ops[step];
      const SQObjectPtr &k = keys[op.key % keys.size()];
      switch (op.kind)
      {
        case Op::put:
          tab->NewSlot(k, SQObjectPtr(++stamp));
          m.newSlot(k, stamp);
          break;
        case Op::del:
          tab->Remove(k);
          m.remove(k);
          break;
        case Op::set:
          ++stamp;
          // The model is asked before anything changes: Set has to succeed exactly when the model
          // already has the key.
          EXPECT_EQ(tab->Set(k, SQObjectPtr(stamp)), m.find(k) >= 0) << what << " step " << step;
          if (SQInteger i = m.find(k); i >= 0) m.nodes[size_t(i)].val = stamp;
          break;
        case Op::clear:
          tab->Clear();
          m.clear();
          break;
        case Op::delWhileIterating:
        {
          SQObjectPtr key, val;
          // Walks both sides in step while removing the first, third, fifth and so on of the keys
          // met. A removal may rebuild the array under the walk, and both sides then carry on from
          // the same position in the new one.
          SQInteger cur = 0, mcur = 0, n = 0;
          while ((cur = tab->Next(false, SQObjectPtr(cur), key, val)) != -1)
          {
            while (mcur < SQInteger(m.nodes.size()) && NodeModel::isNull(m.nodes[size_t(mcur)].key)) mcur++;
            ASSERT_LT(mcur, SQInteger(m.nodes.size())) << what << " step " << step;
            ASSERT_EQ(cur, mcur + 1) << what << " step " << step;
            // Copied out, because the removal below clears the node and may replace the whole
            // vector.
            tagSQObject mk = m.nodes[size_t(mcur)].key;
            ASSERT_TRUE(sq_same_object(key, mk)) << what << " step " << step;
            mcur++;
            if (n++ % 2 == 0)
            {
              tab->Remove(key);
              m.remove(mk);
            }
            // A removal may have halved the array, which can leave the cursor past its end, so the
            // walk stops before it is handed to Next again.
            if (cur > tab->_numofnodes) break;
          }
          break;
        }
      }
      // Compared after every step, so a failure names the first one that differs. ASSERT returns
      // from runBoth only, and a caller's loop goes on to its next case.
      ASSERT_TRUE(same(tab, m)) << what << " step " << step;
    }
  }

  ::testing::AssertionResult same(SQTable *tab, const NodeModel &m)
  {
    if (tab->_numofnodes != SQInteger(m.nodes.size()))
      return ::testing::AssertionFailure() << tab->_numofnodes << " nodes, not " << m.nodes.size();
    if (tab->CountUsed() != m.used) return ::testing::AssertionFailure() << tab->CountUsed() << " entries, not " << m.used;
    SQObjectPtr key, val;
    SQInteger cur = 0;
    // Each entry of the model must be the next one the table yields, with cursor i + 1. A table
    // entry in a node that the model has empty shows up as a wrong cursor or, after the last one,
    // in the check below the loop.
    for (size_t i = 0; i < m.nodes.size(); i++)
    {
      if (NodeModel::isNull(m.nodes[i].key)) continue;
      cur = tab->Next(false, SQObjectPtr(cur), key, val);
      if (cur != SQInteger(i) + 1 || !sq_same_object(key, m.nodes[i].key) || _integer(val) != m.nodes[i].val)
        return ::testing::AssertionFailure() << "node " << i << " differs (cursor " << cur << ")";
    }
    if (tab->Next(false, SQObjectPtr(cur), key, val) != -1) return ::testing::AssertionFailure() << "entries past the last node";
    // Covers all keys, absent ones included, so a key that is found but should not be also counts
    // as a difference.
    for (const SQObjectPtr &k : keys)
    {
      SQInteger i = m.find(k);
      if (tab->Get(k, val) != (i >= 0) || (i >= 0 && _integer(val) != m.nodes[size_t(i)].val))
        return ::testing::AssertionFailure() << "Get differs for a key of type " << IdType2Name(sq_type(k));
    }
    return ::testing::AssertionSuccess();
  }

  std::vector<Op> puts(std::initializer_list<SQInteger> ints)
  {
    std::vector<Op> ops;
    for (SQInteger i : ints) ops.push_back({Op::put, intKey(i)});
    return ops;
  }
  std::vector<Op> dense(SQInteger from, SQInteger to)
  {
    std::vector<Op> ops;
    for (SQInteger i = from; i <= to; i++) ops.push_back({Op::put, intKey(i)});
    return ops;
  }
  static std::vector<Op> then(std::vector<Op> a, const std::vector<Op> &b)
  {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }

  std::vector<SQObjectPtr> keys;
};

TEST_F(SqTableFormTest, IntegerKeysBehaveAsInTheNodeArray)
{
  // Positions in keys: 75 small integers, 4 large ones, then the floats. That puts 1.0f at 81,
  // true at 85 and "a" second from the end.
  const size_t f1 = intKey(70) + 1 + 4 + 2, boolTrue = intKey(70) + 1 + 4 + 6, strA = keys.size() - 2;
  std::vector<Op> descending, shrink = dense(0, 40);
  // The shrink steps insert 0 to 40 and remove 0 to 36, which leaves four keys after repeated
  // halving.
  for (SQInteger i = 70; i >= 0; i--) descending.push_back({Op::put, intKey(i)});
  for (SQInteger i = 0; i <= 36; i++) shrink.push_back({Op::del, intKey(i)});
  struct Case
  {
    const char *what;
    SQInteger initial;
    std::vector<Op> ops;
  } cases[] = {
      {"dense from 0", 0, dense(0, 70)},
      {"dense from 1, the last key of each run lands in node 0", 0, dense(1, 70)},
      {"descending", 0, descending},
      {"holes", 0, puts({1, 3, 9, 12, 30, 2, 64, 5})},
      {"negative keys", 0, puts({1, 2, -1, 3, -4, 0})},
      {"keys just past the slots", 0, puts({1, 2, 3, 4, 5, 6, 7, 8, 16, 128})},
      {"a key past the slots in a free node below the cursor", 0, puts({0, 1, 2, 3, 4, 5, 14})},
      {"a shrink that leaves the top node taken, then a collision", 16,
       then(puts({0, 1, 2, 3, 7}), {{Op::del, intKey(3)}, {Op::put, intKey(8)}, {Op::put, intKey(16)}})},
      {"a large initial size", 40, dense(60, 70)},
      {"a float key equal to an integer", 0, then(dense(0, 5), {{Op::put, f1}, {Op::put, intKey(1)}, {Op::del, f1}})},
      {"true beside 1", 0, then(dense(0, 3), {{Op::put, boolTrue}, {Op::del, intKey(1)}, {Op::put, intKey(1)}})},
      {"a string, then only integers again", 0, then(then(dense(0, 9), {{Op::put, strA}, {Op::del, strA}}), dense(10, 40))},
      {"growth and shrink", 0, shrink},
      {"clear", 16, then(dense(0, 12), {{Op::clear}, {Op::put, intKey(3)}})},
      {"set replaces only", 0, then(dense(0, 3), {{Op::set, intKey(2)}, {Op::set, intKey(9)}, {Op::set, strA}})},
      {"deletion during iteration", 0, then(dense(1, 40), {{Op::delWhileIterating}, {Op::delWhileIterating}})},
  };
  for (const Case &c : cases) runBoth(c.initial, c.ops, c.what);
}

TEST_F(SqTableFormTest, RandomOperationsMatchTheNodeArray)
{
  for (uint64_t seed = 1; seed <= 64; seed++)
  {
    // A xorshift generator must not start at zero. The seeds begin at 1 and the factor is odd, so
    // the product is never zero. The sequence is fixed, so a failing seed can be run again.
    uint64_t x = seed * 0x9E3779B97F4A7C15ull;
    auto next = [&]
    {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      return x;
    };
    // Mostly small integers, so that tables keep turning between the forms.
    const size_t intKeys = intKey(70) + 1;
    std::vector<Op> ops;
    for (int i = 0; i < 400; i++)
    {
      const uint64_t r = next() % 100;
      // One draw in eight may pick any key; the others stay with the small integers. Seeds
      // divisible by 3 use only the first 16 of these, -4 to 11, so that steps hit the same keys
      // more often.
      const size_t key = next() % 8 == 0 ? next() % keys.size() : next() % (seed % 3 == 0 ? 16 : intKeys);
      // Out of a hundred steps about 55 insert, 30 remove, 10 set, 3 remove while iterating and 2
      // clear.
      if (r < 55)
        ops.push_back({Op::put, key});
      else if (r < 85)
        ops.push_back({Op::del, key});
      else if (r < 95)
        ops.push_back({Op::set, key});
      else if (r < 98)
        ops.push_back({Op::delWhileIterating});
      else
        ops.push_back({Op::clear});
    }
    // Seeds 1, 4, 7 and so on start with 32 nodes, the others with four.
    runBoth(SQInteger(seed % 3 == 1 ? 20 : 0), ops, "seed " + std::to_string(seed));
  }
}

// The hinted lookup against the plain one, with the hint left on a key
// before each step: growth, shrink, removal, nodes moved by a collision,
// clear and the turn into the array form and back must never leave it on a
// stale node.
TEST_F(SqTableTest, HintedLookupMatchesThePlainOne)
{
  std::vector<SQObjectPtr> keys;
  for (int i = 0; i < 40; i++) keys.push_back(str(("k" + std::to_string(i)).c_str()));
  for (SQInteger i : {0, 1, 2, 3, 100}) keys.push_back(SQObjectPtr(i));
  for (uint64_t seed = 1; seed <= 32; seed++)
  {
    uint64_t x = seed * 0x9E3779B97F4A7C15ull;
    auto next = [&]
    {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      return x;
    };
    SQObjectPtr t(SQTable::Create(ss, SQInteger(seed % 4 == 0 ? 20 : 0)));
    SQTable *tab = _table(t);
    for (int step = 0; step < 300; step++)
    {
      // Leaves the hint on a random key just before the change below, which may move or remove
      // that very key.
      tab->FindValueHinted(keys[next() % keys.size()]);
      const SQObjectPtr &k = keys[next() % keys.size()];
      const uint64_t r = next() % 100;
      if (r < 55)
        tab->NewSlot(k, SQObjectPtr(SQInteger(step)));
      else if (r < 90)
        tab->Remove(k);
      else if (r < 98)
        tab->Set(k, SQObjectPtr(SQInteger(-step)));
      else
        tab->Clear();
      // In the first pass the lookups start from the hint left before the change; in the second
      // they run again after every key has been looked up on the changed table.
      for (int pass = 0; pass < 2; pass++)
        for (const SQObjectPtr &q : keys)
        {
          // Compares addresses and not values, so a stale node is caught even if it still holds an
          // equal value. For an absent key both must give the same answer too.
          const tagSQObject *plain = tab->FindValue(q), *hinted = tab->FindValueHinted(q);
          ASSERT_EQ(plain, hinted) << "seed " << seed << " step " << step << " pass " << pass;
        }
    }
  }
}
