// zagui::ProgressBarBhv: the standard behaviour "progress". Setting its
// object's value (command 0) keeps the value and hands the fill to the
// render element (specDataIo op 18): t = (value - min) / (max - min) in
// [0, 1], 0 when max equals min; a horizontal bar fills (t, 1) from its
// start, a vertical flow (1, 1 - t); a range below 1 gives direction -1 and
// 0 as the other fraction.
#pragma once

#include "stdBhvBase.h"

namespace zagui
{
class ProgressBarBhv final : public StdBhvBase
{
public:
  constexpr ProgressBarBhv() : StdBhvBase("progress", 0x110000u) { layoutIdleTracked = true; }

  bool onCmd(Object *obj, int cmd, int value_type, void *data) override;
  int layoutHooksIdle(Object *obj, LayoutHelper *out, int max) const override;
  // Hands the fill of the object's value, `min` and `max` to its element.
  static void updateFill(Object *obj);
};

// The singleton that the registry and get_std_behaviour hand out.
extern ProgressBarBhv progressBarBhv_obj;
} // namespace zagui
