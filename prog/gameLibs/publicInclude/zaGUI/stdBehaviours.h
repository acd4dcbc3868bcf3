// The standard behaviours as the registries meet them: singletons that
// register their names and event masks in the fixed order that gives their
// ids. Their input, layout and drawing logic arrives with the behaviour
// layers; until then each answers every call by doing nothing.
#pragma once

namespace zagui
{
class IBehaviour;

// Registers the 40 control behaviours, then the 11 property-animation ones.
void register_all_std_behaviours();
// Registers the particle-effect behaviour "effects" with the shader blocks
// it makes current while drawing (-1: none): the frame's and the scene's.
void register_std_behaviour_effects(int frame_blk, int scene_blk);

void register_std_behaviour_access_key();
void register_std_behaviour_bar_strip();
void register_std_behaviour_button();
void register_std_behaviour_check_box();
void register_std_behaviour_combo_box();
void register_std_behaviour_edit();
void register_std_behaviour_edit_with_slider();
void register_std_behaviour_edit_with_spin();
void register_std_behaviour_list_box();
void register_std_behaviour_move_obj();
void register_std_behaviour_size_obj();
void register_std_behaviour_window_size();
void register_std_behaviour_progress_bar();
void register_std_behaviour_radio_button();
void register_std_behaviour_scroll_bar();
void register_std_behaviour_slideList_box();
void register_std_behaviour_slider();
void register_std_behaviour_sliding_list();
void register_std_behaviour_spin();
void register_std_behaviour_tabs();
void register_std_behaviour_tab_strip();
void register_std_behaviour_text_area();
void register_std_behaviour_draggable();
void register_std_behaviour_drag();
void register_std_behaviour_drag_drop();
void register_std_behaviour_scroll_box();
void register_std_behaviour_sliding_bar();
void register_std_behaviour_flow();
void register_std_behaviour_dropdown();
void register_std_behaviour_contex_menu();
void register_std_behaviour_popup();
void register_std_behaviour_grid();
void register_std_behaviour_navigator();
void register_std_behaviour_spiiner_listbox();
void register_std_behaviour_option_drop_box();
void register_std_behaviour_overflow();
void register_std_behaviour_increment();
void register_std_behaviour_menu();
void register_std_behaviour_touch_area();
void register_std_behaviour_screen_stick();
// The eleven property-animation behaviours.
void register_std_behaviour_native_anim();

// The singleton registered under a standard name (case as registered), or null.
IBehaviour *get_std_behaviour(const char *name);
} // namespace zagui
