// A fixture that compiles and runs script text on a machine with a few test
// natives and hands back what the script printed, its result and its error.
//
// Natives in the root table:
//   print(v)      appends v's string form and a newline to the output
//   lasterror()   the machine's last error (division by zero records one)
//   clearerror()  resets it
#pragma once

#include "sqTestSupport.h"

#include <string>

struct SqRun
{
  bool compiled = false;
  bool ok = false;
  std::string output; // what print wrote
  std::string result; // the main function's result as a string
  std::string error;  // the uncaught error's text ("" when none)
};

// Registers `f` under `name` in the root table of v.
void sq_test_register(HSQUIRRELVM v, const char *name, SQFUNCTION f, SQInteger nparams = 0, const char *mask = nullptr);
void sq_test_register_natives(HSQUIRRELVM v);
// Compiles `src` and calls its main function with the root table as `this`.
SqRun sq_test_run(HSQUIRRELVM v, const std::string &src, const char *name = "test.nut", bool raiseerror = false);
// Sends what the machine's print function prints (error reports among it)
// to the same output as print.
void sq_test_capture_print(HSQUIRRELVM v);
// The output print wrote on v since the last call (and clears it).
std::string sq_test_take_output();

class SqRunTest : public SqTest
{
protected:
  void SetUp() override
  {
    SqTest::SetUp();
    sq_test_register_natives(v);
    sq_test_take_output();
  }
  SqRun run(const std::string &src, bool raiseerror = false) { return sq_test_run(v, src, "test.nut", raiseerror); }
  // The script's output; fails the test when it did not run.
  std::string out(const std::string &src)
  {
    SqRun r = run(src);
    EXPECT_TRUE(r.ok) << src << "\nerror: " << r.error;
    return r.output;
  }
  // The script's uncaught error text; fails the test when it ran through.
  std::string err(const std::string &src)
  {
    SqRun r = run(src);
    EXPECT_FALSE(r.ok) << src;
    return r.error;
  }
};
