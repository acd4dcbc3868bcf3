// zagui::BasicRotationBhv: the standard behaviour "basicRotation".
#pragma once

#include "stdBhvBase.h"

namespace zagui
{
class BasicRotationBhv final : public StdBhvBase
{
public:
  constexpr BasicRotationBhv() : StdBhvBase("basicRotation", 0x8000u) {}
};

// The singleton that the registry and get_std_behaviour hand out.
extern BasicRotationBhv basicRotationBhv_obj;
} // namespace zagui
