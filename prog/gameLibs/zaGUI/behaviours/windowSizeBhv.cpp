// The "window-size" behaviour's singleton and its registration.
#include "windowSizeBhv.h"

#include <zaGUI/stdBehaviours.h>

namespace zagui
{
constinit WindowSizeBhv windowSizeBhv_obj;

void register_std_behaviour_window_size()
{
  register_gui_behaviour(&windowSizeBhv_obj);
}
} // namespace zagui
