// The fatal path, quit_game and restart: hook order, declining handlers,
// re-entrancy, exit codes, and the assertion macros.
#include <kernel/fatal.h>
#include <kernel/assertion.h>
#include <kernel/zarvoException.h>
#include <kernel/log.h>
#include <osApiWrappers/dbgStr.h>
#include <testSupport/assertRecorder.h>
#include <testSupport/fatalRecorder.h>
#include <testSupport/pollUntil.h>
#include <testSupport/tempDir.h>

#include <gtest/gtest.h>
#include <chrono>
#include <future>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using testsupport::AssertRecorder;
using testsupport::FatalRecorder;
using testsupport::poll_until;
using testsupport::read_file;
using testsupport::TempDir;

namespace
{
// Searching again from p + 1 rather than past the match counts overlapping hits too: "aa" is found
// twice in "aaa".
int count_of(const std::string &hay, const std::string &needle)
{
  int n = 0;
  for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) n++;
  return n;
}

// Each hook names itself on stderr, so the parent can check the order.
void say(const char *what)
{
  fprintf(stderr, "%s;", what);
  fflush(stderr);
}

// Meant for a death test's child process, whose stderr the parent matches against an anchored
// pattern. A hook that gets unexpected arguments prints a BAD word, which breaks that match, so
// the argument checks need no channel of their own.
void install_order_hooks()
{
  zgs_pre_shutdown_handler = [] { say("pre"); };
  // The text written here ends up behind the formatted message: "msg 5" becomes "msg 5 [ctx]",
  // which the handler below compares in full.
  zgs_fill_fatal_context = [](char *buf, int size) { return snprintf(buf, (size_t)size, " [ctx]"); };
  zgs_fatal_handler = [](const char *msg, const char *stack, const char *, int)
  {
    say("handler");
    if (strcmp(msg, "msg 5 [ctx]") != 0 || strncmp(stack, "Call stack (", 12) != 0) say("BAD-ARGS");
    // True accepts the error and lets the fatal path go on to shutdown and exit; false would
    // decline it and return to the caller.
    return true;
  };
  zgs_shutdown = [] { say("shutdown"); };
  zgs_post_shutdown_handler = [] { say("post"); };
  zgs_report_fatal_error = [](const char *title, const char *, const char *)
  { say(strcmp(title, "FATAL ERROR") ? "BAD" : "report"); };
}

// The hooks are process-wide globals, so one left set by a test that ran in this process would
// still fire in the next test.
void clear_hooks()
{
  zgs_pre_shutdown_handler = nullptr;
  zgs_fill_fatal_context = nullptr;
  zgs_fatal_handler = nullptr;
  zgs_shutdown = nullptr;
  zgs_post_shutdown_handler = nullptr;
  zgs_report_fatal_error = nullptr;
}

// In the threadsafe style the death-test child is a fresh run of the binary that goes through
// SetUp again. The parent can read what the child logged only because both arrive at the same
// logPath: the directory is created for sharing with such children, and the file is named after
// the test.
class FatalTest : public testing::Test
{
protected:
  void SetUp() override
  {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    init_main_thread_id();
    init_quit_crit_sec();
    logPath = dir.path + "/" + testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
    start_classic_debug_system(logPath.c_str());
  }
  void TearDown() override
  {
    // Hooks go first and the log is closed before dir is destroyed, as members outlive TearDown.
    clear_hooks();
    close_debug_files();
    start_classic_debug_system(nullptr);
  }
  std::string log() { return read_file(logPath); }

  TempDir dir{TempDir::WithDeathTestChildren};
  std::string logPath;
};
} // namespace

TEST_F(FatalTest, FatalErrorRunsTheHooksInOrderAndExitsWithOne)
{
  // The second "shutdown;post;" comes from the exit itself: the fatal path runs the pair before
  // the report, and leaving with code 1 runs it again, as quit_game(0) does in a later test.
  EXPECT_EXIT(
      {
        install_order_hooks();
        ZAR_FATAL("msg %d", 5);
      },
      testing::ExitedWithCode(1), "^pre;handler;shutdown;post;report;shutdown;post;$");
  std::string t = log();
  EXPECT_NE(t.find("[F]  FATAL ERROR:\nprog/engine2/kernel/tests/fatalTest.cpp,"), std::string::npos) << t;
  EXPECT_NE(t.find(":\n    msg 5 [ctx]\nCall stack ("), std::string::npos) << t;
  EXPECT_NE(t.find("[D]  Exit with code 1\n\n"), std::string::npos) << t;
  // Both searches give the first occurrence, so this checks that the error was logged before the
  // exit line.
  EXPECT_LT(t.find("FATAL ERROR"), t.find("Exit with code 1"));
}

