// One style rule: its alternative selectors (conditions, each possibly
// chained to conditions on ancestors or siblings) and its declarations. All
// texts lie in the scene's string table; the rule re-interns them when the
// pool is rebuilt.
#pragma once

#include <generic/zar_tab.h>
#include <zaGUI/guiProps.h>

#include <stdint.h>

class DataBlock;

namespace zagui
{
class Object;
class ObjScene;

// One style constant in one allocation (strmem): a byte with the name's
// length, the name, a NUL, the value, a NUL. emptyStr fills free slots.
struct CssConst
{
  static CssConst *set(const char *name, const char *value);
  // Frees a record made by set (never emptyStr).
  static void release(CssConst *c);
  int nameLen() const { return *(const unsigned char *)this; }
  const char *name() const { return (const char *)this + 1; }
  const char *value() const { return name() + nameLen() + 1; }
  static CssConst emptyStr;

  unsigned char len;
  char text[2];
};

class CssEntry
{
public:
  // Modifier bits of a condition: the states the object must show.
  enum
  {
    MODIF_HOVER = 0x1,
    MODIF_PUSHED = 0x2,
    MODIF_DRAG = 0x4,
    MODIF_FOCUS = 0x8,
    MODIF_DISABLED = 0x10,
    MODIF_CHECKED = 0x20,
    MODIF_FOCUSABLE = 0x40,
    MODIF_POPUP = 0x80,
    MODIF_CURRENT = 0x100,
    MODIF_EXPANDED = 0x200,
    MODIF_COLLAPSED = 0x400,
    MODIF_CHILD_FOCUS = 0x800,
    MODIF_CHILD_HOVER = 0x1000,
    MODIF_UNDER_MOUSE = 0x2000,
    MODIF_NOT_CURRENT = 0x4000,
  };
  // Link bits: retry on the ancestors on failure; met by a sibling.
  enum
  {
    LINK_PARENT_EXT = 0x1,
    LINK_BROTHER = 0x2,
  };
  struct Condition
  {
    uint32_t modif = 0;
    uint32_t linkFlags = 0;
    ObjDynProps props;
    Condition *linkedCssCond = nullptr;
    explicit Condition(StringHashTable *t) : props(t) {}
    // Whether the object matches this condition and its chain.
    bool compare(Object *obj, const char *wildcard) const;
  };

  explicit CssEntry(StringHashTable *t) : cond(uimem), linked(uimem), props(t) {}
  ~CssEntry();
  CssEntry(const CssEntry &) = delete;
  CssEntry &operator=(const CssEntry &) = delete;

  // New conditions owned by the rule: an alternative, or a link of a chain.
  Condition *addCondition();
  Condition *addLinkedCondition(Condition *to);
  // Keeps a copy of the selector text (on strmem).
  void setName(const char *text);
  const char *getName() const { return name; }

  // Fills a fresh rule from a BLK `css` block; false when an entry was skipped.
  bool load(const DataBlock &blk, ObjScene *report_to);

  // Reports declarations and tests that match the object's values only
  // when letter case is ignored; true when there are none.
  bool testCaseSensitivity(Object *obj);

  // Re-interns every text into the rebuilt pool; false when it is full.
  bool regatherStrTable();

  Tab<Condition *> cond;
  Tab<Condition *> linked;
  ObjDynProps props;

private:
  char *name = nullptr;
};
} // namespace zagui
