// DataBlock data model: the shared name map and string pool, the parameter
// table, construction, destruction, clearData, reset and compact.
#include "blkImpl.h"

#include <ioSys/genIo.h>

#include <new>
#include <string.h>

// Keeps a tree of blocks whose names and string values live in one reference-counted DataBlockNM,
// while each block owns its parameter table and its children. Constructors take a reference to the
// map or create one, and destruction empties a block before dropping that reference, because the
// parameter table allocates through the map's base allocator. Names become ids and strings become
// page-and-offset references, so pool pages can move in compactPool without touching the
// parameters. Emptying the pool invalidates every id and reference, so reset does that in place
// only when no other block holds the map.
unsigned DataBlock::defaultHashBucketSizeExp = 2;
bool DataBlock::fatalOnMissingVar = true;
bool DataBlock::fatalOnBadVarType = true;
bool DataBlock::fatalOnLoadFailed = true;
bool DataBlock::fatalOnMissingFile = true;
bool DataBlock::logMissingParameters = false;
bool DataBlock::strongTypeChecking = false;
bool DataBlock::allowVarTypeChange = false;
bool DataBlock::singleBlockChecking = false;
bool DataBlock::parseCommentsAsParams = false;
bool DataBlock::parseIncludesAsParams = false;
bool DataBlock::allowMultiLineStr = false;
bool DataBlock::allowSimpleString = false;

// The null allocator gives this block a map without a pool page, which is how addNameId recognises
// it and refuses to write. clearData, reset and the copy constructor test for its address.
DataBlock DataBlock::emptyBlock(nullptr, 0);

const char *DataBlock::typeName(int type)
{
  if (type == TYPE_NONE) return "TYPE_NONE";
  return blk_visit_type(type, [](auto r) { return decltype(r)::name; });
}

// ---------------------------------------------------------------------------
// Name map and pool
// ---------------------------------------------------------------------------

DataBlockNM::DataBlockNM(IMemAlloc *base, int bucket_count, bool with_page) : HashNameMap(base, bucket_count), allocator(base)
{
  strAlloc = this;
  if (with_page) strPool = newPage(FIRST_PAGE_SIZE);
}

// Releasing the pages first is fine because the buckets hold only pointers into them, and
// clearNames never reads the names.
DataBlockNM::~DataBlockNM()
{
  freePages();
  clearNames();
  ZAR_ASSERT(0 == num);
}

// Never returns null, since running out of memory is fatal. The 0xFF end marker is not written
// here, because prealloc may ask for a capacity of 0; the first allocation in the page sets it.
DataBlockNM::PoolPage *DataBlockNM::newPage(uint32_t cap)
{
  size_t sz = sizeof(PoolPage) + cap;
  PoolPage *p = (PoolPage *)allocator->tryAlloc(sz);
  if (!p) ZAR_FATAL("Not enough memory to alloc %u bytes", (unsigned)sz);
  p->next = nullptr;
  p->cap = cap;
  p->used = 0;
  return p;
}

void DataBlockNM::freePages()
{
  for (PoolPage *p = strPool, *n; p; p = n)
  {
    n = p->next;
    allocator->free(p);
  }
  strPool = nullptr;
}

void DataBlockNM::clearNames()
{
  for (int i = 0; i < buckets.size(); i++) buckets[i].release();
  num = 0;
}

// First fit over the whole chain. The strict comparison keeps one byte for the end marker: with
// cap 1024 and used 1013, 10 bytes still fit, but with used 1014 they do not.
void *DataBlockNM::alloc(size_t n)
{
  PoolPage *p = strPool, *last = nullptr;
  for (; p; last = p, p = p->next)
    if (p->used + n < p->cap && p->used <= MAX_STR_OFS) break;
  if (!p)
  {
    p = newPage((uint32_t)(n + 1 > PAGE_SIZE ? n + 1 : PAGE_SIZE));
    (last ? last->next : strPool) = p;
  }
  char *r = p->data() + p->used;
  p->used += (uint32_t)n;
  p->data()[p->used] = (char)0xFF;
  return r;
}

