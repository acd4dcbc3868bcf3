// The "SlidingBar" behaviour's singleton and its registration.
#include "slidingBarBhv.h"

#include <zaGUI/stdBehaviours.h>

namespace zagui
{
constinit SlidingBarBhv slidingBarBhv_obj;

void register_std_behaviour_sliding_bar()
{
  register_gui_behaviour(&slidingBarBhv_obj);
}
} // namespace zagui
