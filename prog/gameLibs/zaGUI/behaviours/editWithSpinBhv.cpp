// The "edit+spin" behaviour's singleton and its registration.
#include "editWithSpinBhv.h"

#include <zaGUI/stdBehaviours.h>

namespace zagui
{
constinit EditWithSpinBhv editWithSpinBhv_obj;

void register_std_behaviour_edit_with_spin()
{
  register_gui_behaviour(&editWithSpinBhv_obj);
}
} // namespace zagui
