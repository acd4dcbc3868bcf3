// The shared state: metamethod names, type masks, default delegates, the
// scratch pad and teardown.
#include "sqTestSupport.h"

#include <sqArray.h>
#include <sqClosure.h>
#include <sqTable.h>

// Adds nothing to SqTest but a suite name; the tests still get its machine and its memory check.
class SqState : public SqTest
{
};

TEST_F(SqState, MetaMethodNames)
{
  EXPECT_EQ(ss->GetMetaMethodIdxByName(str("_add")), 0);
  EXPECT_EQ(ss->GetMetaMethodIdxByName(str("_in")), 18);
  EXPECT_EQ(ss->GetMetaMethodIdxByName(str("_tostring")), 15);
  EXPECT_EQ(ss->GetMetaMethodIdxByName(str("_plus")), -1);
  // 0 is the index of _add, but as a key it is not a name, so the lookup gives -1.
  EXPECT_EQ(ss->GetMetaMethodIdxByName(SQObjectPtr(0)), -1);
  // This counts capacity, not entries: 19 names do not fit 16 nodes, so the table has 32.
  EXPECT_EQ(_table(ss->_metamethodsmap)->_numofnodes, 32);
  ASSERT_EQ(ss->_metamethods->size(), 19u);
  // The MT_ constants index this list directly, so its order has to match theirs.
  EXPECT_STREQ(_stringval((*ss->_metamethods)[MT_NEWMEMBER]), "_newmember");
  ASSERT_EQ(ss->_systemstrings->size(), 16u);
  EXPECT_STREQ(_stringval((*ss->_systemstrings)[9]), "userpointer");
  EXPECT_STREQ(_stringval(ss->_constructoridx), "constructor");
  EXPECT_EQ(_table(ss->_registry)->_numofnodes, 4);
}

// Letters joined by | merge into one mask, letters side by side give one mask per parameter, and
// spaces are skipped. In "c x|y|t" the second mask, 0xC020, is 0x8000 for x, 0x4000 for y and 0x20
// for t. On failure the masks finished before the bad letter remain, as "iz" shows, so a caller
// has to look at the return value.
TEST(SqTypemask, Texts)
{
  struct Case
  {
    const char *text;
    bool ok;
    std::vector<SQInteger> masks;
  } cases[] = {
      {"t", true, {0x20}},
      {"n|b|6", true, {0x2000E}},
      {"c x|y|t", true, {0x300, 0xC020}},
      {"y..", true, {0x4000, -1, -1}},
      {"", true, {}},
      {"ofsaugpvr", true, {0x1, 0x4, 0x10, 0x40, 0x80, 0x400, 0x800, 0x1000, 0x10000}},
      {"i|", false, {}},
      {"iz", false, {0x2}},
      {"|i", false, {}},
  };
  for (const Case &c : cases)
  {
    sqvector<SQInteger> masks;
    EXPECT_EQ(CompileTypemask(masks, c.text), c.ok) << c.text;
    std::vector<SQInteger> got(masks._vals, masks._vals + masks.size());
    EXPECT_EQ(got, c.masks) << c.text;
  }
}

namespace
{
SQInteger fn_a(HSQUIRRELVM)
{
  return 1;
}
} // namespace

TEST_F(SqState, DefaultDelegateFromARegistrationList)
{
  // The entry with a null name ends the list. A positive count asks for exactly that many
  // parameters, a negative one for at least that many, so -2 means two or more.
  SQRegFunction list[] = {{"len", fn_a, 1, "t"}, {"any", fn_a, -2, nullptr}, {nullptr, nullptr, 0, nullptr}};
  SQObjectPtr t(CreateDefaultDelegate(ss, list));
  ASSERT_EQ(sq_type(t), OT_TABLE);
  EXPECT_EQ(_table(t)->CountUsed(), 2);
  SQObjectPtr f;
  ASSERT_TRUE(_table(t)->Get(str("len"), f));
  ASSERT_EQ(sq_type(f), OT_NATIVECLOSURE);
  EXPECT_EQ(_nativeclosure(f)->_nparamscheck, 1);
  ASSERT_EQ(_nativeclosure(f)->_typecheck.size(), 1u);
  EXPECT_EQ(_nativeclosure(f)->_typecheck[0], 0x20);
  EXPECT_STREQ(_stringval(_nativeclosure(f)->_name), "len");
  ASSERT_TRUE(_table(t)->Get(str("any"), f));
  EXPECT_TRUE(_nativeclosure(f)->_typecheck.empty());

  // No type has the letter q, and one bad entry makes the whole call return null.
  SQRegFunction bad[] = {{"x", fn_a, 0, "q"}, {nullptr, nullptr, 0, nullptr}};
  EXPECT_EQ(CreateDefaultDelegate(ss, bad), nullptr);
}

