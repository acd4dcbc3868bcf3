// The "edit" behaviour's singleton, its registration, the cursor blink and
// the commands that place the cursor through the edit elements.
#include "editBhv.h"

#include <zaGUI/object.h>
#include <zaGUI/objScene.h>
#include <zaGUI/reEdit.h>
#include <zaGUI/renderElem.h>
#include <zaGUI/stdBehaviours.h>

#include <kernel/refTime.h>

namespace zagui
{
constinit EditBhv editBhv_obj;

void register_std_behaviour_edit()
{
  register_gui_behaviour(&editBhv_obj);
}

bool EditBhv::updateBlink(Object *o)
{
  const bool focused = o->stProps.bits & ObjStProps::BIT_FOCUSED;
  // One phase for every field, from the reference clock in 64 bits.
  const bool on = focused && (ref_time_delta_to_usec(ref_time_ticks()) / 1000 / BLINK_MS) % 2 == 0;
  const bool was = o->stProps.bits & OBJ_BIT_CURSOR_SHOWN;
  if (on == was) return false;
  note_draw_change();
  if (on)
    o->stProps.bits |= OBJ_BIT_CURSOR_SHOWN;
  else
    o->stProps.bits &= ~OBJ_BIT_CURSOR_SHOWN;
  if (o->re) o->re->updateData(o);
  return true;
}

bool EditBhv::timerEvent(Object *o, float)
{
  updateBlink(o);
  return true;
}

bool EditBhv::setCursor(Object *o, int index)
{
  int32_t i = index;
  return o->re && o->re->specDataIo(RE_OP_EDIT_SET_CURSOR, &i, nullptr);
}

bool EditBhv::hitTest(Object *o, const IPoint2 &pt, int &index)
{
  if (!o->re) return false;
  // A one-line field reads a 32-bit x, a multi-line one a point.
  IPoint2 p = pt;
  if (!o->re->specDataIo(RE_OP_EDIT_HIT_TEST, nullptr, &p)) return false;
  index = p.x;
  return true;
}

bool EditBhv::lineStep(Object *o, bool up, int &index)
{
  IPoint2 p = {0, 0};
  if (!o->re || !o->re->specDataIo(up ? RE_OP_EDIT_LINE_UP : RE_OP_EDIT_LINE_DOWN, nullptr, &p)) return false;
  index = p.x;
  return true;
}

int EditBhv::mouseLBtn(Object *o, short x, short y, bool release, int)
{
  int index;
  if (!release && hitTest(o, IPoint2{x, y}, index)) setCursor(o, index);
  return 0;
}
} // namespace zagui
