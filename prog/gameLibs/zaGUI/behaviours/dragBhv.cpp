// The "drag" behaviour's singleton and its registration.
#include "dragBhv.h"

#include <zaGUI/stdBehaviours.h>

namespace zagui
{
constinit DragBhv dragBhv_obj;

void register_std_behaviour_drag()
{
  register_gui_behaviour(&dragBhv_obj);
}
} // namespace zagui
