// The "grid" behaviour's singleton and its registration.
#include "gridBhv.h"

#include <zaGUI/stdBehaviours.h>

namespace zagui
{
constinit GridBhv gridBhv_obj;

void register_std_behaviour_grid()
{
  register_gui_behaviour(&gridBhv_obj);
}
} // namespace zagui
