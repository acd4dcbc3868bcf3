// The "multiLayerImage" behaviour's singleton; register_std_behaviour_native_anim
// registers it with the other property-animation behaviours.
#include "multiLayerImageBhv.h"

namespace zagui
{
constinit MultiLayerImageBhv multiLayerImageBhv_obj;
} // namespace zagui
