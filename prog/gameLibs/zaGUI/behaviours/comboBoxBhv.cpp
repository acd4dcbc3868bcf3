// The "dropdown-select" behaviour's singleton and its registration.
#include "comboBoxBhv.h"

#include <zaGUI/stdBehaviours.h>

namespace zagui
{
constinit ComboBoxBhv comboBoxBhv_obj;

void register_std_behaviour_combo_box()
{
  register_gui_behaviour(&comboBoxBhv_obj);
}
} // namespace zagui
