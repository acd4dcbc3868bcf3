// The navigator, popup, grid and overflow-scroller behaviours on markup
// scenes driven through the input queue.
#include "stdBhvEnv.h"

#include <zaGUI/controlUtils.h>

#include <testSupport/logRecorder.h>

#include "navigatorBhv.h"

using namespace zagui;

namespace
{
class Containers : public bhvtest::BhvTest
{
protected:
  void SetUp() override
  {
    BhvTest::SetUp();
    IBehaviour *const mine[] = {&navigatorBhv_obj};
    for (IBehaviour *b : mine)
    {
      unregister_gui_behaviour(b);
      ASSERT_TRUE(register_gui_behaviour(b));
    }
  }
  void focus(const char *i)
  {
    Object *o = byId(i);
    ASSERT_TRUE(o) << i;
    scene->selectTrg(o, false, false);
  }
  std::string focused() const { return id(scene->getFocused()); }
  static void hide(Object *o) { o->stProps.bits |= ObjStProps::BIT_HIDDEN; }
};

// Keys of the six directions.
enum
{
  F1 = 59, // left
  F2,      // right
  F3,      // up
  F4,      // down
  F5,      // activate
  F6,      // back
};

#define NAV_KEYS "behaviour=navigator; shortcutLeft=F1; shortcutRight=F2; shortcutUp=F3; shortcutDown=F4; shortcutActivate=F5; shortcutBack=F6; "

} // namespace

TEST_F(Containers, NavigatorStepsAlongSiblings)
{
  // c is disabled; right is "next", left "prev", up "next:wrap", down "prev:wrap".
  const char *item = "box { id=%s; " NAV_KEYS "navRight=\"#next\"; navLeft=\"#PREV\"; navUp=\"#next:wrap\"; navDown=\"#prev:wrap\"; size=\"20,20\" }\n";
  std::string m = "panel { id=p; size=\"200,50\";\n";
  for (const char *n : {"a", "b", "c", "d"})
  {
    char buf[512];
    snprintf(buf, sizeof(buf), item, n);
    m += buf;
  }
  load((m + "}").c_str());
  set_enable(byId("c"), false);
  frame();

  struct Row
  {
    const char *from;
    int key;
    const char *to;
  };
  const Row rows[] = {
      {"a", F2, "b"}, {"b", F2, "d"}, {"d", F2, "d"}, // the end of the list
      {"d", F3, "a"}, {"a", F4, "d"}, {"d", F1, "b"}, {"a", F1, "a"},
  };
  for (const Row &r : rows)
  {
    focus(r.from);
    key(r.key);
    EXPECT_EQ(focused(), r.to) << r.from << " key " << r.key;
  }

  // Every other sibling disabled: the wrap walk comes back and nothing moves.
  for (const char *n : {"b", "d"}) set_enable(byId(n), false);
  frame();
  for (int k : {F3, F4})
  {
    focus("a");
    key(k);
    EXPECT_EQ(focused(), "a") << k;
  }
}

TEST_F(Containers, NavigatorFollowsIdLinksPastHiddenObjects)
{
  load("box { id=a; " NAV_KEYS "navDown=h; navUp=c1; navRight=nowhere; size=\"20,20\" }\n"
       "box { id=h; navDown=V; size=\"20,20\" }\n"
       "box { id=v; size=\"20,20\" }\n"
       "box { id=c1; navUp=c2; size=\"20,20\" }\n"
       "box { id=c2; navUp=c1; size=\"20,20\" }");
  // c1 and c2 are disabled, h hidden again before every key: a frame's
  // restyle may clear the bit.
  for (const char *n : {"c1", "c2"}) set_enable(byId(n), false);
  struct Row
  {
    int key;
    const char *to;
  };
  const Row rows[] = {
      {F4, "v"}, // through the hidden h
      {F3, "a"}, // a circle of disabled links ends the walk
      {F2, "a"}, // an unknown id
  };
  for (const Row &r : rows)
  {
    hide(byId("h"));
    focus("a");
    key(r.key);
    EXPECT_EQ(focused(), r.to) << r.key;
  }
}

TEST_F(Containers, NavigatorParentAndBackRestoresTheInnerFocus)
{
  load("panel { id=p; " NAV_KEYS "navDown=c; size=\"200,100\";\n"
       "  panel { id=c; " NAV_KEYS "navUp=\"#parent\"; navBack=\"#childLast\"; navActivate=\"#childFirst\"; size=\"100,50\";\n"
       "    box { id=x; size=\"20,20\" }\n"
       "    box { id=y; size=\"20,20\" }\n"
       "  }\n"
       "}");
  focus("y");
  key(F3);
  EXPECT_EQ(focused(), "p");
  key(F4);
  EXPECT_EQ(focused(), "y") << "the container gives back the object focused in it";

  focus("c");
  key(F5);
  EXPECT_EQ(focused(), "x");
  focus("c");
  key(F6);
  EXPECT_EQ(focused(), "y");
}

TEST_F(Containers, NavigatorActsOnPressOrRelease)
{
  load("box { id=a; " NAV_KEYS "navLeft=l; navActivate=r; size=\"20,20\" }\n"
       "box { id=l; size=\"20,20\" }\n"
       "box { id=r; size=\"20,20\" }");
  focus("a");
  keyDown(F1);
  EXPECT_EQ(focused(), "l") << "left on the press";
  keyUp(F1);
  focus("a");
  keyDown(F5);
  EXPECT_EQ(focused(), "a") << "activate waits for the release";
  keyUp(F5);
  EXPECT_EQ(focused(), "r");
}

TEST_F(Containers, NavigatorEventsAndUnknownCommands)
{
  // The parent's link shows whether the child's navigator passed the key on.
  load("panel { id=p; " NAV_KEYS "navActivate=z; navBack=z; size=\"200,100\";\n"
       "  box { id=a; " NAV_KEYS "navActivate=\"#event\"; navBack=\"#bogus\"; size=\"20,20\" }\n"
       "}\n"
       "box { id=z; size=\"20,20\" }");
  struct Nav final : ObjScene::IUserEventNotify
  {
    bool onGuiEvent(int event_id, Object *obj, void *data, InitializerType init) override
    {
      got.push_back(std::to_string(event_id) + " " + bhvtest::BhvTest::id(obj) + " " + std::to_string((intptr_t)data) + " " +
                    std::to_string(init));
      return false;
    }
    void cloneObjectEventHandlers(Object *, Object *) override {}
    void onUserDataDelete(Object *) override {}
    std::vector<std::string> got;
  } nav;
  scene->setUserEventHandler(&nav);
  focus("a");
  key(F5);
  const std::string want = std::to_string(get_event_name_id("navEvent")) + " a " + std::to_string(navigatorBhv_obj.linkPropId[NavigatorBhv::DIR_ACTIVATE]) + " 1";
  EXPECT_EQ(nav.got, std::vector<std::string>{want});
  EXPECT_GE(get_event_name_id("navEvent"), EVENT_FIRST_RUNTIME);
  EXPECT_EQ(focused(), "a");

  scene->setUserEventHandler(nullptr);
  key(F5);
  EXPECT_EQ(focused(), "a") << "consumed without a host";

  testsupport::LogRecorder log({zar_log_tag("ZGUI")});
  key(F6);
  EXPECT_TRUE(log.hasText("unknown command: #bogus"));
  EXPECT_EQ(focused(), "z") << "an unknown command passes the key on";
  scene->setUserEventHandler(&host);
}
