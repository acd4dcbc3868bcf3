// The "select" behaviour's singleton and its registration.
#include "listBoxBhv.h"

#include <zaGUI/stdBehaviours.h>

namespace zagui
{
constinit ListBoxBhv listBoxBhv_obj;

void register_std_behaviour_list_box()
{
  register_gui_behaviour(&listBoxBhv_obj);
}
} // namespace zagui
