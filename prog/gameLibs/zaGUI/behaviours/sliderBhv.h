// zagui::SliderBhv: the standard behaviour "slider".
#pragma once

#include "stdBhvBase.h"

namespace zagui
{
class SliderBhv final : public StdBhvBase
{
public:
  constexpr SliderBhv() : StdBhvBase("slider", 0x20100089u) {}
};

// The singleton that the registry and get_std_behaviour hand out.
extern SliderBhv sliderBhv_obj;
} // namespace zagui
