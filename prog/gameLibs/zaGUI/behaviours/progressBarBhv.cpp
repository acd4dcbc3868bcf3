// The "progress" behaviour's singleton and its registration.
#include "progressBarBhv.h"

#include <zaGUI/stdBehaviours.h>

namespace zagui
{
constinit ProgressBarBhv progressBarBhv_obj;

void register_std_behaviour_progress_bar()
{
  register_gui_behaviour(&progressBarBhv_obj);
}
} // namespace zagui
