// The "check" behaviour's singleton, its registration and its idle answer.
#include "checkBoxBhv.h"

#include <zaGUI/stdBehaviours.h>

namespace zagui
{
constinit CheckBoxBhv checkBoxBhv_obj;

void register_std_behaviour_check_box()
{
  register_gui_behaviour(&checkBoxBhv_obj);
}

// No hooks, and every command answers no: the pass finds nothing to run.
int CheckBoxBhv::layoutHooksIdle(Object *, LayoutHelper *, int) const
{
  return 0;
}
} // namespace zagui
