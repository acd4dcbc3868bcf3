// Input dispatch: presses on covered objects, focus on click, right and
// double clicks, hover, the wheel and its synthetic move, capture,
// shortcut choice, unconsumed events, and objects deleted by their own
// handlers, and walks forwarded from a handler.
#include "guiTestEnv.h"
#include "missScan.h"
#include "sceneMsgLine.h"

#include <zaGUI/accessKey.h>
#include <zaGUI/guiRegistry.h>
#include <zaGUI/objScene.h>
#include <zaGUI/object.h>
#include <zaGUI/propNames.h>
#include <zaGUI/toolTip.h>

#include <startup/inpDevDrv.h>
#include <testSupport/fakeInputDevices.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using zagui::AccessKey;
using zagui::Object;
using zagui::ObjScene;

namespace
{
const uint32_t PRESSED = 0x40000000u, HOVERED = 0x80000000u;

struct Rec final : guitest::BhvStub
{
  explicit Rec(uint32_t mask, std::vector<std::string> *l, const char *n) : BhvStub(mask), log(l), name(n) {}
  void put(const std::string &s) { log->push_back(name + " " + s); }
  int mouseLBtn(Object *o, short, short, bool release, int state) override
  {
    put(std::string(release ? "up" : "down") + ((state & 0x20000000) ? " covered" : "") +
        ((state & 0x40000000) ? " outside" : ""));
    if (captureOnPress && !release) o->scene->setCaptureRequest(o);
    if (deleteOnPress) o->scene->delObject(o->parent, o, true);
    return answer;
  }
  int mouseMove(Object *, short x, short y, int state) override
  {
    put("move " + std::to_string(x) + "," + std::to_string(y) + ((state & 0x60000000) == 0x60000000 ? " outside" : ""));
    return 0;
  }
  int mouseWheel(Object *, short, short, bool up, int) override
  {
    put(up ? "wheel up" : "wheel down");
    return answer;
  }
  int processShortcut(Object *, int combo, bool pressed) override
  {
    put("shortcut " + std::to_string(combo) + (pressed ? " pressed" : " released"));
    return answer;
  }
  std::vector<std::string> *log;
  std::string name;
  int answer = 0;
  bool captureOnPress = false, deleteOnPress = false;
};

struct Host final : ObjScene::IUserEventNotify
{
  bool onGuiEvent(int event_id, Object *obj, void *data, zagui::InitializerType) override
  {
    const char *id = obj->props.getProp(zagui::PROPID_ID);
    std::string s = std::to_string(event_id) + " " + (id ? id : "root");
    if (event_id == 14) s += *(bool *)data ? " up" : " down";
    events.push_back(s);
    return false;
  }
  void cloneObjectEventHandlers(Object *, Object *) override {}
  void onUserDataDelete(Object *) override {}
  std::vector<std::string> events;
};

struct Dispatch : guitest::GuiTest
{
  void SetUp() override
  {
    guitest::GuiTest::SetUp();
    scene->setUserEventHandler(&host);
    zagui::register_device_keyboard();
    zagui::register_device_mouse();
  }
  void TearDown() override
  {
    AccessKey::clearDevices();
    guitest::GuiTest::TearDown();
  }
  // A drawn object over the box, on top of those drawn before it.
  Object *box(const char *id, int x, int y, int w, int h, Object *parent = nullptr)
  {
    Object *o = add(parent, id);
    guitest::give_elem(o, x, y, w, h);
    scene->addRendObj(o);
    return o;
  }
  static uint32_t chain(Object *o) { return o->stProps.pathBits; }
  testsupport::FakeInputDevices dev;
  Host host;
  std::vector<std::string> log;
};
} // namespace

TEST_F(Dispatch, PressOnACoveredObjectAndFocusOnClick)
{
  Object *below = box("below", 0, 0, 100, 100);
  Object *top = box("top", 0, 0, 100, 100);
  Rec rb(0x1 | 0x10, &log, "below"), rt(0x1, &log, "top");
  guitest::attach(below, &rb);
  guitest::attach(top, &rt);
  below->finalProps.setProp(zagui::PROPID_MOUSE_FOCUSABLE, "yes");
  top->finalProps.setProp(zagui::PROPID_MOUSE_FOCUSABLE, "yes");

  EXPECT_TRUE(scene->mouseEventStart(50, 50, 1, 0, 1, false));
  EXPECT_EQ(log, (std::vector<std::string>{"top down", "below down covered"}));
  EXPECT_TRUE(chain(top) & PRESSED);
  EXPECT_FALSE(chain(below) & PRESSED);
  EXPECT_EQ(scene->getFocused(), top);
  EXPECT_EQ(host.events, (std::vector<std::string>{"18 top"})); // set_focus once

  // The release over it: no longer pressed.
  log.clear();
  EXPECT_TRUE(scene->mouseEventStart(50, 50, 1, 0, 0, true));
  EXPECT_FALSE(chain(top) & PRESSED);
  EXPECT_EQ(log.front(), "top up");

  // A press outside reaches the behaviour marked as outside.
  log.clear();
  scene->mouseEventStart(300, 300, 1, 0, 1, false);
  EXPECT_EQ(log, (std::vector<std::string>{}));
  Rec out(0x1 | 0x20, &log, "top");
  guitest::attach(top, &out);
  scene->mouseEventStart(300, 300, 1, 0, 1, false);
  EXPECT_EQ(log, (std::vector<std::string>{"top down outside"}));
}

TEST_F(Dispatch, RightAndDoubleClicksReachTheHost)
{
  Object *o = box("o", 0, 0, 100, 100);
  Rec r(0x1 | 0x2 | 0x80, &log, "o");
  guitest::attach(o, &r);
  scene->selectTrg(o, false, true);
  host.events.clear();

  scene->mouseEventStart(10, 10, 2, 1, 2, false);
  scene->mouseEventStart(10, 10, 2, 1, 0, true);
  EXPECT_EQ(host.events, (std::vector<std::string>{"14 o down", "14 o up"}));

  host.events.clear();
  scene->mouseEventStart(10, 10, 1 | 0x80, 0, 1, false);
  EXPECT_EQ(host.events, (std::vector<std::string>{"15 o"}));

  // Consumed by the behaviour: no double-click event.
  host.events.clear();
  r.answer = zagui::BHV_RES_HANDLED;
  scene->mouseEventStart(10, 10, 1 | 0x80, 0, 0, true);
  scene->mouseEventStart(10, 10, 1 | 0x80, 0, 1, false);
  EXPECT_EQ(host.events, (std::vector<std::string>{}));

  // Outside the focused object: its first ancestor under the pointer.
  scene->mouseEventStart(300, 300, 2, 1, 2, false);
  EXPECT_EQ(host.events, (std::vector<std::string>{"14 root down"}));
}

