// The "shakePos" behaviour's singleton; register_std_behaviour_native_anim
// registers it with the other property-animation behaviours.
#include "shakePosBhv.h"

namespace zagui
{
constinit ShakePosBhv shakePosBhv_obj;
} // namespace zagui
