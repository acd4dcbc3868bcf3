// The "button" behaviour's singleton and its registration.
#include "buttonBhv.h"

#include <zaGUI/stdBehaviours.h>

namespace zagui
{
constinit ButtonBhv buttonBhv_obj;

void register_std_behaviour_button()
{
  register_gui_behaviour(&buttonBhv_obj);
}
} // namespace zagui
