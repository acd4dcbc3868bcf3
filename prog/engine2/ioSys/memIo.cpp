// Memory streams: one owned or borrowed buffer for reading, one growable
// buffer for writing, and a chain of chunks for writing and reading large
// outputs without moving what was written.
#include <ioSys/memIo.h>

#include <kernel/assertion.h>
#include <memory/memAlloc.h>

#include <string.h>

#include <algorithm>

// --- MemGeneralLoadCB ---------------------------------------------------------

MemGeneralLoadCB::MemGeneralLoadCB(const void *data, int size)
{
  // Keeps stream data in memory in two ways. The flat streams hold one block, which is reallocated
  // and copied to change its size, and their seeks refuse positions outside the data. The chained
  // streams link chunks by a running offset: the writer adds chunks on demand and records in
  // `used` how far each is filled, and the reader walks such a chain up to those marks. takeMem
  // and setMem hand a chain from one stream to another, with ownMem deciding who frees it. Both
  // chained streams cache the current chunk, which has to follow the position.
  if (size > 0 && data)
  {
    dataptr = (char *)globmem->alloc((size_t)size);
    memcpy(dataptr, data, (size_t)size);
    datasize = size;
  }
}

MemGeneralLoadCB::~MemGeneralLoadCB()
{
  clear();
}

// A buffer and a nonzero size exist together or not at all. The bounds checks in the reads look at
// datasize alone and rely on this to keep off a null buffer.
bool MemGeneralLoadCB::checkInvariant() const
{
  if ((dataptr && datasize) || (!dataptr && !datasize)) return true;
  ZAR_ASSERT_FAIL("(dataptr&&datasize)||(!dataptr&&!datasize)");
  return false;
}

void MemGeneralLoadCB::read(void *ptr, int size)
{
  if (!ptr || size <= 0) return;
  // All or nothing: the check comes before the copy, so a failed read leaves curptr where it was.
  // The sum is widened because curptr + size may exceed an int.
  if ((int64_t)curptr + size > datasize) throw LoadException("read error", curptr);
  memcpy(ptr, dataptr + curptr, (size_t)size);
  curptr += size;
}

int MemGeneralLoadCB::tryRead(void *ptr, int size)
{
  if (!ptr || size <= 0 || curptr >= datasize) return 0;
  int n = std::min(size, datasize - curptr);
  memcpy(ptr, dataptr + curptr, (size_t)n);
  curptr += n;
  return n;
}

int MemGeneralLoadCB::tell()
{
  if (curptr < 0 || curptr > datasize) throw LoadException("invalid curptr", 0);
  return curptr;
}

void MemGeneralLoadCB::seekto(int pos)
{
  if (pos < 0 || pos > datasize) throw LoadException("seek ofs out of range", curptr);
  curptr = pos;
}

void MemGeneralLoadCB::seekrel(int ofs)
{
  // Clamping to one step outside the valid range keeps a bad target bad, so that seekto still
  // throws. With datasize 100 and curptr 40, an offset of 100 gives 140, is clamped to 101 and is
  // refused.
  seekto((int)std::clamp<int64_t>((int64_t)curptr + ofs, -1, (int64_t)datasize + 1));
}

void MemGeneralLoadCB::close()
{
  // Data and position survive close(); clear() is what releases the buffer.
  checkInvariant();
}

void MemGeneralLoadCB::clear()
{
  checkInvariant();
  if (dataptr) globmem->free(dataptr);
  dataptr = nullptr;
  datasize = 0;
  curptr = 0;
}

void MemGeneralLoadCB::resize(int new_size)
{
  if (new_size <= 0)
  {
    clear();
    return;
  }
  char *p = (char *)globmem->alloc((size_t)new_size);
  // When the buffer grows, the bytes after the old size are left uninitialised.
  if (dataptr) memcpy(p, dataptr, (size_t)std::min(datasize, new_size));
  if (dataptr) globmem->free(dataptr);
  dataptr = p;
  datasize = new_size;
  if (curptr > datasize) curptr = datasize;
}

void *MemGeneralLoadCB::copy() const
{
  if (!dataptr || !datasize) return nullptr;
  // The copy belongs to the caller and has to be freed through globmem.
  void *p = globmem->alloc((size_t)datasize);
  memcpy(p, dataptr, (size_t)datasize);
  return p;
}

// --- DynamicMemGeneralSaveCB ----------------------------------------------------

