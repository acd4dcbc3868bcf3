// Work handed from any thread to the main thread, which performs it once per
// work cycle in queue order within a time quota.
#pragma once

class DelayedAction
{
public:
  // Whether the action may run now; an action that says no keeps its place.
  virtual bool precondition() { return true; }
  virtual ~DelayedAction() = default;
  virtual void perform() = 0;

  static void operator delete(void *p);
};

// The queue owns an added action and deletes it after it ran.
void add_delayed_action(DelayedAction *a);
// Items of the buffered queue run in the next pass at the earliest.
void add_delayed_action_buffered(DelayedAction *a);
void add_delayed_callback(void (*cb)(void *), void *arg);
void add_delayed_callback_buffered(void (*cb)(void *), void *arg);
// Takes the first main-queue record of `a` out without deleting the action.
void remove_delayed_action(DelayedAction *a);
void set_delayed_action_max_quota(int usec);
// Main thread only: one pass over the queue.
void perform_delayed_actions();
// Runs `a` on the main thread and returns once it has been performed and
// deleted. A worker waits, reading the done flag every sleep_ms milliseconds.
void execute_delayed_action_on_main_thread(DelayedAction *a, bool keep_order = false, int sleep_ms = 1);
