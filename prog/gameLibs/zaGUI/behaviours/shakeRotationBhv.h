// zagui::ShakeRotationBhv: the standard behaviour "shakeRotation".
#pragma once

#include "stdBhvBase.h"

namespace zagui
{
class ShakeRotationBhv final : public StdBhvBase
{
public:
  constexpr ShakeRotationBhv() : StdBhvBase("shakeRotation", 0x8000u) {}
};

// The singleton that the registry and get_std_behaviour hand out.
extern ShakeRotationBhv shakeRotationBhv_obj;
} // namespace zagui
