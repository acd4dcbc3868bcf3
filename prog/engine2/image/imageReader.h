// A read-ahead buffer over an IGenLoad for the image readers, which take
// their input a byte or a packet at a time. It never throws: a short read or
// a failed seek shows in the counts it returns. Reading ahead leaves the
// stream up to one buffer past the image.
#pragma once

#include <ioSys/genIo.h>

#include <stdint.h>
#include <string.h>

class ImageReader
{
public:
  explicit ImageReader(IGenLoad &c) : crd(c) {}

  // Up to n bytes into dst; the count read.
  int read(void *dst, int n)
  {
    uint8_t *d = (uint8_t *)dst;
    int got = take(d, n);
    if (got < n && n - got >= (int)sizeof(buf))
    {
      // A large read goes straight into the destination.
      while (got < n)
      {
        int r = crd.tryRead(d + got, n - got);
        if (r <= 0) break;
        got += r;
      }
      return got;
    }
    while (got < n && refill()) got += take(d + got, n - got);
    return got;
  }
  bool readAll(void *dst, int n) { return read(dst, n) == n; }
  // The next n bytes in place when the buffer holds them (consumed), else null.
  const uint8_t *take_in_place(int n)
  {
    if (end - pos < n) return nullptr;
    const uint8_t *p = buf + pos;
    pos += n;
    return p;
  }
  // -1 at the end of the data.
  int getByte()
  {
    if (pos == end && !refill()) return -1;
    return buf[pos++];
  }
  // Skips n bytes (n may be beyond int: such a skip fails).
  bool skip(int64_t n)
  {
    if (n <= end - pos)
    {
      pos += (int)n;
      return true;
    }
    n -= end - pos;
    pos = end = 0;
    if (n > INT32_MAX) return false;
    try
    {
      crd.seekrel((int)n);
    }
    catch (const IGenLoad::LoadException &)
    {
      return false;
    }
    return true;
  }

private:
  int take(uint8_t *d, int n)
  {
    int k = end - pos < n ? end - pos : n;
    memcpy(d, buf + pos, (size_t)k);
    pos += k;
    return k;
  }
  bool refill()
  {
    pos = end = 0;
    int r = crd.tryRead(buf, (int)sizeof(buf));
    if (r <= 0) return false;
    end = r;
    return true;
  }

  IGenLoad &crd;
  int pos = 0, end = 0;
  uint8_t buf[16384];
};
