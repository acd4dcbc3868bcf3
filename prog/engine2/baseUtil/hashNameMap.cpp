// Stored forms of the hashed name table: the plain form (binary BLK version
// 2), the compact form (version 3) and the flat base-map form, each in either
// byte order, plus the id converter used when a table is loaded with another
// bucket count than it was saved with.
#include <util/hashNameMap.h>
#include <ioSys/genIo.h>

#include <kernel/assertion.h>

// Writes and reads tables of hashed names, where an id is bucket + bucketCount * position in the
// bucket. Loading first clears the table and the converter. If the saved bucket count matches,
// names go back into their old buckets and the converter stays empty; otherwise they are rehashed
// and the converter receives the new id for each stored bucket and position. The base-map writer
// stores a flat order instead and records where each bucket starts, which the lookup by flat index
// depends on.
bool HashNameMap::hashValueCheckingOnLoad = false;

static inline uint16_t hnm_bs16(uint16_t v, bool native)
{
  return native ? v : __builtin_bswap16(v);
}
static inline uint32_t hnm_bs32(uint32_t v, bool native)
{
  return native ? v : __builtin_bswap32(v);
}

static void hnm_w16(IGenSave &cb, unsigned v, bool native)
{
  uint16_t w = hnm_bs16((uint16_t)v, native);
  cb.write(&w, 2);
}
static void hnm_w32(IGenSave &cb, unsigned v, bool native)
{
  uint32_t w = hnm_bs32(v, native);
  cb.write(&w, 4);
}
static unsigned hnm_r16(IGenLoad &cb, bool native)
{
  uint16_t w;
  cb.read(&w, 2);
  return hnm_bs16(w, native);
}
static unsigned hnm_r32(IGenLoad &cb, bool native)
{
  uint32_t w;
  cb.read(&w, 4);
  return hnm_bs32(w, native);
}
// Rounds a block up to a multiple of four bytes: after 6 bytes it writes two zeros, after 8 none.
static void hnm_pad(IGenSave &cb, unsigned bytes)
{
  static const char zeros[4] = {0, 0, 0, 0};
  if (bytes & 3) cb.write(zeros, 4 - (bytes & 3));
}

// Splits a stored id by the saved bucket count, which is the number of lists: with 8 lists, id 11
// means list 3, position 1. A negative id, a position past the end of its list and an empty
// converter give -1.
int HashNameMapBucketsConv::doConvert(int stored_id) const
{
  int c = size();
  if (c <= 0 || stored_id < 0) return -1;
  const Tab<int> &l = (*this)[stored_id % c];
  int p = stored_id / c;
  return p < l.size() ? l[p] : -1;
}

void HashNameMapBucketsConv::resetLists(int n)
{
  clear();
  reserve(n);
  for (int i = 0; i < n; i++) emplace_back(midmem);
}

void HashNameMap::clearForLoad(HashNameMapBucketsConv &conv)
{
  clear();
  ZAR_ASSERT(0 == num);
  conv.clear();
}

// The first byte tells the reader how many follow: below 0x80 none, below 0xC0 one, otherwise two.
// A length of 300 (0x12C) becomes 0x81 0x2C. The high bits come first in either byte order, so
// there is no native flag.
int HashNameMap::encodeLen(unsigned v, unsigned char out[3])
{
  if (v < 0x80)
  {
    out[0] = (unsigned char)v;
    return 1;
  }
  if (v < 0x4000)
  {
    out[0] = (unsigned char)(0x80 | (v >> 8));
    out[1] = (unsigned char)v;
    return 2;
  }
  ZAR_ASSERT(v < 0x300000);
  out[0] = (unsigned char)(0xC0 | ((v >> 16) & 0x3F));
  out[1] = (unsigned char)(v >> 8);
  out[2] = (unsigned char)v;
  return 3;
}

// --- plain form --------------------------------------------------------------

