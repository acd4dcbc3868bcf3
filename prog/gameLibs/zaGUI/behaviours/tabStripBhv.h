// zagui::TabStripBhv: the standard behaviour "tabstrip".
#pragma once

#include "stdBhvBase.h"

namespace zagui
{
class TabStripBhv final : public StdBhvBase
{
public:
  constexpr TabStripBhv() : StdBhvBase("tabstrip", 0x20100000u) {}
};

// The singleton that the registry and get_std_behaviour hand out.
extern TabStripBhv tabStripBhv_obj;
} // namespace zagui
