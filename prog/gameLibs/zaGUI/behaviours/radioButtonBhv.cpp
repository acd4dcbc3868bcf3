// The "radiobutton" behaviour's singleton and its registration.
#include "radioButtonBhv.h"

#include <zaGUI/stdBehaviours.h>

namespace zagui
{
constinit RadioButtonBhv radioButtonBhv_obj;

void register_std_behaviour_radio_button()
{
  register_gui_behaviour(&radioButtonBhv_obj);
}
} // namespace zagui
