// Value records, reference counting, weak references and the memory counters.
#include "sqTestSupport.h"

#include <sqArray.h>
#include <sqClosure.h>
#include <sqFuncProto.h>
#include <sqTable.h>
#include <sqUserData.h>

#include <cmath>
#include <limits>

// Checks script values from the raw record up: type names, scalar payloads, float conversion,
// reference counts, allocator counters and vector growth. The plain tests work without a VM, while
// those on the SqRefCount fixture create tables and arrays in its shared state `ss`. There, inner
// scopes decide when values drop their counts, and the expectations after a scope read what the
// drop left behind.
TEST(SqValue, TypeNames)
{
  struct Case
  {
    SQObjectType t;
    const char *name;
  } cases[] = {
      {OT_NULL, "null"},           {OT_INTEGER, "integer"},
      {OT_FLOAT, "float"},         {OT_BOOL, "bool"},
      {OT_STRING, "string"},       {OT_TABLE, "table"},
      {OT_ARRAY, "array"},         {OT_USERDATA, "userdata"},
      {OT_CLOSURE, "function"},    {OT_NATIVECLOSURE, "function"},
      {OT_GENERATOR, "generator"}, {OT_USERPOINTER, "userdata"},
      {OT_THREAD, "thread"},       {OT_FUNCPROTO, "function"},
      {OT_CLASS, "class"},         {OT_INSTANCE, "instance"},
      {OT_WEAKREF, "weakref"},     {OT_INT64, "int64"},
  };
  for (const Case &c : cases) EXPECT_STREQ(IdType2Name(c.t), c.name) << std::hex << c.t;
  EXPECT_EQ(IdType2Name(SQObjectType(0x40000)), nullptr);
  // Zero is not OT_NULL: an unknown type code gives a null pointer rather than a placeholder name,
  // so a caller must test the result before printing it.
  EXPECT_EQ(IdType2Name(SQObjectType(0)), nullptr);
  EXPECT_STREQ(GetTypeName(SQObjectPtr(SQInt64(5))), "int64");
  EXPECT_STREQ(GetTypeName(SQObjectPtr(SQInteger(5))), "integer");
}

TEST(SqValue, ScalarsFillTheWholePayload)
{
  SQObjectPtr a(1.5f), b(3.0f / 2.0f);
  EXPECT_TRUE(sq_same_object(a, b));
  // A float covers only the low 32 bits of the payload. Identity compares raw bits, so stale upper
  // bits would make equal floats differ.
  EXPECT_EQ(_rawval(a) >> 32, 0u);
  // Bitwise identity departs from float comparison both ways: 0.0 and -0.0 differ in the sign bit,
  // while a NaN matches itself.
  EXPECT_FALSE(sq_same_object(SQObjectPtr(0.0f), SQObjectPtr(-0.0f)));
  float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_TRUE(sq_same_object(SQObjectPtr(nan), SQObjectPtr(nan)));
  EXPECT_EQ(_rawval(SQObjectPtr(true)), 1u);
  EXPECT_EQ(sq_type(SQObjectPtr(SQInt64(1))), OT_INT64);
  EXPECT_EQ(sq_type(SQObjectPtr(1)), OT_INTEGER);
  // The payloads are both 1; the type tag alone tells them apart.
  EXPECT_FALSE(sq_same_object(SQObjectPtr(SQInt64(1)), SQObjectPtr(SQInteger(1))));
}

TEST(SqValue, FloatToIntegerHasDefinedResultsOutOfRange)
{
  const SQInteger minInt = std::numeric_limits<SQInteger>::min();
  // Conversion truncates toward zero, and whatever does not fit, NaN included, gives the minimum
  // integer. That result is therefore ambiguous, since -2^63 converts to it legitimately. Floats
  // just below 2^63 are 2^39 apart, so the largest that fits is 2^63 - 2^39.
  struct Case
  {
    float f;
    SQInteger expected;
  } cases[] = {
      {1.9f, 1},
      {-1.9f, -1},
      {-0.0f, 0},
      {std::ldexp(1.0f, 63), minInt},                                               // 2^63: just outside
      {std::nextafter(std::ldexp(1.0f, 63), 0.0f), SQInteger(9223371487098961920)}, // the largest that fits
      {-std::ldexp(1.0f, 63), minInt},                                              // -2^63 itself fits
      {1e30f, minInt},
      {-1e30f, minInt},
      {std::numeric_limits<float>::infinity(), minInt},
      {std::numeric_limits<float>::quiet_NaN(), minInt},
  };
  for (const Case &c : cases) EXPECT_EQ(sq_float_to_integer(c.f), c.expected) << c.f;
}

class SqRefCount : public SqTest
{
};

TEST_F(SqRefCount, CountsFollowCopiesAssignmentsAndDrops)
{
  SQTable *t = SQTable::Create(ss, 0);
  // Create hands out an object with no owner; the first SQObjectPtr to wrap it takes the count to
  // 1.
  EXPECT_EQ(t->_uiRef, 0u);
  {
    SQObjectPtr a(t);
    EXPECT_EQ(t->_uiRef, 1u);
    SQObjectPtr b(a);
    EXPECT_EQ(t->_uiRef, 2u);
    b = SQObjectPtr(SQInteger(3));
    EXPECT_EQ(t->_uiRef, 1u);
    // Assigning a value to itself raises the count before lowering it.
    SQObjectPtr &alias = a;
    // With the count at 1, lowering first would reach zero and free the table in the middle of its
    // own assignment.
    a = alias;
    EXPECT_EQ(t->_uiRef, 1u);
    // The cast makes the source a plain tagSQObject, so the same aliasing is checked for
    // assignment from the bare record.
    a = static_cast<const tagSQObject &>(alias);
    EXPECT_EQ(sq_type(a), OT_TABLE);
    EXPECT_EQ(t->_uiRef, 1u);
  }
  // The table went with its last value; nothing leaks (checked by the fixture).
}

