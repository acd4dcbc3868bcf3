// Test support: what the GUI host does with the content changes the launcher
// records (guiState.h) in its act step, on a headless scene of the GUI
// library. Properties reach the GUI through the delayed-action queue. Header
// only, for the tests and benchmarks that link the GUI library.
//
//   launchertest::apply_scene_changes(*scene);   // after the main thread's work
//   launchertest::find_element(scene->getRoot(), "newsSpinner")
#pragma once

#include <guiState.h>

#include <zaGUI/guiProps.h>
#include <zaGUI/propNames.h>
#include <zaGUI/objScene.h>
#include <zaGUI/object.h>

#include <ioSys/dataBlock.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <unordered_map>
#include <vector>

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

// The markup's children put in by mode: 0 in front, 2 in place of the old
// ones, any other after them.
inline void set_content(zagui::ObjScene &scene, const char *element, const char *markup, int mode)
{
  zagui::Object *o = find_element(scene.getRoot(), element);
  if (!o) return;
  const bool simple = DataBlock::allowSimpleString;
  DataBlock::allowSimpleString = true;
  o->setContentFromStringEx2(markup, element, false, mode == 2, mode == 0, true);
  DataBlock::allowSimpleString = simple;
}

inline void set_content_tree(zagui::ObjScene &scene, const char *element, const DataBlock &tree, int mode)
{
  if (zagui::Object *o = find_element(scene.getRoot(), element)) o->setContentEx2(tree, element, false, mode == 2, mode == 0);
}

inline void assign_news_ids(zagui::ObjScene &scene, const char *container)
{
  zagui::Object *box = find_element(scene.getRoot(), container);
  if (!box) return;
  const int link = zagui::get_prop_name_id("link");
  // The first element of each id in the whole scene, found in one walk.
  std::unordered_map<std::string, zagui::Object *> byId;
  std::vector<zagui::Object *> walk{scene.getRoot()};
  while (!walk.empty())
  {
    zagui::Object *o = walk.back();
    walk.pop_back();
    if (const char *own = o->props.getProp(zagui::PROPID_ID)) byId.emplace(own, o);
    for (auto c = o->child.size(); c-- > 0;) walk.push_back(o->child[c]);
  }
  char id[32];
  for (int j = 1; j < (int)box->child.size(); j++)
  {
    snprintf(id, sizeof(id), "news_item_%d", j);
    auto found = byId.find(id);
    if (found == byId.end()) continue;
    zagui::Object *item = found->second;
    snprintf(id, sizeof(id), "news_link_%d", j);
    for (zagui::Object *c : item->child)
      if (link >= 0 && c->finalProps.getProp(link))
      {
        c->props.setProp(zagui::PROPID_ID, id);
        c->finalProps.setProp(zagui::PROPID_ID, id);
        c->stProps.bits |= zagui::ObjStProps::BIT_OBJ_CHANGED;
      }
  }
}

inline void apply_scene_changes(zagui::ObjScene &scene)
{
  for (const gui::ContentChange &c : gui::takeElementContentChanges())
  {
    if (c.kind == gui::ContentChange::CONTENT && c.tree)
      set_content_tree(scene, c.element.c_str(), *c.tree, c.mode);
    else if (c.kind == gui::ContentChange::CONTENT)
      set_content(scene, c.element.c_str(), c.text.c_str(), c.mode);
    else if (c.kind == gui::ContentChange::NEWS_IDS)
      assign_news_ids(scene, c.element.c_str());
    else if (zagui::Object *o = find_element(scene.getRoot(), c.element.c_str()))
    {
      const int id = zagui::get_prop_name_id(c.text.c_str());
      for (int i = (int)o->child.size() - 1; i >= 0; i--)
        if (id >= 0 && o->child[i]->props.getProp(id)) scene.delObject(o, i);
    }
  }
}
} // namespace launchertest
