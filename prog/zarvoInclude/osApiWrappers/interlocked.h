// Interlocked helpers on 32-bit integers and pointers. Read-modify-write
// operations are sequentially consistent.
#pragma once

inline int interlocked_increment(volatile int &v)
{
  return __atomic_add_fetch(&v, 1, __ATOMIC_SEQ_CST);
}
inline int interlocked_decrement(volatile int &v)
{
  return __atomic_sub_fetch(&v, 1, __ATOMIC_SEQ_CST);
}
// Returns the new value.
inline int interlocked_add(volatile int &v, int n)
{
  return __atomic_add_fetch(&v, n, __ATOMIC_SEQ_CST);
}
// Stores new_value when v equals comparand; returns the previous value.
inline int interlocked_compare_exchange(volatile int &v, int new_value, int comparand)
{
  __atomic_compare_exchange_n(&v, &comparand, new_value, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}
template<typename T> inline T *interlocked_compare_exchange_ptr(T *volatile &p, T *new_value, T *comparand)
{
  __atomic_compare_exchange_n(&p, &comparand, new_value, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}
template<typename T> inline T *interlocked_exchange_ptr(T *volatile &p, T *value)
{
  return __atomic_exchange_n(&p, value, __ATOMIC_SEQ_CST);
}
inline int interlocked_acquire_load(const volatile int &v)
{
  return __atomic_load_n(&v, __ATOMIC_ACQUIRE);
}
inline void interlocked_release_store(volatile int &v, int value)
{
  __atomic_store_n(&v, value, __ATOMIC_RELEASE);
}
