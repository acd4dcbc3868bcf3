// The open-block stack of the framing streams: bound to tmpmem, grown to the
// next multiple of 8 entries when full, freed with the stream.
#pragma once

#include <stdlib.h>
#include <string.h>

template<typename T> class BlockStack
{
public:
  BlockStack() = default;
  BlockStack(const BlockStack &) = delete;
  BlockStack &operator=(const BlockStack &) = delete;
  ~BlockStack() { ::free(data); }

  long size() const { return count; }
  T &back() { return data[count - 1]; }
  void push(const T &v)
  {
    if (count == capacity)
    {
      capacity = (count + 8) / 8 * 8;
      data = (T *)::realloc((void *)data, capacity * sizeof(T));
      if (!data) abort();
    }
    data[count++] = v;
  }
  void pop() { count--; }

private:
  T *data = nullptr;
  long count = 0, capacity = 0;
};
