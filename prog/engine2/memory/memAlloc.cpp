// The allocators over the C library heap, their shared statistics, the
// out-of-memory policy and the C-style entry points.
//
// Statistics are kept per thread so that counting costs no shared cache line
// on the hot path: each thread owns a shard (calls, bytes and blocks it added
// or removed) that only it writes; readers add the shards up under the
// registry lock. The sums are exact. The high-water marks follow a published
// total that each thread brings up to date whenever its own unpublished change
// exceeds PUBLISH_BYTES or PUBLISH_BLOCKS, and that every report refreshes,
// so a maximum may miss a short peak by at most that much per thread.
//
// On glibc's own heap each thread also keeps a small cache of the blocks it
// freed, by exact chunk size (up to CACHE_MAX_CHUNK bytes, CACHE_DEPTH blocks
// a size, CACHE_BYTES in all), and hands them out again before asking
// malloc. A cached block counts as freed and, handed out again, as a new
// block of the size malloc would have given, so the statistics stay exact.
// The cache goes back to the heap when its thread ends or an allocation
// fails; under an interposed heap (a sanitizer) there is none.
#include <memory/memAlloc.h>
#include <memory/memSubHeap.h>
#include <memory/limitedBufferWriter.h>
#include <osApiWrappers/critSec.h>
#include <kernel/assertion.h>
#include <kernel/fatal.h>
#include <kernel/log.h>
#include <util/zarvoSafeArg.h>

#include <atomic>
#include <dlfcn.h>
#include <malloc.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

