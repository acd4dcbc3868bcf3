// The "listbox+slide" behaviour's singleton and its registration.
#include "slideListBoxBhv.h"

#include <zaGUI/stdBehaviours.h>

namespace zagui
{
constinit SlideListBoxBhv slideListBoxBhv_obj;

void register_std_behaviour_slideList_box()
{
  register_gui_behaviour(&slideListBoxBhv_obj);
}
} // namespace zagui
