// zagui::TextAreaBhv: the standard behaviour "textarea".
#pragma once

#include "stdBhvBase.h"

namespace zagui
{
class TextAreaBhv final : public StdBhvBase
{
public:
  constexpr TextAreaBhv() : StdBhvBase("textarea", 0x100003u) {}
};

// The singleton that the registry and get_std_behaviour hand out.
extern TextAreaBhv textAreaBhv_obj;
} // namespace zagui
