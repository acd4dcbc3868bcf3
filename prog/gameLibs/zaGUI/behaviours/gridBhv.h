// zagui::GridBhv: the standard behaviour "grid".
#pragma once

#include "stdBhvBase.h"

namespace zagui
{
class GridBhv final : public StdBhvBase
{
public:
  constexpr GridBhv() : StdBhvBase("grid", 0x11u) {}
};

// The singleton that the registry and get_std_behaviour hand out.
extern GridBhv gridBhv_obj;
} // namespace zagui
