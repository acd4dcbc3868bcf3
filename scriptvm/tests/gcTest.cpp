// The cycle collector and the reference table for host references.
#include "sqTestSupport.h"

#include <sqArray.h>
#include <sqClass.h>
#include <sqClosure.h>
#include <sqFuncProto.h>
#include <sqTable.h>
#include <sqUserData.h>

// Fixture whose helpers walk the collector's doubly linked chain of objects from its head,
// ss->_gc_chain.
class SqCollector : public SqTest
{
protected:
  // Compares addresses and does not read through o, so a test may ask about a pointer whose object
  // has already been freed.
  bool onChain(SQCollectable *o)
  {
    for (SQCollectable *c = ss->_gc_chain; c; c = c->_next)
      if (c == o) return true;
    return false;
  }
  // True when no object on the chain still carries a mark and the links agree both ways: each
  // successor points back to its predecessor, and the head has no predecessor. An empty chain
  // passes.
  bool noneMarked()
  {
    for (SQCollectable *c = ss->_gc_chain; c; c = c->_next)
      if (c->IsMarked() || (c->_next && c->_next->_prev != c)) return false;
    return ss->_gc_chain == nullptr || ss->_gc_chain->_prev == nullptr;
  }
};

TEST_F(SqCollector, NothingUnreachableCollectsNothing)
{
  SQObjectPtr t(SQTable::Create(ss, 0));
  // The slot in the root table makes t reachable from a root, so the collector has to leave it
  // alone.
  _table(v->rootTable)->NewSlot(str("t"), t);
  EXPECT_EQ(ss->CollectGarbage(v), 0);
  EXPECT_TRUE(onChain(_table(t)));
  EXPECT_TRUE(onChain(v));
  EXPECT_TRUE(noneMarked());
}

TEST_F(SqCollector, TwoTableCycleGoesInOneCollection)
{
  // Taken before anything is created, so an equal count at the end means that every block
  // allocated in between was freed.
  uint32_t ptrs = sqmem_cur_ptrs;
  // Plain pointers that outlive the counted ones below; after the collection they serve as
  // addresses to look for on the chain.
  SQTable *a, *b;
  {
    SQObjectPtr ta(SQTable::Create(ss, 0)), tb(SQTable::Create(ss, 0));
    a = _table(ta);
    b = _table(tb);
    // Each table now holds the other. When ta and tb go out of scope, both counts drop from 2 to
    // 1, and counting alone cannot free the pair.
    a->NewSlot(str("other"), tb);
    b->NewSlot(str("other"), ta);
  }
  EXPECT_TRUE(onChain(a));
  EXPECT_TRUE(onChain(b));
  // Finalizing the newer table drops the last count on the older one, which
  // leaves the chain at once: one object finalized.
  EXPECT_EQ(ss->CollectGarbage(v), 1);
  EXPECT_FALSE(onChain(a));
  EXPECT_FALSE(onChain(b));
  EXPECT_EQ(ss->CollectGarbage(v), 0);
  EXPECT_EQ(sqmem_cur_ptrs, ptrs) << "the tables, their nodes and their key string are gone";
  EXPECT_TRUE(noneMarked());
}

TEST_F(SqCollector, CyclesThroughEveryKindComeApart)
{
  uint32_t ptrs = sqmem_cur_ptrs;
  {
    SQObjectPtr arr(SQArray::Create(ss, 0));
    SQObjectPtr cls(SQClass::Create(ss, nullptr));
    // The class holds the array as a static value, which closes one loop: the array holds the
    // generator made from the closure, the closure holds the instance, and the instance belongs to
    // the class.
    _class(cls)->NewSlot(ss, str("self"), arr, true);
    SQObjectPtr inst(_class(cls)->CreateInstance());
    SQObjectPtr ud(SQUserData::Create(ss, 8));
    SQObjectPtr deleg(SQTable::Create(ss, 0));
    _userdata(ud)->SetDelegate(_table(deleg));
    SQObjectPtr clo(SQClosure::Create(ss, SQFunctionProto::Create()));
    _closure(clo)->_outervalues.push_back(inst);
    SQObjectPtr nc(SQNativeClosure::Create(ss, nullptr));
    _nativeclosure(nc)->_outervalues.push_back(ud);
    SQObjectPtr gen(SQGenerator::Create(ss, _closure(clo)));
    // This closes a second loop: array, generator, native closure, userdata, delegate table and,
    // through its "back" slot, the array again.
    _generator(gen)->_stack.push_back(nc);
    _table(deleg)->NewSlot(str("back"), arr);
    _array(arr)->Append(gen);
  }
  // The exact number depends on which objects fall by their counts while others are being
  // finalized, so the test asks for at least one and leaves the full check to the pointer count.
  EXPECT_GT(ss->CollectGarbage(v), 0);
  EXPECT_EQ(ss->CollectGarbage(v), 0);
  EXPECT_EQ(sqmem_cur_ptrs, ptrs);
}

