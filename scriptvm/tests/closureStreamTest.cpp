// Compiled scripts: round trips of every test script and of nested, 64-bit,
// generator and trap code; the stream layout; byte-swapped, truncated,
// inflated and mutated streams; and the verifier's refusals one by one.
#include "support/sqProtoDump.h"
#include "support/sqRunSupport.h"

#include <sqClosure.h>
#include <sqFuncProto.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string.h>

namespace
{
// A byte stream in memory. Reads are all or nothing unless `partial`.
struct MemStream
{
  std::string data;
  size_t pos = 0;
  bool partial = false;
  SQInteger writeLimit = -1; // bytes the writer accepts before it fails
};

// The limit counts the whole stream, not one call, and a refused write appends nothing, so the
// same stream can be tried again with another limit.
SQInteger mem_write(SQUserPointer up, SQUserPointer buf, SQInteger size)
{
  MemStream *m = static_cast<MemStream *>(up);
  if (m->writeLimit >= 0 && SQInteger(m->data.size()) + size > m->writeLimit) return -1;
  m->data.append(static_cast<const char *>(buf), size_t(size));
  return size;
}

// With partial set, a request beyond the end gets the bytes that are left; otherwise it fails and
// pos stays where it is. The end is reported as -1, not 0, and so is a request for no bytes.
SQInteger mem_read(SQUserPointer up, SQUserPointer buf, SQInteger size)
{
  MemStream *m = static_cast<MemStream *>(up);
  SQInteger n = std::min<SQInteger>(size, SQInteger(m->data.size() - m->pos));
  if (n < size && !m->partial) return -1;
  if (n <= 0) return -1;
  memcpy(buf, m->data.data() + m->pos, size_t(n));
  m->pos += size_t(n);
  return n;
}

std::string lastError(HSQUIRRELVM v)
{
  return sq_type(v->lastError) == OT_STRING ? _stringval(v->lastError) : "<not a string>";
}

// Uses memcpy because words in the stream need not be aligned, the first one being at offset 2. It
// reads in the machine's byte order and needs eight bytes from that offset on.
uint64_t word(const std::string &s, size_t at)
{
  uint64_t w;
  memcpy(&w, s.data() + at, 8);
  return w;
}
} // namespace

class SqClosureStreamTest : public SqRunTest
{
protected:
  // Compiles src and writes its main function; the closure stays on the stack.
  std::string compileAndWrite(const std::string &src, bool lineinfo = false)
  {
    // Decides what the compiler records, so it has to be set before compiling.
    sq_enabledebuginfo(v, lineinfo);
    EXPECT_EQ(SQ_OK, sq_compilebuffer(v, src.data(), SQInteger(src.size()), "round.nut", SQFalse)) << lastError(v);
    MemStream m;
    EXPECT_EQ(SQ_OK, sq_writeclosure(v, mem_write, &m)) << lastError(v);
    return m.data;
  }
  SQRESULT read(const std::string &bytes, bool partial = false)
  {
    MemStream m;
    m.data = bytes;
    m.partial = partial;
    return sq_readclosure(v, mem_read, &m);
  }
  std::string dumpTop() { return sq_dump_proto(_funcproto(_closure(v->Top())->_function)); }
  // Runs the closure on top and pops it.
  std::string runTop()
  {
    sq_pushroottable(v);
    if (SQ_FAILED(sq_call(v, 1, SQTrue, SQFalse)))
    {
      sq_poptop(v);
      return "error: " + lastError(v);
    }
    sq_tostring(v, -1);
    const SQChar *s = "";
    sq_getstring(v, -1, &s);
    // The text belongs to a value on the stack, so it is copied before the three values (closure,
    // result and its string form) are popped.
    std::string r = s;
    sq_pop(v, 3);
    return r;
  }
};

