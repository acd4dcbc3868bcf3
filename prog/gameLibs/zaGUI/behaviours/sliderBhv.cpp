// The "slider" behaviour's singleton and its registration.
#include "sliderBhv.h"

#include <zaGUI/stdBehaviours.h>

namespace zagui
{
constinit SliderBhv sliderBhv_obj;

void register_std_behaviour_slider()
{
  register_gui_behaviour(&sliderBhv_obj);
}
} // namespace zagui
