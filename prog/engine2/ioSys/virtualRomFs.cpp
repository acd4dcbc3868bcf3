// The mount table of read-only images, and the file layer's view of it.
//
// Mounted images fill slots 0..n-1 without gaps, in search order. Changes and
// reports run under one recursive lock. Lookups, far more frequent, take no
// lock: every change publishes a copy of what they read (images, mount paths,
// name indexes) and waits until no lookup still reads the previous copy, so
// once a change returns, whatever it replaced may be freed. The table installs
// itself as the file layer's image lookup during static initialisation, so
// zf_open, zf_stat and the file searches see the mounted images first.
//
// Names are searched by bisection of each image's sorted table; a hash index
// made at mount time answers the same in one probe, and the bisection stands
// in when the index could not be made.
#include <ioSys/virtualRomFs.h>
#include <osApiWrappers/aux_/vromfsLookup.h>
#include <osApiWrappers/critSec.h>
#include <osApiWrappers/directory.h>
#include <osApiWrappers/localConv.h>
#include <kernel/assertion.h>
#include <kernel/log.h>
#include <memory/memAlloc.h>

#include <atomic>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <linux/membarrier.h>
#include <sched.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
// A hash of the names that the bisection finds, built when an image is
// mounted, so a lookup costs one hash and usually one comparison. A name goes
// in only at the index the bisection gives for it, so both answer alike even
// for a table that is out of order or holds a name twice.
struct NameIndex
{
  // The name's length sits beside its hash, so a probe rejects a different
  // name without reading it and a match compares a known number of bytes.
  enum : uint32_t
  {
    LEN_BITS = 10,
    LEN_MASK = (1u << LEN_BITS) - 1, // also marks a length of LEN_MASK or more
    MAX_NAMES = (1u << (32 - LEN_BITS)) - 1,
  };
  struct Slot
  {
    uint32_t hash;
    uint32_t meta; // (index + 1) << LEN_BITS | length; 0: empty
  };
  Slot *slots = nullptr;
  uint32_t mask = 0;
};

// The last 0..7 bytes of a text as a little-endian word; built byte by byte,
// since a short copy through memory stalls the load that follows it.
inline uint64_t tail_word(const char *s, size_t k)
{
  uint64_t w = 0;
  for (size_t j = 0; j < k; j++) w |= (uint64_t)(unsigned char)s[j] << (8 * j);
  return w;
}

// Eight bytes a step: names are short, and this runs on every lookup. The
// steps are apart so that the name's normalisation can hash as it scans.
inline uint64_t hash_start(size_t len)
{
  return len * 0x9E3779B97F4A7C15ull;
}
inline uint64_t hash_word(uint64_t h, uint64_t w)
{
  h = (h ^ w) * 0xFF51AFD7ED558CCDull;
  return h ^ (h >> 32);
}
inline uint32_t hash_end(uint64_t h, uint64_t tail)
{
  h = (h ^ tail) * 0xFF51AFD7ED558CCDull;
  return (uint32_t)(h ^ (h >> 29));
}

inline uint32_t name_hash(const char *s, size_t len)
{
  uint64_t h = hash_start(len), w;
  for (; len >= 8; s += 8, len -= 8)
  {
    memcpy(&w, s, 8);
    h = hash_word(h, w);
  }
  return hash_end(h, tail_word(s, len));
}

// What a lookup reads, published whole.
struct LookupView
{
  struct Entry
  {
    VirtualRomFsData *fs;
    const char *path;
    int pathLen;
    NameIndex index;
  };
  int count = 0;
  Entry entries[VROMFS_MAX_MOUNTED] = {};
};

// Each thread that looks names up owns a slot whose word is odd while a
// lookup runs and grows by one at each entry and exit. Only the owner writes
// it; a change reads every slot. Slots are never freed: one left by an exited
// thread is taken by the next thread that needs one.
struct alignas(64) ReaderSlot
{
  std::atomic<uint64_t> word{0};
  std::atomic<bool> taken{true};
  ReaderSlot *next = nullptr;
};

std::atomic<ReaderSlot *> reader_slots{nullptr};