void HashNameMap::save(IGenSave &cb, bool native) const
{
  int n = 0;
  for (int b = 0; b < buckets.size(); b++) n += buckets[b].size();
  ZAR_ASSERT(n <= MAX_STRING_COUNT);
  hnm_w32(cb, (unsigned)n, native);
  // Taken after the count is written, so the padding is measured from the bucket count on; load
  // has to take its own start at the same point.
  int start = cb.tell();
  hnm_w16(cb, (unsigned)buckets.size(), native);
  for (int b = 0; b < buckets.size(); b++)
  {
    hnm_w16(cb, (unsigned)buckets[b].size(), native);
    for (int i = 0; i < buckets[b].size(); i++)
    {
      // A null name is stored with length zero and so comes back from load as an empty string.
      int len32 = buckets[b][i] ? (int)strlen(buckets[b][i]) : 0;
      ZAR_ASSERT(len32 >= 0 && len32 < MAX_STRING_SIZE);
      hnm_w16(cb, (unsigned)len32, native);
    }
  }
  for (int b = 0; b < buckets.size(); b++)
    for (int i = 0; i < buckets[b].size(); i++)
      if (const char *s = buckets[b][i])
        if (int l = (int)strlen(s)) cb.write(s, l);
  hnm_pad(cb, (unsigned)(cb.tell() - start));
}

static char *hnm_read_name(IGenLoad &cb, IMemAlloc *a, unsigned len)
{
  char *s = (char *)a->alloc(len + 1);
  if (len) cb.read(s, (int)len);
  s[len] = 0;
  return s;
}

bool HashNameMap::load(IGenLoad &cb, bool native, HashNameMapBucketsConv &conv)
{
  clearForLoad(conv);
  unsigned n = hnm_r32(cb, native);
  if (n > MAX_STRING_COUNT) return false;
  int start = cb.tell();
  int saved_buckets = (int)hnm_r16(cb, native);
  if (saved_buckets != buckets.size())
  {
    if (!loadDifferentBuckets(cb, native, (int)n, saved_buckets, conv)) return false;
  }
  else
  {
    Tab<uint16_t> lens(tmpmem);
    lens.resize((int)n);
    unsigned got = 0;
    for (int b = 0; b < buckets.size(); b++)
    {
      unsigned nb = hnm_r16(cb, native);
      // Checked before the lengths are stored, since lens has room for n of them.
      if (got + nb > n) return false;
      buckets[b].resize((int)nb, STEP_SIZE);
      // Lengths for the whole table come before the texts, so a failed load can return with slots
      // not yet read; null keeps them from holding stray pointers.
      for (unsigned i = 0; i < nb; i++) buckets[b][i] = nullptr;
      for (unsigned i = 0; i < nb; i++)
      {
        unsigned l = hnm_r16(cb, native);
        if (l >= MAX_STRING_SIZE)
        {
          // This bucket is not yet counted in num, so dropping it keeps num equal to the names in
          // the buckets.
          buckets[b].release();
          return false;
        }
        lens[got + i] = (uint16_t)l;
      }
      got += nb;
      num += (int)nb;
    }
    for (int b = 0, k = 0; b < buckets.size(); b++)
      for (int i = 0; i < buckets[b].size(); i++, k++)
      {
        char *s = hnm_read_name(cb, strAlloc, lens[k]);
        buckets[b][i] = s;
        // Lookup by hash searches a single bucket, so a name stored under another one would not be
        // found there.
        if (hashValueCheckingOnLoad && blk_name_hash(s) % (unsigned)buckets.size() != (unsigned)b) return false;
      }
  }
  int d = (cb.tell() - start) & 3;
  if (d) cb.seekrel(4 - d);
  return true;
}

