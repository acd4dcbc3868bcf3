// The spinner list box on markup scenes: button placement, the slide on a
// driven clock with its circular short way, wheel, shortcuts, commands, and
// options added and removed around the selection.
#include "stdBhvEnv.h"

#include <zaGUI/controlUtils.h>

#include <stdint.h>

#include "spinnerListBoxBhv.h"

using namespace zagui;

namespace
{
// Drives the spinner list box through markup scenes: make() builds n options, runs a first frame
// so that the buttons are placed, and leaves the spinner in s. The tests then change the selection
// by clicks, wheel, shortcuts or commands, and step the clock with frame() until the slide ends.
// Selection, strip offset and wrap state are read from s->stProps and button places from their pos
// text, while host.take() yields the events told since the last call. The behaviour is one global
// object, so its slide counter is checked to return to zero.
class Spinner : public bhvtest::BhvTest
{
protected:
  void SetUp() override
  {
    BhvTest::SetUp();
    host.dataIsObject = true;
    // The expected places depend on this size: in a spinner 20 high, a button 10 high sits at (20
    // - 10) / 2 = 5.
    ASSERT_TRUE(scene->loadCssText("button { width: 10; height: 10; }", nullptr));
  }
  // A spinner of n options 40 x 20 (20 x 40 when vertical) with extra properties.
  void make(int n, const std::string &extra, bool vertical = false)
  {
    std::string m = "spin { id=s; behaviour=spinnerListBoxBhv; position=absolute; pos=\"10,10\"; ";
    m = "spin { id=s; behaviour=spinnerListBox; position=absolute; pos=\"10,10\"; ";
    m += vertical ? "size=\"20,200\"; flow=vertical; " : "size=\"200,20\"; flow=horizontal; ";
    m += extra + "\n";
    for (int i = 0; i < n; i++)
      m += "  opt { id=o" + std::to_string(i) + "; text=\"t" + std::to_string(i) + "\"; size=\"" +
           (vertical ? "20,40" : "40,20") + "\" }\n";
    m += "}";
    load(m.c_str());
    s = byId("s");
    ASSERT_TRUE(s && s->re);
    frame();
  }
  std::string posOf(Object *b) const
  {
    const char *p = b ? b->props.getProp(PROPID_POS) : nullptr;
    return p ? p : "-";
  }
  int itemSel() const { return (int)s->stProps.getProp(PROPID_ITEM_SEL, -1); }
  long num(int id) const { return s->stProps.getProp(id, 0); }
  bool sliding() const { return s->stProps.pathBits & SpinnerListBoxBhv::SLIDING; }
  // Frames of 20 ms until the slide ends (at most two seconds).
  int settle()
  {
    int frames = 0;
    while (sliding() && frames < 100)
    {
      frame(0.02f);
      frames++;
    }
    return frames;
  }
  int combo(const char *text) { return ObjScene::getOneShortcutInGroup(scene->regShortcut(text)); }
  static bool disabled(Object *b) { return b->stProps.testBits(ObjStProps::BIT_DISABLED); }
  // The centre of option i along the axis, relative to the spinner.
  int centre(int i, bool vertical = false) const
  {
    const IRenderElem *re = s->child[i]->re;
    return vertical ? re->pos.y - s->re->pos.y + re->size.y / 2 : re->pos.x - s->re->pos.x + re->size.x / 2;
  }
  SpinnerListBoxBhv &bhv = spinnerListBoxBhv_obj;
  Object *s = nullptr;
};
} // namespace

