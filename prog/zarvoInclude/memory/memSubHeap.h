// Sub-heaps: a sub-allocator that carves its own blocks out of a block of a
// named allocator registers the range, and memfree_anywhere hands a block
// inside it back to that sub-allocator instead of the heap.
#pragma once

#include <stddef.h>

// Blocks inside [begin, begin + size) go to free_block. Ranges never
// overlap; any thread.
void mem_add_sub_heap(void *begin, size_t size, void (*free_block)(void *p));
void mem_remove_sub_heap(void *begin);
// The free function of the sub-heap that holds p; null for any other block.
void (*mem_sub_heap_owner(const void *p))(void *);
