// A region (arena) allocator: memory is handed out by bumping an offset in
// regions taken from midmem and only ever returned with the regions. Each
// region is one midmem block: a 16-byte header {next, used} and the data.
#pragma once

#include <memory/memAlloc.h>

struct RegionMemPool
{
  RegionMemPool *next;
  uint64_t used;

  char *data() { return (char *)(this + 1); }
  // What midmem reports for the block, less the header.
  size_t capacity() { return midmem->getSize(this) - sizeof(RegionMemPool); }

  // A new region with room for at least `size` bytes, or null.
  static RegionMemPool *create(size_t size);
  // Frees a region and every one after it.
  static void freeChain(RegionMemPool *first);
  // `size` bytes aligned to `align` from the first region with room, adding a
  // region of at least `minRegionSize` bytes when none has; null for 0 bytes
  // or when midmem has no new region to give.
  static void *alloc(RegionMemPool *first, size_t size, size_t align, size_t minRegionSize);
};

class RegionMemAlloc final : public IMemAlloc
{
public:
  // Takes a first region of `first_region_size` bytes (none for 0).
  explicit RegionMemAlloc(size_t first_region_size = 0x4000, int align = 16);
  RegionMemAlloc(const RegionMemAlloc &) = delete;
  RegionMemAlloc &operator=(const RegionMemAlloc &) = delete;
  ~RegionMemAlloc() { destroy(); }

  // Releases every region; nothing can be allocated afterwards.
  void destroy() override;
  // True while nothing has been handed out.
  bool isEmpty() override;
  size_t getSize(void *p) override { return p && p == lastBlock ? lastSize : 0; }
  void *alloc(size_t n) override;
  void *tryAlloc(size_t n) override { return alloc(n); }
  void *allocAligned(size_t n, size_t align, void *&base) override;
  void shrink(void *, size_t) override {}
  bool expand(void *p, size_t n) override { return p && p == lastBlock && n <= lastSize; }
  // Only the last block, and only to a size it already has.
  void *realloc(void *p, size_t n) override { return p && p == lastBlock && n <= lastSize ? p : nullptr; }
  void free(void *) override {}

  RegionMemPool *firstRegion = nullptr;
  void *lastBlock = nullptr;
  uint64_t lastSize = 0;
  int alignment;
};