// Where the kernel offers an expedited barrier across the process's threads,
// a change pays for the ordering that a lookup would otherwise buy with a full
// barrier of its own. Set once, before anything is mounted.
bool changes_fence_readers = false;

void detect_process_barrier()
{
  changes_fence_readers = syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
}

// The calling thread's slot and how deep its lookups nest; plain data, so
// reaching it costs no initialisation check.
struct ThreadReader
{
  ReaderSlot *slot;
  int depth;
};
constinit thread_local ThreadReader thread_reader __attribute__((tls_model("initial-exec"))) = {nullptr, 0};

// Hands the slot back when its thread ends.
struct SlotRelease
{
  ~SlotRelease()
  {
    if (ReaderSlot *r = thread_reader.slot) r->taken.store(false, std::memory_order_release);
    thread_reader.slot = nullptr;
  }
};

__attribute__((noinline)) ReaderSlot *take_reader_slot()
{
  static thread_local SlotRelease release;
  (void)&release;
  for (ReaderSlot *r = reader_slots.load(std::memory_order_acquire); r; r = r->next)
  {
    bool free_slot = false;
    if (!r->taken.load(std::memory_order_relaxed) && r->taken.compare_exchange_strong(free_slot, true, std::memory_order_acquire))
      return r;
  }
  ReaderSlot *r = new ReaderSlot;
  ReaderSlot *head = reader_slots.load(std::memory_order_relaxed);
  do r->next = head;
  while (!reader_slots.compare_exchange_weak(head, r, std::memory_order_release, std::memory_order_relaxed));
  return r;
}

// Marks the calling thread as reading the published view for its lifetime.
class ReadSection
{
public:
  ReadSection() : t(thread_reader)
  {
    if (t.depth++) return;
    if (!t.slot) [[unlikely]]
      t.slot = take_reader_slot();
    // The view is loaded only after the slot shows the lookup: ordered by the
    // change's process-wide barrier, or else by a full barrier here.
    const uint64_t w = t.slot->word.load(std::memory_order_relaxed) + 1;
    if (changes_fence_readers) [[likely]]
    {
      t.slot->word.store(w, std::memory_order_relaxed);
      std::atomic_signal_fence(std::memory_order_seq_cst);
    }
    else
      t.slot->word.exchange(w, std::memory_order_seq_cst);
  }
  ~ReadSection()
  {
    if (--t.depth) return;
    t.slot->word.store(t.slot->word.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  }
  ReadSection(const ReadSection &) = delete;
  ReadSection &operator=(const ReadSection &) = delete;

private:
  ThreadReader &t;
};

// After a new view is published: returns once every lookup that may have
// started on the previous view has ended.
void wait_for_readers()
{
  if (changes_fence_readers) syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0);
  for (ReaderSlot *r = reader_slots.load(std::memory_order_acquire); r; r = r->next)
  {
    const uint64_t w = r->word.load(std::memory_order_seq_cst);
    if (!(w & 1)) continue;
    while (r->word.load(std::memory_order_acquire) == w) sched_yield();
  }
}

struct MountTable final : IVromfsLookup
{
  VirtualRomFsData *images[VROMFS_MAX_MOUNTED + 1] = {};
  char *mountPaths[VROMFS_MAX_MOUNTED] = {};
  int mountPathLengths[VROMFS_MAX_MOUNTED] = {};
  NameIndex index[VROMFS_MAX_MOUNTED] = {};
  std::atomic<int> count{0};
  WinCritSec lock{"vromfs"};
  // Two views: lookups read the published one while a change fills the other.
  LookupView views[2];
  std::atomic<LookupView *> published{&views[0]};

  // Under the lock, after every change: the lookups' copy of the table.
  void publish()
  {
    LookupView *cur = published.load(std::memory_order_relaxed);
    LookupView *next = cur == &views[0] ? &views[1] : &views[0];
    const int n = count.load(std::memory_order_relaxed);
    next->count = n;
    for (int i = 0; i < n; i++) next->entries[i] = {images[i], mountPaths[i], mountPathLengths[i], index[i]};
    published.store(next, std::memory_order_seq_cst);
    wait_for_readers();
  }

