// Statements, functions and classes compile to the exact instruction
// sequences: loops with their jumps, breaks and continues, switch
// fall-through, trap counts, the hidden foreach locals, function and class
// statements, line records and the compile entry points.
#include "sqCompileSupport.h"

#include <sqClosure.h>
#include <sqState.h>
#include <sqTable.h>

// Adds nothing to the fixture; it groups the statement tests under their own suite name.
class SqCompileStmt : public SqCompileTest
{
};

// Besides the instructions, these lists fix where jumps land, how many traps are popped on the way
// out of a loop, and how soon slots are given back. After "if (a) { local b = 1 }", for example, c
// takes slot 2 again, because b's slot is freed at the closing brace.
TEST_F(SqCompileStmt, GoldenCode)
{
  // Jump operands count from the instruction after the jump. In the first case the final "JUMP 0
  // -7" is at index 7, so it goes to 8 - 7 = 1, where the condition starts; the JUMP_IF_FALSE at
  // index 3 goes to 4 + 4 = 8, past the loop; and the zero jump made by "continue" at index 5
  // simply runs on into the step at index 6.
  struct Case
  {
    const char *src;
    // In a switch a failed test jumps to the next case's test, while a body that runs off its end
    // must skip that test. In the case with a() and b(), "JUMP 0 3" at index 6 lands on index 10,
    // passing over the LOAD_INT, EQUAL and JUMP_IF_FALSE of case 2, so b() runs without a
    // comparison.
    Code expected;
  } cases[] = {
      // The step runs after the body; "continue" lands on it.
      {"for (local i = 0; i < 3; i++) { if (i) continue; }",
       {"LOAD_INT 1 0 0 0", "LOAD_INT 2 3 0 0", "COMPARE 2 2 1 3", "JUMP_IF_FALSE 2 4 0 0", "JUMP_IF_FALSE 1 1 0 0",
        "JUMP 0 0 0 0", "POSTINC_LOCAL 2 1 0 1", "JUMP 0 -7 0 0"}},
      {"for (;;) {}", {"JUMP 0 -1 0 0"}},
      {"for (;;) break", {"JUMP 0 1 0 0", "JUMP 0 -2 0 0"}},
      // A step with its own jump goes back exactly as first compiled.
      {"local a, b, c\nfor (;; a = b || c) {}",
       {"LOAD_NULLS 1 3 0 0", "OR 4 2 2 0", "MOVE 4 2 0 0", "MOVE 4 3 0 0", "MOVE 1 4 0 0", "JUMP 0 -5 0 0"}},
      {"local a, b, c\nfor (;; a = b + c, b = a) {}", {"LOAD_NULLS 1 3 0 0", "ARITH 1 3 2 43", "MOVE 2 1 0 0", "JUMP 0 -3 0 0"}},
      {"local x\nwhile (x) x--", {"LOAD_NULLS 1 1 0 0", "JUMP_IF_FALSE 1 2 0 0", "POSTINC_LOCAL 2 1 0 255", "JUMP 0 -3 0 0"}},
      {"local x\nwhile (x) { if (x) break; continue }",
       {"LOAD_NULLS 1 1 0 0", "JUMP_IF_FALSE 1 4 0 0", "JUMP_IF_FALSE 1 1 0 0", "JUMP 0 2 0 0", "JUMP 0 -4 0 0",
        "JUMP 0 -5 0 0"}},
      {"local x\ndo x++ while (x)", {"LOAD_NULLS 1 1 0 0", "POSTINC_LOCAL 2 1 0 1", "JUMP_IF_TRUE 1 -2 0 0"}},
      {"local x\ndo { if (x) continue } while (x)",
       {"LOAD_NULLS 1 1 0 0", "JUMP_IF_FALSE 1 1 0 0", "JUMP 0 0 0 0", "JUMP_IF_TRUE 1 -3 0 0"}},
      // The hidden loop locals take three slots after the container.
      {"local t\nforeach (v in t) {}",
       {"LOAD_NULLS 1 1 0 0", "LOAD_NULLS 2 3 0 0", "FOREACH 1 2 2 0", "FOREACH_POST 1 2 2 0", "JUMP 0 -3 0 0"}},
      {"foreach (k, v in t) { if (k) break; continue }",
       {"GET_LIT 1 0 0 0", "LOAD_NULLS 2 3 0 0", "FOREACH 1 5 2 0", "FOREACH_POST 1 5 2 0", "JUMP_IF_FALSE 2 1 0 0",
        "JUMP 0 2 0 0", "JUMP 0 -5 0 0", "JUMP 0 -6 0 0"}},
      // Cases fall through; the value stays in its slot.
      {"local x\nswitch (x) { case 1: a(); case 2: b(); }",
       {"LOAD_NULLS 1 1 0 0", "LOAD_INT 2 1 0 0", "EQUAL 2 2 1 0", "JUMP_IF_FALSE 2 3 0 0", "GET_CALLEE_LIT 2 0 0 3",
        "CALL 2 2 3 1", "JUMP 0 3 0 0", "LOAD_INT 2 2 0 0", "EQUAL 2 2 1 0", "JUMP_IF_FALSE 2 2 0 0", "GET_CALLEE_LIT 2 1 0 3",
        "CALL 2 2 3 1"}},
      {"local x\nswitch (x) { case \"s\": break; default: x = 1 }",
       {"LOAD_NULLS 1 1 0 0", "EQUAL 2 0 1 255", "JUMP_IF_FALSE 2 1 0 0", "JUMP 0 2 0 0", "LOAD_INT 2 1 0 0", "MOVE 1 2 0 0"}},
      // A local case value is compared into a temporary, not into the local.
      {"local x, y\nswitch (x) { case y: }", {"LOAD_NULLS 1 2 0 0", "EQUAL 3 2 1 0", "JUMP_IF_FALSE 3 0 0 0"}},
      {"local x\nswitch (x) { case x: }", {"LOAD_NULLS 1 1 0 0", "EQUAL 2 1 1 0", "JUMP_IF_FALSE 2 0 0 0"}},
      // "break" in a switch leaves it; "continue" there reaches the loop.
      {"local x\nwhile (x) switch (x) { case 1: break; default: continue }",
       {"LOAD_NULLS 1 1 0 0", "JUMP_IF_FALSE 1 6 0 0", "LOAD_INT 2 1 0 0", "EQUAL 2 2 1 0", "JUMP_IF_FALSE 2 1 0 0",
        "JUMP 0 1 0 0", "JUMP 0 -6 0 0", "JUMP 0 -7 0 0"}},
      // Traps opened since the loop began are popped before leaving it.
      {"while (1) { try { break } catch (e) {} }",
       {"LOAD_INT 1 1 0 0", "JUMP_IF_FALSE 1 6 0 0", "PUSH_TRAP 1 4 0 0", "POP_TRAPS 1 0 0 0", "JUMP 0 3 0 0",
        "POP_TRAPS 1 0 0 0", "JUMP 0 0 0 0", "JUMP 0 -8 0 0"}},
      {"try { while (1) { try { continue } catch (e) {} } } catch (e) { throw e }",
       {"PUSH_TRAP 1 10 0 0", "LOAD_INT 1 1 0 0", "JUMP_IF_FALSE 1 6 0 0", "PUSH_TRAP 1 4 0 0", "POP_TRAPS 1 0 0 0",
        "JUMP 0 -5 0 0", "POP_TRAPS 1 0 0 0", "JUMP 0 0 0 0", "JUMP 0 -8 0 0", "POP_TRAPS 1 0 0 0", "JUMP 0 1 0 0",
        "THROW 1 0 0 0"}},
      {"local a\nif (a) a = 1; else a = 2",
       {"LOAD_NULLS 1 1 0 0", "JUMP_IF_FALSE 1 3 0 0", "LOAD_INT 2 1 0 0", "MOVE 1 2 0 0", "JUMP 0 2 0 0", "LOAD_INT 2 2 0 0",
        "MOVE 1 2 0 0"}},
      {"local a\nif (a) { local b = 1 }\nlocal c = 2",
       {"LOAD_NULLS 1 1 0 0", "JUMP_IF_FALSE 1 1 0 0", "LOAD_INT 2 1 0 0", "LOAD_INT 2 2 0 0"}},
      // Function and class statements create slots in "this".
      {"function a::b::f() {}",
       {"GET_LIT 1 0 0 0", "GET_LIT 1 1 1 0", "LOAD 2 2 0 0", "MAKE_CLOSURE 3 0 0 0", "NEW_SLOT 1 1 2 3"}},
      {"function f(a, b = 1, c = \"x\") {}",
       {"LOAD 1 0 0 0", "LOAD_INT 2 1 0 0", "LOAD 3 1 0 0", "MAKE_CLOSURE 2 0 0 0", "NEW_SLOT 1 0 1 2"}},
      {"class A {}", {"LOAD 1 0 0 0", "NEW_CLASS 2 -1 255 0", "NEW_SLOT 1 0 1 2"}},
      {"class a.B extends C {}",
       {"GET_LIT 1 0 0 0", "LOAD_PAIR 2 1 3 2", "GET 3 0 3 0", "NEW_CLASS 3 3 255 0", "NEW_SLOT 1 1 2 3"}},
      // Statements end at a newline, ";", "}" or the end.
      {"x <- 1; y <- 2\n;\nz <- 3",
       {"LOAD 1 0 0 0", "LOAD_INT 2 1 0 0", "NEW_SLOT 1 0 1 2", "LOAD 1 1 0 0", "LOAD_INT 2 2 0 0", "NEW_SLOT 1 0 1 2",
        "LOAD 1 2 0 0", "LOAD_INT 2 3 0 0", "NEW_SLOT 1 0 1 2"}},
      {"{ const X = 5; local y = X }", {"LOAD_INT 1 5 0 0"}},
      // A statement that took its own ";" may share its line at the top
      // level too.
      {"const X = 5; local y = X", {"LOAD_INT 1 5 0 0"}},
      {"local t = {n = 1}; t.n += 4;",
       {"NEW_TABLE 1 1 0 0", "LOAD 2 0 0 0", "LOAD_INT 3 1 0 0", "NEW_MEMBER 0 1 2 3", "LOAD 2 0 0 0", "LOAD_INT 3 4 0 0",
        "COMPOUND_MEMBER 2 65539 2 43"}},
      {"return", {"RETURN 255 0 0 0"}},
      {"throw \"e\"", {"LOAD 1 0 0 0", "THROW 1 0 0 0"}},
      {"", {}},
  };
  // code() leaves off the closing RETURN, which is why the empty source expects an empty list and
  // "return" expects a single RETURN. As the cases share one VM, X remains a constant for the ones
  // after it.
  for (const Case &c : cases) EXPECT_EQ(code(c.src), c.expected) << c.src;
}

