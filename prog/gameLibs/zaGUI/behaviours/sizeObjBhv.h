// zagui::SizeObjBhv: the standard behaviour "sizeobj".
#pragma once

#include "stdBhvBase.h"

namespace zagui
{
class SizeObjBhv final : public StdBhvBase
{
public:
  constexpr SizeObjBhv() : StdBhvBase("sizeobj", 0x1u) {}
};

// The singleton that the registry and get_std_behaviour hand out.
extern SizeObjBhv sizeObjBhv_obj;
} // namespace zagui
