// Focus: chain bits and behaviour notifications, handlers that take the
// focus away, tab order (limits, backward steps, window wrap), enable and
// disable, the modal focus stack and popup notices.
#include "guiTestEnv.h"

#include <zaGUI/guiRegistry.h>
#include <zaGUI/objScene.h>
#include <zaGUI/object.h>
#include <zaGUI/propNames.h>

#include <ioSys/dataBlock.h>
#include <testSupport/assertRecorder.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using zagui::Object;
using zagui::ObjScene;
using zagui::ObjStProps;

namespace
{
const uint32_t CHAIN_FOCUS = 0x80000, ARRIVES = 0x10000000, LEAVES = 0x8000000;

struct FocusLog final : guitest::BhvStub
{
  FocusLog() : BhvStub(ARRIVES | LEAVES) {}
  int onFocus(Object *obj, Object *other, int code) override
  {
    log->push_back(name + (code == (int)ARRIVES ? " in " : " out ") + other->props.getProp(zagui::PROPID_ID) +
                   (obj == other ? "" : " (up)"));
    return answer;
  }
  int receiveEvent(Object *, int event, Object *, void *, zagui::InitializerType) override
  {
    events.push_back(event);
    return eventAnswer;
  }
  std::string name;
  std::vector<std::string> *log = nullptr;
  std::vector<int> events;
  int answer = 0, eventAnswer = 0;
};

struct Host final : ObjScene::IUserEventNotify, ObjScene::IErrorHandler
{
  bool onGuiEvent(int event_id, Object *obj, void *, zagui::InitializerType) override
  {
    events.push_back(event_id);
    if (event_id == 18 && dropFocusOnSet) obj->scene->selectTrg(nullptr, false, true);
    return false;
  }
  void cloneObjectEventHandlers(Object *, Object *) override {}
  void onUserDataDelete(Object *) override {}
  void onMessage(const char *text, ObjScene::MessageType t) override
  {
    if (t == ObjScene::MSG_ERROR) errors.push_back(text);
  }
  std::vector<int> events;
  std::vector<std::string> errors;
  bool dropFocusOnSet = false;
};

struct Focus : guitest::GuiTest
{
  void SetUp() override
  {
    guitest::GuiTest::SetUp();
    scene->setUserEventHandler(&host);
    scene->setErrorHandler(&host);
  }
  Object *stop(Object *parent, const char *id)
  {
    Object *o = add(parent, id);
    o->stProps.bits |= ObjStProps::BIT_TAB_STOP;
    return o;
  }
  static bool chain(Object *o) { return o->stProps.pathBits & CHAIN_FOCUS; }
  Host host;
  std::vector<std::string> log;
};
} // namespace

TEST_F(Focus, ChainBitsAndNotificationsBelowTheCommonParent)
{
  Object *top = add(nullptr, "top"), *a = add(top, "a"), *b = add(top, "b");
  FocusLog up, on_a;
  up.name = "top";
  up.log = &log;
  on_a.name = "a";
  on_a.log = &log;
  guitest::attach(top, &up);
  guitest::attach(a, &on_a);

  scene->selectTrg(a, true, true);
  EXPECT_TRUE(chain(a) && chain(top) && chain(scene->getRoot()));
  EXPECT_TRUE(a->stProps.testBits(ObjStProps::BIT_FOCUSED));
  EXPECT_EQ(host.events, std::vector<int>{18});

  scene->clearChanged();
  top->stProps.bits &= ~ObjStProps::BIT_OBJ_CHANGED;
  scene->selectTrg(b, false, true);
  EXPECT_FALSE(chain(a));
  EXPECT_TRUE(chain(b) && chain(top));
  EXPECT_FALSE(top->stProps.testBits(ObjStProps::BIT_OBJ_CHANGED)); // above the common parent: untouched
  EXPECT_FALSE(a->stProps.testBits(ObjStProps::BIT_FOCUSED));
  EXPECT_TRUE(scene->focusSetByClick);
  EXPECT_EQ(host.events, std::vector<int>{18}); // no event without send_event

  // An answer of 10 keeps the notification from going further up.
  on_a.answer = 10;
  scene->selectTrg(a, true, true);
  EXPECT_EQ(log, (std::vector<std::string>{"a in a", "top in a (up)", "a out a", "top out a (up)", "top in b (up)",
                                           "top out b (up)", "a in a"}));

  // Already focused: nothing, but a click still counts.
  scene->focusSetByClick = false;
  scene->selectTrg(a, false, true);
  EXPECT_TRUE(scene->focusSetByClick);
}

