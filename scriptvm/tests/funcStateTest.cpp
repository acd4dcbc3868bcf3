// The function state: peephole folding, literals, names and scopes, outer
// values, slot limits and the prototype it builds.
#include "support/sqProtoDump.h"
#include "sqTestSupport.h"

#include <sqFuncState.h>

#include <string>
#include <vector>

namespace
{
// Collects compile errors rather than stopping at them, so a test can go on after a failure and
// count the messages.
struct ErrorLog
{
  std::vector<std::string> messages;
  // Static so that it can be passed as a plain function pointer. `target` must be the ErrorLog
  // handed over with it, because the cast is unchecked.
  static void record(void *target, const SQChar *msg) { static_cast<ErrorLog *>(target)->messages.push_back(msg); }
};

using enum SQOpcode;
} // namespace

class SqFuncState : public SqTest
{
protected:
  // A main state with "this" in slot 0 and the named local "a" in slot 1.
  void SetUp() override
  {
    SqTest::SetUp();
    // The null parent makes this the compilation unit's own state, which matters for tail calls
    // and outer lookups.
    fs = new SQFuncState(ss, nullptr, ErrorLog::record, &errors);
    // Slots are given out in push order. With 0 and 1 taken by names, the tests can use slot 2 and
    // up as temporaries.
    fs->AddParameter(str("this"));
    fs->PushLocalVariable(str("a"));
  }
  void TearDown() override
  {
    // The state goes before the base fixture is torn down, the reverse of the set-up order.
    delete fs;
    SqTest::TearDown();
  }
  std::vector<std::string> code() const
  {
    std::vector<std::string> out;
    for (SQUnsignedInteger i = 0; i < fs->instructions.size(); i++) out.push_back(sq_dump_instruction(fs->instructions[i]));
    return out;
  }

  ErrorLog errors;
  SQFuncState *fs = nullptr;
};

