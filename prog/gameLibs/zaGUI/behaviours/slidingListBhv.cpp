// The "slidinglist" behaviour's singleton and its registration.
#include "slidingListBhv.h"

#include <zaGUI/stdBehaviours.h>

namespace zagui
{
constinit SlidingListBhv slidingListBhv_obj;

void register_std_behaviour_sliding_list()
{
  register_gui_behaviour(&slidingListBhv_obj);
}
} // namespace zagui