TEST_F(Dispatch, HoverFollowsThePointer)
{
  Object *a = box("a", 0, 0, 100, 100);
  scene->mouseEventStart(10, 10, 4, -1, 0, false);
  EXPECT_TRUE(chain(a) & HOVERED);
  EXPECT_EQ(scene->getHovered(), a);
  scene->mouseEventStart(200, 200, 4, -1, 0, false);
  EXPECT_FALSE(chain(a) & HOVERED);
  EXPECT_EQ(host.events, (std::vector<std::string>{"16 a", "17 a"}));

  // Covered by an opaque object drawn above: the lower one is not hovered.
  Object *b = box("b", 0, 0, 100, 100);
  host.events.clear();
  scene->mouseEventStart(10, 10, 4, -1, 0, false);
  EXPECT_TRUE(chain(b) & HOVERED);
  EXPECT_FALSE(chain(a) & HOVERED);
}

TEST_F(Dispatch, WheelIsFollowedByAMoveAndFallsBackToTheFocus)
{
  Object *list = box("list", 0, 0, 100, 100);
  Rec r(0x8 | 0x4, &log, "list");
  r.answer = zagui::BHV_RES_HANDLED;
  guitest::attach(list, &r);
  EXPECT_TRUE(scene->mouseWheelStart(20, 30, 0, true));
  EXPECT_EQ(log, (std::vector<std::string>{"list wheel up", "list move 20,30"}));

  // Not over it: only the focused object is asked.
  log.clear();
  EXPECT_FALSE(scene->mouseWheelStart(300, 300, 0, false));
  scene->selectTrg(list, true, true);
  EXPECT_TRUE(scene->mouseWheelStart(300, 300, 0, false));
  EXPECT_EQ(log.front(), "list wheel down");

  // Nothing answers: not consumed and no move.
  log.clear();
  r.answer = 0;
  scene->selectTrg(nullptr, true, true);
  EXPECT_FALSE(scene->mouseWheelStart(20, 30, 0, true));
  EXPECT_EQ(log, (std::vector<std::string>{"list wheel up"}));
}

TEST_F(Dispatch, CaptureKeepsThePointerOnItsObject)
{
  Object *slider = box("slider", 0, 0, 50, 50);
  Object *other = box("other", 100, 0, 50, 50);
  Rec r(0x1 | 0x4, &log, "slider");
  r.captureOnPress = true;
  guitest::attach(slider, &r);
  scene->mouseEventStart(10, 10, 1, 0, 1, false);
  EXPECT_EQ(scene->getCapture(), slider);

  log.clear();
  scene->mouseEventStart(120, 10, 4, -1, 1, false);
  EXPECT_EQ(log, (std::vector<std::string>{"slider move 120,10"}));
  EXPECT_FALSE(chain(other) & HOVERED);
}

TEST_F(Dispatch, ShortcutsLongestFirstThenTheLaterOfEquals)
{
  Object *o = add(nullptr, "o");
  Rec r(zagui::BHV_EV_SHORTCUT, &log, "o");
  r.answer = zagui::BHV_RES_HANDLED;
  guitest::attach(o, &r);
  scene->selectTrg(o, true, true);
  const int a = ObjScene::getOneShortcutInGroup(scene->regShortcut("A"));
  const int ctrl_a = ObjScene::getOneShortcutInGroup(scene->regShortcut("Ctrl A"));
  const int shift_a = ObjScene::getOneShortcutInGroup(scene->regShortcut("Shift A"));
  ASSERT_GE(a, 0);
  ASSERT_GE(ctrl_a, 0);
  ASSERT_GE(shift_a, 0);

  AccessKey::onKbdKeyDown(30, 0, L'a');
  EXPECT_TRUE(scene->kbdEventStart(8192, 30));
  AccessKey::onKbdKeyDown(29, 0, 0); // Ctrl
  EXPECT_TRUE(scene->kbdEventStart(8192, 30));
  AccessKey::onKbdKeyDown(42, 0, 0); // Shift as well: two of equal length
  EXPECT_TRUE(scene->kbdEventStart(8192, 30));
  EXPECT_EQ(log, (std::vector<std::string>{"o shortcut " + std::to_string(a) + " pressed",
                                           "o shortcut " + std::to_string(ctrl_a) + " pressed",
                                           "o shortcut " + std::to_string(shift_a) + " pressed"}));
  AccessKey::onKbdKeyUp(42, 0);
  AccessKey::onKbdKeyUp(29, 0);
  AccessKey::onKbdKeyUp(30, 0);
}

TEST_F(Dispatch, UnconsumedEventsAreReportedSo)
{
  Object *o = add(nullptr, "o");
  scene->selectTrg(o, true, true);
  EXPECT_FALSE(scene->kbdEventStart(8192, 30));
  EXPECT_FALSE(scene->kbdEventStart(4096, 30));
  EXPECT_FALSE(scene->mouseEventStart(10, 10, 1, 0, 1, false)); // no drawn object
  EXPECT_FALSE(scene->mouseWheelStart(10, 10, 0, true));
  HumanInput::ButtonBits none;
  EXPECT_FALSE(scene->joystickEventStart(nullptr, 0, 3, false, none));
}

TEST_F(Dispatch, AnObjectDeletedByItsOwnHandlerIsNotTouchedAgain)
{
  Object *parent = box("p", 0, 0, 100, 100);
  Object *o = box("o", 0, 0, 100, 100, parent);
  Rec r(0x1, &log, "o");
  r.deleteOnPress = true;
  guitest::attach(o, &r);
  o->finalProps.setProp(zagui::PROPID_MOUSE_FOCUSABLE, "yes");
  scene->mouseEventStart(10, 10, 1, 0, 1, false);
  EXPECT_EQ(log, (std::vector<std::string>{"o down"}));
  EXPECT_EQ(parent->child.size(), 0);
  EXPECT_NE(scene->getFocused(), o);
  scene->mouseEventStart(10, 10, 1, 0, 0, true); // the list no longer holds it
}