TEST_F(Spinner, ButtonsSitByAlignmentAndOrientation)
{
  struct Row
  {
    bool vertical;
    const char *align, *next, *prev;
  };
  // Along the axis, two buttons of 10 and an option of 40 take 60 of the 200. Centred, they start
  // at (200 - 60) / 2 = 70, and prev follows at 70 + 10 + 40 = 120. At the far end they start at
  // 140. An alignment of the other axis puts both buttons at (200 - 10) / 2 = 95.
  const Row rows[] = {
      {false, nullptr, "70,5", "120,5"},  {false, "center", "70,5", "120,5"}, {false, "left", "0,5", "50,5"},
      {false, "right", "140,5", "190,5"}, {false, "top", "95,5", "95,5"},     {true, nullptr, "5,70", "5,120"},
      {true, "top", "5,0", "5,50"},       {true, "bottom", "5,140", "5,190"}, {true, "left", "5,95", "5,95"},
  };
  for (const Row &r : rows)
  {
    msgs.list.clear();
    make(3, r.align ? std::string("optionAlign=\"") + r.align + "\";" : "", r.vertical);
    SCOPED_TRACE(std::string(r.vertical ? "vertical " : "horizontal ") + (r.align ? r.align : "none"));
    EXPECT_EQ(posOf(bhv.nextButton(s)), r.next);
    EXPECT_EQ(posOf(bhv.prevButton(s)), r.prev);
    // A row with equal places is one whose alignment does not fit the flow, and the message is
    // expected for just those rows.
    const bool bad = r.align && !strcmp(r.next, r.prev);
    const std::string msg = std::string("2:behaviour: 'spinnerListBox' invalid optionAlign=") + (r.align ? r.align : "") +
                            " for object id='s' with flow=" + (r.vertical ? "vertical" : "horizontal");
    EXPECT_EQ(msgs.has(msg), bad);
    EXPECT_EQ(itemSel(), 0) << "option 0 when none is marked";
    EXPECT_FALSE(s->child[0]->props.getProp(PROPID_SELECTED)) << "and left unmarked";
    EXPECT_EQ(num(bhv.itemsOffsetId), centre(0, r.vertical)) << "the first option in the middle";
    // next leads to lower indexes and prev to higher ones, so at option 0 of a strip that is not
    // circular next has nowhere to go.
    EXPECT_TRUE(disabled(bhv.nextButton(s)));
    EXPECT_FALSE(disabled(bhv.prevButton(s)));
  }
  EXPECT_EQ(host.take(), std::vector<std::string>{}) << "the first layout tells nothing";
}

TEST_F(Spinner, CircularWrapTakesTheShortWayAndEndsStraight)
{
  make(5, "circular=\"yes\"; slideTime=\"100\";");
  set_value_int(s, 4);
  settle();
  // Drops the events of moving to option 4, so that the check after the click sees the click
  // alone.
  host.take();
  ASSERT_EQ(itemSel(), 4);
  EXPECT_FALSE(disabled(bhv.nextButton(s)));
  EXPECT_FALSE(disabled(bhv.prevButton(s)));
  const int from = num(bhv.itemsOffsetId);

  // "prev" past the last option wraps to the first.
  EXPECT_EQ(bhv.receiveEvent(s, EVENT_CLICK, bhv.prevButton(s), nullptr, INITIALIZER_INPUT), 10);
  EXPECT_EQ(itemSel(), 0);
  EXPECT_EQ(host.take(), std::vector<std::string>{"3 s o0"});
  EXPECT_TRUE(sliding());
  bool wrapped = false, monotonic = true;
  int last = from;
  // While circularId is above zero the offset may not fall, since a fall would mean that the strip
  // runs back over the options between the last and the first. The check is off once circularId is
  // zero, when the offset may drop to the first option's place.
  while (sliding())
  {
    frame(0.02f);
    wrapped |= num(bhv.circularId) != 0;
    if (num(bhv.circularId) > 0 && num(bhv.itemsOffsetId) < last) monotonic = false;
    last = num(bhv.itemsOffsetId);
    if (host.events.size() > 10) break;
  }
  EXPECT_TRUE(wrapped) << "the strip went round";
  EXPECT_TRUE(monotonic) << "onwards, not back across the strip";
  EXPECT_EQ(num(bhv.circularId), 0);
  EXPECT_EQ(num(bhv.itemsOffsetId), centre(0)) << "the first option in the middle";
  EXPECT_EQ(SpinnerListBoxBhv::activeSlides, 0);
  // The first layout places the buttons through a second pass, which the scene notes.
  for (const std::string &e : errors()) EXPECT_EQ(e, "1:recalc() marked scene changed, do applyCss() and recalc() again");
}

TEST_F(Spinner, SlideTimeZeroAndNegativeMoveAtTheFirstStep)
{
  for (const char *t : {"", "slideTime=\"0\";", "slideTime=\"-5\";"})
  {
    SCOPED_TRACE(t);
    msgs.list.clear();
    make(3, t);
    set_value_int(s, 2);
    // Even without a slide time the set call only starts a slide; the offset is moved by the next
    // frame, so settle() counts exactly one.
    EXPECT_TRUE(sliding()) << "through the timer";
    EXPECT_EQ(settle(), 1);
    EXPECT_EQ(num(bhv.itemsOffsetId), centre(2));
    EXPECT_EQ(msgs.has("2:behaviour: 'spinnerListBox': slide-time < 0!"), *t && strchr(t, '-') != nullptr);
    EXPECT_EQ(SpinnerListBoxBhv::activeSlides, 0);
  }
}