TEST_F(SqClosureStreamTest, RoundTripKeepsEveryField)
{
  const std::string src = "local big = 0x123456789ABL, neg = -5L, f = 2.5, s = \"\", t = \"text\";\n"
                          "function va(...) { return vargc }\n"
                          "function outer(a, b = 3) {\n"
                          "  local inner = function(x) : (a) { return x + a + 9000000000L };\n"
                          "  function gen() { for (local i = 0; i < 3; i++) yield i }\n"
                          "  local sum = 0; foreach (v in gen()) sum += v;\n"
                          "  try { throw \"e\" } catch (e) { sum += e.len() }\n"
                          "  return inner(b) + sum + va(1, 2);\n"
                          "}\n"
                          "class C { x = 1; function m() { return x } }\n"
                          "return outer(1, 2) + big + neg + C().m() + s.len() + t.len();";
  for (bool lineinfo : {false, true})
  {
    SCOPED_TRACE(lineinfo);
    const std::string bytes = compileAndWrite(src, lineinfo);
    // The dump comes first because runTop pops the closure.
    const std::string want = dumpTop(), result = runTop();
    // outer gives 9000000003 from inner, 3 from the generator, 1 from the length of "e" and 2 from
    // va, in all 9000000009. Adding big, which is 1250999896491, then -5, 1 from m, 0 and 4 gives
    // 1259999896500, a value that does not fit in 32 bits.
    EXPECT_EQ(result, "1259999896500") << "the compiled script runs";
    EXPECT_EQ(SQ_OK, read(bytes)) << lastError(v);
    EXPECT_EQ(dumpTop(), want);
    EXPECT_EQ(runTop(), result);
    EXPECT_EQ(sq_gettop(v), 0);
  }
}

TEST_F(SqClosureStreamTest, EveryTestScriptSurvivesTheRoundTrip)
{
  namespace fs = std::filesystem;
  for (const auto &entry : fs::directory_iterator(SQ_TEST_SCRIPTS))
  {
    if (entry.path().extension() != ".nut") continue;
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    for (bool lineinfo : {false, true})
    {
      const std::string bytes = compileAndWrite(text.str(), lineinfo);
      const std::string want = dumpTop();
      sq_poptop(v);
      // A short read at the end of the data is allowed here. The scripts are only compiled and
      // compared by their dumps, never run.
      ASSERT_EQ(SQ_OK, read(bytes, true)) << lastError(v);
      EXPECT_EQ(dumpTop(), want);
      sq_poptop(v);
    }
  }
}

TEST_F(SqClosureStreamTest, StreamLayout)
{
  const std::string bytes = compileAndWrite("return \"\"");
  sq_poptop(v);
  ASSERT_GT(bytes.size(), 2u + 8 * 4);
  EXPECT_EQ(uint8_t(bytes[0]), 0xFA);
  EXPECT_EQ(uint8_t(bytes[1]), 0xFA);
  // The letters fill half of an eight-byte word and zeros the rest; without the explicit length
  // the string would end at the first zero.
  EXPECT_EQ(bytes.substr(2, 8), std::string("RIQS\0\0\0\0", 8));
  EXPECT_EQ(word(bytes, 10), 1u) << "character size";
  EXPECT_EQ(bytes.substr(18, 8), std::string("TRAP\0\0\0\0", 8));
  EXPECT_EQ(bytes.substr(bytes.size() - 8), std::string("LIAT\0\0\0\0", 8));
  // The empty literal: its type word and a zero length, no bytes.
  const std::string emptyString = std::string("\x10\0\0\x08", 4) + std::string(8, '\0');
  EXPECT_NE(bytes.find(emptyString), std::string::npos);

  // Loading twice gives two prototypes sharing their interned strings.
  ASSERT_EQ(SQ_OK, read(bytes));
  ASSERT_EQ(SQ_OK, read(bytes));
  // GetUp(-1) is the second load and GetUp(-2) the first. Equal strings are one object in the VM,
  // so comparing pointers is enough to show that the loads share them.
  SQFunctionProto *a = _funcproto(_closure(v->GetUp(-1))->_function), *b = _funcproto(_closure(v->GetUp(-2))->_function);
  EXPECT_NE(a, b);
  ASSERT_EQ(a->_nliterals, 1);
  EXPECT_EQ(_string(a->_literals[0])->_len, 0);
  EXPECT_EQ(_string(a->_literals[0]), _string(b->_literals[0]));
  EXPECT_EQ(_string(a->_name), _string(b->_name));
  sq_settop(v, 0);
}

