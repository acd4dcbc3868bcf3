// script::run_function: lookup, this, arguments, results by truthiness,
// failures reported and the machine's stack left as it was.
#include "scriptHost.h"

#include <bindSquirrel/sqAux.h>
#include <ioSys/dataBlock.h>
#include <sqplus/sqPlus.h>
#include <testSupport/logRecorder.h>

using scripttest::notes;
using testsupport::LogRecorder;

namespace
{
class RunFunction : public scripttest::ScriptHost
{
protected:
  void SetUp() override
  {
    ScriptHost::SetUp();
    ASSERT_TRUE(startFile("runFunction.nut"));
  }
};

const char CALL_FAILED[] = "Squirrel error SquirrelFunction<> call failed";
} // namespace

TEST(RunFunctionWithoutMachine, WarnsAndFails)
{
  LogRecorder log;
  EXPECT_FALSE(script::run_function("onApplicationStart"));
  EXPECT_TRUE(log.hasText("Warning: tried to call script function 'onApplicationStart', but VM is not initialized"));
  bool flag = true;
  EXPECT_FALSE(script::run_function("f", &flag));
  EXPECT_TRUE(flag);
  log.clear();
  script::shutdown();
  script::shutdown();
  EXPECT_TRUE(log.hasText("Shutting down script machine"));
  EXPECT_TRUE(log.hasText("Done shutting down script machine"));
}

TEST_F(RunFunction, EmptyOrNullNamesFailSilently)
{
  LogRecorder log;
  bool flag = true;
  EXPECT_FALSE(script::run_function(""));
  EXPECT_FALSE(script::run_function(nullptr));
  EXPECT_FALSE(script::run_function("", &flag));
  EXPECT_FALSE(script::run_function(nullptr, (zagui::Object *)nullptr));
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(flag);
}

TEST_F(RunFunction, MissingOrNullSlotIsNotFound)
{
  LogRecorder log;
  const SQInteger before = depth();
  EXPECT_FALSE(script::run_function("no_such_function"));
  EXPECT_TRUE(log.hasText("Squirrel function \"no_such_function\" not found"));
  EXPECT_EQ(depth(), before);
}

TEST_F(RunFunction, ANumberIsFoundButTheCallFails)
{
  LogRecorder log;
  const SQInteger before = depth();
  bool flag = true;
  EXPECT_FALSE(script::run_function("not_a_function", &flag));
  EXPECT_TRUE(flag) << "left unchanged on failure";
  EXPECT_TRUE(log.hasText(CALL_FAILED));
  EXPECT_TRUE(log.withFmt("Squirrel function \"%s\" not found").empty());
  EXPECT_EQ(depth(), before);
}

TEST_F(RunFunction, ResultsByTruthiness)
{
  struct Case
  {
    const char *fn;
    bool want;
  } cases[] = {{"returns_nothing", false},
               {"returns_zero", false},
               {"returns_float_zero", false},
               {"returns_two", true},
               {"returns_text", true}};
  for (const Case &c : cases)
  {
    bool flag = !c.want;
    EXPECT_TRUE(script::run_function(c.fn, &flag)) << c.fn;
    EXPECT_EQ(flag, c.want) << c.fn;
  }
}

TEST_F(RunFunction, ThisIsTheRootTable)
{
  EXPECT_TRUE(script::run_function("check_this"));
  EXPECT_EQ(notes(), std::vector<std::string>{"root"});
}

TEST_F(RunFunction, TheBlockGoesInAsTheCallersDataBlock)
{
  DataBlock cfg;
  cfg.setStr("name", "launcher");
  cfg.setBool("ok", true);
  bool ok = false;
  EXPECT_TRUE(script::run_function("onApplicationStart", &ok, &cfg));
  EXPECT_TRUE(ok);
  EXPECT_EQ(notes(), std::vector<std::string>{"launcher"});
  EXPECT_EQ(cfg.getInt("seen", 0), 1) << "the script works on the caller's block";
}

TEST_F(RunFunction, NullArgumentsWarnAndPassNull)
{
  LogRecorder log;
  bool flag = true;
  EXPECT_TRUE(script::run_function("takes", &flag, (DataBlock *)nullptr));
  EXPECT_FALSE(flag);
  EXPECT_TRUE(script::run_function("takes", (zagui::Object *)nullptr));
  EXPECT_EQ(notes(), (std::vector<std::string>{"null", "null"}));
  EXPECT_EQ(log.withFmt("Warning: script::run_function() object parameter is null").size(), 2u);
}

TEST_F(RunFunction, ScriptErrorsFailAndAreReported)
{
  LogRecorder log({LOGLEVEL_DEBUG, zar_log_tag("SQRL")});
  bool flag = true;
  EXPECT_FALSE(script::run_function("throws", &flag));
  EXPECT_TRUE(flag);
  EXPECT_TRUE(log.hasText(CALL_FAILED));
  bool handler_report = false;
  for (const LogRecorder::Line &l : log.lines()) handler_report |= l.text.find("handler failed") != std::string::npos;
  EXPECT_TRUE(handler_report) << "the machine's handler reports the script error";
}

TEST_F(RunFunction, WithAnErrorHandlerOverrideAFailedCallCounts)
{
  static char buf[1024];
  static int reports = 0;
  reports = 0;
  sqzarvo_override_error_handler(
      SquirrelVM::GetVMPtr(), [](const char *, const char *, int) { reports++; }, buf, sizeof(buf));
  LogRecorder log;
  bool flag = true;
  EXPECT_TRUE(script::run_function("throws", &flag));
  EXPECT_FALSE(flag);
  EXPECT_EQ(reports, 1);
  EXPECT_FALSE(log.hasText(CALL_FAILED));
}
