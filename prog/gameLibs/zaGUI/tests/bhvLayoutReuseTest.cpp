// Spinners, drop boxes, overflow scrollers, check boxes and progress bars
// under the incremental layout pass against the whole-tree pass: the same
// markup scene takes the same random script twice, once reusing the results
// of idle spinners, closed drop boxes, scrollers between their moves, check
// boxes sized by their pictures and captions and progress bars, and once
// laying out everything; after every step each object's box, insets, state
// bits and properties (their helpers' too), the timer list and what the host
// heard must be the same in both runs.
#include "stdBhvEnv.h"

#include "cssEntry.h"
#include "overflowScroller.h"

#include <zaGUI/controlUtils.h>
#include <zaGUI/reCheck.h>

#include <random>

using namespace zagui;

namespace
{
// A horizontal panel of spinners and drop boxes, sized by their flow, with
// absolute ones beside it: options of various sizes, circular and vertical
// spinners, slides of several lengths.
std::string markup()
{
  std::string m = "panel { id=panel; flow=horizontal; width=\"pw\"; height=\"200\"; padding=\"3\";\n";
  const char *slides[] = {"0", "60", "200", "1000"};
  for (int i = 0; i < 8; i++)
  {
    const bool spinner = i % 2 == 0;
    const bool vertical = spinner && i % 4 == 2;
    std::string id = (spinner ? "s" : "d") + std::to_string(i);
    m += "  box { id=" + id + "; ";
    if (spinner)
      m += std::string("behaviour=spinnerListBox; slideTime=\"") + slides[i / 2 % 4] + "\"; " +
           (vertical ? "size=\"30,90\"; flow=vertical; " : "size=\"110,24\"; flow=horizontal; ") +
           (i == 4 ? "circular=\"yes\"; " : "") + (i == 6 ? "optionAlign=\"left\"; " : "");
    else
      m += "behaviour=\"dropright-select\"; size=\"100,22\"; padding=\"2\"; text=\"Pick\"; ";
    m += i == 7 ? "position=absolute; pos=\"20,150\";\n" : "margin=\"2\";\n";
    for (int k = 0; k < 4; k++)
      m += "    opt { id=" + id + "o" + std::to_string(k) + "; text=\"t" + std::to_string(k) + "\"; size=\"" +
           (vertical ? "24," + std::to_string(16 + 4 * k) : std::to_string(30 + 5 * k) + ",18") + "\"" +
           (!spinner && k == 1 ? "; selected=\"yes\"" : "") + " }\n";
    m += "  }\n";
  }
  m += "}\n";
  // Overflowing lines and one that fits, scrolling at several speeds, with
  // and without a wait and a fade; each in a clip of its own.
  const char *lines[] = {"move-pixel-per-sec=40; move-delay-time=0; move-sleep-time=200;",
                         "move-pixel-per-sec=15; move-delay-time=100; move-sleep-time=300; fade-out-time=150; transparent=80;",
                         "move-pixel-per-sec=1000; move-delay-time=50; move-sleep-time=60;",
                         "move-pixel-per-sec=0; move-delay-time=0; move-sleep-time=100000;",
                         "move-pixel-per-sec=25; move-delay-time=0; move-sleep-time=100;"};
  for (int i = 0; i < 5; i++)
    m += "clip { id=c" + std::to_string(i) + "; position=absolute; pos=\"" + std::to_string(10 + 110 * i) +
         ",230\"; size=\"100,20\"; padding=\"2,0,3,0\";\n  line { id=l" + std::to_string(i) +
         "; behaviour=OverflowScroller; size=\"" + (i == 4 ? "90" : std::to_string(160 + 40 * i)) + ",20\"; " + lines[i] +
         " }\n}\n";
  // Check boxes sized by their pictures and captions, or given one side or
  // both, in a flow of their own.
  const char *checks[] = {"", "width=\"70\"; ", "size=\"40,16\"; ", "", "height=\"30\"; "};
  m += "checks { id=checks; flow=horizontal; position=absolute; pos=\"10,260\"; width=\"400\"; height=\"40\";\n";
  for (int i = 0; i < 5; i++)
    m += "  check { id=k" + std::to_string(i) + "; re-type=" + (i == 3 ? "radioButton" : "check") + "; text=\"" +
         std::string(i + 1, 'x') + "\"; " + checks[i] + (i % 2 == 0 ? "behaviour=check; " : "") + "margin=\"1\" }\n";
  m += "}\n";
  // Progress bars in a flow: horizontal and vertical, ranges of 100, 10 and
  // under 1, one as wide as a share of the row.
  const char *bars[] = {"size=\"80,10\"; value=\"30\";", "width=\"pw/4\"; height=\"12\"; min=\"10\"; max=\"20\"; value=\"15\";",
                        "size=\"12,28\"; flow=vertical; value=\"70\";", "size=\"60,10\"; max=\"0.5\"; value=\"0.2\";"};
  m += "bars { id=bars; flow=horizontal; position=absolute; pos=\"10,310\"; width=\"500\"; height=\"30\";\n";
  for (int i = 0; i < 4; i++)
    m += "  bar { id=b" + std::to_string(i) + "; behaviour=progress; re-type=progress; margin=\"1\"; " + bars[i] + " }\n";
  m += "}\n";
  return m;
}

class BhvLayoutReuse : public bhvtest::BhvTest
{
protected:
  void SetUp() override
  {
    BhvTest::SetUp();
    unregister_gui_behaviour(&overflowScroller_obj);
    ASSERT_TRUE(register_gui_behaviour(&overflowScroller_obj));
    host.dataIsObject = true;
    ASSERT_TRUE(scene->loadCssText("button { behaviour: button; width: 10; height: 10; }\n"
                                   "fadePlane { width: 500; height: 300; }\n#cancel, #accept { width: 40; height: 20; }",
                                   nullptr));
    nextRule = scene->createCssRule();
    nextRule->addCondition()->props.setProp(PROPID_CLASS, "next");
    nextRule->props.setProp(PROPID_WIDTH, "12");
  }
  CssEntry *nextRule = nullptr;

