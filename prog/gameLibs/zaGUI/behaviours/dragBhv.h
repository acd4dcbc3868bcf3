// zagui::DragBhv: the standard behaviour "drag".
#pragma once

#include "stdBhvBase.h"

namespace zagui
{
class DragBhv final : public StdBhvBase
{
public:
  constexpr DragBhv() : StdBhvBase("drag", 0u) {}
};

// The singleton that the registry and get_std_behaviour hand out.
extern DragBhv dragBhv_obj;
} // namespace zagui