TEST_F(Focus, HandlersThatTakeTheFocusAwayAndModalCover)
{
  Object *a = stop(nullptr, "a"), *b = stop(nullptr, "b");
  host.dropFocusOnSet = true;
  scene->selectTrg(a, true, true);
  EXPECT_EQ(scene->getFocused(), nullptr);
  EXPECT_FALSE(a->stProps.testBits(ObjStProps::BIT_FOCUSED));
  EXPECT_FALSE(chain(a));
  EXPECT_EQ(host.errors, std::vector<std::string>{"notifyBhvOnFocus or event deselected obj"});

  host.dropFocusOnSet = false;
  b->modalDisableCount = 1;
  scene->selectTrg(b, true, true);
  EXPECT_EQ(scene->getFocused(), nullptr);
}

TEST_F(Focus, WindowsComeToTheTopWhenFocused)
{
  Object *w = add(nullptr, "w");
  add(nullptr, "other");
  w->stProps.bits |= ObjStProps::BIT_APP_WINDOW;
  Object *in = add(w, "in");
  scene->selectTrg(in, true, true);
  EXPECT_EQ(scene->getRoot()->child.back(), w);
}

TEST_F(Focus, TabWalkStopsAfterAThousandSteps)
{
  Object *first = stop(nullptr, "first");
  for (int i = 0; i < 1001; i++) add();
  scene->selectTrg(first, true, true);
  scene->selectNextTrg(false);
  EXPECT_EQ(scene->getFocused(), scene->getRoot()->child[1000]);
}

TEST_F(Focus, TabOrderSteps)
{
  // root: p0 (tab stop), p1 { x0, x1 }, w (window) { w0, w1 (stop), w2 (stop) }
  Object *p0 = stop(nullptr, "p0"), *p1 = add(nullptr, "p1");
  Object *x0 = add(p1, "x0");
  add(p1, "x1");
  EXPECT_EQ(scene->findNextElem(true, x0, false), p0); // never into the parent's other children
  EXPECT_EQ(scene->findNextElem(false, p0, false), p1);
  EXPECT_EQ(scene->findNextElem(false, p1, false), x0);

  Object *w = add(nullptr, "w");
  w->stProps.bits |= ObjStProps::BIT_APP_WINDOW;
  Object *w0 = add(w, "w0"), *w1 = stop(w, "w1"), *w2 = stop(w, "w2");
  w0->stProps.bits |= ObjStProps::BIT_HIDDEN;
  EXPECT_EQ(scene->findNextElem(false, w2, false), w0); // the wrap takes the first child unchecked
  EXPECT_EQ(scene->findNextElem(false, w0, false), w1);
  scene->selectTrg(w2, true, true);
  scene->selectNextTrg(false);
  EXPECT_EQ(scene->getFocused(), w1);
  scene->selectNextTrg(true);
  EXPECT_EQ(scene->getFocused(), w2); // w1 back: the wrap to the last child

  // A hidden sibling is skipped, and so is everything under a modal cover.
  x0->stProps.bits |= ObjStProps::BIT_HIDDEN;
  EXPECT_NE(scene->findNextElem(false, p1, false), x0);
  p1->modalDisableCount = 1;
  // From a covered object no step qualifies: the walk goes on from w, a window, into its first child.
  EXPECT_EQ(scene->findNextElem(false, p1, true), w0);
}

