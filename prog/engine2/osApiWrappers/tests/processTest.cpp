// Process and platform services, the floating-point switch and the
// window-message handler chain.
#include <osApiWrappers/process.h>
#include <osApiWrappers/fpExceptions.h>
#include <osApiWrappers/wndProc.h>
#include <osApiWrappers/critSec.h>
#include <osApiWrappers/zaThread.h>

#include <testSupport/logRecorder.h>

#include <gtest/gtest.h>

#include <fenv.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <string>

using testsupport::LogRecorder;

// Ids 1 to 11 map to names and back. Any other id gives "unknown", and any name that does not
// match exactly gives 0, including "unknown" itself, a different case or a trailing blank.
TEST(PlatformIds, NamesAndIdsRoundTrip)
{
  EXPECT_EQ(get_platform_id(), 9);
  EXPECT_STREQ(get_platform_string_id(), "linux64");
  const char *names[] = {"unknown", "win32", "win64",   "iOS",     "android", "macosx",
                         "ps3",     "ps4",   "xbox360", "linux64", "linux32", "xboxOne"};
  for (int id = 1; id <= 11; id++)
  {
    EXPECT_STREQ(get_platform_string_by_id(id), names[id]);
    EXPECT_EQ(get_platform_id_by_string(names[id]), id);
  }
  for (int id : {0, 12, -1, 1000}) EXPECT_STREQ(get_platform_string_by_id(id), "unknown") << id;
  for (const char *bad : {(const char *)nullptr, "LINUX64", "ios", "unknown", "linux64 ", ""})
    EXPECT_EQ(get_platform_id_by_string(bad), 0) << (bad ? bad : "(null)");
}

TEST(ProcessServices, LocalTimeMatchesTheCLibrary)
{
  EXPECT_EQ(get_local_time(nullptr), -1);
  ZarvoDateTime t;
  // Filled with a pattern, so that a field the call leaves unwritten shows up as an absurd value.
  memset(&t, 0xAB, sizeof(t));
  time_t before = time(nullptr);
  ASSERT_EQ(get_local_time(&t), 0);
  tm lt;
  localtime_r(&before, &lt);
  // The clock moves on between the two readings, so only the slow fields are compared for
  // equality; the others are checked for range. A second of 60 is allowed for a leap second.
  EXPECT_EQ(t.year, lt.tm_year + 1900);
  EXPECT_EQ(t.month, lt.tm_mon + 1);
  EXPECT_GE(t.month, 1);
  EXPECT_LE(t.month, 12);
  EXPECT_EQ(t.microsecond, 0u);
  EXPECT_LE(t.hour, 23);
  EXPECT_LE(t.second, 60);
}

TEST(ProcessServices, SleepReportsItsTimeToTheProfiler)
{
  static int calls, kind;
  static unsigned firstUsec;
  static const char *lastName;
  calls = 0;
  zarvo_profiler_reg_lock_time = [](const char *name, int k, unsigned us)
  {
    // Keeps the duration of the first sleep only, since the second one, of 0 ms, is also reported
    // and would overwrite it.
    if (calls++ == 0) firstUsec = us;
    lastName = name;
    kind = k;
  };
  auto t0 = std::chrono::steady_clock::now();
  sleep_msec(30);
  auto elapsed = std::chrono::steady_clock::now() - t0;
  sleep_msec(0);
  zarvo_profiler_reg_lock_time = nullptr;
  EXPECT_GE(elapsed, std::chrono::milliseconds(30));
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(kind, 6);
  // Sleeps are reported without a name, so a profiler hook must cope with null.
  EXPECT_EQ(lastName, nullptr);
  EXPECT_GE(firstUsec, 30000u); // the time of the 30 ms sleep
}

TEST(ProcessServices, SleepResumesAfterASignal)
{
  struct sigaction sa = {}, old;
  // The handler does nothing but has to exist: by default SIGUSR1 ends the process.
  sa.sa_handler = [](int) {};
  sigaction(SIGUSR1, &sa, &old);
  pthread_t self = pthread_self();
  struct Poker : ZaThread
  {
    pthread_t target;
    Poker(pthread_t t) : ZaThread("poker"), target(t) {}
    void execute() override
    {
      // Waits until the test thread is likely to be in its 80 ms sleep. The signal then interrupts
      // it after about 20 ms, and the sleep has to carry on for the rest.
      sleep_msec(20);
      pthread_kill(target, SIGUSR1);
    }
  } poker(self);
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(poker.start());
  sleep_msec(80);
  auto elapsed = std::chrono::steady_clock::now() - t0;
  // The thread is ended before the old signal action returns, because a late SIGUSR1 would then
  // meet the default action.
  poker.terminate(true, -1);
  sigaction(SIGUSR1, &old, nullptr);
  EXPECT_GE(elapsed, std::chrono::milliseconds(80));
}

