// zagui::RadioButtonBhv: the standard behaviour "radiobutton".
#pragma once

#include "stdBhvBase.h"

namespace zagui
{
class RadioButtonBhv final : public StdBhvBase
{
public:
  constexpr RadioButtonBhv() : StdBhvBase("radiobutton", 0x20104001u) {}
};

// The singleton that the registry and get_std_behaviour hand out.
extern RadioButtonBhv radioButtonBhv_obj;
} // namespace zagui
