// The "basicRotation" behaviour's singleton; register_std_behaviour_native_anim
// registers it with the other property-animation behaviours.
#include "basicRotationBhv.h"

namespace zagui
{
constinit BasicRotationBhv basicRotationBhv_obj;
} // namespace zagui
