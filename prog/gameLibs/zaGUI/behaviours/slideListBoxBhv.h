// zagui::SlideListBoxBhv: the standard behaviour "listbox+slide".
#pragma once

#include "stdBhvBase.h"

namespace zagui
{
class SlideListBoxBhv final : public StdBhvBase
{
public:
  constexpr SlideListBoxBhv() : StdBhvBase("listbox+slide", 0x219B00BFu) {}
};

// The singleton that the registry and get_std_behaviour hand out.
extern SlideListBoxBhv slideListBoxBhv_obj;
} // namespace zagui