TEST_F(SqFuncState, Folding)
{
  // One call to AddInstruction. The operands stand in the order a, w, b, c, which is also the
  // order of the dumped text.
  struct Emit
  {
    SQOpcode op;
    SQInteger a, w, b, c;
    bool snooze = false; // clear the optimisation flag first
  };
  // In a pair, b and c carry the second instruction's slot and operand, so LOAD 2 5 and LOAD 3 7
  // become LOAD_PAIR 2 5 3 7. Where an operand may be a slot or a literal, 255 marks the literal
  // form, as in EQUAL 3 6 2 255. Null loads merge when first slot plus count equals the next slot:
  // 2 + 1 = 3 merges, but a load at 4 leaves a gap.
  struct Case
  {
    const char *what;
    std::vector<Emit> emits;
    std::vector<std::string> expected;
  } cases[] = {
      {"two loads pair up", {{LOAD, 2, 5, 0, 0}, {LOAD, 3, 7, 0, 0}}, {"LOAD_PAIR 2 5 3 7"}},
      {"a second literal above 255 does not pair",
       {{LOAD, 2, 5, 0, 0}, {LOAD, 3, 256, 0, 0}},
       {"LOAD 2 5 0 0", "LOAD 3 256 0 0"}},
      {"a third load stays a load",
       {{LOAD, 2, 5, 0, 0}, {LOAD, 3, 7, 0, 0}, {LOAD, 4, 8, 0, 0}},
       {"LOAD_PAIR 2 5 3 7", "LOAD 4 8 0 0"}},
      {"no folding after a snooze", {{LOAD, 2, 5, 0, 0}, {LOAD, 3, 7, 0, 0, true}}, {"LOAD 2 5 0 0", "LOAD 3 7 0 0"}},
      {"a literal key becomes GET_LIT", {{LOAD, 3, 4, 0, 0}, {GET, 5, 2, 3, 0}}, {"GET_LIT 5 4 2 0"}},
      {"a load into a named local is not folded", {{LOAD, 1, 4, 0, 0}, {GET, 5, 2, 1, 0}}, {"LOAD 1 4 0 0", "GET 5 2 1 0"}},
      {"a load of another slot is not folded", {{LOAD, 3, 4, 0, 0}, {GET, 5, 2, 4, 0}}, {"LOAD 3 4 0 0", "GET 5 2 4 0"}},
      {"a literal callee key", {{LOAD, 3, 9, 0, 0}, {GET_CALLEE, 4, 3, 0, 5}}, {"GET_CALLEE_LIT 4 9 0 5"}},
      {"a literal right operand of ==", {{LOAD, 3, 6, 0, 0}, {EQUAL, 3, 3, 2, 0}}, {"EQUAL 3 6 2 255"}},
      {"a literal right operand of !=", {{LOAD, 3, 6, 0, 0}, {NOT_EQUAL, 4, 3, 2, 0}}, {"NOT_EQUAL 4 6 2 255"}},
      {"a literal array element", {{LOAD, 3, 6, 0, 0}, {ARRAY_APPEND, 2, 3, 0, 0}}, {"ARRAY_APPEND 2 6 255 255"}},
      {"arith writes the move's target, and what follows is not folded",
       {{ARITH, 3, 4, 5, '+'}, {MOVE, 1, 3, 0, 0}, {MOVE, 2, 1, 0, 0}},
       {"ARITH 1 4 5 43", "MOVE 2 1 0 0"}},
      {"bitwise and get results move too", {{BITWISE, 3, 4, 5, 2}, {MOVE, 1, 3, 0, 0}}, {"BITWISE 1 4 5 2"}},
      {"a move of another slot after arith", {{ARITH, 3, 4, 5, '+'}, {MOVE, 1, 4, 0, 0}}, {"ARITH 3 4 5 43", "MOVE 1 4 0 0"}},
      {"two moves pair up", {{MOVE, 2, 1, 0, 0}, {MOVE, 3, 0, 0, 0}}, {"MOVE_PAIR 2 1 3 0"}},
      {"adjacent null loads merge",
       {{LOAD_NULLS, 2, 1, 0, 0}, {LOAD_NULLS, 3, 1, 0, 0}, {LOAD_NULLS, 4, 1, 0, 0}},
       {"LOAD_NULLS 2 3 0 0"}},
      {"separate null loads stay apart",
       {{LOAD_NULLS, 2, 1, 0, 0}, {LOAD_NULLS, 4, 1, 0, 0}},
       {"LOAD_NULLS 2 1 0 0", "LOAD_NULLS 4 1 0 0"}},
      {"the compilation unit keeps CALL", {{CALL, 2, 3, 4, 1}, {RETURN, 1, 2, 0, 0}}, {"CALL 2 3 4 1", "RETURN 1 2 0 0"}},
      {"opcodes above ARRAY_APPEND never fold", {{LOAD, 3, 4, 0, 0}, {TYPEOF, 4, 3, 0, 0}}, {"LOAD 3 4 0 0", "TYPEOF 4 3 0 0"}},
  };
  for (const Case &c : cases)
  {
    // The cases share one state, so leftover instructions would fold with the first one of the
    // next case. Locals stay, which keeps slot 1 a named local throughout.
    fs->instructions.resize(0);
    // A case that snoozes can leave the flag cleared, so it is set again each time.
    fs->optimization = true;
    for (const Emit &e : c.emits)
    {
      if (e.snooze) fs->SnoozeOpt();
      fs->AddInstruction(e.op, e.a, e.w, e.b, e.c);
    }
    EXPECT_EQ(code(), c.expected) << c.what;
  }
}

