// zagui::NavigatorBhv: the standard behaviour "navigator".
#pragma once

#include "stdBhvBase.h"

namespace zagui
{
class NavigatorBhv final : public StdBhvBase
{
public:
  constexpr NavigatorBhv() : StdBhvBase("navigator", 0x20000000u) {}
};

// The singleton that the registry and get_std_behaviour hand out.
extern NavigatorBhv navigatorBhv_obj;
} // namespace zagui
