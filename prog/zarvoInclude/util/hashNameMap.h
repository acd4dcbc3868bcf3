// The hashed name table that every DataBlock tree shares, and its stored
// forms (plain, compact and flat "base map") used by the binary BLK files.
//
// A name lives in bucket djb2(name) % bucketCount; its id is
// bucket + bucketCount * position, so no id table is needed and ids never
// change while the table holds the name. Loading into a table with another
// bucket count rehashes the names and fills a HashNameMapBucketsConv that
// turns stored ids into the new ones.
#pragma once

#include <util/aux_/blkTab.h>
#include <util/zObject.h>

#include <string.h>

class IGenSave;
class IGenLoad;

inline unsigned blk_name_hash(const char *s)
{
  unsigned h = 5381;
  for (; *s; s++) h = h * 33 + (unsigned char)*s;
  return h;
}

// Stored id -> loaded id: list k holds the new ids of saved bucket k, in the
// order of the saved positions. Empty when the ids did not change.
class HashNameMapBucketsConv : public Tab<Tab<int>>
{
public:
  HashNameMapBucketsConv() : Tab<Tab<int>>(midmem) {}
  int doConvert(int stored_id) const;
  // Empties the table and makes `n` empty lists on midmem.
  void resetLists(int n);
};

template<int STEP> class HashNameMapT : public ZObject
{
public:
  static constexpr int STEP_SIZE = STEP;

  HashNameMapT(IMemAlloc *base, int bucket_count) : buckets(base), strAlloc(base)
  {
    // Each bucket lives on the base allocator, not on the table's default.
    buckets.append(bucket_count, nullptr, 1);
    for (int i = 0; i < bucket_count; i++) new (&buckets[i]) BlkTab<const char *>(base);
  }
  ~HashNameMapT() override { clear(); }

  const char *class_name() const override { return "HashNameMapT"; }
  int bucketCount() const { return buckets.size(); }
  int nameCount() const { return num; }

  int getNameId(const char *name) const
  {
    if (!name) return -1;
    int bc = buckets.size();
    unsigned b = blk_name_hash(name) % (unsigned)bc;
    const BlkTab<const char *> &bk = buckets[b];
    for (int i = 0; i < bk.size(); i++)
      if (bk[i] && strcmp(bk[i], name) == 0) return (int)b + bc * i;
    return -1;
  }
  const char *getName(int id) const
  {
    if (id < 0) return nullptr;
    int bc = buckets.size();
    const BlkTab<const char *> &bk = buckets[id % bc];
    int pos = id / bc;
    return pos < bk.size() ? bk[pos] : nullptr;
  }
  // Frees every name through the string allocator; the bucket count stays.
  void clear()
  {
    for (int b = 0; b < buckets.size(); b++)
    {
      for (int i = 0; i < buckets[b].size(); i++)
        if (buckets[b][i]) strAlloc->free((void *)buckets[b][i]);
      buckets[b].release();
    }
    num = 0;
  }

  BlkTab<BlkTab<const char *>> buckets;
  IMemAlloc *strAlloc = nullptr;
  int num = 0;
};

class HashNameMap : public HashNameMapT<8>
{
public:
  using HashNameMapT<8>::HashNameMapT;

  enum
  {
    MAX_STRING_COUNT = 65535,
    MAX_STRING_SIZE = 32767,
    MAX_COMPACT_COUNT = 0x200000,
  };
  // When set, the plain loader refuses a name stored in the wrong bucket.
  static bool hashValueCheckingOnLoad;

  // Plain form: count, bucket count, per-bucket lengths, bytes, padding.
  void save(IGenSave &cb, bool native_byte_order) const;
  bool load(IGenLoad &cb, bool native_byte_order, HashNameMapBucketsConv &conv);
  bool loadDifferentBuckets(IGenLoad &cb, bool native_byte_order, int name_count, int saved_buckets,
                            HashNameMapBucketsConv &conv);
  // Compact form: header, count, length-prefixed names, padding to 4 bytes.
  void saveCompact(IGenSave &cb, bool native_byte_order) const;
  bool loadCompact(IGenLoad &cb, bool native_byte_order, HashNameMapBucketsConv &conv);
  bool loadCompactRearranged(IGenLoad &cb, HashNameMapBucketsConv &conv, int saved_buckets, unsigned bytes_read);

  // Length prefix of 1 to 3 bytes into `out`; returns its size.
  static int encodeLen(unsigned len, unsigned char out[3]);

protected:
  void clearForLoad(HashNameMapBucketsConv &conv);
  // Reads one length-prefixed name and appends it to its bucket; returns the
  // new id or -1 on a short read. `t` counts the bytes consumed.
  int readCompactName(IGenLoad &cb, unsigned &t);
};

// A HashNameMap that can also be stored as one flat list (the BaseNameMap
// layout), with the flat index of each name.
class HashNameMapLikeBaseMap : public HashNameMap
{
public:
  using HashNameMap::HashNameMap;

  void saveAsBaseMapAndIndex(IGenSave &cb, bool native_byte_order) const;
  int getNameIdLikeBaseMap(const char *name) const;

  mutable Tab<int> bucketStartIndices{tmpmem};
};
