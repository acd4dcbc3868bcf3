// The "basicSize" behaviour's singleton; register_std_behaviour_native_anim
// registers it with the other property-animation behaviours.
#include "basicSizeBhv.h"

namespace zagui
{
constinit BasicSizeBhv basicSizeBhv_obj;
} // namespace zagui
