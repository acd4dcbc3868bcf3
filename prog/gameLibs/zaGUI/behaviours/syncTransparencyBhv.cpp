// The "syncTransparency" behaviour's singleton; register_std_behaviour_native_anim
// registers it with the other property-animation behaviours.
#include "syncTransparencyBhv.h"

namespace zagui
{
constinit SyncTransparencyBhv syncTransparencyBhv_obj;
} // namespace zagui
