// zagui::EditWithSpinBhv: the standard behaviour "edit+spin".
#pragma once

#include "stdBhvBase.h"

namespace zagui
{
class EditWithSpinBhv final : public StdBhvBase
{
public:
  constexpr EditWithSpinBhv() : StdBhvBase("edit+spin", 0x20110008u) {}
};

// The singleton that the registry and get_std_behaviour hand out.
extern EditWithSpinBhv editWithSpinBhv_obj;
} // namespace zagui