// Buttons that move every step and buttons that stay put for many steps (a
// slow slide between options of unlike widths): after each frame both stand
// where their position text puts them, and the slide ends at the new place.
TEST_F(Spinner, ButtonsFollowTheirPlaceThroughFastAndSlowSlides)
{
  for (const char *slide : {"100", "4000"})
  {
    SCOPED_TRACE(slide);
    std::string m = std::string("spin { id=s; behaviour=spinnerListBox; position=absolute; pos=\"10,10\"; size=\"200,20\"; "
                                "flow=horizontal; slideTime=\"") +
                    slide + "\";\n";
    for (int i = 0; i < 3; i++)
      m += "  opt { id=o" + std::to_string(i) + "; text=\"t\"; size=\"" + std::to_string(30 + 30 * i) + ",20\" }\n";
    load((m + "}").c_str());
    s = byId("s");
    ASSERT_TRUE(s && s->re);
    frame();
    const std::string next_from = posOf(bhv.nextButton(s));
    set_value_int(s, 2);
    // Compares the drawn position with the pos text, taken relative to the spinner. The two would
    // differ if a step wrote new text without moving the render element.
    auto placed = [&](Object *b)
    {
      int x = 0, y = 0;
      EXPECT_EQ(sscanf(posOf(b).c_str(), "%d,%d", &x, &y), 2);
      return b->re->pos == IPoint2{s->re->pos.x + x, s->re->pos.y + y};
    };
    bool moved = false, stayed = false;
    // 300 frames of 20 ms are six seconds, which covers the 4000 ms slide and bounds the loop if a
    // slide does not end.
    for (int f = 0; f < 300 && sliding(); f++)
    {
      const std::string before = posOf(bhv.nextButton(s));
      frame(0.02f);
      (before == posOf(bhv.nextButton(s)) ? stayed : moved) = true;
      ASSERT_TRUE(placed(bhv.nextButton(s)) && placed(bhv.prevButton(s))) << "frame " << f;
    }
    EXPECT_FALSE(sliding());
    EXPECT_TRUE(moved);
    if (slide[1] != '0')
    {
      EXPECT_TRUE(stayed) << "a slow slide leaves the buttons in place for some steps";
    }
    EXPECT_NE(posOf(bhv.nextButton(s)), next_from);
    // Option 2 is 30 + 30 * 2 = 90 wide. With both buttons that takes 110 of the 200, and half of
    // the remaining 90 is 45. For option 0, 30 wide, the same sum gives 75.
    EXPECT_EQ(posOf(bhv.nextButton(s)), "45,5") << "centred about the widest option";
    EXPECT_EQ(num(bhv.itemsOffsetId), centre(2));
  }
}

// The buttons' place is written as setPropInt2 writes it, and a text already
// there is no change.
TEST_F(Spinner, ButtonPlaceTextAsTheIntegerPairWriter)
{
  Object *a = add(), *b = add();
  // Each pair is compared with the text left by the one before, so the order matters. The second
  // {10, 5} must report no change, and {10, 50} must report one although "10,5" is the beginning
  // of "10,50". The two integer limits give the longest text.
  const int pairs[][2] = {{0, 0}, {7, -3}, {-45, 120}, {INT32_MIN, INT32_MAX}, {10, 5}, {10, 5}, {10, 50}, {1, 50}, {-1, -1}};
  for (const auto &p : pairs)
  {
    SCOPED_TRACE(std::to_string(p[0]) + "," + std::to_string(p[1]));
    const bool want = a->props.setPropInt2(PROPID_POS, p[0], p[1]);
    EXPECT_EQ(SpinnerListBoxBhv::placeButton(b, p[0], p[1]), want);
    EXPECT_STREQ(b->props.getProp(PROPID_POS), a->props.getProp(PROPID_POS));
  }
}

