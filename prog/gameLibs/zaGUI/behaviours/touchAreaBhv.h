// zagui::TouchAreaBhv: the standard behaviour "touchArea".
#pragma once

#include "stdBhvBase.h"

namespace zagui
{
class TouchAreaBhv final : public StdBhvBase
{
public:
  constexpr TouchAreaBhv() : StdBhvBase("touchArea", 0x1008000u) {}
};

// The singleton that the registry and get_std_behaviour hand out.
extern TouchAreaBhv touchAreaBhv_obj;
} // namespace zagui
