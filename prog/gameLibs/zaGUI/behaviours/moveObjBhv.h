// zagui::MoveObjBhv: the standard behaviour "moveobj".
#pragma once

#include "stdBhvBase.h"

namespace zagui
{
class MoveObjBhv final : public StdBhvBase
{
public:
  constexpr MoveObjBhv() : StdBhvBase("moveobj", 0x1u) {}
};

// The singleton that the registry and get_std_behaviour hand out.
extern MoveObjBhv moveObjBhv_obj;
} // namespace zagui