// A LINE directly after another replaces it, and repeating the current line adds nothing. The
// records keep the instruction position, so they can map code to lines even where no LINE is
// emitted.
TEST_F(SqFuncState, LineRecords)
{
  fs->AddLineInfos(1, true);
  fs->AddLineInfos(2, true);
  fs->AddLineInfos(3, true);
  fs->AddLineInfos(3, true);
  EXPECT_EQ(code(), std::vector<std::string>{"LINE 0 3 0 0"}) << "only the last of the LINEs stays";
  ASSERT_EQ(fs->lineInfos.size(), 1u);
  EXPECT_EQ(fs->lineInfos[0].line, 3);
  EXPECT_EQ(fs->lineInfos[0].op, 1) << "recorded before the replaced LINE went";
  // A real instruction in between keeps the next LINE from replacing the one before it.
  fs->AddInstruction(LOAD_INT, 2, 7);
  fs->AddLineInfos(3, true, true);
  // With false only the record is made. Its position is 3, the number of instructions so far.
  fs->AddLineInfos(4, false);
  EXPECT_EQ(code(), (std::vector<std::string>{"LINE 0 3 0 0", "LOAD_INT 2 7 0 0", "LINE 0 3 0 0"}));
  ASSERT_EQ(fs->lineInfos.size(), 3u);
  EXPECT_EQ(fs->lineInfos[1].op, 2);
  EXPECT_EQ(fs->lineInfos[2].line, 4);
  EXPECT_EQ(fs->lineInfos[2].op, 3);
}

TEST_F(SqFuncState, TailCallOnlyInNestedFunctions)
{
  // A nested state is needed, since the compilation unit keeps its CALL even before a RETURN.
  SQFuncState *child = fs->PushChildState(ss);
  child->AddParameter(str("this"));
  child->returnExpPos = 0;
  // Puts the CALL at index 1, past the start of the return expression at 0, which is what allows
  // the tail call.
  child->AddInstruction(MOVE, 2, 0);
  child->AddInstruction(CALL, 1, 3, 2, 1);
  child->AddInstruction(RETURN, 1, 1);
  EXPECT_EQ(sq_dump_instruction(child->instructions[1]), "TAIL_CALL 1 3 2 1");
  child->instructions.resize(0);
  // Now the CALL itself sits at index 0, equal to `returnExpPos`, and must stay an ordinary call.
  child->returnExpPos = 0;
  child->AddInstruction(CALL, 1, 3, 2, 1);
  child->AddInstruction(RETURN, 1, 1);
  EXPECT_EQ(sq_dump_instruction(child->instructions[0]), "CALL 1 3 2 1") << "the return value starts with the call";
  child->instructions.resize(0);
  child->returnExpPos = -1;
  child->AddInstruction(CALL, 1, 3, 2, 1);
  child->AddInstruction(RETURN, SQ_NO_REG, 0);
  EXPECT_EQ(sq_dump_instruction(child->instructions[0]), "CALL 1 3 2 1") << "a return without value";
  fs->PopChildState();
}

// Literals are told apart by type as well as value: 1, 1L, 1.0 and "1" each get their own index. A
// repeat returns the old index, so seven requests leave five literals, numbered in order of first
// use.
TEST_F(SqFuncState, LiteralsAreDenseAndTyped)
{
  EXPECT_EQ(fs->GetNumericConstant(SQInteger(1)), 0);
  EXPECT_EQ(fs->GetConstant(SQObjectPtr(SQInt64(1))), 1);
  EXPECT_EQ(fs->GetNumericConstant(1.0f), 2);
  EXPECT_EQ(fs->GetConstant(fs->CreateString("1")), 3);
  EXPECT_EQ(fs->GetConstant(fs->CreateString("1")), 3) << "interned strings are one literal";
  EXPECT_EQ(fs->GetNumericConstant(SQInteger(1)), 0);
  // The explicit length is needed because the text holds a zero byte, where a C string would end.
  EXPECT_EQ(fs->GetConstant(fs->CreateString("a\0b", 3)), 4);
  EXPECT_EQ(fs->literalCount, 5);
  SQObjectPtr proto(fs->BuildProto());
  SQFunctionProto *f = _funcproto(proto);
  ASSERT_EQ(f->_nliterals, 5);
  EXPECT_EQ(sq_dump_value(f->_literals[0]), "1");
  EXPECT_EQ(sq_dump_value(f->_literals[1]), "1L");
  EXPECT_EQ(sq_dump_value(f->_literals[2]), "1f");
  EXPECT_EQ(sq_dump_value(f->_literals[3]), "\"1\"");
  EXPECT_EQ(_string(f->_literals[4])->_len, 3);
}

