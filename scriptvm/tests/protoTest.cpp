// Function prototypes: the one-block storage, line and local lookups, and the
// literal print.
#include "sqTestSupport.h"

#include <sqFuncProto.h>

class SqProto : public SqTest
{
};

TEST_F(SqProto, CreatedEmptyAndReleasedWithItsExactBlock)
{
  uint32_t used = sqmem_used, ptrs = sqmem_cur_ptrs;
  {
    SQObjectPtr hold(SQFunctionProto::Create(3, 2, 1, 2, 4, 5, 1, 7));
    SQFunctionProto *f = _funcproto(hold);
    EXPECT_EQ(f->_nliterals, 3);
    EXPECT_EQ(f->_nparameters, 2);
    EXPECT_EQ(f->_nfunctions, 1);
    EXPECT_EQ(f->_noutervalues, 2);
    EXPECT_EQ(f->_nlineinfos, 4);
    EXPECT_EQ(f->_nlocalvarinfos, 5);
    EXPECT_EQ(f->_ndefaultparams, 1);
    EXPECT_EQ(f->_ninstructions, 7);
    EXPECT_EQ(sqmem_cur_ptrs, ptrs + 1) << "header and arrays are one block";
    EXPECT_EQ(f->_stacksize, 0);
    EXPECT_FALSE(f->_bgenerator);
    EXPECT_EQ(sq_type(f->_name), OT_NULL);
    EXPECT_EQ(sq_type(f->_sourcename), OT_NULL);
    for (SQInteger i = 0; i < 3; i++) EXPECT_EQ(sq_type(f->_literals[i]), OT_NULL);
    EXPECT_EQ(sq_type(f->_outervalues[1].src), OT_NULL);
    EXPECT_EQ(sq_type(f->_localvarinfos[4].name), OT_NULL);
    // Every array is usable to its end and holds values that release with it.
    for (SQInteger i = 0; i < 7; i++) f->_instructions[i] = SQInstruction(SQOpcode::LOAD_INT64, 1, -1, 2, 3, 0xFFFFFFFFu);
    f->_literals[2] = str("a literal");
    f->_parameters[1] = str("p");
    f->_outervalues[1].name = str("o");
    f->_localvarinfos[4].name = str("l");
    f->_defaultparams[0] = 9;
    f->_lineinfos[3].line = 12;
    f->_name = str("fn");
    f->_sourcename = str("src.nut");
    SQObjectPtr nested(SQFunctionProto::Create(1));
    _funcproto(nested)->_literals[0] = str("nested literal");
    f->_functions[0] = nested;
  }
  EXPECT_EQ(sqmem_used, used) << "the prototype, its strings and the nested prototype are freed";
  EXPECT_EQ(sqmem_cur_ptrs, ptrs);
}

TEST_F(SqProto, GetLine)
{
  SQObjectPtr hold(SQFunctionProto::Create(0, 0, 0, 0, 3, 0, 0, 8));
  SQFunctionProto *f = _funcproto(hold);
  f->_lineinfos[0] = {10, 2};
  f->_lineinfos[1] = {11, 4};
  f->_lineinfos[2] = {14, 6};
  // The pointer passed is one past the executing instruction.
  const SQInteger expected[] = {10, 10, 10, 10, 10, 11, 11, 14};
  for (SQInteger k = 0; k < 8; k++) EXPECT_EQ(f->GetLine(f->_instructions + k), expected[k]) << "k " << k;
  EXPECT_EQ(f->GetLine(f->_instructions + 4), 10) << "record i's own index still belongs to record i-1";

  SQObjectPtr one(SQFunctionProto::Create(0, 0, 0, 0, 1, 0, 0, 4));
  _funcproto(one)->_lineinfos[0] = {7, 3};
  for (SQInteger k = 0; k < 4; k++) EXPECT_EQ(_funcproto(one)->GetLine(_funcproto(one)->_instructions + k), 7);

  SQObjectPtr none(SQFunctionProto::Create(0, 0, 0, 0, 0, 0, 0, 1));
  EXPECT_EQ(_funcproto(none)->GetLine(_funcproto(none)->_instructions), 0);
}

TEST_F(SqProto, GetLocalNamesTheLiveRecordsInOrder)
{
  SQObjectPtr hold(SQFunctionProto::Create(0, 0, 0, 0, 0, 3, 0, 0));
  SQFunctionProto *f = _funcproto(hold);
  // Inner before outer, as scopes close.
  f->_localvarinfos[0].name = str("inner");
  f->_localvarinfos[0].firstOp = 4;
  f->_localvarinfos[0].lastOp = 6;
  f->_localvarinfos[0].slot = 2;
  f->_localvarinfos[1].name = str("outer");
  f->_localvarinfos[1].firstOp = 1;
  f->_localvarinfos[1].lastOp = 9;
  f->_localvarinfos[1].slot = 1;
  f->_localvarinfos[2].name = str("this");
  f->_localvarinfos[2].firstOp = 0;
  f->_localvarinfos[2].lastOp = 9;
  f->_localvarinfos[2].slot = 0;
  v->_top = 20;
  v->valueStack[10] = SQObjectPtr(SQInteger(100));
  v->valueStack[11] = SQObjectPtr(SQInteger(101));
  v->valueStack[12] = SQObjectPtr(SQInteger(102));

  struct Case
  {
    SQUnsignedInteger nseq, nop;
    const char *name;
    SQInteger value;
  } cases[] = {
      {0, 5, "inner", 102}, {1, 5, "outer", 101}, {2, 5, "this", 100}, {3, 5, nullptr, 0},
      {0, 2, "outer", 101}, {1, 2, "this", 100},  {2, 2, nullptr, 0},  {0, 10, nullptr, 0},
  };
  for (const Case &c : cases)
  {
    SQInteger top = v->_top;
    const SQChar *name = f->GetLocal(v, 10, c.nseq, c.nop);
    if (!c.name)
    {
      EXPECT_EQ(name, nullptr) << c.nseq << "@" << c.nop;
      EXPECT_EQ(v->_top, top) << "nothing pushed";
      continue;
    }
    ASSERT_NE(name, nullptr) << c.nseq << "@" << c.nop;
    EXPECT_STREQ(name, c.name);
    ASSERT_EQ(v->_top, top + 1);
    EXPECT_EQ(_integer(v->Top()), c.value);
    v->Pop();
  }
  EXPECT_EQ(f->GetLocal(v, 10, 4, 5), nullptr) << "a sequence number past the record count";
  v->_top = 0;
}

TEST_F(SqProto, DumpLiteral)
{
  SQObjectPtr lits[] = {SQObjectPtr(true), SQObjectPtr(SQInteger(-3)), SQObjectPtr(SQInt64(1) << 40), SQObjectPtr(1.5f),
                        str("txt")};
  testing::internal::CaptureStdout();
  for (SQObjectPtr &o : lits) DumpLiteral(o);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "true{-3}{1099511627776}{1.500000}\"txt\"");
}
