// zagui::ContexMenuBhv: the standard behaviour "contex-menu".
#pragma once

#include "stdBhvBase.h"

namespace zagui
{
class ContexMenuBhv final : public StdBhvBase
{
public:
  constexpr ContexMenuBhv() : StdBhvBase("contex-menu", 0x200940A3u) {}
};

// The singleton that the registry and get_std_behaviour hand out.
extern ContexMenuBhv contexMenuBhv_obj;
} // namespace zagui