TEST_F(Spinner, ButtonsAtTheEndsAndWithoutOptions)
{
  make(0, "circular=\"yes\";");
  EXPECT_TRUE(disabled(bhv.nextButton(s)));
  EXPECT_TRUE(disabled(bhv.prevButton(s)));
  EXPECT_EQ(itemSel(), -1);
  EXPECT_EQ(num(bhv.itemsOffsetId), 0);
  // A start value other than -1 shows that the query writes its result when there is no option.
  int v = 5;
  EXPECT_TRUE(get_value_int(s, v));
  EXPECT_EQ(v, -1);
  EXPECT_EQ(bhv.receiveEvent(s, EVENT_CLICK, bhv.prevButton(s), nullptr, INITIALIZER_INPUT), 0);

  // With a single option there is nowhere to go round to, so circular does not keep the buttons
  // enabled.
  make(1, "circular=\"yes\";");
  EXPECT_TRUE(disabled(bhv.nextButton(s)));
  EXPECT_TRUE(disabled(bhv.prevButton(s)));

  // A slide over a strip that an insertion ends with all options drawn only while it runs.
  make(3, "slideTime=\"100\";");
  set_value_int(s, 2);
  EXPECT_FALSE(disabled(bhv.nextButton(s)));
  EXPECT_TRUE(disabled(bhv.prevButton(s))) << "the last option, not circular";
  settle();
  const int right = combo("Right");
  ASSERT_GE(right, 0);
  // Right belongs to prev, the button on the right of the options. It is disabled at the last
  // option, and the key is answered without setting the pressed bit checked below.
  EXPECT_EQ(bhv.processShortcut(s, right, true), 2) << "a disabled button answers 2";
  EXPECT_FALSE(bhv.prevButton(s)->stProps.pathBits & 0x40000000u) << "nothing pressed";
}

TEST_F(Spinner, WheelAndShortcuts)
{
  make(3, "");
  host.take();
  // true turns the wheel towards lower indexes. At option 0 the step is held at the end, yet it is
  // answered like a real one.
  EXPECT_EQ(bhv.mouseWheel(s, 0, 0, true, 0), 6);
  EXPECT_EQ(itemSel(), 0) << "option 0 stays";
  EXPECT_EQ(host.take(), std::vector<std::string>{"3 s o0"}) << "and is told again";
  EXPECT_EQ(bhv.mouseWheel(s, 0, 0, false, 0), 6);
  EXPECT_EQ(itemSel(), 1);
  EXPECT_STREQ(s->child[1]->props.getProp(PROPID_SELECTED), "yes");
  EXPECT_FALSE(s->child[0]->props.getProp(PROPID_SELECTED));
  host.take();

  // Arrow keys press the button while held and step on the release.
  EXPECT_EQ(bhv.processShortcut(s, combo("Up"), true), 0) << "up is vertical";
  const int left = combo("Left");
  // The press sets the pressed bit on next and leaves the selection alone; the release takes the
  // step from 1 to 0. A press without its release therefore selects nothing.
  EXPECT_EQ(bhv.processShortcut(s, left, true), 10);
  EXPECT_TRUE(bhv.nextButton(s)->stProps.pathBits & 0x40000000u);
  EXPECT_EQ(itemSel(), 1);
  EXPECT_EQ(bhv.processShortcut(s, left, false), 10);
  EXPECT_EQ(itemSel(), 0);
  EXPECT_EQ(host.take(), (std::vector<std::string>{"18 s null", "3 s o0"})) << "a pushed button moves the focus";
  const int end = combo("End"), home = combo("Home");
  // End and Home act on the press and not on the release, unlike the arrows.
  EXPECT_EQ(bhv.processShortcut(s, end, true), 10);
  EXPECT_EQ(itemSel(), 2);
  EXPECT_EQ(bhv.processShortcut(s, end, false), 0) << "already there";
  EXPECT_EQ(bhv.processShortcut(s, home, true), 10);
  EXPECT_EQ(itemSel(), 0);
  settle();

  make(3, "disable_wheel=\"yes\";", true);
  host.take();
  EXPECT_EQ(bhv.mouseWheel(s, 0, 0, false, 0), 0);
  EXPECT_EQ(itemSel(), 0);
  EXPECT_EQ(bhv.processShortcut(s, combo("Left"), true), 0) << "left is horizontal";
  EXPECT_EQ(bhv.processShortcut(s, combo("Down"), true), 10);
  EXPECT_EQ(bhv.processShortcut(s, combo("Down"), false), 10);
  EXPECT_EQ(itemSel(), 1);
  EXPECT_EQ(host.take(), (std::vector<std::string>{"18 s null", "3 s o1"}));
}

