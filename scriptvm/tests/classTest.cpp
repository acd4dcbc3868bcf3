// Classes and instances: members, inheritance, locking, metamethod slots,
// attributes, user-data bytes and release hooks.
#include "sqTestSupport.h"

#include <sqClass.h>
#include <sqClosure.h>
#include <sqFuncProto.h>

class SqClassTest : public SqTest
{
protected:
  SQObjectPtr newClass(SQClass *base = nullptr) { return SQObjectPtr(SQClass::Create(ss, base)); }
  // Each call makes a new closure over an empty prototype. None is ever called; tests compare the
  // pointers to see which closure ended up where.
  SQObjectPtr closure()
  {
    SQFunctionProto *p = SQFunctionProto::Create();
    return SQObjectPtr(SQClosure::Create(ss, p));
  }
  // Gives the raw record from the members table, a kind flag joined with an index, or null when
  // the name is not there.
  SQObjectPtr member(SQClass *c, const char *name)
  {
    SQObjectPtr idx;
    c->_members->Get(str(name), idx);
    return idx;
  }
};

TEST_F(SqClassTest, FieldsMethodsAndMetamethods)
{
  SQObjectPtr c = newClass();
  SQClass *cl = _class(c);
  EXPECT_EQ(cl->_metamethods.size(), 19u);
  SQObjectPtr f = closure(), add = closure();
  ASSERT_TRUE(cl->NewSlot(ss, str("x"), SQObjectPtr(1), false));
  ASSERT_TRUE(cl->NewSlot(ss, str("m"), f, false));
  // The last argument makes s static, so its value goes into _methods although it is a number: f
  // has index 0 there and s index 1.
  ASSERT_TRUE(cl->NewSlot(ss, str("s"), SQObjectPtr(5), true));
  ASSERT_TRUE(cl->NewSlot(ss, str("_add"), add, false));
  EXPECT_EQ(_integer(member(cl, "x")), MEMBER_TYPE_FIELD | 0);
  EXPECT_EQ(_integer(member(cl, "m")), MEMBER_TYPE_METHOD | 0);
  EXPECT_EQ(_integer(member(cl, "s")), MEMBER_TYPE_METHOD | 1) << "a static member is kept with the methods";
  EXPECT_EQ(sq_type(member(cl, "_add")), OT_NULL) << "a metamethod is no member";
  EXPECT_EQ(_closure(cl->_metamethods[MT_ADD]), _closure(add));

  // Replacing a field's value keeps its attributes; a number over a method's name makes a field.
  ASSERT_TRUE(cl->SetAttributes(str("x"), str("attr")));
  ASSERT_TRUE(cl->NewSlot(ss, str("x"), SQObjectPtr(2), false));
  EXPECT_EQ(_integer(cl->_defaultvalues[0].val), 2);
  EXPECT_STREQ(_stringval(cl->_defaultvalues[0].attrs), "attr");
  ASSERT_TRUE(cl->NewSlot(ss, str("m"), SQObjectPtr(3), false));
  EXPECT_EQ(_integer(member(cl, "m")), MEMBER_TYPE_FIELD | 1);
  EXPECT_EQ(cl->_methods.size(), 2u) << "the method stays in the list, no longer found by name";

  SQObjectPtr out;
  ASSERT_TRUE(cl->SetAttributes(str("s"), SQObjectPtr(9)));
  ASSERT_TRUE(cl->GetAttributes(str("s"), out));
  EXPECT_EQ(_integer(out), 9);
  EXPECT_FALSE(cl->GetAttributes(str("nope"), out));
  EXPECT_FALSE(cl->SetAttributes(str("nope"), out));
}

TEST_F(SqClassTest, IterationGivesNamesAndValues)
{
  SQObjectPtr c = newClass();
  SQClass *cl = _class(c);
  SQObjectPtr target(SQClass::Create(ss, nullptr));
  // The weak reference does not keep its class alive, so target has to stay in scope until the
  // loop is done.
  cl->NewSlot(ss, str("w"), SQObjectPtr(_class(target)->GetWeakRef(OT_CLASS)), false);
  SQObjectPtr f = closure();
  cl->NewSlot(ss, str("m"), f, false);
  int seen = 0;
  SQObjectPtr key, val;
  SQInteger cur = 0;
  // Next takes the last position, 0 to begin with, and returns the following one, or -1 at the
  // end.
  while ((cur = cl->Next(SQObjectPtr(cur), key, val)) != -1)
  {
    seen++;
    if (std::string(_stringval(key)) == "w")
      EXPECT_EQ(sq_type(val), OT_CLASS) << "a weak default value reads as its target";
    else
      EXPECT_EQ(sq_type(val), OT_CLOSURE);
  }
  EXPECT_EQ(seen, 2);
}

