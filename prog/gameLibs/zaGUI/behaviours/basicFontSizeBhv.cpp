// The "basicFontSize" behaviour's singleton; register_std_behaviour_native_anim
// registers it with the other property-animation behaviours.
#include "basicFontSizeBhv.h"

namespace zagui
{
constinit BasicFontSizeBhv basicFontSizeBhv_obj;
} // namespace zagui