bool HashNameMap::loadDifferentBuckets(IGenLoad &cb, bool native, int name_count, int saved_buckets, HashNameMapBucketsConv &conv)
{
  if (name_count > MAX_STRING_COUNT || name_count < 0 || saved_buckets == 0) return false;
  Tab<uint16_t> lens(tmpmem);
  lens.resize(name_count);
  conv.resetLists(saved_buckets);
  int got = 0;
  for (int k = 0; k < saved_buckets; k++)
  {
    int nk = (int)hnm_r16(cb, native);
    if (got + nk > name_count) return false;
    // In this pass the list sizes just record how many names each saved bucket had; the second
    // pass walks them to write the ids.
    conv[k].resize(nk);
    for (int i = 0; i < nk; i++)
    {
      unsigned l = hnm_r16(cb, native);
      if (l >= MAX_STRING_SIZE) return false;
      lens[got + i] = (uint16_t)l;
    }
    got += nk;
  }
  unsigned bc = (unsigned)buckets.size();
  for (int k = 0, idx = 0; k < saved_buckets; k++)
    for (int p = 0; p < conv[k].size(); p++, idx++)
    {
      const char *s = hnm_read_name(cb, strAlloc, lens[idx]);
      unsigned b = blk_name_hash(s) % bc;
      int q = buckets[b].append(1, &s, STEP_SIZE);
      num++;
      // If saved bucket 3, position 1 of 8 buckets lands in bucket 5, position 2 of 16, conv[3][1]
      // becomes 5 + 16 * 2 = 37, and doConvert(11) returns 37.
      conv[k][p] = (int)b + (int)bc * q;
    }
  return true;
}

// --- compact form ------------------------------------------------------------

void HashNameMap::saveCompact(IGenSave &cb, bool native) const
{
  unsigned n = 0;
  for (int b = 0; b < buckets.size(); b++) n += (unsigned)buckets[b].size();
  unsigned w = n == 0 ? 0 : n < 256 ? 1 : n < 65536 ? 2 : 3;
  // The top two bits give the width class of the count and the low 14 the bucket count: 300 names
  // in 16 buckets give 0x8010, then a 16-bit count.
  hnm_w16(cb, (w << 14) | ((unsigned)buckets.size() & 0x3FFF), native);
  // Counts the bytes written so far, header included; the loader keeps the same tally to find the
  // padding.
  unsigned t = 2;
  if (w == 1)
  {
    uint8_t c = (uint8_t)n;
    cb.write(&c, 1), t += 1;
  }
  else if (w == 2)
    hnm_w16(cb, n, native), t += 2;
  else if (w == 3)
    hnm_w32(cb, n, native), t += 4;
  for (int b = 0; b < buckets.size(); b++)
    for (int i = 0; i < buckets[b].size(); i++)
    {
      const char *s = buckets[b][i] ? buckets[b][i] : "";
      unsigned l = (unsigned)strlen(s);
      unsigned char pre[3];
      int pl = encodeLen(l, pre);
      cb.write(pre, pl);
      if (l) cb.write(s, (int)l);
      t += (unsigned)pl + l;
    }
  hnm_pad(cb, t);
}

// Reads one name, adds it to the bucket its hash gives and returns its new id, or -1 with the
// buffer freed if the text is cut short. t advances by the prefix and text bytes taken.
int HashNameMap::readCompactName(IGenLoad &cb, unsigned &t)
{
  unsigned char pre[3];
  cb.read(pre, 1);
  unsigned l = pre[0];
  if (l >= 0x80)
  {
    int extra = l < 0xC0 ? 1 : 2;
    cb.read(pre + 1, extra);
    l = extra == 1 ? ((l & 0x3F) << 8) | pre[1] : ((l & 0x3F) << 16) | (pre[1] << 8) | pre[2];
    t += (unsigned)extra;
  }
  t += 1;
  char *s = (char *)strAlloc->alloc(l + 1);
  s[l] = 0;
  if (l && cb.tryRead(s, (int)l) != (int)l)
  {
    strAlloc->free(s);
    return -1;
  }
  t += l;
  unsigned bc = (unsigned)buckets.size();
  unsigned b = blk_name_hash(s) % bc;
  const char *cs = s;
  int q = buckets[b].append(1, &cs, STEP_SIZE);
  num++;
  return (int)b + (int)bc * q;
}