// This method and the four after it fail on purpose: alloc records no sizes, so a single
// allocation cannot be resized.
void *DataBlockNM::allocAligned(size_t, size_t, void *&)
{
  ZAR_ASSERT_FAIL("n/a");
  return nullptr;
}
void DataBlockNM::shrink(void *, size_t)
{
  ZAR_ASSERT_FAIL("n/a");
}
bool DataBlockNM::expand(void *, size_t)
{
  ZAR_ASSERT_FAIL("n/a");
  return false;
}
void *DataBlockNM::realloc(void *, size_t)
{
  ZAR_ASSERT_FAIL("n/a");
  return nullptr;
}

// The id encodes bucket and position as b + bc * pos: with 256 buckets, the second name in bucket
// 5 gets 5 + 256 * 1 = 261. Ids stay valid because names are only appended and the bucket count
// does not change.
int DataBlockNM::addNameId(const char *name)
{
  ZAR_ASSERTF_RETURN(strPool, -1, "addName(%s) with empty strPool - attempt to write to emptyBlock?", name);
  if (!name) return -1;
  int bc = buckets.size();
  unsigned b = blk_name_hash(name) % (unsigned)bc;
  BlkTab<const char *> &bk = buckets[b];
  for (int i = 0; i < bk.size(); i++)
    if (strcmp(bk[i], name) == 0) return (int)b + bc * i;
  const char *copy = str_dup(name, strAlloc);
  int pos = bk.append(1, &copy, 8);
  num++;
  int id = (int)b + bc * pos;
  ZAR_ASSERTF(id <= (int)MAX_NAME_ID, "BLK namemap exceeds max: %d", num);
  return id;
}

// Reference 32788 is (2 << 14) | 20, so it reads offset 20 of the second page. The pointer is good
// only until compactPool moves the page or strDup reuses the slot.
const char *DataBlockNM::getStr(uint32_t ref) const
{
  if (!ref) return "";
  uint32_t page_no = ref >> 14;
  PoolPage *p = strPool;
  for (uint32_t i = 1; p && i < page_no; i++) p = p->next;
  return p ? p->data() + (ref & MAX_STR_OFS) : "";
}

// Null and empty text both become reference 0 and take no space. When a slot is reused the old
// reference is returned, so every holder of `prev_ref` sees the new text.
uint32_t DataBlockNM::strDup(const char *s, uint32_t prev_ref)
{
  if (!s || !*s) return 0;
  size_t len = strlen(s) + 1;

  if (prev_ref)
  {
    PoolPage *p = strPool;
    for (uint32_t i = 1, page_no = prev_ref >> 14; p && i < page_no; i++) p = p->next;
    if (p && (prev_ref >> 14))
    {
      char *slot = p->data() + (prev_ref & MAX_STR_OFS);
      size_t k = 0;
      while (k < len && slot[k]) k++;
      if (k == len)
      {
        // The new text is shorter: overwrite and clear the old tail.
        memmove(slot, s, len);
        // Going from "hello" to "hi" clears the leftover "lo", so the slot is zero-padded again
        // and a later, longer text can be measured against it.
        for (char *t = slot + len; *t; t++) *t = 0;
        return prev_ref;
      }
      // The old text ends earlier: its zero padding must cover the new one.
      size_t z = k;
      while (z < len && !slot[z]) z++;
      if (z == len)
      {
        // memmove, because `s` may point into this very slot.
        memmove(slot, s, len);
        return prev_ref;
      }
    }
  }

  // "abcd" needs 5 bytes and gets a slot of 8. It can later become "abcdefg" in place, while
  // "abcdefgh" needs a ninth byte, which lies outside the slot.
  uint32_t slot_size = (uint32_t)((len + 3) & ~size_t(3));
  PoolPage *p = strPool, *last = nullptr;
  uint32_t page_no = 1, ofs = 0;
  for (; p; last = p, p = p->next, page_no++)
  {
    ofs = (p->used + 3) & ~3u;
    if (ofs <= MAX_STR_OFS && ofs + slot_size < p->cap) break;
  }
  if (!p)
  {
    p = newPage((uint32_t)(len + 4 > PAGE_SIZE ? len + 4 : PAGE_SIZE));
    (last ? last->next : strPool) = p;
    ofs = 0;
  }
  char *slot = p->data() + ofs;
  memcpy(slot, s, len);
  memset(slot + len, 0, slot_size - len);
  p->used = ofs + slot_size;
  p->data()[p->used] = (char)0xFF;
  return (page_no << 14) | ofs;
}