  MountTable()
  {
    detect_process_barrier();
    zar_set_vromfs_lookup(this);
  }
  ~MountTable()
  {
    if (zar_get_vromfs_lookup() == this) zar_set_vromfs_lookup(nullptr);
  }

  int slotOf(VirtualRomFsData *fs) const
  {
    for (int i = 0, n = count.load(std::memory_order_relaxed); i < n; i++)
      if (images[i] == fs) return i;
    return -1;
  }
  void setPath(int i, char *path)
  {
    if (path)
    {
      zd_simplify_fname_c(path);
      zd_strlwr(path);
    }
    mountPaths[i] = path;
    mountPathLengths[i] = path ? (int)strlen(path) : 0;
  }

  bool findFile(const char *name, VromfsFileInfo *out) override
  {
    VirtualRomFsData *fs = nullptr;
    GenSlice<const char> d = vromfs_get_file_data(name, out ? &fs : nullptr);
    if (!d.data()) return false;
    if (out)
    {
      out->data = fs->isPack() ? nullptr : d.data();
      out->size = d.size();
      out->packFileName = fs->packFileName;
      out->packOffset = fs->isPack() ? (int64_t)(uintptr_t)d.data() : 0;
      out->firstPriority = fs->firstPriority;
      out->mtime = fs->mtime;
    }
    return true;
  }
  void forEachImage(void (*fn)(void *ctx, const VromfsImageView &image), void *ctx) override
  {
    WinAutoLock g(lock);
    for (int i = 0, n = count.load(std::memory_order_relaxed); i < n; i++)
    {
      const VromfsImageView v{mountPaths[i], images[i]->fileNames.ptr, images[i]->fileNames.count};
      fn(ctx, v);
    }
  }
};

MountTable table;

// Byte masks of a word, eight characters at a time (0x80 in each byte that
// matches). A borrow may also mark a byte above a true match: such a false
// mark only sends a name down the slow path, which is always right.
constexpr uint64_t ONES = 0x0101010101010101ull, HIGHS = 0x8080808080808080ull;
inline uint64_t bytes_eq(uint64_t w, unsigned char c)
{
  const uint64_t z = w ^ (ONES * c);
  return (z - ONES) & ~z & HIGHS;
}
inline uint64_t bytes_below(uint64_t w, unsigned char c) // for c <= 128
{
  return (w - ONES * c) & ~w & HIGHS;
}
inline uint64_t bytes_upper(uint64_t w) // 'A'..'Z'
{
  const uint64_t low7 = w & (ONES * 127);
  return ((ONES * (127 + 'Z' + 1)) - low7) & ~w & (low7 + ONES * (127 - ('A' - 1))) & HIGHS;
}

#if defined(__SSE2__)
// The same marks, sixteen bytes at a time and exact: bit i for byte i of v.
// sep_carry: byte -1 is a separator (or the start); on return, byte 15 is one.
inline unsigned marks16(__m128i v, unsigned &sep_carry)
{
  const __m128i slash = _mm_cmpeq_epi8(v, _mm_set1_epi8('/'));
  const unsigned sep = (unsigned)_mm_movemask_epi8(_mm_or_si128(slash, _mm_cmpeq_epi8(v, _mm_set1_epi8(':'))));
  const unsigned dot_slash = (unsigned)_mm_movemask_epi8(_mm_or_si128(slash, _mm_cmpeq_epi8(v, _mm_set1_epi8('.'))));
  const __m128i blank = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(' ')), v); // at most ' ', unsigned
  const __m128i quote = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
  const __m128i a = _mm_sub_epi8(v, _mm_set1_epi8('A'));
  const __m128i upper = _mm_cmpeq_epi8(_mm_min_epu8(a, _mm_set1_epi8('Z' - 'A')), a);
  const unsigned m = (unsigned)_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(blank, quote), upper));
  const unsigned after_sep = ((sep << 1) | sep_carry) & dot_slash;
  sep_carry = sep >> 15;
  return m | after_sep;
}