TEST_F(SqState, ScratchPadSizes)
{
  // The steps build on each other, as the result depends on the size left before. Growing adds
  // half of the request: 76 gives 76 + 38 = 114. A request far below the size halves the pad once:
  // 4 against 150 gives 75, while 3 against 75 leaves it alone.
  struct Step
  {
    SQInteger request, size;
  } steps[] = {{0, 0}, {100, 150}, {4, 75}, {3, 75}, {75, 75}, {76, 114}, {-1, 114}};
  for (const Step &s : steps)
  {
    ss->GetScratchPad(s.request);
    EXPECT_EQ(ss->_scratchpadsize, s.size) << s.request;
  }
}

TEST_F(SqState, ScratchPadReallocKeepsContents)
{
  SQChar *p = ss->GetScratchPadRealloc(10);
  EXPECT_EQ(ss->_scratchpadsize, 15);
  memcpy(p, "abcdefghij", 10);
  // The block may move, so the pointer has to be taken again after each call.
  p = ss->GetScratchPadRealloc(40);
  EXPECT_EQ(ss->_scratchpadsize, 60);
  EXPECT_EQ(memcmp(p, "abcdefghij", 10), 0);
  p = ss->GetScratchPadRealloc(1);
  EXPECT_EQ(ss->_scratchpadsize, 30);
  EXPECT_EQ(memcmp(p, "abcdefghij", 10), 0);
}

TEST_F(SqState, RootMachineIsOnTheChain)
{
  ASSERT_EQ(sq_type(ss->_root_vm), OT_THREAD);
  EXPECT_EQ(_thread(ss->_root_vm), v);
  EXPECT_EQ(v->valueStack.size(), 64u);
  EXPECT_EQ(v->valueStack.capacity(), 64u);
  EXPECT_EQ(v->callStackCapacity, 4);
  EXPECT_EQ(sq_type(v->rootTable), OT_TABLE);
  bool found = false;
  for (SQCollectable *c = ss->_gc_chain; c; c = c->_next) found = found || c == v;
  EXPECT_TRUE(found);
}

TEST(SqTeardown, LeavesTheCountersAtTheirBaseline)
{
  uint32_t used = sqmem_used, ptrs = sqmem_cur_ptrs;
  HSQUIRRELVM v = sq_open(128);
  SQSharedState *ss = v->sharedState;
  {
    // Cycles, a host reference, a delegate chain and strings, all left to the teardown.
    SQObjectPtr a(SQTable::Create(ss, 0)), b(SQArray::Create(ss, 0));
    // Table and array now hold each other, so their reference counts cannot reach zero by
    // themselves.
    _table(a)->NewSlot(SQObjectPtr(SQString::Create(ss, "b")), b);
    _array(b)->Append(a);
    _table(v->rootTable)->NewSlot(SQObjectPtr(SQString::Create(ss, "a")), a);
    SQObjectPtr h(SQTable::Create(ss, 0));
    _table(h)->SetDelegate(_table(a));
    ss->_refs_table.AddRef(h);
    v->Push(h);
  }
  // The block above has ended, so its local references are gone before the machine closes.
  SqErrorLogRecorder log;
  sq_close(v);
  EXPECT_TRUE(log.formats.empty()) << "everything came apart without forced releases";
  EXPECT_EQ(sqmem_used, used);
  EXPECT_EQ(sqmem_cur_ptrs, ptrs);
}

TEST(SqTeardown, ObjectsHeldFromOutsideAreForceReleased)
{
  uint32_t used = sqmem_used, ptrs = sqmem_cur_ptrs;
  HSQUIRRELVM v = sq_open(16);
  SQSharedState *ss = v->sharedState;
  // A count that nothing in the machine owns: the teardown cannot finalize it away.
  SQTable *leaked = SQTable::Create(ss, 0);
  leaked->_uiRef = 3;
  SqAssertRecorder rec;
  SqErrorLogRecorder log;
  sq_close(v);
  EXPECT_EQ(sqmem_used, used);
  EXPECT_EQ(sqmem_cur_ptrs, ptrs);
  EXPECT_TRUE(rec.entries.empty());
  // The recorder keeps the formats, not the finished text, so the placeholders are compared
  // literally.
  EXPECT_EQ(log.formats, (std::vector<std::string>{"_gc_chain=%p", "extra %u releases,  _gc_chain=%p"}));
}
