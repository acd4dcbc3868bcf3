// The scene-event table: the names of the events that behaviours raise and
// the scene hands to its host. 25 built-in names hold the ids 0 to 24; the
// scene and the behaviours also send the unnamed codes 25 to 34, so names
// added at run time start at 35. Filled at GUI start on the main thread.
#pragma once

namespace zagui
{
enum
{
  EVENT_CLICK = 0,
  EVENT_CLICK_REPEAT = 1,
  EVENT_PUSHED = 2,
  EVENT_SELECT = 3,
  EVENT_ACTIVATE = 4,
  EVENT_DEACTIVATE = 5,
  EVENT_CHANGE_VALUE = 6,
  EVENT_LINK_CLICK = 7,
  EVENT_LINK_RCLICK = 8,
  EVENT_END_EDIT = 9,
  EVENT_CANCEL_EDIT = 10,
  EVENT_DRAG_START = 11,
  EVENT_DRAG_DROP = 12,
  EVENT_DRAG_DROP_CANCEL = 13,
  EVENT_R_CLICK = 14,
  EVENT_DBL_CLICK = 15,
  EVENT_HOVER = 16,
  EVENT_UNHOVER = 17,
  EVENT_SET_FOCUS = 18,
  EVENT_TOOLTIP_OPEN = 19,
  EVENT_TOOLTIP_CLOSE = 20,
  EVENT_WRAP_UP = 21,
  EVENT_WRAP_DOWN = 22,
  EVENT_WRAP_LEFT = 23,
  EVENT_WRAP_RIGHT = 24,
  EVENT_BUILTIN_COUNT = 25,
  // Unnamed fixed codes: 25 cancel (also sent to objects being removed or
  // disabled), 26 content changed, up to 34 for the behaviours.
  EVENT_FIXED_CANCEL = 25,
  EVENT_FIXED_CONTENT_CHANGED = 26,
  EVENT_FIXED_LAST = 34,
  EVENT_FIRST_RUNTIME = 35,
};

// Adds the built-in names; again changes nothing.
void init_scene_events();
// The id of the event name, adding it when absent (the built-ins come first).
int add_event_name_id(const char *name);
// The id of the name (any letter case), or -1.
int get_event_name_id(const char *name);
// The name of the id, or null.
const char *get_event_name_by_id(int id);
} // namespace zagui