DynamicMemGeneralSaveCB::DynamicMemGeneralSaveCB(IMemAlloc *allocator, int initial_size, int grow_step)
    : step(grow_step > 0 ? grow_step : 1), mem(allocator ? allocator : tmpmem)
{
  data_avail = initial_size > 0 ? roundUp(initial_size) : 0;
  if (data_avail) dataptr = (char *)mem->alloc((size_t)data_avail);
}

DynamicMemGeneralSaveCB::~DynamicMemGeneralSaveCB()
{
  if (dataptr) mem->free(dataptr);
}

void DynamicMemGeneralSaveCB::write(const void *ptr, int size)
{
  if (!ptr || size <= 0) return;
  int64_t end = (int64_t)curptr + size;
  // Positions are ints, so the stream cannot grow past 0x7FFFFFFF bytes; the test precedes any
  // change to the buffer.
  if (end > 0x7FFFFFFF) throw SaveException("write error", curptr);
  if (end > data_avail) resize((int)end);
  memcpy(dataptr + curptr, ptr, (size_t)size);
  curptr = (int)end;
  // Overwriting in the middle does not truncate: with datasize 100, writing 30 bytes at 20 moves
  // curptr to 50 and leaves datasize at 100.
  if (curptr > datasize) datasize = curptr;
}

int DynamicMemGeneralSaveCB::tell()
{
  if (curptr < 0 || curptr > datasize) throw SaveException("invalid curptr", 0);
  return curptr;
}

void DynamicMemGeneralSaveCB::seekto(int pos)
{
  if (pos < 0 || pos > datasize) throw SaveException("seek pos out of range", curptr);
  curptr = pos;
}

void DynamicMemGeneralSaveCB::seektoend(int ofs)
{
  int64_t target = (int64_t)datasize + ofs;
  // The offset counts back from the end, so it must be zero or negative: -10 with 100 bytes stored
  // goes to 90.
  if (ofs > 0 || target < 0) throw SaveException("seek pos out of range", curptr);
  curptr = (int)target;
}

void DynamicMemGeneralSaveCB::resize(int sz)
{
  if (sz <= 0)
  {
    if (dataptr) mem->free(dataptr);
    dataptr = nullptr;
    datasize = data_avail = curptr = 0;
    return;
  }
  // Only the capacity changes from here on; datasize and curptr are kept, which is why a capacity
  // below datasize is refused.
  int cap = roundUp(sz);
  if (cap < datasize)
  {
    ZAR_ASSERT_FAIL("sz >= datasize");
    return;
  }
  if (cap == data_avail) return;
  char *p = (char *)mem->alloc((size_t)cap);
  if (dataptr)
  {
    memcpy(p, dataptr, (size_t)std::min(datasize, cap));
    mem->free(dataptr);
  }
  dataptr = p;
  data_avail = cap;
}

void DynamicMemGeneralSaveCB::setsize(int sz)
{
  if (sz < 0) throw SaveException("size out of range", sz);
  if (sz > data_avail)
  {
    resize(sz);
    if (sz > data_avail)
    {
      ZAR_ASSERT_FAIL("sz <= data_avail");
      return;
    }
  }
  // Raising the size exposes bytes that were not written through this call; they are not cleared.
  datasize = sz;
  if (curptr > datasize) curptr = datasize;
}

void *DynamicMemGeneralSaveCB::copy() const
{
  if (!dataptr || !datasize) return nullptr;
  void *p = mem->alloc((size_t)datasize);
  memcpy(p, dataptr, (size_t)datasize);
  return p;
}

// --- chunk chains -------------------------------------------------------------

MemoryChainedData *MemoryChainedData::make(int64_t cap)
{
  // Header and payload share one allocation, so a single free releases both.
  void *p = midmem->alloc(sizeof(MemoryChainedData) + (size_t)cap);
  size_t got = midmem->getSize(p);
  MemoryChainedData *c = (MemoryChainedData *)p;
  c->next = nullptr;
  // Whatever the allocator delivered beyond the request is usable too.
  c->size = got > sizeof(MemoryChainedData) + (size_t)cap ? (int64_t)(got - sizeof(MemoryChainedData)) : cap;
  c->offset = 0;
  c->used = 0;
  return c;
}

void MemoryChainedData::deleteChain(MemoryChainedData *head)
{
  while (head)
  {
    MemoryChainedData *n = head->next;
    midmem->free(head);
    head = n;
  }
}

// --- MemorySaveCB -------------------------------------------------------------

MemorySaveCB::MemorySaveCB(MemoryChainedData *chain, bool own)
{
  setMem(chain, own);
}

