// Recursive lock over a POSIX mutex.
#include "koCriticalSection.h"

KoCriticalSection::KoCriticalSection()
{
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&mutex, &attr);
  pthread_mutexattr_destroy(&attr);
}

KoCriticalSection::~KoCriticalSection()
{
  pthread_mutex_destroy(&mutex);
}

void KoCriticalSection::lock() const
{
  pthread_mutex_lock(&mutex);
}

void KoCriticalSection::unlock() const
{
  pthread_mutex_unlock(&mutex);
}
