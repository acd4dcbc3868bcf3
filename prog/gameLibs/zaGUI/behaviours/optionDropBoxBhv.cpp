// The "dropright-select" behaviour's singleton and its registration.
#include "optionDropBoxBhv.h"

#include <zaGUI/stdBehaviours.h>

namespace zagui
{
constinit OptionDropBoxBhv optionDropBoxBhv_obj;

void register_std_behaviour_option_drop_box()
{
  register_gui_behaviour(&optionDropBoxBhv_obj);
}
} // namespace zagui
