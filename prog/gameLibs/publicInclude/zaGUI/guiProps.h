// Property sets of GUI objects and style rules, both keyed by property id
// and kept sorted by id for bisection.
//
// ObjDynProps: string properties. Every text lies in the scene's string
// table, so a comparison with a predefined text is a pointer comparison;
// numbers are stored as decimal text. presentMask bit (id & 63) is set
// whenever a text is stored for the id and never cleared: a clear bit proves
// absence. bhvIds collects the behaviours that `behaviour` values name.
//
// ObjStProps: 64-bit numeric properties (integers, float bit patterns, pairs
// of 16-bit numbers) and the object's state words.
#pragma once

#include <generic/zar_tab.h>
#include <zaGUI/propNames.h>
#include <zaGUI/strHashTable.h>

#include <stdint.h>

namespace zagui
{
namespace props_detail
{
// The allocator of string sets' entry arrays, and how many chunks it holds.
IMemAlloc *entry_mem();
int entry_mem_chunks();

// The index of id in entries sorted by id, or -1 with `at` where it would go.
// Sets hold a handful of entries, so short ones are scanned: same answer as
// the bisection, without its branches.
template<typename E> inline int find_id(const E *t, int n, int id, int &at)
{
  if (n <= 8)
  {
    int i = 0;
    while (i < n && t[i].id < id) i++;
    at = i;
    return i < n && t[i].id == id ? i : -1;
  }
  if (id < t[0].id) return at = 0, -1;
  if (id == t[0].id) return at = 0;
  if (id > t[n - 1].id) return at = n, -1;
  if (id == t[n - 1].id) return at = n - 1;
  int lo = 0, hi = n - 1;
  for (;;)
  {
    int mid = (lo + hi) / 2;
    if (lo == mid) return at = hi, -1;
    if (id == t[mid].id) return at = mid;
    if (id < t[mid].id)
      hi = mid;
    else
      lo = mid;
  }
}
// The first stamp of a new set: each set counts from its own base, so no
// two sets (nor one set and its predecessor at the same address) ever show
// the same stamp.
uint64_t new_set_stamp();
// Bases of consecutive sets are this far apart.
constexpr uint64_t SET_STAMP_SPAN = uint64_t(1) << 32;
// The first stamps of n sets made together, base + i * SET_STAMP_SPAN: one
// shared add for them all.
uint64_t new_set_stamps(int n);
} // namespace props_detail

// GUI-wide statistics: [0] string-property writes, [1] properties merged by addProps.
extern int perf_counters[13];
// How often any set was given a PROPID_STYLE text, by a store or by a copy
// from a set that may hold one: an unchanged count proves that no object was
// given inline style meanwhile.
uint32_t style_prop_stores();

class IPropStringPreprocessor
{
public:
  virtual const char *processPropString(int prop_id, const char *text) = 0;

protected:
  ~IPropStringPreprocessor() = default;
};
// Installs the hook that setAnyProp passes texts through (null removes it).
void set_prop_string_preprocessor(IPropStringPreprocessor *hook);
IPropStringPreprocessor *get_prop_string_preprocessor();

class Object;
// A set that the layout reads (an object's finalProps, stProps) changed: its
// owner and the owner's ancestors are laid out again (layout/objLayout.cpp).
void note_layout_input_write(Object *owner);

class ObjDynProps
{
public:
  struct Entry
  {
    int id;
    const char *text;
  };

  explicit ObjDynProps(StringHashTable *str_tab) : entries(props_detail::entry_mem()), bhvIds(uimem), strTab(str_tab) {}
  // With a first stamp taken from props_detail::new_set_stamps.
  ObjDynProps(StringHashTable *str_tab, uint64_t first_stamp)
      : entries(props_detail::entry_mem()), bhvIds(uimem), strTab(str_tab), stamp(first_stamp)
  {
  }
  ObjDynProps(const ObjDynProps &) = delete;
  ObjDynProps &operator=(const ObjDynProps &) = delete;

