// What the image loader targets share: an allocator and an IAllocImg that
// refuse images above a few megapixels, as an exhausted heap would, so that a
// small input declaring a huge image tests the refusal path instead of the
// fuzzer's memory limit; and a check that a returned image is whole.
#pragma once

#include "fuzzTarget.h"

#include <image/loadImageFactory.h>
#include <memory/memAlloc.h>

namespace zfuzz
{
constexpr size_t IMAGE_LIMIT = 16u << 20;

class CappedMem final : public IMemAlloc
{
public:
  void destroy() override {}
  bool isEmpty() override { return true; }
  size_t getSize(void *p) override { return tmpmem->getSize(p); }
  void *alloc(size_t n) override { return n > IMAGE_LIMIT ? nullptr : tmpmem->alloc(n); }
  void *tryAlloc(size_t n) override { return n > IMAGE_LIMIT ? nullptr : tmpmem->tryAlloc(n); }
  void *allocAligned(size_t n, size_t align, void *&base) override { return tmpmem->allocAligned(n, align, base); }
  void shrink(void *p, size_t n) override { tmpmem->shrink(p, n); }
  bool expand(void *p, size_t n) override { return tmpmem->expand(p, n); }
  void *realloc(void *p, size_t n) override { return tmpmem->realloc(p, n); }
  void free(void *p) override { tmpmem->free(p); }
};

class CappedAlloc final : public IAllocImg
{
public:
  void *allocImg32(int w, int h, TexPixel32 **out_data, int *out_stride) override
  {
    if (w <= 0 || h <= 0 || size_t(w) * size_t(h) * 4 > IMAGE_LIMIT) return nullptr;
    live++;
    return inner.allocImg32(w, h, out_data, out_stride);
  }
  void finishImg32Fill(void *, TexPixel32 *) override { finished++; }
  void freeImg32(void *h) override
  {
    live--;
    inner.freeImg32(h);
  }
  int live = 0, finished = 0;
  TexImage32Alloc inner{tmpmem};
};

// Reads every pixel, so a short block shows up under ASan.
inline unsigned touch_pixels(const TexImage32 *im)
{
  if (im->w <= 0 || im->h <= 0) fail("an image without pixels");
  unsigned sum = 0;
  const TexPixel32 *p = im->getPixels();
  for (size_t i = 0, n = size_t(im->w) * im->h; i < n; i++) sum += p[i].u;
  return sum;
}
} // namespace zfuzz