TEST_F(SqCompileStmt, TrapsAreCountedForReturn)
{
  // A return has to undo the traps open in its whole function, not just those opened since the
  // innermost loop began, which is what break and continue count.
  Outcome o = compile("function f() { try { try { return 1 } catch (e) {} } catch (e) {} }\n"
                      "function g() { while (1) try { return } catch (e) {} }");
  ASSERT_TRUE(o.ok) << o.error;
  // "POP_TRAPS 2" drops both handlers at once, while the normal ends of the two try blocks pop one
  // each. The value is loaded before the pop, so an error raised while computing it would still
  // reach the inner catch.
  EXPECT_EQ(sq_dump_code(o.nested(0)),
            (Code{"PUSH_TRAP 1 8 0 0", "PUSH_TRAP 1 5 0 0", "LOAD_INT 1 1 0 0", "POP_TRAPS 2 0 0 0", "RETURN 1 1 0 0",
                  "POP_TRAPS 1 0 0 0", "JUMP 0 0 0 0", "POP_TRAPS 1 0 0 0", "JUMP 0 0 0 0", "RETURN 255 0 0 0"}));
  // The one trap opened inside the loop is popped before the return. On the normal path the last
  // jump, at index 7, goes back to 8 - 8 = 0, where the condition is loaded again.
  EXPECT_EQ(sq_dump_code(o.nested(1)),
            (Code{"LOAD_INT 1 1 0 0", "JUMP_IF_FALSE 1 6 0 0", "PUSH_TRAP 1 4 0 0", "POP_TRAPS 1 0 0 0", "RETURN 255 0 0 0",
                  "POP_TRAPS 1 0 0 0", "JUMP 0 0 0 0", "JUMP 0 -8 0 0", "RETURN 255 0 0 0"}));
}