TEST_F(Spinner, PointerReachesTheButtons)
{
  make(3, "");
  host.take();
  Object *prev = bhv.prevButton(s);
  ASSERT_TRUE(prev->re);
  // Two pixels in from the corner lies within the 10 x 10 button. The focus goes to the spinner
  // and not to the button.
  click(prev->re->pos.x + 2, prev->re->pos.y + 2);
  EXPECT_EQ(itemSel(), 1);
  EXPECT_EQ(host.take(), (std::vector<std::string>{"18 s null", "3 s o1"})) << "a pushed button moves the focus";
  EXPECT_EQ(scene->getFocused(), s);
}

TEST_F(Spinner, Commands)
{
  make(3, "");
  host.take();
  set_value_int(s, 2);
  EXPECT_EQ(itemSel(), 2);
  // A change made by a command is told with "internal" at the end, which sets it apart from a step
  // made by input.
  EXPECT_EQ(host.take(), std::vector<std::string>{"3 s o2 internal"});
  set_value_int(s, 2);
  EXPECT_STREQ(s->child[2]->props.getProp(PROPID_SELECTED), "yes") << "the same index keeps its mark";
  // The text is matched without regard to case: "T1" finds the option "t1".
  set_value_str(s, "T1");
  EXPECT_EQ(itemSel(), 1);
  const char *v = nullptr;
  EXPECT_TRUE(get_value_str(s, v));
  EXPECT_STREQ(v, "t1") << "the text stands for the value";
  msgs.list.clear();
  // Valid indexes are 0 to 2. One past the end is reported and the selection stays at 1.
  set_value_int(s, 3);
  EXPECT_EQ(itemSel(), 1);
  EXPECT_EQ(errors(), std::vector<std::string>{"1:behaviour: 'spinnerListBox' error in index of children"});
  settle();

  bool mark = true;
  EXPECT_TRUE(send_cmd_to_bhv(s, BHVCMD_MARK_CHANGED, CMDTYPE_BOOL, &mark));
  EXPECT_FALSE(mark) << "at rest the selected option is marked in its place";
  set_value_int(s, 0);
  // The answer before left false here, so the flag is set again. During a slide the command must
  // not turn it to false.
  mark = true;
  EXPECT_TRUE(send_cmd_to_bhv(s, BHVCMD_MARK_CHANGED, CMDTYPE_BOOL, &mark));
  EXPECT_TRUE(mark) << "while sliding";
  settle();

  checkModalCommand(s, {bhv.nextButton(s), bhv.prevButton(s)});
  int on = 0;
  EXPECT_FALSE(send_cmd_to_bhv(s, BHVCMD_GET_CHILD, CMDTYPE_INT, &on));
  EXPECT_EQ(errors(), std::vector<std::string>{"1:behaviour: 'spinnerListBox' unsupported cmd: 4, type: 1"});
}

TEST_F(Spinner, OptionsAroundTheSelection)
{
  make(3, "");
  set_value_int(s, 1);
  settle();
  host.take();
  // Builds an option without inserting it. The selected mark has to be set before addObject,
  // because the spinner takes over a marked option during the insertion, before a frame has run.
  auto option = [&](const char *id, bool selected)
  {
    Object *c = scene->createObject(s, -1, -1);
    c->props.setProp(PROPID_ID, id);
    c->finalProps.setProp(PROPID_ID, id);
    c->props.setProp(PROPID_SIZE, "40,20");
    if (selected) c->props.setProp(PROPID_SELECTED, "yes");
    return c;
  };
  // The insertion at 0 pushes o1 from index 1 to 2, so the stored index must grow by one to stay
  // on it.
  scene->addObject(s, option("before", false), 0);
  EXPECT_EQ(itemSel(), 2) << "the selection stays on its option";
  EXPECT_EQ(id(s->child[2]), "o1");
  frame();
  EXPECT_EQ(host.take(), std::vector<std::string>{"3 s o1 internal"}) << "the next layout re-slides at once";
  EXPECT_FALSE(sliding());

  // The new option takes index 2 and pushes o1 to 3. The stored index keeps its number but now
  // stands for another option, so the mark has to move from o1 as well.
  scene->addObject(s, option("marked", true), 2);
  EXPECT_EQ(itemSel(), 2);
  EXPECT_EQ(id(s->child[2]), "marked");
  EXPECT_FALSE(s->child[3]->props.getProp(PROPID_SELECTED)) << "the old selection loses its mark";
  frame();
  host.take();

  // Removing below the selection, then the selection itself.
  scene->delObject(s, 0);
  EXPECT_EQ(itemSel(), 1);
  EXPECT_EQ(id(s->child[1]), "marked");
  // The strip is o0, marked, o1, o2 here. When the selection goes, the option before it takes
  // over; at index 0 there is none before, so the one that moves into its place does.
  scene->delObject(s, 1);
  EXPECT_EQ(itemSel(), 0) << "the option before it";
  EXPECT_STREQ(s->child[0]->props.getProp(PROPID_SELECTED), "yes");
  EXPECT_EQ(id(s->child[0]), "o0");
  scene->delObject(s, 0);
  EXPECT_EQ(itemSel(), 0) << "the first goes: the next one";
  EXPECT_EQ(id(s->child[0]), "o1");
  EXPECT_STREQ(s->child[0]->props.getProp(PROPID_SELECTED), "yes");
  while (s->child.size() > 1) scene->delObject(s, 1);
  scene->delObject(s, 0);
  EXPECT_EQ(itemSel(), -1) << "the only option goes";
  frame();
  msgs.list.clear();
  // The spinner has no options left, so index 4 names none of them. The call still returns true,
  // and the behaviour reports the index.
  EXPECT_TRUE(scene->delObject(s, 4));
  EXPECT_EQ(errors(), std::vector<std::string>{"1:behaviour: 'spinnerListBox' error in removing children index"});
}

