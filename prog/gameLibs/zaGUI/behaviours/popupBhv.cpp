// The "popup" behaviour's singleton and its registration.
#include "popupBhv.h"

#include <zaGUI/stdBehaviours.h>

namespace zagui
{
constinit PopupBhv popupBhv_obj;

void register_std_behaviour_popup()
{
  register_gui_behaviour(&popupBhv_obj);
}
} // namespace zagui