TEST_F(Focus, EnableAndDisable)
{
  Object *p = add(nullptr, "p"), *o = stop(p, "o"), *c = add(o, "c");
  FocusLog bhv;
  bhv.log = &log;
  bhv.name = "o";
  guitest::attach(o, &bhv);
  scene->selectTrg(o, true, true);

  scene->setEnable(o, false, false);
  scene->setEnable(o, false, false);
  EXPECT_EQ(bhv.events, (std::vector<int>{25, 25}));
  EXPECT_EQ(scene->getFocused(), nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"o in o", "o out o"}));

  // Through the parent as well; enabling by itself changes only its own bit.
  scene->setEnableChild(p, false);
  EXPECT_TRUE(o->stProps.testBits(ObjStProps::BIT_PARENT_DISABLED));
  EXPECT_TRUE(c->stProps.testBits(ObjStProps::BIT_PARENT_DISABLED));
  o->stProps.bits &= ~ObjStProps::BIT_OBJ_CHANGED;
  scene->setEnable(o, true, false);
  EXPECT_FALSE(o->stProps.testBits(ObjStProps::BIT_DISABLED));
  EXPECT_TRUE(o->stProps.testBits(ObjStProps::BIT_PARENT_DISABLED));
  EXPECT_FALSE(o->stProps.testBits(ObjStProps::BIT_OBJ_CHANGED));
  scene->setEnableChild(p, true);
  EXPECT_FALSE(o->stProps.testBits(ObjStProps::BIT_PARENT_DISABLED) || c->stProps.testBits(ObjStProps::BIT_PARENT_DISABLED));
  scene->setEnable(nullptr, false, false); // nothing
}

TEST_F(Focus, ClosingTheLowerModalFirstRestoresTheOriginalFocus)
{
  Object *a = stop(nullptr, "a"), *m1 = add(nullptr, "m1"), *m2 = add(nullptr, "m2");
  Object *in1 = stop(m1, "in1"), *in2 = stop(m2, "in2");
  scene->selectTrg(a, true, true);
  scene->doModal(m1, in1);
  EXPECT_EQ(scene->getFocused(), in1);
  EXPECT_GT(a->modalDisableCount, 0);
  scene->selectTrg(a, true, true); // covered: ignored
  EXPECT_EQ(scene->getFocused(), in1);

  scene->doModal(m2, in2);
  EXPECT_EQ(scene->getFocused(), in2);
  EXPECT_EQ(scene->modalDepth, 2);

  scene->delModal(m1); // the lower one
  EXPECT_EQ(scene->getFocused(), in2);
  scene->delModal(m2);
  EXPECT_EQ(scene->getFocused(), a);
  EXPECT_EQ(scene->modalDepth, 0);
  EXPECT_EQ(scene->modalSelSaver.size(), 0);
  EXPECT_EQ(a->modalDisableCount, 0);

  // One modal over no focus: closing it leaves no focus.
  scene->selectTrg(nullptr, true, true);
  scene->doModal(m1, in1);
  scene->delModal(m1);
  EXPECT_EQ(scene->getFocused(), nullptr);
}

