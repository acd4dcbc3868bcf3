// The "screenStick" behaviour's singleton and its registration.
#include "screenStickBhv.h"

#include <zaGUI/stdBehaviours.h>

namespace zagui
{
constinit ScreenStickBhv screenStickBhv_obj;

void register_std_behaviour_screen_stick()
{
  register_gui_behaviour(&screenStickBhv_obj);
}
} // namespace zagui
