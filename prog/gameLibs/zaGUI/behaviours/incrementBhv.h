// zagui::IncrementBhv: the standard behaviour "increment".
#pragma once

#include "stdBhvBase.h"

namespace zagui
{
class IncrementBhv final : public StdBhvBase
{
public:
  constexpr IncrementBhv() : StdBhvBase("increment", 0x8000u) {}
};

// The singleton that the registry and get_std_behaviour hand out.
extern IncrementBhv incrementBhv_obj;
} // namespace zagui