TEST_F(SqClosureStreamTest, ASwappedStreamIsRefused)
{
  const std::string plain = compileAndWrite("return 0x100000000L");
  // The call names no VM, so the setting reaches beyond this stream; it is switched off right
  // after the write, before anything is read.
  sq_endianswapenable(1);
  MemStream m;
  ASSERT_EQ(SQ_OK, sq_writeclosure(v, mem_write, &m));
  sq_endianswapenable(0);
  sq_poptop(v);
  ASSERT_EQ(m.data.size(), plain.size());
  EXPECT_EQ(m.data.substr(0, 2), plain.substr(0, 2)) << "the stream tag is not swapped";
  EXPECT_EQ(m.data.substr(2, 8), std::string("SQIR\0\0\0\0", 8)) << "each half of a word reversed in place";
  EXPECT_EQ(SQ_ERROR, read(m.data));
  EXPECT_EQ(lastError(v), "invalid or corrupted closure stream");
  EXPECT_EQ(sq_gettop(v), 0);

  unsigned char two[] = {1, 2, 3, 4, 5, 6, 7, 8};
  // The count is in items, not bytes: two 16-bit items change the first four bytes, one 32-bit
  // item then turns 2 1 4 3 into 3 4 1 2, and a count of 0 changes nothing. Bytes 5 to 8 stay as
  // they were.
  sq_endianswap16(two, 2);
  EXPECT_EQ(memcmp(two, "\2\1\4\3\5\6\7\x08", 8), 0);
  sq_endianswap32(two, 1);
  EXPECT_EQ(memcmp(two, "\3\4\1\2\5\6\7\x08", 8), 0);
  sq_endianswap32(two, 0);
  EXPECT_EQ(memcmp(two, "\3\4\1\2\5\6\7\x08", 8), 0);
}

TEST_F(SqClosureStreamTest, TruncatedAtEveryOffset)
{
  const std::string bytes = compileAndWrite("function f(a) { return [a, 1.5, \"x\"] } return f(1L)", true);
  sq_poptop(v);
  for (size_t n = 0; n < bytes.size(); n++)
  {
    for (bool partial : {false, true})
    {
      SCOPED_TRACE(n);
      EXPECT_EQ(SQ_ERROR, read(bytes.substr(0, n), partial));
      // Below two bytes the tag itself cannot be read, which has its own message; "AB" below is
      // long enough but is not the tag.
      EXPECT_EQ(lastError(v),
                n < 2 ? "io error" : "io error, read function failure, the origin stream could be corrupted/trucated");
      EXPECT_EQ(sq_gettop(v), 0);
    }
  }
  EXPECT_EQ(SQ_OK, read(bytes));
  sq_poptop(v);
  EXPECT_EQ(SQ_ERROR, read("AB"));
  EXPECT_EQ(lastError(v), "invalid stream");
}

TEST_F(SqClosureStreamTest, CountsBeyondTheStreamAllocateNothing)
{
  const std::string bytes = compileAndWrite("return 1");
  sq_poptop(v);
  // The literal count sits after the tag, the head, the character size, a
  // separator, two names and another separator.
  size_t at = 2 + 8 + 8 + 8;
  // A name is four bytes of type, eight of length and then its characters, so its length is found
  // at + 4. For "round.nut", nine characters, the position goes from 26 to 26 + 12 + 9 = 47.
  at += 4 + 8 + size_t(word(bytes, at + 4)); // source name
  at += 4 + 8 + size_t(word(bytes, at + 4)); // function name
  at += 8;
  // The middle value is -1 when read as signed, and 2^62 times an item size of four or more no
  // longer fits in 64 bits.
  for (uint64_t huge : {uint64_t(1) << 40, ~uint64_t(0), uint64_t(1) << 62})
  {
    for (int field = 0; field < 8; field++)
    {
      std::string bad = bytes;
      memcpy(&bad[at + 8 * size_t(field)], &huge, 8);
      const uint32_t peak = sqmem_used_max;
      // The peak is lowered to the present use so that the difference after the read shows the
      // most that this read held at once. The old peak is merged back afterwards so that it is not
      // lost.
      sqmem_used_max = sqmem_used;
      EXPECT_EQ(SQ_ERROR, read(bad)) << field;
      EXPECT_LT(sqmem_used_max - sqmem_used, 64u * 1024) << "field " << field;
      sqmem_used_max = std::max(peak, sqmem_used_max);
      EXPECT_EQ(lastError(v), "io error, read function failure, the origin stream could be corrupted/trucated");
    }
  }
  // A string longer than the stream.
  std::string bad = bytes;
  const uint64_t len = uint64_t(1) << 50;
  memcpy(&bad[2 + 8 + 8 + 8 + 4], &len, 8);
  EXPECT_EQ(SQ_ERROR, read(bad));
}

