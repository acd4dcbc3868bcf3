// zagui::BasicPosBhv: the standard behaviour "basicPos".
#pragma once

#include "stdBhvBase.h"

namespace zagui
{
class BasicPosBhv final : public StdBhvBase
{
public:
  constexpr BasicPosBhv() : StdBhvBase("basicPos", 0x8000u) {}
};

// The singleton that the registry and get_std_behaviour hand out.
extern BasicPosBhv basicPosBhv_obj;
} // namespace zagui
