// The "barstrip" behaviour's singleton and its registration.
#include "barStripBhv.h"

#include <zaGUI/stdBehaviours.h>

namespace zagui
{
constinit BarStripBhv barStripBhv_obj;

void register_std_behaviour_bar_strip()
{
  register_gui_behaviour(&barStripBhv_obj);
}
} // namespace zagui
