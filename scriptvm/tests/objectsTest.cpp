// Arrays, user data, delegation, native closures and generators.
#include "sqTestSupport.h"

#include <sqArray.h>
#include <sqClosure.h>
#include <sqFuncProto.h>
#include <sqTable.h>
#include <sqUserData.h>

class SqObjects : public SqTest
{
};

TEST_F(SqObjects, ArrayExtendWithItselfDoublesOnce)
{
  SQObjectPtr a(SQArray::Create(ss, 0));
  SQArray *arr = _array(a);
  arr->Append(SQObjectPtr(1));
  arr->Append(SQObjectPtr(2));
  arr->Extend(arr);
  ASSERT_EQ(arr->Size(), 4);
  const SQInteger expected[] = {1, 2, 1, 2};
  for (SQInteger i = 0; i < 4; i++) EXPECT_EQ(_integer(arr->_values[i]), expected[i]);
  SQObjectPtr b(SQArray::Create(ss, 3));
  EXPECT_EQ(_array(b)->Size(), 3);
  EXPECT_EQ(sq_type(_array(b)->_values[2]), OT_NULL);
}

namespace
{
struct HookLog
{
  int calls = 0;
  SQUserPointer data = nullptr;
  SQInteger size = -1;
} g_hook;

SQInteger record_hook(SQUserPointer p, SQInteger size)
{
  g_hook.calls++;
  g_hook.data = p;
  g_hook.size = size;
  return 1;
}
} // namespace

TEST_F(SqObjects, UserDataReleaseHookRunsOnce)
{
  g_hook = {};
  SQUserPointer data;
  {
    SQObjectPtr u(SQUserData::Create(ss, 24));
    SQUserData *ud = _userdata(u);
    EXPECT_EQ(ud->_size, 24);
    EXPECT_EQ(ud->_typetag, nullptr);
    EXPECT_EQ(ud->_delegate, nullptr);
    data = ud->Data();
    memset(data, 0xAB, 24); // the bytes are ours, inside the object
    ud->_hook = record_hook;
  }
  EXPECT_EQ(g_hook.calls, 1);
  EXPECT_EQ(g_hook.data, data);
  EXPECT_EQ(g_hook.size, 24);
}

TEST_F(SqObjects, DelegateCyclesAreRefused)
{
  SQObjectPtr a(SQTable::Create(ss, 0)), b(SQTable::Create(ss, 0)), c(SQTable::Create(ss, 0));
  EXPECT_FALSE(_table(a)->SetDelegate(_table(a)));
  EXPECT_EQ(_table(a)->_delegate, nullptr);
  ASSERT_TRUE(_table(a)->SetDelegate(_table(b)));
  ASSERT_TRUE(_table(b)->SetDelegate(_table(c)));
  EXPECT_FALSE(_table(c)->SetDelegate(_table(a))) << "c -> a -> b -> c";
  EXPECT_EQ(_table(c)->_delegate, nullptr);
  SQObjectPtr d(SQTable::Create(ss, 0));
  ASSERT_TRUE(_table(c)->SetDelegate(_table(d)));
  EXPECT_FALSE(_table(c)->SetDelegate(_table(b)));
  EXPECT_EQ(_table(c)->_delegate, _table(d)) << "a refusal keeps the old delegate";
  SQObjectPtr u(SQUserData::Create(ss, 0));
  EXPECT_TRUE(_userdata(u)->SetDelegate(_table(a)));
  EXPECT_EQ(_table(a)->_uiRef, 2u) << "a delegate holds a count";
  EXPECT_TRUE(_userdata(u)->SetDelegate(nullptr));
  EXPECT_EQ(_table(a)->_uiRef, 1u);
}

TEST_F(SqObjects, MetaMethodsComeFromTheDelegateOnly)
{
  SQObjectPtr t(SQTable::Create(ss, 0)), d(SQTable::Create(ss, 0)), dd(SQTable::Create(ss, 0));
  SQObjectPtr res;
  EXPECT_FALSE(_table(t)->GetMetaMethod(v, MT_ADD, res));
  _table(t)->SetDelegate(_table(d));
  _table(d)->SetDelegate(_table(dd));
  _table(dd)->NewSlot(str("_add"), SQObjectPtr(2));
  EXPECT_FALSE(_table(t)->GetMetaMethod(v, MT_ADD, res)) << "the delegate's own delegate is not consulted";
  _table(d)->NewSlot(str("_add"), SQObjectPtr(1));
  ASSERT_TRUE(_table(t)->GetMetaMethod(v, MT_ADD, res));
  EXPECT_EQ(_integer(res), 1);
}

namespace
{
SQInteger native_fn(HSQUIRRELVM)
{
  return 0;
}
} // namespace

