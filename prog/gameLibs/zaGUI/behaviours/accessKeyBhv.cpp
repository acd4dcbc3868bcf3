// The "accesskey" behaviour's singleton and its registration.
#include "accessKeyBhv.h"

#include <zaGUI/stdBehaviours.h>

namespace zagui
{
constinit AccessKeyBhv accessKeyBhv_obj;

void register_std_behaviour_access_key()
{
  register_gui_behaviour(&accessKeyBhv_obj);
}
} // namespace zagui