TEST(ProcessServices, ProcessIdAndTermination)
{
  // Despite its name the function returns the process id, not a user id.
  EXPECT_EQ(get_process_uid(), (int)getpid());
  // _exit skips the exit handlers: an atexit line would show in the output.
  EXPECT_EXIT(
      {
        atexit([] { fprintf(stderr, "exit handler ran\n"); });
        terminate_process(7);
      },
      testing::ExitedWithCode(7), "^$");
}

// The test process itself must not be traced, so this fails when run under a debugger. The
// positive case is tried in a child, which reports by exit code: 1 if it saw the tracer, 0 if not,
// 2 if tracing was refused.
TEST(ProcessServices, DebuggerPresenceFollowsTheTracer)
{
  EXPECT_FALSE(is_debugger_present());
  // A child that asks its parent to trace it sees a non-zero TracerPid.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0)
  {
    // Leaves with _exit, so that the child does not run the test program's exit handlers or flush
    // its copied output buffers.
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(2);
    _exit(is_debugger_present() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "ptrace is not permitted here";
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

TEST(ProcessServices, StackDumpGoesToTheDebugLog)
{
  LogRecorder log({LOGLEVEL_DEBUG});
  debug_dump_stack("where", 0);
  debug_dump_stack(nullptr, 0);
  // The recorder can select by format string, which separates the dump with a title from the one
  // without.
  auto titled = log.withFmt("%s: %s");
  auto plain = log.withFmt("%s");
  ASSERT_EQ(titled.size(), 1u);
  ASSERT_EQ(plain.size(), 1u);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(titled[0].text.rfind("where: Call stack (", 0), 0u) << titled[0].text;
  EXPECT_EQ(plain[0].text.rfind("Call stack (", 0), 0u) << plain[0].text;
  EXPECT_NE(plain[0].text.find(" frames):\n  "), std::string::npos);
}

TEST(ProcessServices, HandlesAreStored)
{
  // Only the addresses are used as distinct handles; the values are never read.
  int a, b;
  EXPECT_EQ(win32_get_instance(), nullptr);
  EXPECT_EQ(win32_get_main_wnd(), nullptr);
  win32_set_instance(&a);
  win32_set_main_wnd(&b);
  EXPECT_EQ(win32_get_instance(), &a);
  EXPECT_EQ(win32_get_main_wnd(), &b);
  win32_set_instance(nullptr);
  win32_set_main_wnd(nullptr);
}

// fegetexcept reads the x87 control word: the unmasked exceptions.
TEST(FloatExceptions, SwitchMasksAndUnmasks)
{
  // The switch is global, so an earlier test that left it on would spoil what follows.
  ASSERT_FALSE(is_float_exceptions_enabled());
  enable_float_exceptions(true);
  EXPECT_TRUE(is_float_exceptions_enabled());
  // Underflow and inexact results stay masked, as ordinary arithmetic produces them all the time.
  EXPECT_EQ(fegetexcept(), FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
  {
    // For its scope the keeper turns off both the switch and the thread's unmasked exceptions, and
    // its destructor brings both back.
    FloatingPointExceptionsKeeper keep;
    EXPECT_FALSE(is_float_exceptions_enabled());
    EXPECT_EQ(fegetexcept(), 0);
  }
  EXPECT_TRUE(is_float_exceptions_enabled());
  EXPECT_EQ(fegetexcept(), FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
  enable_float_exceptions(false);
  EXPECT_FALSE(is_float_exceptions_enabled());
  EXPECT_EQ(fegetexcept(), 0);
}

TEST(FloatExceptions, KeeperLeavesAnOffSwitchAlone)
{
  ASSERT_FALSE(is_float_exceptions_enabled());
  // Unmasked behind the switch's back. With the switch off the keeper has nothing to save, and
  // clearing this state or restoring another would be an error.
  feenableexcept(FE_DIVBYZERO); // a thread-local state the keeper must not touch
  {
    FloatingPointExceptionsKeeper keep;
    EXPECT_EQ(fegetexcept(), FE_DIVBYZERO);
  }
  EXPECT_EQ(fegetexcept(), FE_DIVBYZERO);
  EXPECT_FALSE(is_float_exceptions_enabled());
  // Masked again, so that a division by zero later in this thread does not raise a signal.
  fedisableexcept(FE_ALL_EXCEPT);
}

TEST(FloatExceptions, EngineThreadsApplyTheSwitch)
{
  // Records the exceptions unmasked inside a new engine thread. The initial -1 differs from both
  // expected results, so a thread that never ran is noticed.
  struct Probe : ZaThread
  {
    int seen = -1;
    Probe() : ZaThread("fpprobe") {}
    void execute() override { seen = fegetexcept(); }
  };
  enable_float_exceptions(true);
  Probe on;
  ASSERT_TRUE(on.start());
  // The thread is ended before seen is read further down.
  on.terminate(true, -1);
  enable_float_exceptions(false);
  Probe off;
  ASSERT_TRUE(off.start());
  off.terminate(true, -1);
  EXPECT_EQ(on.seen, FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
  EXPECT_EQ(off.seen, 0);
}

namespace
{
// Handler that logs its visit and gives a fixed answer. Several handlers share one counter and one
// string, so the string shows the order of the walk; both must outlive the handlers' use in the
// chain.
struct Handler final : IWndProcComponent
{
  RetCode answer;
  int *calls;
  std::string *order;
  char tag;
  Handler(RetCode a, int *c, std::string *o, char t) : answer(a), calls(c), order(o), tag(t) {}
  RetCode process(void *, unsigned msg, uintptr_t, intptr_t, intptr_t &result) override
  {
    ++*calls;
    *order += tag;
    // Hands the message number back, so that a test can see that the result reaches the caller.
    result = msg;
    return answer;
  }
};

struct WndProcChain : testing::Test
{
  std::vector<Handler *> added;
  void add(Handler *h)
  {
    add_wnd_proc_component(h);
    added.push_back(h);
  }
  void TearDown() override
  {
    // Empties the chain for the next test. The list can hold a handler twice, or one the test
    // already removed, so removing an absent handler must do nothing.
    for (Handler *h : added) del_wnd_proc_component(h);
  }
};
} // namespace

TEST_F(WndProcChain, WalksInSlotOrderUntilAStop)
{
  int calls = 0;
  std::string order;
  Handler a(IWndProcComponent::PASS_ON, &calls, &order, 'a'), b(IWndProcComponent::STOP_HANDLED, &calls, &order, 'b'),
      c(IWndProcComponent::PASS_ON, &calls, &order, 'c');
  add(&a);
  add(&b);
  add(&c);
  intptr_t result = 0;
  // STOP_HANDLED makes the walk return true. c is never asked, so the order has only two letters.
  EXPECT_TRUE(perform_wnd_proc_components(nullptr, 42, 0, 0, result));
  EXPECT_EQ(order, "ab");
  EXPECT_EQ(result, 42);

  // A handler that stops without handling ends the walk with false.
  b.answer = IWndProcComponent::STOP_UNHANDLED;
  order.clear();
  EXPECT_FALSE(perform_wnd_proc_components(nullptr, 1, 0, 0, result));
  EXPECT_EQ(order, "ab");

  // Removing b frees slot 1, which the next handler takes: ahead of c.
  del_wnd_proc_component(&b);
  Handler d(IWndProcComponent::PASS_ON, &calls, &order, 'd');
  add(&d);
  order.clear();
  // When every handler passes the message on, the result is false, the same as after
  // STOP_UNHANDLED.
  EXPECT_FALSE(perform_wnd_proc_components(nullptr, 1, 0, 0, result));
  EXPECT_EQ(order, "adc");
}

TEST_F(WndProcChain, DuplicatesAndOverflowAreIgnored)
{
  int calls = 0;
  std::string order;
  // 33 handlers are one more than the chain holds.
  std::vector<Handler> hs;
  hs.reserve(33);
  for (int i = 0; i < 33; i++) hs.emplace_back(IWndProcComponent::PASS_ON, &calls, &order, 'x');
  add(&hs[0]);
  add(&hs[0]);
  // Handlers 1 to 31 fill the remaining slots, and the last one is dropped without an error.
  for (int i = 1; i < 33; i++) add(&hs[i]);
  intptr_t result = 0;
  EXPECT_FALSE(perform_wnd_proc_components(nullptr, 1, 0, 0, result));
  EXPECT_EQ(calls, 32); // one entry for the duplicate, none for the 33rd
  del_wnd_proc_component(&hs[5]);
  // The slot freed by the removal lets the handler that was turned away get in, so the count
  // returns to 32.
  add(&hs[32]);
  calls = 0;
  perform_wnd_proc_components(nullptr, 1, 0, 0, result);
  EXPECT_EQ(calls, 32);
}
