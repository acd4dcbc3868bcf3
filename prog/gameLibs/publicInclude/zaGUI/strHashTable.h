// The per-scene pool of interned texts. Every text value of a scene's objects
// and style rules points into one block, each distinct text stored once, so
// pooled texts compare by pointer. The first 307 bytes hold the predefined
// texts at fixed offsets (the BSIDs below).
//
// Invariants: byte 0 of the text space is NUL (the empty text, never
// indexed); texts lie end to end with their NULs, the space behind usedSize
// is zero; every other pooled text has exactly one index entry; a pooled text
// never moves while its block lives. A full pool is rebuilt by the owning
// scene (ObjScene::regatherStrTable), which re-points every holder.
//
// Interning is serialised by ObjScene::critSec, so a scene's loading job may
// intern beside the main thread; only the main thread rebuilds the pool.
#pragma once

#include <generic/zar_tab.h>

#include <stdint.h>

namespace zagui
{
class ObjScene;

// Byte offsets of the predefined texts in every pool.
enum
{
  BSID_EMPTY = 0,
  BSID_ASTERISK = 1,
  BSID_TILDA = 3,
  BSID_0 = 5,
  BSID_1 = 7,
  BSID_SHARP = 9,
  BSID_NOTSHARP = 11,
  BSID_no = 14,
  BSID_yes = 17,
  BSID_all = 21,
  BSID_none = 25,
  BSID_hide = 30,
  BSID_auto = 35,
  BSID_scroll = 40,
  BSID_hidden = 47,
  BSID_v_flow = 54,
  BSID_h_flow = 61,
  BSID_vertical = 68,
  BSID_horizontal = 77,
  BSID_static = 88,
  BSID_table = 95,
  BSID_absolute = 101,
  BSID_relative = 110,
  BSID_fixed = 119,
  BSID_root = 125,
  BSID_stretch = 130,
  BSID_expand = 138,
  BSID_repeat = 145,
  BSID_no_repeat = 152,
  BSID_pw_w = 162,
  BSID_ph_h = 167,
  BSID_sw_w = 172,
  BSID_sh_h = 177,
  BSID_sw_w_d2_sh_h_d2 = 182,
  BSID_pw_w_d2_ph_h_d2 = 200,
  BSID_w_d2_h_d2 = 218,
  BSID_tr = 226,
  BSID_td = 229,
  BSID_reverse = 232,
  BSID_center = 240,
  BSID_top = 247,
  BSID_left = 251,
  BSID_bottom = 256,
  BSID_right = 263,
  BSID_repeat_x = 269,
  BSID_repeat_y = 278,
  BSID_aspect_ratio = 287,
  BSID_inside = 300,
};

class StringHashTable
{
public:
  // The block: its two counters, then poolSize bytes of text.
  struct PoolHdr
  {
    uint32_t poolSize, usedSize;
  };

  // A pool of `pool_size` bytes (rounded up to a multiple of 8) on uimem with
  // the predefined texts pushed; `scene` rebuilds it on shortage (may be null
  // for a table nobody else points into).
  StringHashTable(ObjScene *scene, int pool_size);
  ~StringHashTable();
  StringHashTable(const StringHashTable &) = delete;
  StringHashTable &operator=(const StringHashTable &) = delete;

  // The pooled copy of the text, or null when the pool has no room (nothing
  // changes then). Null and "" give strPoolStart; a pointer to the start of a
  // pooled text is returned as it is.
  const char *addStr(const char *text);
  // The pooled copy of an equal text, or null; never adds.
  const char *findStr(const char *text) const;
  // addStr that has the scene rebuild the pool on shortage: never null.
  const char *internStr(const char *text);
  // Puts the predefined texts into an empty table at their BSIDs.
  void pushPredefined();
  // On shortage: the scene rebuilds the pool (growing it when the live texts
  // leave less than req_size bytes); returns the pool size once req_size
  // bytes are free. From a job thread the rebuild is handed to the main thread.
  int regather(int req_size);

  // Any pointer into the text space.
  bool hasPtr(const char *p) const { return p >= strPoolStart && p < strPoolEnd; }
  // A pointer at the start of a text of this pool (what addStr keeps as it is).
  bool isInternedPtr(const char *p) const { return p > strPoolStart && p < strPoolUsedEnd() && p[-1] == 0; }

  uint32_t poolSize() const { return pool->poolSize; }
  uint32_t usedSize() const { return pool->usedSize; }
  int entryCount() const { return table.size(); }
  ObjScene *getScene() const { return scene; }

  // For the scene's rebuild: makes a fresh zeroed block of pool_size bytes
  // with an empty index and the predefined texts, and returns the old block,
  // which stays readable until the caller frees it with freeBlock.
  PoolHdr *replacePool(int pool_size);
  static void freeBlock(PoolHdr *block);
  // Moves on with every replacePool: whoever keeps pooled pointers of its own
  // learns from it that they belong to an old block.
  uint32_t generation() const { return gen; }

  static uint32_t hashStr(const char *s);

  // One index entry: a pooled text and its hash.
  struct Entry
  {
    uint32_t hash;
    const char *str;
  };

  // The index, sorted by hash; equal hashes lie together in the order they
  // were added. The empty text has no entry.
  Tab<Entry> table;
  PoolHdr *pool = nullptr;
  const char *strPoolStart = nullptr, *strPoolEnd = nullptr;

private:
  const char *strPoolUsedEnd() const { return strPoolStart + pool->usedSize; }
  void allocBlock(int pool_size);
  void resetIndex();
  // The index position of the first entry with hash h, or where one would go;
  // the equal text found in its run, or null with `at` behind the run.
  const char *lookup(const char *text, uint32_t h, int &at) const;
  const char *addStrLocked(const char *text);

  ObjScene *scene;
  uint32_t gen = 0;
};

// strPoolStart + bsid of the table.
inline const char *get_builtin_string(StringHashTable *table, int bsid)
{
  return table->strPoolStart + bsid;
}
} // namespace zagui
