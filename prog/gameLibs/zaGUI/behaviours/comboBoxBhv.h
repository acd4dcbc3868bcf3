// zagui::ComboBoxBhv: the standard behaviour "dropdown-select".
#pragma once

#include "stdBhvBase.h"

namespace zagui
{
class ComboBoxBhv final : public StdBhvBase
{
public:
  constexpr ComboBoxBhv() : StdBhvBase("dropdown-select", 0x619940FFu) {}
};

// The singleton that the registry and get_std_behaviour hand out.
extern ComboBoxBhv comboBoxBhv_obj;
} // namespace zagui
