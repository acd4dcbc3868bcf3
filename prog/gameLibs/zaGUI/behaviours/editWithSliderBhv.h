// zagui::EditWithSliderBhv: the standard behaviour "edit+slider".
#pragma once

#include "stdBhvBase.h"

namespace zagui
{
class EditWithSliderBhv final : public StdBhvBase
{
public:
  constexpr EditWithSliderBhv() : StdBhvBase("edit+slider", 0x20100000u) {}
};

// The singleton that the registry and get_std_behaviour hand out.
extern EditWithSliderBhv editWithSliderBhv_obj;
} // namespace zagui
