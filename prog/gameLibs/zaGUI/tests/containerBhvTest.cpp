// The navigator, popup, grid and overflow-scroller behaviours on markup
// scenes driven through the input queue.
#include "stdBhvEnv.h"

#include <zaGUI/controlUtils.h>

#include <testSupport/logRecorder.h>

#include "contexMenuBhv.h"
#include "gridBhv.h"
#include "menuBhv.h"
#include "navigatorBhv.h"
#include "overflowScroller.h"
#include "popupBhv.h"
#include "propGather.h"

#include <startup/inpDevDrv.h>

using namespace zagui;

namespace
{
class Containers : public bhvtest::BhvTest
{
protected:
  void SetUp() override
  {
    BhvTest::SetUp();
    IBehaviour *const mine[] = {&navigatorBhv_obj, &popupBhv_obj, &gridBhv_obj, &contexMenuBhv_obj, &overflowScroller_obj};
    for (IBehaviour *b : mine)
    {
      unregister_gui_behaviour(b);
      ASSERT_TRUE(register_gui_behaviour(b));
    }
  }
  void TearDown() override
  {
    HumanInput::raw_state_kbd = {};
    BhvTest::TearDown();
  }
  // A point inside an object.
  IPoint2 at(const char *i)
  {
    Object *o = byId(i);
    EXPECT_TRUE(o && o->re) << i;
    return o && o->re ? IPoint2{o->re->pos.x + 2, o->re->pos.y + 2} : IPoint2{-1000, -1000};
  }
  void press(IPoint2 p, bool release)
  {
    scene->onMouseEvent(release ? INPUT_MOUSE_RELEASE : INPUT_MOUSE_PRESS, 0, short(p.x), short(p.y), release ? 0 : 1);
    frame();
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

#define NAV_KEYS                                                                                                                 \
  "behaviour=navigator; shortcutLeft=F1; shortcutRight=F2; shortcutUp=F3; shortcutDown=F4; shortcutActivate=F5; "                \
  "shortcutBack=F6; "

} // namespace

TEST_F(Containers, NavigatorStepsAlongSiblings)
{
  // c is disabled; right is "next", left "prev", up "next:wrap", down "prev:wrap".
  const char *item = "box { id=%s; " NAV_KEYS
                     "navRight=\"#next\"; navLeft=\"#PREV\"; navUp=\"#next:wrap\"; navDown=\"#prev:wrap\"; size=\"20,20\" }\n";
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
  const std::string want = std::to_string(get_event_name_id("navEvent")) + " a " +
                           std::to_string(navigatorBhv_obj.linkPropId[NavigatorBhv::DIR_ACTIVATE]) + " 1";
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

namespace
{
std::string name_of(Object *o)
{
  const char *t = o ? o->finalProps.getProp(PROPID_ID) : nullptr;
  return t ? t : "-";
}

// Records the hide-popup offers it gets and takes them; registered, so
// that the markup names it and a restyle keeps it.
struct PopupOwner final : guitest::BhvStub
{
  bool init() override { return setBehaviourId("test-popup-owner"); }
  int receiveEvent(Object *, int event, Object *from, void *, InitializerType init) override
  {
    if (event != 30) return 0;
    got.push_back(name_of(from) + (init == INITIALIZER_INPUT ? " input" : ""));
    return 2;
  }
  std::vector<std::string> got;
};
} // namespace

TEST_F(Containers, PopupHidesOnAClickOnAnItem)
{
  static PopupOwner owner;
  owner.got.clear();
  unregister_gui_behaviour(&owner);
  ASSERT_TRUE(register_gui_behaviour(&owner));
  load("panel { id=owner; behaviour=test-popup-owner; size=\"300,200\";\n"
       "  panel { id=pop; behaviour=popup; size=\"200,100\";\n"
       "    box { id=item; size=\"50,20\" }\n"
       "    box { id=glass; re-type=transparent; size=\"50,20\" }\n"
       "  }\n"
       "}");
  const IPoint2 item = at("item"), glass = at("glass");
  Object *pop = byId("pop");
  const IPoint2 bg{pop->re->pos.x + pop->re->size.x - 5, pop->re->pos.y + pop->re->size.y - 5};
  struct Row
  {
    const char *what;
    IPoint2 down, up;
    std::vector<std::string> hidden;
  };
  const Row rows[] = {
      {"release on an item", item, item, {"pop input"}},
      {"the background", bg, bg, {}},
      {"an input-transparent object", glass, glass, {}},
      {"press on an item, release on the background", item, bg, {"pop input"}},
      {"press on the background, release on an item", bg, item, {}},
  };
  for (const Row &r : rows)
  {
    owner.got.clear();
    now() += 1000;
    press(r.down, false);
    press(r.up, true);
    EXPECT_EQ(owner.got, r.hidden) << r.what;
  }
  scene->delObjectChilds(scene->getRoot());
  unregister_gui_behaviour(&owner);
}

namespace
{
// Rows r0..r2 of cells rNc0, rNc1; `extra` goes into the grid's properties.
std::string grid_markup(const char *extra)
{
  std::string m = std::string("panel { id=g; behaviour=grid; ") + extra + " size=\"200,90\";\n";
  for (int r = 0; r < 3; r++)
  {
    char buf[256];
    snprintf(buf, sizeof(buf),
             "  row { id=r%d; position=absolute; pos=\"0,%d\"; size=\"200,30\";\n"
             "    box { id=r%dc0; position=absolute; pos=\"0,0\"; size=\"100,30\" }\n"
             "    box { id=r%dc1; position=absolute; pos=\"100,0\"; size=\"100,30\" } }\n",
             r, r * 30, r, r);
    m += buf;
  }
  return m + "}";
}
} // namespace

TEST_F(Containers, GridSelectsRowsAndCells)
{
  // Each row: S selected and checked, s selected only, c checked only, '.'
  // neither, then 1 or 0 per cell.
  auto state = [&]
  {
    std::string s;
    for (int r = 0; r < 3; r++)
    {
      Object *row = byId(("r" + std::to_string(r)).c_str());
      const bool sel = row->props.getProp(PROPID_SELECTED), chk = row->stProps.pathBits & GridBhv::CHECKED;
      s += r ? " " : "";
      s += sel ? (chk ? 'S' : 's') : (chk ? 'c' : '.');
      for (Object *c : row->child) s += c->props.getProp(PROPID_SELECTED) ? '1' : '0';
    }
    return s;
  };
  enum Mod
  {
    NONE,
    CTRL,
    SHIFT
  };
  struct Click
  {
    const char *cell;
    Mod mod;
  };
  struct Row
  {
    const char *what;
    bool multiple;
    std::vector<Click> clicks;
    const char *want;
    int anchor;
  };
  const Row rows[] = {
      {"plain", false, {{"r0c0", NONE}, {"r1c1", NONE}}, ".00 S01 .00", 1},
      // With Ctrl the release runs the toggle again: the press selects the
      // row and cell, the release over the now selected cell takes them out.
      {"Ctrl without multiple is exclusive", false, {{"r0c0", NONE}, {"r1c1", CTRL}}, ".00 .00 .00", 1},
      {"plain click with multiple", true, {{"r0c0", NONE}, {"r2c0", NONE}}, ".00 .00 S10", 2},
      {"Ctrl keeps other rows, clears their cells", true, {{"r0c0", NONE}, {"r1c1", CTRL}}, "S00 .00 .00", 1},
      // The press takes the row out; the release, over a cell no longer selected, puts it back.
      {"Ctrl-click on the selected cell", true, {{"r0c0", NONE}, {"r0c0", CTRL}}, "S10 .00 .00", 0},
      {"Shift with an anchor selects the range", true, {{"r0c0", NONE}, {"r2c1", SHIFT}}, "S00 c00 S01", 0},
      {"Shift upwards", true, {{"r2c0", NONE}, {"r0c1", SHIFT}}, "S01 c00 S00", 2},
      {"Shift without multiple is plain", false, {{"r0c0", NONE}, {"r2c1", SHIFT}}, ".00 .00 S01", 2},
      {"Shift without anchor or selection is plain", true, {{"r1c1", SHIFT}}, ".00 S01 .00", 1},
  };
  for (const Row &r : rows)
  {
    load(grid_markup(r.multiple ? "multiple=yes;" : "").c_str());
    for (const Click &c : r.clicks)
    {
      HumanInput::raw_state_kbd = {};
      if (c.mod == CTRL) HumanInput::raw_state_kbd.setKeyDown(GridBhv::KEY_RCTRL);
      if (c.mod == SHIFT) HumanInput::raw_state_kbd.setKeyDown(GridBhv::KEY_LSHIFT);
      const IPoint2 p = at(c.cell);
      click(p.x, p.y);
    }
    HumanInput::raw_state_kbd = {};
    EXPECT_EQ(state(), r.want) << r.what;
    EXPECT_EQ(byId("g")->stProps.getProp(gridBhv_obj.anchorPropId, -1), r.anchor) << r.what;
  }

  // Press and release each run the selection: a click that ends over
  // another row selects that row and cell.
  load(grid_markup("multiple=yes;").c_str());
  now() += 1000;
  press(at("r0c0"), false);
  EXPECT_EQ(state(), "S10 .00 .00");
  EXPECT_EQ(byId("g")->stProps.getProp(gridBhv_obj.anchorPropId, -1), 0);
  press(at("r2c1"), true);
  EXPECT_EQ(state(), ".00 .00 S01");
  EXPECT_EQ(byId("g")->stProps.getProp(gridBhv_obj.anchorPropId, -1), 2);

  // Delivered one by one with Ctrl: the press adds the row and cell and
  // keeps the other rows; the release over the cell, now selected, takes the
  // row out; a delivery without the pass-through flag changes nothing.
  Object *g = byId("g");
  auto deliver = [&](const char *cell, bool release, int flags)
  { return gridBhv_obj.mouseLBtn(g, short(at(cell).x), short(at(cell).y), release, flags); };
  HumanInput::raw_state_kbd.setKeyDown(GridBhv::KEY_LCTRL);
  EXPECT_EQ(deliver("r0c0", false, GridBhv::PASS_THROUGH), 6);
  EXPECT_EQ(state(), "S10 .00 S00");
  EXPECT_EQ(deliver("r0c0", true, GridBhv::PASS_THROUGH), 6);
  EXPECT_EQ(state(), ".00 .00 S00");
  EXPECT_EQ(deliver("r2c1", true, 0), 6);
  EXPECT_EQ(state(), ".00 .00 S00");
  HumanInput::raw_state_kbd = {};
  click(at("r0c0").x, at("r0c0").y);

  // A click on the grid's own background changes nothing.
  click(g->re->pos.x + 2, g->re->pos.y + 2 + 200);
  EXPECT_EQ(state(), "S10 .00 .00");

  // Shift with an anchor and no row under the pointer: a plain click that
  // selects nothing, so every row goes and the anchor stays.
  HumanInput::raw_state_kbd.setKeyDown(GridBhv::KEY_RSHIFT);
  EXPECT_EQ(gridBhv_obj.mouseLBtn(g, short(g->re->pos.x + 500), short(g->re->pos.y + 500), false, GridBhv::PASS_THROUGH), 6);
  EXPECT_EQ(state(), ".00 .00 .00");
  EXPECT_EQ(g->stProps.getProp(gridBhv_obj.anchorPropId, -1), 0);

  // An empty selection is still a value the clearing removes, plainly and
  // in a Shift range.
  for (Mod mod : {NONE, SHIFT})
  {
    load(grid_markup("multiple=yes;").c_str());
    HumanInput::raw_state_kbd = {};
    click(at("r0c0").x, at("r0c0").y);
    byId("r1c0")->props.setProp(PROPID_SELECTED, "");
    byId("r2c1")->props.setProp(PROPID_SELECTED, "");
    if (mod == SHIFT) HumanInput::raw_state_kbd.setKeyDown(GridBhv::KEY_LSHIFT);
    click(at("r1c1").x, at("r1c1").y);
    HumanInput::raw_state_kbd = {};
    EXPECT_EQ(state(), mod == SHIFT ? "S00 S01 .00" : ".00 S01 .00");
  }
}

// A Shift range marks changed only the rows and cells whose selection or
// checked bit it changes: a row staying inside the range keeps its style and
// layout. Each case starts from the range r0..r2 (anchor r0, hit r2c1).
TEST_F(Containers, GridRangeMarksOnlyWhatChanged)
{
  auto state = [&]
  {
    std::string s;
    for (Object *row : byId("g")->child)
    {
      const bool sel = row->props.getProp(PROPID_SELECTED), chk = row->stProps.pathBits & GridBhv::CHECKED;
      s += s.empty() ? "" : " ";
      s += sel ? (chk ? 'S' : 's') : (chk ? 'c' : '.');
      for (Object *c : row->child) s += c->props.getProp(PROPID_SELECTED) ? '1' : '0';
    }
    return s;
  };
  auto marked = [&]
  {
    std::string s;
    for (Object *row : byId("g")->child)
      for (Object *o : {row, row->child[0], row->child[1]})
        if (o->stProps.bits & ObjStProps::BIT_OBJ_CHANGED) s += (s.empty() ? "" : " ") + id(o);
    return s;
  };
  struct Case
  {
    const char *cell, *want, *marked;
  };
  const Case cases[] = {
      {"r2c0", "S00 c00 S10", "r2c0 r2c1"},
      {"r1c1", "S00 S01 s00", "r1 r1c1 r2 r2c1"},
      {"r0c0", "S10 .00 s00", "r0c0 r1 r2 r2c1"},
  };
  for (const Case &c : cases)
  {
    load(grid_markup("multiple=yes;").c_str());
    HumanInput::raw_state_kbd = {};
    click(at("r0c0").x, at("r0c0").y);
    HumanInput::raw_state_kbd.setKeyDown(GridBhv::KEY_LSHIFT);
    click(at("r2c1").x, at("r2c1").y);
    ASSERT_EQ(state(), "S00 c00 S01");
    ASSERT_EQ(marked(), "") << "the frames styled every mark away";
    const IPoint2 p = at(c.cell);
    gridBhv_obj.mouseLBtn(byId("g"), short(p.x), short(p.y), false, GridBhv::PASS_THROUGH);
    EXPECT_EQ(state(), c.want) << c.cell;
    EXPECT_EQ(marked(), c.marked) << c.cell;
    HumanInput::raw_state_kbd = {};
  }
}

namespace
{
// The Shift-range click in its first, plainly written form: every row hit
// tested, every cell cleared, then the range written. The behaviour's
// version writes each row and cell once; this one is the model it must
// match. The plain click it falls back to is the behaviour's own, with Shift
// let go for the call.
void model_range(Object *grid, short x, short y, bool ctrl)
{
  auto sel = [](Object *o, bool on)
  {
    if (!on && !o->props.getProp(PROPID_SELECTED)) return;
    if (on ? o->props.setProp(PROPID_SELECTED, "yes") : o->props.setProp(PROPID_SELECTED, (const char *)nullptr))
      o->markChanged();
  };
  auto chk = [](Object *o, bool on)
  {
    const uint32_t was = o->stProps.pathBits;
    o->stProps.pathBits = on ? was | GridBhv::CHECKED : was & ~GridBhv::CHECKED;
    if (was != o->stProps.pathBits) o->markChanged();
  };
  auto has = [](Object *o)
  {
    const char *t = o->props.getProp(PROPID_SELECTED);
    return t && *t;
  };
  auto plain = [&]
  {
    HumanInput::raw_state_kbd = {};
    if (ctrl) HumanInput::raw_state_kbd.setKeyDown(GridBhv::KEY_LCTRL);
    gridBhv_obj.mouseLBtn(grid, x, y, false, GridBhv::PASS_THROUGH);
  };
  const int n = grid->childrenCount();
  int under = n - 1;
  while (under >= 0 && !grid->getChild(under)->pointInObj(x, y, false)) under--;
  if (under < 0) return plain();
  int anchor = (int)grid->stProps.getProp(gridBhv_obj.anchorPropId, -1);
  if (anchor > n - 1) anchor = n - 1;
  int hit = -1;
  std::vector<int> others;
  for (int r = n - 1; r >= 0; r--)
  {
    Object *row = grid->getChild(r);
    if (r <= under && row->pointInObj(x, y, false))
    {
      sel(row, true);
      chk(row, true);
      hit = r;
    }
    else if (anchor < 0 && has(row))
    {
      sel(row, false);
      anchor = r;
    }
    else
      others.push_back(r);
    for (Object *c : row->child) sel(c, false);
  }
  if (anchor < 0)
  {
    for (int r : others) chk(grid->getChild(r), false);
    return plain();
  }
  const int lo = anchor < hit ? anchor : hit, hi = anchor < hit ? hit : anchor;
  for (int r : others) chk(grid->getChild(r), r >= lo && r <= hi);
  for (int r = lo; r <= hi; r++)
  {
    chk(grid->getChild(r), true);
    for (Object *c : grid->getChild(r)->child) sel(c, r == hit && c->pointInObj(x, y, false));
  }
}
} // namespace

// Random grids of overlapping and hidden rows, random selections (empty
// texts too), anchors and clicks: the range click leaves every row, cell
// and anchor as the model does, and marks changed exactly what changed.
TEST_F(Containers, GridRangeMatchesItsModel)
{
  uint32_t seed = 12345;
  auto rnd = [&](int n)
  {
    seed = seed * 1103515245u + 12345u;
    return (int)((seed >> 16) % (uint32_t)n);
  };
  const int ROWS = 7;
  int redundant = 0;
  for (int iter = 0; iter < 300; iter++)
  {
    // Rows 20 high at y steps of 0, 10 or 20: some overlap, some coincide.
    std::string m = "panel { id=g; behaviour=grid; multiple=yes; size=\"200,400\";\n";
    int y = 0;
    for (int r = 0; r < ROWS; r++)
    {
      char buf[320];
      snprintf(buf, sizeof(buf),
               "  row { id=r%d; position=absolute; pos=\"0,%d\"; size=\"200,20\";\n"
               "    box { id=r%dc0; position=absolute; pos=\"0,0\"; size=\"100,20\" }\n"
               "    box { id=r%dc1; position=absolute; pos=\"%d,0\"; size=\"100,20\" } }\n",
               r, y, r, r, rnd(2) ? 100 : 50);
      m += buf;
      y += 10 * rnd(3);
    }
    m += "}";
    // What each run starts from, drawn before the first.
    struct Start
    {
      int text[ROWS][3];
      bool checked[ROWS], hidden[ROWS];
      int anchor, px, py;
      bool ctrl;
    } st;
    for (int r = 0; r < ROWS; r++)
    {
      for (int k = 0; k < 3; k++) st.text[r][k] = rnd(5) < 3 ? 0 : rnd(2) + 1;
      st.checked[r] = rnd(3) == 0;
      st.hidden[r] = rnd(8) == 0;
    }
    st.anchor = rnd(3) == 0 ? -2 : rnd(ROWS + 2) - 1;
    st.px = rnd(210), st.py = rnd(y + 30);
    st.ctrl = rnd(3) == 0;

    std::string state[2], marks[2];
    for (int run = 0; run < 2; run++)
    {
      load(m.c_str());
      Object *g = byId("g");
      for (int r = 0; r < ROWS; r++)
      {
        Object *row = g->child[r];
        Object *objs[3] = {row, row->child[0], row->child[1]};
        for (int k = 0; k < 3; k++)
          if (st.text[r][k]) objs[k]->props.setProp(PROPID_SELECTED, st.text[r][k] == 1 ? "yes" : "");
        if (st.checked[r]) row->stProps.pathBits |= GridBhv::CHECKED;
        if (st.hidden[r]) hide(row);
      }
      if (st.anchor != -2) g->stProps.setProp(gridBhv_obj.anchorPropId, st.anchor);
      auto text = [](Object *o)
      {
        const char *t = o->props.getProp(PROPID_SELECTED);
        return t ? (*t ? 'Y' : 'E') : '.';
      };
      std::string before;
      for (Object *row : g->child)
      {
        before += std::string(1, text(row)) + (row->stProps.pathBits & GridBhv::CHECKED ? 'c' : '-');
        for (Object *c : row->child) before += text(c);
        for (Object *o : {row, row->child[0], row->child[1]}) o->stProps.bits &= ~ObjStProps::BIT_OBJ_CHANGED;
      }
      const short x = short(g->re->pos.x + st.px), yy = short(g->re->pos.y + st.py);
      HumanInput::raw_state_kbd = {};
      HumanInput::raw_state_kbd.setKeyDown(GridBhv::KEY_LSHIFT);
      if (st.ctrl) HumanInput::raw_state_kbd.setKeyDown(GridBhv::KEY_LCTRL);
      if (run == 0)
        model_range(g, x, yy, st.ctrl);
      else
        gridBhv_obj.mouseLBtn(g, x, yy, false, GridBhv::PASS_THROUGH);
      HumanInput::raw_state_kbd = {};
      int at = 0;
      for (Object *row : g->child)
      {
        std::string now = std::string(1, text(row)) + (row->stProps.pathBits & GridBhv::CHECKED ? 'c' : '-');
        for (Object *c : row->child) now += text(c);
        state[run] += now + " ";
        Object *objs[3] = {row, row->child[0], row->child[1]};
        for (int k = 0; k < 3; k++)
        {
          const bool changed = k == 0 ? now.compare(0, 2, before, at, 2) != 0 : now[k + 1] != before[at + k + 1];
          const bool marked = objs[k]->stProps.bits & ObjStProps::BIT_OBJ_CHANGED;
          if (marked != changed) marks[run] += id(objs[k]) + (marked ? "+ " : "- ");
        }
        at += 4;
      }
      state[run] += "anchor " + std::to_string(g->stProps.getProp(gridBhv_obj.anchorPropId, -2));
    }
    SCOPED_TRACE(m + " at " + std::to_string(st.px) + "," + std::to_string(st.py) + (st.ctrl ? " ctrl" : ""));
    ASSERT_EQ(state[1], state[0]);
    EXPECT_EQ(marks[1], "") << "marked (+) or not marked (-) against its change";
    // The model clears and sets again: it may mark more, never less.
    EXPECT_EQ(marks[0].find('-'), std::string::npos);
    redundant += !marks[0].empty();
  }
  EXPECT_GT(redundant, 10) << "the cases where writing once matters came up";
}

namespace
{
// m owns the popup pop (60 by 40) behind a plain child; f is focusable elsewhere.
const char *const CONTEXT_SCENE = "panel { id=m; behaviour=contex-menu; position=absolute; pos=\"0,0\"; size=\"100,50\";\n"
                                  "  box { id=first; size=\"10,10\" }\n"
                                  "  panel { id=pop; class=popup; behaviour=popup; shortcutActivate=F7; size=\"60,40\";\n"
                                  "    box { id=item; size=\"60,20\" } }\n"
                                  "}\n"
                                  "box { id=f; position=absolute; pos=\"0,100\"; size=\"20,20\" }";
const int F7 = 65;
} // namespace

class ContextMenu : public Containers
{
protected:
  Object *menu() { return byId("m"); }
  Object *pop() { return byId("pop"); }
  bool shown() { return !pop()->stProps.testBits(ObjStProps::BIT_HIDDEN | ObjStProps::BIT_NONE); }
  long index() { return menu()->stProps.getProp(contexMenuBhv_obj.popupIndexPropId, -99); }
  void rightClick(int x, int y)
  {
    now() += 1000;
    scene->onMouseEvent(INPUT_MOUSE_PRESS, 1, short(x), short(y), 2);
    frame();
    scene->onMouseEvent(INPUT_MOUSE_RELEASE, 1, short(x), short(y), 0);
    frame();
    frame();
  }
  std::string popPos() { return pop()->props.getProp(PROPID_POS) ? pop()->props.getProp(PROPID_POS) : "-"; }
};

TEST_F(ContextMenu, OpensAtTheClickFlippedToStayOnScreenAndClosesOnAnItem)
{
  load(CONTEXT_SCENE);
  EXPECT_EQ(index(), 1);
  EXPECT_FALSE(shown());
  EXPECT_TRUE(pop()->stProps.testBits(ObjStProps::BIT_POPUP));
  const IPoint2 root = scene->getRootSize(), o = menu()->re->pos;

  rightClick(o.x + 20, o.y + 10);
  ASSERT_TRUE(shown());
  EXPECT_EQ(popPos(), "20,10");
  EXPECT_EQ(focused(), "pop");
  EXPECT_EQ(pop()->re->pos.x, o.x + 20);
  EXPECT_EQ(pop()->re->pos.y, o.y + 10);

  // An item chosen in the popup closes it; the focus returns when it was
  // inside the menu's object.
  focus("first");
  rightClick(o.x + 20, o.y + 10);
  const IPoint2 item = at("item");
  click(item.x, item.y);
  EXPECT_FALSE(shown());
  EXPECT_EQ(focused(), "first") << "the focus goes back";

  // Near each edge the popup opens on the other side of the point, by its
  // full size, one axis at a time.
  struct Row
  {
    int dx, dy;
    int px, py; // expected offset of the popup from the click
  };
  const Row rows[] = {
      {root.x - o.x - 10, 10, -60, 0}, {20, root.y - o.y - 10, 0, -40}, {root.x - o.x - 10, root.y - o.y - 10, -60, -40}};
  for (const Row &r : rows)
  {
    scene->selectTrg(nullptr, false, false);
    // The object is moved under the point: the click must land on it.
    load(("panel { id=m; behaviour=contex-menu; position=absolute; pos=\"" + std::to_string(r.dx - 5) + "," +
          std::to_string(r.dy - 5) +
          "\"; size=\"10,10\";\n"
          "  panel { id=pop; class=popup; shortcutActivate=F7; size=\"60,40\" } }")
             .c_str());
    const IPoint2 m = menu()->re->pos;
    rightClick(m.x + 5, m.y + 5);
    ASSERT_TRUE(shown()) << r.dx << "," << r.dy;
    EXPECT_EQ(pop()->re->pos.x, m.x + 5 + r.px) << r.dx << "," << r.dy;
    EXPECT_EQ(pop()->re->pos.y, m.y + 5 + r.py) << r.dx << "," << r.dy;
    EXPECT_LE(pop()->re->pos.x + 60, root.x);
    EXPECT_LE(pop()->re->pos.y + 40, root.y);
  }
}

TEST_F(ContextMenu, ShortcutAndKeyboardOpening)
{
  load(CONTEXT_SCENE);
  const IPoint2 o = menu()->re->pos;
  // Keyboard opening without a focus: at the object's corner. Shortcuts
  // reach behaviours from the focused object up, so the object is focused.
  scene->selectTrg(nullptr, false, false);
  EXPECT_EQ(contexMenuBhv_obj.onAccessKey(menu(), false), 2);
  EXPECT_FALSE(shown());
  EXPECT_EQ(contexMenuBhv_obj.onAccessKey(menu(), true), 10);
  frame();
  EXPECT_TRUE(shown());
  EXPECT_EQ(popPos(), "0,0");
  EXPECT_EQ(contexMenuBhv_obj.receiveEvent(menu(), 30, nullptr, nullptr, INITIALIZER_INPUT), 2);
  frame();
  EXPECT_FALSE(shown());

  // The shortcut twice: open at the focused object, then closed with the focus back.
  focus("first");
  const IPoint2 first = byId("first")->re->pos;
  keyDown(F7);
  EXPECT_TRUE(shown());
  EXPECT_EQ(popPos(), std::to_string(first.x - o.x) + "," + std::to_string(first.y - o.y));
  EXPECT_EQ(focused(), "pop");
  keyUp(F7);
  EXPECT_TRUE(shown()) << "the release changes nothing";
  key(F7);
  EXPECT_FALSE(shown());
  EXPECT_EQ(focused(), "first");

  // A left press outside the popup closes it.
  key(F7);
  ASSERT_TRUE(shown());
  click(5, 300);
  EXPECT_FALSE(shown());
}

TEST_F(ContextMenu, ChildrenAroundThePopupIndex)
{
  load(CONTEXT_SCENE);
  auto add = [&](int pos)
  {
    Object *c = scene->createObject(menu(), -1, -1);
    scene->addObject(menu(), c, pos);
    frame();
  };
  struct Row
  {
    int pos;
    long index;
  };
  const Row rows[] = {{-1, 1}, {2, 1}, {1, 2}, {0, 3}};
  for (const Row &r : rows)
  {
    add(r.pos);
    EXPECT_EQ(index(), r.index) << r.pos;
    EXPECT_EQ(menu()->getChild((int)index()), pop()) << r.pos;
  }
  // Children: new, first, new, pop, new, new. Removing before the popup
  // follows it; a bad index is an error; the popup itself ends the menu.
  EXPECT_TRUE(scene->delObject(menu(), 0));
  EXPECT_EQ(index(), 2);
  msgs.list.clear();
  EXPECT_TRUE(scene->delObject(menu(), 40));
  EXPECT_EQ(errors(), std::vector<std::string>{"1:behaviour: 'contex-menu' error in removing children index"});
  EXPECT_EQ(menu()->childrenCount(), 5);
  EXPECT_TRUE(scene->delObject(menu(), 2));
  EXPECT_EQ(index(), -99);
  EXPECT_EQ(menu()->stProps.getProp(contexMenuBhv_obj.shortcutPropId, -99), -99);
  EXPECT_EQ(menu()->childrenCount(), 4);
  frame();
  const IPoint2 o = menu()->re->pos;
  rightClick(o.x + 5, o.y + 5);
  EXPECT_EQ(menu()->childrenCount(), 4);

  // Without a popup child: attached, nothing shown, a right press still taken.
  load("panel { id=m; behaviour=contex-menu; size=\"100,50\"; box { id=x; size=\"10,10\" } }");
  EXPECT_EQ(index(), -99);
  EXPECT_EQ(contexMenuBhv_obj.mouseExtBtn(menu(), 5, 5, 2, false, 0), 6);
}

namespace
{
// A 200-wide line in a parent whose content area is `width` wide.
std::string scroller_markup(int width, const char *settings)
{
  return "panel { id=p; size=\"" + std::to_string(width) +
         ",20\"; padding=\"5,0,5,0\";\n"
         "  box { id=t; behaviour=OverflowScroller; size=\"200,20\"; " +
         settings + " } }";
}
} // namespace

class Scroller : public Containers
{
protected:
  void TearDown() override
  {
    if (scene->getRoot()) scene->delObjectChilds(scene->getRoot());
    EXPECT_EQ(overflowScroller_obj.activeScrolls, 0);
    EXPECT_FALSE(overflowScroller_obj.events & BHV_EV_TIMER);
    Containers::TearDown();
  }
  Object *line() { return byId("t"); }
  long st(int id, long def = -1) { return line()->stProps.getProp(id, def); }
  long offset() { return st(overflowScroller_obj.offsetPropId); }
  long phase() { return st(overflowScroller_obj.phasePropId); }
  long alpha() { return st(PROPID_TRANSP_NOW_RE_1); }
  // Frames of ms milliseconds each.
  void run(int frames, int ms)
  {
    for (int i = 0; i < frames; i++) frame(ms / 1000.f);
  }
  // Frames of 20 ms until the phase is reached (at most 1000).
  int framesUntil(long want)
  {
    int n = 0;
    while (phase() != want && n < 1000) frame(0.02f), n++;
    return n;
  }
  int start() { return byId("p")->re->pos.x + byId("p")->re->padding.left; }
};

TEST_F(Scroller, WaitsMovesRestsAndRestarts)
{
  // Content 100 wide: 100 px too wide. 40 px/s: delta 163.
  load(scroller_markup(110, "move-pixel-per-sec=40; move-delay-time=300; move-sleep-time=1000;").c_str());
  EXPECT_EQ(st(overflowScroller_obj.excessPropId), 100);
  EXPECT_EQ(st(PROPID_TIMER_DELTA), 163);
  EXPECT_TRUE(line()->stProps.pathBits & OverflowScroller::ANIMATING);
  EXPECT_EQ(overflowScroller_obj.activeScrolls, 1);
  // Frames of 20 ms; a phase ends on the first step past its time.
  EXPECT_EQ(framesUntil(OverflowScroller::PHASE_MOVE), 16) << "the wait: 320 ms > 300";
  EXPECT_EQ(offset(), 0);
  run(50, 20); // 1 s of moving: 1000 * 163 / 4096 = 39
  EXPECT_EQ(offset(), 39);
  EXPECT_EQ(line()->re->pos.x, start() - 39) << "drawn shifted by the offset";
  // 100 px need t * 163 / 4096 >= 100: t = 2520 ms, 76 frames more.
  EXPECT_EQ(framesUntil(OverflowScroller::PHASE_REST), 76);
  EXPECT_EQ(offset(), 100);
  EXPECT_EQ(alpha(), -1) << "no fade: the opacity is never written";
  EXPECT_EQ(framesUntil(OverflowScroller::PHASE_WAIT), 51) << "the rest: 1020 ms > 1000";
  EXPECT_EQ(offset(), 0);
  EXPECT_EQ(line()->re->pos.x, start());
  EXPECT_EQ(alpha(), -1);

  // A new text restarts the wait at offset 0.
  framesUntil(OverflowScroller::PHASE_MOVE);
  run(10, 20);
  ASSERT_GT(offset(), 0);
  set_value_str(line(), "other");
  EXPECT_EQ(phase(), OverflowScroller::PHASE_WAIT);
  EXPECT_EQ(offset(), 0);
  EXPECT_EQ(st(PROPID_TIMER_FULL_TIME), 0);
}

// At 20 px/s a step of 20 ms moves the line under a pixel, and a step that
// keeps the offset asks for no pass: each frame must still place the line
// where a scene laid out at every step places it.
TEST_F(Scroller, StepsThatKeepTheOffsetLeaveTheFrameAsAPassWould)
{
  auto run = [&](bool with_pass, int &idle, std::vector<long> &seen)
  {
    load(scroller_markup(110, "move-pixel-per-sec=20; move-delay-time=100; move-sleep-time=200;").c_str());
    idle = 0;
    for (int f = 0; f < 400; f++)
    {
      scene->act(0.02f);
      idle += scene->isChanged() ? 0 : 1;
      if (with_pass) scene->markChanged();
      scene->beforeRender();
      scene->render();
      seen.insert(seen.end(), {line()->re->pos.x, offset(), phase()});
    }
  };
  int idle = 0, idle_marked = 0;
  std::vector<long> alone, laid;
  run(false, idle, alone);
  run(true, idle_marked, laid);
  EXPECT_GT(idle, 100) << "most steps ask for no pass";
  EXPECT_EQ(alone, laid);
  bool rested = false;
  for (size_t i = 2; i < alone.size(); i += 3) rested |= alone[i] == OverflowScroller::PHASE_REST;
  EXPECT_TRUE(rested) << "the line went all the way";
}

// The timer reads its state in one walk of the set: for sets of every size,
// with the wanted ids present, absent, first and last, the walk answers what
// a lookup of each gives.
TEST_F(Scroller, StateWalkAnswersAsLookups)
{
  uint32_t seed = 7;
  auto rnd = [&](int n)
  {
    seed = seed * 1103515245u + 12345u;
    return (int)((seed >> 16) % (uint32_t)n);
  };
  Object *o = add();
  for (int iter = 0; iter < 200; iter++)
  {
    ObjStProps &st = o->stProps;
    while (st.count()) st.delProp(st.entries[0].id);
    const int ids[] = {PROPID_TIMER_FULL_TIME,
                       PROPID_TIMER_DELTA,
                       overflowScroller_obj.phasePropId,
                       overflowScroller_obj.offsetPropId,
                       overflowScroller_obj.excessPropId,
                       overflowScroller_obj.sleepPropId,
                       PROPID_POS,
                       PROPID_SIZE};
    const int n = 1 + rnd(8);
    PropSlot want[8];
    for (int k = 0; k < n; k++) want[k] = {ids[k], k};
    sort_prop_slots(want, n);
    for (int id : ids)
      if (rnd(3)) st.setProp(id, rnd(1000) - 500);
    for (int k = 0; k < 40; k++)
      if (rnd(2)) st.setProp(add_prop_name_id(("walk" + std::to_string(rnd(60))).c_str()), k);
    long got[8], def[8];
    for (int k = 0; k < 8; k++) got[k] = def[k] = -1000 - k;
    const unsigned found = gather_st_props(st, want, n, got);
    for (int k = 0; k < n; k++)
    {
      EXPECT_EQ(got[k], st.getProp(ids[k], def[k])) << "iteration " << iter << " slot " << k;
      EXPECT_EQ(bool(found & (1u << k)), st.getProp(ids[k], -7) != -7 || st.getProp(ids[k], -8) != -8) << "iteration " << iter;
    }
  }
}

TEST_F(Scroller, EdgeSettings)
{
  struct Row
  {
    const char *what;
    int width;
    const char *settings;
    bool scrolls;
  };
  const Row rows[] = {
      {"exactly as wide as the content", 210, "", false},
      {"wider than the content", 209, "", true},
  };
  for (const Row &r : rows)
  {
    load(scroller_markup(r.width, r.settings).c_str());
    run(100, 20);
    EXPECT_EQ(bool(line()->stProps.pathBits & OverflowScroller::ANIMATING), r.scrolls) << r.what;
    EXPECT_EQ(offset() > 0, r.scrolls) << r.what;
  }

  // Speed 0: the first moving step jumps to the end.
  load(scroller_markup(110, "move-pixel-per-sec=0; move-delay-time=0;").c_str());
  EXPECT_EQ(st(PROPID_TIMER_DELTA), 0);
  run(2, 20);
  EXPECT_EQ(offset(), 100);
  EXPECT_EQ(phase(), OverflowScroller::PHASE_REST);

  // A fade longer than the rest fades over the whole rest.
  load(scroller_markup(110, "move-pixel-per-sec=0; move-delay-time=0; move-sleep-time=400; fade-out-time=1000; transparent=80;")
           .c_str());
  EXPECT_EQ(st(overflowScroller_obj.fadePropId), 400);
  run(2, 20); // resting, 0 ms in
  const uint32_t drawChanges = zagui::draw_change_count();
  run(1, 100);
  EXPECT_EQ(alpha(), 60) << "a quarter of the rest: 80 * 0.75";
  EXPECT_NE(zagui::draw_change_count(), drawChanges) << "the fade is a frame to draw";
  run(1, 200);
  EXPECT_EQ(alpha(), 20);
  run(1, 150);
  EXPECT_EQ(phase(), OverflowScroller::PHASE_WAIT);
  EXPECT_EQ(alpha(), 80) << "back to the normal opacity";

  // A parent grown to fit stops the scrolling mid-fade and restores the
  // opacity: the layout hook run over the wider parent.
  run(4, 20);
  run(1, 200);
  ASSERT_EQ(phase(), OverflowScroller::PHASE_REST);
  ASSERT_LT(alpha(), 80);
  Object *p = byId("p");
  p->re->size.x = 300;
  const int x = line()->re->pos.x = start();
  overflowScroller_obj.afterRecalc(line(), 0x1000000);
  EXPECT_FALSE(line()->stProps.pathBits & OverflowScroller::ANIMATING);
  EXPECT_EQ(offset(), 0);
  EXPECT_EQ(alpha(), 80);
  EXPECT_EQ(line()->re->pos.x, x) << "shown at its start";
  EXPECT_EQ(overflowScroller_obj.activeScrolls, 0);
  EXPECT_FALSE(overflowScroller_obj.events & BHV_EV_TIMER) << "no timer while nothing scrolls";

  // Detached mid-fade: stopped, opacity back, state gone.
  load(scroller_markup(110, "move-pixel-per-sec=0; move-delay-time=0; move-sleep-time=400; fade-out-time=400;").c_str());
  run(2, 20);
  run(1, 200);
  ASSERT_EQ(alpha(), 50);
  overflowScroller_obj.onDetach(line());
  EXPECT_EQ(alpha(), 100);
  EXPECT_EQ(overflowScroller_obj.activeScrolls, 0);
  EXPECT_EQ(phase(), -1);
  EXPECT_EQ(st(PROPID_TIMER_DELTA), -1);
}

namespace
{
// Key codes of the menu's default shortcuts.
enum
{
  K_ESC = 1,
  K_ENTER = 28,
  K_HOME = 199,
  K_UP = 200,
  K_LEFT = 203,
  K_RIGHT = 205,
  K_END = 207,
  K_DOWN = 208,
};
const char *const MENU_SCENE =
    "panel { id=m; behaviour=menu; size=\"200,200\";\n"
    "  box { id=a; size=\"50,20\"; box { id=a1; size=\"40,20\"; box { id=x; size=\"30,20\" } } box { id=a2; size=\"40,20\" } }\n"
    "  box { id=b; size=\"60,20\" }\n"
    "  box { id=c; size=\"70,20\" }\n"
    "}";
} // namespace

class Menus : public Containers
{
protected:
  void SetUp() override
  {
    Containers::SetUp();
    unregister_gui_behaviour(&menuBhv_obj);
    ASSERT_TRUE(register_gui_behaviour(&menuBhv_obj));
  }
  Object *menuObj() { return byId("m"); }
  MenuBhv::Menu *rec() { return menuBhv_obj.getMenu(menuObj()); }
  std::string level()
  {
    MenuBhv::Menu *m = rec();
    std::string s = id(m->cur->obj) + ":";
    for (int i = 0; i < m->cur->count; i++) s += (i ? "," : "") + id(m->cur->children[i].obj);
    return s + " sel " + std::to_string(m->st.sel);
  }
  static std::string kids(Object *o)
  {
    std::string s;
    for (Object *c : o->child) s += (s.empty() ? "" : ",") + id(c);
    return s;
  }
};

TEST_F(Menus, LiftsTheTreeAndWalksItsLevels)
{
  load(MENU_SCENE);
  focus("m");
  ASSERT_TRUE(rec());
  EXPECT_EQ(menuObj()->childrenCount(), 0) << "the items leave the object tree";
  EXPECT_EQ(level(), "m:a,b,c sel 0");
  Object *a = rec()->root.children[0].obj, *a1 = rec()->root.children[0].children[0].obj;
  EXPECT_STREQ(a->finalProps.getProp(MenuBhv::hierLevelId), "0");
  EXPECT_STREQ(a1->finalProps.getProp(MenuBhv::hierLevelId), "1");
  EXPECT_STREQ(a1->finalProps.getProp(PROPID_RE_TYPE), "text");

  struct Row
  {
    int key;
    const char *want;
  };
  const Row rows[] = {
      {K_UP, "m:a,b,c sel 0"},    {K_DOWN, "m:a,b,c sel 1"}, {K_ENTER, "m:a,b,c sel 1"}, // b has no children
      {K_END, "m:a,b,c sel 2"},   {K_DOWN, "m:a,b,c sel 2"}, {K_HOME, "m:a,b,c sel 0"},
      {K_ESC, "m:a,b,c sel 0"}, // no level above
      {K_RIGHT, "a:a1,a2 sel 0"}, {K_DOWN, "a:a1,a2 sel 1"}, {K_LEFT, "m:a,b,c sel 0"},
      {K_ENTER, "a:a1,a2 sel 0"}, {K_ESC, "m:a,b,c sel 0"},
  };
  for (const Row &r : rows)
  {
    key(r.key);
    EXPECT_EQ(level(), r.want) << r.key;
  }
  EXPECT_TRUE(rec()->hiding) << "the level closed last fades out";
}

TEST_F(Menus, LevelsSpreadAndSlideHomeAtTheDefaultRates)
{
  load(MENU_SCENE);
  focus("m");
  Object *a = rec()->root.children[0].obj;
  ASSERT_TRUE(a->re);
  const int w = a->re->size.x;
  keyDown(K_RIGHT); // one frame of the timer already ran
  MenuBhv::Menu *m = rec();
  // 1966 a frame of 20 ms at 1.5: full spread on the 34th frame, about 2/3 s.
  // Each step is a frame to draw; once home, none is.
  int frames = 1, noted = 0;
  while (m->st.spread < 65536 && frames < 1000)
  {
    const uint32_t drawChanges = zagui::draw_change_count();
    frame(0.02f), frames++;
    noted += zagui::draw_change_count() != drawChanges;
  }
  EXPECT_EQ(frames, 34);
  EXPECT_EQ(noted, 33);
  EXPECT_EQ(m->stack.size(), 1u);
  EXPECT_EQ(m->stack.back().spread, 0) << "the level above has collapsed";
  // The collapsed level stays home at the left, the new one right of it.
  EXPECT_EQ(m->stack.back().hofs, 0);
  EXPECT_EQ(m->st.hofs, w + 20);
  keyUp(K_RIGHT);

  // One level deeper the levels slide left, 4 px a frame, until the level
  // above is home again.
  Object *a1 = m->cur->children[0].obj;
  ASSERT_TRUE(a1->re);
  const int w1 = a1->re->size.x;
  keyDown(K_RIGHT);
  frames = 1;
  while (m->stack.back().hofs != 0 && frames < 1000) frame(0.02f), frames++;
  EXPECT_EQ(frames, (w + 20 + 3) / 4);
  EXPECT_EQ(m->st.hofs, w1 + 20);
  EXPECT_EQ(m->stack[0].hofs, -(w + 20)) << "the top level moves off by the same steps";
  keyUp(K_RIGHT);
  key(K_LEFT);

  // The selected item ends on the selection line: 40 px down at 50 px/s.
  key(K_DOWN);
  for (int i = 0; i < 60; i++) frame(0.02f);
  EXPECT_EQ(m->st.scroll, 20);
  Object *a2 = m->cur->children[1].obj;
  ASSERT_TRUE(a2->re);
  EXPECT_EQ(a2->re->pos.y, menuObj()->re->pos.y + 40);
  EXPECT_EQ(m->bar->re->pos.y, menuObj()->re->pos.y + 40);
  EXPECT_EQ(m->bar->re->size.x, a2->re->size.x + m->st.hofs) << "the bar spans the selected item and the level's offset";
  const uint32_t drawChanges = zagui::draw_change_count();
  frame(0.02f);
  EXPECT_EQ(zagui::draw_change_count(), drawChanges) << "a menu at rest asks for no frame";
}

TEST_F(Menus, EmptyMenuAndDetach)
{
  load("panel { id=m; behaviour=menu; size=\"200,200\" }");
  focus("m");
  Tab<Object *> popups;
  EXPECT_FALSE(menuBhv_obj.render(menuObj(), 0, popups));
  key(K_DOWN);
  key(K_RIGHT);
  EXPECT_EQ(level(), "m: sel 0");

  load(MENU_SCENE);
  Object *m = menuObj();
  Object *a = rec()->root.children[0].obj;
  menuBhv_obj.onDetach(m);
  m->bhv.clear();
  m->updateBhvCommonMask();
  EXPECT_EQ(kids(m), "a,b,c");
  EXPECT_EQ(kids(a), "a1,a2");
  EXPECT_EQ(a->parent, m);
  EXPECT_EQ(kids(a->child[0]), "x");
  EXPECT_FALSE(a->props.getProp(MenuBhv::hierLevelId)) << "saved properties restored";
  EXPECT_FALSE(a->props.getProp(PROPID_RE_TYPE));
  EXPECT_FALSE(a->child[0]->child[0]->props.getProp(MenuBhv::hierLevelId));
  EXPECT_EQ(m->stProps.getProp(MenuBhv::menuPtrId, -1), -1);
}
