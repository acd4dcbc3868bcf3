// The bounded wait.
#include <testSupport/pollUntil.h>

#include <chrono>
#include <thread>

namespace testsupport
{
bool poll_until(const std::function<bool()> &cond, int limit_ms)
{
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(limit_ms);
  for (;;)
  {
    // Read before the call, so that a false answer after the bound came from a look past it.
    const bool late = Clock::now() >= end;
    if (cond()) return true;
    if (late) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}
} // namespace testsupport
