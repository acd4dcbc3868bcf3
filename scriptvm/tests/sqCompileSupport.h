// A fixture that compiles script text and hands back the main prototype or
// the compile error with its line and column, as the compiler error handler
// received them.
#pragma once

#include "support/sqProtoDump.h"
#include "sqTestSupport.h"

#include <sqCompiler.h>
#include <sqLexer.h>

#include <string>
#include <vector>

class SqCompileTest : public SqTest
{
protected:
  struct Outcome
  {
    bool ok = false;
    SQObjectPtr proto;
    std::string error;     // the compiler error handler's message
    std::string lastError; // the machine's last error
    std::string source;
    SQInteger line = -1, column = -1;
    int reports = 0;
    const SQFunctionProto *main() const { return _funcproto(proto); }
    const SQFunctionProto *nested(SQInteger i) const { return _funcproto(main()->_functions[i]); }
  };

  void SetUp() override
  {
    SqTest::SetUp();
    current = this;
    sq_setcompilererrorhandler(v, report);
  }
  void TearDown() override
  {
    current = nullptr;
    v->lastError.Null();
    SqTest::TearDown();
  }

  Outcome compile(const std::string &src, bool lineinfo = false, bool raise = true, const char *name = "test.nut")
  {
    Outcome o;
    outcome = &o;
    SQBufState bs;
    bs.buf = src.data();
    bs.size = SQInteger(src.size());
    o.ok = Compile(v, buf_lexfeed, &bs, name, o.proto, raise, lineinfo);
    if (!o.ok && sq_type(v->lastError) == OT_STRING) o.lastError = _stringval(v->lastError);
    outcome = nullptr;
    return o;
  }

  // The main function's instructions without its closing "RETURN 255 0 0 0".
  std::vector<std::string> code(const std::string &src)
  {
    Outcome o = compile(src);
    EXPECT_TRUE(o.ok) << src << "\n" << o.error << " at " << o.line << ":" << o.column;
    if (!o.ok) return {};
    std::vector<std::string> c = sq_dump_code(o.main());
    EXPECT_FALSE(c.empty());
    if (!c.empty())
    {
      EXPECT_EQ(c.back(), "RETURN 255 0 0 0");
      c.pop_back();
    }
    return c;
  }

  using Code = std::vector<std::string>;

private:
  static void report(HSQUIRRELVM, const SQChar *desc, const SQChar *source, SQInteger line, SQInteger column)
  {
    if (!current || !current->outcome) return;
    Outcome &o = *current->outcome;
    o.reports++;
    o.error = desc;
    o.source = source;
    o.line = line;
    o.column = column;
  }
  static inline SqCompileTest *current = nullptr;
  Outcome *outcome = nullptr;
};