// A handler that deletes an object below and forwards the press into a
// second walk of the list: the outer walk goes on over the list as it was
// when it began, skipping what is gone, and visits nothing twice.
TEST_F(Dispatch, AStopFromATransparentObjectStillLetsTheMissesBelowCover)
{
  // The pointer misses the lower box; the upper one is input-transparent
  // and its behaviour stops the press. The lower box, opaque, still adds
  // the taken and covered bits to the event's flags.
  box("below", 200, 200, 10, 10);
  Object *top = box("top", 0, 0, 100, 100);
  top->stProps.bits |= zagui::ObjStProps::BIT_INPUT_TRANSPARENT;
  Rec stop(0x1, &log, "top");
  stop.answer = 0x2;
  guitest::attach(top, &stop);
  char flags = 0;
  scene->eventMouseEx(50, 50, 1, 1, 0, false, flags);
  EXPECT_EQ(flags, 0x2a);
  EXPECT_EQ(log, std::vector<std::string>{"top down"});
}

TEST_F(Dispatch, AWalkForwardedFromAHandlerLeavesTheOuterWalkIntact)
{
  struct Forward final : guitest::BhvStub
  {
    Forward(std::vector<std::string> *l, Object *victim) : BhvStub(0x1 | 0x10), log(l), victim(victim) {}
    int mouseLBtn(Object *o, short x, short y, bool release, int state) override
    {
      log->push_back("top");
      if (!victim) return 0;
      o->scene->delObject(victim->parent, victim, true);
      victim = nullptr;
      o->scene->eventMouseEx(x, y, 0x1, 1, state, release, o);
      return 0;
    }
    std::vector<std::string> *log;
    Object *victim;
  };
  Object *gone = box("gone", 0, 0, 100, 100);
  Object *mid = box("mid", 0, 0, 100, 100);
  Object *top = box("top", 0, 0, 100, 100);
  Rec rg(0x1 | 0x10, &log, "gone"), rm(0x1 | 0x10, &log, "mid");
  Forward fw(&log, gone);
  guitest::attach(gone, &rg);
  guitest::attach(mid, &rm);
  guitest::attach(top, &fw);

  scene->mouseEventStart(50, 50, 1, 0, 1, false);
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log.front(), "top");
  EXPECT_EQ(std::count(log.begin(), log.end(), "top"), 1);
  // Once from the forwarded walk, once from the outer one.
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string &s) { return s.rfind("mid ", 0) == 0; }), 2);
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string &s) { return s.rfind("gone", 0) == 0; }), 0);
}