MemorySaveCB::MemorySaveCB(int initial_capacity) : ownMem(true)
{
  head = cur = MemoryChainedData::make(initial_capacity > 0 ? initial_capacity : 0);
  totalCap = head->size;
}

MemorySaveCB::~MemorySaveCB()
{
  freeChain();
}

void MemorySaveCB::freeChain()
{
  if (ownMem) MemoryChainedData::deleteChain(head);
  head = cur = nullptr;
  totalCap = 0;
}

void MemorySaveCB::setCurrentFor(int64_t p)
{
  // The walk goes forward only, so it restarts at the head when `p` lies before the cached chunk.
  // With 16384-byte chunks, p = 16384 selects the second one. A position past the capacity ends at
  // the last chunk.
  MemoryChainedData *c = cur && cur->offset <= p ? cur : head;
  while (c && c->next && p >= c->offset + c->size) c = c->next;
  cur = c;
}

void MemorySaveCB::extendMemory(long total)
{
  MemoryChainedData *last = cur ? cur : head;
  while (last && last->next) last = last->next;
  while (totalCap < total)
  {
    if (last)
    {
      // Marked full: the reader sees a gap left by a seek as zero bytes.
      if (last->used < last->size) memset(last->data() + last->used, 0, (size_t)(last->size - last->used));
      last->used = last->size;
    }
    int64_t missing = total - totalCap;
    // The size is the shortage held between mcdMin and mcdMax. With the defaults, a shortage of
    // 100 bytes asks for 16384, and one of 20000000 asks for 8388608 first and leaves the rest to
    // further rounds.
    int64_t want = missing > mcdMax ? mcdMax : std::max<int64_t>(mcdMin, missing);
    MemoryChainedData *c = MemoryChainedData::make(want);
    c->offset = last ? last->offset + last->size : 0;
    if (last)
      last->next = c;
    else
    {
      // A chain the stream starts itself is its own until takeMem.
      head = cur = c;
      ownMem = true;
    }
    totalCap += c->size;
    last = c;
  }
}

void MemorySaveCB::write(const void *ptr, int size)
{
  if (size <= 0) return;
  // A fixed range is never written short: the caller learns that it is full.
  if (pos + size > rangeEnd) throw SaveException("write past the end of the range", (int)pos);
  // Capacity is secured before the loop, which then steps to cur->next without a null check.
  if (totalCap < pos + size) extendMemory((long)(pos + size));
  setCurrentFor(pos);
  const char *src = (const char *)ptr;
  while (size > 0)
  {
    if (pos >= cur->offset + cur->size) cur = cur->next;
    int64_t at = pos - cur->offset;
    int n = (int)std::min<int64_t>(size, cur->size - at);
    memcpy(cur->data() + at, src, (size_t)n);
    // `used` is a high-water mark; rewriting earlier bytes must not lower it.
    if (at + n > cur->used) cur->used = at + n;
    src += n, size -= n, pos += n;
  }
  if (cur->next && pos >= cur->offset + cur->size) cur = cur->next;
}

void MemorySaveCB::seekto(int q)
{
  // An out-of-range target is clamped, not refused, and a target beyond the capacity allocates
  // chunks up to it.
  int64_t t = std::clamp<int64_t>(q, rangeStart, rangeEnd);
  if (totalCap < t) extendMemory((long)t);
  pos = t;
  setCurrentFor(pos);
}

void MemorySaveCB::seektoend(int ofs)
{
  int64_t end = 0;
  // The end is the sum of the filled parts up to the first empty chunk: marks of 16384, 100 and 0
  // give 16484, and an `ofs` of -4 then seeks to 16480.
  for (MemoryChainedData *c = head; c && c->used; c = c->next) end += c->used;
  seekto((int)std::clamp<int64_t>(end + ofs, INT32_MIN, INT32_MAX));
}

void MemorySaveCB::setRange(int start, int end)
{
  rangeStart = start, rangeEnd = end;
  if (head && (pos < start || pos > end)) seekto((int)pos);
}

void MemorySaveCB::setMcdMinMax(int min_sz, int max_sz)
{
  mcdMin = min_sz, mcdMax = max_sz;
}

MemoryChainedData *MemorySaveCB::takeMem()
{
  while (getBlockLevel() > 0) endBlock();
  // With ownMem cleared, the stream will not free the chain; whoever receives it takes over that
  // duty if the stream owned it.
  MemoryChainedData *h = head;
  head = cur = nullptr;
  ownMem = false;
  totalCap = pos = 0;
  return h;
}

void MemorySaveCB::deleteMem()
{
  freeChain();
  // Open blocks are dropped without endBlock, since their chain is already gone.
  blocks.clear();
  ownMem = false;
  pos = 0;
}

