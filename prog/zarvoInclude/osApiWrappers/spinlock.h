// Process-private spin locks for short sections; a waiter spins.
#pragma once

#include <pthread.h>

typedef pthread_spinlock_t os_spinlock_t;

extern "C"
{
  void os_spinlock_init(os_spinlock_t *lock);
  void os_spinlock_destroy(os_spinlock_t *lock);
  // With the lock profiler installed, the wait is reported as (name, 1, usec).
  void os_spinlock_lock(os_spinlock_t *lock, const char *name = nullptr);
  bool os_spinlock_trylock(os_spinlock_t *lock);
  void os_spinlock_unlock(os_spinlock_t *lock);
}

// A spin lock object: created with the object, destroyed with it.
class ZaSpinlock
{
public:
  ZaSpinlock() { os_spinlock_init(&spin); }
  ~ZaSpinlock() { os_spinlock_destroy(&spin); }
  ZaSpinlock(const ZaSpinlock &) = delete;
  ZaSpinlock &operator=(const ZaSpinlock &) = delete;

  void lock(const char *name = nullptr) { os_spinlock_lock(&spin, name); }
  bool tryLock() { return os_spinlock_trylock(&spin); }
  void unlock() { os_spinlock_unlock(&spin); }

private:
  os_spinlock_t spin;
};

class OSSpinlockScopedLock
{
public:
  explicit OSSpinlockScopedLock(ZaSpinlock &s, const char *name = nullptr) : s(s) { s.lock(name); }
  ~OSSpinlockScopedLock() { s.unlock(); }
  OSSpinlockScopedLock(const OSSpinlockScopedLock &) = delete;
  OSSpinlockScopedLock &operator=(const OSSpinlockScopedLock &) = delete;

private:
  ZaSpinlock &s;
};
