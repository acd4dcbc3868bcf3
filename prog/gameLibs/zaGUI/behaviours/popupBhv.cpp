// The "popup" behaviour: a chosen item hides the popup.
#include "popupBhv.h"

#include <zaGUI/objScene.h>
#include <zaGUI/object.h>
#include <zaGUI/stdBehaviours.h>

namespace zagui
{
constinit PopupBhv popupBhv_obj;

void register_std_behaviour_popup()
{
  register_gui_behaviour(&popupBhv_obj);
}

int PopupBhv::mouseLBtn(Object *obj, short, short, bool release, int state)
{
  if (!(state & PASS_THROUGH)) return 0;
  if (!release)
    pressUid = obj->uid;
  else if (pressUid == obj->uid)
    obj->scene->hidePopupForObj(obj, INITIALIZER_INPUT, false);
  return 0;
}
} // namespace zagui
