// The "check" behaviour's singleton and its registration.
#include "checkBoxBhv.h"

#include <zaGUI/stdBehaviours.h>

namespace zagui
{
constinit CheckBoxBhv checkBoxBhv_obj;

void register_std_behaviour_check_box()
{
  register_gui_behaviour(&checkBoxBhv_obj);
}
} // namespace zagui
