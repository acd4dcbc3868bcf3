// The "moveobj" behaviour's singleton and its registration.
#include "moveObjBhv.h"

#include <zaGUI/stdBehaviours.h>

namespace zagui
{
constinit MoveObjBhv moveObjBhv_obj;

void register_std_behaviour_move_obj()
{
  register_gui_behaviour(&moveObjBhv_obj);
}
} // namespace zagui
