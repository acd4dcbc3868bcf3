// The button, access-key and sliding-list behaviours on markup scenes driven
// through the input queue.
#include "stdBhvEnv.h"

#include <zaGUI/controlUtils.h>

#include "buttonBhv.h"
#include "slideListBoxBhv.h"

using namespace zagui;

namespace
{
class Controls : public bhvtest::BhvTest
{
protected:
  // A restyled object gets its behaviours from its properties again.
  static void keep(Object *o, IBehaviour *b)
  {
    // Searching first keeps b in the list at most once, which matters because the access-key test
    // removes its recorder with a single pop_back.
    for (IBehaviour *x : o->bhv)
      if (x == b) return;
    guitest::attach(o, b);
  }
  static bool press(Object *b, uint8_t v)
  {
    // The payload is the address of the by-value parameter, so it is valid only until sendEvent
    // returns.
    return b->scene->getRoot()->sendEvent(b, ButtonBhv::EVENT_PRESS_STATE, INITIALIZER_INPUT, &v);
  }
};

// Records the access-key activations it is handed.
struct Activated final : guitest::BhvStub
{
  Activated() : BhvStub(0x4000) {}
  int onAccessKey(Object *, bool released) override
  {
    log.push_back(released ? "up" : "down");
    return 0;
  }
  std::vector<std::string> log;
};
} // namespace

TEST_F(Controls, ButtonReportsMouseAndPressStateEvents)
{
  load("button { id=b; behaviour=button; position=absolute; pos=\"10,10\"; size=\"100,20\" }");
  Object *b = byId("b");
  ASSERT_TRUE(b && b->re);
  // The point comes from the laid-out element, 5 units inside its corner, so the test doesn't
  // depend on where layout puts the button.
  click(b->re->pos.x + 5, b->re->pos.y + 5);
  EXPECT_EQ(host.take(), (std::vector<std::string>{"2 b", "0 b"})) << "pushed, then click";
  click(b->re->pos.x + 5, b->re->pos.y + 5, true);
  std::vector<std::string> dbl = host.take();
  // Calling back() on an empty vector is undefined, so the test must stop here if nothing was
  // reported.
  ASSERT_FALSE(dbl.empty());
  EXPECT_EQ(dbl.back(), "1 b") << "a double-click release repeats";
  click(300, 300);
  EXPECT_EQ(host.take(), std::vector<std::string>{}) << "a click elsewhere";

  // The press-state event: 1 twice, then 0, then 0 on a released button.
  EXPECT_TRUE(press(b, 1));
  EXPECT_TRUE(interaction(b) & ButtonBhv::PRESSED);
  // The second press still returns true but reports 1 instead of 2, so the three calls give 2, 1,
  // 0.
  EXPECT_TRUE(press(b, 1));
  EXPECT_TRUE(press(b, 0));
  EXPECT_FALSE(interaction(b) & ButtonBhv::PRESSED);
  EXPECT_EQ(host.take(), (std::vector<std::string>{"2 b", "1 b", "0 b"}));
  // Emptied so that the comparison below sees only the message from the unmatched release.
  msgs.list.clear();
  EXPECT_FALSE(press(b, 0));
  EXPECT_EQ(host.take(), std::vector<std::string>{});
  EXPECT_EQ(msgs.list, std::vector<std::string>{"0:bhvButton key not precessed: [button][b]"});
}

TEST_F(Controls, ButtonEventsReachTheParentFirst)
{
  load("panel { id=p; size=\"200,100\"; button { id=b; behaviour=button; notify=\"!#\"; size=\"50,20\" } }");
  Object *b = byId("b");
  ASSERT_TRUE(b);
  struct Parent final : guitest::BhvStub
  {
    int receiveEvent(Object *, int event, Object *from, void *, InitializerType) override
    {
      got.push_back(std::to_string(event) + " " + bhvtest::BhvTest::id(from));
      // With this result the event ends at the panel, which is why the host list stays empty.
      return 2;
    }
    std::vector<std::string> got;
  } parent;
  guitest::attach(b->parent, &parent);
  press(b, 1);
  press(b, 0);
  EXPECT_EQ(parent.got, (std::vector<std::string>{"2 b", "0 b"}));
  EXPECT_EQ(host.take(), std::vector<std::string>{}) << "consumed by the parent";
  // The panel holds a raw pointer to the local parent, so it must be dropped before the test body
  // ends; this clears the panel's other behaviours too. The mask is recomputed afterwards to match
  // the empty list.
  b->parent->bhv.clear();
  b->parent->updateBhvCommonMask();
}

