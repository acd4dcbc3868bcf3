// zagui::BasicSizeBhv: the standard behaviour "basicSize".
#pragma once

#include "stdBhvBase.h"

namespace zagui
{
class BasicSizeBhv final : public StdBhvBase
{
public:
  constexpr BasicSizeBhv() : StdBhvBase("basicSize", 0x8000u) {}
};

// The singleton that the registry and get_std_behaviour hand out.
extern BasicSizeBhv basicSizeBhv_obj;
} // namespace zagui
