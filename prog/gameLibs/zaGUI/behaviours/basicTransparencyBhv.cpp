// The "basicTransparency" behaviour's singleton; register_std_behaviour_native_anim
// registers it with the other property-animation behaviours.
#include "basicTransparencyBhv.h"

namespace zagui
{
constinit BasicTransparencyBhv basicTransparencyBhv_obj;
} // namespace zagui
