// zagui::MenuBhv: the standard behaviour "menu".
#pragma once

#include "stdBhvBase.h"

namespace zagui
{
class MenuBhv final : public StdBhvBase
{
public:
  constexpr MenuBhv() : StdBhvBase("menu", 0x388080FFu) {}
};

// The singleton that the registry and get_std_behaviour hand out.
extern MenuBhv menuBhv_obj;
} // namespace zagui
