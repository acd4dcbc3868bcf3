// GUI events to scripts: the "on_click" and "on_change" handlers and the
// launcher's gamepad conventions for edit-box holders, edit boxes and
// horizontal select boxes.
#include "guiHost.h"
#include "guiViewer.h"

#include "../script/scriptMachine.h"

#include <kernel/log.h>
#include <zaGUI/controlUtils.h>
#include <zaGUI/guiRegistry.h>
#include <zaGUI/object.h>
#include <zaGUI/propNames.h>
#include <zaGUI/sceneEventNames.h>
#include <zaGUI/strHashTable.h>

#include <string.h>
#include <strings.h>

#include <string>

namespace gui
{
namespace
{
// One "selectHorizontal" element at a time is activated through navigation.
std::string selectBoxValueBeforeActivation;
// Set when navigation activates a "selectHorizontal" and cleared when its edit is cancelled. While
// it is set, EVENT_SELECT holds "on_change" back.
bool selectBoxWasActivatedByShourtcut = false;

// Null when the object is null, the name is not registered or the property is not set.
const char *final_prop(zagui::Object *o, const char *name)
{
  const int id = zagui::get_prop_name_id(name);
  return o && id >= 0 ? o->finalProps.getProp(id) : nullptr;
}

// Never null, so the result can go straight into strcmp.
const char *tag_of(zagui::Object *o)
{
  const char *t = o ? o->finalProps.getProp(zagui::PROPID_TAG) : nullptr;
  return t ? t : "";
}

// Stays null when no value is delivered; callers that build a string must replace null first.
const char *value_text(zagui::Object *o)
{
  const char *v = nullptr;
  zagui::get_value_str(o, v);
  return v;
}

// onFirstMarkChanged belongs to the step from unchanged to changed, so a scene already marked is
// left alone.
void mark_scene(zagui::ObjScene *s)
{
  if (s && !s->isChanged())
  {
    s->onFirstMarkChanged();
    s->markChanged();
  }
}

// Shows on the element whether it is activated, through its border colour and "is_active". Both go
// into the own and the final set, and a name that is not registered is skipped. onGuiEvent calls
// it with true on "navActivate" and with false on a cancelled edit.
void set_activation_marker(zagui::Object *o, bool active)
{
  const int border = zagui::get_prop_name_id("border-color"), isActive = zagui::get_prop_name_id("is_active");
  const char *color = active ? "#FFD12C00" : "#FF777777";
  if (border >= 0)
  {
    o->props.setProp(border, color);
    o->finalProps.setProp(border, color);
  }
  if (isActive >= 0)
  {
    const int bsid = active ? zagui::BSID_yes : zagui::BSID_no;
    o->props.setProp(isActive, bsid);
    o->finalProps.setProp(isActive, bsid);
  }
  // While activated the host steers the element: its last behaviour takes no shortcuts.
  if (!o->bhv.empty()) o->setBhvShortcuts(o->bhv.back(), !active);
  o->stProps.bits |= zagui::ObjStProps::BIT_OBJ_CHANGED;
  mark_scene(o->scene);
}

// Focus to the element the property names, or nowhere when none has that id.
void focus_named(zagui::Object *o, const char *property)
{
  // An element without the property ends up with a null target too, as findElement returns null
  // for a null id.
  zagui::Object *target = findElement(final_prop(o, property));
  o->scene->selectTrg(target, true, true);
  if (target) zagui::scroll_to_view(target, false, true);
}
} // namespace

// Handles the navigation event first, then the fixed event ids in the switch. The meaning of data
// depends on the event: a property name id for "navEvent", the chosen item for EVENT_SELECT. The
// result is false on every path.
bool GuiViewer::onGuiEvent(int event, zagui::Object *obj, void *data, zagui::InitializerType init)
{
  if (!obj) return false;
  const char *tag = tag_of(obj);
  const int navEvent = zagui::get_event_name_id("navEvent");
  // This id is looked up by name at run time, so it cannot be a case label; a negative id means
  // the name is not registered.
  if (navEvent >= 0 && event == navEvent)
  {
    if (strcmp(tag, "editboxHolder") == 0)
      focus_named(obj, "editbox_id");
    else if ((intptr_t)data == zagui::get_prop_name_id("navActivate"))
    {
      if (strcmp(tag, "selectHorizontal") == 0)
      {
        selectBoxWasActivatedByShourtcut = true;
        const char *v = value_text(obj);
        // No value is kept as "", the same form the comparison on EVENT_CANCEL_EDIT uses.
        selectBoxValueBeforeActivation = v ? v : "";
      }
      set_activation_marker(obj, true);
    }
  }

  switch (event)
  {
    case zagui::EVENT_CLICK:
    {
      const char *handler = final_prop(obj, "on_click");
      debug("mouse: click on [%s][%s]", final_prop(obj, "id"), handler);
      obj->stProps.bits |= zagui::ObjStProps::BIT_OBJ_CHANGED;
      script::run_function(handler, obj);
      break;
    }
    case zagui::EVENT_SELECT:
    {
      // The chosen item may be null. "on_change" is read from the box but receives the item as its
      // argument.
      zagui::Object *item = (zagui::Object *)data;
      std::string text = std::string("[") + (tag ? tag : "") + "][";
      const char *v = final_prop(obj, "value");
      text += v ? v : "(null)";
      text += "]";
      if (item)
      {
        const char *iv = final_prop(item, "value");
        text += std::string(" data: [") + tag_of(item) + "][" + (iv ? iv : "(null)") + "]";
      }
      debug("event: EVENT_SELECT %s", text.c_str());
      // Only a selection made by input runs the handler, and not while the box is activated: then
      // the steps through its values stay silent until the edit ends.
      if (init == zagui::INITIALIZER_INPUT && !selectBoxWasActivatedByShourtcut)
        script::run_function(final_prop(obj, "on_change"), item);
      break;
    }
    case zagui::EVENT_ACTIVATE:
      debug("event: ACTIVATE [%s][%s][%s]", tag, value_text(obj), final_prop(obj, "text"));
      break;
    case zagui::EVENT_CHANGE_VALUE:
    {
      int n = 0;
      zagui::get_value_int(obj, n);
      debug("event: CHANGE VALUE [%s][%s][%d][%s]", tag, value_text(obj), n, final_prop(obj, "text"));
      if (init == zagui::INITIALIZER_INPUT) script::run_function(final_prop(obj, "on_change"), obj);
      const char *ownId = obj->props.getProp(zagui::PROPID_ID);
      // The element "edit_visible" has its text copied to the element whose "name", not "id", is
      // "visible_text". This happens whatever caused the change, unlike the handler call above.
      if (ownId && strcasecmp(ownId, "edit_visible") == 0 && scene)
      {
        const int name = zagui::get_prop_name_id("name");
        if (zagui::Object *mirror = name >= 0 ? scene->findObject("visible_text", nullptr, name) : nullptr)
        {
          const int text = zagui::get_prop_name_id("text");
          zagui::set_value_str(mirror, text >= 0 ? obj->props.getProp(text) : nullptr);
          mark_scene(scene);
        }
      }
      break;
    }
    case zagui::EVENT_END_EDIT:
      debug("event: END EDIT [%s][%s][%s]", tag, value_text(obj), final_prop(obj, "text"));
      break;
    case zagui::EVENT_CANCEL_EDIT:
      debug("event: CANCEL EDIT [%s][%s][%s]", tag, value_text(obj), final_prop(obj, "text"));
      // The way back from "editboxHolder": that one sends the focus to its "editbox_id", and the
      // edit box returns it to its "holder_id". The activation marker is not touched here.
      if (strcmp(tag, "editbox") == 0)
      {
        focus_named(obj, "holder_id");
        break;
      }
      set_activation_marker(obj, false);
      if (strcmp(tag, "selectHorizontal") == 0)
      {
        // Cleared before the handler runs, so input selections report again from here on.
        selectBoxWasActivatedByShourtcut = false;
        const char *v = value_text(obj);
        // Compares with the value saved on activation. A box that goes from "2" to "3" and back to
        // "2" runs nothing; one that ends on "3" runs the handler once.
        if (selectBoxValueBeforeActivation != (v ? v : "")) script::run_function(final_prop(obj, "on_change"), obj);
      }
      break;
    default:
      break;
  }
  return false;
}
} // namespace gui