TEST_F(SqCompileStmt, LoopsInAFunctionWithoutLineInformation)
{
  // The condition's jump is the first instruction of the function; it is
  // still patched to leave the loop.
  Outcome o = compile("function f(x) { for (; x; ) {} }");
  ASSERT_TRUE(o.ok) << o.error;
  // Index 0 is a valid place for the jump out of the loop, so it cannot double as a mark for "no
  // condition". The patched offset leads from index 0 to 1 + 1 = 2, the closing RETURN. With line
  // information a LINE instruction would come first and the case would not arise.
  EXPECT_EQ(sq_dump_code(o.nested(0)), (Code{"JUMP_IF_FALSE 1 1 0 0", "JUMP 0 -2 0 0", "RETURN 255 0 0 0"}));
}

TEST_F(SqCompileStmt, LocalRecords)
{
  // Three scopes follow one another, so the test shows slots being reused: both loops use slots 2
  // to 4, and the catch variable then takes slot 2 again.
  Outcome o = compile("local t\nforeach (v in t) { local w; w = t }\nforeach (k, v in t) {}\ntry {} catch (e) { e = 1 }");
  ASSERT_TRUE(o.ok) << o.error;
  std::string dump = sq_dump_proto(o.main());
  // An entry reads name@slot[first,last], with the range in instruction indexes. Entries appear in
  // the order their scopes end, so w comes first and "this" last. The loop without a key names its
  // slot "@INDEX@", while in the second loop the same slot carries k. Searching from " locals:" to
  // the newline pins the complete list but leaves the rest of the dump free to change.
  EXPECT_NE(dump.find(" locals: \"w\"@5[5,5] \"@ITERATOR@\"@4[2,6] \"v\"@3[2,6] \"@INDEX@\"@2[1,6] \"@ITERATOR@\"@4[8,10] "
                      "\"v\"@3[8,10] \"k\"@2[7,10] \"e\"@2[14,15] \"t\"@1[1,15] \"this\"@0[0,16]\n"),
            std::string::npos)
      << dump;
}