bool HashNameMap::loadCompact(IGenLoad &cb, bool native, HashNameMapBucketsConv &conv)
{
  clearForLoad(conv);
  unsigned hdr = hnm_r16(cb, native);
  unsigned w = hdr >> 14;
  if (w == 0)
  {
    // An empty table is the two-byte header and two bytes of padding, with no count.
    cb.seekrel(2);
    return true;
  }
  unsigned n;
  if (w == 1)
  {
    uint8_t c;
    cb.read(&c, 1);
    n = c;
  }
  else if (w == 2)
    n = hnm_r16(cb, native);
  else
    n = hnm_r32(cb, native);
  if (n > MAX_COMPACT_COUNT) return false;
  unsigned saved_buckets = hdr & 0x3FFF;
  // The bucket count must be a nonzero power of two: 16 & 15 is 0 and passes, 12 & 11 is 8 and
  // fails.
  if (!saved_buckets || (saved_buckets & (saved_buckets - 1))) return false;
  unsigned t = 2 + (w == 1 ? 1 : w == 2 ? 2 : 4);
  if ((int)saved_buckets != buckets.size())
  {
    num = (int)n;
    return loadCompactRearranged(cb, conv, (int)saved_buckets, t);
  }
  // Names were written bucket by bucket, so appending them in reading order with the same hash and
  // bucket count restores their positions and ids.
  for (unsigned i = 0; i < n; i++)
    if (readCompactName(cb, t) < 0) return false;
  if (t & 3) cb.seekrel((int)(4 - (t & 3)));
  return true;
}

// The compact form stores no bucket sizes, so the saved bucket is found again by hashing the name
// modulo saved_buckets. Names of one bucket arrive in their saved order, so push_back puts each id
// at its old position.
bool HashNameMap::loadCompactRearranged(IGenLoad &cb, HashNameMapBucketsConv &conv, int saved_buckets, unsigned t)
{
  // The name count arrives through num; the names are counted in again.
  int n = num;
  num = 0;
  conv.resetLists(saved_buckets);
  for (int i = 0; i < n; i++)
  {
    int id = readCompactName(cb, t);
    if (id < 0) return false;
    const char *s = getName(id);
    conv[(int)(blk_name_hash(s) % (unsigned)saved_buckets)].push_back(id, STEP_SIZE);
  }
  if (t & 3) cb.seekrel((int)(4 - (t & 3)));
  for (int b = 0; b < buckets.size(); b++) buckets[b].shrink();
  return true;
}

// --- base-map form -----------------------------------------------------------

void HashNameMapLikeBaseMap::saveAsBaseMapAndIndex(IGenSave &cb, bool native) const
{
  // The names are numbered through in bucket order, and no bucket count or sizes are written.
  // Bucket sizes 2, 0, 3 give start indices 0, 2, 2, so position 1 in the third bucket has flat
  // index 3.
  hnm_w32(cb, (unsigned)num, native);
  int start = cb.tell();
  bucketStartIndices.resize(buckets.size());
  int before = 0;
  for (int b = 0; b < buckets.size(); b++)
  {
    bucketStartIndices[b] = before;
    for (int i = 0; i < buckets[b].size(); i++)
    {
      int len32 = buckets[b][i] ? (int)strlen(buckets[b][i]) : 0;
      ZAR_ASSERT(len32 >= 0 && len32 < MAX_STRING_SIZE);
      hnm_w16(cb, (unsigned)len32, native);
    }
    before += buckets[b].size();
  }
  for (int b = 0; b < buckets.size(); b++)
    for (int i = 0; i < buckets[b].size(); i++)
      if (const char *s = buckets[b][i])
        if (int l = (int)strlen(s)) cb.write(s, l);
  hnm_pad(cb, (unsigned)(cb.tell() - start));
}

// Needs the start indices filled by saveAsBaseMapAndIndex, and returns an index into that saved
// order, not a bucket-based id. Before such a save the array sizes differ and the result is -1.
int HashNameMapLikeBaseMap::getNameIdLikeBaseMap(const char *name) const
{
  ZAR_ASSERT_RETURN(bucketStartIndices.size() == buckets.size(), -1);
  if (!name) return -1;
  unsigned b = blk_name_hash(name) % (unsigned)buckets.size();
  for (int i = 0; i < buckets[b].size(); i++)
    if (buckets[b][i] && strcmp(buckets[b][i], name) == 0) return i + bucketStartIndices[b];
  return -1;
}
