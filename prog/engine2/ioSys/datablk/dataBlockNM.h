// The shared name map and string pool of a DataBlock tree.
//
// Names: the hashed table of util/hashNameMap.h, its names bump-allocated
// in the pool (so they are only ever removed all at once).
//
// Pool: pages of (next, capacity, used, data[capacity]) in one allocation,
// chained in creation order and freed only as a whole. Names are bump-
// allocated without alignment; string values take 4-byte aligned, zero-padded
// slots. After every allocation data[used] is 0xFF: that end marker stops the
// slot-reuse scan of strDup at the end of a page's used part. A string value
// is referenced as (1-based page number << 14) | offset, 0 being "", so a
// string must start within the first 16 KiB of its page.
#pragma once

#include <ioSys/dataBlock.h>
#include <util/aux_/blkTab.h>
#include <util/hashNameMap.h>

class DataBlockNM : public HashNameMap, public IMemAlloc
{
public:
  struct PoolPage
  {
    PoolPage *next;
    uint32_t cap;
    uint32_t used;
    char *data() { return (char *)(this + 1); }
  };

  static constexpr uint32_t MAX_STR_OFS = 16383, PAGE_SIZE = 16384, FIRST_PAGE_SIZE = 1024, MAX_NAME_ID = 0x7FFFFE;

  // `with_page`: take a first pool page (every map but the empty block's).
  DataBlockNM(IMemAlloc *base, int bucket_count, bool with_page);
  ~DataBlockNM() override;

  // Finds the name or adds a pooled copy; -1 for null.
  int addNameId(const char *name);
  // Stores a string value, reusing the slot of `prev_ref` when the text fits.
  uint32_t strDup(const char *s, uint32_t prev_ref);
  const char *getStr(uint32_t ref) const;
  // Empties the names and replaces the pool by pages totalling `bytes`.
  void prealloc(int bytes);
  // Empties names and pool, leaving one fresh 1 KiB page.
  void emptyInPlace();
  void compactPool();

  // IMemAlloc face: bump allocation in the pool; nothing is freed singly.
  void destroy() override {}
  bool isEmpty() override { return false; }
  size_t getSize(void *) override { return 0; }
  void *alloc(size_t n) override;
  void *tryAlloc(size_t n) override { return alloc(n); }
  void *allocAligned(size_t n, size_t align, void *&base) override;
  void shrink(void *p, size_t n) override;
  bool expand(void *p, size_t n) override;
  void *realloc(void *p, size_t n) override;
  void free(void *) override {}

  const char *srcFilename = nullptr;
  PoolPage *strPool = nullptr;
  IMemAlloc *allocator;

private:
  PoolPage *newPage(uint32_t cap);
  void freePages();
  void clearNames();
};

// Creates a map object on `obj_mem` with `base` as base allocator.
DataBlockNM *blk_create_name_map(IMemAlloc *obj_mem, IMemAlloc *base, int hash_exp, bool with_page);
// Drops one reference; the last one destroys and frees the map.
void blk_release_name_map(DataBlockNM *nm);

class IGenLoad;
// One 32-bit word of a binary tree: as stored when the data is in the
// machine's byte order, else byte-swapped.
uint32_t blk_read_word(IGenLoad &cb, bool native_byte_order);
