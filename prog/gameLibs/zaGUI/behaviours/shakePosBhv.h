// zagui::ShakePosBhv: the standard behaviour "shakePos".
#pragma once

#include "stdBhvBase.h"

namespace zagui
{
class ShakePosBhv final : public StdBhvBase
{
public:
  constexpr ShakePosBhv() : StdBhvBase("shakePos", 0x8000u) {}
};

// The singleton that the registry and get_std_behaviour hand out.
extern ShakePosBhv shakePosBhv_obj;
} // namespace zagui
