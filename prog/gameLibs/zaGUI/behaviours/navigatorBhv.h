// zagui::NavigatorBhv: the standard behaviour "navigator". Directional keys
// and buttons move the focus along links named in the markup: per direction
// an object id or a "#" command (next, prev, next:wrap, prev:wrap, parent,
// childFirst, childLast, event). Containers remember the object that was
// focused when the focus left them, and give it back on return.
#pragma once

#include "stdBhvBase.h"

namespace zagui
{
class NavigatorBhv final : public StdBhvBase
{
public:
  constexpr NavigatorBhv() : StdBhvBase("navigator", 0x20000000u) { layoutReuseSafe = true; }

  enum
  {
    DIR_LEFT,
    DIR_RIGHT,
    DIR_UP,
    DIR_DOWN,
    DIR_ACTIVATE,
    DIR_BACK,
    DIR_COUNT
  };

  bool init() override;
  void clearHotKeys(Object *obj) override;
  void regHotKeys(Object *obj) override;
  void onDetach(Object *obj) override;
  int processShortcut(Object *obj, int combo, bool pressed) override;

  // Follows the object's link of that property id: 0 when it has none or
  // names an unknown command, else 10.
  int navigate(Object *obj, int link_prop_id);
  // Moves the focus from `from` into target (or the object target remembers).
  void changeSelObj(Object *from, Object *target);

  int shortcutPropId[DIR_COUNT] = {-1, -1, -1, -1, -1, -1};
  int linkPropId[DIR_COUNT] = {-1, -1, -1, -1, -1, -1};
  int lastObjPropId = -1;
  int navEventId = -1;
};

// The singleton that the registry and get_std_behaviour hand out.
extern NavigatorBhv navigatorBhv_obj;
} // namespace zagui
