// zagui::SlidingListBhv: the standard behaviour "slidinglist".
#pragma once

#include "stdBhvBase.h"

namespace zagui
{
class SlidingListBhv final : public StdBhvBase
{
public:
  constexpr SlidingListBhv() : StdBhvBase("slidinglist", 0x20180000u) {}
};

// The singleton that the registry and get_std_behaviour hand out.
extern SlidingListBhv slidingListBhv_obj;
} // namespace zagui