TEST_F(SqFuncState, ScopesAndNames)
{
  SQObjectPtr a = str("a");
  EXPECT_EQ(fs->GetLocalVariable(a), 1);
  EXPECT_TRUE(fs->IsLocal(1));
  SQInteger tmp = fs->PushTarget();
  EXPECT_EQ(tmp, 2);
  EXPECT_FALSE(fs->IsLocal(2)) << "a temporary";
  fs->PopTarget();
  EXPECT_EQ(fs->GetStackSize(), 2);
  // Takes index 0, so the local declared next becomes live at instruction 1.
  fs->AddInstruction(LOAD_NULLS, 2, 1);
  EXPECT_EQ(fs->PushLocalVariable(a), 2);
  EXPECT_EQ(fs->GetLocalVariable(a), 2) << "the innermost of two locals of one name";
  fs->AddInstruction(LOAD_INT, 3, 1);
  // Names an existing local as the target and reserves no new slot, which is why the pop leaves
  // the stack size at 3.
  fs->PushTarget(1);
  EXPECT_EQ(fs->PopTarget(), 1);
  EXPECT_EQ(fs->GetStackSize(), 3) << "popping a local's target keeps the local";
  // Closes the inner "a" in slot 2 and makes the outer one visible again. Its range is [1,1], both
  // ends inclusive, as LOAD_INT was the last instruction emitted.
  fs->SetStackSize(2);
  EXPECT_EQ(fs->GetLocalVariable(a), 1);
  ASSERT_EQ(fs->closedLocals.size(), 1u);
  EXPECT_EQ(fs->closedLocals[0].slot, 2u);
  EXPECT_EQ(fs->closedLocals[0].firstOp, 1u);
  EXPECT_EQ(fs->closedLocals[0].lastOp, 1u);
  // `stackSize` keeps the highest size reached, while GetStackSize gives the current one, now 2.
  EXPECT_EQ(fs->stackSize, 3);
  fs->SetStackSize(0);
  ASSERT_EQ(fs->closedLocals.size(), 3u);
  EXPECT_STREQ(_stringval(fs->closedLocals[2].name), "this") << "outer scopes close last";
}

// A name is looked up among the parent's locals, then among the parent's outer values, and
// otherwise counts as global. The stored source is a slot, an index into the parent's outer
// values, or the name itself. A function in between must therefore capture a name before a deeper
// one can reach it.
TEST_F(SqFuncState, OuterValuesLookOneLevelUp)
{
  SQFuncState *child = fs->PushChildState(ss);
  child->AddParameter(str("this"));
  child->AddOuterValue(str("a"));
  child->AddOuterValue(str("g"));
  SQFuncState *grandchild = child->PushChildState(ss);
  grandchild->AddOuterValue(str("a"));
  grandchild->AddOuterValue(str("this"));
  SQFuncState *deeper = grandchild->PushChildState(ss);
  deeper->AddOuterValue(str("this"));

  ASSERT_EQ(child->outerValues.size(), 2u);
  EXPECT_EQ(child->outerValues[0].kind, SQ_OUTER_LOCAL);
  EXPECT_EQ(_integer(child->outerValues[0].src), 1);
  EXPECT_EQ(child->outerValues[1].kind, SQ_OUTER_GLOBAL);
  EXPECT_STREQ(_stringval(child->outerValues[1].src), "g");
  EXPECT_EQ(child->GetOuterVariable(str("g")), 1);
  ASSERT_EQ(grandchild->outerValues.size(), 2u);
  EXPECT_EQ(grandchild->outerValues[0].kind, SQ_OUTER_OUTER);
  EXPECT_EQ(_integer(grandchild->outerValues[0].src), 0);
  EXPECT_EQ(grandchild->outerValues[1].kind, SQ_OUTER_LOCAL) << "the child's own \"this\"";
  EXPECT_EQ(deeper->outerValues[0].kind, SQ_OUTER_OUTER);
  // This state is nested inside `deeper`, which captured only "this", so "a" can't be found
  // through it.
  SQFuncState *sibling = deeper->PushChildState(ss);
  sibling->AddOuterValue(str("a"));
  EXPECT_EQ(sibling->outerValues[0].kind, SQ_OUTER_GLOBAL) << "a local two levels up is not seen";
  // The innermost state frees the ones still open below it.
  fs->PopChildState();
}

