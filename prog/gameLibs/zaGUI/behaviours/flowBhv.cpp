// The "flow" behaviour's singleton and its registration.
#include "flowBhv.h"

#include <zaGUI/stdBehaviours.h>

namespace zagui
{
constinit FlowBhv flowBhv_obj;

void register_std_behaviour_flow()
{
  register_gui_behaviour(&flowBhv_obj);
}
} // namespace zagui
