// zagui::EditBhv: the standard behaviour "edit".
#pragma once

#include "stdBhvBase.h"

namespace zagui
{
class EditBhv final : public StdBhvBase
{
public:
  constexpr EditBhv() : StdBhvBase("edit", 0x3891B001u) {}
};

// The singleton that the registry and get_std_behaviour hand out.
extern EditBhv editBhv_obj;
} // namespace zagui