TEST_F(SqCollector, InstanceFinalizedAfterItsClassReleasesItsValues)
{
  // A sweep may finalize a class before an instance of it that is still held
  // elsewhere in the same garbage; the instance must still drop its values.
  SQObjectPtr cls(SQClass::Create(ss, nullptr));
  // A member that is not static gives each instance a value slot of its own, which is what
  // Values()[0] addresses below.
  _class(cls)->NewSlot(ss, str("f"), SQObjectPtr(0), false);
  SQObjectPtr inst(_class(cls)->CreateInstance());
  SQObjectPtr val(SQTable::Create(ss, 0));
  _instance(inst)->Values()[0] = val;
  // One count is held by val, the other by the instance's slot.
  EXPECT_EQ(_table(val)->_uiRef, 2u);
  _class(cls)->Finalize();
  // The class is already finalized here, so the instance has to release its slot without relying
  // on the class's contents.
  _instance(inst)->Finalize();
  EXPECT_EQ(_table(val)->_uiRef, 1u);
  EXPECT_EQ(_instance(inst)->_class, nullptr);
  EXPECT_EQ(_instance(inst)->_delegate, nullptr);
}

TEST_F(SqCollector, WeaklyReachableObjectIsCollected)
{
  SQObjectPtr weak;
  {
    SQObjectPtr ta(SQTable::Create(ss, 0)), tb(SQTable::Create(ss, 0));
    _table(ta)->NewSlot(SQObjectPtr(1), tb);
    _table(tb)->NewSlot(SQObjectPtr(1), ta);
    weak = _table(ta)->GetWeakRef(OT_TABLE);
    // The root table reaches the cycle only through the weak reference.
    _table(v->rootTable)->NewSlot(str("w"), weak);
  }
  EXPECT_EQ(ss->CollectGarbage(v), 1);
  // The weak reference object outlives its target; freeing the table resets what it points to.
  EXPECT_EQ(sq_type(_weakref(weak)->_obj), OT_NULL);
  SQObjectPtr val;
  // The slot itself stays in the root table, so the lookup succeeds and yields the null that the
  // dead weak reference now stands for.
  ASSERT_TRUE(_table(v->rootTable)->Get(str("w"), val));
  EXPECT_EQ(sq_type(val), OT_NULL);
}

TEST_F(SqCollector, ObjectsOnTheStackSurvive)
{
  SQObjectPtr ta(SQTable::Create(ss, 0));
  _table(ta)->NewSlot(SQObjectPtr(1), ta); // a cycle onto itself
  v->Push(ta);
  // The address must be read before ta is cleared; after that, the stack slot and the table's own
  // slot hold the remaining counts.
  SQTable *t = _table(ta);
  ta.Null();
  EXPECT_EQ(ss->CollectGarbage(v), 0);
  EXPECT_TRUE(onChain(t));
  // The pop takes the root away, and the self-reference is all that keeps the count above zero.
  v->Pop();
  EXPECT_EQ(ss->CollectGarbage(v), 1);
}

TEST_F(SqCollector, HostReferenceKeepsATableAlive)
{
  SQObjectPtr hold(SQTable::Create(ss, 0));
  SQTable *t = _table(hold);
  t->NewSlot(SQObjectPtr(1), hold);
  // A plain copy of type and pointer that adds no count, so the table's life depends on the
  // reference table once hold is cleared.
  tagSQObject raw = hold;
  ss->_refs_table.AddRef(raw);
  ss->_refs_table.AddRef(raw);
  hold.Null();
  EXPECT_EQ(ss->CollectGarbage(v), 0);
  EXPECT_EQ(ss->CollectGarbage(v), 0);
  EXPECT_TRUE(onChain(t));
  // Two AddRef calls need two releases: the first leaves one count and returns false, the second
  // removes the entry and returns true.
  EXPECT_FALSE(ss->_refs_table.Release(raw));
  EXPECT_TRUE(ss->_refs_table.Release(raw));
  // Its self-reference still holds it; the collector frees it now.
  EXPECT_EQ(ss->CollectGarbage(v), 1);
}