  // Numeric properties that hold object addresses, which differ between runs.
  bool holdsPointer(int id) const
  {
    const SpinnerListBoxBhv &s = spinnerListBoxBhv_obj;
    const OptionDropBoxBhv &d = optionDropBoxBhv_obj;
    for (int p : {s.btnIncId, s.btnDecId, d.buttonId, d.selectedId, d.billetId, d.thisId})
      if (id == p) return true;
    return false;
  }
  std::string describe(Object *o)
  {
    if (!o) return "none";
    std::string d = id(o);
    if (IRenderElem *re = o->re)
      d += " pos " + std::to_string(re->pos.x) + "," + std::to_string(re->pos.y) + " size " + std::to_string(re->size.x) + "," +
           std::to_string(re->size.y) + " margin " + std::to_string(re->margin.left) + "," + std::to_string(re->margin.top) +
           " padding " + std::to_string(re->padding.left) + "," + std::to_string(re->padding.top);
    const uint32_t state = ObjStProps::BIT_HIDDEN | ObjStProps::BIT_NONE | ObjStProps::BIT_POPUP | ObjStProps::BIT_DISABLED |
                           ObjStProps::BIT_USES_SPRING_W | ObjStProps::BIT_USES_SPRING_H | ObjStProps::BIT_RE_PENDING;
    d += " bits " + std::to_string(o->stProps.bits & state) + " path " + std::to_string(o->stProps.pathBits);
    for (int i = 0; i < o->finalProps.count(); i++)
    {
      const ObjDynProps::Entry &e = o->finalProps.entry(i);
      d += " " + std::to_string(e.id) + "=" + (e.text ? e.text : "");
    }
    for (int i = 0; i < o->stProps.count(); i++)
      if (!holdsPointer(o->stProps.entries[i].id))
        d += " #" + std::to_string(o->stProps.entries[i].id) + "=" + std::to_string(o->stProps.entries[i].value);
    return d;
  }
  // Every object of the tree with the helpers of each spinner and drop box, in order.
  void snapshot(Object *o, std::string &out)
  {
    out += describe(o) + "\n";
    SpinnerListBoxBhv &s = spinnerListBoxBhv_obj;
    OptionDropBoxBhv &d = optionDropBoxBhv_obj;
    for (IBehaviour *b : o->bhv)
    {
      if (b == &s) out += " next " + describe(s.nextButton(o)) + "\n prev " + describe(s.prevButton(o)) + "\n";
      if (b != &d) continue;
      out += " arrow " + describe(d.arrow(o)) + "\n copy " + describe(d.selectedCopy(o)) + "\n";
      if (Object *bil = d.billet(o)) snapshot(bil, out);
    }
    for (Object *c : o->child) snapshot(c, out);
  }
  std::string state()
  {
    std::string out;
    snapshot(scene->getRoot(), out);
    out += "timers";
    for (const ObjScene::TimerEntry &e : scene->getTimers()) out += " " + id(e.obj) + (e.done ? "!" : "");
    for (const std::string &e : host.take()) out += "\nevent " + e;
    for (const std::string &m : msgs.list) out += "\nmsg " + m;
    msgs.list.clear();
    return out;
  }

