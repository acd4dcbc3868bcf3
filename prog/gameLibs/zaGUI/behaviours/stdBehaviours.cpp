// The standard behaviours as one set: registering them in the fixed order
// that gives their ids, and finding a singleton by its name. Each behaviour
// with logic of its own lives in a file of its own, with its singleton and
// its registration; those without share one table (placeholderBhvs.h).
#include <zaGUI/stdBehaviours.h>

#include "accessKeyBhv.h"
#include "bhvNativeAnim.h"
#include "buttonBhv.h"
#include "checkBoxBhv.h"
#include "contexMenuBhv.h"
#include "editBhv.h"
#include "effectsBhv.h"
#include "gridBhv.h"
#include "menuBhv.h"
#include "navigatorBhv.h"
#include "optionDropBoxBhv.h"
#include "overflowScroller.h"
#include "placeholderBhvs.h"
#include "popupBhv.h"
#include "progressBarBhv.h"
#include "slideListBoxBhv.h"
#include "spinnerListBoxBhv.h"
#include "textAreaBhv.h"

#include <string.h>

namespace zagui
{
namespace
{
// Registration and lookup are two separate paths here. One function calls the registration
// functions one after another. The other finds a behaviour object by name, trying this pointer
// table first and the shared placeholder table second, without asking the registry. So a lookup
// does not depend on registration having run, and an entry added here is not registered by that.
// The order of this table matters only if two entries carry the same name, when the earlier one is
// found.
StdBhvBase *const all_std[] = {
    &accessKeyBhv_obj,
    &buttonBhv_obj,
    &checkBoxBhv_obj,
    &editBhv_obj,
    &progressBarBhv_obj,
    &slideListBoxBhv_obj,
    &textAreaBhv_obj,
    &contexMenuBhv_obj,
    &popupBhv_obj,
    &gridBhv_obj,
    &navigatorBhv_obj,
    &spinnerListBoxBhv_obj,
    &optionDropBoxBhv_obj,
    &overflowScroller_obj,
    &menuBhv_obj,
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

// The order of the calls is a contract: a call added, removed or moved in the middle shifts the
// ids that come after it, while one added at the end leaves the earlier ids alone.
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
  // This one call covers several singletons of the table above, syncTransparency among them.
  register_std_behaviour_native_anim();
}
// The match is exact and case-sensitive, so "textArea" does not match the text area's "textarea".
// An unknown name gives nullptr, and name itself must not be null, since strcmp reads it.
IBehaviour *get_std_behaviour(const char *name)
{
  for (StdBhvBase *b : all_std)
    if (strcmp(b->bhvName, name) == 0) return b;
  // Iterates by reference because the address of the table's own element is returned.
  for (StdBhvBase &b : placeholder_bhvs)
    if (strcmp(b.bhvName, name) == 0) return &b;
  return nullptr;
}
} // namespace zagui