TEST_F(SqClassTest, DerivedClassCopiesItsBase)
{
  SQObjectPtr base = newClass();
  SQClass *b = _class(base);
  SQObjectPtr f = closure(), cmp = closure();
  b->NewSlot(ss, str("x"), SQObjectPtr(1), false);
  b->NewSlot(ss, str("m"), f, false);
  b->NewSlot(ss, str("_cmp"), cmp, false);
  b->_udsize = 16;
  b->_typetag = b;
  b->_hook = [](SQUserPointer, SQInteger) -> SQInteger { return 0; };
  b->_attributes = SQObjectPtr(7);

  // Field values, methods and metamethods are copied with their indexes, so m is method 0 in both
  // classes. The user byte size, type tag, hook and attributes set on the base are not passed on.
  SQObjectPtr derived = newClass(b);
  SQClass *d = _class(derived);
  EXPECT_EQ(d->_base, b);
  EXPECT_EQ(d->_defaultvalues.size(), 1u);
  EXPECT_EQ(d->_methods.size(), 1u);
  EXPECT_EQ(_closure(d->_metamethods[MT_CMP]), _closure(cmp));
  EXPECT_EQ(_integer(member(d, "m")), MEMBER_TYPE_METHOD | 0);
  EXPECT_EQ(d->_udsize, 0);
  EXPECT_EQ(d->_typetag, nullptr);
  EXPECT_EQ(d->_hook, nullptr);
  EXPECT_EQ(sq_type(d->_attributes), OT_NULL);

  d->NewSlot(ss, str("y"), SQObjectPtr(2), false);
  EXPECT_EQ(sq_type(member(b, "y")), OT_NULL) << "the base is unchanged";
  EXPECT_EQ(b->_defaultvalues.size(), 1u);
  b->_hook = nullptr;
}

TEST_F(SqClassTest, AnInstanceOfADerivedClassLocksItsBases)
{
  SQObjectPtr base = newClass();
  SQObjectPtr derived = newClass(_class(base));
  SQObjectPtr other = newClass();
  EXPECT_TRUE(_class(base)->NewSlot(ss, str("a"), SQObjectPtr(1), false));
  // An instance gets its value slots from the class's fields when it is created, so a field added
  // later would have no slot in it. Creating one locks the class and its bases, and NewSlot then
  // returns false, for a static member too. An unrelated class stays open.
  SQObjectPtr inst(_class(derived)->CreateInstance());
  EXPECT_TRUE(_class(derived)->_locked);
  EXPECT_TRUE(_class(base)->_locked);
  EXPECT_FALSE(_class(base)->NewSlot(ss, str("b"), SQObjectPtr(2), false));
  EXPECT_FALSE(_class(derived)->NewSlot(ss, str("b"), SQObjectPtr(2), true));
  EXPECT_TRUE(_class(other)->NewSlot(ss, str("b"), SQObjectPtr(2), false));
  EXPECT_TRUE(_instance(inst)->InstanceOf(_class(base)));
  EXPECT_TRUE(_instance(inst)->InstanceOf(_class(derived)));
  EXPECT_FALSE(_instance(inst)->InstanceOf(_class(other)));
}

