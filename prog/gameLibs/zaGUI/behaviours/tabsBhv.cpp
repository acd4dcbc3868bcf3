// The "tabs" behaviour's singleton and its registration.
#include "tabsBhv.h"

#include <zaGUI/stdBehaviours.h>

namespace zagui
{
constinit TabsBhv tabsBhv_obj;

void register_std_behaviour_tabs()
{
  register_gui_behaviour(&tabsBhv_obj);
}
} // namespace zagui
