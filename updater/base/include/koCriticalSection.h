// KoCriticalSection: the updater library's recursive lock.
//
// The library must not depend on the host engine's threading, so it carries
// its own lock over a POSIX recursive mutex. lock() and unlock() are const:
// the lock guards an object's state but is not part of it, so const readers
// may take it too. It satisfies BasicLockable, so std::lock_guard and
// std::unique_lock work with it.
#pragma once

#include <pthread.h>

class KoCriticalSection
{
public:
  KoCriticalSection();
  ~KoCriticalSection();
  KoCriticalSection(const KoCriticalSection &) = delete;
  KoCriticalSection &operator=(const KoCriticalSection &) = delete;

  // Blocks until the calling thread owns the lock; the owner may lock again.
  void lock() const;
  // Releases one level of ownership.
  void unlock() const;

private:
  mutable pthread_mutex_t mutex;
};