TEST_F(SqFuncState, SlotsStopAtTheLastAddressableRegister)
{
  while (fs->GetStackSize() < 256) fs->PushTarget();
  EXPECT_TRUE(errors.messages.empty());
  EXPECT_EQ(fs->TopTarget(), 255);
  fs->PushTarget();
  ASSERT_EQ(errors.messages.size(), 1u);
  EXPECT_EQ(errors.messages[0], "internal compiler error: too many locals");

  // Cleared so that the count below covers the child alone, which numbers its slots from 0 again.
  errors.messages.clear();
  SQFuncState *child = fs->PushChildState(ss);
  for (int i = 0; i < 256; i++) child->PushLocalVariable(str("p"));
  EXPECT_TRUE(errors.messages.empty());
  child->PushLocalVariable(str("p"));
  ASSERT_EQ(errors.messages.size(), 1u) << "a named local past slot 255 is refused as well";
  EXPECT_EQ(errors.messages[0], "internal compiler error: too many locals");
  fs->PopChildState();
}

// The prototype must stand on its own, since the state that built it is freed before the dump is
// compared.
TEST_F(SqFuncState, BuildProtoCopiesEverything)
{
  SQFuncState *child = fs->PushChildState(ss);
  child->name = str("f");
  child->sourceName = str("s.nut");
  child->AddParameter(str("this"));
  child->AddParameter(str("x"));
  child->AddDefaultParam(3);
  child->AddOuterValue(str("a"));
  child->varParams = true;
  child->isGenerator = true;
  child->AddLineInfos(5, true);
  child->AddInstruction(LOAD_INT64, 2, 1, 0, 0, 7);
  child->AddInstruction(RETURN, SQ_NO_REG);
  // Closes the locals so that their ranges are complete before the build. Inner slots close first,
  // which puts "x" ahead of "this" in the dump.
  child->SetStackSize(0);
  SQObjectPtr proto(child->BuildProto());
  fs->functions.push_back(proto);
  fs->PopChildState();
  // Gives up the test's own reference, so the function lives on only through the parent's list and
  // then through the main prototype.
  proto.Null();

  SQObjectPtr main(fs->BuildProto());
  SQFunctionProto *m = _funcproto(main);
  ASSERT_EQ(m->_nfunctions, 1);
  EXPECT_EQ(sq_dump_proto(_funcproto(m->_functions[0])), "function \"f\" source \"s.nut\" stack 2 varargs generator\n"
                                                         " parameters: \"this\" \"x\"\n"
                                                         " literals:\n"
                                                         " outer values: 0:\"a\"=1\n"
                                                         " defaults: 3\n"
                                                         " locals: \"x\"@1[0,2] \"this\"@0[0,2]\n"
                                                         " lines: 5@0\n"
                                                         "   0 LINE 0 5 0 0\n"
                                                         "   1 LOAD_INT64 2 1 0 0 7\n"
                                                         "   2 RETURN 255 0 0 0\n");
}