TEST_F(SqCompileStmt, FunctionsAndGenerators)
{
  Outcome o = compile("function g() { yield 1; local f = function() { return 1 }; yield }\n"
                      "function v(a, ...) {}\n"
                      "function d(a, b = 1, c = \"x\") {}");
  ASSERT_TRUE(o.ok) << o.error;
  const SQFunctionProto *g = o.nested(0);
  EXPECT_TRUE(g->_bgenerator);
  EXPECT_FALSE(_funcproto(g->_functions[0])->_bgenerator) << "yield marks only its own function";
  // A yield without a value uses 255 as its operand, just as an empty return does. The temporary
  // of the first yield is free again by the next statement, so f gets slot 1.
  EXPECT_EQ(sq_dump_code(g),
            (Code{"LOAD_INT 1 1 0 0", "YIELD 1 1 0 0", "MAKE_CLOSURE 1 0 0 0", "YIELD 255 0 0 0", "RETURN 255 0 0 0"}));
  EXPECT_TRUE(o.nested(1)->_varparams);
  // The count includes "this" and a; "..." is recorded by the flag alone.
  EXPECT_EQ(o.nested(1)->_nparameters, 2);
  const SQFunctionProto *d = o.nested(2);
  ASSERT_EQ(d->_nparameters, 4);
  EXPECT_STREQ(_stringval(d->_parameters[0]), "this");
  EXPECT_STREQ(_stringval(d->_parameters[3]), "c");
  ASSERT_EQ(d->_ndefaultparams, 2);
  // While the statement runs, the enclosing function holds the name "d" in slot 1, then evaluates
  // the defaults into slots 2 and 3. MAKE_CLOSURE has to find them there, so these numbers belong
  // to the enclosing function's frame and not to d's own.
  EXPECT_EQ(d->_defaultparams[0], 2) << "the slots of the enclosing function holding the defaults";
  EXPECT_EQ(d->_defaultparams[1], 3);
  // "this", a, b and c fill the frame; the empty body needs no temporary.
  EXPECT_EQ(d->_stacksize, 4);
  EXPECT_STREQ(_stringval(d->_sourcename), "test.nut");

  o = compile("local f = function(x) return x * 2");
  ASSERT_TRUE(o.ok) << o.error << " (any statement is a body)";
  EXPECT_EQ(sq_dump_code(o.nested(0)), (Code{"LOAD_INT 2 2 0 0", "ARITH 2 2 1 42", "RETURN 1 2 0 0", "RETURN 255 0 0 0"}));
}

