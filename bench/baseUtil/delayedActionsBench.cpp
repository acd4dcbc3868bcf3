// 100,000 callbacks queued from four threads and performed on the main
// thread: through the delayed-action queue and through a mutex-guarded
// std::deque.
#include <util/delayedActions.h>

#include <kernel/log.h>

#include <benchmark/benchmark.h>

#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace
{
// kCallbacks must divide evenly by kThreads. Here each thread pushes 100000 / 4 = 25000; a
// remainder would be dropped by the integer division and the count check would report lost
// callbacks.
constexpr int kThreads = 4;
constexpr int kCallbacks = 100000;

void count_cb(void *p)
{
  // A plain increment is enough because the callbacks run on the one thread that drains the queue,
  // after the pushing threads have been joined.
  ++*(long *)p;
}

// All four threads call the same `push` object through a reference, so it must do its own locking.
// Joining before the return means a whole batch is queued before the caller starts to drain it.
template<typename Push> void from_four_threads(Push push)
{
  std::vector<std::thread> th;
  for (int t = 0; t < kThreads; t++)
    th.emplace_back(
        [&]
        {
          for (int i = 0; i < kCallbacks / kThreads; i++) push();
        });
  for (auto &t : th) t.join();
}

void BM_DelayedCallbacks_ours(benchmark::State &state)
{
  init_main_thread_id();
  long n = 0;
  for (auto _ : state)
  {
    from_four_threads([&] { add_delayed_callback(count_cb, &n); });
    perform_delayed_actions();
  }
  // `n` is never reset between iterations, so the expected total grows with them: 3 iterations
  // must give 300000.
  if (n != (long)state.iterations() * kCallbacks) state.SkipWithError("callbacks lost");
  state.SetItemsProcessed(state.iterations() * kCallbacks);
}

void BM_DelayedCallbacks_peer(benchmark::State &state)
{
  std::mutex m;
  std::deque<std::pair<void (*)(void *), void *>> q;
  long n = 0;
  for (auto _ : state)
  {
    from_four_threads(
        [&]
        {
          std::lock_guard<std::mutex> l(m);
          q.emplace_back(count_cb, &n);
        });
    for (;;)
    {
      std::pair<void (*)(void *), void *> item;
      {
        // The lock covers just the test and the pop, and the callback runs after it is released.
        // The `break` leaves the outer loop and frees the guard on its way.
        std::lock_guard<std::mutex> l(m);
        if (q.empty()) break;
        item = q.front();
        q.pop_front();
      }
      item.first(item.second);
    }
  }
  if (n != (long)state.iterations() * kCallbacks) state.SkipWithError("callbacks lost");
  state.SetItemsProcessed(state.iterations() * kCallbacks);
}
} // namespace

BENCHMARK(BM_DelayedCallbacks_ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DelayedCallbacks_peer)->Unit(benchmark::kMillisecond)->UseRealTime();
