/*
 * Checks the order in which registered procedures start and stop, how flag masks select them, and
 * how they leave the list. Test procedures append "+name" or "-name" to one shared event list, so
 * a whole run can be compared as a sequence. A helper clears that list, registers the procedures
 * and removes them again when the test ends, which keeps the global registry from holding pointers
 * to dead locals. Log lines are checked with a recorder that lives for one block at a time.
 */
#include <util/restartProc.h>

#include <testSupport/logRecorder.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testsupport::LogRecorder;

namespace
{
std::vector<std::string> &events()
{
  static std::vector<std::string> e;
  return e;
}

struct Proc : SRestartProc
{
  std::string nm;
  Proc(const char *n, int mask, int prio) : SRestartProc(mask, prio), nm(n) {}
  const char *procname() override { return nm.c_str(); }
  void startup() override { events().push_back("+" + nm); }
  void shutdown() override { events().push_back("-" + nm); }
};

// Registers the procedures for one test and takes whatever is left out again.
struct Registered
{
  std::vector<Proc *> procs;
  // The procedures must be declared before this object, so that they are still alive when its
  // destructor removes them. The order of the list is the order of registration, which decides
  // between equal priorities.
  explicit Registered(std::vector<Proc *> p) : procs(p)
  {
    events().clear();
    for (Proc *x : procs) add_restart_proc(x);
  }
  ~Registered()
  {
    // A procedure that the test has already taken out is no problem here: removing it again just
    // returns false.
    for (Proc *x : procs) remove_restart_proc(x);
  }
};
} // namespace

TEST(RestartProc, PriorityOrderAndReverseShutdown)
{
  Proc a("a", 1, 100), b("b", 1, 50), c("c", 1, 100);
  Registered r({&a, &b, &c});
  startup_game(1);
  // The higher priority starts first, and a and c, both at 100, keep their order of addition.
  // Shutdown runs exactly backwards.
  EXPECT_EQ(events(), (std::vector<std::string>{"+a", "+c", "+b"}));
  events().clear();
  shutdown_game(1);
  EXPECT_EQ(events(), (std::vector<std::string>{"-b", "-c", "-a"}));

  // Re-adding moves a behind the other procedure of its priority.
  add_restart_proc(&a);
  events().clear();
  startup_game(1);
  EXPECT_EQ(events(), (std::vector<std::string>{"+c", "+a", "+b"}));
  shutdown_game(1);
}

TEST(RestartProc, FlagsSelectAndLogLines)
{
  Proc a("devA", 2, 10);
  Registered r({&a});
  {
    LogRecorder log({LOGTAG_RSRT});
    // Mask 2 and flags 1 share no bit, so nothing starts, yet the start-up line is logged.
    startup_game(1);
    EXPECT_EQ(a.inited, 0);
    EXPECT_FALSE(log.hasText("  * devA initialized"));
    EXPECT_TRUE(log.hasText("@ start up, flags=00000001"));
  }
  {
    LogRecorder log({LOGTAG_RSRT});
    // The value 3 contains bit 2, which selects the procedure. The top bit is accepted but does
    // not appear in the logged flags.
    startup_game(3 | 0x80000000);
    EXPECT_EQ(a.inited, 1);
    EXPECT_TRUE(log.hasText("  * devA initialized"));
    EXPECT_TRUE(log.hasText("@ start up, flags=00000003"));
  }
  {
    // A second start-up starts nothing again.
    LogRecorder log({LOGTAG_RSRT});
    events().clear();
    startup_game(3);
    EXPECT_TRUE(events().empty());
    EXPECT_FALSE(log.hasText("  * devA initialized"));
  }
  {
    LogRecorder log({LOGTAG_RSRT});
    shutdown_game(2);
    EXPECT_EQ(a.inited, 0);
    EXPECT_TRUE(log.hasText("  * devA uninitialized"));
    EXPECT_TRUE(log.hasText("@ shut down, flags=00000002"));
    // The duration varies from run to run, so the line is found by its format string.
    EXPECT_EQ(log.withFmt("@ shutdown in %d ms").size(), 1u);
  }
}

TEST(RestartProc, RemoveFlagKeepsStartedProceduresOutsideTheMask)
{
  Proc a("a", 1, 30), b("b", 2, 20), idle("idle", 4, 10);
  Registered r({&a, &b, &idle});
  startup_game(3);
  events().clear();
  // 0x40000000 asks for removal and 1 selects what to shut down. Procedure b is started but
  // outside the mask, so it stays listed and the later call with 2 can still stop it.
  shutdown_game(0x40000001);
  EXPECT_EQ(events(), (std::vector<std::string>{"-a"}));
  EXPECT_FALSE(find_restart_proc(&a));
  EXPECT_FALSE(find_restart_proc(&idle)); // never started: nothing to keep it for
  ASSERT_TRUE(find_restart_proc(&b));
  shutdown_game(0x40000002);
  EXPECT_EQ(events(), (std::vector<std::string>{"-a", "-b"}));
  EXPECT_FALSE(find_restart_proc(&b));
}

TEST(RestartProc, DelShutsDownOnceWithoutLogAndPendingFlags)
{
  Proc a("a", 1, 1);
  Registered r({&a});
  startup_game(1);
  events().clear();
  LogRecorder log({LOGTAG_RSRT});
  EXPECT_TRUE(del_restart_proc(&a));
  // The first call shut the procedure down and unlisted it, so the second finds nothing, returns
  // false and adds no event.
  EXPECT_FALSE(del_restart_proc(&a));
  EXPECT_EQ(events(), (std::vector<std::string>{"-a"}));
  EXPECT_TRUE(log.lines().empty());
  EXPECT_FALSE(remove_restart_proc(&a));
  add_restart_proc(nullptr);

  // Flag 4 stays pending until a start-up clears it. The last check asks for all bits, so it also
  // shows that the top bit is not left behind.
  set_restart_flags(0x80000004);
  EXPECT_EQ(is_restart_required(4), 4);
  startup_game(4);
  EXPECT_EQ(is_restart_required(0xFFFFFFFF), 0);
}