// Names of 16 characters or more: whole 16-byte pieces, then the last 16
// bytes of the name, which overlap what was scanned and stay inside it. The
// hash takes the same words as name_hash.
inline bool scan_long_name(const char *name, size_t n, uint32_t &hash)
{
  unsigned marks = 0, carry = 1;
  uint64_t h = hash_start(n), w0, w1;
  size_t i = 0;
  for (; i + 16 <= n; i += 16)
  {
    marks |= marks16(_mm_loadu_si128((const __m128i *)(name + i)), carry);
    memcpy(&w0, name + i, 8);
    memcpy(&w1, name + i + 8, 8);
    h = hash_word(hash_word(h, w0), w1);
  }
  uint64_t tail = 0;
  if (i < n)
  {
    // Its first byte was looked at in the piece before, with the byte ahead of it.
    unsigned none = 0;
    marks |= marks16(_mm_loadu_si128((const __m128i *)(name + n - 16)), none);
    if (n - i >= 8)
    {
      memcpy(&w0, name + i, 8);
      h = hash_word(h, w0);
      i += 8;
    }
    if (const size_t k = n - i)
    {
      memcpy(&tail, name + n - 8, 8);
      tail >>= 8 * (8 - k);
    }
  }
  hash = hash_end(h, tail);
  return marks == 0;
}
#endif

// The name in the form the images store: cut at 515 characters, simplified
// and lower-cased, with its length and hash. Only a name with something for
// the simplifier or the case table to change (blanks, quotes, backslashes,
// "//", a '.' starting a segment, capitals) is copied into buf and rewritten
// there; most names are plain lower-case paths already and are looked up as
// given, hashed in the same scan.
const char *normalise_name(char (&buf)[ZARVO_MAX_PATH], const char *name, size_t &len, uint32_t &hash)
{
  size_t n = strnlen(name, sizeof(buf) - 1);
#if defined(__SSE2__)
  if (n >= 16 && !name[n])
  {
    len = n;
    if (scan_long_name(name, n, hash)) return name;
    memcpy(buf, name, n);
    buf[n] = 0;
    zd_simplify_fname_c(buf);
    len = strlen(buf);
    zd_strlwr(buf);
    hash = name_hash(buf, len);
    return buf;
  }
#endif
  uint64_t simplify = 0, upper = 0, sep_carry = 0x80; // the start counts as after a separator
  uint64_t h = hash_start(n), tail = 0;
  for (size_t i = 0; i < n; i += 8)
  {
    // The last piece is padded with a letter that marks nothing.
    uint64_t w;
    if (n - i >= 8)
    {
      memcpy(&w, name + i, 8);
      h = hash_word(h, w);
    }
    else
    {
      tail = tail_word(name + i, n - i);
      w = tail | ((ONES * 'a') << (8 * (n - i)));
    }
    const uint64_t sep = bytes_eq(w, '/') | bytes_eq(w, ':'), dot_slash = bytes_eq(w, '.') | bytes_eq(w, '/');
    simplify |= bytes_below(w, ' ' + 1) | bytes_eq(w, '"') | bytes_eq(w, '\\') | (((sep << 8) | sep_carry) & dot_slash);
    upper |= bytes_upper(w);
    sep_carry = sep >> 56;
  }
  len = n;
  if (!simplify && !upper && !name[n])
  {
    hash = hash_end(h, tail);
    return name;
  }
  memcpy(buf, name, n);
  buf[n] = 0;
  if (simplify)
  {
    zd_simplify_fname_c(buf);
    len = strlen(buf);
  }
  if (upper) zd_strlwr(buf);
  hash = name_hash(buf, len);
  return buf;
}

// Bisection over the sorted name table; -1 when the name is not there.
int64_t find_name(const VirtualRomFsData *fs, const char *name)
{
  const int64_t n = fs->fileNames.count;
  if (!n) return -1;
  const char *const *t = fs->fileNames.ptr;
  int c = strcmp(name, t[0]);
  if (c < 0) return -1;
  if (c == 0) return 0;
  if (n == 1) return -1;
  c = strcmp(name, t[n - 1]);
  if (c > 0) return -1;
  if (c == 0) return n - 1;
  int64_t lo = 0, hi = n - 1;
  for (;;)
  {
    const int64_t mid = (lo + hi) / 2;
    if (mid == lo) return -1;
    c = strcmp(name, t[mid]);
    if (c == 0) return mid;
    (c < 0 ? hi : lo) = mid;
  }
}

