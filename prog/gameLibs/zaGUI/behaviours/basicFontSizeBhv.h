// zagui::BasicFontSizeBhv: the standard behaviour "basicFontSize".
#pragma once

#include "stdBhvBase.h"

namespace zagui
{
class BasicFontSizeBhv final : public StdBhvBase
{
public:
  constexpr BasicFontSizeBhv() : StdBhvBase("basicFontSize", 0x8000u) {}
};

// The singleton that the registry and get_std_behaviour hand out.
extern BasicFontSizeBhv basicFontSizeBhv_obj;
} // namespace zagui
