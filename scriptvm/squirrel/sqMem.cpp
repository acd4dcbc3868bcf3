// VM memory functions over the engine's script allocator.
#include "sqMem.h"

#include <memory/memAlloc.h>

namespace
{
IMemAlloc *sq_initial_allocator()
{
  // The memory manager names its allocators during its own static set-up;
  // forcing it here makes the order of static initialisers irrelevant.
  zarvo_force_init_memmgr();
  return scriptmem;
}

inline void sq_count_block(uint32_t bytes, bool newBlock)
{
  sqmem_used += bytes;
  if (sqmem_used > sqmem_used_max) sqmem_used_max = sqmem_used;
  if (newBlock)
  {
    sqmem_cur_ptrs++;
    if (sqmem_cur_ptrs > sqmem_max_ptrs) sqmem_max_ptrs = sqmem_cur_ptrs;
  }
}
} // namespace

uint32_t sqmem_used = 0, sqmem_used_max = 0, sqmem_cur_ptrs = 0, sqmem_max_ptrs = 0;
IMemAlloc *zarvo_sq_allocator = sq_initial_allocator();

void *sq_vm_malloc(SQUnsignedInteger size)
{
  void *p = zarvo_sq_allocator->alloc(size);
  sq_count_block(uint32_t(zarvo_sq_allocator->getSize(p)), true);
  return p;
}

void *sq_vm_realloc(void *p, SQUnsignedInteger, SQUnsignedInteger size)
{
  uint32_t oldBytes = p ? uint32_t(zarvo_sq_allocator->getSize(p)) : 0;
  void *np = zarvo_sq_allocator->realloc(p, size);
  sqmem_used -= oldBytes;
  if (size != 0)
  {
    sq_count_block(uint32_t(zarvo_sq_allocator->getSize(np)), p == nullptr);
  }
  else if (p)
    sqmem_cur_ptrs--;
  return np;
}

void sq_vm_free(void *p, SQUnsignedInteger)
{
  if (!p) return;
  sqmem_used -= uint32_t(zarvo_sq_allocator->getSize(p));
  sqmem_cur_ptrs--;
  zarvo_sq_allocator->free(p);
}
