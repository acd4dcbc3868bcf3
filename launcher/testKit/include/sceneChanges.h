// Test support: finding elements of a headless scene of the GUI library, and
// the main thread's step that brings other threads' changes into it (the
// delayed-action queue). Header only, for the tests and benchmarks that link
// the GUI library.
//
//   launchertest::apply_scene_changes(*scene);   // after the main thread's work
//   launchertest::find_element(scene->getRoot(), "newsSpinner")
#pragma once

#include <zaGUI/guiProps.h>
#include <zaGUI/propNames.h>
#include <zaGUI/objScene.h>
#include <zaGUI/object.h>

#include <util/delayedActions.h>

#include <string.h>

namespace launchertest
{
inline zagui::Object *find_element(zagui::Object *o, const char *id)
{
  if (!o) return nullptr;
  const char *own = o->props.getProp(zagui::PROPID_ID);
  if (own && strcmp(own, id) == 0) return o;
  for (zagui::Object *c : o->child)
    if (zagui::Object *found = find_element(c, id)) return found;
  return nullptr;
}

inline const char *element_prop(zagui::Object *o, const char *name)
{
  const int id = zagui::get_prop_name_id(name);
  return o && id >= 0 ? o->props.getProp(id) : nullptr;
}

// What the main thread does before the GUI host's frame: the delayed actions,
// through which other threads' changes reach the scene.
inline void apply_scene_changes(zagui::ObjScene &)
{
  perform_delayed_actions();
}
} // namespace launchertest
