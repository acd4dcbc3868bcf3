// zagui::DropDownBhv: the standard behaviour "dropdown".
#pragma once

#include "stdBhvBase.h"

namespace zagui
{
class DropDownBhv final : public StdBhvBase
{
public:
  constexpr DropDownBhv() : StdBhvBase("dropdown", 0x840A1u) {}
};

// The singleton that the registry and get_std_behaviour hand out.
extern DropDownBhv dropDownBhv_obj;
} // namespace zagui
