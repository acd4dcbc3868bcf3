// sqvector: the machine's growable array over the VM memory functions.
// Appending to a full vector doubles its capacity (4 from empty); growing by
// resize reallocates to exactly the new size and fills with T(); shrinking
// destroys the surplus elements and keeps the capacity. Elements are moved
// bytewise by realloc, so T must not point into itself.
#pragma once

#include "sqMem.h"

#include <new>
#include <string.h>

template<typename T> class sqvector
{
public:
  sqvector() = default;
  sqvector(const sqvector &v) { copy(v); }
  sqvector &operator=(const sqvector &) = delete;
  ~sqvector() { destroyAll(); }

  void copy(const sqvector &v)
  {
    if (&v == this) return;
    resize(0);
    if (v._size > _allocated) _realloc(v._size);
    for (SQUnsignedInteger i = 0; i < v._size; i++) new (&_vals[i]) T(v._vals[i]);
    _size = v._size;
  }
  void reserve(SQUnsignedInteger n)
  {
    if (n > _allocated) _realloc(n);
  }
  void resize(SQUnsignedInteger n, const T &fill = T())
  {
    if (n > _allocated) _realloc(n);
    if (n > _size)
    {
      while (_size < n) new (&_vals[_size++]) T(fill);
    }
    else
    {
      for (SQUnsignedInteger i = n; i < _size; i++) _vals[i].~T();
      _size = n;
    }
  }
  T &push_back(const T &val = T())
  {
    if (_allocated <= _size) _realloc(_size ? _size * 2 : 4);
    return *(new (&_vals[_size++]) T(val));
  }
  void pop_back()
  {
    _size--;
    _vals[_size].~T();
  }
  void insert(SQUnsignedInteger idx, const T &val)
  {
    resize(_size + 1);
    for (SQUnsignedInteger i = _size - 1; i > idx; i--) _vals[i] = _vals[i - 1];
    _vals[idx] = val;
  }
  void remove(SQUnsignedInteger idx)
  {
    _vals[idx].~T();
    if (idx < _size - 1) memmove(static_cast<void *>(&_vals[idx]), &_vals[idx + 1], sizeof(T) * (_size - idx - 1));
    _size--;
  }
  // Gives back the storage above the size.
  void shrinktofit()
  {
    if (_size == _allocated) return;
    if (_size == 0)
    {
      sq_vm_free(_vals, _allocated * sizeof(T));
      _vals = nullptr;
      _allocated = 0;
      return;
    }
    _realloc(_size);
  }
  T &top() const { return _vals[_size - 1]; }
  T &back() const { return _vals[_size - 1]; }
  T &operator[](SQUnsignedInteger pos) const { return _vals[pos]; }
  SQUnsignedInteger size() const { return _size; }
  SQUnsignedInteger capacity() const { return _allocated; }
  bool empty() const { return _size == 0; }

  T *_vals = nullptr;

private:
  void _realloc(SQUnsignedInteger newsize)
  {
    _vals = static_cast<T *>(sq_vm_realloc(_vals, _allocated * sizeof(T), sq_block_size(0, sizeof(T), newsize)));
    _allocated = newsize;
  }
  void destroyAll()
  {
    if (_allocated)
    {
      for (SQUnsignedInteger i = 0; i < _size; i++) _vals[i].~T();
      sq_vm_free(_vals, _allocated * sizeof(T));
    }
    _vals = nullptr;
    _size = _allocated = 0;
  }
  SQUnsignedInteger _size = 0;
  SQUnsignedInteger _allocated = 0;
};