TEST_F(FatalTest, WithoutTheFatalFlagNoShutdownHandlerRunsAndTheCodeIsMinusOne)
{
  // A process status keeps just the low eight bits of the exit code, so -1 reaches the parent as
  // 255 while the log still shows -1. Leaving with -1 also skips the shutdown pair, hence nothing
  // follows "report;".
  EXPECT_EXIT(
      {
        install_order_hooks();
        ZAR_FATAL_X("msg %d", 5);
      },
      testing::ExitedWithCode(255), "^pre;handler;report;$");
  EXPECT_NE(log().find("Exit with code -1\n"), std::string::npos);
}

TEST_F(FatalTest, FatalErrorInsideTheReportHookSkipsOnlyThatHook)
{
  // The nested error starts over with "pre;handler;shutdown;post;" while the outer one is still
  // inside its report hook. It then passes over the report, which would otherwise recurse without
  // end, and exits; the last "shutdown;post;" belongs to that exit.
  EXPECT_EXIT(
      {
        install_order_hooks();
        zgs_fill_fatal_context = nullptr;
        zgs_fatal_handler = [](const char *, const char *, const char *, int)
        {
          say("handler");
          return true;
        };
        zgs_report_fatal_error = [](const char *, const char *, const char *)
        {
          say("report");
          ZAR_FATAL("again");
        };
        ZAR_FATAL("first");
      },
      testing::ExitedWithCode(1), "^pre;handler;shutdown;post;report;pre;handler;shutdown;post;shutdown;post;$");
  std::string t = log();
  // Both errors must be logged, the nested one included, even though the report hook ran once.
  EXPECT_EQ(count_of(t, "FATAL ERROR:\n"), 2) << t;
  EXPECT_NE(t.find("    first\n"), std::string::npos);
  EXPECT_NE(t.find("    again\n"), std::string::npos);
}

TEST_F(FatalTest, DecliningHandlerReturnsToTheCaller)
{
  // Lambdas without captures can use these counters only because they are static. Statics keep
  // their values when the test is repeated in one process, so they are reset by hand.
  static int shutdowns = 0, reports = 0;
  shutdowns = reports = 0;
  zgs_fatal_handler = [](const char *, const char *, const char *, int) { return false; };
  zgs_shutdown = [] { shutdowns++; };
  zgs_report_fatal_error = [](const char *, const char *, const char *) { reports++; };
  ZAR_FATAL("declined %s", "once");
  // A declined error must also clear the in-fatal flag, or later code in this process would take
  // itself to be inside a fatal error.
  EXPECT_FALSE(g_debug_is_in_fatal);
  // The quit lock was left: another thread gets through its own fatal path.
  auto other = std::async(std::launch::async, [] { ZAR_FATAL("declined on a worker"); });
  ASSERT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(shutdowns, 0);
  EXPECT_EQ(reports, 0);
  // No process exit has written the log out here, unlike in the death tests, so it is flushed
  // before being read.
  flush_debug_file();
  std::string t = log();
  EXPECT_NE(t.find("FATAL ERROR:\n"), std::string::npos);
  EXPECT_NE(t.find("    declined once\n"), std::string::npos);
  EXPECT_NE(t.find("    declined on a worker\n"), std::string::npos);
  EXPECT_EQ(t.find("Exit with code"), std::string::npos);
}

TEST_F(FatalTest, TheKitsRecordersTakeADeclinedFatalAndAFailedCheck)
{
  static int shutdowns = 0;
  shutdowns = 0;
  zgs_shutdown = [] { shutdowns++; };
  FatalRecorder fatals;
  AssertRecorder asserts;
  // The next two statements must stay directly below, one line each: the error is expected at
  // __LINE__ + 1 and the failed check one line after it. Anything inserted between them breaks the
  // line comparisons.
  const int line = __LINE__ + 1;
  ZAR_FATAL("recorded %d", 1);
  ZAR_ASSERTF(shutdowns == 1, "after the fatal error %s", "too");

  auto f = fatals.entries();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].msg, "recorded 1");
  EXPECT_EQ(f[0].file, __FILE__);
  EXPECT_EQ(f[0].line, line);
  EXPECT_EQ(asserts.reports(), std::vector<std::string>{"shutdowns == 1 | after the fatal error too"});
  EXPECT_EQ(asserts.entries().at(0).line, line + 1);
  // Declined: the error is logged, nothing shuts down.
  EXPECT_EQ(shutdowns, 0);
  flush_debug_file();
  EXPECT_NE(log().find("    recorded 1\n"), std::string::npos);
}

