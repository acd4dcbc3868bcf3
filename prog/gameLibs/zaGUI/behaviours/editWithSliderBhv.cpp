// The "edit+slider" behaviour's singleton and its registration.
#include "editWithSliderBhv.h"

#include <zaGUI/stdBehaviours.h>

namespace zagui
{
constinit EditWithSliderBhv editWithSliderBhv_obj;

void register_std_behaviour_edit_with_slider()
{
  register_gui_behaviour(&editWithSliderBhv_obj);
}
} // namespace zagui
