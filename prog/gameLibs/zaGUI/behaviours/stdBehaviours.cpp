// The standard behaviour singletons and their registration.
#include <zaGUI/stdBehaviours.h>
#include <zaGUI/guiRegistry.h>

#include <string.h>

namespace zagui
{
namespace
{
// The slots of a behaviour whose logic is not there yet: nothing is handled.
class StdBhvBase : public IBehaviour
{
public:
  constexpr StdBhvBase(const char *n, unsigned m) : bhvName(n), mask(m) {}

  bool init() override
  {
    if (!setBehaviourId(bhvName)) return false;
    events = mask;
    return true;
  }

  const char *bhvName;
  unsigned mask;
};
} // namespace

class AccessKeyBhv final : public StdBhvBase
{
public:
  constexpr AccessKeyBhv() : StdBhvBase("accesskey", 0x20000u) {}
};
class BarStripBhv final : public StdBhvBase
{
public:
  constexpr BarStripBhv() : StdBhvBase("barstrip", 0x20100000u) {}
};
class ButtonBhv final : public StdBhvBase
{
public:
  constexpr ButtonBhv() : StdBhvBase("button", 0x280070B3u) {}
};
class CheckBoxBhv final : public StdBhvBase
{
public:
  constexpr CheckBoxBhv() : StdBhvBase("check", 0x20104031u) {}
};
class ComboBoxBhv final : public StdBhvBase
{
public:
  constexpr ComboBoxBhv() : StdBhvBase("dropdown-select", 0x619940FFu) {}
};
class EditBhv final : public StdBhvBase
{
public:
  constexpr EditBhv() : StdBhvBase("edit", 0x3891B001u) {}
};
class EditWithSliderBhv final : public StdBhvBase
{
public:
  constexpr EditWithSliderBhv() : StdBhvBase("edit+slider", 0x20100000u) {}
};
class EditWithSpinBhv final : public StdBhvBase
{
public:
  constexpr EditWithSpinBhv() : StdBhvBase("edit+spin", 0x20110008u) {}
};
class ListBoxBhv final : public StdBhvBase
{
public:
  constexpr ListBoxBhv() : StdBhvBase("select", 0x381B20B7u) {}
};
class MoveObjBhv final : public StdBhvBase
{
public:
  constexpr MoveObjBhv() : StdBhvBase("moveobj", 0x1u) {}
};
class SizeObjBhv final : public StdBhvBase
{
public:
  constexpr SizeObjBhv() : StdBhvBase("sizeobj", 0x1u) {}
};
class WindowSizeBhv final : public StdBhvBase
{
public:
  constexpr WindowSizeBhv() : StdBhvBase("window-size", 0xC5u) {}
};
class ProgressBarBhv final : public StdBhvBase
{
public:
  constexpr ProgressBarBhv() : StdBhvBase("progress", 0x110000u) {}
};
class RadioButtonBhv final : public StdBhvBase
{
public:
  constexpr RadioButtonBhv() : StdBhvBase("radiobutton", 0x20104001u) {}
};
class ScrollBarBhv final : public StdBhvBase
{
public:
  constexpr ScrollBarBhv() : StdBhvBase("scrollbar", 0x20110109u) {}
};
class SlideListBoxBhv final : public StdBhvBase
{
public:
  constexpr SlideListBoxBhv() : StdBhvBase("listbox+slide", 0x219B00BFu) {}
};
class SliderBhv final : public StdBhvBase
{
public:
  constexpr SliderBhv() : StdBhvBase("slider", 0x20100089u) {}
};
class SlidingListBhv final : public StdBhvBase
{
public:
  constexpr SlidingListBhv() : StdBhvBase("slidinglist", 0x20180000u) {}
};
class SpinBhv final : public StdBhvBase
{
public:
  constexpr SpinBhv() : StdBhvBase("spin", 0x20110008u) {}
};
class TabsBhv final : public StdBhvBase
{
public:
  constexpr TabsBhv() : StdBhvBase("tabs", 0x180001u) {}
};
class TabStripBhv final : public StdBhvBase
{
public:
  constexpr TabStripBhv() : StdBhvBase("tabstrip", 0x20100000u) {}
};
class TextAreaBhv final : public StdBhvBase
{
public:
  constexpr TextAreaBhv() : StdBhvBase("textarea", 0x100003u) {}
};
class DraggableBhv final : public StdBhvBase
{
public:
  constexpr DraggableBhv() : StdBhvBase("draggable", 0x11u) {}
};
class DragBhv final : public StdBhvBase
{
public:
  constexpr DragBhv() : StdBhvBase("drag", 0u) {}
};
class DragDropBhv final : public StdBhvBase
{
public:
  constexpr DragDropBhv() : StdBhvBase("dragDrop", 0x40u) {}
};
class ScrollBoxBhv final : public StdBhvBase
{
public:
  constexpr ScrollBoxBhv() : StdBhvBase("ScrollBox", 0x61930139u) {}
};
class SlidingBarBhv final : public StdBhvBase
{
public:
  constexpr SlidingBarBhv() : StdBhvBase("SlidingBar", 0x180000u) {}
};
class FlowBhv final : public StdBhvBase
{
public:
  constexpr FlowBhv() : StdBhvBase("flow", 0x10000u) {}
};
class DropDownBhv final : public StdBhvBase
{
public:
  constexpr DropDownBhv() : StdBhvBase("dropdown", 0x840A1u) {}
};
class ContexMenuBhv final : public StdBhvBase
{
public:
  constexpr ContexMenuBhv() : StdBhvBase("contex-menu", 0x200940A3u) {}
};
class PopupBhv final : public StdBhvBase
{
public:
  constexpr PopupBhv() : StdBhvBase("popup", 0x11u) {}
};
class GridBhv final : public StdBhvBase
{
public:
  constexpr GridBhv() : StdBhvBase("grid", 0x11u) {}
};
class NavigatorBhv final : public StdBhvBase
{
public:
  constexpr NavigatorBhv() : StdBhvBase("navigator", 0x20000000u) {}
};
class SpinnerListBoxBhv final : public StdBhvBase
{
public:
  constexpr SpinnerListBoxBhv() : StdBhvBase("spinnerListBox", 0x289900BFu) {}
};
class OptionDropBoxBhv final : public StdBhvBase
{
public:
  constexpr OptionDropBoxBhv() : StdBhvBase("dropright-select", 0x619F40FFu) {}
};
class OverflowScroller final : public StdBhvBase
{
public:
  constexpr OverflowScroller() : StdBhvBase("OverflowScroller", 0x1000000u) {}
};
class IncrementBhv final : public StdBhvBase
{
public:
  constexpr IncrementBhv() : StdBhvBase("increment", 0x8000u) {}
};
class MenuBhv final : public StdBhvBase
{
public:
  constexpr MenuBhv() : StdBhvBase("menu", 0x388080FFu) {}
};
class TouchAreaBhv final : public StdBhvBase
{
public:
  constexpr TouchAreaBhv() : StdBhvBase("touchArea", 0x1008000u) {}
};
class ScreenStickBhv final : public StdBhvBase
{
public:
  constexpr ScreenStickBhv() : StdBhvBase("screenStick", 0x210005u) {}
};
class BasicSizeBhv final : public StdBhvBase
{
public:
  constexpr BasicSizeBhv() : StdBhvBase("basicSize", 0x8000u) {}
};
class BasicPosBhv final : public StdBhvBase
{
public:
  constexpr BasicPosBhv() : StdBhvBase("basicPos", 0x8000u) {}
};
class BasicRotationBhv final : public StdBhvBase
{
public:
  constexpr BasicRotationBhv() : StdBhvBase("basicRotation", 0x8000u) {}
};
class BasicTransparencyBhv final : public StdBhvBase
{
public:
  constexpr BasicTransparencyBhv() : StdBhvBase("basicTransparency", 0x8000u) {}
};
class SyncTransparencyBhv final : public StdBhvBase
{
public:
  constexpr SyncTransparencyBhv() : StdBhvBase("syncTransparency", 0x8000u) {}
};
class MassTransparencyBhv final : public StdBhvBase
{
public:
  constexpr MassTransparencyBhv() : StdBhvBase("massTransparency", 0x8000u) {}
};
class BasicFontSizeBhv final : public StdBhvBase
{
public:
  constexpr BasicFontSizeBhv() : StdBhvBase("basicFontSize", 0x8000u) {}
};
class BasicFontSizeTextAreaBhv final : public StdBhvBase
{
public:
  constexpr BasicFontSizeTextAreaBhv() : StdBhvBase("basicFontSizeTextArea", 0x8000u) {}
};
class MultiLayerImageBhv final : public StdBhvBase
{
public:
  constexpr MultiLayerImageBhv() : StdBhvBase("multiLayerImage", 0x8000u) {}
};
class ShakePosBhv final : public StdBhvBase
{
public:
  constexpr ShakePosBhv() : StdBhvBase("shakePos", 0x8000u) {}
};
class ShakeRotationBhv final : public StdBhvBase
{
public:
  constexpr ShakeRotationBhv() : StdBhvBase("shakeRotation", 0x8000u) {}
};
class EffectsBhv final : public StdBhvBase
{
public:
  constexpr EffectsBhv() : StdBhvBase("effects", 0x810000u) {}
};

namespace
{
AccessKeyBhv accessKeyBhv_obj;
BarStripBhv barStripBhv_obj;
ButtonBhv buttonBhv_obj;
CheckBoxBhv checkBoxBhv_obj;
ComboBoxBhv comboBoxBhv_obj;
EditBhv editBhv_obj;
EditWithSliderBhv editWithSliderBhv_obj;
EditWithSpinBhv editWithSpinBhv_obj;
ListBoxBhv listBoxBhv_obj;
MoveObjBhv moveObjBhv_obj;
SizeObjBhv sizeObjBhv_obj;
WindowSizeBhv windowSizeBhv_obj;
ProgressBarBhv progressBarBhv_obj;
RadioButtonBhv radioButtonBhv_obj;
ScrollBarBhv scrollBarBhv_obj;
SlideListBoxBhv slideListBoxBhv_obj;
SliderBhv sliderBhv_obj;
SlidingListBhv slidingListBhv_obj;
SpinBhv spinBhv_obj;
TabsBhv tabsBhv_obj;
TabStripBhv tabStripBhv_obj;
TextAreaBhv textAreaBhv_obj;
DraggableBhv draggableBhv_obj;
DragBhv dragBhv_obj;
DragDropBhv dragDropBhv_obj;
ScrollBoxBhv scrollBoxBhv_obj;
SlidingBarBhv slidingBarBhv_obj;
FlowBhv flowBhv_obj;
DropDownBhv dropDownBhv_obj;
ContexMenuBhv contexMenuBhv_obj;
PopupBhv popupBhv_obj;
GridBhv gridBhv_obj;
NavigatorBhv navigatorBhv_obj;
SpinnerListBoxBhv spinnerListBoxBhv_obj;
OptionDropBoxBhv optionDropBoxBhv_obj;
OverflowScroller overflowScroller_obj;
IncrementBhv incrementBhv_obj;
MenuBhv menuBhv_obj;
TouchAreaBhv touchAreaBhv_obj;
ScreenStickBhv screenStickBhv_obj;
BasicSizeBhv basicSizeBhv_obj;
BasicPosBhv basicPosBhv_obj;
BasicRotationBhv basicRotationBhv_obj;
BasicTransparencyBhv basicTransparencyBhv_obj;
SyncTransparencyBhv syncTransparencyBhv_obj;
MassTransparencyBhv massTransparencyBhv_obj;
BasicFontSizeBhv basicFontSizeBhv_obj;
BasicFontSizeTextAreaBhv basicFontSizeTextAreaBhv_obj;
MultiLayerImageBhv multiLayerImageBhv_obj;
ShakePosBhv shakePosBhv_obj;
ShakeRotationBhv shakeRotationBhv_obj;
EffectsBhv effectsBhv_obj;

StdBhvBase *const all_std[] = {
    &accessKeyBhv_obj,
    &barStripBhv_obj,
    &buttonBhv_obj,
    &checkBoxBhv_obj,
    &comboBoxBhv_obj,
    &editBhv_obj,
    &editWithSliderBhv_obj,
    &editWithSpinBhv_obj,
    &listBoxBhv_obj,
    &moveObjBhv_obj,
    &sizeObjBhv_obj,
    &windowSizeBhv_obj,
    &progressBarBhv_obj,
    &radioButtonBhv_obj,
    &scrollBarBhv_obj,
    &slideListBoxBhv_obj,
    &sliderBhv_obj,
    &slidingListBhv_obj,
    &spinBhv_obj,
    &tabsBhv_obj,
    &tabStripBhv_obj,
    &textAreaBhv_obj,
    &draggableBhv_obj,
    &dragBhv_obj,
    &dragDropBhv_obj,
    &scrollBoxBhv_obj,
    &slidingBarBhv_obj,
    &flowBhv_obj,
    &dropDownBhv_obj,
    &contexMenuBhv_obj,
    &popupBhv_obj,
    &gridBhv_obj,
    &navigatorBhv_obj,
    &spinnerListBoxBhv_obj,
    &optionDropBoxBhv_obj,
    &overflowScroller_obj,
    &incrementBhv_obj,
    &menuBhv_obj,
    &touchAreaBhv_obj,
    &screenStickBhv_obj,
    &basicSizeBhv_obj,
    &basicPosBhv_obj,
    &basicRotationBhv_obj,
    &basicTransparencyBhv_obj,
    &syncTransparencyBhv_obj,
    &massTransparencyBhv_obj,
    &basicFontSizeBhv_obj,
    &basicFontSizeTextAreaBhv_obj,
    &multiLayerImageBhv_obj,
    &shakePosBhv_obj,
    &shakeRotationBhv_obj,
    &effectsBhv_obj,
};
} // namespace

void register_std_behaviour_access_key()
{
  register_gui_behaviour(&accessKeyBhv_obj);
}
void register_std_behaviour_bar_strip()
{
  register_gui_behaviour(&barStripBhv_obj);
}
void register_std_behaviour_button()
{
  register_gui_behaviour(&buttonBhv_obj);
}
void register_std_behaviour_check_box()
{
  register_gui_behaviour(&checkBoxBhv_obj);
}
void register_std_behaviour_combo_box()
{
  register_gui_behaviour(&comboBoxBhv_obj);
}
void register_std_behaviour_edit()
{
  register_gui_behaviour(&editBhv_obj);
}
void register_std_behaviour_edit_with_slider()
{
  register_gui_behaviour(&editWithSliderBhv_obj);
}
void register_std_behaviour_edit_with_spin()
{
  register_gui_behaviour(&editWithSpinBhv_obj);
}
void register_std_behaviour_list_box()
{
  register_gui_behaviour(&listBoxBhv_obj);
}
void register_std_behaviour_move_obj()
{
  register_gui_behaviour(&moveObjBhv_obj);
}
void register_std_behaviour_size_obj()
{
  register_gui_behaviour(&sizeObjBhv_obj);
}
void register_std_behaviour_window_size()
{
  register_gui_behaviour(&windowSizeBhv_obj);
}
void register_std_behaviour_progress_bar()
{
  register_gui_behaviour(&progressBarBhv_obj);
}
void register_std_behaviour_radio_button()
{
  register_gui_behaviour(&radioButtonBhv_obj);
}
void register_std_behaviour_scroll_bar()
{
  register_gui_behaviour(&scrollBarBhv_obj);
}
void register_std_behaviour_slideList_box()
{
  register_gui_behaviour(&slideListBoxBhv_obj);
}
void register_std_behaviour_slider()
{
  register_gui_behaviour(&sliderBhv_obj);
}
void register_std_behaviour_sliding_list()
{
  register_gui_behaviour(&slidingListBhv_obj);
}
void register_std_behaviour_spin()
{
  register_gui_behaviour(&spinBhv_obj);
}
void register_std_behaviour_tabs()
{
  register_gui_behaviour(&tabsBhv_obj);
}
void register_std_behaviour_tab_strip()
{
  register_gui_behaviour(&tabStripBhv_obj);
}
void register_std_behaviour_text_area()
{
  register_gui_behaviour(&textAreaBhv_obj);
}
void register_std_behaviour_draggable()
{
  register_gui_behaviour(&draggableBhv_obj);
}
void register_std_behaviour_drag()
{
  register_gui_behaviour(&dragBhv_obj);
}
void register_std_behaviour_drag_drop()
{
  register_gui_behaviour(&dragDropBhv_obj);
}
void register_std_behaviour_scroll_box()
{
  register_gui_behaviour(&scrollBoxBhv_obj);
}
void register_std_behaviour_sliding_bar()
{
  register_gui_behaviour(&slidingBarBhv_obj);
}
void register_std_behaviour_flow()
{
  register_gui_behaviour(&flowBhv_obj);
}
void register_std_behaviour_dropdown()
{
  register_gui_behaviour(&dropDownBhv_obj);
}
void register_std_behaviour_contex_menu()
{
  register_gui_behaviour(&contexMenuBhv_obj);
}
void register_std_behaviour_popup()
{
  register_gui_behaviour(&popupBhv_obj);
}
void register_std_behaviour_grid()
{
  register_gui_behaviour(&gridBhv_obj);
}
void register_std_behaviour_navigator()
{
  register_gui_behaviour(&navigatorBhv_obj);
}
void register_std_behaviour_spiiner_listbox()
{
  register_gui_behaviour(&spinnerListBoxBhv_obj);
}
void register_std_behaviour_option_drop_box()
{
  register_gui_behaviour(&optionDropBoxBhv_obj);
}
void register_std_behaviour_overflow()
{
  register_gui_behaviour(&overflowScroller_obj);
}
void register_std_behaviour_increment()
{
  register_gui_behaviour(&incrementBhv_obj);
}
void register_std_behaviour_menu()
{
  register_gui_behaviour(&menuBhv_obj);
}
void register_std_behaviour_touch_area()
{
  register_gui_behaviour(&touchAreaBhv_obj);
}
void register_std_behaviour_screen_stick()
{
  register_gui_behaviour(&screenStickBhv_obj);
}
void register_std_behaviour_native_anim()
{
  register_gui_behaviour(&basicSizeBhv_obj);
  register_gui_behaviour(&basicPosBhv_obj);
  register_gui_behaviour(&basicRotationBhv_obj);
  register_gui_behaviour(&basicTransparencyBhv_obj);
  register_gui_behaviour(&syncTransparencyBhv_obj);
  register_gui_behaviour(&massTransparencyBhv_obj);
  register_gui_behaviour(&basicFontSizeBhv_obj);
  register_gui_behaviour(&basicFontSizeTextAreaBhv_obj);
  register_gui_behaviour(&multiLayerImageBhv_obj);
  register_gui_behaviour(&shakePosBhv_obj);
  register_gui_behaviour(&shakeRotationBhv_obj);
}
void register_std_behaviour_effects()
{
  register_gui_behaviour(&effectsBhv_obj);
}
void register_all_std_behaviours()
{
  register_std_behaviour_access_key();
  register_std_behaviour_bar_strip();
  register_std_behaviour_button();
  register_std_behaviour_check_box();
  register_std_behaviour_combo_box();
  register_std_behaviour_edit();
  register_std_behaviour_edit_with_slider();
  register_std_behaviour_edit_with_spin();
  register_std_behaviour_list_box();
  register_std_behaviour_move_obj();
  register_std_behaviour_size_obj();
  register_std_behaviour_window_size();
  register_std_behaviour_progress_bar();
  register_std_behaviour_radio_button();
  register_std_behaviour_scroll_bar();
  register_std_behaviour_slideList_box();
  register_std_behaviour_slider();
  register_std_behaviour_sliding_list();
  register_std_behaviour_spin();
  register_std_behaviour_tabs();
  register_std_behaviour_tab_strip();
  register_std_behaviour_text_area();
  register_std_behaviour_draggable();
  register_std_behaviour_drag();
  register_std_behaviour_drag_drop();
  register_std_behaviour_scroll_box();
  register_std_behaviour_sliding_bar();
  register_std_behaviour_flow();
  register_std_behaviour_dropdown();
  register_std_behaviour_contex_menu();
  register_std_behaviour_popup();
  register_std_behaviour_grid();
  register_std_behaviour_navigator();
  register_std_behaviour_spiiner_listbox();
  register_std_behaviour_option_drop_box();
  register_std_behaviour_overflow();
  register_std_behaviour_increment();
  register_std_behaviour_menu();
  register_std_behaviour_touch_area();
  register_std_behaviour_screen_stick();
  register_std_behaviour_native_anim();
}
IBehaviour *get_std_behaviour(const char *name)
{
  for (StdBhvBase *b : all_std)
    if (strcmp(b->bhvName, name) == 0) return b;
  return nullptr;
}
} // namespace zagui