  // One random change of the script, then a frame.
  void step(std::mt19937 &rng)
  {
    auto pick = [&](int n) { return (int)(rng() % (unsigned)n); };
    Object *panel = byId("panel");
    const int which = pick(4);
    Object *box = byId(("d" + std::to_string(which * 2 + 1)).c_str());
    Object *spin = byId(("s" + std::to_string(which * 2)).c_str());
    switch (pick(19))
    {
      case 0:
      case 1:
        set_value_int(spin, pick(spin->child.size() ? (int)spin->child.size() : 1));
        break;
      case 2:
        spinnerListBoxBhv_obj.receiveEvent(
            spin, EVENT_CLICK, pick(2) ? spinnerListBoxBhv_obj.nextButton(spin) : spinnerListBoxBhv_obj.prevButton(spin), nullptr,
            INITIALIZER_INPUT);
        break;
      case 3:
      {
        bool yes = !optionDropBoxBhv_obj.billet(box);
        set_value_raw(box, CMDTYPE_BOOL, &yes);
        break;
      }
      case 4:
        if (box->child.size()) set_value_int(box, pick((int)box->child.size()));
        break;
      case 5:
      {
        Object *target = pick(2) ? spin : box;
        target->props.setProp(PROPID_SIZE, pick(2) ? "120,26" : "96,22");
        target->markChanged();
        break;
      }
      case 6:
        panel->props.setProp(PROPID_PADDING, pick(2) ? "3" : "6");
        panel->markChanged();
        break;
      case 7:
      {
        Object *target = pick(2) ? spin : box;
        Object *c = scene->createObject(target, -1, -1);
        c->props.setProp(PROPID_TEXT, "new");
        c->props.setProp(PROPID_ID, "new");
        c->props.setProp(PROPID_SIZE, pick(2) ? "34,18" : "24,20");
        scene->addObject(target, c, pick((int)target->child.size() + 1));
        break;
      }
      case 8:
      {
        Object *target = pick(2) ? spin : box;
        if (target->child.size() > 1) scene->delObject(target, pick((int)target->child.size()));
        break;
      }
      case 9:
        spin->props.setProp(PROPID_OPTION_ALIGN, pick(2) ? "right" : "center");
        spin->markChanged();
        break;
      case 10:
        scene->getRoot()->props.setPropInt(PROPID_WIDTH, pick(2) ? 900 : 1000);
        scene->getRoot()->markChanged();
        break;
      case 11:
      {
        // A rule change that only the owner's hook brings to its buttons,
        // found through a changed mark written behind the property API.
        nextRule->props.setProp(PROPID_WIDTH, pick(2) ? "12" : "16");
        if (Object *b = spinnerListBoxBhv_obj.nextButton(spin)) b->stProps.bits |= ObjStProps::BIT_OBJ_CHANGED;
        break;
      }
      case 12:
      {
        // A line grown, shrunk or made to fit while it scrolls.
        Object *l = byId(("l" + std::to_string(pick(5))).c_str());
        const char *sizes[] = {"95,20", "150,20", "260,20"};
        l->props.setProp(PROPID_SIZE, sizes[pick(3)]);
        l->markChanged();
        break;
      }
      case 13:
      {
        // A clip widened to fit or narrowed again, or a new text announced.
        const int k = pick(5);
        if (pick(2))
        {
          Object *c = byId(("c" + std::to_string(k)).c_str());
          c->props.setProp(PROPID_SIZE, pick(2) ? "300,20" : "100,20");
          c->markChanged();
        }
        else
          overflowScroller_obj.notifyEvent(byId(("l" + std::to_string(k)).c_str()), BhvNotifys(0), nullptr, INITIALIZER_INPUT);
        break;
      }
      case 14:
      {
        // A check box's picture arrives (a background load writes its size
        // and tells the element, not the layout), or its caption changes.
        Object *k = byId(("k" + std::to_string(pick(5))).c_str());
        auto *re = static_cast<RendElemCheck *>(k->re);
        if (pick(3))
        {
          const float sizes[] = {0, 12, 24};
          PictureDescLight &pic = pick(2) ? re->bgPic : re->fgPic;
          pic.size = Point2{sizes[pick(3)], sizes[pick(3)]};
          re->onTexSizeChange();
          scene->markChanged();
        }
        else
        {
          k->props.setProp(PROPID_TEXT, pick(2) ? "a longer caption" : "ok");
          k->markChanged();
        }
        break;
      }
      case 15:
        // A bar takes a new value: the fill changes, nothing laid out does.
        set_value_int(byId(("b" + std::to_string(pick(4))).c_str()), pick(120));
        break;
      case 16:
      {
        // A bar resized, or the row of bars narrowed or widened.
        Object *o = pick(2) ? byId(("b" + std::to_string(pick(4))).c_str()) : byId("bars");
        o->props.setProp(PROPID_WIDTH, pick(2) ? "90" : "300");
        o->markChanged();
        break;
      }
      default:
        break; // time passes
    }
    const float dts[] = {0.005f, 0.02f, 0.05f, 0.3f};
    frame(dts[pick(4)]);
  }

