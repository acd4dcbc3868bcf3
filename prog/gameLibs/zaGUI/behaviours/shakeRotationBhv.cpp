// The "shakeRotation" behaviour's singleton; register_std_behaviour_native_anim
// registers it with the other property-animation behaviours.
#include "shakeRotationBhv.h"

namespace zagui
{
constinit ShakeRotationBhv shakeRotationBhv_obj;
} // namespace zagui