namespace
{
enum : int64_t
{
  PUBLISH_BYTES = 256 << 10,
  PUBLISH_BLOCKS = 256,
};

constexpr auto RLX = std::memory_order_relaxed;
#define MEM_HOT inline __attribute__((always_inline))

struct alignas(64) Shard
{
  std::atomic<uint64_t> mallocCalls{0}, freeCalls{0};
  std::atomic<int64_t> reallocCalls{0};
  std::atomic<int64_t> bytes{0}, blocks{0};
  int64_t pubBytes = 0, pubBlocks = 0; // parts of bytes/blocks already in the published totals
  Shard *next = nullptr;
  // 0: not registered yet, 1: live in the registry, 2: folded into `retired` at thread exit.
  int state = 0;
};

// Totals of exited threads, and the published running totals behind the maxima.
struct Globals
{
  std::atomic<uint64_t> mallocCalls{0}, freeCalls{0};
  std::atomic<int64_t> reallocCalls{0}, bytes{0}, blocks{0};
  std::atomic<int64_t> pubBytes{0}, pubBlocks{0};
  std::atomic<int64_t> bytesMax{0}, blocksMax{0};
};

constinit Globals g;
// Initial-exec: the shard is reached with one register-relative load, not a call.
constinit thread_local Shard tls_shard __attribute__((tls_model("initial-exec")));
Shard *registry_head = nullptr;
pthread_mutex_t registry_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_key_t exit_key;
pthread_once_t exit_key_once = PTHREAD_ONCE_INIT;

inline void raise_max(std::atomic<int64_t> &m, int64_t v)
{
  int64_t cur = m.load(RLX);
  while (v > cur && !m.compare_exchange_weak(cur, v, RLX))
  {
  }
}

__attribute__((noinline)) void publish(Shard &s)
{
  int64_t b = s.bytes.load(RLX), k = s.blocks.load(RLX);
  raise_max(g.bytesMax, g.pubBytes.fetch_add(b - s.pubBytes, RLX) + (b - s.pubBytes));
  raise_max(g.blocksMax, g.pubBlocks.fetch_add(k - s.pubBlocks, RLX) + (k - s.pubBlocks));
  s.pubBytes = b;
  s.pubBlocks = k;
}

void cache_close();

void on_thread_exit(void *p)
{
  // Blocks this thread kept go back to the heap; whatever it frees later goes straight there.
  cache_close();
  Shard &s = *(Shard *)p;
  pthread_mutex_lock(&registry_lock);
  publish(s);
  g.mallocCalls.fetch_add(s.mallocCalls.load(RLX), RLX);
  g.freeCalls.fetch_add(s.freeCalls.load(RLX), RLX);
  g.reallocCalls.fetch_add(s.reallocCalls.load(RLX), RLX);
  g.bytes.fetch_add(s.bytes.load(RLX), RLX);
  g.blocks.fetch_add(s.blocks.load(RLX), RLX);
  for (Shard **pp = &registry_head; *pp; pp = &(*pp)->next)
    if (*pp == &s)
    {
      *pp = s.next;
      break;
    }
  s.state = 2;
  pthread_mutex_unlock(&registry_lock);
}

void make_exit_key()
{
  pthread_key_create(&exit_key, on_thread_exit);
}

// After the thread's shard was folded (destructors of other thread-exit hooks
// may still free memory) there is no shard: counting goes straight to the totals.
__attribute__((noinline)) Shard *register_shard()
{
  Shard &s = tls_shard;
  if (s.state == 2) return nullptr;
  pthread_once(&exit_key_once, make_exit_key);
  pthread_mutex_lock(&registry_lock);
  s.next = registry_head;
  registry_head = &s;
  s.state = 1;
  pthread_mutex_unlock(&registry_lock);
  pthread_setspecific(exit_key, &s);
  return &s;
}

MEM_HOT Shard *shard()
{
  Shard &s = tls_shard;
  if (s.state == 1) [[likely]]
    return &s;
  return register_shard();
}

// Only the owner writes its shard, so a load and a store are enough.
MEM_HOT void bump(std::atomic<uint64_t> &c, uint64_t d = 1)
{
  c.store(c.load(RLX) + d, RLX);
}
MEM_HOT void bump(std::atomic<int64_t> &c, int64_t d)
{
  c.store(c.load(RLX) + d, RLX);
}

MEM_HOT void after_change(Shard &s)
{
  int64_t db = s.bytes.load(RLX) - s.pubBytes, dk = s.blocks.load(RLX) - s.pubBlocks;
  if (db > PUBLISH_BYTES || db < -PUBLISH_BYTES || dk > PUBLISH_BLOCKS || dk < -PUBLISH_BLOCKS) [[unlikely]]
    publish(s);
}

MEM_HOT void count_block(Shard *s, size_t sz, int64_t sign)
{
  if (s) [[likely]]
  {
    bump(s->bytes, sign * (int64_t)sz);
    bump(s->blocks, sign);
    after_change(*s);
  }
  else
  {
    g.bytes.fetch_add(sign * (int64_t)sz, RLX);
    g.blocks.fetch_add(sign, RLX);
    raise_max(g.bytesMax, g.pubBytes.fetch_add(sign * (int64_t)sz, RLX) + sign * (int64_t)sz);
    raise_max(g.blocksMax, g.pubBlocks.fetch_add(sign, RLX) + sign);
  }
}

// --- The per-thread cache of freed blocks --------------------------------------------

enum : size_t
{
  CACHE_MAX_CHUNK = 1040, // chunk sizes 32..1040 in steps of 16: requests up to 1032 bytes
  CACHE_CLASSES = CACHE_MAX_CHUNK / 16 - 1,
  CACHE_DEPTH = 16,
  CACHE_BYTES = 64 << 10,
};

struct FreeCache
{
  void *head[CACHE_CLASSES] = {}; // each block's first word links to the next of its size
  uint8_t count[CACHE_CLASSES] = {};
  uint32_t bytes = 0;  // chunk bytes held
  bool closed = false; // the thread has ended: nothing more is kept
};
constinit thread_local FreeCache tls_cache __attribute__((tls_model("initial-exec")));

// Set at start-up once glibc's heap is known to give the chunk sizes below.
bool cache_on = false;

// The chunk glibc carves for a request: the size word added, 16-aligned, at least 32.
MEM_HOT size_t chunk_for_request(size_t n)
{
  return n + 8 + 15 < 32 ? 32 : (n + 8 + 15) & ~size_t(15);
}

MEM_HOT void *cache_take(size_t n, size_t &usable)
{
  if (!cache_on || n > CACHE_MAX_CHUNK - 8) return nullptr;
  const size_t c = chunk_for_request(n);
  FreeCache &fc = tls_cache;
  const size_t k = c / 16 - 2;
  void *p = fc.head[k];
  if (!p) return nullptr;
  fc.head[k] = *(void **)p;
  ((void **)p)[1] = nullptr;
  fc.count[k]--;
  fc.bytes -= (uint32_t)c;
  usable = c - 8;
  return p;
}

// A block freed twice would be handed out twice: glibc's heap stops the
// process on one it notices, and so does the cache. A kept block's second
// word names the cache; only a block that carries the mark is looked for.
__attribute__((noinline)) void check_not_kept(void *p, size_t k)
{
  for (void *q = tls_cache.head[k]; q; q = *(void **)q)
    if (q == p) ZAR_FATAL("free(): double free of %p", p);
}

// Keeps a freed block whose chunk header is h; false when it goes back to the heap.
MEM_HOT bool cache_put(void *p, size_t h)
{
  const size_t c = h & ~size_t(7);
  if ((h & 2) || c > CACHE_MAX_CHUNK) return false;
  FreeCache &fc = tls_cache;
  const size_t k = c / 16 - 2;
  void **w = (void **)p;
  if (w[1] == &fc) [[unlikely]]
    check_not_kept(p, k);
  if (fc.count[k] >= CACHE_DEPTH || fc.bytes + c > CACHE_BYTES || fc.closed) return false;
  w[0] = fc.head[k];
  w[1] = &fc;
  fc.head[k] = p;
  fc.count[k]++;
  fc.bytes += (uint32_t)c;
  return true;
}

// Gives every cached block of this thread back to the heap.
__attribute__((noinline)) void cache_flush()
{
  FreeCache &fc = tls_cache;
  for (size_t k = 0; k < CACHE_CLASSES; k++)
  {
    for (void *p = fc.head[k]; p;)
    {
      void *next = *(void **)p;
      ::free(p);
      p = next;
    }
    fc.head[k] = nullptr;
    fc.count[k] = 0;
  }
  fc.bytes = 0;
}

void cache_close()
{
  tls_cache.closed = true;
  cache_flush();
}

MEM_HOT void count_malloc_sized(size_t usable)
{
  Shard *s = shard();
  if (s) [[likely]]
    bump(s->mallocCalls);
  else
    g.mallocCalls.fetch_add(1, RLX);
  count_block(s, usable, 1);
}

// glibc keeps a live block's chunk size in the word before it, its low three
// bits flags (2: the chunk is mapped on its own). malloc_usable_size derives
// the same answer from it but also reads the next chunk's header, which is
// most of what counting costs. The header is read directly only where the
// heap is glibc's own (not interposed, as by a sanitizer) and agrees with
// malloc_usable_size on probe blocks of every kind.
bool glibc_heap = false;

// The word before the block: outside the block as the compiler sees it.
inline size_t chunk_header(const void *p)
{
  return *(const size_t *)((uintptr_t)p - sizeof(size_t));
}

__attribute__((constructor)) void detect_glibc_heap()
{
  Dl_info info{};
  void *m = dlsym(RTLD_DEFAULT, "malloc");
  if (!m || !dladdr(m, &info) || !info.dli_fname || !strstr(info.dli_fname, "libc.so")) return;
  static const size_t probes[] = {1, 24, 100, 1000, 70000, 1 << 20};
  for (size_t n : probes)
  {
    void *p = ::malloc(n);
    if (!p) return;
    const size_t h = chunk_header(p);
    const bool same = (h & ~size_t(7)) - ((h & 2) ? 16 : 8) == malloc_usable_size(p);
    ::free(p);
    if (!same) return;
  }
  glibc_heap = true;
  // The cache hands out blocks by the chunk size a request would get: only
  // where every cacheable request gets exactly that size from malloc.
  for (size_t n = 0; n <= CACHE_MAX_CHUNK - 8; n++)
  {
    void *p = ::malloc(n);
    if (!p) return;
    const size_t h = chunk_header(p);
    ::free(p);
    if ((h & 2) || (h & ~size_t(7)) != chunk_for_request(n)) return;
  }
  cache_on = true;
}

MEM_HOT size_t usable_size(void *p)
{
  if (glibc_heap) [[likely]]
  {
    const size_t h = chunk_header(p);
    return (h & ~size_t(7)) - ((h & 2) ? 16 : 8);
  }
  return malloc_usable_size(p);
}

MEM_HOT void count_malloc(void *p)
{
  Shard *s = shard();
  if (s) [[likely]]
    bump(s->mallocCalls);
  else
    g.mallocCalls.fetch_add(1, RLX);
  count_block(s, usable_size(p), 1);
}

MEM_HOT void count_free(void *p)
{
  Shard *s = shard();
  if (s) [[likely]]
    bump(s->freeCalls);
  else
    g.freeCalls.fetch_add(1, RLX);
  count_block(s, usable_size(p), -1);
}

MEM_HOT void count_realloc_call(Shard *s)
{
  if (s) [[likely]]
    bump(s->reallocCalls, 1);
  else
    g.reallocCalls.fetch_add(1, RLX);
}

// The eight named objects; defaultmem is the tmpmem object.
constinit StdDlmallocAllocator stdmem_obj, tmpmem_obj, inimem_obj, midmem_obj, strmem_obj, uimem_obj, globmem_obj, scriptmem_obj;

CritSecStorage mem_lock;
std::atomic<bool> mem_lock_made{false};
int memory_thread_safe_ref = 0;

// The lock only serialises reports and the switch itself: counting never
// waits for it (see the top of this file).
struct ReportLock
{
  ReportLock()
  {
    if (mem_lock_made.load(std::memory_order_acquire)) enter_critical_section(&mem_lock, "mem");
  }
  ~ReportLock()
  {
    if (mem_lock_made.load(std::memory_order_acquire)) leave_critical_section(&mem_lock);
  }
};

// Asks the hook whether memory was released; true means "try again".
bool retry_after_oom(size_t n)
{
  auto hook = zgs_on_out_of_memory;
  return hook && hook(n);
}

void *aligned_raw(size_t n, size_t align)
{
  return align ? ::memalign(align, n) : ::valloc(n);
}
} // namespace

