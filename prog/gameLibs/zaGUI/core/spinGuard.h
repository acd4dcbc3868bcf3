// zagui::SpinGuard: holds a flag-word spin lock for one scope. The GUI's
// allocators take one on every block, from any thread: a flag is constant-
// initialised (usable by objects made and dropped during start-up and exit)
// and its uncontended path is two inline atomics.
#pragma once

#include <atomic>

#include <sched.h>

namespace zagui
{
class SpinGuard
{
public:
  explicit SpinGuard(std::atomic<bool> &busy) : flag(busy)
  {
    while (flag.exchange(true, std::memory_order_acquire))
      while (flag.load(std::memory_order_relaxed)) sched_yield();
  }
  ~SpinGuard() { flag.store(false, std::memory_order_release); }
  SpinGuard(const SpinGuard &) = delete;
  SpinGuard &operator=(const SpinGuard &) = delete;

private:
  std::atomic<bool> &flag;
};
} // namespace zagui