void DataBlockNM::emptyInPlace()
{
  clearNames();
  ZAR_ASSERT(0 == num);
  freePages();
  strPool = newPage(FIRST_PAGE_SIZE);
  srcFilename = nullptr;
}

// Pages are capped at PAGE_SIZE so that offsets fit a reference: 40000 bytes become pages of
// 16384, 16384 and 7232.
void DataBlockNM::prealloc(int bytes)
{
  clearNames();
  freePages();
  uint32_t first = bytes > 0 ? (uint32_t)(bytes < (int)PAGE_SIZE ? bytes : (int)PAGE_SIZE) : 0;
  PoolPage *last = strPool = newPage(first);
  for (int rest = bytes - (int)first; rest > 0;)
  {
    uint32_t c = rest < (int)PAGE_SIZE ? (uint32_t)rest : PAGE_SIZE;
    last = last->next = newPage(c);
    rest -= (int)c;
  }
}

// Page order and offsets are kept, so string references survive. Names and srcFilename are raw
// pointers and must be shifted when a page moves.
void DataBlockNM::compactPool()
{
  buckets.shrink();
  for (int i = 0; i < buckets.size(); i++) buckets[i].shrink();
  PoolPage **link = &strPool;
  for (PoolPage *p = strPool; p; link = &p->next, p = p->next)
  {
    if (p->cap <= p->used + 16) continue;
    uintptr_t old_lo = (uintptr_t)p->data(), old_hi = old_lo + p->used;
    uint32_t used = p->used;
    PoolPage *np = (PoolPage *)allocator->realloc(p, sizeof(PoolPage) + used + 1);
    // The extra byte is the end marker. The page is now full for both allocators, so later text
    // goes to another page.
    np->cap = used + 1;
    *link = np;
    intptr_t delta = (intptr_t)(uintptr_t)np->data() - (intptr_t)old_lo;
    if (delta)
    {
      auto fix = [&](const char *&s)
      {
        if ((uintptr_t)s >= old_lo && (uintptr_t)s < old_hi) s = (const char *)((uintptr_t)s + delta);
      };
      for (int b = 0; b < buckets.size(); b++)
        for (int i = 0; i < buckets[b].size(); i++) fix(buckets[b][i]);
      if (srcFilename) fix(srcFilename);
    }
    p = np;
  }
}

// Gives 64 to 8192 buckets. The callers here take their own reference with addRef right after
// creation.
DataBlockNM *blk_create_name_map(IMemAlloc *obj_mem, IMemAlloc *base, int hash_exp, bool with_page)
{
  return new (obj_mem) DataBlockNM(base, 64 << (hash_exp & 7), with_page);
}

void blk_release_name_map(DataBlockNM *nm)
{
  if (nm) nm->delRef();
}

// ---------------------------------------------------------------------------
// Parameter table
// ---------------------------------------------------------------------------

static DataBlock::Param *params_regrow(DataBlock::Param *data, int cnt, int new_cap, IMemAlloc *m)
{
  DataBlock::Param *np = (DataBlock::Param *)m->alloc(new_cap * sizeof(DataBlock::Param));
  if (cnt) memcpy((void *)np, (const void *)data, cnt * sizeof(DataBlock::Param));
  if (data) m->free(data);
  return np;
}