TEST_F(SqClosureStreamTest, WriteFailures)
{
  sq_compilebuffer(v, "return 1", 8, "w.nut", SQFalse);
  MemStream m;
  // One byte is less than the two-byte tag. With the limit of 20 further down, the tag, head and
  // character size fit in 18 bytes but the separator does not, which gives the other message.
  m.writeLimit = 1;
  EXPECT_EQ(SQ_ERROR, sq_writeclosure(v, mem_write, &m));
  EXPECT_EQ(lastError(v), "io error");
  m.writeLimit = 20;
  EXPECT_EQ(SQ_ERROR, sq_writeclosure(v, mem_write, &m));
  EXPECT_EQ(lastError(v), "io error (write function failure)");
  EXPECT_EQ(sq_gettop(v), 1) << "the closure is not popped";
  sq_poptop(v);
  sq_pushroottable(v);
  sq_pushstring(v, "print", -1);
  sq_get(v, -2);
  // print is a native closure, and both kinds of closure carry the type name "function", so the
  // message shows the same word twice.
  EXPECT_EQ(SQ_ERROR, sq_writeclosure(v, mem_write, &m));
  EXPECT_EQ(lastError(v), "wrong argument type, expected 'function' got 'function'");
  sq_settop(v, 0);
  // A literal the format cannot hold.
  SQFunctionProto *fp = SQFunctionProto::Create(1, 1, 0, 0, 0, 0, 0, 1);
  fp->_stacksize = 1;
  fp->_literals[0] = SQObjectPtr(true);
  fp->_instructions[0] = SQInstruction(SQOpcode::RETURN, SQ_NO_REG, 0, 0, 0);
  sq_pushobject(v, SQObjectPtr(SQClosure::Create(ss, fp)));
  MemStream ok;
  EXPECT_EQ(SQ_ERROR, sq_writeclosure(v, mem_write, &ok));
  EXPECT_EQ(lastError(v), "cannot serialize a bool");
  sq_settop(v, 0);
}