namespace
{
// Logs every pointer hook with the object's id and answers from a fixed
// table keyed by the id, so that two scenes built alike answer alike. A
// mute probe keeps the default hover hook, which the walks may pass by.
struct ProbeBase : guitest::BhvStub
{
  ProbeBase(uint32_t mask, std::vector<std::string> *l) : BhvStub(mask), log(l) {}
  virtual ~ProbeBase() = default;
  static std::string id(Object *o)
  {
    const char *s = o->props.getProp(zagui::PROPID_ID);
    return s ? s : "root";
  }
  int answer(Object *o, int salt) const
  {
    const std::string s = id(o);
    const int h = (int)std::hash<std::string>()(s) + salt * 7;
    const int table[] = {0, 0, 0, 1, 0x2, 0, 0x4, 0};
    return table[(h & 0x7fffffff) % 8];
  }
  int mouseLBtn(Object *o, short x, short y, bool release, int state) override
  {
    log->push_back(id(o) + " lbtn " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(release) + " " +
                   std::to_string((unsigned)state));
    return answer(o, 1);
  }
  int mouseExtBtn(Object *o, short, short, int mask, bool release, int state) override
  {
    log->push_back(id(o) + " ext " + std::to_string(mask) + " " + std::to_string(release) + " " +
                   std::to_string((unsigned)state));
    return answer(o, 2);
  }
  int mouseMove(Object *o, short x, short y, int state) override
  {
    log->push_back(id(o) + " move " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string((unsigned)state));
    return answer(o, 3);
  }
  std::vector<std::string> *log;
  std::function<void(Object *)> onHoverOff;
};
struct Probe final : ProbeBase
{
  using ProbeBase::ProbeBase;
  int mouseHover(Object *o, bool hover) override
  {
    log->push_back(id(o) + " hover " + std::to_string(hover));
    if (!hover && onHoverOff) onHoverOff(o);
    return answer(o, hover ? 4 : 5);
  }
};
struct MuteProbe final : ProbeBase
{
  using ProbeBase::ProbeBase;
};

// One scene with a tree of overlapping boxes, some nested, hidden,
// transparent, disabled, disabled through an ancestor or under a modal,
// each with one of a few behaviours; with a tooltip some of them carry
// a text for. With relist, some objects start off the input list, and
// some hover hooks change the scene while the walk runs: they swap a
// listed object for one of those, take one off or put one on, ask for the
// capture, move the focus, or turn touch mode on (for the rest of the step).
struct ProbeScene
{
  explicit ProbeScene(unsigned seed, bool with_tooltip = false, bool relist = false)
  {
    scene = new ObjScene(nullptr, 0x200000);
    scene->createEmptyScene();
    if (with_tooltip)
    {
      // Also: odd objects more often, a touch margin, focus on click.
      scene->cssLoaded();
      scene->touchMargin = 8;
      scene->mouseClickCanChangeFocus = true;
    }
    const uint32_t masks[] = {0x1 | 0x4, 0x1 | 0x20, 0x4 | 0x10, 0x2 | 0x40, 0x1 | 0x2 | 0x4 | 0x40, 0x1 | 0x10 | 0x20, 0};
    for (uint32_t m : masks) probes.emplace_back(new Probe(m, &log));
    for (uint32_t m : {0x1 | 0x4, 0x1 | 0x2 | 0x40}) probes.emplace_back(new MuteProbe(m, &log));
    if (relist)
      for (auto &p : probes)
        p->onHoverOff = [this](Object *o)
        {
          const int n = std::stoi(Probe::id(o).substr(1));
          const Tab<Object *> &l = scene->getRendObjs();
          auto listed = [&l](Object *c) { return std::find(l.begin(), l.end(), c) != l.end(); };
          Object *v = objs[(n * 7 + 3) % objs.size()];
          Object *u = nullptr;
          for (Object *c : objs)
            if (!listed(c)) u = c;
          switch (n % 8)
          {
            case 0:
            case 4:
              // One off, one on: the list keeps its size but not its entries.
              if (!listed(v) || !u) return;
              scene->removeRendObj(v);
              scene->addRendObj(u);
              break;
            case 1:
              if (listed(v) && l.size() > 40) scene->removeRendObj(v);
              break;
            case 5:
              if (u) scene->addRendObj(u);
              break;
            case 2:
              scene->setCaptureRequest(o);
              break;
            case 3:
              scene->selectTrg(o, false, false);
              break;
            case 6:
              HumanInput::stg_mouse.touchScreen = true;
              break;
          }
        };
    unsigned r = seed;
    std::vector<unsigned> picks;
    auto next = [&r](unsigned n)
    {
      r = r * 1103515245u + 12345u;
      return (r >> 8) % n;
    };
    for (int i = 0; i < 60; i++)
    {
      // Often a sibling of the previous object: runs of misses under one parent.
      Object *parent = !objs.size()   ? scene->getRoot()
                       : next(3) == 0 ? objs[next(objs.size())]
                       : next(2) == 0 ? objs.back()->parent
                                      : scene->getRoot();
      Object *o = scene->createObject(parent, -1, -1);
      scene->addObject(parent, o, -1);
      const std::string id = "o" + std::to_string(i);
      o->props.setProp(zagui::PROPID_ID, id.c_str());
      guitest::give_elem(o, next(200), next(200), 20 + next(80), 20 + next(80));
      const unsigned odd = next(with_tooltip ? 10 : 20);
      if (odd == 0) o->stProps.bits |= zagui::ObjStProps::BIT_HIDDEN;
      if (odd == 1) o->stProps.bits |= zagui::ObjStProps::BIT_INPUT_TRANSPARENT;
      if (odd == 2) o->stProps.bits |= zagui::ObjStProps::BIT_DISABLED;
      if (odd == 3) o->stProps.bits |= 0x40000000u; // event-transparent
      if (odd == 4) o->stProps.bits |= zagui::ObjStProps::BIT_PARENT_DISABLED;
      if (odd == 5) o->modalDisableCount = 1;
      if (with_tooltip && next(3) == 0) o->finalProps.setProp(zagui::PROPID_TOOLTIP, id.c_str());
      picks.push_back(next(probes.size()));
      if (!relist || i % 10 != 9) scene->addRendObj(o);
      objs.push_back(o);
    }
    // Behaviours go on once the tree stands: adding a child would drop a
    // parent's hand-attached ones.
    // A few masks wider than their behaviours', as a delEvents on another
    // object leaves them, and a few lists grown behind the one-behaviour
    // note and the mask.
    for (size_t i = 0; i < objs.size(); i++)
    {
      guitest::attach(objs[i], probes[picks[i]].get());
      const unsigned twist = next(16);
      const uint32_t wider[] = {0x1, 0x2, 0x10, 0x20};
      if (twist < 4) objs[i]->bhvCommonMask |= wider[twist];
      if (twist == 4) objs[i]->bhv.push_back(probes[next(probes.size())].get());
    }
  }
  ~ProbeScene()
  {
    drop(scene->getRoot());
    delete scene;
  }
  static void drop(Object *o)
  {
    o->bhv.clear();
    o->bhvCommonMask = 0;
    for (Object *c : o->child) drop(c);
  }
  std::string states() const
  {
    std::string s;
    for (Object *o : objs) s += std::to_string(o->stProps.pathBits) + " ";
    Object *h = scene->getHovered();
    Object *f = scene->getFocused();
    Object *c = scene->getCapture();
    s += "| " + (h ? Probe::id(h) : "-") + " " + (f ? Probe::id(f) : "-") + " " + (c ? Probe::id(c) : "-");
    if (zagui::ToolTip *t = scene->getTooltip())
      s += std::string(" | tip ") + (t->getText() ? t->getText() : "-") + " " + std::to_string(t->getFlags());
    return s;
  }
  ObjScene *scene = nullptr;
  std::vector<std::unique_ptr<ProbeBase>> probes;
  std::vector<Object *> objs;
  std::vector<std::string> log;
};

// The list walk as a plain loop over eventMouseObj, each entry checked,
// offered to the tooltip and the flags updated after it; with `except`
// that object is passed over and a private flag byte is not updated.
int walk_by_objects(ObjScene *s, short x, short y, int kind, int mask, int state, bool release, char &flags,
                    Object *except = nullptr)
{
  const std::vector<Object *> list(s->getRendObjs().begin(), s->getRendObjs().end());
  zagui::ToolTip *tip = s->getTooltip();
  bool tip_taken = false;
  uint32_t res = 0;
  for (int i = (int)list.size() - 1; i >= 0; i--)
  {
    Object *o = list[i];
    const Tab<Object *> &now = s->getRendObjs();
    auto listed = [&] { return std::find(now.begin(), now.end(), o) != now.end(); };
    if (o == except || !listed() || (o->stProps.bits & zagui::ObjStProps::BIT_PARENT_DISABLED) || o->modalDisableCount > 0)
      continue;
    Object *capture = s->getCapture();
    if (tip && !tip_taken && o->re && (kind & 0x44) && (!capture || capture == o) && o->hitTest(x, y))
      tip_taken = tip->hoverOnObj(o, x, y);
    if (o->stProps.bits & zagui::ObjStProps::BIT_DISABLED) continue;
    res |= (uint32_t)s->eventMouseObj(x, y, kind, mask, state, release, o, flags);
    if (except || !listed()) continue;
    if ((res & 0xc0000000u) && !s->isObjInputTransparent(o)) flags |= 0x22;
    if ((res & 0x80000000u) && !s->isObjEventTransparent(o)) flags |= 0x8;
    if (res & 0x10000000u) flags |= 0x40;
  }
  if (tip && !tip_taken) tip->clearData();
  return (int)res;
}
} // namespace

