// The "basicPos" behaviour's singleton; register_std_behaviour_native_anim
// registers it with the other property-animation behaviours.
#include "basicPosBhv.h"

namespace zagui
{
constinit BasicPosBhv basicPosBhv_obj;
} // namespace zagui
