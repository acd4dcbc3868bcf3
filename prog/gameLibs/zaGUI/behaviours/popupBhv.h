// zagui::PopupBhv: the standard behaviour "popup". A click on an item inside
// the popup (a press taken by an inner object, then a release over the
// popup) asks the popup's owner to hide it through the hide-popup event; a
// click on the popup's own background does not.
#pragma once

#include "stdBhvBase.h"

namespace zagui
{
class PopupBhv final : public StdBhvBase
{
public:
  constexpr PopupBhv() : StdBhvBase("popup", 0x11u) { layoutReuseSafe = true; }

  // Deliveries that an inner object took first.
  static constexpr int PASS_THROUGH = 0x20000000;

  int mouseLBtn(Object *obj, short x, short y, bool release, int state) override;

  // The unique id of the popup of the last pass-through press (-1: none):
  // an id, so that a popup destroyed in between is never mistaken.
  int pressUid = -1;
};

// The singleton that the registry and get_std_behaviour hand out.
extern PopupBhv popupBhv_obj;
} // namespace zagui
