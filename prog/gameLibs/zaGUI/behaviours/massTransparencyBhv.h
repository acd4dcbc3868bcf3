// zagui::MassTransparencyBhv: the standard behaviour "massTransparency".
#pragma once

#include "stdBhvBase.h"

namespace zagui
{
class MassTransparencyBhv final : public StdBhvBase
{
public:
  constexpr MassTransparencyBhv() : StdBhvBase("massTransparency", 0x8000u) {}
};

// The singleton that the registry and get_std_behaviour hand out.
extern MassTransparencyBhv massTransparencyBhv_obj;
} // namespace zagui
