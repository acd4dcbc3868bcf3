// KoWatchdog: ends the whole process with exit code 100 when its owner has
// not pinged it for more than `limit` seconds.
//
// The owner pings by writing 0 to `counter` (the launcher does so once per
// frame) and pauses it by clearing `enabled` around waits that may take
// long on purpose (modal message boxes, blocking launches). The thread is
// started by the owner with start().
#pragma once

#include "koThread.h"
#include "koTimer.h"

#include <atomic>

class KoWatchdog : public KoThread
{
public:
  using Callback = void (*)();

  KoWatchdog(unsigned limit, bool autoDelete);
  ~KoWatchdog() override;

  // Asks the thread to end and wakes it, so that it ends now, not at the
  // next second's tick (KoThread::stop alone waits for that tick).
  void stop();

  // Seconds without a ping.
  std::atomic<unsigned> counter{0};
  // Whether seconds are counted.
  std::atomic<bool> enabled{true};
  // Called just before the process ends, when set.
  std::atomic<Callback> callback{nullptr};

protected:
  void action() override;

private:
  [[noreturn]] void expire();

  KoTimer timer;
  const unsigned limit;
};
