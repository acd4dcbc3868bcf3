// Region allocator: bump allocation in midmem regions, freed only as a whole.
#include <memory/regionMemAlloc.h>

// Serves blocks by advancing a used count through a chain of regions and appends a region when
// none has room. Each request walks from the head, so a small block can still fill space left in
// an earlier region.
RegionMemPool *RegionMemPool::create(size_t size)
{
  RegionMemPool *r = (RegionMemPool *)midmem->tryAlloc(size + sizeof(RegionMemPool));
  if (r) r->next = nullptr, r->used = 0;
  return r;
}

void RegionMemPool::freeChain(RegionMemPool *first)
{
  for (RegionMemPool *n; first; first = n)
  {
    // The link lives inside the region about to be freed, so it is read first.
    n = first->next;
    midmem->free(first);
  }
}

void *RegionMemPool::alloc(RegionMemPool *first, size_t size, size_t align, size_t minRegionSize)
{
  if (!size || !first) return nullptr;
  if (align < 1) align = 1;
  for (RegionMemPool *r = first;;)
  {
    uintptr_t base = (uintptr_t)r->data();
    // Rounds the address, not the offset: base 1000, used 10, align 16 gives 1024, so ofs is 24.
    uintptr_t at = (base + r->used + align - 1) / align * align;
    size_t ofs = at - base;
    if (ofs + size <= r->capacity())
    {
      r->used = ofs + size;
      return r->data() + ofs;
    }
    if (!r->next)
    {
      // The added align covers the worst padding, align - 1.
      size_t want = size + align > minRegionSize ? size + align : minRegionSize;
      if (!(r->next = create(want))) return nullptr;
    }
    r = r->next;
  }
}

RegionMemAlloc::RegionMemAlloc(size_t first_region_size, int align) : alignment(align)
{
  if (first_region_size) firstRegion = RegionMemPool::create(first_region_size);
}

void RegionMemAlloc::destroy()
{
  RegionMemPool::freeChain(firstRegion);
  // With no first region, later allocations return null instead of touching freed memory.
  firstRegion = nullptr;
  lastBlock = nullptr;
  lastSize = 0;
}

bool RegionMemAlloc::isEmpty()
{
  for (RegionMemPool *r = firstRegion; r; r = r->next)
    if (r->used) return false;
  return true;
}

void *RegionMemAlloc::alloc(size_t n)
{
  void *p = n && firstRegion ? RegionMemPool::alloc(firstRegion, n, (size_t)alignment, 0x4000) : nullptr;
  lastBlock = p;
  lastSize = p ? n : 0;
  return p;
}

void *RegionMemAlloc::allocAligned(size_t n, size_t align, void *&base)
{
  // Callers can raise the allocator's alignment, not lower it: 4 against 16 gives 16.
  size_t a = align > (size_t)alignment ? align : (size_t)alignment;
  void *p = n && firstRegion ? RegionMemPool::alloc(firstRegion, n, a, 0x4000) : nullptr;
  lastBlock = base = p;
  lastSize = p ? n : 0;
  return p;
}