  // Null removes the id (its mask bit stays); returns whether the stored pointer changed.
  bool setProp(int id, const char *text);
  bool setProp(int id, int bsid);
  bool setPropInt(int id, int value);
  bool setPropInt2(int id, int a, int b);
  // Replaces the text of an existing entry; no search, no mask change.
  void changePropByIdx(int index, const char *text);
  // The setter of the markup and style parsers: `behaviour` values collect behaviour ids.
  bool setAnyProp(int id, const char *text);
  void setSingleBehaviour(const char *name);
  // The store of a writer that holds ObjScene::critSec and passes a text of
  // this set's pool (or null to remove): no second lock, no interning. A
  // writer of a run of stores may pass note_layout false and note the layout
  // write itself once after the run: the note is the same however often made.
  bool setPooledPropLocked(int id, const char *pooled, bool note_layout = true)
  {
    perf_counters[0]++;
    // A set filled in id order, as markup mostly is, appends into room it
    // has: what the store below does then, without its search.
    const int n = entries.size();
    if (pooled && n < entries.capacity() && (!n || entries[n - 1].id < id) && id != PROPID_STYLE)
    {
      presentMask |= uint64_t(1) << (id & 63);
      entries.push_back(Entry{id, pooled});
      stamp++;
      if (owner && note_layout) note_layout_input_write(owner);
      return true;
    }
    return storeLocked(id, pooled, false);
  }

  const char *getProp(int id) const
  {
    if (!mayHave(id)) return nullptr;
    int at, i = find(id, at);
    return i >= 0 ? entries[i].text : nullptr;
  }
  int getPropInt(int id, int def) const;
  bool getPropInt2(int id, int &a, int &b) const;
  int getPropBsId(int id) const;
  bool cmpProp(int id, int bsid) const
  {
    const char *t = getProp(id);
    return t && t == strTab->strPoolStart + bsid;
  }
  bool cmpProp(int id, const char *text) const;
  bool cmpiProp(int id, const char *text) const;
  const char *getBuiltinStr(int bsid) const { return strTab->strPoolStart + bsid; }

  void copyTo(ObjDynProps &dst) const;
  bool addProps(ObjDynProps &src);
  // Re-interns every text into strTab after a rebuild; false when the pool is full.
  bool changeStrTable();

  int count() const { return entries.size(); }
  const Entry &entry(int i) const { return entries[i]; }
  StringHashTable *getStrTable() const { return strTab; }

  Tab<Entry> entries;
  Tab<int> bhvIds;
  StringHashTable *strTab;
  uint64_t presentMask = 0;
  // The object whose layout reads this set, if any.
  Object *owner = nullptr;
  // Moves on with every write that may change what the set holds (stores,
  // removals, copies, behaviour ids, re-pointing after a pool rebuild): an
  // unchanged stamp proves the set unchanged. Whoever fills `entries` or
  // `presentMask` itself calls touch().
  uint64_t stamp = props_detail::new_set_stamp();
  void touch() { stamp++; }

private:
  bool mayHave(int id) const { return presentMask & (uint64_t(1) << (id & 63)); }
  int find(int id, int &at) const { return props_detail::find_id(entries.data(), entries.size(), id, at); }
  bool storeInterned(int id, const char *text, bool intern);
  // The store itself; the caller holds ObjScene::critSec.
  bool storeLocked(int id, const char *text, bool intern);
};

class ObjStProps
{
public:
  struct Entry
  {
    int id;
    long value;
  };

  // State bits of `bits` (meanings with zagui::Object).
  enum
  {
    BIT_POPUP = 0x1,
    BIT_TABLE = 0x2,
    BIT_HIDDEN = 0x4,
    BIT_NONE = 0x8,
    BIT_FOCUSED = 0x10,
    BIT_TAB_STOP = 0x20,
    BIT_SELECTED_BORDER = 0x40,
    BIT_DISABLED = 0x80,
    BIT_EFFECT_PAUSED = 0x100,
    BIT_EFFECT_REGISTERED = 0x200, // listed in the scene's effect-object list
    BIT_OBJ_CHANGED = 0x400,
    BIT_EFFECT_FIRST_ACT = 0x800,    // the effect starts in the next frame
    BIT_EFFECT_START_AGAIN = 0x1000, // start asked to be called again
    BIT_EFFECT_RUNNING = 0x2000,
    BIT_FROZEN = 0x4000,
    BIT_INPUT_TRANSPARENT = 0x8000,
    BIT_RE_PENDING = 0x10000,
    BIT_RE_RECREATE = BIT_RE_PENDING,
    BIT_LAST_STAGE_ONLY = 0x20000,
    BIT_EFFECT_FROM_TRANSITION = 0x40000, // a focus effect
    BIT_FOCUS_EFFECT = BIT_EFFECT_FROM_TRANSITION,
    BIT_NO_TIMERS = 0x80000,
    BIT_NOT_LISTED = 0x200000,
    BIT_PARENT_DISABLED = 0x400000,
    BIT_STATE_REFRESH = 0x1000000,
    BIT_DEPENDENCES_DROPPED = 0x2000000,
    BIT_USES_SPRING_W = 0x4000000,
    BIT_USES_SPRING_H = 0x8000000,
    BIT_POOLED = 0x10000000,
    BIT_APP_WINDOW = 0x20000000,
  };
  // Bits of `user_bits`.
  enum
  {
    UBIT_EFFECTS_OFF = 0x4000000, // the object never runs an effect
  };