constinit IMemAlloc *stdmem = &stdmem_obj;
constinit IMemAlloc *tmpmem = &tmpmem_obj;
constinit IMemAlloc *inimem = &inimem_obj;
constinit IMemAlloc *midmem = &midmem_obj;
constinit IMemAlloc *strmem = &strmem_obj;
constinit IMemAlloc *uimem = &uimem_obj;
constinit IMemAlloc *globmem = &globmem_obj;
constinit IMemAlloc *scriptmem = &scriptmem_obj;
constinit IMemAlloc *defaultmem = &tmpmem_obj;

bool (*zgs_on_out_of_memory)(size_t size) = nullptr;
void (*d3d_dump_memory_stat)(LimitedBufferWriter &writer) = nullptr;

void zarvo_force_init_memmgr()
{
  // The pointers are constant-initialised, so they are usable before any
  // static constructor runs; this only puts them back in place.
  static bool inited = false;
  if (inited) return;
  inited = true;
  stdmem = &stdmem_obj;
  tmpmem = &tmpmem_obj;
  inimem = &inimem_obj;
  midmem = &midmem_obj;
  strmem = &strmem_obj;
  uimem = &uimem_obj;
  globmem = &globmem_obj;
  scriptmem = &scriptmem_obj;
  defaultmem = &tmpmem_obj;
}