// A prototype the verifier refuses, and why.
TEST_F(SqClosureStreamTest, VerifierRefusals)
{
  // The result is acceptable but for what the caller puts wrong: one parameter, registers 0 to 3
  // and, by default, one literal with index 0. It has no outer values and no nested functions.
  auto proto = [&](std::vector<SQInstruction> code, SQInteger stack = 4, SQInteger nliterals = 1)
  {
    SQFunctionProto *f = SQFunctionProto::Create(nliterals, 1, 0, 0, 0, 0, 0, SQInteger(code.size()));
    f->_stacksize = stack;
    f->_parameters[0] = str("this");
    for (SQInteger i = 0; i < nliterals; i++) f->_literals[i] = SQObjectPtr(i);
    for (size_t i = 0; i < code.size(); i++) f->_instructions[i] = code[i];
    return SQObjectPtr(f);
  };
  using O = SQOpcode;
  const SQInstruction ret(O::RETURN, SQ_NO_REG, 0, 0, 0);
  struct Case
  {
    const char *what;
    // In a frame of 4, a call with three arguments from register 2 on needs registers 2, 3 and 4,
    // one too many; three nulls from register 2 do the same.
    std::vector<SQInstruction> code;
    // Jumps count from the next instruction: at index 0, an offset of 1 lands on 2, the end of a
    // two-instruction body, and -2 lands on -1. In the loop case the jump at index 1 goes back to
    // 0 with one more trap pushed than on the first visit.
    const char *why;
  } cases[] = {
      {"register past the frame", {SQInstruction(O::LOAD_INT, 4, 0, 0, 0), ret}, "operand"},
      {"literal past the table", {SQInstruction(O::LOAD, 1, 1, 0, 0), ret}, "operand"},
      {"negative literal", {SQInstruction(O::LOAD, 1, -1, 0, 0), ret}, "operand"},
      {"call arguments past the frame", {SQInstruction(O::CALL, 1, 1, 2, 3), ret}, "operand"},
      {"call without this", {SQInstruction(O::CALL, 1, 1, 2, 0), ret}, "operand"},
      {"nulls past the frame", {SQInstruction(O::LOAD_NULLS, 2, 3, 0, 0), ret}, "operand"},
      {"outer value that is not there", {SQInstruction(O::LOAD_OUTER, 1, 0, 0, 0), ret}, "operand"},
      {"closure of a missing function", {SQInstruction(O::MAKE_CLOSURE, 1, 0, 0, 0), ret}, "operand"},
      {"foreach registers past the frame", {SQInstruction(O::FOREACH, 1, 0, 2, 0), ret}, "operand"},
      {"huge table hint", {SQInstruction(O::NEW_TABLE, 1, 1 << 30, 0, 0), ret}, "operand"},
      {"unknown opcode", {SQInstruction(SQOpcode(62), 0, 0, 0, 0), ret}, "opcode"},
      {"jump past the end", {SQInstruction(O::JUMP, 0, 1, 0, 0), ret}, "jump outside the code"},
      {"jump before the start", {SQInstruction(O::JUMP, 0, -2, 0, 0), ret}, "jump outside the code"},
      {"falling off the end", {SQInstruction(O::LOAD_INT, 1, 0, 0, 0)}, "jump outside the code"},
      {"trap handler outside", {SQInstruction(O::PUSH_TRAP, 1, 5, 0, 0), ret}, "jump outside the code"},
      {"return inside a trap", {SQInstruction(O::PUSH_TRAP, 1, 1, 0, 0), ret, ret}, "return inside a trap"},
      {"popping a trap never pushed", {SQInstruction(O::POP_TRAPS, 1, 0, 0, 0), ret}, "too many traps popped"},
      {"a loop that pushes traps",
       {SQInstruction(O::PUSH_TRAP, 1, 1, 0, 0), SQInstruction(O::JUMP, 0, -2, 0, 0), ret},
       "traps do not balance"},
      {"tail call inside a trap",
       {SQInstruction(O::PUSH_TRAP, 1, 2, 0, 0), SQInstruction(O::TAIL_CALL, 1, 1, 2, 1), ret, ret},
       "tail call inside a trap"},
  };
  for (const Case &c : cases)
  {
    SQObjectPtr f = proto(c.code);
    // Reset so that a reason left by the previous case cannot pass for this one.
    const char *why = nullptr;
    EXPECT_FALSE(sq_verify_proto(_funcproto(f), nullptr, &why)) << c.what;
    EXPECT_STREQ(why, c.why) << c.what;
  }
  // The records and the frame.
  const char *why = nullptr;
  SQObjectPtr f = proto({ret}, 0);
  EXPECT_FALSE(sq_verify_proto(_funcproto(f), nullptr, &why));
  EXPECT_STREQ(why, "stack size");
  f = proto({ret}, 257);
  EXPECT_FALSE(sq_verify_proto(_funcproto(f), nullptr, &why));
  f = proto({ret});
  _funcproto(f)->_parameters[0] = SQObjectPtr(SQInteger(1));
  EXPECT_FALSE(sq_verify_proto(_funcproto(f), nullptr, &why));
  EXPECT_STREQ(why, "parameter name");
  f = proto({}, 4);
  EXPECT_FALSE(sq_verify_proto(_funcproto(f), nullptr, &why));
  EXPECT_STREQ(why, "no code");
  // The plain function passes, which shows that the refusals above come from the changes made to
  // it.
  f = proto({ret});
  EXPECT_TRUE(sq_verify_proto(_funcproto(f), nullptr, &why));

  // A nested function's outer values and defaults come from its parent's frame.
  SQFunctionProto *parent = SQFunctionProto::Create(0, 1, 1, 1, 0, 0, 0, 1);
  SQObjectPtr hold(parent);
  // Registers 0 to 2 exist here, so the child's outer local 2 and default 2 are the last that
  // pass, and 3 is refused for both. The child's own frame of 2 makes slot 1 its last valid local.
  parent->_stacksize = 3;
  parent->_parameters[0] = str("this");
  parent->_outervalues[0] = SQOuterVar(str("o"), str("o"), SQ_OUTER_GLOBAL);
  parent->_instructions[0] = ret;
  SQFunctionProto *child = SQFunctionProto::Create(0, 2, 0, 1, 0, 1, 1, 1);
  parent->_functions[0] = SQObjectPtr(child);
  child->_stacksize = 2;
  child->_parameters[0] = str("this");
  child->_parameters[1] = str("a");
  child->_instructions[0] = ret;
  child->_localvarinfos[0].name = str("a");
  child->_localvarinfos[0].slot = 1;
  child->_outervalues[0] = SQOuterVar(str("x"), SQObjectPtr(SQInteger(2)), SQ_OUTER_LOCAL);
  child->_defaultparams[0] = 2;
  EXPECT_TRUE(sq_verify_proto(parent, nullptr, &why)) << why;
  struct Edit
  {
    const char *why;
    // For an outer of an outer, the index goes into the parent's outer values, of which there is
    // one, so index 1 is past the end.
    std::function<void()> change, undo;
  } edits[] = {
      {"outer local", [&] { child->_outervalues[0].src = SQInteger(3); }, [&] { child->_outervalues[0].src = SQInteger(2); }},
      {"outer of outer",
       [&]
       {
         child->_outervalues[0].kind = SQ_OUTER_OUTER;
         child->_outervalues[0].src = SQInteger(1);
       },
       [&]
       {
         child->_outervalues[0].kind = SQ_OUTER_LOCAL;
         child->_outervalues[0].src = SQInteger(2);
       }},
      {"outer kind", [&] { child->_outervalues[0].kind = SQOuterType(3); },
       [&] { child->_outervalues[0].kind = SQ_OUTER_LOCAL; }},
      {"outer global", [&] { parent->_outervalues[0].src = SQInteger(0); }, [&] { parent->_outervalues[0].src = str("o"); }},
      {"default parameter", [&] { child->_defaultparams[0] = 3; }, [&] { child->_defaultparams[0] = 2; }},
      {"local", [&] { child->_localvarinfos[0].slot = 2; }, [&] { child->_localvarinfos[0].slot = 1; }},
      {"names", [&] { child->_name = SQObjectPtr(SQInteger(5)); }, [&] { child->_name.Null(); }},
  };
  for (const Edit &e : edits)
  {
    e.change();
    why = nullptr;
    EXPECT_FALSE(sq_verify_proto(parent, nullptr, &why)) << e.why;
    EXPECT_STREQ(why, e.why);
    e.undo();
    // Passing again after the undo shows that the edit alone caused the refusal and that nothing
    // of it reaches the next case.
    EXPECT_TRUE(sq_verify_proto(parent, nullptr, &why)) << e.why;
  }
}