TEST_F(SqObjects, NativeClosureStartsUnchecked)
{
  SQObjectPtr nc(SQNativeClosure::Create(ss, native_fn));
  SQNativeClosure *c = _nativeclosure(nc);
  EXPECT_EQ(c->_function, &native_fn);
  EXPECT_EQ(c->_nparamscheck, 0);
  EXPECT_TRUE(c->_typecheck.empty());
  EXPECT_EQ(sq_type(c->_name), OT_NULL);
  EXPECT_EQ(sq_type(c->_env), OT_NULL);
  EXPECT_STREQ(GetTypeName(nc), "function");
}

// Generators are driven here through a hand-made frame, as the interpreter's
// yield and resume instructions would.
class SqGeneratorTest : public SqTest
{
protected:
  void SetUp() override
  {
    SqTest::SetUp();
    SQFunctionProto *proto = SQFunctionProto::Create();
    proto->_bgenerator = true;
    closure = SQClosure::Create(ss, proto);
    gen = SQGenerator::Create(ss, _closure(closure));
    genValue = gen;
  }
  void TearDown() override
  {
    while (v->callStackSize) v->PopCallFrame();
    v->varargStack.resize(0);
    v->trapStack.resize(0);
    genValue.Null();
    closure.Null();
    SqTest::TearDown();
  }
  // A running frame at base 10 with three registers, the varargs given and one trap.
  void enterFrame(std::initializer_list<SQInteger> regs, std::initializer_list<SQInteger> varargs)
  {
    CallInfo &ci = v->PushCallFrame();
    ci.closure = closure;
    ci.generator = gen;
    ci.trapCount = 1;
    v->trapStack.push_back(SQExceptionTrap(10, 10, nullptr, 2));
    ci.varargs.size = uint16_t(varargs.size());
    ci.varargs.base = uint16_t(v->varargStack.size());
    for (SQInteger a : varargs) v->varargStack.push_back(SQObjectPtr(a));
    v->_stackbase = 10;
    v->_top = 10;
    for (SQInteger r : regs) v->valueStack[v->_top++] = SQObjectPtr(r);
  }
  // What the frame's return does after a yield.
  void leaveFrame()
  {
    for (uint16_t i = 0; i < v->currentFrame->varargs.size; i++) v->varargStack.pop_back();
    v->PopCallFrame();
    v->_stackbase = 0;
    v->_top = 10;
  }
  std::string lastError() { return sq_type(v->lastError) == OT_STRING ? _stringval(v->lastError) : ""; }

  SQObjectPtr closure, genValue;
  SQGenerator *gen = nullptr;
};

TEST_F(SqGeneratorTest, YieldAndResumeMoveTheFrame)
{
  enterFrame({7, 8, 9}, {100, 200, 300});
  ASSERT_TRUE(gen->Yield(v));
  EXPECT_EQ(gen->_state, GEN_SUSPENDED);
  EXPECT_EQ(gen->_stack.size(), 3u);
  EXPECT_EQ(sq_type(v->valueStack[10]), OT_NULL) << "the registers moved into the generator";
  EXPECT_EQ(v->trapStack.size(), 0u);
  EXPECT_EQ(gen->_ci.generator, nullptr);
  leaveFrame();

  for (int round = 0; round < 2; round++)
  {
    ASSERT_TRUE(gen->Resume(v, 4)) << round;
    EXPECT_EQ(gen->_state, GEN_RUNNING);
    CallInfo *ci = v->currentFrame;
    EXPECT_EQ(v->_stackbase, 10);
    EXPECT_EQ(v->_top, 13);
    EXPECT_EQ(ci->target, 4);
    EXPECT_EQ(ci->generator, gen);
    EXPECT_EQ(ci->prevTop, 10);
    EXPECT_EQ(ci->prevStackBase, 10);
    EXPECT_EQ(v->trapStack.size(), 1u);
    EXPECT_EQ(v->trapStack[0].exTarget, 2);
    for (SQInteger i = 0; i < 3; i++) EXPECT_EQ(_integer(v->valueStack[10 + i]), 7 + i) << round;
    ASSERT_EQ(ci->varargs.size, 3);
    for (SQInteger i = 0; i < 3; i++)
      EXPECT_EQ(_integer(v->varargStack[ci->varargs.base + i]), 100 * (i + 1)) << "varargs keep the call's order";
    EXPECT_FALSE(gen->Resume(v, 4));
    EXPECT_EQ(lastError(), "resuming active generator");
    ASSERT_TRUE(gen->Yield(v));
    leaveFrame();
  }
  EXPECT_FALSE(gen->Yield(v));
  EXPECT_EQ(lastError(), "internal vm error, yielding dead generator");
  gen->Kill();
  EXPECT_FALSE(gen->Resume(v, 0));
  EXPECT_EQ(lastError(), "resuming dead generator");
  EXPECT_FALSE(gen->Yield(v));
  EXPECT_EQ(lastError(), "internal vm error, yielding a dead generator");
}
