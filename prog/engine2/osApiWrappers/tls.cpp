// Thread-local keys over pthread keys; -1 marks a key that does not exist.
#include <osApiWrappers/tls.h>

#include <pthread.h>
#include <stdlib.h>

static_assert(sizeof(pthread_key_t) <= sizeof(int), "a key must fit the engine's 32-bit key variable");

extern "C" bool osapi_tls_key_init(int *key, bool free_on_exit)
{
  if (*key != -1) return true;
  pthread_key_t k;
  if (pthread_key_create(&k, free_on_exit ? &free : nullptr) != 0)
  {
    *key = -1;
    return false;
  }
  *key = (int)k;
  return true;
}

extern "C" int osapi_tls_key_term(int *key)
{
  if (*key == -1) return -1;
  int r = pthread_key_delete((pthread_key_t)*key);
  *key = -1;
  return r;
}

extern "C" int osapi_tls_set(int key, void *value)
{
  if (key == -1) return 0;
  return pthread_setspecific((pthread_key_t)key, value);
}

extern "C" void *osapi_tls_get(int key)
{
  if (key == -1) return nullptr;
  return pthread_getspecific((pthread_key_t)key);
}