inline uint32_t index_len(size_t len)
{
  return len < NameIndex::LEN_MASK ? (uint32_t)len : NameIndex::LEN_MASK;
}

// Null slots when there are no names, too many for the index, or no memory:
// the lookup then bisects.
NameIndex build_index(const VirtualRomFsData *fs)
{
  NameIndex ix;
  const int64_t n = fs->fileNames.count;
  if (n <= 0 || n > NameIndex::MAX_NAMES) return ix;
  uint32_t cap = 16;
  while (cap < 2 * n) cap *= 2;
  ix.slots = (NameIndex::Slot *)tmpmem->tryAlloc(cap * sizeof(NameIndex::Slot));
  if (!ix.slots) return ix;
  ix.mask = cap - 1;
  memset(ix.slots, 0, cap * sizeof(NameIndex::Slot));
  for (int64_t i = 0; i < n; i++)
  {
    const char *name = fs->fileNames[i];
    if (find_name(fs, name) != i) continue;
    const size_t len = strlen(name);
    const uint32_t h = name_hash(name, len);
    uint32_t k = h & ix.mask;
    while (ix.slots[k].meta) k = (k + 1) & ix.mask;
    ix.slots[k] = {h, (uint32_t)(i + 1) << NameIndex::LEN_BITS | index_len(len)};
  }
  return ix;
}

// Whether two texts of n bytes each are equal, eight bytes a step; the last
// step overlaps the one before and stays inside both.
inline bool same_bytes(const char *a, const char *b, size_t n)
{
  uint64_t x, y;
  if (n >= 8)
  {
    for (size_t i = 0; i + 8 < n; i += 8)
    {
      memcpy(&x, a + i, 8);
      memcpy(&y, b + i, 8);
      if (x != y) return false;
    }
    memcpy(&x, a + n - 8, 8);
    memcpy(&y, b + n - 8, 8);
    return x == y;
  }
  if (n >= 4)
  {
    uint32_t x0, y0, x1, y1;
    memcpy(&x0, a, 4);
    memcpy(&y0, b, 4);
    memcpy(&x1, a + n - 4, 4);
    memcpy(&y1, b + n - 4, 4);
    return ((x0 ^ y0) | (x1 ^ y1)) == 0;
  }
  for (size_t i = 0; i < n; i++)
    if (a[i] != b[i]) return false;
  return true;
}

// h: name_hash of the name, len: its length.
int64_t find_indexed(const VirtualRomFsData *fs, const NameIndex &ix, const char *name, size_t len, uint32_t h)
{
  if (!ix.slots) [[unlikely]]
    return find_name(fs, name);
  const uint32_t l = index_len(len);
  for (uint32_t k = h & ix.mask;; k = (k + 1) & ix.mask)
  {
    const NameIndex::Slot s = ix.slots[k];
    if (!s.meta) return -1;
    if (s.hash != h || (s.meta & NameIndex::LEN_MASK) != l) continue;
    const int64_t i = (int64_t)(s.meta >> NameIndex::LEN_BITS) - 1;
    const char *stored = fs->fileNames[i];
    if (l == NameIndex::LEN_MASK ? strcmp(stored, name) == 0 : same_bytes(stored, name, len)) return i;
  }
}

void free_index(NameIndex &ix)
{
  if (ix.slots) tmpmem->free(ix.slots);
  ix = NameIndex();
}
} // namespace

