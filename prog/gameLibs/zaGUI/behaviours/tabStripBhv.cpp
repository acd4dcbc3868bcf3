// The "tabstrip" behaviour's singleton and its registration.
#include "tabStripBhv.h"

#include <zaGUI/stdBehaviours.h>

namespace zagui
{
constinit TabStripBhv tabStripBhv_obj;

void register_std_behaviour_tab_strip()
{
  register_gui_behaviour(&tabStripBhv_obj);
}
} // namespace zagui
