// zagui::FlowBhv: the standard behaviour "flow".
#pragma once

#include "stdBhvBase.h"

namespace zagui
{
class FlowBhv final : public StdBhvBase
{
public:
  constexpr FlowBhv() : StdBhvBase("flow", 0x10000u) {}
};

// The singleton that the registry and get_std_behaviour hand out.
extern FlowBhv flowBhv_obj;
} // namespace zagui