TEST_F(Dispatch, TheListWalkAgreesWithAWalkOfSingleObjects)
{
  // Seeds 1, 7 and 42 plain; the others with a tooltip, a capture now and
  // then, walks that pass over one object, and touch mode for a few steps;
  // from 23 on, hover hooks also change the input list under the walk.
  for (unsigned seed : {1u, 7u, 42u, 5u, 9u, 11u, 13u, 17u, 23u, 29u, 31u, 37u, 41u})
  {
    const bool mixed = seed != 1u && seed != 7u && seed != 42u;
    const bool relist = seed >= 23u && seed != 42u;
    ProbeScene fast(seed, mixed, relist), plain(seed, mixed, relist);
    // The reference's hover walks read every behaviour list itself.
    for (Object *o : plain.objs) o->bhvSole = nullptr;
    unsigned r = seed * 31u;
    int tips = 0;
    for (int step = 0; step < 400; step++)
    {
      r = r * 1103515245u + 12345u;
      const short x = short((r >> 4) % 320), y = short((r >> 14) % 320);
      const int pick = (r >> 24) % 8;
      const int kinds[] = {4, 4, 4, 1, 1, 2, 0x81, 0x82};
      const int kind = kinds[pick];
      const int button = kind & 0x1 ? 0 : kind & 0x2 ? 1 : -1;
      const int mask = button < 0 ? 0 : 1 << button;
      const bool release = (kind & 0x3) && ((r >> 3) & 1);
      const int state = int((r >> 9) & 0xff);
      const unsigned twist = mixed ? (r >> 28) % 8 : 7;
      // 0: an object holds the capture for this step (its request keeps it
      // held through the walk); 1: a walk passes one over; 2: touch mode;
      // 3: a capture request waits for the first behaviour loop to commit it.
      const int pick_obj = int((r >> 1) % fast.objs.size());
      if (twist == 0 || twist == 3)
        for (ProbeScene *p : {&fast, &plain})
        {
          if (twist == 0) p->scene->setCapture(p->objs[pick_obj]);
          p->scene->setCaptureRequest(p->objs[pick_obj]);
        }
      // Each walk starts from the step's touch mode: a hook may turn it on.
      char f1 = 0, f2 = 0;
      int r1, r2;
      HumanInput::stg_mouse.touchScreen = twist == 2;
      if (twist == 1)
        r1 = fast.scene->eventMouseEx(x, y, kind, mask, state, release, fast.objs[pick_obj]);
      else
        r1 = fast.scene->eventMouseEx(x, y, kind, mask, state, release, f1);
      HumanInput::stg_mouse.touchScreen = twist == 2;
      if (twist == 1)
        r2 = walk_by_objects(plain.scene, x, y, kind, mask, state, release, f2, plain.objs[pick_obj]);
      else
        r2 = walk_by_objects(plain.scene, x, y, kind, mask, state, release, f2);
      HumanInput::stg_mouse.touchScreen = false;
      SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step));
      ASSERT_EQ(r1, r2);
      // The walk that passes one object over keeps its flags private.
      if (twist != 1)
      {
        ASSERT_EQ(f1, f2);
      }
      ASSERT_EQ(fast.log, plain.log);
      ASSERT_EQ(fast.states(), plain.states());
      for (ProbeScene *p : {&fast, &plain})
      {
        p->scene->setCapture(nullptr);
        p->scene->setCaptureRequest(nullptr);
      }
      if (mixed && fast.scene->getTooltip()->getText()) tips++;
    }
    if (mixed)
    {
      EXPECT_GT(tips, 0);
    }
    // The sequence reached both kinds of walk: misses and hits, hover hooks and presses.
    EXPECT_GT(std::count_if(fast.log.begin(), fast.log.end(),
                            [](const std::string &s) { return s.find(" hover 0") != std::string::npos; }),
              0);
    EXPECT_GT(std::count_if(fast.log.begin(), fast.log.end(),
                            [](const std::string &s) { return s.find(" lbtn ") != std::string::npos; }),
              0);
  }
}

namespace
{
// Logs presses and hovers; a hover off runs `then` and answers `answer`.
struct Hook final : guitest::BhvStub
{
  Hook(std::vector<std::string> *l, const char *n) : BhvStub(0x1), log(l), name(n) {}
  int mouseLBtn(Object *, short, short, bool, int) override
  {
    log->push_back(name + " down");
    return 0;
  }
  int mouseHover(Object *o, bool hover) override
  {
    log->push_back(name + " hover " + std::to_string(hover));
    if (!hover && then) then(o);
    return hover ? 0 : answer;
  }
  std::vector<std::string> *log;
  std::string name;
  std::function<void(Object *)> then;
  int answer = 0;
};
} // namespace

TEST_F(Dispatch, AMissesHoverWalkGoesUpUntilABehaviourAnswers)
{
  // The parent is off the input list: only its child's walk reaches it.
  Object *parent = add(nullptr, "parent");
  guitest::give_elem(parent, 0, 0, 50, 50);
  Object *child = box("child", 0, 0, 20, 20, parent);
  Hook hp(&log, "parent"), hc(&log, "child");
  guitest::attach(parent, &hp);
  guitest::attach(child, &hc);
  for (int answer : {0, 1})
  {
    SCOPED_TRACE(answer);
    hc.answer = answer;
    log.clear();
    scene->mouseEventStart(200, 200, 1, 0, 1, false);
    std::vector<std::string> want{"child hover 0"};
    if (!answer) want.push_back("parent hover 0");
    EXPECT_EQ(log, want);
  }
}

TEST_F(Dispatch, AMissesHoverWalkCommitsAWaitingCaptureRequest)
{
  // b's mask says it takes presses (wider than its behaviour's, as a
  // delEvents on another object leaves it), so its walk commits the
  // request to z though no hook is called, and c's walk is then passed
  // over for the capture. Walked a, b, c with a taking no presses and
  // committing nothing; or b alone above c, listed out of the tree.
  Object *z = add(nullptr, "z");
  guitest::BhvStub moves(0x4);
  Hook hc(&log, "c");
  for (bool detached : {false, true})
  {
    Object *c = box("c", 0, 0, 10, 10), *a = nullptr, *b;
    if (detached)
    {
      b = scene->createObject(nullptr, -1, -1);
      guitest::give_elem(b, 20, 0, 10, 10);
      scene->addRendObj(b);
    }
    else
    {
      b = box("b", 20, 0, 10, 10);
      a = box("a", 40, 0, 10, 10);
      guitest::attach(a, &moves);
    }
    guitest::attach(b, &moves);
    b->bhvCommonMask |= 0x1;
    guitest::attach(c, &hc);
    for (bool pending : {false, true})
    {
      SCOPED_TRACE(std::to_string(detached) + " " + std::to_string(pending));
      log.clear();
      scene->setCapture(nullptr);
      scene->setCaptureRequest(pending ? z : nullptr);
      scene->mouseEventStart(200, 200, 1, 0, 1, false);
      EXPECT_EQ(log, pending ? std::vector<std::string>{} : std::vector<std::string>{"c hover 0"});
      EXPECT_EQ(scene->getCapture(), pending ? z : nullptr);
    }
    for (Object *o : {a, b, c})
      if (o)
      {
        o->bhv.clear();
        scene->removeRendObj(o);
      }
    // Into the tree, to go with the scene.
    if (detached) scene->addObject(scene->getRoot(), b, -1);
  }
}

