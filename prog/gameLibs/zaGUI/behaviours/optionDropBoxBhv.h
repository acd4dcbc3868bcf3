// zagui::OptionDropBoxBhv: the standard behaviour "dropright-select".
#pragma once

#include "stdBhvBase.h"

namespace zagui
{
class OptionDropBoxBhv final : public StdBhvBase
{
public:
  constexpr OptionDropBoxBhv() : StdBhvBase("dropright-select", 0x619F40FFu) {}
};

// The singleton that the registry and get_std_behaviour hand out.
extern OptionDropBoxBhv optionDropBoxBhv_obj;
} // namespace zagui
