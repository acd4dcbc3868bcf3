// The localisation table: storage of keys and texts through the reader
// callbacks, the file and buffer loaders, packing of all texts into one
// block, and the column loader into caller-owned lists.
#include <coreUtil/localizationTable.h>
#include "locFileRead.h"
#include <kernel/assertion.h>
#include <kernel/fatal.h>
#include <osApiWrappers/files.h>
#include <osApiWrappers/localConv.h>

#include <string.h>

InitOnDemand<LocalizationTable, true> loc_table;
InitOnDemand<WinCritSec, true> loc_crit_sec;
// An entry's text is either its own inimem allocation or a piece of this block. Code that frees a
// text must ask in_packed_block first, as a piece cannot be freed alone.
StrTable packed_loc_texts;

static constexpr int LOC_BUCKETS = 1024;

static bool in_packed_block(const char *s)
{
  return packed_loc_texts.data && s >= packed_loc_texts.data && s < packed_loc_texts.data + packed_loc_texts.size;
}

// An empty file is a success: len is 0 and the buffer holds just the terminator. The caller frees
// the buffer through the same mem.
char *read_whole_file(const char *file_name, IMemAlloc *mem, int &len)
{
  file_ptr_t fp = file_name ? zf_open(file_name, ZF_READ) : nullptr;
  if (!fp) return nullptr;
  len = zf_length(fp);
  char *buf = len >= 0 ? (char *)mem->tryAlloc((size_t)len + 1) : nullptr;
  if (buf && zf_read(fp, buf, len) != len)
  {
    mem->free(buf);
    buf = nullptr;
  }
  zf_close(fp);
  if (buf) buf[len] = 0;
  return buf;
}

LocalizationTable::LocalizationTable()
    : table(inimem), map(LOC_BUCKETS, strmem), mapCI(LOC_BUCKETS, strmem), mapCItoCS(midmem), tableFull(inimem),
      mapFull(LOC_BUCKETS, strmem), langMap(LOC_BUCKETS, strmem), langPluralFns(midmem)
{
}

LocalizationTable::~LocalizationTable()
{
  if (packed_loc_texts.data)
  {
    // Entries that point into the block are nulled while its bounds are still known; the loops
    // further down then free only separately allocated texts.
    for (LocalizedTextEntry &e : table)
      if (in_packed_block(e.text)) e.text = nullptr;
    for (LocalizedTextEntry &e : tableFull)
      if (in_packed_block(e.text)) e.text = nullptr;
    strmem->free(packed_loc_texts.data);
    packed_loc_texts.data = nullptr;
    packed_loc_texts.size = 0;
  }
  // The members go in reverse order of declaration once the texts are gone.
  for (LocalizedTextEntry &e : tableFull)
    if (e.text) inimem->free((void *)e.text);
  for (LocalizedTextEntry &e : table)
    if (e.text) inimem->free((void *)e.text);
}

// Rebuilds the map in place so that ids start from 0 again. tableFull is not touched, though its
// row width is the number of these languages.
void LocalizationTable::resetLangs()
{
  langMap.~HashNameMapBaseIdType<32>();
  new (&langMap) HashNameMapBaseIdType<32>(LOC_BUCKETS, strmem);
  langPluralFns.clear();
}

// Ignoring case takes two steps: the lowered key gives an id in mapCI, and mapCItoCS turns that
// into the id in map. Run-time keys come last and are looked up with the key as given.
LocalizedTextEntry *LocalizationTable::getTextId(const char *key, bool case_insensitive)
{
  int id;
  if (!case_insensitive)
    id = map.getNameId(key);
  else
  {
    char *lower = str_dup(key, tmpmem);
    zd_strlwr(lower);
    int ci = mapCI.getNameId(lower);
    tmpmem->free(lower);
    id = ci >= 0 && ci < mapCItoCS.size() ? mapCItoCS[ci] : -1;
  }
  if (id >= 0)
  {
    ZAR_ASSERT_RETURN(id < table.size(), nullptr);
    // The pointer leads into the array, which may move when keys are added, so it should not be
    // held across a load.
    return &table[id];
  }
  // Run-time texts are 4-aligned: the two low bits tag the handle.
  if (const char *rta = find_rta_localized_text(key)) return (LocalizedTextEntry *)((uintptr_t)rta | 3);
  return nullptr;
}

