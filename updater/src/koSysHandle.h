// KoSysHandle: an owning handle of a system resource (a C FILE, a libzip
// entry) that closes what it holds when it is destroyed or given a new value.
// The closer is a type, so a handle costs one pointer.
#pragma once

#include <stdio.h>
#include <utility>

template<class T, class Close> class KoSysHandle
{
public:
  KoSysHandle() = default;
  explicit KoSysHandle(T value) : value(value) {}
  ~KoSysHandle() { reset(); }
  KoSysHandle(const KoSysHandle &) = delete;
  KoSysHandle &operator=(const KoSysHandle &) = delete;
  KoSysHandle(KoSysHandle &&other) noexcept : value(std::exchange(other.value, T())) {}
  KoSysHandle &operator=(KoSysHandle &&other) noexcept
  {
    if (this != &other) reset(std::exchange(other.value, T()));
    return *this;
  }

  // Closes what was held (when anything) and takes the new value.
  void reset(T next = T())
  {
    if (value) Close()(value);
    value = next;
  }
  // Gives the value up without closing it.
  T release() { return std::exchange(value, T()); }
  T get() const { return value; }
  explicit operator bool() const { return value != T(); }

private:
  T value = T();
};

struct KoFClose
{
  void operator()(FILE *f) const { fclose(f); }
};

using KoFileHandle = KoSysHandle<FILE *, KoFClose>;
