// The scene-event table: a case-insensitive sorted name map with explicit
// ids, so that run-time names can skip the fixed unnamed codes.
#include <zaGUI/sceneEventNames.h>

#include <kernel/assertion.h>
#include <memory/memAlloc.h>
#include <util/fastNameMap.h>

#include <stdio.h>

namespace zagui
{
namespace
{
struct EventNameMap : FastNameMap
{
  EventNameMap() : FastNameMap(uimem ? uimem : tmpmem, true) {}
  int nextId = EVENT_FIRST_RUNTIME;
};

EventNameMap &sceneEvNames()
{
  static EventNameMap map;
  return map;
}

struct BuiltinEvent
{
  const char *constName, *name;
};
const BuiltinEvent builtin_events[EVENT_BUILTIN_COUNT] = {
    {"EVENT_CLICK", "click"},
    {"EVENT_CLICK_REPEAT", "click_repeat"},
    {"EVENT_PUSHED", "pushed"},
    {"EVENT_SELECT", "select"},
    {"EVENT_ACTIVATE", "activate"},
    {"EVENT_DEACTIVATE", "deactivate"},
    {"EVENT_CHANGE_VALUE", "change_value"},
    {"EVENT_LINK_CLICK", "link_click"},
    {"EVENT_LINK_RCLICK", "link_rclick"},
    {"EVENT_END_EDIT", "end_edit"},
    {"EVENT_CANCEL_EDIT", "cancel_edit"},
    {"EVENT_DRAG_START", "drag_start"},
    {"EVENT_DRAG_DROP", "drag_drop"},
    {"EVENT_DRAG_DROP_CANCEL", "drag_drop_cancel"},
    {"EVENT_R_CLICK", "r_click"},
    {"EVENT_DBL_CLICK", "dbl_click"},
    {"EVENT_HOVER", "hover"},
    {"EVENT_UNHOVER", "unhover"},
    {"EVENT_SET_FOCUS", "set_focus"},
    {"EVENT_TOOLTIP_OPEN", "tooltip_open"},
    {"EVENT_TOOLTIP_CLOSE", "tooltip_close"},
    {"EVENT_WRAP_UP", "wrap_up"},
    {"EVENT_WRAP_DOWN", "wrap_down"},
    {"EVENT_WRAP_LEFT", "wrap_left"},
    {"EVENT_WRAP_RIGHT", "wrap_right"},
};
} // namespace

void init_scene_events()
{
  EventNameMap &map = sceneEvNames();
  for (int id = 0; id < EVENT_BUILTIN_COUNT; id++)
  {
    const BuiltinEvent &e = builtin_events[id];
    if (map.addNameId(e.name, id) != id)
    {
      char cond[96];
      snprintf(cond, sizeof(cond), "%s == sceneEvNames.addNameId(\"%s\")", e.constName, e.name);
      if (zar_assertion_failed(true, __FILE__, __LINE__, __func__, cond, nullptr, nullptr, 0)) zar_assertion_stop();
    }
  }
}

int add_event_name_id(const char *name)
{
  if (!name) return -1;
  EventNameMap &map = sceneEvNames();
  if (map.nameCount() < EVENT_BUILTIN_COUNT) init_scene_events();
  int id = map.getNameId(name);
  if (id >= 0) return id;
  return map.addNameId(name, map.nextId++);
}

int get_event_name_id(const char *name)
{
  return sceneEvNames().getNameId(name);
}

const char *get_event_name_by_id(int id)
{
  if (id < 0) return nullptr;
  const EventNameMap &map = sceneEvNames();
  for (int i = 0; i < map.nameCount(); i++)
    if (map.getEntry(i).id == id) return map.getEntry(i).name;
  return nullptr;
}
} // namespace zagui
