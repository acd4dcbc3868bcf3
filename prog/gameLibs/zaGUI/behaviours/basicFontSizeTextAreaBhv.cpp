// The "basicFontSizeTextArea" behaviour's singleton; register_std_behaviour_native_anim
// registers it with the other property-animation behaviours.
#include "basicFontSizeTextAreaBhv.h"

namespace zagui
{
constinit BasicFontSizeTextAreaBhv basicFontSizeTextAreaBhv_obj;
} // namespace zagui
