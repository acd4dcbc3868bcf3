// The "spinnerListBox" behaviour's singleton and its registration.
#include "spinnerListBoxBhv.h"

#include <zaGUI/stdBehaviours.h>

namespace zagui
{
constinit SpinnerListBoxBhv spinnerListBoxBhv_obj;

void register_std_behaviour_spiiner_listbox()
{
  register_gui_behaviour(&spinnerListBoxBhv_obj);
}
} // namespace zagui
