// zagui::BarStripBhv: the standard behaviour "barstrip".
#pragma once

#include "stdBhvBase.h"

namespace zagui
{
class BarStripBhv final : public StdBhvBase
{
public:
  constexpr BarStripBhv() : StdBhvBase("barstrip", 0x20100000u) {}
};

// The singleton that the registry and get_std_behaviour hand out.
extern BarStripBhv barStripBhv_obj;
} // namespace zagui
