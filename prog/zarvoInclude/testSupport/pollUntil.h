// A bounded wait for what another thread or process makes true. Both the
// bound and the pauses are real time (the system's steady clock and its
// sleeps), so the wait stays real in a test that drives the engine's clock or
// its sleep_msec (DrivenClock).
#pragma once

#include <functional>

namespace testsupport
{
// Calls `cond` until it holds, a millisecond apart, for at most `limit_ms`;
// the last call starts past the bound. Whether it held.
[[nodiscard]] bool poll_until(const std::function<bool()> &cond, int limit_ms = 10000);
} // namespace testsupport
