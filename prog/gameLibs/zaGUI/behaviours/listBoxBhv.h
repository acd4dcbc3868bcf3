// zagui::ListBoxBhv: the standard behaviour "select".
#pragma once

#include "stdBhvBase.h"

namespace zagui
{
class ListBoxBhv final : public StdBhvBase
{
public:
  constexpr ListBoxBhv() : StdBhvBase("select", 0x381B20B7u) {}
};

// The singleton that the registry and get_std_behaviour hand out.
extern ListBoxBhv listBoxBhv_obj;
} // namespace zagui
