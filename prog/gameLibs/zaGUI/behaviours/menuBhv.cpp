// The "menu" behaviour's singleton and its registration.
#include "menuBhv.h"

#include <zaGUI/stdBehaviours.h>

namespace zagui
{
constinit MenuBhv menuBhv_obj;

void register_std_behaviour_menu()
{
  register_gui_behaviour(&menuBhv_obj);
}
} // namespace zagui
