// The "textarea" behaviour's singleton and its registration.
#include "textAreaBhv.h"

#include <zaGUI/stdBehaviours.h>

namespace zagui
{
constinit TextAreaBhv textAreaBhv_obj;

void register_std_behaviour_text_area()
{
  register_gui_behaviour(&textAreaBhv_obj);
}
} // namespace zagui
