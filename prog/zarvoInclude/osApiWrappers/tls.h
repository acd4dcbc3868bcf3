// Thread-local keys. A key variable holds -1 while the key does not exist; its
// owner initialises it to -1.
#pragma once

extern "C"
{
  // True when the key exists or was created; with free_on_exit each thread's
  // value is released with free() when the thread ends. On failure the key is -1.
  bool osapi_tls_key_init(int *key, bool free_on_exit);
  // -1 when the key does not exist, else the deletion's result; the key becomes -1.
  int osapi_tls_key_term(int *key);
  // The store's result (0 on success); 0 as well when the key does not exist.
  int osapi_tls_set(int key, void *value);
  // The calling thread's value; null when the key does not exist or nothing was stored.
  void *osapi_tls_get(int key);
}
