// The re-entrancy guard around every hook call of the fatal path and the
// assertion dispatch: a hook that is already running further up the stack
// (say, the report hook raised a fatal error itself) is skipped rather than
// entered again. One set of slots serves both, so a check failing inside a
// fatal hook sees that hook as running.
#pragma once

namespace kernel_detail
{
// 16 slots of running hooks; `next` counts the guarded calls now running and
// may exceed 16 (deeper calls are then not recorded). Only a hook's own thread
// can re-enter it: the slots are per thread, so checks failing on several
// threads at once are each reported and never race on the counter.
struct CallbackGuard
{
  inline static thread_local const void *callbacks[16] = {};
  inline static thread_local int next = 0;

  explicit CallbackGuard(const void *hook) : hook(hook)
  {
    int n = next;
    if (n < 16) callbacks[n] = hook;
    next++;
    for (int i = 0; i < (n < 16 ? n : 16); i++)
      if (callbacks[i] == hook) running = true;
  }
  ~CallbackGuard()
  {
    next--;
    if (next < 16 && callbacks[next] == hook) callbacks[next] = nullptr;
  }
  const void *hook;
  bool running = false;
};
} // namespace kernel_detail