  std::vector<std::string> run(bool reuse, uint32_t seed, uint32_t &reused)
  {
    scene->setLayoutReuse(reuse);
    // The script changes the rule; each run starts from the same one.
    nextRule->props.setProp(PROPID_WIDTH, "12");
    now() = 1000;
    load(markup().c_str());
    frame();
    // What loading says depends on what ran before; the steps' messages count.
    msgs.list.clear();
    std::vector<std::string> states{state()};
    std::mt19937 rng(seed);
    const uint32_t before = scene->getLayoutReuseCount();
    for (int i = 0; i < 150; i++)
    {
      step(rng);
      states.push_back(state());
    }
    reused = scene->getLayoutReuseCount() - before;
    scene->delObjectChilds(scene->getRoot());
    return states;
  }
};
} // namespace

TEST_F(BhvLayoutReuse, IdleSpinnersAndClosedDropBoxesLayOutAsTheWholePass)
{
  for (uint32_t seed : {1u, 2u, 3u, 4u})
  {
    SCOPED_TRACE(seed);
    uint32_t reused = 0, unused = 0;
    const std::vector<std::string> fast = run(true, seed, reused);
    const std::vector<std::string> whole = run(false, seed, unused);
    ASSERT_EQ(fast.size(), whole.size());
    for (size_t i = 0; i < fast.size(); i++) ASSERT_EQ(fast[i], whole[i]) << "step " << i;
    // Meaningful only if the spinners and boxes were reused.
    EXPECT_GT(reused, 1000u);
    EXPECT_EQ(unused, 0u);
  }
}

// Check boxes nothing touched keep their last results while a sibling
// changes; a picture that arrives behind the marks is measured at the next pass.
TEST_F(BhvLayoutReuse, UntouchedCheckBoxesAreMeasuredOnlyWhenTheirPicturesChange)
{
  scene->setLayoutReuse(true);
  load("row { id=row; flow=horizontal; width=\"400\"; height=\"40\";\n"
       "  check { id=a; re-type=check; text=\"xx\" }\n  check { id=b; re-type=check; text=\"xxxx\" }\n"
       "  box { id=grow; size=\"10,10\" }\n}\n");
  // The frame after loading settles what the load left to lay out again.
  scene->markChanged();
  frame();
  Object *grow = byId("grow");
  const IPoint2 was = byId("a")->re->size;
  for (const char *size : {"20,10", "10,10"})
  {
    grow->props.setProp(PROPID_SIZE, size);
    grow->markChanged();
    const uint32_t before = scene->getLayoutReuseCount();
    frame();
    // Both boxes, in both passes.
    EXPECT_GE(scene->getLayoutReuseCount() - before, 4u) << size;
  }
  auto *re = static_cast<RendElemCheck *>(byId("a")->re);
  re->bgPic.size = Point2{24, 24};
  re->onTexSizeChange();
  scene->markChanged();
  frame();
  EXPECT_EQ(re->size.x, was.x + 24);
  EXPECT_EQ(re->size.y, was.y > 24 ? was.y : 24);
}

// Bars and check-behaviour boxes nothing touched keep their last results
// while a sibling changes.
TEST_F(BhvLayoutReuse, UntouchedBarsAndCheckBehavioursKeepTheirResults)
{
  scene->setLayoutReuse(true);
  load("row { id=row; flow=horizontal; width=\"400\"; height=\"40\";\n"
       "  bar { id=a; behaviour=progress; re-type=progress; size=\"80,10\"; value=\"20\" }\n"
       "  bar { id=b; behaviour=progress; re-type=progress; size=\"10,30\"; flow=vertical; }\n"
       "  check { id=c; behaviour=check; re-type=check; text=\"xx\"; size=\"40,16\" }\n"
       "  box { id=grow; size=\"10,10\" }\n}\n");
  scene->markChanged();
  frame();
  Object *grow = byId("grow");
  for (const char *size : {"20,10", "10,10"})
  {
    grow->props.setProp(PROPID_SIZE, size);
    grow->markChanged();
    const uint32_t before = scene->getLayoutReuseCount();
    frame();
    // The three, in both passes.
    EXPECT_GE(scene->getLayoutReuseCount() - before, 6u) << size;
    EXPECT_EQ(byId("c")->re->pos.x, byId("b")->re->pos.x + 10);
  }
}
