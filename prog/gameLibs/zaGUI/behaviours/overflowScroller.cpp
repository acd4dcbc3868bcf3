// The "OverflowScroller" behaviour's singleton and its registration.
#include "overflowScroller.h"

#include <zaGUI/stdBehaviours.h>

namespace zagui
{
constinit OverflowScroller overflowScroller_obj;

void register_std_behaviour_overflow()
{
  register_gui_behaviour(&overflowScroller_obj);
}
} // namespace zagui
