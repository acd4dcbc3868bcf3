// zagui::SpinnerListBoxBhv: the standard behaviour "spinnerListBox".
#pragma once

#include "stdBhvBase.h"

namespace zagui
{
class SpinnerListBoxBhv final : public StdBhvBase
{
public:
  constexpr SpinnerListBoxBhv() : StdBhvBase("spinnerListBox", 0x289900BFu) {}
};

// The singleton that the registry and get_std_behaviour hand out.
extern SpinnerListBoxBhv spinnerListBoxBhv_obj;
} // namespace zagui
