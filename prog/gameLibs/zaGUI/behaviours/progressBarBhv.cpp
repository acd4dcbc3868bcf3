// The "progress" behaviour's singleton, its registration and its commands:
// a new value is kept in the object's `value` and its fill handed to the
// progress element.
#include "progressBarBhv.h"

#include <zaGUI/controlUtils.h>
#include <zaGUI/object.h>
#include <zaGUI/propNames.h>
#include <zaGUI/reProgress.h>
#include <zaGUI/renderElem.h>
#include <zaGUI/stdBehaviours.h>

#include <stdio.h>
#include <stdlib.h>

namespace zagui
{
constinit ProgressBarBhv progressBarBhv_obj;

void register_std_behaviour_progress_bar()
{
  register_gui_behaviour(&progressBarBhv_obj);
}

// A number property; absent or not a number gives def.
static double number_of(Object *o, int id, double def)
{
  const char *t = o->finalProps.getProp(id);
  if (!t || !*t) return def;
  char *end;
  double v = strtod(t, &end);
  return end == t ? def : v;
}

void ProgressBarBhv::updateFill(Object *o)
{
  if (!o->re) return;
  double mn = number_of(o, PROPID_MIN, 0), mx = number_of(o, PROPID_MAX, 100), v = number_of(o, PROPID_VALUE, mn);
  double range = mx - mn;
  double t = range != 0 ? (v - mn) / range : 0;
  t = t < 0 ? 0 : t > 1 ? 1 : t;
  int flow = (int)o->stProps.getProp(PROPID_FLOW, 0);
  bool vertical = flow & (0x08 | 0x20);
  int32_t dir = 1;
  Point2 f = vertical ? Point2{1, (float)(1 - t)} : Point2{(float)t, 1};
  if (range < 1)
  {
    dir = -1;
    (vertical ? f.x : f.y) = 0;
  }
  o->re->specDataIo(RE_OP_PROGRESS_FILL, &dir, &f);
}

// The after-position hook does nothing, the fill is drawn and never laid
// out, and the pass asks no command the bar answers: always idle.
int ProgressBarBhv::layoutHooksIdle(Object *, LayoutHelper *, int) const
{
  return 0;
}

bool ProgressBarBhv::onCmd(Object *o, int cmd, int type, void *data)
{
  if (!data) return false;
  if (cmd == BHVCMD_SET_VALUE && (type == CMDTYPE_INT || type == CMDTYPE_STR))
  {
    char buf[16];
    const char *text = type == CMDTYPE_STR ? (const char *)data : buf;
    if (type == CMDTYPE_INT) snprintf(buf, sizeof(buf), "%d", *(const int *)data);
    o->props.setProp(PROPID_VALUE, text);
    o->finalProps.setProp(PROPID_VALUE, text);
    updateFill(o);
    return true;
  }
  if (cmd == BHVCMD_GET_VALUE && type == CMDTYPE_INT)
  {
    *(int *)data = (int)number_of(o, PROPID_VALUE, 0);
    return true;
  }
  return false;
}
} // namespace zagui
