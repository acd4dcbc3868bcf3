// The "navigator" behaviour's singleton and its registration.
#include "navigatorBhv.h"

#include <zaGUI/stdBehaviours.h>

namespace zagui
{
constinit NavigatorBhv navigatorBhv_obj;

void register_std_behaviour_navigator()
{
  register_gui_behaviour(&navigatorBhv_obj);
}
} // namespace zagui