// A slow slide moves under a pixel most frames, and such steps ask for no
// pass: each frame must still show what a scene laid out at every step shows.
TEST_F(Spinner, StepsThatMoveNothingLeaveTheFrameAsAPassWould)
{
  for (const char *extra : {"slideTime=\"6000\";", "circular=\"yes\"; slideTime=\"6000\";"})
  {
    SCOPED_TRACE(extra);
    // What the draw and the pass read, frame by frame; with_pass marks the scene at each.
    auto run = [&](bool with_pass, int &idle, std::vector<long> &seen)
    {
      // Options of different widths: the buttons move with the slide too.
      std::string m = std::string("spin { id=s; behaviour=spinnerListBox; position=absolute; pos=\"10,10\"; size=\"300,20\"; "
                                  "flow=horizontal; ") +
                      extra + "\n";
      for (int i = 0; i < 4; i++)
        m += "  opt { id=o" + std::to_string(i) + "; text=\"t\"; size=\"" + std::to_string(20 + 20 * i) + ",20\" }\n";
      load((m + "}").c_str());
      s = byId("s");
      ASSERT_TRUE(s && s->re);
      frame();
      const int from = bhv.nextButton(s)->re->pos.x;
      // With circular set, option 3 lies one step back from option 0 across the end of the strip,
      // so the second case covers a slow wrap.
      set_value_int(s, 3);
      idle = 0;
      // 6000 ms at 20 ms a frame is 300 steps, and 400 leaves room while still ending the loop.
      for (int f = 0; f < 400 && sliding(); f++)
      {
        // The frame is run in its parts because the changed flag has to be read after the slide
        // step and before beforeRender. A step that leaves the flag clear is counted as idle;
        // with_pass then marks the scene so that the pass runs anyway.
        scene->act(0.02f);
        idle += scene->isChanged() ? 0 : 1;
        if (with_pass) scene->markChanged();
        scene->beforeRender();
        scene->render();
        seen.insert(seen.end(), {num(bhv.itemsPosId), num(bhv.itemsOffsetId), num(bhv.circularId), (long)sliding()});
        for (Object *b : {bhv.nextButton(s), bhv.prevButton(s)}) seen.insert(seen.end(), {b->re->pos.x, b->re->pos.y});
        for (Object *c : s->child) seen.insert(seen.end(), {c->re->pos.x, c->re->size.x});
      }
      EXPECT_FALSE(sliding());
      // The comparison says little about buttons that stand still, so they must have moved during
      // the slide.
      EXPECT_NE(bhv.nextButton(s)->re->pos.x, from) << "the buttons moved";
    };
    int idle = 0, idle_marked = 0;
    std::vector<long> alone, laid;
    run(false, idle, alone);
    run(true, idle_marked, laid);
    // Only the run without forced passes counts here. If each step marked the scene, both runs
    // would do the same work and their agreement would prove nothing.
    EXPECT_GT(idle, 10) << "most steps ask for no pass";
    // Equal vectors also have equal length, so both slides ended after the same number of frames.
    EXPECT_EQ(alone, laid);
  }
}
