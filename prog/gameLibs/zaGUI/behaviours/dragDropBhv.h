// zagui::DragDropBhv: the standard behaviour "dragDrop".
#pragma once

#include "stdBhvBase.h"

namespace zagui
{
class DragDropBhv final : public StdBhvBase
{
public:
  constexpr DragDropBhv() : StdBhvBase("dragDrop", 0x40u) {}
};

// The singleton that the registry and get_std_behaviour hand out.
extern DragDropBhv dragDropBhv_obj;
} // namespace zagui