// One new record at `at` through the common array growth.
static int params_insert(DataBlock::ParamsTab &t, int at, int step)
{
  int64_t cap = t.cap, cnt = t.cnt, out = at;
  t.data =
      (DataBlock::Param *)zar_tab_insert2(t.data, cap, cnt, t.nm->allocator, at, 1, sizeof(DataBlock::Param), nullptr, step, out);
  t.cap = (int)cap, t.cnt = (int)cnt;
  t.data[out].nameIdAndType = 0xFFFFFFF0u;
  t.data[out].value.i = 0;
  return (int)out;
}

int DataBlock::ParamsTab::appendOne(int step)
{
  if (step < 1) step = 1;
  if (cnt == cap && data)
  {
    // Growing in place first keeps a loaded block's table where it is.
    int want = cap + step > cnt + 1 ? cap + step : cnt + 1;
    if (nm->allocator->expand(data, want * sizeof(Param))) cap = want;
  }
  return params_insert(*this, cnt, step);
}

// A negative index inserts at the front.
int DataBlock::ParamsTab::insertOneAt(int at, int step)
{
  return params_insert(*this, at < 0 ? 0 : at, step);
}

void DataBlock::ParamsTab::removeAt(int at)
{
  memmove((void *)(data + at), (const void *)(data + at + 1), (cnt - at - 1) * sizeof(Param));
  cnt--;
}

void DataBlock::ParamsTab::clear()
{
  for (int i = 0; i < cnt; i++) data[i].nameIdAndType &= ~0xFu, data[i].value.i = 0;
  if (data) nm->allocator->free(data);
  data = nullptr;
  cnt = cap = 0;
}

// `n` counts records beyond the present ones, not a total capacity.
void DataBlock::ParamsTab::reserve(int n)
{
  if (n < 1 || cnt + n <= cap) return;
  cap = cnt + n;
  data = params_regrow(data, cnt, cap, nm->allocator);
}

void DataBlock::ParamsTab::shrink()
{
  if (!cnt)
  {
    if (data) nm->allocator->free(data);
    data = nullptr;
    cap = 0;
  }
  else if (cap > cnt)
  {
    data = (Param *)nm->allocator->realloc(data, cnt * sizeof(Param));
    cap = cnt;
  }
}

// ---------------------------------------------------------------------------
// Blocks
// ---------------------------------------------------------------------------

static IMemAlloc *root_mem(IMemAlloc *a)
{
  // Static blocks such as emptyBlock can be constructed before the memory manager has been set up.
  if (!inimem) zarvo_force_init_memmgr();
  return a ? a : inimem;
}

// Bits 24-30 travel into children and copies; bit 25 (root) and 26 (child) are
// then set per constructor.
static constexpr uint32_t INHERITED_FLAGS = DataBlock::FLG_VALID | (1u << 27) | (1u << 28) | DataBlock::FLG_SILENT | (1u << 30);

DataBlock::DataBlock(IMemAlloc *allocator, unsigned exp) : blocks(root_mem(allocator)), complexParams(root_mem(allocator))
{
  IMemAlloc *m = blocks.allocator();
  nameIdAndFlags = NAME_ID_MASK | FLG_VALID | FLG_ROOT;
  // The low five bits hold the grow step, 16, and the top three the hash exponent: exponent 2
  // gives 16 | 64 = 80.
  growStepAndExp = (uint8_t)(16 | ((exp & 7) << 5));
  nameMap = blk_create_name_map(m, m, exp & 7, allocator != nullptr);
  nameMap->addRef();
  params.nm = nameMap;
}

DataBlock::DataBlock(const DataBlock *parent)
    : nameMap(parent->nameMap), blocks(parent->getAllocator()), complexParams(parent->getAllocator())
{
  nameMap->addRef();
  params.nm = nameMap;
  nameIdAndFlags = NAME_ID_MASK | (parent->nameIdAndFlags & INHERITED_FLAGS) | FLG_CHILD_MADE;
  growStepAndExp = parent->growStepAndExp;
}

