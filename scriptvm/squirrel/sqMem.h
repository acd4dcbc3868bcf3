// The machine's memory functions. Every allocation of the script machine goes
// through them, on the engine allocator held in zarvo_sq_allocator, and they
// keep the machine's own usage counters.
#pragma once

#include <squirrel.h>
#include <stdint.h>

class IMemAlloc;

extern IMemAlloc *zarvo_sq_allocator;

// Bytes in use (as the allocator sizes blocks), its high-water mark, live
// blocks and their high-water mark. Written only by the functions below.
extern uint32_t sqmem_used, sqmem_used_max, sqmem_cur_ptrs, sqmem_max_ptrs;

void *sq_vm_malloc(SQUnsignedInteger size);
void *sq_vm_realloc(void *p, SQUnsignedInteger oldsize, SQUnsignedInteger size);
void sq_vm_free(void *p, SQUnsignedInteger size);

// The byte size of `count` records of `each` bytes after a header of `head`
// bytes. A size beyond the address space saturates, so that the allocation
// fails (and ends the process) instead of wrapping to a small block.
inline SQUnsignedInteger sq_block_size(SQUnsignedInteger head, SQUnsignedInteger each, SQUnsignedInteger count)
{
  const SQUnsignedInteger maxSize = ~SQUnsignedInteger(0);
  if (each && count > (maxSize - head) / each) return maxSize;
  return head + each * count;
}