TEST_F(SqCompileStmt, LineRecords)
{
  // The true asks for line information. The blank second line is there to show that a line without
  // a statement gets no record.
  Outcome o = compile("x <- 1\n\ny <- function() {\n  return 1\n}\n", true);
  ASSERT_TRUE(o.ok) << o.error;
  // The whole dump is compared as one string, so a change to the dump format fails here as well as
  // a change in the code. LINE counts as an instruction and shifts the indexes after it: in the
  // main function the records 1@0, 3@4 and 6@8 name the positions of its three LINE instructions,
  // and the range of "this" ends at 9, the last index.
  EXPECT_EQ(sq_dump_proto(o.main()), "function \"main\" source \"test.nut\" stack 3\n"
                                     " parameters: \"this\"\n"
                                     " literals: 0=\"x\" 1=\"y\"\n"
                                     " outer values:\n"
                                     " defaults:\n"
                                     " locals: \"this\"@0[0,9]\n"
                                     " lines: 1@0 3@4 6@8\n"
                                     "   0 LINE 0 1 0 0\n"
                                     "   1 LOAD 1 0 0 0\n"
                                     "   2 LOAD_INT 2 1 0 0\n"
                                     "   3 NEW_SLOT 1 0 1 2\n"
                                     "   4 LINE 0 3 0 0\n"
                                     "   5 LOAD 1 1 0 0\n"
                                     "   6 MAKE_CLOSURE 2 0 0 0\n"
                                     "   7 NEW_SLOT 1 0 1 2\n"
                                     "   8 LINE 0 6 0 0\n"
                                     "   9 RETURN 255 0 0 0\n"
                                     "  function null source \"test.nut\" stack 2\n"
                                     "   parameters: \"this\"\n"
                                     "   literals:\n"
                                     "   outer values:\n"
                                     "   defaults:\n"
                                     "   locals: \"this\"@0[0,4]\n"
                                     "   lines: 4@1 6@3\n"
                                     "     0 LINE 0 4 0 0\n"
                                     "     1 LOAD_INT 1 1 0 0\n"
                                     "     2 RETURN 1 1 0 0\n"
                                     "     3 LINE 0 6 0 0\n"
                                     "     4 RETURN 255 0 0 0\n");
  // An empty source still yields a runnable function: one LINE and the closing RETURN, in a frame
  // that holds just "this".
  o = compile("", true);
  ASSERT_TRUE(o.ok);
  EXPECT_EQ(sq_dump_code(o.main()), (Code{"LINE 0 1 0 0", "RETURN 255 0 0 0"}));
  EXPECT_EQ(o.main()->_nparameters, 1) << "main has exactly \"this\"";
  EXPECT_EQ(o.main()->_stacksize, 1);
}

namespace
{
// Kept at namespace scope because the hook is a plain function whose parameters offer no place for
// a test's own data. A test has to clear it before use.
std::vector<std::string> g_hookEvents;
void record_hook(HSQUIRRELVM, SQInteger type, const SQChar *source, SQInteger line, const SQChar *name)
{
  // Building a std::string from a null pointer is undefined, so both texts are checked first. A
  // null name is written as "null" to tell it apart from an empty one, while a null source becomes
  // an empty field.
  g_hookEvents.push_back(std::string(1, char(type)) + ":" + (source ? source : "") + ":" + std::to_string(line) + ":" +
                         (name ? name : "null"));
}
} // namespace

