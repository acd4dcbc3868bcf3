// zagui::ButtonBhv: the standard behaviour "button".
#pragma once

#include "stdBhvBase.h"

namespace zagui
{
class ButtonBhv final : public StdBhvBase
{
public:
  constexpr ButtonBhv() : StdBhvBase("button", 0x280070B3u) {}
};

// The singleton that the registry and get_std_behaviour hand out.
extern ButtonBhv buttonBhv_obj;
} // namespace zagui