// Sharing the source's map keeps its name ids and string references valid in the copy. A copy of
// emptyBlock gets a map of its own, since that one cannot take names.
DataBlock::DataBlock(const DataBlock &src) : nameMap(src.nameMap), blocks(root_mem(tmpmem)), complexParams(root_mem(tmpmem))
{
  nameIdAndFlags = src.nameIdAndFlags & (NAME_ID_MASK | FLG_COPIED);
  growStepAndExp = src.growStepAndExp;
  if (&src == &emptyBlock) nameMap = blk_create_name_map(tmpmem, tmpmem, getHashBucketSizeExp(), true);
  nameMap->addRef();
  params.nm = nameMap;
  setParamsFrom(&src);
  for (int i = 0; i < src.blockCount(); i++)
    if (const DataBlock *b = src.getBlock(i)) addNewBlock(b, nullptr);
}

DataBlock::~DataBlock()
{
  setNameId(-1);
  BlkImpl::clearData(*this);
  // Must follow clearData, which frees the parameter table through nameMap's allocator.
  blk_release_name_map(nameMap);
  nameMap = nullptr;
}

void DataBlock::destroyBlock(DataBlock *b)
{
  if (!b) return;
  IMemAlloc *m = getAllocator();
  b->~DataBlock();
  m->free(b);
}

// Recursive, as destroying a child runs this on the child too. The children go before the array
// that points to them.
void BlkImpl::clearData(DataBlock &b)
{
  b.params.clear();
  b.complexParams.release();
  for (int i = 0; i < b.blocks.size(); i++) b.destroyBlock(b.blocks[i]);
  b.blocks.release();
  b.nameIdAndFlags |= DataBlock::FLG_VALID;
}

void DataBlock::clearData()
{
  ZAR_ASSERT_RETURN(this != &emptyBlock);
  BlkImpl::clearData(*this);
}

void DataBlock::reset()
{
  ZAR_ASSERT_RETURN(this != &emptyBlock);
  if (!isRoot()) ZAR_ASSERT_FAIL("trying to reset child datablock");
  setNameId(-1);
  BlkImpl::clearData(*this);
  if (nameMap->getRefCount() > 1)
  {
    // A copy still uses the map: leave it to the copy and start afresh.
    blk_release_name_map(nameMap);
    nameMap = blk_create_name_map(getAllocator(), tmpmem ? tmpmem : inimem, getHashBucketSizeExp(), true);
    nameMap->addRef();
    // Table allocations go through params.nm, which would otherwise still point to the released
    // map.
    params.nm = nameMap;
  }
  else
    nameMap->emptyInPlace();
}

void DataBlock::compact()
{
  // Children share the root's map, so the pool is compacted once and not again for each block.
  if (isRoot()) nameMap->compactPool();
  params.shrink();
  complexParams.shrink();
  blocks.shrink();
  for (int i = 0; i < blocks.size(); i++)
    if (blocks[i]) blocks[i]->compact();
}

int DataBlock::getNameId(const char *name) const
{
  return nameMap ? nameMap->getNameId(name) : -1;
}

const char *DataBlock::getName(int name_id) const
{
  return nameMap ? nameMap->getName(name_id) : nullptr;
}

// Never null: without a stored name it tells a map holding names ("unknown") from one with none
// ("empty").
const char *DataBlock::resolveFilename() const
{
  if (nameMap && nameMap->srcFilename && *nameMap->srcFilename) return nameMap->srcFilename;
  return nameMap && nameMap->nameCount() > 0 ? "unknown" : "empty";
}

uint32_t blk_read_word(IGenLoad &cb, bool native_byte_order)
{
  uint32_t w;
  cb.read(&w, (int)sizeof(w));
  // Swapped, 0x01020304 becomes 0x04030201.
  return native_byte_order ? w : __builtin_bswap32(w);
}
