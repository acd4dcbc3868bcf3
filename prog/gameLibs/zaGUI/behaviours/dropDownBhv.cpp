// The "dropdown" behaviour's singleton and its registration.
#include "dropDownBhv.h"

#include <zaGUI/stdBehaviours.h>

namespace zagui
{
constinit DropDownBhv dropDownBhv_obj;

void register_std_behaviour_dropdown()
{
  register_gui_behaviour(&dropDownBhv_obj);
}
} // namespace zagui