TEST_F(SqClosureStreamTest, AFailedVerificationIsACorruptStream)
{
  std::string bytes = compileAndWrite("local a = 1; return a");
  sq_poptop(v);
  // Make the final return give register 200, far past the frame.
  const size_t lastInstr = bytes.size() - 8 - 10 - 8 - 12;
  ASSERT_EQ(uint8_t(bytes[lastInstr + 4]), uint8_t(SQOpcode::RETURN));
  bytes[lastInstr + 5] = 1;
  bytes[lastInstr] = char(200);
  // The stream can still be read from start to end, so it is left to the verifier to object, and
  // its refusal is reported with the same message as a swapped stream.
  EXPECT_EQ(SQ_ERROR, read(bytes));
  EXPECT_EQ(lastError(v), "invalid or corrupted closure stream");
  EXPECT_EQ(sq_gettop(v), 0);
}

TEST_F(SqClosureStreamTest, MutatedStreamsNeverMisbehave)
{
  const std::string bytes = compileAndWrite("local t = {a = [1, 2.5, \"s\"]}; function f(x, y = 2) { return x * y }\n"
                                            "foreach (k, v in t) try { t[k] = f(v.len()) } catch (e) {} return t.a",
                                            true);
  sq_poptop(v);
  // A fixed seed makes each run try the same mutations. It must not be 0, because the shifts and
  // exclusive ors below would then give 0 for ever.
  uint64_t seed = 0x9E3779B97F4A7C15ull;
  auto next = [&]
  {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  int loaded = 0;
  for (int round = 0; round < 3000; round++)
  {
    std::string bad = bytes;
    const int edits = 1 + int(next() % 4);
    for (int e = 0; e < edits; e++)
    {
      // Needs a non-empty string; an erase may take away the last bytes, which is why one byte is
      // put back below.
      const size_t at = size_t(next() % bad.size());
      switch (next() % 3)
      {
        case 0:
          bad[at] = char(next());
          break;
        case 1:
          bad[at] = char(bad[at] ^ (1 << (next() % 8)));
          break;
        default:
          bad.erase(at, 1 + size_t(next() % 16));
          break;
      }
      if (bad.empty()) bad = "x";
    }
    // Either outcome is accepted, but a failed read must leave nothing on the stack. A loaded
    // closure is popped without being run.
    if (SQ_SUCCEEDED(read(bad)))
    {
      loaded++;
      sq_poptop(v);
    }
    EXPECT_EQ(sq_gettop(v), 0);
  }
  // Mutations of names and values keep a stream loadable now and then.
  EXPECT_GT(loaded, 0);
}
