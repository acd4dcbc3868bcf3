// zagui::MenuBhv: the standard behaviour "menu". At attach the object's
// subtree leaves the object tree and becomes a tree of menu records; the
// behaviour draws one level at a time itself, the selected item under a
// fixed selection bar. Entering an item's level slides it in from the right
// while the old level collapses onto its selected item; going back reverses
// it. It only navigates: no commands, no events.
#pragma once

#include "stdBhvBase.h"

#include <vector>

namespace zagui
{
class MenuBhv final : public StdBhvBase
{
public:
  constexpr MenuBhv() : StdBhvBase("menu", 0x388080FFu) {}

  struct Menu
  {
    struct MenuOption
    {
      Object *obj = nullptr;
      MenuOption *parent = nullptr;
      MenuOption *children = nullptr;
      int count = 0;
    };
    // One level's place: scroll (integer and float), selection, horizontal
    // offset, and its spread (16.16; for a hiding level the fade).
    struct LevelState
    {
      int scroll = 0;
      float scrollF = 0;
      int sel = 0;
      int hofs = 0;
      int spread = 65536;
    };

    MenuOption root;
    MenuOption *cur = nullptr, *prev = nullptr, *hiding = nullptr;
    Object *bar = nullptr;
    int itemHeight = 20, selTopOfs = 40;
    float slideRate = 50, levelSlideRate = 200, expandRate = 1.5f, hideRate = 4;
    LevelState st, hid;
    std::vector<LevelState> stack;
  };

  enum
  {
    SC_UP,
    SC_DOWN,
    SC_ACTIVATE,
    SC_BACK,
    SC_HOME,
    SC_END,
    SC_COUNT
  };

  bool init() override;
  int onAttach(Object *obj) override;
  void onDetach(Object *obj) override;
  bool timerEvent(Object *obj, float dt) override;
  bool render(Object *obj, int alpha, Tab<Object *> &popups) override;
  int mouseLBtn(Object *obj, short x, short y, bool release, int state) override;
  void regHotKeys(Object *obj) override;
  void clearHotKeys(Object *obj) override;
  int processShortcut(Object *obj, int combo, bool pressed) override;

  Menu *getMenu(const Object *obj) const;

  static int menuPtrId, hierLevelId;
  static int shortcutIds[SC_COUNT];
};

// The singleton that the registry and get_std_behaviour hand out.
extern MenuBhv menuBhv_obj;
} // namespace zagui
