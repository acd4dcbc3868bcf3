// The "ScrollBox" behaviour's singleton and its registration.
#include "scrollBoxBhv.h"

#include <zaGUI/stdBehaviours.h>

namespace zagui
{
constinit ScrollBoxBhv scrollBoxBhv_obj;

void register_std_behaviour_scroll_box()
{
  register_gui_behaviour(&scrollBoxBhv_obj);
}
} // namespace zagui
