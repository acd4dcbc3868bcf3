// The "spin" behaviour's singleton and its registration.
#include "spinBhv.h"

#include <zaGUI/stdBehaviours.h>

namespace zagui
{
constinit SpinBhv spinBhv_obj;

void register_std_behaviour_spin()
{
  register_gui_behaviour(&spinBhv_obj);
}
} // namespace zagui