TEST_F(SqCompileStmt, EntryPoints)
{
  // The stack height is the reference for the whole test: a success must leave exactly one closure
  // above it and a failure nothing, so the closures are popped before the failing call is checked.
  SQInteger top = v->_top;
  const char src[] = "return 1";
  // The size is reduced by one to leave out the terminating NUL. Passed as source text it would be
  // a control character, which the lexer rejects.
  EXPECT_EQ(sq_compilebuffer(v, src, SQInteger(sizeof(src) - 1), "buf.nut", SQTrue), SQ_OK);
  ASSERT_EQ(v->_top, top + 1);
  // The type is asserted before the closure is taken from the stack, since the checks below read
  // through that pointer.
  ASSERT_EQ(sq_type(v->Top()), OT_CLOSURE);
  SQClosure *c = _closure(v->Top());
  EXPECT_EQ(sq_type(c->_env), OT_NULL);
  EXPECT_EQ(c->_outervalues.size(), 0u);
  EXPECT_STREQ(_stringval(_funcproto(c->_function)->_name), "main");
  EXPECT_STREQ(_stringval(_funcproto(c->_function)->_sourcename), "buf.nut");
  // The three are the load of 1, the explicit RETURN and the closing RETURN.
  EXPECT_EQ(_funcproto(c->_function)->_ninstructions, 3) << "no LINE without debug information";
  v->Pop();

  // sq_compilebuffer has no parameter for line information; it follows this setting on the VM. It
  // is switched off again below so that the remaining compilations go back to code without LINE.
  sq_enabledebuginfo(v, SQTrue);
  EXPECT_EQ(sq_compilebuffer(v, src, SQInteger(sizeof(src) - 1), "buf.nut", SQTrue), SQ_OK);
  EXPECT_EQ(_funcproto(_closure(v->Top())->_function)->_instructions[0].op, SQOpcode::LINE);
  v->Pop();
  sq_enabledebuginfo(v, SQFalse);

  EXPECT_EQ(sq_compilebuffer(v, "x = ", 4, "bad.nut", SQTrue), SQ_ERROR);
  EXPECT_EQ(v->_top, top) << "a failure pushes nothing";
  // Asserted because the next line reads the value as a string.
  ASSERT_EQ(sq_type(v->lastError), OT_STRING);
  EXPECT_STREQ(_stringval(v->lastError), "expression expected");

  // A native debug hook hears of the source before any token is read.
  g_hookEvents.clear();
  // The source is a lone "@", which fails as soon as it is read, so an event in the list shows
  // that the hook ran even though compilation got nowhere. The hook stays installed on the VM
  // until it is set back to null, which is done before the next compilation to keep its event out
  // of the list.
  v->nativeDebugHook = record_hook;
  EXPECT_EQ(sq_compilebuffer(v, "@", 1, "hooked.nut", SQFalse), SQ_ERROR);
  v->nativeDebugHook = nullptr;
  EXPECT_EQ(g_hookEvents, std::vector<std::string>{"f:hooked.nut:0:null"});

  // sq_compile reads through any feed.
  struct Feed
  {
    // The read position lives in the struct and moves with each call, so a feed serves one
    // compilation and has to outlive it.
    const char *p;
    static SQInteger next(SQUserPointer u)
    {
      Feed *f = static_cast<Feed *>(u);
      // Zero marks the end of the input. The pointer is not advanced past the terminator, so
      // further calls return zero again instead of reading beyond the string.
      return *f->p ? *f->p++ : 0;
    }
  } feed{"local a = 1\nreturn a"};
  EXPECT_EQ(sq_compile(v, Feed::next, &feed, "feed.nut", SQTrue), SQ_OK);
  // The two records are "this" and a, which shows that the text was read through to the end and
  // that sq_compile keeps local records without debug information being enabled.
  EXPECT_EQ(_funcproto(_closure(v->Top())->_function)->_nlocalvarinfos, 2);
  v->Pop();
}
