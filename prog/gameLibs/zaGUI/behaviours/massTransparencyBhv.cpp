// The "massTransparency" behaviour's singleton; register_std_behaviour_native_anim
// registers it with the other property-animation behaviours.
#include "massTransparencyBhv.h"

namespace zagui
{
constinit MassTransparencyBhv massTransparencyBhv_obj;
} // namespace zagui
