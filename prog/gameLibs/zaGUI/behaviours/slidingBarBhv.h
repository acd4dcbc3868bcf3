// zagui::SlidingBarBhv: the standard behaviour "SlidingBar".
#pragma once

#include "stdBhvBase.h"

namespace zagui
{
class SlidingBarBhv final : public StdBhvBase
{
public:
  constexpr SlidingBarBhv() : StdBhvBase("SlidingBar", 0x180000u) {}
};

// The singleton that the registry and get_std_behaviour hand out.
extern SlidingBarBhv slidingBarBhv_obj;
} // namespace zagui