void StdDlmallocAllocator::destroy()
{
  ::free(this);
}

size_t StdDlmallocAllocator::getSize(void *p)
{
  return p ? malloc_usable_size(p) : 0;
}

void *StdDlmallocAllocator::alloc(size_t n)
{
  size_t usable;
  if (void *p = cache_take(n, usable))
  {
    count_malloc_sized(usable);
    return p;
  }
  for (bool flushed = false;;)
  {
    if (void *p = ::malloc(n)) [[likely]]
    {
      count_malloc(p);
      return p;
    }
    // What this thread keeps comes back to the heap before anyone is asked to give memory up.
    if (!flushed && tls_cache.bytes)
    {
      cache_flush();
      flushed = true;
      continue;
    }
    if (!retry_after_oom(n)) break;
  }
  dumpUsedMem();
  ZAR_FATAL("Not enough memory to alloc %u bytes", n);
  return nullptr;
}

void *StdDlmallocAllocator::tryAlloc(size_t n)
{
  size_t usable;
  if (void *p = cache_take(n, usable))
  {
    count_malloc_sized(usable);
    return p;
  }
  void *p = ::malloc(n);
  if (p) count_malloc(p);
  return p;
}

void *StdDlmallocAllocator::allocAligned(size_t n, size_t align, void *&base)
{
  if (void *p = aligned_raw(n, align))
  {
    count_malloc(p);
    base = p;
    return p;
  }
  // Fall back to an over-sized plain block and align inside it.
  size_t a = align ? align : 4096;
  if (void *p = alloc(n + a - 1))
  {
    base = p;
    return (void *)(((uintptr_t)p + a - 1) & ~(uintptr_t)(a - 1));
  }
  for (;;)
  {
    if (void *p = aligned_raw(n, align))
    {
      count_malloc(p);
      base = p;
      return p;
    }
    if (!retry_after_oom(n)) break;
  }
  dumpUsedMem();
  ZAR_FATAL("Not enough memory to alloc %u bytes (alignment: %u)", n, align);
  base = nullptr;
  return nullptr;
}

