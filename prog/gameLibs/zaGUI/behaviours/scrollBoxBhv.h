// zagui::ScrollBoxBhv: the standard behaviour "ScrollBox".
#pragma once

#include "stdBhvBase.h"

namespace zagui
{
class ScrollBoxBhv final : public StdBhvBase
{
public:
  constexpr ScrollBoxBhv() : StdBhvBase("ScrollBox", 0x61930139u) {}
};

// The singleton that the registry and get_std_behaviour hand out.
extern ScrollBoxBhv scrollBoxBhv_obj;
} // namespace zagui
