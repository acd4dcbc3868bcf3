// zagui::WindowSizeBhv: the standard behaviour "window-size".
#pragma once

#include "stdBhvBase.h"

namespace zagui
{
class WindowSizeBhv final : public StdBhvBase
{
public:
  constexpr WindowSizeBhv() : StdBhvBase("window-size", 0xC5u) {}
};

// The singleton that the registry and get_std_behaviour hand out.
extern WindowSizeBhv windowSizeBhv_obj;
} // namespace zagui
