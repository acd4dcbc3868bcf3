// The "contex-menu" behaviour's singleton and its registration.
#include "contexMenuBhv.h"

#include <zaGUI/stdBehaviours.h>

namespace zagui
{
constinit ContexMenuBhv contexMenuBhv_obj;

void register_std_behaviour_contex_menu()
{
  register_gui_behaviour(&contexMenuBhv_obj);
}
} // namespace zagui
