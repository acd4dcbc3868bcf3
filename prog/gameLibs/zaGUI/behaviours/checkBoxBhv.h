// zagui::CheckBoxBhv: the standard behaviour "check".
#pragma once

#include "stdBhvBase.h"

namespace zagui
{
class CheckBoxBhv final : public StdBhvBase
{
public:
  constexpr CheckBoxBhv() : StdBhvBase("check", 0x20104031u) { layoutIdleTracked = true; }

  int layoutHooksIdle(Object *obj, LayoutHelper *out, int max) const override;
};

// The singleton that the registry and get_std_behaviour hand out.
extern CheckBoxBhv checkBoxBhv_obj;
} // namespace zagui
