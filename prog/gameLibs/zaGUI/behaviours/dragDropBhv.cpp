// The "dragDrop" behaviour's singleton and its registration.
#include "dragDropBhv.h"

#include <zaGUI/stdBehaviours.h>

namespace zagui
{
constinit DragDropBhv dragDropBhv_obj;

void register_std_behaviour_drag_drop()
{
  register_gui_behaviour(&dragDropBhv_obj);
}
} // namespace zagui