TEST_F(FatalTest, ContextIsKeptForANullFileOrNegativeLine)
{
  // The four calls share one child, since the handler declines each error, and the order matters
  // because later calls reuse earlier context. A null file with nothing stored yet gives
  // "<unknown>" and 0, not the passed 5. The second call stores a/b.cpp and 12, with the leading
  // "../" parts dropped. The last two bring a negative line and a null file, so that stored pair
  // is reported again.
  EXPECT_EXIT(
      {
        zgs_fatal_handler = [](const char *, const char *, const char *file, int line)
        {
          fprintf(stderr, "<%s,%d>", file, line);
          return false;
        };
        _core_fatal_at(nullptr, 5, true, "a");
        _core_fatal_at("../../a/b.cpp", 12, true, "b");
        _core_fatal_at("x.cpp", -1, true, "c");
        _core_fatal_at(nullptr, 1, false, "d");
        exit(0);
      },
      testing::ExitedWithCode(0), "^<<unknown>,0><a/b.cpp,12><a/b.cpp,12><a/b.cpp,12>$");
}

TEST_F(FatalTest, QuitGameRunsTheShutdownHandlersAndLogsTheCode)
{
  EXPECT_EXIT(
      {
        install_order_hooks();
        quit_game(0);
      },
      testing::ExitedWithCode(0), "^shutdown;post;$");
  EXPECT_NE(log().find("[D]  Exit with code 0\n\n"), std::string::npos);
  // With -1 the shutdown handlers are skipped altogether, so the child's stderr stays empty.
  EXPECT_EXIT(
      {
        install_order_hooks();
        quit_game(-1);
      },
      testing::ExitedWithCode(255), "^$");
  // The handlers learn the code the process ends with; outside quit_game
  // there is none, as on a fatal error's first run of them.
  EXPECT_EQ(quit_game_code(), -1);
  EXPECT_EXIT(
      {
        zgs_post_shutdown_handler = [] { fprintf(stderr, "<%d>", quit_game_code()); };
        quit_game(3);
      },
      testing::ExitedWithCode(3), "^<3>$");
}

TEST_F(FatalTest, VaListFormsFormatTheirArguments)
{
  static std::string got;
  zgs_fatal_handler = [](const char *msg, const char *, const char *, int)
  {
    got = msg;
    return false;
  };
  // The two calls below take no file or line, so the context is set beforehand.
  _core_set_fatal_ctx("v.cpp", 3);
  _core_cfatal("%s=%d", "x", 4);
  EXPECT_EQ(got, "x=4");
  // 2.25 is exact in binary, so one decimal is a true tie and rounds to the even digit, 2.2; zero
  // padding to width 5 then gives "002.2".
  _core_cfatal_x("%05.1f", 2.25);
  EXPECT_EQ(got, "002.2");
}

TEST_F(FatalTest, RestartExecutesTheRunningProgramWithEveryArgument)
{
  std::string out = dir.path + "/restart.out";
  // argv[0] names no existing file, so a restart that looked the program up by it would fail. The
  // empty strings, one of them in the middle, and the embedded space show up arguments that get
  // dropped, joined or split. With the 40 added below there are 45.
  std::vector<std::string> args = {"/nonexistent/not-the-program", out, "", "a b", ""};
  for (int i = 0; i < 40; i++) args.push_back("arg" + std::to_string(i));
  std::vector<char *> argv;
  // These pointers lead into the strings of args, so args must not grow or change from here until
  // execv. Building the array before fork also spares the child any allocation.
  for (auto &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The child inherits this environment, so a value left from outside must not reach the helper's
  // first run.
  unsetenv("ZAR_RESTARTED");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0)
  {
    execv(RESTART_HELPER_PATH, argv.data());
    // Reached only if execv fails. _exit skips the exit handlers and stdio buffers copied from the
    // parent, which exit would run and flush a second time.
    _exit(127);
  }
  int status = 0;
  // WNOHANG makes waitpid return 0 while the child still runs, so the poll ends once the child has
  // been reaped and status is filled in. On a timeout the child is killed and then waited for, so
  // that no zombie remains.
  if (!poll_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }))
  {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "restart helper did not finish";
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the restarted run writes the file and exits with 0";

  std::string expect = std::to_string(args.size()) + "\n";
  for (auto &a : args) expect += "[" + a + "]\n";
  char real[PATH_MAX];
  // Symbolic links are resolved so that the path can equal the one the restarted program reports
  // for itself.
  ASSERT_NE(realpath(RESTART_HELPER_PATH, real), nullptr);
  expect += std::string("exe=") + real + "\n";
  EXPECT_EQ(read_file(out), expect);
}

