// zagui::BasicTransparencyBhv: the standard behaviour "basicTransparency".
#pragma once

#include "stdBhvBase.h"

namespace zagui
{
class BasicTransparencyBhv final : public StdBhvBase
{
public:
  constexpr BasicTransparencyBhv() : StdBhvBase("basicTransparency", 0x8000u) {}
};

// The singleton that the registry and get_std_behaviour hand out.
extern BasicTransparencyBhv basicTransparencyBhv_obj;
} // namespace zagui
