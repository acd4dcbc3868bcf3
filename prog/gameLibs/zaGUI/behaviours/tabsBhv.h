// zagui::TabsBhv: the standard behaviour "tabs".
#pragma once

#include "stdBhvBase.h"

namespace zagui
{
class TabsBhv final : public StdBhvBase
{
public:
  constexpr TabsBhv() : StdBhvBase("tabs", 0x180001u) {}
};

// The singleton that the registry and get_std_behaviour hand out.
extern TabsBhv tabsBhv_obj;
} // namespace zagui
