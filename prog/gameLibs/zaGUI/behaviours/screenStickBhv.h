// zagui::ScreenStickBhv: the standard behaviour "screenStick".
#pragma once

#include "stdBhvBase.h"

namespace zagui
{
class ScreenStickBhv final : public StdBhvBase
{
public:
  constexpr ScreenStickBhv() : StdBhvBase("screenStick", 0x210005u) {}
};

// The singleton that the registry and get_std_behaviour hand out.
extern ScreenStickBhv screenStickBhv_obj;
} // namespace zagui