void StdDlmallocAllocator::shrink(void *, size_t)
{
  // Left in place: the C library may move a block even when it shrinks (it
  // always does under the address sanitizer), and a moved block would leave
  // the caller's pointer dangling. The spare bytes stay usable.
}

bool StdDlmallocAllocator::expand(void *p, size_t n)
{
  return p && n <= malloc_usable_size(p);
}

void *StdDlmallocAllocator::realloc(void *p, size_t n)
{
  size_t old_sz = p ? usable_size(p) : 0;
  for (;;)
  {
    Shard *s = shard();
    count_realloc_call(s);
    void *np = ::realloc(p, n);
    if (np) [[likely]]
    {
      if (p)
      {
        if (s) [[likely]]
          bump(s->freeCalls);
        else
          g.freeCalls.fetch_add(1, RLX);
        count_block(s, old_sz, -1);
      }
      count_block(s, usable_size(np), 1);
      return np;
    }
    if (n == 0)
    {
      // The C library released the block and had nothing to give back.
      if (p)
      {
        if (s) [[likely]]
          bump(s->freeCalls);
        else
          g.freeCalls.fetch_add(1, RLX);
        count_block(s, old_sz, -1);
      }
      return nullptr;
    }
    if (!retry_after_oom(n)) break;
  }
  dumpUsedMem();
  ZAR_FATAL("Not enough memory in realloc(%p,%u) call", p, n);
  return nullptr;
}

