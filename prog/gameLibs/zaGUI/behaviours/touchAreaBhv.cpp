// The "touchArea" behaviour's singleton and its registration.
#include "touchAreaBhv.h"

#include <zaGUI/stdBehaviours.h>

namespace zagui
{
constinit TouchAreaBhv touchAreaBhv_obj;

void register_std_behaviour_touch_area()
{
  register_gui_behaviour(&touchAreaBhv_obj);
}
} // namespace zagui
