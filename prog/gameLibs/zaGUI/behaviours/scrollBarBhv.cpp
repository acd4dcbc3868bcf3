// The "scrollbar" behaviour's singleton and its registration.
#include "scrollBarBhv.h"

#include <zaGUI/stdBehaviours.h>

namespace zagui
{
constinit ScrollBarBhv scrollBarBhv_obj;

void register_std_behaviour_scroll_bar()
{
  register_gui_behaviour(&scrollBarBhv_obj);
}
} // namespace zagui