TEST_F(SqClassTest, InstanceValuesAndUserBytes)
{
  SQObjectPtr empty = newClass();
  SQObjectPtr i0(_class(empty)->CreateInstance());
  EXPECT_EQ(_instance(i0)->_memsize, SQInteger(sizeof(SQInstance) + sizeof(SQObjectPtr))) << "one slot even without fields";
  EXPECT_EQ(_instance(i0)->_userpointer, nullptr);
  EXPECT_EQ(_instance(i0)->_delegate, _class(empty)->_members);

  SQObjectPtr c = newClass();
  _class(c)->NewSlot(ss, str("a"), SQObjectPtr(1), false);
  _class(c)->NewSlot(ss, str("b"), str("two"), false);
  _class(c)->_udsize = 16;
  SQObjectPtr inst(_class(c)->CreateInstance());
  SQInstance *in = _instance(inst);
  EXPECT_EQ(in->_memsize, SQInteger(sizeof(SQInstance) + 2 * sizeof(SQObjectPtr) + 16));
  // The block holds the struct, then two values, then 16 user bytes, so the user pointer is the
  // block's end minus 16.
  EXPECT_EQ(in->_userpointer, reinterpret_cast<unsigned char *>(in) + in->_memsize - 16);
  // Filling all the bytes before reading the values back shows that the two areas do not overlap.
  memset(in->_userpointer, 0x5A, 16);
  EXPECT_EQ(_integer(in->Values()[0]), 1);
  EXPECT_STREQ(_stringval(in->Values()[1]), "two");
  EXPECT_EQ(_class(c)->_uiRef, 2u) << "an instance holds its class";

  // 42 differs from the class's default of 1, so the copy below must have taken its value from the
  // instance.
  in->Values()[0] = SQObjectPtr(42);
  in->_hook = [](SQUserPointer, SQInteger) -> SQInteger { return 0; };
  SQObjectPtr copy(in->Clone(ss));
  SQInstance *cp = _instance(copy);
  EXPECT_EQ(_integer(cp->Values()[0]), 42);
  EXPECT_EQ(cp->_hook, nullptr);
  EXPECT_NE(cp->_userpointer, in->_userpointer);
  EXPECT_EQ(cp->_userpointer, reinterpret_cast<unsigned char *>(cp) + cp->_memsize - 16);
  in->_hook = nullptr;
}

TEST_F(SqClassTest, MetaMethodOfAnInstance)
{
  SQObjectPtr c = newClass();
  SQObjectPtr f = closure();
  _class(c)->NewSlot(ss, str("_get"), f, false);
  SQObjectPtr inst(_class(c)->CreateInstance());
  SQObjectPtr res;
  ASSERT_TRUE(_instance(inst)->GetMetaMethod(v, MT_GET, res));
  EXPECT_EQ(_closure(res), _closure(f));
  EXPECT_FALSE(_instance(inst)->GetMetaMethod(v, MT_SET, res));
}

namespace
{
SQObjectPtr *g_resurrect = nullptr;
// A bare pointer, since a counted reference would keep the count above 0 and the hook would not
// run.
SQInstance *g_instance = nullptr;
int g_instanceHookCalls = 0;

// Runs when the instance's count falls to 0. Storing the instance in the keeper on the first call
// raises the count again and stops the release; doing so on every call would bring it back each
// time, and it would never be freed. The size is 0 because the class sets no _udsize.
SQInteger resurrect_hook(SQUserPointer up, SQInteger size)
{
  g_instanceHookCalls++;
  EXPECT_EQ(size, 0);
  EXPECT_EQ(up, g_instance->_userpointer);
  // The first time, keep the instance; the second time, let it go.
  if (g_instanceHookCalls == 1) *g_resurrect = SQObjectPtr(g_instance);
  return 0;
}

int g_classHookCalls = 0;
SQUserPointer g_classHookTag = nullptr;
SQInteger class_hook(SQUserPointer tag, SQInteger)
{
  g_classHookCalls++;
  g_classHookTag = tag;
  return 0;
}
} // namespace

TEST_F(SqClassTest, AReleaseHookCanKeepTheInstance)
{
  SQObjectPtr keeper;
  g_resurrect = &keeper;
  g_instanceHookCalls = 0;
  SQObjectPtr c = newClass();
  _class(c)->NewSlot(ss, str("v"), str("value"), false);
  {
    SQObjectPtr inst(_class(c)->CreateInstance());
    g_instance = _instance(inst);
    g_instance->_hook = resurrect_hook;
  }
  EXPECT_EQ(g_instanceHookCalls, 1);
  ASSERT_EQ(sq_type(keeper), OT_INSTANCE);
  EXPECT_EQ(_instance(keeper), g_instance);
  // The keeper is the only holder, so keeper.Null() below starts a second release. The class's
  // count then returns to 1, which shows that the instance is gone and has let go of its class.
  EXPECT_EQ(g_instance->_uiRef, 1u);
  EXPECT_STREQ(_stringval(g_instance->Values()[0]), "value") << "the instance lives on intact";
  keeper.Null();
  EXPECT_EQ(g_instanceHookCalls, 2) << "the hook runs again when the count next falls to 0";
  EXPECT_EQ(_class(c)->_uiRef, 1u);
}