void add_vromfs(VirtualRomFsData *fs, bool insert_first, char *mount_path)
{
  if (!fs) return;
  // Lookups bisect the names unguarded: an entry without a name would be followed.
  for (const char *n : fs->fileNames)
    if (!n)
    {
      logerr("vromfs image with an unnamed entry is not mounted");
      return;
    }
  NameIndex ix = build_index(fs);
  WinAutoLock g(table.lock);
  const int n = table.count.load(std::memory_order_relaxed);
  if (n >= VROMFS_MAX_MOUNTED)
  {
    free_index(ix);
    ZAR_ASSERT_FAIL("0 && \"all vromfs are used, cannot add\"");
    return;
  }
  int slot = n;
  if (insert_first)
  {
    memmove(&table.images[1], &table.images[0], n * sizeof(table.images[0]));
    memmove(&table.mountPaths[1], &table.mountPaths[0], n * sizeof(table.mountPaths[0]));
    memmove(&table.mountPathLengths[1], &table.mountPathLengths[0], n * sizeof(table.mountPathLengths[0]));
    memmove(&table.index[1], &table.index[0], n * sizeof(table.index[0]));
    slot = 0;
  }
  table.images[slot] = fs;
  table.index[slot] = ix;
  table.setPath(slot, mount_path);
  table.count.store(n + 1, std::memory_order_release);
  table.publish();
}

char *remove_vromfs(VirtualRomFsData *fs)
{
  WinAutoLock g(table.lock);
  const int i = table.slotOf(fs);
  if (i < 0)
  {
    ZAR_ASSERT_FAIL("0 && \"try to remove fs which not added\"");
    return nullptr;
  }
  char *path = table.mountPaths[i];
  NameIndex gone = table.index[i];
  const int n = table.count.load(std::memory_order_relaxed), tail = n - i - 1;
  memmove(&table.images[i], &table.images[i + 1], tail * sizeof(table.images[0]));
  memmove(&table.mountPaths[i], &table.mountPaths[i + 1], tail * sizeof(table.mountPaths[0]));
  memmove(&table.mountPathLengths[i], &table.mountPathLengths[i + 1], tail * sizeof(table.mountPathLengths[0]));
  memmove(&table.index[i], &table.index[i + 1], tail * sizeof(table.index[0]));
  table.index[n - 1] = NameIndex();
  table.images[n - 1] = nullptr;
  table.mountPaths[n - 1] = nullptr;
  table.mountPathLengths[n - 1] = 0;
  table.count.store(n - 1, std::memory_order_release);
  table.publish();
  free_index(gone);
  return path;
}

char *get_vromfs_mount_path(VirtualRomFsData *fs)
{
  WinAutoLock g(table.lock);
  const int i = table.slotOf(fs);
  return i < 0 ? nullptr : table.mountPaths[i];
}

char *set_vromfs_mount_path(VirtualRomFsData *fs, char *mount_path)
{
  WinAutoLock g(table.lock);
  const int i = table.slotOf(fs);
  if (i < 0) return nullptr;
  char *prev = table.mountPaths[i];
  table.setPath(i, mount_path);
  table.publish();
  return prev;
}

GenSlice<const char> vromfs_get_file_data(const char *name, VirtualRomFsData **out_fs)
{
  if (out_fs) *out_fs = nullptr;
  if (!name || table.count.load(std::memory_order_acquire) == 0) return {};
  ReadSection reading;
  const LookupView &view = *table.published.load(std::memory_order_seq_cst);
  char buf[ZARVO_MAX_PATH];
  size_t len = 0;
  uint32_t key_hash = 0;
  const char *key = normalise_name(buf, name, len, key_hash);
  for (int i = 0, n = view.count; i < n; i++)
  {
    const LookupView::Entry &e = view.entries[i];
    const char *rest = key;
    size_t rest_len = len;
    uint32_t rest_hash = key_hash;
    if (const int l = e.pathLen)
    {
      if (strncmp(key, e.path, l) != 0) continue;
      rest = key + l;
      rest_len = len - l;
      rest_hash = name_hash(rest, rest_len);
    }
    const int64_t idx = find_indexed(e.fs, e.index, rest, rest_len, rest_hash);
    if (idx < 0) continue;
    // A caller without the image cannot read a pack's offsets: the search ends here.
    if (e.fs->isPack() && !out_fs) return {};
    if (out_fs) *out_fs = e.fs;
    const VromfsFileData &d = e.fs->fileData[idx];
    return GenSlice<const char>(d.data, d.size);
  }
  return {};
}

GenSlice<VirtualRomFsData *> vromfs_get_entries()
{
  WinAutoLock g(table.lock);
  return GenSlice<VirtualRomFsData *>(table.images, table.count.load(std::memory_order_relaxed));
}
