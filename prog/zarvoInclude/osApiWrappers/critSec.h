// Named recursive critical sections. The storage is embedded by its owner and
// initialised with create_critical_section; WinCritSec does that in its
// constructor. Every call except creation reports a null section as a failed
// assertion.
#pragma once

#include <stdint.h>

struct CritSecStorage
{
  alignas(8) unsigned char data[40]; // one recursive pthread mutex
};

// Optional lock-time profiler: (name, kind, wait in microseconds); critical sections report kind 0.
extern void (*zarvo_profiler_reg_lock_time)(const char *name, int kind, unsigned wait_usec);

void create_critical_section(void *cs, const char *name = nullptr);
void destroy_critical_section(void *cs);
void enter_critical_section(void *cs, const char *name = nullptr);
void leave_critical_section(void *cs);
bool try_enter_critical_section(void *cs);
bool try_timed_enter_critical_section(void *cs, int timeout_ms, const char *name = nullptr);
// Unlocks until the caller no longer holds the section; returns the depth it had.
int full_leave_critical_section(void *cs);
// Restores a depth saved by full_leave_critical_section.
void multi_enter_critical_section(void *cs, int count);

class WinCritSec
{
public:
  explicit WinCritSec(const char *name = nullptr) { create_critical_section(&critSec, name); }
  ~WinCritSec();
  WinCritSec(const WinCritSec &) = delete;
  WinCritSec &operator=(const WinCritSec &) = delete;

  void lock(const char *name = nullptr) { enter_critical_section(&critSec, name); }
  bool tryLock() { return try_enter_critical_section(&critSec); }
  bool timedLock(int timeout_ms, const char *name = nullptr)
  {
    return try_timed_enter_critical_section(&critSec, timeout_ms, name);
  }
  void unlock() { leave_critical_section(&critSec); }
  int fullUnlock() { return full_leave_critical_section(&critSec); }
  void reLock(int count) { multi_enter_critical_section(&critSec, count); }
  void *handle() { return &critSec; }

private:
  CritSecStorage critSec;
};

// Holds a section (raw storage or WinCritSec) for the enclosing scope.
class WinAutoLock
{
public:
  explicit WinAutoLock(void *cs, const char *name = nullptr) : cs(cs) { enter_critical_section(cs, name); }
  explicit WinAutoLock(WinCritSec &s, const char *name = nullptr) : WinAutoLock(s.handle(), name) {}
  ~WinAutoLock() { leave_critical_section(cs); }
  WinAutoLock(const WinAutoLock &) = delete;
  WinAutoLock &operator=(const WinAutoLock &) = delete;

private:
  void *cs;
};
