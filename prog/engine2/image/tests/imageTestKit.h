// What the loader tests share: an allocator that counts what it hands out
// (and can refuse), an IAllocImg with a wide stride, and picture helpers.
#pragma once

#include <image/loadImageFactory.h>
#include <memory/memAlloc.h>

#include <testSupport/picture.h>

#include <stdint.h>
#include <string.h>
#include <vector>

// Forwards to tmpmem and counts; blocks above `limit` bytes are refused
// (null from both alloc and tryAlloc), as an exhausted heap would.
class CountingMem final : public IMemAlloc
{
public:
  int allocs = 0, frees = 0;
  size_t lastSize = 0, limit = SIZE_MAX;

  void destroy() override {}
  bool isEmpty() override { return allocs == frees; }
  size_t getSize(void *p) override { return tmpmem->getSize(p); }
  void *alloc(size_t n) override { return take(n); }
  void *tryAlloc(size_t n) override { return take(n); }
  void *allocAligned(size_t n, size_t align, void *&base) override { return tmpmem->allocAligned(n, align, base); }
  void shrink(void *p, size_t n) override { tmpmem->shrink(p, n); }
  bool expand(void *p, size_t n) override { return tmpmem->expand(p, n); }
  void *realloc(void *p, size_t n) override { return tmpmem->realloc(p, n); }
  void free(void *p) override
  {
    if (p) frees++;
    tmpmem->free(p);
  }

private:
  void *take(size_t n)
  {
    allocs++;
    lastSize = n;
    if (n > limit) return nullptr;
    return tmpmem->alloc(n);
  }
};

// Rows `stride` bytes apart in a buffer pre-filled with 0xEE, so that a test
// sees which bytes a loader touched.
class StrideAlloc final : public IAllocImg
{
public:
  explicit StrideAlloc(int pad_bytes) : pad(pad_bytes) {}
  void *allocImg32(int w_, int h_, TexPixel32 **out_data, int *out_stride) override
  {
    allocs++;
    w = w_, h = h_, stride = w_ * 4 + pad;
    buf.assign(size_t(stride) * h_, 0xEE);
    if (out_data) *out_data = (TexPixel32 *)buf.data();
    if (out_stride) *out_stride = stride;
    return this;
  }
  void finishImg32Fill(void *handle, TexPixel32 *data) override
  {
    finished++;
    finishedOk = handle == this && (uint8_t *)data == buf.data();
  }
  void freeImg32(void *) override { freed++; }
  const uint8_t *px(int x, int y) const { return &buf[size_t(y) * stride + size_t(x) * 4]; }

  int pad, w = 0, h = 0, stride = 0, allocs = 0, finished = 0, freed = 0;
  bool finishedOk = false;
  std::vector<uint8_t> buf;
};

// Pixel (x, y) of a TexImage32 as B, G, R, A bytes.
inline const uint8_t *px_of(const TexImage32 *im, int x, int y)
{
  return (const uint8_t *)&im->getPixels()[size_t(y) * im->w + x];
}

inline testsupport::Picture solid(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255)
{
  testsupport::Picture p(w, h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) p.set(x, y, r, g, b, a);
  return p;
}
