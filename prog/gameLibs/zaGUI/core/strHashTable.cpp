// The interned string table of a scene: one text block and an index of
// (hash, text) entries sorted by hash. Lookups hash once, bisect to the run of
// entries with that hash and compare its texts.
#include <zaGUI/strHashTable.h>
#include <zaGUI/objScene.h>

#include <kernel/assertion.h>
#include <kernel/fatal.h>
#include <kernel/log.h>
#include <memory/memAlloc.h>
#include <osApiWrappers/critSec.h>
#include <util/delayedActions.h>

#include <new>
#include <stdlib.h>
#include <string.h>

namespace zagui
{
static const int ZGUI_LOG = zar_log_tag("ZGUI");
static const int INDEX_RESERVE = 1024; // entries the index holds before it first grows
static const int INDEX_STEP = 8;       // entries it grows by

uint32_t StringHashTable::hashStr(const char *s)
{
  // Bytes count as signed; the first one enters twice.
  uint32_t h = (uint32_t)(int32_t)(signed char)s[0];
  for (const signed char *p = (const signed char *)s; *p; p++) h = h * 0x7FF986A3u + (uint32_t)(int32_t)*p;
  return h;
}

StringHashTable::StringHashTable(ObjScene *owner, int pool_size) : table(uimem), scene(owner)
{
  allocBlock(pool_size);
  resetIndex();
  pushPredefined();
}

StringHashTable::~StringHashTable()
{
  freeBlock(pool);
}

void StringHashTable::allocBlock(int pool_size)
{
  uint32_t sz = (uint32_t)(pool_size < 8 ? 8 : pool_size);
  sz = (sz + 7) & ~7u;
  pool = (PoolHdr *)uimem->alloc(sizeof(PoolHdr) + sz);
  memset(pool + 1, 0, sz);
  pool->poolSize = sz;
  pool->usedSize = 1;
  strPoolStart = (const char *)(pool + 1);
  strPoolEnd = strPoolStart + sz;
}

void StringHashTable::freeBlock(PoolHdr *block)
{
  if (block) uimem->free(block);
}

void StringHashTable::resetIndex()
{
  table.clear();
  table.reserve(INDEX_RESERVE);
}

StringHashTable::PoolHdr *StringHashTable::replacePool(int pool_size)
{
  PoolHdr *old = pool;
  allocBlock(pool_size);
  resetIndex();
  pushPredefined();
  gen++;
  return old;
}

const char *StringHashTable::lookup(const char *text, uint32_t h, int &at) const
{
  // The first entry whose hash is not below h: the start of the run with hash
  // h, or where an entry with it goes. Hashes spread evenly over 32 bits, so
  // the search starts where h falls in proportion and gallops out from there
  // to a small range [lo, hi], which it halves.
  const Entry *const data = table.data();
  const int n = table.size();
  int lo = 0;
  if (n > 0)
  {
    const int g = (int)(((uint64_t)h * (uint64_t)n) >> 32);
    int step = 1, hi;
    if (data[g].hash < h)
    {
      lo = g + 1;
      int p = g + 1;
      while (p < n && data[p].hash < h) lo = p + 1, step *= 2, p = g + step;
      hi = p < n ? p : n;
    }
    else
    {
      hi = g;
      int p = g - 1;
      while (p >= 0 && data[p].hash >= h) hi = p, step *= 2, p = g - step;
      lo = p >= 0 ? p + 1 : 0;
    }
    // Without branches: the range is small and its comparisons unpredictable.
    int len = hi - lo;
    while (len > 1)
    {
      const int half = len / 2;
      lo = data[lo + half - 1].hash < h ? lo + half : lo;
      len -= half;
    }
    lo += len == 1 && data[lo].hash < h ? 1 : 0;
  }
  int i = lo;
  for (; i < n && data[i].hash == h; i++)
    if (strcmp(data[i].str, text) == 0)
    {
      at = i;
      return data[i].str;
    }
  at = i;
  return nullptr;
}

const char *StringHashTable::addStrLocked(const char *text)
{
  if (!text || !*text) return strPoolStart;
  if (isInternedPtr(text)) return text;

  const uint32_t h = hashStr(text);
  int at;
  if (const char *found = lookup(text, h, at)) return found;

  size_t n = strlen(text);
  if ((uint64_t)pool->usedSize + n + 1 > pool->poolSize) return nullptr;
  char *dst = (char *)strPoolStart + pool->usedSize;
  memcpy(dst, text, n + 1);
  pool->usedSize += (uint32_t)(n + 1);
  table.insertOne(at, Entry{h, dst}, INDEX_STEP);
  return dst;
}

const char *StringHashTable::findStr(const char *text) const
{
  if (!text || !*text) return strPoolStart;
  WinAutoLock lock(ObjScene::critSec);
  int at;
  return lookup(text, hashStr(text), at);
}

const char *StringHashTable::addStr(const char *text)
{
  WinAutoLock lock(ObjScene::critSec);
  return addStrLocked(text);
}

namespace
{
// The rebuild a job thread hands to the main thread.
struct RegatherAction final : DelayedAction
{
  StringHashTable *table;
  int reqSize;
  RegatherAction(StringHashTable *t, int req) : table(t), reqSize(req) {}
  void perform() override { table->regather(reqSize); }
};
} // namespace

const char *StringHashTable::internStr(const char *text)
{
  WinAutoLock lock(ObjScene::critSec);
  char *copy = nullptr;
  for (;;)
  {
    if (const char *p = addStrLocked(text))
    {
      if (copy) tmpmem->free(copy);
      return p;
    }
    // The rebuild frees this block: a text that lies in it must be kept aside first.
    if (!copy && hasPtr(text)) text = copy = str_dup(text, tmpmem);
    regather((int)strlen(text) + 1);
  }
}

int StringHashTable::regather(int req_size)
{
  if (get_main_thread_id() && !is_main_thread())
  {
    // Holders on the main thread may be mid-use: the rebuild runs there, and the
    // lock is let go while we wait so that it can.
    int depth = ObjScene::critSec.fullUnlock();
    execute_delayed_action_on_main_thread(new (tmpmem->alloc(sizeof(RegatherAction))) RegatherAction(this, req_size));
    ObjScene::critSec.reLock(depth);
    WinAutoLock lock(ObjScene::critSec);
    return (int64_t)pool->poolSize - pool->usedSize >= req_size ? (int)pool->poolSize : 0;
  }
  WinAutoLock lock(ObjScene::critSec);
  logmessage(ZGUI_LOG, "strTable mem shortage: poolSize=%d, usedSize=%d, reqSz=%d", (int)pool->poolSize, (int)pool->usedSize,
             req_size);
  if (!scene)
  {
    ZAR_FATAL("no mem to alloc str (sz=%d), poolSize=%d, usedSize=%d table.count=%d", req_size, (int)pool->poolSize,
              (int)pool->usedSize, table.size());
    return 0;
  }
  scene->regatherStrTable(0);
  if ((int64_t)pool->poolSize - pool->usedSize >= req_size) return (int)pool->poolSize;
  // The live texts leave too little room: grow the pool rather than end the process.
  logmessage(ZGUI_LOG, "no mem to alloc str (sz=%d), poolSize=%d, usedSize=%d table.count=%d", req_size, (int)pool->poolSize,
             (int)pool->usedSize, table.size());
  scene->regatherStrTable(req_size);
  return (int64_t)pool->poolSize - pool->usedSize >= req_size ? (int)pool->poolSize : 0;
}

void StringHashTable::pushPredefined()
{
  // "*" goes in by hand: it proves the block is fresh before addStr is trusted.
  {
    char *dst = (char *)strPoolStart + pool->usedSize;
    memcpy(dst, "*", 2);
    pool->usedSize += 2;
    const Entry e{hashStr("*"), dst};
    table.push_back(e, INDEX_STEP);
    if (e.str != strPoolStart + BSID_ASTERISK) ZAR_ASSERT_FAIL("e.str == strPoolStart+BSID_ASTERISK");
  }
#define ZAGUI_PUSH(text, bsid)                                                                                                   \
  if (addStrLocked(text) != strPoolStart + bsid) ZAR_ASSERT_FAIL("addStr(" #text ") == strPoolStart+" #bsid)
  ZAGUI_PUSH("", BSID_EMPTY);
  ZAGUI_PUSH("~", BSID_TILDA);
  ZAGUI_PUSH("0", BSID_0);
  ZAGUI_PUSH("1", BSID_1);
  ZAGUI_PUSH("#", BSID_SHARP);
  ZAGUI_PUSH("!#", BSID_NOTSHARP);
  ZAGUI_PUSH("no", BSID_no);
  ZAGUI_PUSH("yes", BSID_yes);
  ZAGUI_PUSH("all", BSID_all);
  ZAGUI_PUSH("none", BSID_none);
  ZAGUI_PUSH("hide", BSID_hide);
  ZAGUI_PUSH("auto", BSID_auto);
  ZAGUI_PUSH("scroll", BSID_scroll);
  ZAGUI_PUSH("hidden", BSID_hidden);
  ZAGUI_PUSH("v-flow", BSID_v_flow);
  ZAGUI_PUSH("h-flow", BSID_h_flow);
  ZAGUI_PUSH("vertical", BSID_vertical);
  ZAGUI_PUSH("horizontal", BSID_horizontal);
  ZAGUI_PUSH("static", BSID_static);
  ZAGUI_PUSH("table", BSID_table);
  ZAGUI_PUSH("absolute", BSID_absolute);
  ZAGUI_PUSH("relative", BSID_relative);
  ZAGUI_PUSH("fixed", BSID_fixed);
  ZAGUI_PUSH("root", BSID_root);
  ZAGUI_PUSH("stretch", BSID_stretch);
  ZAGUI_PUSH("expand", BSID_expand);
  ZAGUI_PUSH("repeat", BSID_repeat);
  ZAGUI_PUSH("no-repeat", BSID_no_repeat);
  ZAGUI_PUSH("pw-w", BSID_pw_w);
  ZAGUI_PUSH("ph-h", BSID_ph_h);
  ZAGUI_PUSH("sw-w", BSID_sw_w);
  ZAGUI_PUSH("sh-h", BSID_sh_h);
  ZAGUI_PUSH("(sw-w)/2,(sh-h)/2", BSID_sw_w_d2_sh_h_d2);
  ZAGUI_PUSH("(pw-w)/2,(ph-h)/2", BSID_pw_w_d2_ph_h_d2);
  ZAGUI_PUSH("w/2,h/2", BSID_w_d2_h_d2);
  ZAGUI_PUSH("tr", BSID_tr);
  ZAGUI_PUSH("td", BSID_td);
  ZAGUI_PUSH("reverse", BSID_reverse);
  ZAGUI_PUSH("center", BSID_center);
  ZAGUI_PUSH("top", BSID_top);
  ZAGUI_PUSH("left", BSID_left);
  ZAGUI_PUSH("bottom", BSID_bottom);
  ZAGUI_PUSH("right", BSID_right);
  ZAGUI_PUSH("repeat-x", BSID_repeat_x);
  ZAGUI_PUSH("repeat-y", BSID_repeat_y);
  ZAGUI_PUSH("aspect-ratio", BSID_aspect_ratio);
  ZAGUI_PUSH("inside", BSID_inside);
#undef ZAGUI_PUSH
}
} // namespace zagui
