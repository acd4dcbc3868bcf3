// zagui::BasicFontSizeTextAreaBhv: the standard behaviour "basicFontSizeTextArea".
#pragma once

#include "stdBhvBase.h"

namespace zagui
{
class BasicFontSizeTextAreaBhv final : public StdBhvBase
{
public:
  constexpr BasicFontSizeTextAreaBhv() : StdBhvBase("basicFontSizeTextArea", 0x8000u) {}
};

// The singleton that the registry and get_std_behaviour hand out.
extern BasicFontSizeTextAreaBhv basicFontSizeTextAreaBhv_obj;
} // namespace zagui
