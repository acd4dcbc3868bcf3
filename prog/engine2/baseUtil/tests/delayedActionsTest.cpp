/*
 * Checks the order in which delayed actions run on the main thread, with actions that write their
 * names into one shared list. Each test queues work, runs passes by hand through
 * perform_delayed_actions and compares the list with the expected sequence. The cases cover
 * blocked, buffered and removed actions, the time quota of a pass, and callers on other threads
 * that wait for their action. Two tests also add from several threads at once and check that
 * nothing is lost or reordered within one thread.
 */
#include <util/delayedActions.h>

#include <testSupport/logRecorder.h>

#include <kernel/log.h>
#include <memory/memAlloc.h>
#include <osApiWrappers/process.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

using testsupport::LogRecorder;

namespace
{
// Guards the writes in note(). The tests read the list without it, at points where no other thread
// is adding names.
std::mutex order_mutex;
std::vector<std::string> order;
void note(const std::string &s)
{
  std::lock_guard<std::mutex> g(order_mutex);
  order.push_back(s);
}

// A scripted action: it may be held back through allowed, may sleep to use up quota, and may call
// back into the queue. The name is noted before inPerform runs, so an action comes ahead of
// whatever it triggers.
struct Act : DelayedAction
{
  std::string nm;
  bool *allowed;
  int sleepMs;
  void (*inPerform)();
  Act(std::string n, bool *allow = nullptr, int sleep_ms = 0, void (*f)() = nullptr)
      : nm(std::move(n)), allowed(allow), sleepMs(sleep_ms), inPerform(f)
  {
  }
  bool precondition() override { return !allowed || *allowed; }
  void perform() override
  {
    if (sleepMs) sleep_msec(sleepMs);
    note(nm);
    if (inPerform) inPerform();
  }
};
// Memory comes from tmpmem through placement new. The tests delete only those actions they have
// taken back out of the queue.
Act *act(const char *n, bool *allow = nullptr, int sleep_ms = 0, void (*f)() = nullptr)
{
  return new (tmpmem->alloc(sizeof(Act))) Act(n, allow, sleep_ms, f);
}

struct DelayedActions : testing::Test
{
  // Actions left by an earlier test must not show up in this one. Two passes are needed because a
  // buffered action only becomes runnable after one pass. The list is cleared last, as those
  // passes may write to it.
  void SetUp() override
  {
    init_main_thread_id();
    perform_delayed_actions();
    perform_delayed_actions();
    order.clear();
  }
  // Keeps the tiny quota of one test from cutting short the passes of the next.
  void TearDown() override { set_delayed_action_max_quota(4000000); }
};
} // namespace

TEST_F(DelayedActions, PreconditionKeepsPlaceBufferedWaitsAPass)
{
  bool allowed = false;
  add_delayed_action(act("blocked", &allowed));
  // This action adds to the queue while the pass is running: the plain action still runs in that
  // pass, behind the callback, and the buffered one waits for the next.
  add_delayed_action(act("adds", nullptr, 0,
                         []
                         {
                           add_delayed_action_buffered(act("buffered"));
                           add_delayed_action(act("same-pass"));
                         }));
  add_delayed_callback([](void *) { note("cb"); }, nullptr);
  perform_delayed_actions();
  EXPECT_EQ(order, (std::vector<std::string>{"adds", "cb", "same-pass"}));

  allowed = true;
  add_delayed_action(act("later"));
  order.clear();
  perform_delayed_actions();
  // "blocked" has kept its place at the front. "buffered" comes before "later", so it had joined
  // the main queue before "later" was added.
  EXPECT_EQ(order, (std::vector<std::string>{"blocked", "buffered", "later"}));
}

TEST_F(DelayedActions, RemoveHandsBackOnlyFromTheMainQueue)
{
  Act *a = act("a"), *b = act("b");
  add_delayed_action(a);
  add_delayed_action_buffered(b);
  remove_delayed_action(a);
  // b is still in the buffer, where removal does not find it, so it runs all the same. a was
  // handed back without running and is deleted by the test.
  remove_delayed_action(b);
  perform_delayed_actions();
  perform_delayed_actions();
  EXPECT_EQ(order, (std::vector<std::string>{"b"}));
  delete a;
}

