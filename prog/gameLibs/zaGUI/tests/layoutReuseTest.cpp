// The incremental layout pass against the whole-tree pass: two scenes built
// alike, one reusing the results of unchanged subtrees and one laying out
// everything, take the same random changes; after every change each object's
// box, insets, state bits and final properties, the behaviours' layout hooks
// and the timer list must be the same in both. Panels and boxes carry
// standard behaviours whose objects may be reused ("grid", "button").
#include "layoutTestEnv.h"

#include <map>
#include <random>
#include <string>
#include <vector>

using namespace zagui;

namespace
{
struct HookLog : guitest::BhvStub
{
  HookLog() : BhvStub(BHV_EV_BEFORE_POS | BHV_EV_AFTER_POS | BHV_EV_FLOW_ALIGN) {}
  void afterRecalc(Object *o, int reason) override
  {
    // What a hook may read: the box it is called with.
    seen.push_back(std::to_string(index->at(o)) + ":" + std::to_string(reason) + "@" + std::to_string(o->re->pos.x) + "," +
                   std::to_string(o->re->pos.y) + "/" + std::to_string(o->re->size.x) + "," + std::to_string(o->re->size.y));
  }
  std::map<Object *, int> *index = nullptr;
  std::vector<std::string> seen;
};

// One of the two scenes and its objects, in the order both were made.
struct Side
{
  ObjScene *scene = nullptr;
  std::vector<Object *> objs;
  std::map<Object *, int> index;
  HookLog hooks;
  guitest::BhvStub timer{BHV_EV_TIMER};
  CssEntry *spaced = nullptr;
  std::vector<int> hooked, timed; // ids of objects that keep a behaviour

  explicit Side(bool reuse)
  {
    scene = guitest::host_select_scene(nullptr);
    scene->createEmptyScene();
    scene->setLayoutReuse(reuse);
    hooks.index = &index;
    guitest::add_bare_and_table_rules(scene);
    spaced = scene->createCssRule();
    spaced->addCondition()->props.setProp(PROPID_CLASS, "spaced");
    spaced->props.setProp(PROPID_MARGIN, "2");
    track(scene->getRoot());
    scene->getRoot()->props.setProp(PROPID_FLOW, "vertical");
  }
  ~Side()
  {
    for (Object *o : objs)
      if (o)
      {
        o->bhv.clear();
        o->bhvCommonMask = 0;
      }
    delete scene;
  }
  void track(Object *o)
  {
    index[o] = (int)objs.size();
    objs.push_back(o);
  }
  Object *add(Object *parent, int line, int pos = -1)
  {
    Object *o = scene->createObject(parent, line, -1);
    scene->addObject(parent, o, pos);
    track(o);
    return o;
  }
  // The style pass drops behaviours its rules do not name: give them back.
  void keepBehaviours()
  {
    auto keep = [&](int id, IBehaviour *b)
    {
      Object *o = objs[id];
      if (!o) return;
      for (IBehaviour *x : o->bhv)
        if (x == b) return;
      guitest::attach(o, b);
    };
    for (int id : hooked) keep(id, &hooks);
    for (int id : timed) keep(id, &timer);
  }
  void frame()
  {
    keepBehaviours();
    scene->markChanged();
    scene->beforeRender();
  }
  void forget(Object *o)
  {
    objs[index[o]] = nullptr;
    index.erase(o);
    for (Object *c : o->child) forget(c);
  }
};

const char *const WIDTHS[] = {"pw", "50%pw", "40", "pw-w", "p.width", "fw", "120", "0.25pw"};
const char *const HEIGHTS[] = {"10", "fh", "ph", "24", "p.p.width", "16"};
const char *const SIZES[] = {"20,10", "34,14", "27,18", "41,10", "pw,12", "48,22"};
// Positions with and without springs: in or out of the flow, a spring term marks the object.
const char *const POSITIONS[] = {"5,7", "pw-w,2", "fw,fh", "3,fh"};

// Builds the same tree in either scene from the seed.
void build(Side &s, uint32_t seed)
{
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return (int)(rng() % (unsigned)n); };
  Object *root = s.scene->getRoot();
  for (int p = 0; p < 6; p++)
  {
    Object *panel = s.add(root, -1);
    panel->props.setProp(PROPID_FLOW, pick(2) ? "horizontal" : "vertical");
    panel->props.setProp(PROPID_WIDTH, pick(2) ? "pw" : "50%pw");
    if (pick(3) == 0) panel->props.setProp(PROPID_PADDING, "4");
    if (pick(2)) panel->props.setAnyProp(PROPID_BEHAVIOUR, "grid");
    if (pick(4) == 0) panel->props.setProp(PROPID_FLOW_ALIGN, "center");
    for (int i = 0; i < 14; i++)
    {
      Object *o = s.add(panel, i && pick(4) == 0 ? 0 : -1);
      switch (pick(6))
      {
        case 0:
          o->props.setProp(PROPID_WIDTH, WIDTHS[pick(8)]), o->props.setProp(PROPID_HEIGHT, HEIGHTS[pick(6)]);
          break;
        case 1:
          o->props.setAnyProp(PROPID_POSITION, "absolute");
          o->props.setProp(PROPID_POS, POSITIONS[pick(4)]);
          o->props.setProp(PROPID_SIZE, SIZES[pick(6)]);
          break;
        case 2:
          o->props.setAnyProp(PROPID_POSITION, "relative");
          o->props.setProp(PROPID_LEFT, "3");
          o->props.setProp(PROPID_SIZE, SIZES[pick(6)]);
          break;
        default:
          o->props.setProp(PROPID_SIZE, SIZES[pick(6)]);
          break;
      }
      if (pick(2)) o->props.setProp(PROPID_CLASS, "spaced");
      if (pick(9) == 0) o->props.setProp(PROPID_DISPLAY, "hide");
      // Nested boxes sized from their content and from their parent.
      if (pick(3) == 0)
      {
        if (pick(2))
          for (int id : {PROPID_SIZE, PROPID_WIDTH, PROPID_HEIGHT}) o->props.setProp(id, (const char *)nullptr);
        for (int k = 0; k < 3; k++)
        {
          Object *g = s.add(o, -1);
          g->props.setProp(k == 2 ? PROPID_WIDTH : PROPID_SIZE, k == 2 ? "pw" : SIZES[pick(6)]);
          if (k == 2) g->props.setProp(PROPID_HEIGHT, "8");
        }
      }
      if (pick(8) == 0) s.hooked.push_back(s.index[o]);
      if (pick(10) == 0) s.timed.push_back(s.index[o]);
      if (pick(3) == 0) o->props.setAnyProp(PROPID_BEHAVIOUR, "button");
    }
  }
  // A table: two rows of two cells.
  Object *table = s.add(root, -1);
  table->props.setProp(PROPID_TAG, "table");
  for (int r = 0; r < 2; r++)
  {
    Object *tr = s.add(table, -1);
    tr->props.setProp(PROPID_TAG, "tr");
    for (int c = 0; c < 2; c++)
    {
      Object *td = s.add(tr, -1);
      td->props.setProp(PROPID_TAG, "td");
      s.add(td, -1)->props.setProp(PROPID_SIZE, SIZES[(r + c) % 6]);
    }
  }
}