// A modal deleted while open is closed as delModal would close it: the depth
// and the saved focus go with it, and the focus comes back.
TEST_F(Focus, DeletingAnOpenModalEndsIt)
{
  for (bool immediately : {false, true})
  {
    scene->createEmptyScene();
    Object *a = stop(nullptr, "a"), *m1 = add(nullptr, "m1"), *m1c = stop(m1, "m1c");
    scene->selectTrg(a, true, true);
    scene->doModal(m1, m1c);
    ASSERT_EQ(scene->getFocused(), m1c);
    ASSERT_TRUE(scene->delObject(scene->getRoot(), m1, immediately));
    EXPECT_EQ(scene->modalDepth, 0) << immediately;
    EXPECT_EQ(scene->modalSelSaver.size(), 0) << immediately;
    EXPECT_EQ(scene->getFocused(), a) << immediately;
    EXPECT_EQ(a->modalDisableCount, 0) << immediately;
    EXPECT_EQ(scene->getRoot()->modalDisableCount, 0) << immediately;
  }

  // The lower of two modals goes first: the upper keeps the focus, and
  // closing it restores the focus from before both.
  scene->createEmptyScene();
  Object *a = stop(nullptr, "a"), *m1 = add(nullptr, "m1"), *m2 = add(nullptr, "m2");
  Object *in1 = stop(m1, "in1"), *in2 = stop(m2, "in2");
  scene->selectTrg(a, true, true);
  scene->doModal(m1, in1);
  scene->doModal(m2, in2);
  ASSERT_TRUE(scene->delObject(scene->getRoot(), m1, false));
  EXPECT_EQ(scene->modalDepth, 1);
  EXPECT_EQ(scene->getFocused(), in2);
  scene->delModal(m2);
  EXPECT_EQ(scene->modalDepth, 0);
  EXPECT_EQ(scene->getFocused(), a);

  // A new scene over an open modal starts with none.
  scene->doModal(m2, in2);
  scene->createEmptyScene();
  EXPECT_EQ(scene->modalDepth, 0);
  EXPECT_EQ(scene->modalSelSaver.size(), 0);
  EXPECT_EQ(scene->getFocused(), nullptr);
}

TEST_F(Focus, ModalFromMarkupKeepsTheFocusAndRestoresItOnClose)
{
  Object *a = stop(nullptr, "a");
  scene->selectTrg(a, true, true);
  scene->addConstant("cap", "Sure?");

  DataBlock bad;
  bad.setSilent(true);
  EXPECT_FALSE(bad.load("/nonexistent/modal.blk"));
  EXPECT_EQ(scene->loadModal(bad, "dialog", scene->getRoot()), nullptr);
  EXPECT_EQ(scene->getRoot()->child.size(), 1);
  EXPECT_EQ(scene->modalDepth, 0);

  DataBlock blk;
  const char *text = "id:t=\"dlg\"; button { id:t=\"ok\"; text:t=\"@cap\" }";
  ASSERT_TRUE(blk.loadText(text, (int)strlen(text)));
  Object *m = scene->loadModal(blk, "dialog", scene->getRoot());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->parent, scene->getRoot());
  EXPECT_EQ(scene->getRoot()->child.back(), m);
  EXPECT_STREQ(m->props.getProp(zagui::PROPID_ORDER_POPUP), "yes");
  EXPECT_STREQ(m->finalProps.getProp(zagui::PROPID_ORDER_POPUP), "yes");
  EXPECT_TRUE(m->stProps.testBits(ObjStProps::BIT_POPUP));
  ASSERT_EQ(m->child.size(), 1);
  EXPECT_STREQ(m->child[0]->props.getProp(zagui::PROPID_TEXT), "Sure?");
  EXPECT_STREQ(m->props.getProp(zagui::PROPID_TAG), "dialog");
  EXPECT_EQ(scene->getFocused(), nullptr); // covered by the modal, not moved into it
  EXPECT_GT(a->modalDisableCount, 0);
  EXPECT_EQ(m->modalDisableCount, 0);
  EXPECT_EQ(scene->modalDepth, 1);

  scene->selectTrg(m->child[0], true, true);
  scene->delModal(m);
  EXPECT_EQ(scene->getFocused(), a);
  EXPECT_EQ(a->modalDisableCount, 0);
  EXPECT_EQ(scene->modalDepth, 0);
}

TEST_F(Focus, PopupNoticeStopsAtTheFirstConsumer)
{
  Object *p = add(), *o = add(p);
  FocusLog below, above;
  below.eventAnswer = 2;
  guitest::attach(o, &below);
  guitest::attach(p, &above);
  scene->hidePopupForObj(o, zagui::INITIALIZER_INPUT, false);
  EXPECT_EQ(below.events, std::vector<int>{30});
  EXPECT_TRUE(above.events.empty());
  scene->hidePopupForObj(o, zagui::INITIALIZER_INPUT, true);
  EXPECT_EQ(above.events, std::vector<int>{30});
}
