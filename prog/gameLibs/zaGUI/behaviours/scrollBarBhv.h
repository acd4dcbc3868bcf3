// zagui::ScrollBarBhv: the standard behaviour "scrollbar".
#pragma once

#include "stdBhvBase.h"

namespace zagui
{
class ScrollBarBhv final : public StdBhvBase
{
public:
  constexpr ScrollBarBhv() : StdBhvBase("scrollbar", 0x20110109u) {}
};

// The singleton that the registry and get_std_behaviour hand out.
extern ScrollBarBhv scrollBarBhv_obj;
} // namespace zagui
