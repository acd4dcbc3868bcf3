// zagui::EditBhv: the standard behaviour "edit", as far as the edit render
// elements rely on it: while its object has the focus the cursor blinks
// through state bit 0x800000 (500 ms on, 500 ms off; cleared without the
// focus) and the element re-reads it; the cursor's byte index goes to the
// element with command 14, a click is hit-tested with 15 and lines up and
// down with 16 and 17.
#pragma once

#include "stdBhvBase.h"

#include <math/point2.h>

#include <stdint.h>

namespace zagui
{
class EditBhv final : public StdBhvBase
{
public:
  constexpr EditBhv() : StdBhvBase("edit", 0x3891B001u) {}

  bool timerEvent(Object *obj, float dt) override;
  int mouseLBtn(Object *obj, short x, short y, bool release, int state) override;

  static const int BLINK_MS = 500;

  // Sets the blink bit for the current time and the object's focus; whether it changed.
  static bool updateBlink(Object *obj);
  static bool setCursor(Object *obj, int index);
  // The byte at screen point pt (its y matters to multi-line fields only).
  static bool hitTest(Object *obj, const IPoint2 &pt, int &index);
  // The byte one line up (up) or down from the cursor of a multi-line field.
  static bool lineStep(Object *obj, bool up, int &index);
};

// The singleton that the registry and get_std_behaviour hand out.
extern EditBhv editBhv_obj;
} // namespace zagui