void MemorySaveCB::setMem(MemoryChainedData *chain, bool own)
{
  while (getBlockLevel() > 0) endBlock();
  // The old chain goes first, so `chain` must not be part of one this stream owns.
  freeChain();
  head = chain;
  ownMem = own;
  initDefs();
}

void MemorySaveCB::initDefs()
{
  pos = 0;
  cur = head;
  totalCap = 0;
  // Capacity is recomputed from chunk sizes, while the offsets stored in the chunks are taken as
  // they stand.
  for (MemoryChainedData *c = head; c; c = c->next) totalCap += c->size;
  rangeStart = 0, rangeEnd = 0x7FFFFFFF;
  mcdMin = 0x4000, mcdMax = 0x800000;
}

// --- MemoryLoadCB -------------------------------------------------------------

MemoryLoadCB::MemoryLoadCB(const MemoryChainedData *chain, bool own) : head(chain), cur(chain), ownMem(own) {}

MemoryLoadCB::~MemoryLoadCB()
{
  deleteMem();
}

int64_t MemoryLoadCB::dataEnd() const
{
  const MemoryChainedData *c = head;
  if (!c) return 0;
  while (c->next) c = c->next;
  return c->offset + c->used;
}

void MemoryLoadCB::setCurrentFor(int64_t p)
{
  // Compares with `used`, not `size` as the writer does, because the unfilled tail of a chunk is
  // not data.
  const MemoryChainedData *c = cur && cur->offset <= p ? cur : head;
  while (c && c->next && p >= c->offset + c->used) c = c->next;
  cur = c;
}

int MemoryLoadCB::copyOut(void *ptr, int size)
{
  if (size <= 0) return 0;
  int want = size;
  // An open block limits the read to its remaining bytes, even if the chain holds more.
  if (getBlockLevel() > 0) want = std::max(0, std::min(want, getBlockRest()));
  char *dst = (char *)ptr;
  int got = 0;
  setCurrentFor(pos);
  while (got < want && cur)
  {
    int64_t at = pos - cur->offset;
    if (at >= cur->used)
    {
      if (!cur->next) break;
      cur = cur->next;
      // Skips the unfilled tail of the chunk just left, so reading resumes at the next chunk's
      // first byte.
      pos = std::max(pos, cur->offset);
      continue;
    }
    int n = (int)std::min<int64_t>(want - got, cur->used - at);
    memcpy(dst + got, cur->data() + at, (size_t)n);
    got += n, pos += n;
  }
  // The undelivered part of the caller's buffer is zeroed, for tryRead as well as before read
  // throws.
  if (got < size) memset(dst + got, 0, (size_t)(size - got));
  return got;
}

void MemoryLoadCB::read(void *ptr, int size)
{
  // copyOut returns 0 for a negative size, so the expected count is raised to 0 to make that a
  // successful empty read.
  if (copyOut(ptr, size) != std::max(size, 0)) throw LoadException("read error", (int)pos);
}

int MemoryLoadCB::tryRead(void *ptr, int size)
{
  return copyOut(ptr, size);
}

void MemoryLoadCB::seekto(int q)
{
  pos = std::clamp<int64_t>(q, 0, dataEnd());
  cur = head;
  setCurrentFor(pos);
}

void MemoryLoadCB::seekrel(int ofs)
{
  int64_t old = pos, want = pos + ofs;
  int64_t t = std::clamp<int64_t>(want, 0, dataEnd());
  pos = t;
  cur = head;
  setCurrentFor(pos);
  // The move to the clamped position has already happened when this throws; the exception carries
  // the old position. seekto clamps silently instead.
  if (t != want) throw LoadException("seek error", (int)old);
}

const MemoryChainedData *MemoryLoadCB::takeMem()
{
  const MemoryChainedData *h = head;
  head = cur = nullptr;
  ownMem = false;
  pos = 0;
  return h;
}

void MemoryLoadCB::deleteMem()
{
  if (ownMem) MemoryChainedData::deleteChain(const_cast<MemoryChainedData *>(head));
  head = cur = nullptr;
  ownMem = false;
  pos = 0;
}

void MemoryLoadCB::setMem(const MemoryChainedData *chain, bool own)
{
  // Releases the previous chain if it was owned, before the new pointer and flag overwrite the
  // record of it.
  deleteMem();
  head = cur = chain;
  ownMem = own;
  pos = 0;
}

void MemoryLoadCB::initDefs()
{
  pos = 0;
  cur = head;
}
