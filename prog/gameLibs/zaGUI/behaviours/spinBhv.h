// zagui::SpinBhv: the standard behaviour "spin".
#pragma once

#include "stdBhvBase.h"

namespace zagui
{
class SpinBhv final : public StdBhvBase
{
public:
  constexpr SpinBhv() : StdBhvBase("spin", 0x20110008u) {}
};

// The singleton that the registry and get_std_behaviour hand out.
extern SpinBhv spinBhv_obj;
} // namespace zagui
