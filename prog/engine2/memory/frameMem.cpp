// The main thread's frame allocator: a bump pointer over one static 10 MiB
// buffer, and the proxy that hands other threads tmpmem instead.
//
// Invariant: `next` and the start of every block are multiples of 16, and
// `last` (the most recent block) is null or lies below `next`. Only the most
// recent block can be given back; the space of earlier blocks returns with
// reset_framemem. Blocks that do not fit are served by the fallback allocator,
// so frame allocation never fails by itself.
//
// Under the address sanitizer the unused part of the buffer is poisoned, so an
// overrun past a frame block is reported like one past a heap block.
#include <memory/frameMem.h>
#include <kernel/fatal.h>
#include <kernel/log.h>

#include <string.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define FRAME_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define FRAME_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define FRAME_POISON(p, n) ((void)(p), (void)(n))
#define FRAME_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace
{
alignas(16) char frame_buf[FRAMEMEM_SIZE];
constexpr char *const frame_end = frame_buf + FRAMEMEM_SIZE;

struct FrameState
{
  char *next = frame_buf;
  char *last = nullptr;
  bool poisoned = false;
};
constinit FrameState fs;

// Computed in full width: a request near SIZE_MAX must not wrap to a small size.
inline bool round16(size_t n, size_t &r)
{
  if (n == 0) n = 1;
  if (n > SIZE_MAX - 15) return false;
  r = (n + 15) & ~(size_t)15;
  return true;
}

inline bool in_buf(const void *p)
{
  return (const char *)p >= frame_buf && (const char *)p < frame_end;
}

inline void check_aligned(const char *p)
{
  if ((uintptr_t)p & 15) ZAR_FATAL("framemem: misaligned pointer %p", (const void *)p);
}

// Poisons the free tail once, on first use, rather than in a static constructor.
inline void ensure_poisoned()
{
  if (!fs.poisoned) [[unlikely]]
  {
    fs.poisoned = true;
    FRAME_POISON(fs.next, (size_t)(frame_end - fs.next));
  }
}

// Places a block of n bytes at `start`; `inclusive_end` lets it end exactly at
// the buffer end. Returns null when it does not fit.
char *place(char *start, size_t n, bool inclusive_end)
{
  size_t r;
  if (!round16(n, r)) return nullptr;
  size_t room = (size_t)(frame_end - start);
  if (inclusive_end ? r > room : r >= room) return nullptr;
  ensure_poisoned();
  check_aligned(start);
  FRAME_UNPOISON(start, r);
  fs.last = start;
  fs.next = start + r;
  return start;
}

IMemAlloc *fallback()
{
  return tmpmem;
}

void *frame_alloc(size_t n)
{
  if (char *p = place(fs.next, n, true)) return p;
  return fallback()->alloc(n);
}

void *frame_try_alloc(size_t n)
{
  if (char *p = place(fs.next, n, false)) return p;
  return fallback()->tryAlloc(n);
}

void *frame_alloc_aligned(size_t n, size_t align, void *&base)
{
  if (align < 16) align = 16;
  // Alignments are powers of two; a larger one than the buffer goes to the fallback.
  uintptr_t a = ((uintptr_t)fs.next + align - 1) & ~(uintptr_t)(align - 1);
  if (align <= FRAMEMEM_SIZE && a >= (uintptr_t)fs.next && a < (uintptr_t)frame_end)
  {
    char *gap = fs.next;
    if (char *p = place((char *)a, n, false))
    {
      // The skipped bytes stay addressable: a moving realloc of an earlier
      // block copies everything up to the bump pointer.
      FRAME_UNPOISON(gap, (size_t)(p - gap));
      base = p;
      return p;
    }
  }
  return fallback()->allocAligned(n, align, base);
}

void frame_free(void *p)
{
  if (!p) return;
  if (!in_buf(p))
  {
    fallback()->free(p);
    return;
  }
  char *c = (char *)p;
  if (c == fs.last)
  {
    FRAME_POISON(c, (size_t)(fs.next - c));
    fs.next = c;
    fs.last = nullptr;
    return;
  }
  if (fs.last && c > fs.last) ZAR_FATAL("framemem: free of %p above the most recent block %p", p, (const void *)fs.last);
  // An earlier block: its space comes back with reset_framemem.
}

size_t frame_get_size(void *p)
{
  if (!p) return 0;
  if (!in_buf(p)) return fallback()->getSize(p);
  return (char *)p == fs.last ? (size_t)(fs.next - fs.last) : 0;
}

void *frame_realloc(void *p, size_t n)
{
  if (!p) return frame_alloc(n);
  if (!in_buf(p)) return fallback()->realloc(p, n);
  char *c = (char *)p;
  size_t r;
  if (c == fs.last && round16(n, r))
  {
    if ((size_t)(fs.next - c) >= r) return p;
    if (r <= (size_t)(frame_end - c))
    {
      FRAME_UNPOISON(c, r);
      fs.next = c + r;
      return p;
    }
  }
  // Moves. An earlier block's size is not known; everything from it up to the
  // bump pointer may belong to it, and nothing above the bump pointer does.
  char *old_next = fs.next;
  void *np = frame_alloc(n);
  size_t have = c < old_next ? (size_t)(old_next - c) : 0;
  memmove(np, c, n < have ? n : have);
  return np;
}

bool is_main()
{
  return is_main_thread();
}

class FrameMemAlloc final : public IMemAlloc
{
public:
  constexpr FrameMemAlloc() = default;
  void destroy() override {}
  bool isEmpty() override { return fs.next >= frame_end; }
  size_t getSize(void *p) override { return frame_get_size(p); }
  void *alloc(size_t n) override { return frame_alloc(n); }
  void *tryAlloc(size_t n) override { return frame_try_alloc(n); }
  void *allocAligned(size_t n, size_t align, void *&base) override { return frame_alloc_aligned(n, align, base); }
  void shrink(void *p, size_t n) override
  {
    if (p && !in_buf(p)) fallback()->shrink(p, n);
  }
  bool expand(void *p, size_t n) override { return p && !in_buf(p) ? fallback()->expand(p, n) : false; }
  void *realloc(void *p, size_t n) override { return frame_realloc(p, n); }
  void free(void *p) override { frame_free(p); }
};

// The same frame state on the main thread, tmpmem everywhere else.
class FrameMemProxy final : public IMemAlloc
{
public:
  constexpr FrameMemProxy() = default;
  void destroy() override {}
  bool isEmpty() override { return is_main() ? fs.next >= frame_end : fallback()->isEmpty(); }
  size_t getSize(void *p) override { return is_main() ? frame_get_size(p) : fallback()->getSize(p); }
  void *alloc(size_t n) override { return is_main() ? frame_alloc(n) : fallback()->alloc(n); }
  void *tryAlloc(size_t n) override { return is_main() ? frame_try_alloc(n) : fallback()->tryAlloc(n); }
  void *allocAligned(size_t n, size_t align, void *&base) override
  {
    return is_main() ? frame_alloc_aligned(n, align, base) : fallback()->allocAligned(n, align, base);
  }
  void shrink(void *p, size_t n) override
  {
    if (!is_main())
      fallback()->shrink(p, n);
    else if (p && !in_buf(p))
      fallback()->shrink(p, n);
  }
  bool expand(void *p, size_t n) override
  {
    if (!is_main()) return fallback()->expand(p, n);
    return p && !in_buf(p) ? fallback()->expand(p, n) : false;
  }
  void *realloc(void *p, size_t n) override { return is_main() ? frame_realloc(p, n) : fallback()->realloc(p, n); }
  void free(void *p) override
  {
    if (is_main())
      frame_free(p);
    else
      fallback()->free(p);
  }
};

constinit FrameMemAlloc frame_obj;
constinit FrameMemProxy proxy_obj;
} // namespace

constinit IMemAlloc *framemem_proxy = &proxy_obj;

IMemAlloc *framemem_ptr()
{
  return is_main_thread() ? (IMemAlloc *)&frame_obj : tmpmem;
}

void reset_framemem()
{
  if (!is_main_thread()) return;
  ensure_poisoned();
  FRAME_POISON(frame_buf, (size_t)(fs.next - frame_buf));
  fs.next = frame_buf;
  fs.last = nullptr;
}