bool LocalizationTable::loadCsv(char *buffer, int len, int column)
{
  WinAutoLock lock(loc_crit_sec.demandInit()->handle());
  LocTableParserCB cb(this);
  return parseCsvV2(buffer, len, column, &cb, false);
}

// The file buffer can go right after parsing because keys and texts have been decoded into buffers
// of their own.
bool LocalizationTable::loadCsv(const char *file_name, int column)
{
  int len = 0;
  char *buf = read_whole_file(file_name, tmpmem, len);
  if (!buf) return false;
  bool ok = loadCsv(buf, len, column);
  tmpmem->free(buf);
  return ok;
}

bool LocalizationTable::loadCsvV2(char *buffer, int len, int column)
{
  WinAutoLock lock(loc_crit_sec.demandInit()->handle());
  LocTableParserCB cb(this);
  return parseCsvV2(buffer, len, column, &cb, true);
}

bool LocalizationTable::loadCsv(const char *file_name, const char *lang)
{
  int len = 0;
  char *buf = read_whole_file(file_name, tmpmem, len);
  if (!buf) return false;
  // The message about unpaired quotes names this file, so it is set before parsing.
  lastFileNameForDebug = file_name;
  int col = getColForLang(buf, len, lang);
  if (col < 0) col = getColForLang(buf, len, "English");
  if (col < 0) col = 0;
  bool ok = loadCsvV2(buf, len, col);
  tmpmem->free(buf);
  return ok;
}

// cols is indexed by language and holds that language's column, or -1 for none.
bool LocalizationTable::loadCsvV2Full(char *buffer, int len, GenSlice<int> cols)
{
  WinAutoLock lock(loc_crit_sec.demandInit()->handle());
  LocTableParserCB cb(this);
  return parseCsvV2Full(buffer, len, cols, &cb, true);
}

bool LocalizationTable::loadCsvFull(const char *file_name)
{
  int len = 0;
  char *buf = read_whole_file(file_name, tmpmem, len);
  if (!buf) return false;
  lastFileNameForDebug = file_name;
  Tab<int> cols(tmpmem);
  // With languages English and French and the header "key;French;English", cols becomes {1, 0}. If
  // no language has a column, the parse logs it and fails.
  for (int i = 0; i < langMap.nameCount(); i++) cols.push_back(getColForLang(buf, len, langMap.getNameSlow(i)));
  bool ok = loadCsvV2Full(buf, len, cols);
  tmpmem->free(buf);
  return ok;
}

int LocTableParserCB::getCount(bool full)
{
  return full ? locTbl->mapFull.nameCount() : locTbl->map.nameCount();
}

LocTableParserCB::~LocTableParserCB()
{
  if (keyBuf) tmpmem->free(keyBuf);
  if (lastKey) tmpmem->free(lastKey);
}

// Hands out one scratch buffer again and again, so a key is valid only until the next call.
// lastKey always has the same size, which lets onKeyProcessed copy without a check.
char *LocTableParserCB::addKey(int, int len)
{
  ZAR_ASSERT(len);
  if (len + 1 > keyBufSize)
  {
    if (keyBuf) tmpmem->free(keyBuf);
    if (lastKey) tmpmem->free(lastKey);
    keyBufSize = len + 1 > 256 ? len + 1 : 256;
    keyBuf = (char *)tmpmem->alloc((size_t)keyBufSize);
    lastKey = (char *)tmpmem->alloc((size_t)keyBufSize);
    lastKeyId = -1;
  }
  return keyBuf;
}

// The reader asks twice for a new key, before and after adding it. The second call is answered
// from the id that onKeyProcessed remembered, without another map search.
int LocTableParserCB::getKey(const char *key, bool full)
{
  ZAR_ASSERT_RETURN(key, -1);
  if (lastKeyId >= 0)
  {
    const int id = lastKeyId;
    // The remembered id serves one call only, whether or not the key matches.
    lastKeyId = -1;
    if (full == lastKeyFull && strcmp(key, lastKey) == 0) return id;
  }
  return full ? locTbl->mapFull.getNameId(key) : locTbl->map.getNameId(key);
}