TEST_F(SqCollector, HostReferenceReleaseFreesAtOnce)
{
  uint32_t ptrs = sqmem_cur_ptrs;
  tagSQObject raw;
  {
    SQObjectPtr t(SQTable::Create(ss, 0));
    raw = t;
    ss->_refs_table.AddRef(raw);
  }
  // AddRef itself allocates nothing here, because the entry fits in the slots the reference table
  // already has.
  EXPECT_EQ(sqmem_cur_ptrs, ptrs + 2) << "the table and its nodes";
  // No cycle is involved, so dropping the last host count frees the table without a collection.
  EXPECT_TRUE(ss->_refs_table.Release(raw));
  EXPECT_EQ(sqmem_cur_ptrs, ptrs);
}

TEST_F(SqCollector, RefTableGrowsByDoubling)
{
  RefTable &rt = ss->_refs_table;
  EXPECT_EQ(rt._numofslots, 4u);
  std::vector<SQObjectPtr> objs;
  for (int i = 0; i < 4; i++) objs.push_back(SQObjectPtr(SQTable::Create(ss, 0)));
  objs.push_back(str("five"));
  for (int i = 0; i < 4; i++) rt.AddRef(objs[i]);
  EXPECT_EQ(rt._slotused, 4u);
  // This raises the entry's count to 2, which is why the first release of objs[0] further down
  // returns false.
  rt.AddRef(objs[0]);
  EXPECT_EQ(rt._numofslots, 4u) << "an object already present only gains a count, also when full";
  // The fifth distinct object finds all 4 slots used, so the table doubles to 8 and keeps its
  // earlier entries.
  rt.AddRef(objs[4]);
  EXPECT_EQ(rt._numofslots, 8u);
  EXPECT_EQ(rt._slotused, 5u);
  // Scalars count too, by value.
  tagSQObject n = SQObjectPtr(SQInteger(12));
  rt.AddRef(n);
  EXPECT_EQ(rt._slotused, 6u);
  EXPECT_TRUE(rt.Release(n));
  EXPECT_FALSE(rt.Release(objs[0]));
  for (int i = 0; i < 5; i++) EXPECT_TRUE(rt.Release(objs[i])) << i;
  EXPECT_EQ(rt._slotused, 0u);
  for (SQObjectPtr &o : objs) EXPECT_EQ(o._unVal.pRefCounted->_uiRef, 1u) << "the table dropped its counts";
}

TEST_F(SqCollector, ReleasingAnUnknownObjectIsReported)
{
  // Has to exist before the release, so that the assertion raised there lands in its entries.
  SqAssertRecorder rec;
  tagSQObject n = SQObjectPtr(SQInteger(3));
  EXPECT_FALSE(ss->_refs_table.Release(n));
  ASSERT_EQ(rec.entries.size(), 1u);
  EXPECT_EQ(rec.entries[0].func, "Release");
  EXPECT_EQ(rec.entries[0].cond, "0");
}

TEST_F(SqCollector, SurvivorsReturnInMarkOrder)
{
  SQObjectPtr outer(SQTable::Create(ss, 0)), inner(SQTable::Create(ss, 0));
  _table(outer)->NewSlot(SQObjectPtr(1), inner);
  SQObjectPtr keep(outer);
  // The host reference makes outer a root of the marking; inner is reached through outer's slot.
  ss->_refs_table.AddRef(keep);
  EXPECT_EQ(ss->CollectGarbage(v), 0);
  // Marked children finish before their parents, so the chain now runs
  // ... inner, outer ... with the default delegates marked last at the head.
  SQCollectable *c = ss->_gc_chain;
  int posOuter = -1, posInner = -1;
  for (int i = 0; c; c = c->_next, i++)
  {
    if (c == _table(outer)) posOuter = i;
    if (c == _table(inner)) posInner = i;
  }
  // Without this check, a missing outer (-1) and an inner at the head (0) would satisfy the
  // comparison that follows.
  ASSERT_GE(posOuter, 0);
  // Positions count from the head, where each finished object is linked in: inner goes in first
  // and outer lands right in front of it.
  EXPECT_EQ(posInner, posOuter + 1);
  ss->_refs_table.Release(keep);
}