TEST_F(Dispatch, QuietSiblingsOfAMissDoNotHideOneThatDiffers)
{
  // Walked x, y, z, all missed by a press and sharing one behaviour with
  // the default hover hook: x's walk finds nothing above, y looks the
  // same, z does not. Either its mask takes outside presses (x's and y's
  // were taken before the behaviour's mask grew, as setEvents leaves
  // other objects'), or its list grew behind its one-behaviour note.
  struct Outside final : guitest::BhvStub
  {
    explicit Outside(std::vector<std::string> *l) : BhvStub(0x1 | 0x20), log(l) {}
    int mouseLBtn(Object *, short, short, bool, int state) override
    {
      log->push_back((state & 0x40000000) ? "z outside" : "z down");
      return 0;
    }
    std::vector<std::string> *log;
  };
  for (bool grown : {false, true})
  {
    SCOPED_TRACE(grown);
    Outside shared(&log);
    Hook hz(&log, "z");
    Object *z = box("z", 0, 0, 10, 10), *y = box("y", 20, 0, 10, 10), *x = box("x", 40, 0, 10, 10);
    for (Object *o : {x, y, z}) guitest::attach(o, &shared);
    if (grown)
    {
      for (Object *o : {x, y, z}) o->bhvCommonMask = 0x1;
      z->bhv.push_back(&hz);
    }
    else
      for (Object *o : {x, y}) o->bhvCommonMask = 0x1;
    log.clear();
    scene->mouseEventStart(200, 200, 1, 0, 1, false);
    EXPECT_EQ(log, std::vector<std::string>{grown ? "z hover 0" : "z outside"});
    for (Object *o : {x, y, z})
    {
      o->bhv.clear();
      scene->removeRendObj(o);
    }
  }
}

TEST_F(Dispatch, AMissesHoverHookMayDeleteObjectsFurtherDownTheList)
{
  // The walk fetches objects some way ahead of the one it is at: the ones
  // the hook deleted must not be read, whether the list shrinks or the
  // hook lists as many others in their place.
  for (bool refill : {false, true})
  {
    SCOPED_TRACE(refill);
    std::vector<Object *> objs, spare;
    std::vector<std::unique_ptr<Hook>> hooks;
    for (int i = 0; i < 24; i++)
    {
      const std::string id = "o" + std::to_string(i);
      objs.push_back(box(id.c_str(), 300 + i, 300, 1, 1));
      hooks.emplace_back(new Hook(&log, id.c_str()));
      guitest::attach(objs.back(), hooks.back().get());
    }
    for (int i = 0; i < 12; i++)
    {
      spare.push_back(add(nullptr, "spare"));
      guitest::give_elem(spare.back(), 0, 0, 1, 1);
    }
    hooks.back()->then = [&](Object *)
    {
      for (int i = 2; i < 14; i++) scene->delObject(scene->getRoot(), objs[i], true);
      if (refill)
        for (Object *o : spare) scene->addRendObj(o);
    };
    log.clear();
    scene->mouseEventStart(10, 10, 1, 0, 1, false);
    std::vector<std::string> want;
    for (int i = 23; i >= 0; i--)
      if (i < 2 || i >= 14) want.push_back("o" + std::to_string(i) + " hover 0");
    EXPECT_EQ(log, want);
    for (Object *o : scene->getRoot()->child)
    {
      o->bhv.clear();
      o->bhvCommonMask = 0;
      o->noteBhvList();
    }
    while (scene->getRendObjs().size()) scene->removeRendObj(scene->getRendObjs()[0]);
  }
}

TEST_F(Dispatch, APressSeesWhatAMissesHoverHookChanged)
{
  // Three misses; the top one's hover hook changes the scene for the two
  // below it, which the press must then see as the hook left it.
  struct Case
  {
    const char *what;
    std::function<void(ObjScene *, Object *mid, Object *top)> hook;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      // Touch mode from here on: the object within the margin is pressed.
      {"touch on",
       [](ObjScene *, Object *, Object *) { HumanInput::stg_mouse.touchScreen = true; },
       {"top hover 0", "mid hover 0", "near down"}},
      // The list shrinks by two at its end: the one below is off it too.
      {"two off the list",
       [](ObjScene *s, Object *mid, Object *top)
       {
         s->removeRendObj(top);
         s->removeRendObj(mid);
       },
       {"top hover 0", "near hover 0"}},
  };
  scene->touchMargin = 8;
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    ObjScene *s = scene;
    Object *near = box("near", 0, 0, 100, 100);
    Object *mid = box("mid", 300, 300, 10, 10);
    Object *top = box("top", 300, 0, 10, 10);
    Hook hn(&log, "near"), hm(&log, "mid"), ht(&log, "top");
    ht.then = [&](Object *) { c.hook(s, mid, top); };
    guitest::attach(near, &hn);
    guitest::attach(mid, &hm);
    guitest::attach(top, &ht);
    log.clear();
    scene->mouseEventStart(104, 50, 1, 0, 1, false);
    HumanInput::stg_mouse.touchScreen = false;
    EXPECT_EQ(log, c.want);
    for (Object *o : {near, mid, top})
    {
      scene->removeRendObj(o);
      o->bhv.clear();
      o->bhvCommonMask = 0;
      o->noteBhvList();
    }
  }
}

TEST_F(Dispatch, TheOneBehaviourNoteFollowsTheListThroughAttachAndDetach)
{
  struct Hover final : guitest::BhvStub
  {
    Hover(std::vector<std::string> *l, const char *n) : BhvStub(0x1), log(l), name(n) {}
    int mouseHover(Object *, bool hover) override
    {
      log->push_back(name + " hover " + std::to_string(hover));
      return 0;
    }
    std::vector<std::string> *log;
    std::string name;
  };
  Hover a(&log, "a"), b(&log, "b");
  Object *o = box("o", 0, 0, 10, 10);
  EXPECT_EQ(o->bhvSole, nullptr);
  guitest::attach(o, &a);
  EXPECT_EQ(o->bhvSole, &a);
  guitest::attach(o, &b);
  EXPECT_EQ(o->bhvSole, nullptr);
  scene->resetBehaviours(o);
  EXPECT_EQ(o->bhvSole, nullptr);

  // The style pass lists a behaviour first and attaches it afterwards; the
  // note follows the list whether or not the attachment took.
  o->bhv.push_back(&b);
  Tab<zagui::ObjBehaviourPair> pending(tmpmem);
  pending.push_back(zagui::ObjBehaviourPair{o, &b, 0});
  bool attached = false;
  scene->runBehAttach(pending, attached);
  EXPECT_EQ(o->bhvSole, &b);

  // By name through the styles, then taken away again.
  Object *st = add(nullptr, "st");
  st->props.setAnyProp(zagui::PROPID_BEHAVIOUR, "button");
  st->stProps.bits |= zagui::ObjStProps::BIT_OBJ_CHANGED;
  st->applyCss(true, false);
  ASSERT_EQ(st->bhv.size(), 1);
  EXPECT_EQ(st->bhvSole, st->bhv[0]);
  st->props.setProp(zagui::PROPID_BEHAVIOUR, (const char *)nullptr);
  st->props.bhvIds.clear();
  st->stProps.bits |= zagui::ObjStProps::BIT_OBJ_CHANGED;
  st->applyCss(true, false);
  EXPECT_EQ(st->bhv.size(), 0);
  EXPECT_EQ(st->bhvSole, nullptr);

  // A list grown behind the note's back is read in full: a press beside
  // the object reaches both behaviours.
  Object *t = box("t", 0, 0, 10, 10);
  guitest::attach(t, &a);
  t->bhv.push_back(&b);
  log.clear();
  scene->mouseEventStart(50, 50, 1, 0, 1, false);
  EXPECT_EQ(log, (std::vector<std::string>{"b hover 0", "a hover 0", "b hover 0"}));
  t->bhv.clear();
  t->updateBhvCommonMask();
  o->bhv.clear();
  o->updateBhvCommonMask();
}

