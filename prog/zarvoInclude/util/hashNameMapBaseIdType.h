// A hashed name-to-id map: names spread over buckets by djb2 hash, each
// bucket a sorted FastNameMap; ids are issued in order from 0 and never
// change. The id-to-name direction goes through a table of position codes
// (bucket + position * bucketCount) rebuilt whenever names were added since.
#pragma once

#include <generic/zar_tab.h>
#include <util/fastNameMap.h>

template<int STEP> class HashNameMapBaseIdType
{
public:
  HashNameMapBaseIdType(unsigned bucket_count, IMemAlloc *allocator) : slowToHash(midmem), bucketCnt((int)bucket_count)
  {
    buckets = bucketCnt > 0 ? (FastNameMap *)midmem->alloc(sizeof(FastNameMap) * bucketCnt) : nullptr;
    for (int i = 0; i < bucketCnt; i++) new (&buckets[i]) FastNameMap(allocator, false);
  }
  HashNameMapBaseIdType(const HashNameMapBaseIdType &) = delete;
  HashNameMapBaseIdType &operator=(const HashNameMapBaseIdType &) = delete;
  ~HashNameMapBaseIdType()
  {
    for (int i = 0; i < bucketCnt; i++) buckets[i].~FastNameMap();
    if (buckets) midmem->free(buckets);
  }

  static unsigned hash(const char *s)
  {
    unsigned h = 5381;
    for (; *s; s++) h = h * 33 + (unsigned char)*s;
    return h;
  }
  int bucketCount() const { return bucketCnt; }
  int nameCount() const { return nameCountV; }

  int getNameId(const char *name) const
  {
    if (!name || !bucketCnt) return -1;
    return buckets[hash(name) % (unsigned)bucketCnt].getNameId(name);
  }
  int addNameId(const char *name)
  {
    if (!name || !bucketCnt) return -1;
    FastNameMap &b = buckets[hash(name) % (unsigned)bucketCnt];
    const int id = b.addNameId(name, nameCountV);
    if (id == nameCountV) nameCountV++;
    return id;
  }
  void buildSlowToHash()
  {
    slowToHash.clear();
    slowToHash.append(nameCountV, nullptr, STEP);
    int bc = bucketCnt;
    for (int b = 0; b < bc; b++)
      for (int k = 0; k < buckets[b].nameCount(); k++)
      {
        int id = buckets[b].getEntry(k).id;
        if ((unsigned)id < (unsigned)nameCountV) slowToHash[id] = b + k * bc;
      }
  }
  // The name of an id, or null.
  const char *getNameSlow(int id)
  {
    if ((unsigned)id >= (unsigned)nameCountV) return nullptr;
    if (slowToHash.size() != nameCountV) buildSlowToHash();
    int code = slowToHash[id], bc = bucketCnt;
    const FastNameMap &b = buckets[code % bc];
    int pos = code / bc;
    return pos < b.nameCount() ? b.getEntry(pos).name : nullptr;
  }

  Tab<int> slowToHash;
  // Built in place on midmem: a bucket owns its names and cannot be copied.
  FastNameMap *buckets = nullptr;
  int bucketCnt;
  int nameCountV = 0;
};
