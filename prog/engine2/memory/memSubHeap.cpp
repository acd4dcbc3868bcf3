// The sub-heap table: ranges of address space whose blocks a sub-allocator
// hands out, looked up by memfree_anywhere for every block it frees.
#include <memory/memSubHeap.h>
#include <kernel/assertion.h>
#include <kernel/fatal.h>

#include <atomic>
#include <pthread.h>
#include <stdint.h>

namespace
{
constexpr auto RLX = std::memory_order_relaxed;

// The ranges, sorted by start, in a table of fixed size so that it never
// moves: memfree_anywhere reads it without a lock, as a sequence lock's
// reader (an odd count: a writer is at work; a count that moved: read
// again). Writers take the mutex. The GUI's object slabs come in runs of up
// to 256 KiB each, so the table holds far more objects than a GUI makes.
// Without any range a lookup reads one word.
enum
{
  SUB_HEAP_MAX = 4096
};
struct SubHeap
{
  std::atomic<uintptr_t> begin, end;
  std::atomic<void (*)(void *)> freeBlock;
};
SubHeap sub_heaps[SUB_HEAP_MAX];
std::atomic<int> sub_heap_count{0};
std::atomic<uint32_t> sub_heap_seq{0};
pthread_mutex_t sub_heap_lock = PTHREAD_MUTEX_INITIALIZER;

// The first range that ends after a, of n.
int sub_heap_after(uintptr_t a, int n)
{
  int lo = 0, hi = n;
  while (lo < hi)
  {
    int mid = (lo + hi) / 2;
    if (sub_heaps[mid].end.load(RLX) <= a)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

void sub_heap_copy(int to, int from)
{
  sub_heaps[to].begin.store(sub_heaps[from].begin.load(RLX), RLX);
  sub_heaps[to].end.store(sub_heaps[from].end.load(RLX), RLX);
  sub_heaps[to].freeBlock.store(sub_heaps[from].freeBlock.load(RLX), RLX);
}

// Under the lock: readers see the table as before or as after.
struct SubHeapWrite
{
  uint32_t seq = sub_heap_seq.load(RLX);
  SubHeapWrite()
  {
    sub_heap_seq.store(seq + 1, RLX);
    std::atomic_thread_fence(std::memory_order_release);
  }
  ~SubHeapWrite() { sub_heap_seq.store(seq + 2, std::memory_order_release); }
};

void (*sub_heap_find(uintptr_t p))(void *)
{
  for (;;)
  {
    const uint32_t seq = sub_heap_seq.load(std::memory_order_acquire);
    if (seq & 1) continue;
    const int n = sub_heap_count.load(RLX);
    const int at = sub_heap_after(p, n);
    void (*owner)(void *) = nullptr;
    if (at < n && sub_heaps[at].begin.load(RLX) <= p) owner = sub_heaps[at].freeBlock.load(RLX);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (sub_heap_seq.load(RLX) == seq) return owner;
  }
}
} // namespace

void mem_add_sub_heap(void *begin, size_t size, void (*free_block)(void *p))
{
  const uintptr_t b = (uintptr_t)begin;
  pthread_mutex_lock(&sub_heap_lock);
  const int n = sub_heap_count.load(RLX);
  const int at = sub_heap_after(b, n);
  if (at < n && sub_heaps[at].begin.load(RLX) < b + size)
  {
    pthread_mutex_unlock(&sub_heap_lock);
    ZAR_ASSERTF_FAIL("!overlap", "sub-heap %p+%u overlaps another", begin, (uint64_t)size);
    return;
  }
  if (n == SUB_HEAP_MAX)
  {
    pthread_mutex_unlock(&sub_heap_lock);
    ZAR_FATAL("Not enough memory: more than %d sub-heaps", (int)SUB_HEAP_MAX);
    return;
  }
  {
    SubHeapWrite w;
    for (int i = n; i > at; i--) sub_heap_copy(i, i - 1);
    sub_heaps[at].begin.store(b, RLX);
    sub_heaps[at].end.store(b + size, RLX);
    sub_heaps[at].freeBlock.store(free_block, RLX);
    sub_heap_count.store(n + 1, RLX);
  }
  pthread_mutex_unlock(&sub_heap_lock);
}

void mem_remove_sub_heap(void *begin)
{
  const uintptr_t b = (uintptr_t)begin;
  pthread_mutex_lock(&sub_heap_lock);
  const int n = sub_heap_count.load(RLX);
  const int at = sub_heap_after(b, n);
  const bool found = at < n && sub_heaps[at].begin.load(RLX) == b;
  if (found)
  {
    SubHeapWrite w;
    for (int i = at; i < n - 1; i++) sub_heap_copy(i, i + 1);
    sub_heap_count.store(n - 1, RLX);
  }
  pthread_mutex_unlock(&sub_heap_lock);
  if (!found) ZAR_ASSERTF_FAIL("found", "no sub-heap starts at %p", begin);
}

void (*mem_sub_heap_owner(const void *p))(void *)
{
  if (!p || !sub_heap_count.load(RLX)) return nullptr;
  return sub_heap_find((uintptr_t)p);
}
