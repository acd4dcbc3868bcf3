// The "draggable" behaviour's singleton and its registration.
#include "draggableBhv.h"

#include <zaGUI/stdBehaviours.h>

namespace zagui
{
constinit DraggableBhv draggableBhv_obj;

void register_std_behaviour_draggable()
{
  register_gui_behaviour(&draggableBhv_obj);
}
} // namespace zagui