TEST_F(SqRefCount, ReleasingAStructureCollapsesIt)
{
  uint32_t before = sqmem_cur_ptrs;
  {
    SQObjectPtr outer(SQTable::Create(ss, 0));
    SQObjectPtr arr(SQArray::Create(ss, 3));
    _array(arr)->_values[0] = SQObjectPtr(SQTable::Create(ss, 0));
    // The array now has two owners, the slot and `arr`. At the scope's end `arr` goes first,
    // leaving 1, then `outer` releases the slot and with it the array and the inner table.
    _table(outer)->NewSlot(str("a"), arr);
  }
  EXPECT_EQ(sqmem_cur_ptrs, before);
}

TEST_F(SqRefCount, WeakReferenceOutlivesItsTarget)
{
  SQObjectPtr weak;
  {
    SQObjectPtr t(SQTable::Create(ss, 0));
    SQWeakRef *w = _table(t)->GetWeakRef(OT_TABLE);
    EXPECT_EQ(w, _table(t)->GetWeakRef(OT_ARRAY)) << "a second request returns the same weak reference";
    EXPECT_EQ(w->_obj._type, OT_TABLE);
    weak = w;
    EXPECT_EQ(_table(t)->_uiRef, 1u) << "a weak reference holds no count";
    EXPECT_EQ(_weakref(weak)->_obj._unVal.pTable, _table(t));
  }
  // The target's death resets the record to null and zeroes its payload, so a holder finds null
  // instead of a dangling pointer.
  EXPECT_EQ(sq_type(_weakref(weak)->_obj), OT_NULL);
  EXPECT_EQ(_rawval(_weakref(weak)->_obj), 0u);
}

TEST_F(SqRefCount, DroppingTheWeakReferenceDetachesItFromItsTarget)
{
  SQObjectPtr t(SQTable::Create(ss, 0));
  {
    SQObjectPtr weak(_table(t)->GetWeakRef(OT_TABLE));
  }
  // The back pointer must be cleared when the weak reference dies, or the next GetWeakRef would
  // return freed memory.
  EXPECT_EQ(_table(t)->_weakref, nullptr);
  SQObjectPtr again(_table(t)->GetWeakRef(OT_TABLE));
  EXPECT_EQ(_table(t)->_weakref, _weakref(again));
}

TEST_F(SqRefCount, NullObjectPointerIsReportedAndGivesNull)
{
  SqAssertRecorder rec;
  SQObjectPtr a(static_cast<SQTable *>(nullptr));
  SQObjectPtr b(static_cast<SQGenerator *>(nullptr));
  EXPECT_EQ(sq_type(a), OT_NULL);
  EXPECT_EQ(sq_type(b), OT_NULL);
  ASSERT_EQ(rec.entries.size(), 2u);
  EXPECT_EQ(rec.entries[0].func, "SQObjectPtr");
  EXPECT_EQ(rec.entries[0].cond, "_unVal.pTable");
  EXPECT_EQ(rec.entries[1].cond, "_unVal.pGenerator");
}

TEST(SqMemory, CountersFollowBlocks)
{
  uint32_t used = sqmem_used, ptrs = sqmem_cur_ptrs;
  void *p = sq_vm_realloc(nullptr, 0, 40);
  EXPECT_EQ(sqmem_cur_ptrs, ptrs + 1);
  EXPECT_GE(sqmem_used, used + 40);
  EXPECT_GE(sqmem_used_max, sqmem_used);
  EXPECT_GE(sqmem_max_ptrs, sqmem_cur_ptrs);
  p = sq_vm_realloc(p, 40, 400);
  // Growing a block leaves the block count alone; only the byte counter moves.
  EXPECT_EQ(sqmem_cur_ptrs, ptrs + 1);
  EXPECT_GE(sqmem_used, used + 400);
  // A new size of zero frees the block and returns null.
  EXPECT_EQ(sq_vm_realloc(p, 400, 0), nullptr);
  EXPECT_EQ(sqmem_cur_ptrs, ptrs);
  EXPECT_EQ(sqmem_used, used);
  sq_vm_free(nullptr, 10);
  EXPECT_EQ(sqmem_cur_ptrs, ptrs);
  void *q = sq_vm_malloc(16);
  EXPECT_EQ(sqmem_cur_ptrs, ptrs + 1);
  sq_vm_free(q, 16);
  EXPECT_EQ(sqmem_cur_ptrs, ptrs);
  EXPECT_EQ(sqmem_used, used);
}

TEST(SqVector, GrowthAndShrink)
{
  sqvector<SQInteger> v;
  v.push_back(1);
  EXPECT_EQ(v.capacity(), 4u);
  // These bring the size to five; the fifth element exceeds the capacity of 4 and doubles it to 8.
  for (SQInteger i = 0; i < 4; i++) v.push_back(i);
  EXPECT_EQ(v.capacity(), 8u);
  v.resize(11);
  EXPECT_EQ(v.capacity(), 11u) << "resize grows to exactly the new size";
  // Elements added by resize are zeroed, here indexes 5 to 10.
  EXPECT_EQ(v[10], 0);
  v.resize(2);
  EXPECT_EQ(v.size(), 2u);
  EXPECT_EQ(v.capacity(), 11u) << "shrinking keeps the capacity";
}