void StdDlmallocAllocator::free(void *p)
{
  if (!p) return;
  if (cache_on) [[likely]]
  {
    const size_t h = chunk_header(p);
    Shard *s = shard();
    if (s) [[likely]]
      bump(s->freeCalls);
    else
      g.freeCalls.fetch_add(1, RLX);
    count_block(s, (h & ~size_t(7)) - ((h & 2) ? 16 : 8), -1);
    if (s && cache_put(p, h)) [[likely]]
      return;
    ::free(p);
    return;
  }
  count_free(p);
  ::free(p);
}

void StdDlmallocAllocator::dumpUsedMem()
{
  static char buf[2048];
  get_memory_stats(buf, sizeof(buf));
  logmessage(LOGLEVEL_DEBUG, "on mem finished: %s", (const char *)buf);
}

ZarMemStatSnapshot zar_get_mem_stat_snapshot()
{
  pthread_mutex_lock(&registry_lock);
  uint64_t mc = g.mallocCalls.load(RLX), fc = g.freeCalls.load(RLX);
  int64_t rc = g.reallocCalls.load(RLX), b = g.bytes.load(RLX), k = g.blocks.load(RLX);
  for (Shard *s = registry_head; s; s = s->next)
  {
    mc += s->mallocCalls.load(RLX);
    fc += s->freeCalls.load(RLX);
    rc += s->reallocCalls.load(RLX);
    b += s->bytes.load(RLX);
    k += s->blocks.load(RLX);
  }
  // The exact sum is a point the running totals passed through too.
  raise_max(g.bytesMax, b);
  raise_max(g.blocksMax, k);
  ZarMemStatSnapshot r;
  r.mallocCalls = mc;
  r.freeCalls = fc;
  r.reallocCalls = (int)rc;
  r.bytesNow = b > 0 ? (uint64_t)b : 0;
  r.blocksNow = (int)k;
  r.bytesMax = (uint64_t)g.bytesMax.load(RLX);
  r.blocksMax = (int)g.blocksMax.load(RLX);
  pthread_mutex_unlock(&registry_lock);
  return r;
}

void get_memory_stats(char *buf, int len)
{
  if (!buf || len <= 0) return;
  ReportLock lock;
  ZarMemStatSnapshot st = zar_get_mem_stat_snapshot();
  LimitedBufferWriter w(buf, len);
  buf[0] = 0;
  auto line = [&w](const char *fmt, const ZarvoSafeArg *args, int count)
  {
    if (w.left <= 0) return;
    int n = ZarvoSafeArg::print_fmt(w.pos, w.left, fmt, args, count);
    w.pos += n;
    w.left -= n;
  };
  line("--- Mem stats ---\n", nullptr, 0);
  for (int crt = 0; crt < 2; crt++)
  {
    const char *pfx = crt ? "crt " : "";
    uint64_t m = crt ? 0 : st.mallocCalls, f = crt ? 0 : st.freeCalls;
    int r = crt ? 0 : st.reallocCalls;
    uint64_t mx = crt ? 0 : st.bytesMax, now = crt ? 0 : st.bytesNow;
    const ZarvoSafeArg calls[] = {pfx, m, r, f};
    line("  %scalls(malloc/realloc/free):  %9d/%9d/%9d\n", calls, 4);
    const ZarvoSafeArg mem[] = {pfx, mx, now, mx / 1024, now / 1024};
    line("  %smemory(max/now):             %9d/%9d  (%6d/%6d K)\n", mem, 5);
  }
  const ZarvoSafeArg ptrs[] = {st.blocksMax, st.blocksNow};
  line("  pointers(max/now):           %9d/%9d\n", ptrs, 2);
  const ZarvoSafeArg comm[] = {0, 0};
  line("  commited(max/now):           %6d/%6d K\n", comm, 2);
  if (auto hook = d3d_dump_memory_stat)
  {
    hook(w);
    if (w.left > 0) *w.pos = 0; // append() leaves its text unterminated
  }
}

