// The "sizeobj" behaviour's singleton and its registration.
#include "sizeObjBhv.h"

#include <zaGUI/stdBehaviours.h>

namespace zagui
{
constinit SizeObjBhv sizeObjBhv_obj;

void register_std_behaviour_size_obj()
{
  register_gui_behaviour(&sizeObjBhv_obj);
}
} // namespace zagui
