// zagui::SlideListBoxBhv: the standard behaviour "listbox+slide", a list
// whose value is the index of its selected child (`itemSel`, -1 for none;
// the child marked `selected` "yes" at attach). A click on a child selects
// it and reports "change_value", a double click "dbl_click", and so does the
// `shortcutActivate` shortcut; both go to the ancestor that the numeric
// `notify` names, then to the host. Command 21 keeps an alignment point.
#pragma once

#include "stdBhvBase.h"

namespace zagui
{
class SlideListBoxBhv final : public StdBhvBase
{
public:
  constexpr SlideListBoxBhv() : StdBhvBase("listbox+slide", 0x219B00BFu) {}

  static constexpr int CMD_SET_ALIGN_POINT = 21;

  bool init() override;
  int onAttach(Object *obj) override;
  void onDetach(Object *obj) override;
  int mouseLBtn(Object *obj, short x, short y, bool release, int state) override;
  void regHotKeys(Object *obj) override;
  void clearHotKeys(Object *obj) override;
  int processShortcut(Object *obj, int combo, bool pressed) override;
  bool onCmd(Object *obj, int cmd, int value_type, void *data) override;

  // Makes child i the selection (marks `selected` on it alone).
  static void select(Object *obj, int index);

  int alignPointId = -1, shortcutActivateId = -1;
};

// The singleton that the registry and get_std_behaviour hand out.
extern SlideListBoxBhv slideListBoxBhv_obj;
} // namespace zagui