std::string describe(const Side &s, int id)
{
  Object *o = s.objs[id];
  if (!o) return "gone";
  std::string d = std::to_string(id);
  if (IRenderElem *re = o->re)
    d += " pos " + std::to_string(re->pos.x) + "," + std::to_string(re->pos.y) + " size " + std::to_string(re->size.x) + "," +
         std::to_string(re->size.y) + " margin " + std::to_string(re->margin.left) + "," + std::to_string(re->margin.top) + "," +
         std::to_string(re->margin.right) + "," + std::to_string(re->margin.bottom) + " padding " +
         std::to_string(re->padding.left) + "," + std::to_string(re->padding.top);
  else
    d += " no element";
  const uint32_t state = ObjStProps::BIT_HIDDEN | ObjStProps::BIT_NONE | ObjStProps::BIT_POPUP | ObjStProps::BIT_TABLE |
                         ObjStProps::BIT_USES_SPRING_W | ObjStProps::BIT_USES_SPRING_H | ObjStProps::BIT_RE_PENDING;
  d += " bits " + std::to_string(o->stProps.bits & state) + " line " + std::to_string(o->lineN);
  for (int i = 0; i < o->finalProps.count(); i++)
  {
    const ObjDynProps::Entry &e = o->finalProps.entry(i);
    d += " " + std::to_string(e.id) + "=" + (e.text ? e.text : "");
  }
  for (int i = 0; i < o->stProps.count(); i++)
    d += " #" + std::to_string(o->stProps.entries[i].id) + "=" + std::to_string(o->stProps.entries[i].value);
  return d;
}

std::vector<int> timer_ids(const Side &s)
{
  std::vector<int> ids;
  for (const ObjScene::TimerEntry &e : s.scene->getTimers()) ids.push_back(s.index.at(e.obj));
  return ids;
}

