// The "increment" behaviour's singleton and its registration.
#include "incrementBhv.h"

#include <zaGUI/stdBehaviours.h>

namespace zagui
{
constinit IncrementBhv incrementBhv_obj;

void register_std_behaviour_increment()
{
  register_gui_behaviour(&incrementBhv_obj);
}
} // namespace zagui
