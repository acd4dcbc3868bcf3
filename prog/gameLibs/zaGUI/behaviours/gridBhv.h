// zagui::GridBhv: the standard behaviour "grid", for a table whose children
// are rows and whose rows' children are cells. A click selects the row and
// the cell under the pointer; Ctrl toggles a cell off and, with `multiple`,
// adds rows; Shift with `multiple` selects the rows from the anchor (the row
// clicked last outside a range) to the clicked one. Selected rows and cells
// carry `selected` "yes"; selected rows also the checked bit. The press of
// a click on a cell selects; its release changes nothing.
#pragma once

#include "stdBhvBase.h"

namespace zagui
{
class GridBhv final : public StdBhvBase
{
public:
  constexpr GridBhv() : StdBhvBase("grid", 0x11u) { layoutReuseSafe = true; }

  static constexpr int PASS_THROUGH = 0x20000000;
  static constexpr uint32_t CHECKED = 0x10000000u;
  // Key codes of the modifiers, read from the raw keyboard state.
  enum
  {
    KEY_LCTRL = 29,
    KEY_RCTRL = 157,
    KEY_LSHIFT = 42,
    KEY_RSHIFT = 54,
  };

  bool init() override;
  int mouseLBtn(Object *obj, short x, short y, bool release, int state) override;

  int anchorPropId = -1;

private:
  void selectRange(Object *grid, short x, short y, bool ctrl);
  // cells_cleared: as if every cell had been cleared first (Ctrl finds none selected).
  void selectPlain(Object *grid, short x, short y, bool exclusive, bool ctrl, bool cells_cleared = false);
};

// The singleton that the registry and get_std_behaviour hand out.
extern GridBhv gridBhv_obj;
} // namespace zagui
