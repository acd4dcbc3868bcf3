// One style rule: its alternative selectors (conditions, each possibly
// chained to conditions on ancestors or siblings) and its declarations. All
// texts lie in the scene's string table; the rule re-interns them when the
// pool is rebuilt.
#pragma once

#include <generic/zar_tab.h>
#include <zaGUI/guiProps.h>

#include <stdint.h>

namespace zagui
{
class Object;

class CssEntry
{
public:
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
