// zagui::DraggableBhv: the standard behaviour "draggable".
#pragma once

#include "stdBhvBase.h"

namespace zagui
{
class DraggableBhv final : public StdBhvBase
{
public:
  constexpr DraggableBhv() : StdBhvBase("draggable", 0x11u) {}
};

// The singleton that the registry and get_std_behaviour hand out.
extern DraggableBhv draggableBhv_obj;
} // namespace zagui