TEST(Assertions, ReportThroughTheHookAndGoOn)
{
  AssertRecorder rec;
  // Shows that ZAR_VERIFY evaluates its expression exactly once: the first call makes it 1, which
  // is not 5, and the second makes it 2, which passes. A second evaluation in either would upset
  // the later comparison.
  int evaluated = 0;
  ZAR_ASSERT(1 + 1 == 3);
  ZAR_ASSERTF(evaluated == 1, "value %d", evaluated);
  EXPECT_FALSE(ZAR_VERIFY(++evaluated == 5));
  EXPECT_TRUE(ZAR_VERIFY(++evaluated == 2));
  ZAR_ASSERT(0 && "restricted by design");
  auto returning = [](int v) -> int
  {
    ZAR_ASSERT_RETURN(v > 0, -1);
    return v * 2;
  };
  EXPECT_EQ(returning(3), 6);
  EXPECT_EQ(returning(-3), -1);
  int visited = 0;
  // The failed check at i == 1 skips the increment, so i = 0 and i = 2 leave visited at 2.
  for (int i = 0; i < 3; i++)
  {
    ZAR_ASSERT_CONTINUE(i != 1);
    visited++;
  }
  EXPECT_EQ(visited, 2);

  auto e = rec.entries();
  // Six failures are expected: two asserts, one verify, the literal 0, the -3 call and i == 1.
  // Passing checks leave no entry.
  ASSERT_EQ(e.size(), 6u);
  EXPECT_EQ(rec.conds(), (std::vector<std::string>{"1 + 1 == 3", "evaluated == 1", "++evaluated == 5",
                                                   "0 && \"restricted by design\"", "v > 0", "i != 1"}));
  EXPECT_FALSE(e[0].verify);
  EXPECT_TRUE(e[2].verify);
  // The hook receives the raw format string, with its arguments passed separately.
  EXPECT_EQ(e[1].fmt, "value %d");
  EXPECT_EQ(e[0].file, __FILE__);
  // gtest compiles a test's body into a member function named TestBody.
  EXPECT_EQ(e[0].func, "TestBody");
  EXPECT_GT(e[0].line, 0);
}

// The hook's re-entrancy guard belongs to each thread: checks failing on
// several threads at once all reach the hook, and a check failing inside the
// hook on its own thread still goes on without entering it again.
TEST(Assertions, ChecksFailingOnSeveralThreadsAtOnceAreEachReported)
{
  AssertRecorder rec;
  const int threads = 8, perThread = 500;
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; t++)
    pool.emplace_back(
        [&]
        {
          for (int i = 0; i < perThread; i++) ZAR_ASSERT(i < 0);
        });
  for (auto &t : pool) t.join();
  EXPECT_EQ(rec.entries().size(), size_t(threads * perThread));
  ZAR_ASSERT(1 == 2); // the guard was left balanced on every thread
  EXPECT_EQ(rec.entries().size(), size_t(threads * perThread + 1));
}

TEST(Assertions, TrueAnswerStopsTheProcess)
{
  // gtest restores its flags after each test, so tests without the fixture set the style
  // themselves.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        zgs_assertion_handler = [](bool, const char *, int, const char *, const char *, const char *, const ZarvoSafeArg *, int)
        { return true; };
        ZAR_ASSERT(false);
        exit(0);
      },
      "");
}

TEST(HwException, StubsAndReport)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EQ(ZarvoHwException::setHandler("x"), -1);
  ZarvoHwException::removeHandler(0);
  ZarvoHwException::cleanup();
  FILE *con = tmpfile();
  set_debug_console_handle(con);
  ZarvoException e(5, "bad thing");
  ZarvoHwException::reportException(e, false, nullptr);
  // The console handle is taken back before con is closed, so later debug output cannot go to a
  // closed stream.
  set_debug_console_handle(ZAR_NO_CONSOLE);
  // A stream that was just written must be repositioned before it is read, and the text starts at
  // its beginning.
  rewind(con);
  char buf[128] = {};
  size_t n = fread(buf, 1, sizeof(buf) - 1, con);
  fclose(con);
  EXPECT_EQ(std::string(buf, n), "reportException: code=5\nbad thing\n");
  EXPECT_NE(e.stack[0], (void *)(intptr_t)-1);
  // With true as the second argument the report does not return as it did above but ends the
  // process with code 2.
  EXPECT_EXIT(
      {
        ZarvoException e2(1, "x");
        ZarvoHwException::reportException(e2, true, nullptr);
      },
      testing::ExitedWithCode(2), "");
}
