// zagui::ContexMenuBhv: the standard behaviour "contex-menu". The object owns
// one child of class "popup", kept hidden; a right-button press over the
// object, the popup's activation shortcut or the object's access key shows
// it as a free-floating popup at the click point (from the keyboard: at the
// focused object), flipped to stay on screen, with the focus in it. A click
// outside, the shortcut again or the hide-popup event closes it and gives
// the focus back.
#pragma once

#include "stdBhvBase.h"

namespace zagui
{
class ContexMenuBhv final : public StdBhvBase
{
public:
  constexpr ContexMenuBhv() : StdBhvBase("contex-menu", 0x200940A3u) {}

  static constexpr int EVENT_HIDE_POPUP = 30;

  bool init() override;
  int mouseLBtn(Object *obj, short x, short y, bool release, int state) override;
  int mouseExtBtn(Object *obj, short x, short y, int btn_mask, bool release, int state) override;
  int onAttach(Object *obj) override;
  void onDetach(Object *obj) override;
  int receiveEvent(Object *obj, int event, Object *from, void *data, InitializerType init) override;
  void afterRecalc(Object *obj, int reason) override;
  int onAccessKey(Object *obj, bool released) override;
  void clearHotKeys(Object *obj) override;
  void regHotKeys(Object *obj) override;
  int processShortcut(Object *obj, int combo, bool pressed) override;
  int onInsert(Object *obj, Object *child, int pos) override;
  int onRemove(Object *obj, int index) override;

  // The popup child, or null when the stored index names none.
  Object *getPopup(Object *obj) const;

  int popupIndexPropId = -1;
  int shortcutPropId = -1;
  // The uid of the object focused before the menu opened, kept on the owner
  // so that one menu's close never restores another's focus.
  int savedFocusPropId = -1;

private:
  // (dx, dy) relative to the object; from_keys, or a -1 coordinate, opens
  // at the focused object.
  void open(Object *obj, Object *popup, int dx, int dy, bool from_keys);
  void close(Object *obj, Object *popup, bool restore_focus);
};

// The singleton that the registry and get_std_behaviour hand out.
extern ContexMenuBhv contexMenuBhv_obj;
} // namespace zagui
