// zagui::OptionDropBoxBhv: the standard behaviour "dropright-select", a box
// whose children are options. Closed, it draws a copy of the selected option
// and an arrow button; opened, it builds a pooled tree under a "fadePlane"
// billet (a panel right of the box with a header, "accept" and "cancel"
// buttons and a "listbox+slide" list showing the box's own options, plus
// copies of the selected option and of the arrow over the box) and stays
// modal until the choice is accepted or cancelled. The host hears "select"
// with the chosen option, "cancel_edit", or "r_click" for a choice that
// cannot be taken.
//
// Every option's property sets are saved at attach (restored at detach) and
// again at each open (restored at the close that follows).
#pragma once

#include "stdBhvBase.h"

namespace zagui
{
class OptionDropBoxBhv final : public StdBhvBase
{
public:
  constexpr OptionDropBoxBhv() : StdBhvBase("dropright-select", 0x619F40FFu) { layoutIdleTracked = true; }

  static constexpr unsigned CLONE_FLAGS = 25;
  // Interaction-flag bits of the box.
  static constexpr uint32_t ATTACHED = 0x100000u, OPEN = 0x200000u, EDITABLE = 0x2000000u, MARKED = 0x4000000u;
  static constexpr uint32_t PRESSED = 0x40000000u;
  // Button types of the helper objects.
  enum
  {
    BTN_CANCEL = 0,
    BTN_ACCEPT = 1,
    BTN_ARROW = 2
  };

  bool init() override;
  int onAttach(Object *obj) override;
  void onDetach(Object *obj) override;
  void afterRecalc(Object *obj, int reason) override;
  int layoutHooksIdle(Object *obj, LayoutHelper *out, int max) const override;
  bool render(Object *obj, int alpha, Tab<Object *> &popups) override;
  int onInsert(Object *obj, Object *child, int pos) override;
  int onRemove(Object *obj, int index) override;

  int mouseLBtn(Object *obj, short x, short y, bool release, int state) override;
  int mouseExtBtn(Object *obj, short x, short y, int btn_mask, bool release, int state) override;
  int mouseWheel(Object *obj, short x, short y, bool up, int state) override;
  int mouseMove(Object *obj, short x, short y, int state) override;
  void regHotKeys(Object *obj) override;
  void clearHotKeys(Object *obj) override;
  int processShortcut(Object *obj, int combo, bool pressed) override;
  int processAccessKeys(Object *obj, int combo, bool pressed) override;
  int onAccessKey(Object *obj, bool released) override;
  int receiveEvent(Object *obj, int event, Object *from, void *data, InitializerType init) override;
  bool onCmd(Object *obj, int cmd, int value_type, void *data) override;

  // Opens the list: false when it is open already or there are fewer than two options.
  bool showListBox(Object *obj);
  // Closes an open list.
  void hide(Object *obj);

  // The helper objects; null when absent.
  Object *billet(Object *obj) const;
  Object *list(Object *obj) const;
  Object *arrow(Object *obj) const;
  Object *selectedCopy(Object *obj) const;

  int firstRecalcId = -1, buttonId = -1, selectedId = -1, rootModalId = -1, thisId = -1, billetId = -1, btnTypeId = -1,
      quickFirstRunId = -1, shortcutActivateId = -1;

private:
  void close(Object *obj, bool give_focus);
  void selectOption(Object *obj, int index);
  int accept(Object *obj, InitializerType init);
  int forwardMouse(Object *obj, short x, short y, int kind, int btn, int state, bool release);
  void report(Object *obj, int event, void *data, InitializerType init);
};

// The singleton that the registry and get_std_behaviour hand out.
extern OptionDropBoxBhv optionDropBoxBhv_obj;
} // namespace zagui