void set_memory_thread_safe(bool on)
{
  if (on)
  {
    if (!mem_lock_made.load(std::memory_order_acquire))
    {
      create_critical_section(&mem_lock, "dlmalloc");
      mem_lock_made.store(true, std::memory_order_release);
    }
    enter_critical_section(&mem_lock, "mem");
    memory_thread_safe_ref++;
    leave_critical_section(&mem_lock);
    return;
  }
  ReportLock lock;
  if (memory_thread_safe_ref <= 0)
  {
    ZAR_ASSERT_FAIL("memory_thread_safe_ref>0");
    return;
  }
  memory_thread_safe_ref--;
}

void memfree_anywhere(void *p)
{
  if (void (*owner)(void *) = mem_sub_heap_owner(p)) [[unlikely]]
  {
    owner(p);
    return;
  }
  tmpmem_obj.free(p);
}
void *memalloc_default(size_t n)
{
  return defaultmem->alloc(n);
}
void memfree_default(void *p)
{
  defaultmem->free(p);
}
void *memrealloc_default(void *p, size_t n)
{
  return defaultmem->realloc(p, n);
}
void *memcalloc_default(size_t a, size_t b)
{
  size_t n;
  if (__builtin_mul_overflow(a, b, &n))
  {
    // No heap can hold that: the same end as any other exhausted request.
    StdDlmallocAllocator::dumpUsedMem();
    ZAR_FATAL("Not enough memory to alloc %u bytes", (uint64_t)-1);
    return nullptr;
  }
  void *p = defaultmem->alloc(n);
  if (p) memset(p, 0, n);
  return p;
}
void *memalloc_aligned_default(size_t align, size_t n)
{
  void *pa = nullptr;
  void *p = defaultmem->allocAligned(n, align, pa);
  ZAR_ASSERT(p == pa);
  return p;
}

char *str_dup(const char *s, IMemAlloc *a)
{
  if (!s) return nullptr;
  size_t l = strlen(s) + 1;
  char *p = (char *)a->alloc(l);
  if (p) memcpy(p, s, l);
  return p;
}

void memset_dw(void *p, int value, intptr_t count)
{
  uint32_t *d = (uint32_t *)p;
  for (intptr_t i = 0; i < count; i++) d[i] = (uint32_t)value;
}

size_t get_memory_committed()
{
  return 0;
}
size_t get_memory_committed_max()
{
  return 0;
}
size_t get_phys_mem_used()
{
  return 0;
}
size_t get_max_mem_used()
{
  return 0;
}
void protect_all_commited_mem() {}
void enable_protectable_alloc(bool)
{
  ZAR_ASSERT_FAIL("0");
}
void protect_all_protectable_mem(bool)
{
  ZAR_ASSERT_FAIL("0");
}
void protect_mem(void *, bool)
{
  ZAR_ASSERT_FAIL("0");
}

uint64_t zarvo_memory_stat::get_malloc_call_count()
{
  ZarMemStatSnapshot s = zar_get_mem_stat_snapshot();
  return s.mallocCalls + s.freeCalls + (uint64_t)s.reallocCalls;
}
int zarvo_memory_stat::get_memchunk_count(bool)
{
  return zar_get_mem_stat_snapshot().blocksNow;
}
size_t zarvo_memory_stat::get_memory_allocated(bool)
{
  return zar_get_mem_stat_snapshot().bytesNow;
}

const char *ZarDbgMem::get_ptr_allocation_call_stack(void *)
{
  return "n/a";
}
bool ZarDbgMem::check_ptr(void *, int *)
{
  return true;
}
bool ZarDbgMem::check_memory(bool)
{
  return true;
}
void ZarDbgMem::next_generation() {}
void ZarDbgMem::dump_all_used_ptrs(bool) {}
void ZarDbgMem::dump_leaks(bool) {}
void ZarDbgMem::enable_thorough_checks(bool) {}
void ZarDbgMem::dump_raw_heap(const char *) {}
