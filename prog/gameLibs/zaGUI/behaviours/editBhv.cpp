// The "edit" behaviour's singleton and its registration.
#include "editBhv.h"

#include <zaGUI/stdBehaviours.h>

namespace zagui
{
constinit EditBhv editBhv_obj;

void register_std_behaviour_edit()
{
  register_gui_behaviour(&editBhv_obj);
}
} // namespace zagui