namespace
{
// Takes whatever reaches it and logs it, so that an event the reader wrongly
// kept from the scene shows.
struct Taker final : guitest::BhvStub
{
  explicit Taker(std::vector<std::string> *l)
      : BhvStub(0x1 | 0x2 | 0x4 | 0x8 | zagui::BHV_EV_SHORTCUT | zagui::BHV_EV_ACCESS_KEYS), log(l)
  {
  }
  int mouseLBtn(Object *, short x, short y, bool release, int) override { return put("l", x, y, release); }
  int mouseExtBtn(Object *, short x, short y, int mask, bool release, int) override
  {
    return put("e" + std::to_string(mask), x, y, release);
  }
  int mouseWheel(Object *, short x, short y, bool up, int) override { return put("w", x, y, up); }
  int mouseMove(Object *, short x, short y, int) override { return put("m", x, y, false); }
  int kbdEvent(Object *, int event, int key) override { return put("k" + std::to_string(event), key, 0, false); }
  int processShortcut(Object *, int combo, bool pressed) override { return put("s", combo, 0, pressed); }
  int processAccessKeys(Object *, int combo, bool pressed) override { return put("a", combo, 0, pressed); }
  int put(const std::string &what, int a, int b, bool flag)
  {
    log->push_back(what + " " + std::to_string(a) + "," + std::to_string(b) + (flag ? "!" : ""));
    return zagui::BHV_RES_HANDLED;
  }
  std::vector<std::string> *log;
};

// The host's side: every callback, with the tooltip's state as it stood,
// after which the tooltip is put back on its carrier.
struct HostInput final : ObjScene::IInputCallback
{
  void onMouseCallback(zagui::InputEvent ev, int b, short x, short y, int state) override
  {
    put("m" + std::to_string(ev) + ":" + std::to_string(b) + "@" + std::to_string(x) + "," + std::to_string(y) + "/" +
        std::to_string(state));
  }
  void onKbdCallback(zagui::InputEvent ev, int key, int mods, wchar_t ch) override
  {
    put("k" + std::to_string(ev) + ":" + std::to_string(key) + "/" + std::to_string(mods) + "/" + std::to_string(int(ch)));
  }
  void onJoystickCallback(HumanInput::IGenJoystick *, int, int, int, const HumanInput::ButtonBits &, bool) override {}
  void put(const std::string &s)
  {
    zagui::ToolTip *tip = scene->getTooltip();
    got.push_back(s + (tip ? " tip" + std::to_string(tip->getFlags()) : ""));
    if (tip && carrier) tip->hoverOnObj(carrier, 0, 0);
  }
  ObjScene *scene = nullptr;
  Object *carrier = nullptr;
  std::vector<std::string> got;
};

int reader_clock_ms = 0;
int reader_clock()
{
  return reader_clock_ms;
}
} // namespace