  ObjStProps() : entries(uimem) {}
  explicit ObjStProps(uint64_t first_stamp) : entries(uimem), stamp(first_stamp) {}
  ObjStProps(const ObjStProps &) = delete;
  ObjStProps &operator=(const ObjStProps &) = delete;

  bool setProp(int id, long value)
  {
    // Overwriting an id that is there (the style pass's case) needs no checks:
    // the ids refused by insert never get in.
    int i = lookup(id);
    if (i < 0) return insertProp(id, value);
    if (entries[i].value == value) return false;
    entries[i].value = value;
    stamp++;
    notePosition(id, value);
    if (owner) note_layout_input_write(owner);
    return true;
  }
  // For a value no layout reads (a behaviour's own clock, say): overwriting it
  // leaves the object's stored layout standing. A first write still counts.
  bool setPropUnlaid(int id, long value)
  {
    int i = lookup(id);
    if (i < 0) return insertProp(id, value);
    if (entries[i].value == value) return false;
    entries[i].value = value;
    stamp++;
    notePosition(id, value);
    return true;
  }
  long incProp(int id, long delta);
  long getProp(int id, long def) const
  {
    int i = lookup(id);
    return i >= 0 ? entries[i].value : def;
  }
  bool getPropEx(int id, int &out) const
  {
    int i = lookup(id);
    if (i < 0) return false;
    out = (int)(uint32_t)entries[i].value;
    return true;
  }
  float getPropFloat(int id, float def) const;
  bool getPropFloatEx(int id, float &out) const;
  bool getProp2x16(int id, short &first, short &second) const;
  bool getProp2x16(int id, int &first, int &second) const;
  bool delProp(int id)
  {
    int i = lookup(id);
    if (i < 0) return false;
    entries.erase(i);
    stamp++;
    notePosition(id, 0);
    if (owner) note_layout_input_write(owner);
    return true;
  }
  void copyTo(ObjStProps &dst) const;
  // (int)getProp(PROPID_POSITION, 0) without the search: the calculator
  // reads it for every value that depends on the parent's room.
  int positionMode() const { return position; }

  bool testBits(uint32_t b) const { return (bits & b) != 0; }
  int count() const { return entries.size(); }

  // The state words first: an object's input walk reads them, not the entries.
  uint32_t bits = 0;
  uint32_t user_bits = 0;
  uint32_t pathBits = 0;

private:
  // The PROPID_POSITION entry's value as an int (0 without one), kept by
  // every write below; it fills the hole before `owner`.
  int position = 0;

public:
  // The object whose layout reads this set, if any.
  Object *owner = nullptr;
  Tab<Entry> entries;
  // Moves on with every change of the entries (not of the state words), as
  // ObjDynProps::stamp.
  uint64_t stamp = props_detail::new_set_stamp();

private:
  int find(int id, int &at) const { return props_detail::find_id(entries.data(), entries.size(), id, at); }
  // The index of a present id, or -1; a clear mask bit answers without a search.
  int lookup(int id) const
  {
    if (!(idMask & (uint64_t(1) << (id & 63)))) return -1;
    int at;
    return find(id, at);
  }
  void noteId(int id) { idMask |= uint64_t(1) << (id & 63); }
  void notePosition(int id, long value)
  {
    if (id == PROPID_POSITION) position = (int)value;
  }
  bool insertProp(int id, long value);

  // Bit (id & 63) is set whenever an entry is inserted and never cleared, as
  // ObjDynProps::presentMask: a clear bit proves the id absent. Entries are
  // only ever written through the operations above.
  uint64_t idMask = 0;
};
} // namespace zagui