class LayoutReuseTest : public ::testing::TestWithParam<uint32_t>
{
protected:
  void SetUp() override { init_main_thread_id(); }
};

// The same change on both sides; false when it does not apply to the tree as it is.
bool mutate(Side &s, std::mt19937 &rng, const std::vector<int> &live)
{
  auto pick = [&](int n) { return (int)(rng() % (unsigned)n); };
  int id = live[pick((int)live.size())];
  Object *o = s.objs[id];
  Object *root = s.scene->getRoot();
  switch (pick(18))
  {
    case 0:
      o->props.setProp(PROPID_SIZE, SIZES[pick(6)]), o->markChanged();
      break;
    case 1:
      o->props.setProp(PROPID_WIDTH, WIDTHS[pick(8)]), o->markChanged();
      break;
    case 2:
      o->props.setProp(PROPID_DISPLAY, o->stProps.testBits(ObjStProps::BIT_HIDDEN) ? nullptr : "hide"), o->markChanged();
      break;
    case 3:
      s.scene->addNewLine(o, pick(3) - 1);
      break;
    case 4:
    {
      int at = pick((int)o->child.size() + 1);
      s.add(o, pick(3) ? -1 : 0, at)->props.setProp(PROPID_SIZE, SIZES[pick(6)]);
      break;
    }
    case 5:
      if (o == root || !o->parent) return false;
      s.forget(o);
      s.scene->delObject(o->parent, o, true);
      break;
    case 6:
      if (o == root) return false;
      o->bringToTop();
      break;
    case 7:
    {
      Object *to = s.objs[live[pick((int)live.size())]];
      if (o == root || to == o || o->isObjExist(to)) return false;
      s.scene->moveObjectTo(o, to, -1);
      break;
    }
    // Writes behind the property API: numeric and final properties.
    case 8:
      o->stProps.setProp(pick(2) ? PROPID_WIDTH : PROPID_HEIGHT, 10 + pick(40));
      break;
    case 9:
      o->finalProps.setProp(PROPID_MARGIN, pick(2) ? "3" : "1,5");
      break;
    case 10:
      o->finalProps.setProp(PROPID_PADDING, pick(2) ? "2" : "6");
      break;
    case 11:
      s.spaced->props.setProp(PROPID_MARGIN, pick(2) ? "2" : "5");
      root->markFullChanged();
      break;
    case 12:
      root->props.setPropInt(PROPID_WIDTH, pick(2) ? 1280 : 900), root->markChanged();
      break;
    case 13:
    {
      std::vector<int> &list = pick(2) ? s.hooked : s.timed;
      for (size_t i = 0; i < list.size(); i++)
        if (list[i] == id)
        {
          // Removed as the style pass removes a behaviour.
          list.erase(list.begin() + i);
          IBehaviour *b = &list == &s.hooked ? (IBehaviour *)&s.hooks : &s.timer;
          for (int k = 0; k < o->bhv.size(); k++)
            if (o->bhv[k] == b) o->bhv.erase(k);
          o->updateBhvCommonMask();
          return true;
        }
      list.push_back(id);
      break;
    }
    case 15:
      if (o->props.getProp(PROPID_BEHAVIOUR))
        o->props.setProp(PROPID_BEHAVIOUR, (const char *)nullptr);
      else
        o->props.setAnyProp(PROPID_BEHAVIOUR, pick(2) ? "grid" : "button");
      o->markChanged();
      break;
    case 14:
      o->props.setProp(PROPID_FLOW, pick(2) ? "vertical" : "horizontal"), o->markChanged();
      break;
    case 16:
      o->props.setProp(PROPID_POS, POSITIONS[pick(4)]), o->markChanged();
      break;
    default:
      o->lineN = (int16_t)(pick(3) - 1), o->markChanged();
      break;
  }
  return true;
}

TEST_P(LayoutReuseTest, IncrementalPassMatchesWholeTreePass)
{
  Side a(true), b(false);
  build(a, GetParam());
  build(b, GetParam());
  a.frame();
  b.frame();
  std::mt19937 rng(GetParam() * 7919u + 1), rng_b = rng;
  const uint32_t reused_before = a.scene->getLayoutReuseCount();
  for (int step = 0; step < 300; step++)
  {
    std::vector<int> live;
    for (int i = 0; i < (int)a.objs.size(); i++)
      if (a.objs[i]) live.push_back(i);
    bool applied = mutate(a, rng, live);
    ASSERT_EQ(mutate(b, rng_b, live), applied);
    a.hooks.seen.clear();
    b.hooks.seen.clear();
    a.frame();
    b.frame();
    ASSERT_EQ(a.objs.size(), b.objs.size());
    for (int i = 0; i < (int)a.objs.size(); i++) ASSERT_EQ(describe(a, i), describe(b, i)) << "step " << step;
    ASSERT_EQ(a.hooks.seen, b.hooks.seen) << "step " << step;
    ASSERT_EQ(timer_ids(a), timer_ids(b)) << "step " << step;
  }
  // The comparison means something only if the passes did reuse results.
  EXPECT_GT(a.scene->getLayoutReuseCount(), reused_before + 1000u);
  EXPECT_EQ(b.scene->getLayoutReuseCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Seeds, LayoutReuseTest, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u));