TEST_F(DelayedActions, QuotaStopsThePassWithAWarning)
{
  // The quota is 1000 microseconds and each action sleeps 2 ms, so the first one already exceeds
  // it. It still completes; only "slow2" is left for the next pass.
  set_delayed_action_max_quota(1000);
  add_delayed_action(act("slow1", nullptr, 2));
  add_delayed_action(act("slow2", nullptr, 2));
  {
    LogRecorder log({LOGLEVEL_WARN});
    perform_delayed_actions();
    // The quota results are checked only without a debugger. The final check holds either way,
    // since "slow2" ends up last in both cases.
    if (!is_debugger_present())
    {
      EXPECT_EQ(order, (std::vector<std::string>{"slow1"}));
      auto w =
          log.withFmt("stop perform_delayed_actions() after %d actions performed for %d usec; quota is %d usec; actions left in "
                      "list: %d normal and %d buffered");
      ASSERT_EQ(w.size(), 1u);
      EXPECT_NE(w[0].text.find("after 1 actions"), std::string::npos) << w[0].text;
      EXPECT_NE(w[0].text.find("quota is 1000 usec; actions left in list: 1 normal and 0 buffered"), std::string::npos)
          << w[0].text;
    }
  }
  perform_delayed_actions();
  EXPECT_EQ(order.back(), "slow2");
}

TEST_F(DelayedActions, FourWorkersKeepTheirOrderAndSyncFormWaits)
{
  constexpr int N = 500;
  // One list per worker, filled only by callbacks in the main thread's pass, so it needs no lock.
  // The order between workers is left open; each worker's own numbers must come out as 0, 1, 2 and
  // so on.
  std::vector<std::vector<int>> seen(4);
  struct Arg
  {
    std::vector<int> *v;
    int i;
  };
  // Sized in advance, because the queued callbacks keep pointers to the elements and growth would
  // move them.
  std::vector<Arg> args(4 * N);
  std::vector<std::thread> th;
  for (int t = 0; t < 4; t++)
    th.emplace_back(
        [&, t]
        {
          for (int i = 0; i < N; i++)
          {
            args[t * N + i] = {&seen[t], i};
            add_delayed_callback([](void *p) { ((Arg *)p)->v->push_back(((Arg *)p)->i); }, &args[t * N + i]);
          }
        });
  for (auto &t : th) t.join();
  perform_delayed_actions();
  for (auto &v : seen)
  {
    ASSERT_EQ((int)v.size(), N);
    for (int i = 0; i < N; i++) ASSERT_EQ(v[i], i);
  }

  // The worker returns only once the main thread's pass performed the action.
  std::atomic<bool> returned{false};
  std::thread w(
      [&]
      {
        execute_delayed_action_on_main_thread(act("sync"), false, 1);
        returned = true;
      });
  // Tries for about a second (200 times 5 ms) until the worker's action has arrived and run.
  // returned is checked before each pass, when the action cannot have been performed yet.
  for (int i = 0; i < 200 && order.empty(); i++)
  {
    sleep_msec(5);
    EXPECT_FALSE(returned.load());
    perform_delayed_actions();
  }
  w.join();
  EXPECT_EQ(order, (std::vector<std::string>{"sync"}));

  // On the main thread with keep_order, earlier items run first.
  order.clear();
  add_delayed_action(act("first"));
  execute_delayed_action_on_main_thread(act("ordered"), true);
  // Without keep_order the action runs at once; the queue is already empty here, so it still comes
  // last.
  execute_delayed_action_on_main_thread(act("direct"), false);
  EXPECT_EQ(order, (std::vector<std::string>{"first", "ordered", "direct"}));
}