void LocTableParserCB::onKeyProcessed(int, char *data, bool full)
{
  ZAR_ASSERT_RETURN(data);
  LocalizationTable &t = *locTbl;
  int idx = full ? t.mapFull.addNameId(data) : t.map.addNameId(data);
  if (idx < 0)
  {
    ZAR_ASSERT_FAIL("idx >= 0");
    return;
  }
  lastKeyId = -1;
  if (data == keyBuf)
  {
    strcpy(lastKey, data); // before the case-insensitive copy lowers it
    lastKeyId = idx;
    lastKeyFull = full;
  }
  DynTab<LocalizedTextEntry> &tbl = full ? t.tableFull : t.table;
  // Keeps the array at exactly one row per key, which addValue asserts: with 3 languages, key 4
  // needs 15 slots.
  int need = full ? t.langMap.nameCount() * (idx + 1) : idx + 1;
  // Capacity grows by half, not by a fixed step: a fixed step copies the
  // whole array every few keys, quadratic over a large file.
  if (tbl.capacity() < need) tbl.reserve(need > tbl.capacity() * 3 / 2 + 8 ? need : tbl.capacity() * 3 / 2 + 8);
  if (tbl.size() < need) tbl.resize(need, 8); // new slots are null
  if (!full)
  {
    zd_strlwr(data);
    int idxCI = t.mapCI.addNameId(data);
    // An id below the size means another spelling came first, and it keeps the mapping: after
    // "Key" and then "KEY", a search ignoring case finds "Key".
    if (idxCI > t.mapCItoCS.size())
      ZAR_ASSERT_FAIL("idxCI <= locTbl->mapCItoCS.count()");
    else if (idxCI == t.mapCItoCS.size())
    {
      if (t.mapCItoCS.capacity() == idxCI) t.mapCItoCS.reserve(idxCI * 3 / 2 + 8);
      t.mapCItoCS.push_back(idx, 8);
    }
  }
}

// The key must have gone through onKeyProcessed, which makes its slot. A negative lang_idx selects
// the single-language table.
char *LocTableParserCB::addValue(int idx, int len, int lang_idx)
{
  LocalizationTable &t = *locTbl;
  bool full = lang_idx >= 0;
  DynTab<LocalizedTextEntry> &tbl = full ? t.tableFull : t.table;
  int mul = full ? t.langMap.nameCount() : 1;
  int nameCount = full ? t.mapFull.nameCount() : t.map.nameCount();
  int slot = full ? lang_idx + idx * mul : idx;
  ZAR_ASSERTF_RETURN(tbl.size() == nameCount * mul, nullptr, "tbl.count() = %d lang_idx %d mul %d nameCount()=%d", tbl.size(),
                     lang_idx, mul, nameCount);
  ZAR_ASSERT_RETURN(idx >= 0 && slot < tbl.size(), nullptr);
  LocalizedTextEntry &e = tbl[slot];
  // An old text inside the packed block is just left there; its space comes back at the next
  // packing.
  if (e.text && !in_packed_block(e.text)) inimem->free((void *)e.text);
  char *buf = (char *)inimem->alloc((size_t)len + 1);
  e.text = buf;
  return buf;
}

// Measures all texts, then copies them end to end: "ab" and "c" take 3 + 2 = 5 bytes. Entries keep
// their addresses and only their text pointers change. It takes no lock, so the caller should hold
// loc_crit_sec.
void pack_loc_texts()
{
  LocalizationTable *t = loc_table.get();
  if (!t) return;
  Tab<LocalizedTextEntry *> slots(tmpmem);
  for (LocalizedTextEntry &e : t->table) slots.push_back(&e, 1024);
  for (LocalizedTextEntry &e : t->tableFull) slots.push_back(&e, 1024);
  size_t total = 0;
  for (LocalizedTextEntry *e : slots)
    if (e->text) total += strlen(e->text) + 1;

  char *data = (char *)strmem->alloc(total ? total : 1), *m = data;
  for (LocalizedTextEntry *e : slots)
  {
    if (!e->text) continue;
    size_t l = strlen(e->text) + 1;
    memcpy(m, e->text, l);
    // packed_loc_texts still describes the old block here, so this test tells old pieces from
    // separate allocations.
    if (!in_packed_block(e->text)) inimem->free((void *)e->text);
    e->text = m;
    m += l;
  }
  ZAR_ASSERT(m == (data + total));
  // The old block may go only now, since the loop was still copying texts out of it.
  if (packed_loc_texts.data) strmem->free(packed_loc_texts.data);
  packed_loc_texts.data = data;
  packed_loc_texts.size = (int)total;
}
