// The hang watchdog: one timer wake-up a second, counted while enabled.
#include "koWatchdog.h"
#include "koDebug.h"

#include <unistd.h>

KoWatchdog::KoWatchdog(unsigned limit, bool autoDelete) : KoThread("Watchdog thread", autoDelete), limit(limit)
{
  timer.start(1000);
}

KoWatchdog::~KoWatchdog()
{
  // The loop waits on the timer, which goes with this object.
  endBeforeDestruction();
}

void KoWatchdog::stop()
{
  KoThread::stop();
  timer.fire();
}

void KoWatchdog::action()
{
  while (!stoped())
  {
    timer.wait(-1);
    if (enabled) ++counter;
    if (stoped()) return;
    if (counter > limit) expire();
  }
}

void KoWatchdog::expire()
{
  KoDebug::push("Watchdog hasn't been pinged for %u seconds", counter.load());
  KoDebug::push("Process terminated");
  if (Callback cb = callback) cb();
  // A hung process cannot be trusted to run exit handlers or flush streams.
  _exit(100);
}