// The pass walks its part of the queue without the lock while workers add
// callbacks and another thread takes blocked actions back out of it.
TEST_F(DelayedActions, AddsAndRemovesDuringPassesLoseNothing)
{
  constexpr int kAdders = 4, N = 20000, kBlocked = 2000;
  struct Arg
  {
    std::vector<int> *seen;
    int i;
  };
  std::vector<std::vector<int>> seen(kAdders + 1); // the last one: buffered adds
  std::vector<Arg> args((kAdders + 1) * N);
  std::atomic<bool> allowed{false};
  // Six threads count down: four plain adders, one buffered adder and the one that removes. The
  // main thread keeps running passes until the count reaches 0.
  std::atomic<int> blockedRun{0}, adding{kAdders + 2};
  struct Blocked : DelayedAction
  {
    std::atomic<bool> *allowed;
    std::atomic<int> *run;
    // Stays false until the threads have finished, so no pass can perform an action that the
    // removing thread still holds in prev.
    bool precondition() override { return allowed->load(); }
    void perform() override { run->fetch_add(1); }
  };
  std::vector<Blocked *> removed;

  std::vector<std::thread> th;
  for (int t = 0; t <= kAdders; t++)
    th.emplace_back(
        [&, t]
        {
          for (int i = 0; i < N; i++)
          {
            args[t * N + i] = {&seen[t], i};
            auto cb = [](void *p) { ((Arg *)p)->seen->push_back(((Arg *)p)->i); };
            if (t < kAdders)
              add_delayed_callback(cb, &args[t * N + i]);
            else
              add_delayed_callback_buffered(cb, &args[t * N + i]);
          }
          adding--;
        });
  th.emplace_back(
      [&]
      {
        // Every other blocked action is taken back once a later one is queued.
        Blocked *prev = nullptr;
        for (int i = 0; i < kBlocked; i++)
        {
          Blocked *b = new (tmpmem->alloc(sizeof(Blocked))) Blocked;
          // Both pointers must be set before the action is queued, since a running pass may ask
          // its precondition right away.
          b->allowed = &allowed;
          b->run = &blockedRun;
          add_delayed_action(b);
          // At each odd i the action queued just before is taken back: 1 removes 0, 3 removes 2.
          // Of 2000 actions 1000 are removed.
          if (i % 2)
          {
            remove_delayed_action(prev);
            removed.push_back(prev);
          }
          prev = b;
        }
        adding--;
      });
  while (adding.load()) perform_delayed_actions();
  for (auto &t : th) t.join();
  allowed = true;
  perform_delayed_actions();
  // The second pass is for callbacks that were still buffered when the first one began.
  perform_delayed_actions();

  for (auto &v : seen)
  {
    ASSERT_EQ((int)v.size(), N);
    for (int i = 0; i < N; i++) ASSERT_EQ(v[i], i);
  }
  // An action that was both removed and run, or lost altogether, would upset this sum.
  EXPECT_EQ(blockedRun.load(), kBlocked - (int)removed.size());
  for (Blocked *b : removed) delete b;
}

TEST_F(DelayedActions, ActionWaitingOnTheMainThreadRunsTheQueueBeforeItsOwn)
{
  // "outer" waits for "inner" from inside the pass and asks to keep the order, so "next" and "cb"
  // run before "inner" although "outer" has not returned.
  add_delayed_action(act("outer", nullptr, 0, [] { execute_delayed_action_on_main_thread(act("inner"), true); }));
  add_delayed_action(act("next"));
  add_delayed_callback([](void *) { note("cb"); }, nullptr);
  perform_delayed_actions();
  add_delayed_action(act("later"));
  perform_delayed_actions();
  EXPECT_EQ(order, (std::vector<std::string>{"outer", "next", "cb", "inner", "later"}));
}

// Adding from within a precondition must neither block nor disturb the pass. The callback lands
// behind the action being asked and runs in the same pass.
TEST_F(DelayedActions, PreconditionMayQueueMore)
{
  struct Adding : Act
  {
    Adding() : Act("asks") {}
    bool precondition() override
    {
      add_delayed_callback([](void *) { note("from-precondition"); }, nullptr);
      return true;
    }
  };
  add_delayed_action(new (tmpmem->alloc(sizeof(Adding))) Adding);
  perform_delayed_actions();
  EXPECT_EQ(order, (std::vector<std::string>{"asks", "from-precondition"}));
}