TEST_F(SqClassTest, ClassReleaseHookGetsTheTypeTag)
{
  g_classHookCalls = 0;
  // Only its address is used. It stands outside the inner block because the hook runs when c
  // leaves that block.
  int tag;
  {
    SQObjectPtr c = newClass();
    _class(c)->_typetag = &tag;
    _class(c)->_hook = class_hook;
  }
  EXPECT_EQ(g_classHookCalls, 1);
  EXPECT_EQ(g_classHookTag, &tag);
}

// A locked class answers member lookups from remembered hints: they must give
// what its members table gives, for every kind of key, after any eviction.
TEST_F(SqClassTest, MemberHintsAgreeWithTheMembersTable)
{
  SQObjectPtr c = newClass();
  SQClass *cl = _class(c);
  std::vector<SQObjectPtr> keys;
  SQObjectPtr f = closure();
  for (int i = 0; i < 24; i++)
  {
    keys.push_back(str(("m" + std::to_string(i)).c_str()));
    cl->NewSlot(ss, keys.back(), i % 3 ? SQObjectPtr(SQInteger(i)) : f, false);
  }
  // Keys of other types whose bits are the same as each other's.
  for (SQObjectPtr k : {SQObjectPtr(SQInteger(1)), SQObjectPtr(true), SQObjectPtr(SQInteger(0)), SQObjectPtr(false)})
  {
    keys.push_back(k);
    // A hint matched by bits alone would return the other key's record, for example that of 1 for
    // true. The key is pushed before the size is read, so the four values are 25 to 28.
    cl->NewSlot(ss, k, SQObjectPtr(SQInteger(keys.size())), false);
  }
  // Creating the instance locks the class, and hints can be used from here on. The two keys added
  // next were never members and have to be refused in each round.
  SQObjectPtr inst(cl->CreateInstance());
  SQInstance *in = _instance(inst);
  keys.push_back(str("absent"));
  keys.push_back(SQObjectPtr(SQInteger(99)));
  for (int round = 0; round < 4; round++)
    for (size_t n = 0; n < keys.size(); n++)
    {
      // There are 24 + 4 + 2 = 30 keys, and 7 shares no factor with 30, so each round visits every
      // key once, in the order 0, 7, 14 and so on; round shifts the start by one.
      const SQObjectPtr &k = keys[(n * 7 + round) % keys.size()];
      SQObjectPtr want, got;
      const bool inTable = cl->_members->Get(k, want);
      SQInteger rec = -1;
      ASSERT_EQ(cl->FindMember(k, rec), inTable) << round << " " << n;
      if (inTable)
      {
        EXPECT_EQ(rec, _integer(want)) << round << " " << n;
      }
      const tagSQObject *found = in->Find(k);
      ASSERT_EQ(found != nullptr, in->Get(k, got));
      if (found)
      {
        EXPECT_TRUE(sq_same_object(*found, got));
      }
    }
}

TEST_F(SqClassTest, MemberHintsOnlyOnceLockedAndGoneWithTheMembers)
{
  SQObjectPtr c = newClass();
  SQClass *cl = _class(c);
  SQObjectPtr f = closure();
  cl->NewSlot(ss, str("m"), f, false);
  SQInteger rec = -1;
  ASSERT_TRUE(cl->FindMember(str("m"), rec));
  EXPECT_EQ(rec, MEMBER_TYPE_METHOD | 0);
  // A record remembered from the lookup above would still say method 0, so an open class must not
  // answer from one.
  cl->NewSlot(ss, str("m"), SQObjectPtr(3), false);
  ASSERT_TRUE(cl->FindMember(str("m"), rec));
  EXPECT_EQ(rec, MEMBER_TYPE_FIELD | 0) << "an open class may still change a member";

  cl->Lock();
  SQObjectPtr m = str("m"); // held: the same key's bits after the members go
  // The first lookup can fill the hint, and the second can be answered from it.
  ASSERT_TRUE(cl->FindMember(m, rec));
  ASSERT_TRUE(cl->FindMember(m, rec));
  // c still holds the class, and m the same string, so a hint left behind by Finalize would still
  // match.
  cl->Finalize();
  EXPECT_FALSE(cl->FindMember(m, rec)) << "a finalized class has no members";
}
