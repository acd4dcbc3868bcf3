// Spin locks over POSIX spin locks; the profiler path only when a hook is set.
#include <osApiWrappers/spinlock.h>
#include <osApiWrappers/critSec.h>
#include <kernel/refTime.h>

extern "C" void os_spinlock_init(os_spinlock_t *lock)
{
  pthread_spin_init(lock, PTHREAD_PROCESS_PRIVATE);
}

extern "C" void os_spinlock_destroy(os_spinlock_t *lock)
{
  pthread_spin_destroy(lock);
}

extern "C" void os_spinlock_lock(os_spinlock_t *lock, const char *name)
{
  // The hook pointer is copied into a local, so the test and the later call use the same function
  // even if the hook is cleared while this thread spins.
  if (auto hook = zarvo_profiler_reg_lock_time)
  {
    int64_t t0 = ref_time_ticks();
    pthread_spin_lock(lock);
    // Called with the lock already held, so a hook that takes this same lock would deadlock.
    hook(name, 1, (unsigned)get_time_usec(t0));
  }
  else
    pthread_spin_lock(lock);
}

extern "C" bool os_spinlock_trylock(os_spinlock_t *lock)
{
  // The POSIX call gives 0 on success and an error code such as EBUSY otherwise, hence the
  // comparison.
  return pthread_spin_trylock(lock) == 0;
}

extern "C" void os_spinlock_unlock(os_spinlock_t *lock)
{
  pthread_spin_unlock(lock);
}
