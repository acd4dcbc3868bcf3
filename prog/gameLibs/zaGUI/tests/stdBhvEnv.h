// Set-up of the standard-behaviour tests: a markup scene on the recording
// fake driver, driven frame by frame through the scene's input queue, with
// the host's events and the scene's messages recorded.
#pragma once

#include "reTestEnv.h"

#include <zaGUI/accessKey.h>
#include <zaGUI/objScene.h>
#include <zaGUI/sceneEventNames.h>

#include <testSupport/fakeInputDevices.h>

#include "accessKeyBhv.h"
#include "buttonBhv.h"
#include "optionDropBoxBhv.h"
#include "slideListBoxBhv.h"
#include "spinnerListBoxBhv.h"

#include <string.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace bhvtest
{
// The host's events as "event id[ data id]" lines.
struct Host final : zagui::ObjScene::IUserEventNotify
{
  bool onGuiEvent(int event_id, zagui::Object *obj, void *data, zagui::InitializerType init) override
  {
    const char *id = obj ? obj->finalProps.getProp(zagui::PROPID_ID) : nullptr;
    std::string s = std::to_string(event_id) + " " + (id ? id : "-");
    if (dataIsObject)
    {
      zagui::Object *d = (zagui::Object *)data;
      const char *did = d ? d->finalProps.getProp(zagui::PROPID_ID) : nullptr;
      s += std::string(" ") + (d ? (did ? did : "?") : "null");
    }
    if (init == zagui::INITIALIZER_INTERNAL_EVENT) s += " internal";
    events.push_back(s);
    return false;
  }
  void cloneObjectEventHandlers(zagui::Object *, zagui::Object *) override {}
  void onUserDataDelete(zagui::Object *) override {}
  std::vector<std::string> take()
  {
    std::vector<std::string> r;
    r.swap(events);
    return r;
  }
  std::vector<std::string> events;
  bool dataIsObject = false;
};

class BhvTest : public retest::ReTest
{
protected:
  void SetUp() override
  {
    ReTest::SetUp();
    // Registered again, the behaviours resolve their property names afresh:
    // a suite that empties the name table leaves their ids stale.
    zagui::IBehaviour *const mine[] = {&zagui::buttonBhv_obj, &zagui::accessKeyBhv_obj, &zagui::slideListBoxBhv_obj,
                                       &zagui::optionDropBoxBhv_obj, &zagui::spinnerListBoxBhv_obj};
    for (zagui::IBehaviour *b : mine)
    {
      zagui::unregister_gui_behaviour(b);
      ASSERT_TRUE(zagui::register_gui_behaviour(b));
    }
    scene->setUserEventHandler(&host);
    scene->setErrorHandler(&msgs);
    zagui::register_device_keyboard();
    zagui::register_device_mouse();
    zagui::ObjScene::setTimeSource(clock);
  }
  void TearDown() override
  {
    // The tree goes with its behaviours detached, as in a running scene
    // (the base drops them unheard): a slide cut short ends its count.
    if (scene->getRoot()) scene->delObjectChilds(scene->getRoot());
    EXPECT_EQ(zagui::SpinnerListBoxBhv::activeSlides, 0);
    EXPECT_FALSE(zagui::spinnerListBoxBhv_obj.events & zagui::BHV_EV_TIMER);
    zagui::AccessKey::clearDevices();
    zagui::ObjScene::setTimeSource(nullptr);
    scene->setUserEventHandler(nullptr);
    scene->setErrorHandler(nullptr);
    ReTest::TearDown();
  }
  // Loads a markup scene and runs one frame over it.
  void load(const char *text)
  {
    ASSERT_TRUE(scene->loadScene(guitest::markup_block(text), nullptr, nullptr));
    frame();
  }
  // One frame: input drained, behaviours and layout, drawing.
  void frame(float dt = 0.02f)
  {
    scene->act(dt);
    scene->beforeRender();
    scene->render();
  }
  // Screen points (the root's origin is at 10, 20).
  // A click a second after the last one; a double click adds a second
  // press 50 ms after the first.
  void click(int x, int y, bool dbl = false)
  {
    now() += 1000;
    for (int n = dbl ? 2 : 1; n > 0; n--)
    {
      scene->onMouseEvent(zagui::INPUT_MOUSE_PRESS, 0, short(x), short(y), 1);
      frame();
      scene->onMouseEvent(zagui::INPUT_MOUSE_RELEASE, 0, short(x), short(y), 0);
      frame();
      now() += 50;
    }
  }
  static int &now()
  {
    static int t = 1000;
    return t;
  }
  static int clock() { return now(); }
  void wheel(int x, int y, bool up)
  {
    scene->onMouseEvent(zagui::INPUT_MOUSE_WHEEL, up ? 1 : -1, short(x), short(y), 0);
    frame();
  }
  // A key down and up, each in a frame of its own.
  void key(int code)
  {
    keyDown(code);
    keyUp(code);
  }
  void keyDown(int code)
  {
    scene->onKbdEvent(zagui::INPUT_KEY_PRESS, code, 0, 0);
    frame();
  }
  void keyUp(int code)
  {
    scene->onKbdEvent(zagui::INPUT_KEY_RELEASE, code, 0, 0);
    frame();
  }
  zagui::Object *byId(const char *id) { return scene->findObject(id, nullptr, zagui::PROPID_ID); }
  static std::string id(zagui::Object *o)
  {
    const char *t = o ? o->finalProps.getProp(zagui::PROPID_ID) : nullptr;
    return t ? t : "-";
  }
  static uint32_t &interaction(zagui::Object *o) { return o->stProps.pathBits; }
  std::vector<std::string> errors() const
  {
    std::vector<std::string> r;
    for (const std::string &m : msgs.list)
      if (m[0] != '0') r.push_back(m);
    return r;
  }

  // Command 20 raises and lowers the helpers' modal counts without a message.
  void checkModalCommand(zagui::Object *o, std::initializer_list<zagui::Object *> helpers)
  {
    msgs.list.clear();
    for (int on : {1, 0})
    {
      send_cmd_to_bhv(o, zagui::BHVCMD_MODAL_DISABLE, 1, &on);
      for (zagui::Object *h : helpers) EXPECT_EQ(h->modalDisableCount, on);
    }
    EXPECT_EQ(errors(), std::vector<std::string>{}) << "the modal state is no error";
  }

  testsupport::FakeInputDevices dev;
  Host host;
  guitest::MessageLog msgs;
};
} // namespace bhvtest
