// The placeholder behaviours' singletons and their registrations.
#include "placeholderBhvs.h"

#include <zaGUI/stdBehaviours.h>

namespace zagui
{
// In the order of PlaceholderBhv.
constinit StdBhvBase placeholder_bhvs[PH_COUNT] = {
    {"barstrip", 0x20100000u},
    {"dropdown-select", 0x619940FFu},
    {"drag", 0u},
    {"dragDrop", 0x40u},
    {"draggable", 0x11u},
    {"dropdown", 0x840A1u},
    {"edit+slider", 0x20100000u},
    {"edit+spin", 0x20110008u},
    {"flow", 0x10000u},
    {"increment", 0x8000u},
    {"select", 0x381B20B7u},
    {"moveobj", 0x1u},
    {"radiobutton", 0x20104001u},
    {"screenStick", 0x210005u},
    {"scrollbar", 0x20110109u},
    {"ScrollBox", 0x61930139u},
    {"sizeobj", 0x1u},
    {"slider", 0x20100089u},
    {"SlidingBar", 0x180000u},
    {"slidinglist", 0x20180000u},
    {"spin", 0x20110008u},
    {"tabstrip", 0x20100000u},
    {"tabs", 0x180001u},
    {"touchArea", 0x1008000u},
    {"window-size", 0xC5u},
};

// Passes the address of the table's own row, so that one object carries the behaviour's identity.
// The table has static storage and is constant-initialised, so the row is already built even if
// this runs during another file's dynamic initialisation. The index alone picks the name and mask:
// PH_BAR_STRIP is 0, hence the first row, "barstrip" with 0x20100000.
void register_std_behaviour_bar_strip()
{
  register_gui_behaviour(&placeholder_bhvs[PH_BAR_STRIP]);
}
// The registered name is "dropdown-select"; plain "dropdown" is a separate row with its own mask,
// registered through PH_DROP_DOWN.
void register_std_behaviour_combo_box()
{
  register_gui_behaviour(&placeholder_bhvs[PH_COMBO_BOX]);
}
// The only row with an empty event mask: it holds a name and no event bits.
void register_std_behaviour_drag()
{
  register_gui_behaviour(&placeholder_bhvs[PH_DRAG]);
}
void register_std_behaviour_drag_drop()
{
  register_gui_behaviour(&placeholder_bhvs[PH_DRAG_DROP]);
}
void register_std_behaviour_draggable()
{
  register_gui_behaviour(&placeholder_bhvs[PH_DRAGGABLE]);
}
void register_std_behaviour_dropdown()
{
  register_gui_behaviour(&placeholder_bhvs[PH_DROP_DOWN]);
}
void register_std_behaviour_edit_with_slider()
{
  register_gui_behaviour(&placeholder_bhvs[PH_EDIT_WITH_SLIDER]);
}
void register_std_behaviour_edit_with_spin()
{
  register_gui_behaviour(&placeholder_bhvs[PH_EDIT_WITH_SPIN]);
}
void register_std_behaviour_flow()
{
  register_gui_behaviour(&placeholder_bhvs[PH_FLOW]);
}
void register_std_behaviour_increment()
{
  register_gui_behaviour(&placeholder_bhvs[PH_INCREMENT]);
}
// Scenes reach this one as "select": the name comes from the row, not from the function or the
// enumerator.
void register_std_behaviour_list_box()
{
  register_gui_behaviour(&placeholder_bhvs[PH_LIST_BOX]);
}
void register_std_behaviour_move_obj()
{
  register_gui_behaviour(&placeholder_bhvs[PH_MOVE_OBJ]);
}
void register_std_behaviour_radio_button()
{
  register_gui_behaviour(&placeholder_bhvs[PH_RADIO_BUTTON]);
}
void register_std_behaviour_screen_stick()
{
  register_gui_behaviour(&placeholder_bhvs[PH_SCREEN_STICK]);
}
void register_std_behaviour_scroll_bar()
{
  register_gui_behaviour(&placeholder_bhvs[PH_SCROLL_BAR]);
}
void register_std_behaviour_scroll_box()
{
  register_gui_behaviour(&placeholder_bhvs[PH_SCROLL_BOX]);
}
// Has the same mask as "moveobj", 0x1, so only the name and the address tell the two rows apart.
void register_std_behaviour_size_obj()
{
  register_gui_behaviour(&placeholder_bhvs[PH_SIZE_OBJ]);
}
void register_std_behaviour_slider()
{
  register_gui_behaviour(&placeholder_bhvs[PH_SLIDER]);
}
// This name is spelled with capitals, unlike "slidinglist"; scenes refer to the string, so its
// spelling has to stay.
void register_std_behaviour_sliding_bar()
{
  register_gui_behaviour(&placeholder_bhvs[PH_SLIDING_BAR]);
}
void register_std_behaviour_sliding_list()
{
  register_gui_behaviour(&placeholder_bhvs[PH_SLIDING_LIST]);
}
void register_std_behaviour_spin()
{
  register_gui_behaviour(&placeholder_bhvs[PH_SPIN]);
}
void register_std_behaviour_tab_strip()
{
  register_gui_behaviour(&placeholder_bhvs[PH_TAB_STRIP]);
}
void register_std_behaviour_tabs()
{
  register_gui_behaviour(&placeholder_bhvs[PH_TABS]);
}
void register_std_behaviour_touch_area()
{
  register_gui_behaviour(&placeholder_bhvs[PH_TOUCH_AREA]);
}
// The last row, index 24, with PH_COUNT at 25. A surplus row would not compile, but two swapped
// rows would, and each function would then register the other's name and mask.
void register_std_behaviour_window_size()
{
  register_gui_behaviour(&placeholder_bhvs[PH_WINDOW_SIZE]);
}
} // namespace zagui