// act's reader answers the records of a scene that holds nothing to take
// them without calling the entry points. Held against those calls on scenes
// that each hold one thing that could take them: a focus, a capture, a
// listed object, an access key, a tooltip showing (cleared by pointer
// records), and a hidden scene; the host hears right and double clicks.
// Each but the last must differ from the idle scene, or the case would not
// test its part of the idle test.
TEST_F(Dispatch, TheReadersIdleAnswersAgreeWithTheEntryPoints)
{
  enum Holds
  {
    NOTHING,
    FOCUS,
    CAPTURE,
    LISTED,
    ACCESS_KEY,
    TOOLTIP,
    HIDDEN
  };
  ObjScene::setTimeSource(reader_clock);
  auto run = [&](Holds holds, bool inline_idle)
  {
    zagui::input_reader_inline = inline_idle;
    zagui::register_device_keyboard(); // clears the held keys
    AccessKey::setMouseState(0);
    reader_clock_ms = 1000;
    std::vector<std::string> log;
    Taker taker(&log);
    HostInput host_in;
    Host host_events;
    ObjScene *s = new ObjScene(nullptr, 0x1000);
    s->createEmptyScene();
    host_in.scene = s;
    s->setInputCallback(&host_in);
    s->setUserEventHandler(&host_events);
    Object *o = s->createObject(s->getRoot(), -1, -1);
    s->addObject(s->getRoot(), o, -1);
    guitest::give_elem(o, 0, 0, 200, 200);
    switch (holds)
    {
      case NOTHING:
        break;
      case FOCUS:
        guitest::attach(o, &taker);
        s->selectTrg(o, false, false);
        s->regShortcut("A");
        break;
      case CAPTURE:
        guitest::attach(o, &taker);
        s->setCaptureRequest(o);
        s->commitCaptureRequest();
        break;
      case LISTED:
        guitest::attach(o, &taker);
        s->addRendObj(o);
        break;
      case ACCESS_KEY:
        guitest::attach(o, &taker);
        s->regAccesskey("B");
        break;
      case TOOLTIP:
        s->cssLoaded();
        o->finalProps.setProp(zagui::PROPID_TOOLTIP, "tip");
        host_in.carrier = o;
        s->getTooltip()->hoverOnObj(o, 0, 0);
        break;
      case HIDDEN:
        guitest::attach(o, &taker);
        s->selectTrg(o, false, false);
        s->addRendObj(o);
        s->hide();
        break;
    }
    EXPECT_EQ(s->getFocused() != nullptr, holds == FOCUS || holds == HIDDEN) << holds;
    EXPECT_EQ(s->getCapture() != nullptr, holds == CAPTURE) << holds;
    EXPECT_EQ(s->getRendObjs().size() != 0, holds == LISTED || holds == HIDDEN) << holds;
    EXPECT_EQ(s->getAccessKeyCombos().size() != 0, holds == ACCESS_KEY) << holds;
    uint32_t r = 777;
    for (int frame = 0; frame < 8; frame++)
    {
      for (int i = 0; i < 60; i++)
      {
        r = r * 1103515245u + 12345u;
        const int button = (r >> 8) % 3, key = 28 + (r >> 4) % 24;
        const short x = short((r >> 12) % 300), y = short((r >> 20) % 300);
        reader_clock_ms += (r >> 24) % 200;
        switch ((r >> 16) % 7)
        {
          case 0:
            s->onMouseEvent(zagui::INPUT_MOUSE_MOVE, 0, x, y, button);
            break;
          case 1:
            s->onMouseEvent(zagui::INPUT_MOUSE_PRESS, button, x, y, 1 << button);
            break;
          case 2:
            s->onMouseEvent(zagui::INPUT_MOUSE_RELEASE, button, x, y, 0);
            break;
          case 3:
            s->onMouseEvent(zagui::INPUT_MOUSE_WHEEL, int(r % 241) - 120, x, y, button);
            break;
          case 4:
          case 5:
            s->onKbdEvent(zagui::INPUT_KEY_PRESS, key, button, wchar_t(0x40 + key));
            break;
          default:
            s->onKbdEvent(zagui::INPUT_KEY_RELEASE, key, button, 0);
            break;
        }
      }
      s->act(0.01f);
    }
    std::string keys = "mouse " + std::to_string(AccessKey::getMouseState()) + " held";
    for (int k = 0; k < 256; k++)
      if (AccessKey::isKbdKeyDown(k)) keys += " " + std::to_string(k) + "=" + std::to_string(AccessKey::getKeyChar(k));
    log.insert(log.end(), host_in.got.begin(), host_in.got.end());
    log.insert(log.end(), host_events.events.begin(), host_events.events.end());
    log.push_back(keys);
    drop_behaviours(s->getRoot());
    delete s;
    zagui::input_reader_inline = true;
    return log;
  };
  const std::vector<std::string> idle = run(NOTHING, false);
  EXPECT_GT(idle.size(), 400u);
  for (Holds h : {NOTHING, FOCUS, CAPTURE, LISTED, ACCESS_KEY, TOOLTIP, HIDDEN})
  {
    const std::vector<std::string> general = run(h, false), quick = run(h, true);
    EXPECT_EQ(quick, general) << h;
    if (h != NOTHING && h != HIDDEN)
    {
      EXPECT_NE(general, idle) << h;
    }
  }
  ObjScene::setTimeSource(nullptr);
}

// The scans' two forms from the same scenes and the same starting points:
// moves past an object that took the pointer or not, presses before and
// after the stop, with and without an object passed over. After each stop
// the scan goes on below it, as the walk does.
TEST_F(Dispatch, TheMissAndHoverScansMatchTheirPlainForms)
{
  int stops = 0, hover_stops = 0;
  for (unsigned seed : {3u, 8u, 21u, 34u, 55u})
  {
    ProbeScene tuned(seed, true, seed > 21u), plain(seed, true, seed > 21u);
    unsigned r = seed * 17u;
    for (int step = 0; step < 150; step++)
    {
      r = r * 1103515245u + 12345u;
      const short x = short((r >> 4) % 320), y = short((r >> 14) % 320);
      const bool buttons = (r >> 24) & 1;
      const int kind = buttons ? ((r >> 25) & 1 ? 0x1 : 0x2) : ((r >> 25) & 1 ? 0x4 : 0x44);
      const char flag_sets[] = {0, 0x2, 0x22, 0x2a, 0x40};
      const char start_flags = flag_sets[(r >> 26) % 5];
      const bool settled = buttons ? (r >> 29) & 1 : true, quiet = (r >> 30) & 1;
      const int except = (r >> 1) % 4 == 0 ? int((r >> 3) % tuned.objs.size()) : -1;
      SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step));
      // A walk elsewhere first, which leaves pointer states on the objects it hit.
      for (ProbeScene *p : {&tuned, &plain})
      {
        char f = 0;
        p->scene->eventMouseEx(short((r >> 6) % 320), short((r >> 16) % 320), (r >> 27) & 1 ? 0x4 : 0x1, 1, 0, false, f);
        HumanInput::stg_mouse.touchScreen = false;
        p->scene->setCapture(nullptr);
        p->scene->setCaptureRequest(nullptr);
      }
      std::vector<int> answers[2];
      std::vector<std::string> outcomes[2];
      int form = 0;
      for (ProbeScene *p : {&tuned, &plain})
      {
        const Tab<Object *> &live = p->scene->getRendObjs();
        const std::vector<Object *> copy(live.begin(), live.end());
        const int n = (int)copy.size();
        const zagui::MissScan s{copy.data(), &live,      except >= 0 ? p->objs[except] : nullptr, n, x, y, kind,
                                kind | 0x20, kind | 0x10};
        char flags = start_flags;
        for (int i = n - 1; i >= 0 && live.size() == n && !HumanInput::stg_mouse.touchScreen;)
        {
          bool hover_off = false;
          uint32_t hover_res = 0;
          i = form == 0 ? zagui::miss_scan_tuned(*p->scene, s, i, flags, buttons, settled, quiet, hover_off, hover_res)
                        : zagui::miss_scan_plain(*p->scene, s, i, flags, buttons, settled, quiet, hover_off, hover_res);
          answers[form].push_back(i);
          outcomes[form].push_back(std::to_string((int)flags) + " " + std::to_string(hover_off) + " " +
                                   std::to_string(hover_res));
          if (form == 0 && i >= 0) stops++;
          if (form == 0 && hover_off) hover_stops++;
          i--;
        }
        HumanInput::stg_mouse.touchScreen = false;
        form++;
      }
      ASSERT_EQ(answers[0], answers[1]);
      ASSERT_EQ(outcomes[0], outcomes[1]);
      ASSERT_EQ(tuned.log, plain.log);
      ASSERT_EQ(tuned.states(), plain.states());
    }
  }
  EXPECT_GT(stops, 100);
  EXPECT_GT(hover_stops, 10);
}