TEST_F(Controls, ButtonsAccessKeyPressesTheFocusedOneAndClicksOnRelease)
{
  // Two buttons share one key; the focused one takes it.
  load("button { id=a; behaviour=button; behaviour=accesskey; accesskey=\"Space\"; size=\"50,20\" }\n"
       "button { id=b; behaviour=button; behaviour=accesskey; accesskey=\"Space\"; size=\"50,20\" }");
  Object *a = byId("a"), *b = byId("b");
  ASSERT_TRUE(a && b);
  const int SPACE = 57;
  // Starting with b, the later one in the markup, shows that focus and not order picks the target;
  // the second pass then moves focus to a.
  for (Object *focused : {b, a})
  {
    scene->selectTrg(focused, true, true);
    frame();
    // Discards whatever the focus change reported, leaving only key events to compare.
    host.take();
    keyDown(SPACE);
    EXPECT_TRUE(interaction(focused) & ButtonBhv::PRESSED) << id(focused) << " looks pressed while the key is held";
    EXPECT_EQ(host.take(), std::vector<std::string>{"2 " + id(focused)});
    keyUp(SPACE);
    EXPECT_FALSE(interaction(focused) & ButtonBhv::PRESSED);
    EXPECT_EQ(host.take(), std::vector<std::string>{"0 " + id(focused)}) << "clicked on release";
  }
  // A release whose press went elsewhere clicks nothing.
  msgs.list.clear();
  // Called directly, bypassing the queue, while a is already released by the loop above. Unlike an
  // unmatched press-state event, this leaves no message.
  EXPECT_EQ(buttonBhv_obj.onAccessKey(a, true), 0);
  EXPECT_EQ(host.take(), std::vector<std::string>{});
  EXPECT_EQ(msgs.list, std::vector<std::string>{});
}

TEST_F(Controls, AccessKeyActivatesOnlyEnabledVisibleFreeObjects)
{
  load("box { id=k; behaviour=accesskey; accesskey=\"Alt F\"; size=\"50,20\" }\n"
       "box { id=other; size=\"50,20\" }");
  Object *k = byId("k");
  ASSERT_TRUE(k);
  Activated act;
  guitest::attach(k, &act);
  const int ALT = 56, F = 33;
  // Alt goes down before F and up after it, so it is held at both edges of F.
  auto stroke = [&]
  {
    keyDown(ALT);
    keyDown(F);
    keyUp(F);
    keyUp(ALT);
  };
  stroke();
  EXPECT_EQ(act.log, (std::vector<std::string>{"down", "up"}));

  struct Case
  {
    const char *what;
    // True applies the obstacle and false lifts it. Each case must undo itself fully, since the
    // same object goes on to the next one.
    void (*apply)(Object *, bool);
  };
  const Case cases[] = {
      {"disabled", [](Object *o, bool on) { set_enable(o, !on); }},
      {"modal-disabled", [](Object *o, bool on) { on ? o->incModalDisable() : o->decModalDisable(); }},
      {"hidden",
       [](Object *o, bool on) { on ? o->stProps.bits |= ObjStProps::BIT_HIDDEN : o->stProps.bits &= ~ObjStProps::BIT_HIDDEN; }},
  };
  for (const Case &c : cases)
  {
    act.log.clear();
    c.apply(k, true);
    frame();
    // Needed before the stroke: if the recorder had been dropped by restyling, the log would be
    // empty whatever the state, and the check would prove nothing.
    keep(k, &act);
    stroke();
    EXPECT_EQ(act.log, std::vector<std::string>{}) << c.what;
    c.apply(k, false);
    frame();
    keep(k, &act);
    act.log.clear();
    stroke();
    // Shows that the silence came from the state and not from a lost recorder.
    EXPECT_EQ(act.log, (std::vector<std::string>{"down", "up"})) << "after " << c.what;
  }
  // Relies on act being the last entry; the scene outlives this local, so the pointer can't stay.
  k->bhv.pop_back();
  k->updateBhvCommonMask();
}

TEST_F(Controls, SlidingListSelectsAndReports)
{
  load("list { id=l; behaviour=\"listbox+slide\"; flow=vertical; size=\"100,60\"; position=absolute; pos=\"0,0\";\n"
       "  item { id=i0; size=\"100,20\" }\n  item { id=i1; size=\"100,20\"; selected=\"yes\" }\n  item { id=i2; size=\"100,20\" "
       "} }");
  Object *l = byId("l");
  ASSERT_TRUE(l && l->re);
  // 99 is no valid index here, so a getter that leaves v untouched is caught.
  int v = 99;
  EXPECT_TRUE(get_value_int(l, v));
  EXPECT_EQ(v, 1) << "the marked child";
  // Items are 20 high, so offset 45 falls in the third one (40 to 60), index 2.
  click(l->re->pos.x + 5, l->re->pos.y + 45);
  EXPECT_TRUE(get_value_int(l, v));
  EXPECT_EQ(v, 2);
  EXPECT_TRUE(l->child[2]->props.getProp(PROPID_SELECTED));
  EXPECT_FALSE(l->child[1]->props.getProp(PROPID_SELECTED));
  click(l->re->pos.x + 5, l->re->pos.y + 5, true);
  // Nothing has drained the host since the first click, so this list covers both clicks.
  std::vector<std::string> ev = host.take();
  ASSERT_GE(ev.size(), 2u);
  EXPECT_EQ(ev[0], "6 l");
  EXPECT_EQ(ev.back(), "15 l");

  // Command 21 keeps the alignment point; other commands are not taken.
  int align = 140;
  EXPECT_TRUE(send_cmd_to_bhv(l, SlideListBoxBhv::CMD_SET_ALIGN_POINT, CMDTYPE_INT, &align));
  // The fallback is 0, so reading 140 proves the value was stored.
  EXPECT_EQ(l->stProps.getProp(slideListBoxBhv_obj.alignPointId, 0), 140);
  v = 7;
  // The list has indices 0 to 2, so 7 is refused.
  EXPECT_FALSE(send_cmd_to_bhv(l, BHVCMD_SET_VALUE, CMDTYPE_INT, &v)) << "out of range";
  EXPECT_FALSE(send_cmd_to_bhv(l, 19, CMDTYPE_BOOL, &v));
}
