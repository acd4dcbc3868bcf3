// zagui::OverflowScroller: the standard behaviour "OverflowScroller".
#pragma once

#include "stdBhvBase.h"

namespace zagui
{
class OverflowScroller final : public StdBhvBase
{
public:
  constexpr OverflowScroller() : StdBhvBase("OverflowScroller", 0x1000000u) {}
};

// The singleton that the registry and get_std_behaviour hand out.
extern OverflowScroller overflowScroller_obj;
} // namespace zagui
