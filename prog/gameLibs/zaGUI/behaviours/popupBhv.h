// zagui::PopupBhv: the standard behaviour "popup".
#pragma once

#include "stdBhvBase.h"

namespace zagui
{
class PopupBhv final : public StdBhvBase
{
public:
  constexpr PopupBhv() : StdBhvBase("popup", 0x11u) {}
};

// The singleton that the registry and get_std_behaviour hand out.
extern PopupBhv popupBhv_obj;
} // namespace zagui
