// Shared set-up of the GUI tests: the host's GUI start sequence and a scene
// with a root object.
#pragma once

#include <zaGUI/renderElem.h>
#include <zaGUI/zar_guiApi.h>

#include <memory/memAlloc.h>

#include <ioSys/dataBlock.h>
#include <kernel/log.h>

#include <gtest/gtest.h>

#include <new>
#include <string.h>
#include <string>
#include <vector>

namespace guitest
{
// What the launcher's GUI host does each time it is selected: the name
// tables, the standard factory, behaviours and effects, then a new scene in
// place of the previous one.
inline zagui::ObjScene *host_select_scene(zagui::ObjScene *prev, int pool_size = 0x200000)
{
  zagui::init_prop_names();
  zagui::init_scene_events();
  zagui::add_std_rendelem_creator_factory();
  zagui::register_all_std_behaviours();
  zagui::register_all_std_effects();
  zagui::register_std_behaviour_effects(-1, -1);
  delete prev;
  DataBlock settings;
  DataBlock *gs = settings.addBlock("gui-settings");
  gs->setInt("rootX", 10);
  gs->setInt("rootY", 20);
  gs->setInt("rootW", 1280);
  gs->setInt("rootH", 720);
  return new zagui::ObjScene(gs, pool_size);
}

// A markup block from text whose simple values need no quotes; empty when the text does not parse.
inline DataBlock markup_block(const char *text)
{
  DataBlock blk;
  bool saved = DataBlock::allowSimpleString;
  DataBlock::allowSimpleString = true;
  EXPECT_TRUE(blk.loadText(text, (int)strlen(text))) << text;
  DataBlock::allowSimpleString = saved;
  return blk;
}

// A behaviour that does nothing; tests override what they watch.
struct BhvStub : zagui::IBehaviour
{
  explicit BhvStub(uint32_t mask = 0) { events = mask; }
  bool init() override { return true; }
};

// Attaches a behaviour to an object as the style pass and attachment would.
inline void attach(zagui::Object *o, zagui::IBehaviour *b)
{
  o->bhv.push_back(b);
  o->updateBhvCommonMask();
}

// Gives an object a bare element with the given box.
inline zagui::IRenderElem *give_elem(zagui::Object *o, int x, int y, int w, int h)
{
  if (!o->re)
  {
    o->re = new (uimem) zagui::IRenderElem;
    o->re->addRef();
  }
  o->re->pos = IPoint2{x, y};
  o->re->size = IPoint2{w, h};
  return o->re;
}

// The scene's messages as "type:text" lines.
struct MessageLog final : zagui::ObjScene::IErrorHandler
{
  void onMessage(const char *text, zagui::ObjScene::MessageType t) override { list.push_back(std::to_string(t) + ":" + text); }
  bool has(const std::string &s) const
  {
    for (const std::string &m : list)
      if (m == s) return true;
    return false;
  }
  std::vector<std::string> list;
};

class GuiTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    init_main_thread_id();
    scene = host_select_scene(nullptr, poolSize());
    scene->createEmptyScene();
  }
  void TearDown() override
  {
    // Behaviours of a test live on its stack and are gone by now.
    if (scene->getRoot()) drop_behaviours(scene->getRoot());
    delete scene;
  }
  static void drop_behaviours(zagui::Object *o)
  {
    o->bhv.clear();
    o->bhvCommonMask = 0;
    for (zagui::Object *c : o->child) drop_behaviours(c);
  }
  virtual int poolSize() const { return 0x200000; }

  // A child of parent (the root when null) with the given id property.
  zagui::Object *add(zagui::Object *parent = nullptr, const char *id = nullptr)
  {
    zagui::Object *o = scene->createObject(parent ? parent : scene->getRoot(), -1, -1);
    scene->addObject(parent ? parent : scene->getRoot(), o, -1);
    // Inserting styles the object once; the tests set its properties afterwards
    // and expect it to be restyled as a fresh object is.
    o->stProps.bits |= zagui::ObjStProps::BIT_OBJ_CHANGED;
    if (id)
    {
      o->props.setProp(zagui::PROPID_ID, id);
      o->finalProps.setProp(zagui::PROPID_ID, id);
    }
    return o;
  }

  zagui::ObjScene *scene = nullptr;
};
} // namespace guitest