// A behaviour the style pass keeps, as markup names it.
struct NamedProbe : HookLog
{
  bool init() override { return setBehaviourId("layoutReuseProbe"); }
};

// A panel of ten boxes carrying one behaviour, laid out again with nothing
// changed: the pass hands back the whole panel at once only when its
// behaviour is declared safe and asks for no hook, timer or command.
TEST(LayoutReuseBehaviours, OnlyInertBehavioursLetTheirObjectsBeReused)
{
  init_main_thread_id();
  struct Case
  {
    const char *what;
    bool safe;
    uint32_t mask;
    bool wholePanel;
  };
  const Case cases[] = {
      {"inert", true, BHV_EV_MOUSE_LBTN | BHV_EV_SHORTCUT, true},
      {"not declared", false, BHV_EV_MOUSE_LBTN, false},
      {"hooks", true, BHV_EV_BEFORE_POS | BHV_EV_AFTER_POS, false},
      {"timer", true, BHV_EV_TIMER, false},
      {"commands", true, BHV_EV_CMD, false},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    NamedProbe probe;
    {
      Side s(true);
      ASSERT_TRUE(register_gui_behaviour(&probe));
      probe.events = c.mask;
      probe.layoutReuseSafe = c.safe;
      probe.index = &s.index;
      Object *panel = s.add(s.scene->getRoot(), -1);
      panel->props.setProp(PROPID_SIZE, "200,100");
      panel->props.setProp(PROPID_FLOW, "horizontal");
      panel->props.setAnyProp(PROPID_BEHAVIOUR, "layoutReuseProbe");
      for (int i = 0; i < 10; i++) s.add(panel, -1)->props.setProp(PROPID_SIZE, "10,10");
      s.frame();
      s.frame();
      probe.seen.clear();
      const uint32_t before = s.scene->getLayoutReuseCount();
      s.frame();
      // Whole: the size and the position pass each take the panel's stored result.
      const uint32_t reused = s.scene->getLayoutReuseCount() - before;
      EXPECT_EQ(reused == 2, c.wholePanel) << reused;
      EXPECT_EQ(probe.seen.size(), c.mask & BHV_EV_AFTER_POS ? 2u : 0u);
      EXPECT_EQ(timer_ids(s).size(), c.mask & BHV_EV_TIMER ? 1u : 0u);
    }
    unregister_gui_behaviour(&probe);
  }
}

// A panel sized by its flow grows after its children were sized: a child
// offset by the panel's width keeps its stored size, yet is placed anew.
TEST(LayoutReuseParentGrowth, ChildOffsetByTheParentsWidthFollowsIt)
{
  init_main_thread_id();
  Side a(true), b(false);
  for (Side *s : {&a, &b})
  {
    Object *panel = s->add(s->scene->getRoot(), -1);
    panel->props.setProp(PROPID_FLOW, "horizontal");
    panel->props.setProp(PROPID_HEIGHT, "30");
    Object *offset = s->add(panel, -1);
    offset->props.setAnyProp(PROPID_POSITION, "relative");
    offset->props.setProp(PROPID_LEFT, "0.5pw");
    offset->props.setProp(PROPID_SIZE, "10,10");
    s->add(panel, -1)->props.setProp(PROPID_SIZE, "40,20");
    s->frame();
    s->frame();
  }
  const uint32_t before = a.scene->getLayoutReuseCount();
  for (const char *size : {"60,20", "25,20", "90,20"})
  {
    for (Side *s : {&a, &b})
    {
      Object *grow = s->objs[3];
      grow->props.setProp(PROPID_SIZE, size);
      grow->markChanged();
      s->frame();
    }
    for (int i = 0; i < (int)a.objs.size(); i++) ASSERT_EQ(describe(a, i), describe(b, i)) << size;
  }
  // The offset child's size pass took its stored result each time.
  EXPECT_GE(a.scene->getLayoutReuseCount() - before, 3u);
}
} // namespace
