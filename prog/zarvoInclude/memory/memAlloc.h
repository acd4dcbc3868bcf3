// Allocator objects. Every container, string and data tree of the engine is
// bound to one of these; `alloc` never returns null (out of memory is fatal),
// so its callers need no check, while `tryAlloc` reports failure with null.
//
// All named allocators sit on the C library's heap and share one set of
// statistics, so a block from any of them may be freed, sized or resized
// through any other or through memfree_anywhere.
#pragma once

#include <stddef.h>
#include <stdint.h>

class IMemAlloc
{
public:
  virtual void destroy() = 0;
  virtual bool isEmpty() = 0;
  virtual size_t getSize(void *p) = 0;
  virtual void *alloc(size_t n) = 0;
  virtual void *tryAlloc(size_t n) = 0;
  // Returns an address aligned to `align`; `base` receives the pointer to free later.
  virtual void *allocAligned(size_t n, size_t align, void *&base) = 0;
  virtual void shrink(void *p, size_t n) = 0;
  virtual bool expand(void *p, size_t n) = 0;
  virtual void *realloc(void *p, size_t n) = 0;
  virtual void free(void *p) = 0;

protected:
  // Allocators are released with destroy(), never deleted.
  ~IMemAlloc() = default;
};

// The allocator over malloc/free. Instances hold no state of their own.
class StdDlmallocAllocator final : public IMemAlloc
{
public:
  constexpr StdDlmallocAllocator() = default;

  void destroy() override;
  bool isEmpty() override { return false; }
  size_t getSize(void *p) override;
  void *alloc(size_t n) override;
  void *tryAlloc(size_t n) override;
  void *allocAligned(size_t n, size_t align, void *&base) override;
  void shrink(void *p, size_t n) override;
  bool expand(void *p, size_t n) override;
  void *realloc(void *p, size_t n) override;
  void free(void *p) override;

  // Logs the statistics report ("on mem finished: %s") before the fatal error.
  static void dumpUsedMem();
};

// The named allocators; they differ only in identity. defaultmem is tmpmem.
extern IMemAlloc *stdmem, *tmpmem, *inimem, *midmem, *strmem, *uimem, *globmem, *scriptmem, *defaultmem;

class LimitedBufferWriter;

// Asked with the requested size when the heap is exhausted; true means memory
// was released and the allocation is tried again.
extern bool (*zgs_on_out_of_memory)(size_t size);
// Appends driver memory figures to the statistics report.
extern void (*d3d_dump_memory_stat)(LimitedBufferWriter &writer);

void memfree_anywhere(void *p);
void *memalloc_default(size_t n);
void memfree_default(void *p);
void *memrealloc_default(void *p, size_t n);
void *memcalloc_default(size_t a, size_t b);
void *memalloc_aligned_default(size_t align, size_t n);
char *str_dup(const char *s, IMemAlloc *a);
void memset_dw(void *p, int value, intptr_t count);

// Counts up (true) or down (false); the first true creates the allocator lock
// "dlmalloc", which is never removed.
void set_memory_thread_safe(bool on);
// Writes the "--- Mem stats ---" report into buf (at most len bytes, terminated).
void get_memory_stats(char *buf, int len);

size_t get_memory_committed();
size_t get_memory_committed_max();
size_t get_phys_mem_used();
size_t get_max_mem_used();
void protect_all_commited_mem();
// Memory protection is not available on this platform: each is a failed check.
void enable_protectable_alloc(bool on);
void protect_all_protectable_mem(bool on);
void protect_mem(void *p, bool on);

// Points the names at their objects; safe to call any number of times.
void zarvo_force_init_memmgr();

namespace zarvo_memory_stat
{
// malloc + free + realloc calls.
uint64_t get_malloc_call_count();
int get_memchunk_count(bool = false);
size_t get_memory_allocated(bool = false);
} // namespace zarvo_memory_stat

// The raw figures behind the report, for tests and tools.
struct ZarMemStatSnapshot
{
  uint64_t mallocCalls, freeCalls, bytesMax, bytesNow;
  int reallocCalls, blocksNow, blocksMax;
};
ZarMemStatSnapshot zar_get_mem_stat_snapshot();

// Heap debugging is not available over the C library heap.
namespace ZarDbgMem
{
const char *get_ptr_allocation_call_stack(void *p);
bool check_ptr(void *p, int *err = nullptr);
bool check_memory(bool = false);
void next_generation();
void dump_all_used_ptrs(bool = false);
void dump_leaks(bool = false);
void enable_thorough_checks(bool = false);
void dump_raw_heap(const char * = nullptr);
} // namespace ZarDbgMem
