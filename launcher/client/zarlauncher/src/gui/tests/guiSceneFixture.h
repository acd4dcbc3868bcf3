// Test support of the GUI module: a headless scene built from markup text and
// installed as the module's scene, and a value-holding behaviour standing in
// for the controls whose value the host reads.
#pragma once

#include "guiHost.h"

#include <zaGUI/controlUtils.h>
#include <zaGUI/guiRegistry.h>
#include <zaGUI/object.h>
#include <zaGUI/objScene.h>
#include <zaGUI/propNames.h>
#include <zaGUI/sceneEventNames.h>
#include <zaGUI/stdRelemCreator.h>

#include <ioSys/dataBlock.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace guitest
{
// Answers the value commands from its own table, keyed by object.
class ValueBhv final : public zagui::IBehaviour
{
public:
  ValueBhv() = default;
  // Leaves its objects before they outlive it.
  ~ValueBhv()
  {
    for (auto &v : values)
      for (int i = v.first->bhv.size() - 1; i >= 0; i--)
        if (v.first->bhv[i] == this) v.first->bhv.erase(i);
  }
  bool init() override { return true; }
  bool onCmd(zagui::Object *obj, int cmd, int type, void *data) override
  {
    if (type != zagui::CMDTYPE_STR) return false;
    if (cmd == zagui::BHVCMD_GET_VALUE)
    {
      auto it = values.find(obj);
      *(const char **)data = it == values.end() ? nullptr : it->second.c_str();
      return true;
    }
    if (cmd == zagui::BHVCMD_SET_VALUE)
    {
      values[obj] = data ? (const char *)data : "";
      return true;
    }
    return false;
  }
  void attach(zagui::Object *obj, const char *value)
  {
    events |= zagui::BHV_EV_CMD;
    obj->bhv.push_back(this);
    obj->bhvCommonMask |= zagui::BHV_EV_CMD;
    if (value) values[obj] = value;
  }
  std::map<zagui::Object *, std::string> values;
};

class GuiScene : public ::testing::Test
{
protected:
  void SetUp() override
  {
    zagui::init_prop_names();
    zagui::init_scene_events();
    zagui::add_std_rendelem_creator_factory();
    DataBlock settings;
    scene = std::make_unique<zagui::ObjScene>(settings.addBlock("gui-settings"), 0x200000);
    scene->createEmptyScene();
    gui::scene = scene.get();
  }
  void TearDown() override
  {
    gui::scene = nullptr;
    scene.reset();
  }
  void load(const char *markup)
  {
    const bool simple = DataBlock::allowSimpleString;
    DataBlock::allowSimpleString = true;
    scene->getRoot()->setContentFromStringEx2(markup, "page", false, false, false, true);
    DataBlock::allowSimpleString = simple;
  }
  static const char *own(zagui::Object *o, const char *name)
  {
    const int id = zagui::get_prop_name_id(name);
    return o && id >= 0 ? o->props.getProp(id) : nullptr;
  }
  static const char *fin(zagui::Object *o, const char *name)
  {
    const int id = zagui::get_prop_name_id(name);
    return o && id >= 0 ? o->finalProps.getProp(id) : nullptr;
  }
  static std::string childIds(zagui::Object *o)
  {
    std::string out;
    for (zagui::Object *c : o->child)
    {
      const char *id = c->props.getProp(zagui::PROPID_ID);
      out += std::string(out.empty() ? "" : ",") + (id ? id : "-");
    }
    return out;
  }

  std::unique_ptr<zagui::ObjScene> scene;
};
} // namespace guitest
