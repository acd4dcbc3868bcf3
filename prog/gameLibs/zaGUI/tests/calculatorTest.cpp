// The size and position calculator: the expression language against one
// fixed parent and child, the caches, and the rebuild after a pool rebuild.
#include "guiTestEnv.h"

#include "calculator.h"

#include <testSupport/assertRecorder.h>
#include <testSupport/logRecorder.h>

#include <string.h>
#include <random>
#include <string>
#include <vector>

using namespace zagui;

namespace
{
// Parent P at (100, 50), 400x300, paddings 10/5/15/20, margins 2/3/4/5 (box
// 406x308), springs 70 and 30; child O 80x40 with margins 1/2/3/4 (box
// 84x46) and paddings 6/7/8/9. For O without `position`: pw = 400 - 25 - 4 =
// 371, ph = 300 - 25 - 6 = 269; with "absolute": 400 and 300.
class CalcTest : public guitest::GuiTest
{
protected:
  // Only the root, P and O get elements here; the springs go straight into P's stProps, where fw
  // and fh read them. The numbers in the tests below are worked out from these boxes, so changing
  // one moves many expected values.
  void SetUp() override
  {
    GuiTest::SetUp();
    // O's grandparent is this root with zero margins, which is why p.p.width gives the plain 1280.
    guitest::give_elem(scene->getRoot(), 0, 0, 1280, 720);
    parent = add();
    IRenderElem *p = guitest::give_elem(parent, 100, 50, 400, 300);
    // The four numbers run left, top, right, bottom: the horizontal paddings are 10 + 15 = 25 and
    // the vertical ones 5 + 20 = 25.
    p->padding = {10, 5, 15, 20};
    p->margin = {2, 3, 4, 5};
    parent->stProps.setProp(PROPID_WIDTH_SPRING, 70);
    parent->stProps.setProp(PROPID_HEIGHT_SPRING, 30);
    obj = add(parent);
    IRenderElem *o = guitest::give_elem(obj, 120, 60, 80, 40);
    o->margin = {1, 2, 3, 4};
    o->padding = {6, 7, 8, 9};
    // A constant takes part as one value, not as pasted text: -@c is -(10+20) = -30, where pasting
    // would give -10+20 = 10.
    scene->addConstant("c", "10+20");
  }
  Calculator &calc() { return *scene->getCalculator(); }
  // The calculator checks that a text pointer belongs to the scene's string table, so literals
  // pass through here before they are parsed.
  const char *intern(const char *s) { return scene->getStrTable()->internStr(s); }

  Object *parent = nullptr, *obj = nullptr;
};

// One row of the expression table. A row can expect both a value and a failed check, because a
// failing text still yields something to evaluate.
struct CalcCase
{
  const char *text;
  int position; // 0 none, 2 absolute
  // The number of values is checked as well as their contents; there are at most four.
  std::vector<float> values;
  bool fails;
  const char *logged; // the text logged as an unrecognised token, or null
};

// Each row runs as its own test with a fresh fixture, so a position or cached text from one row
// can't reach the next.
class CalcTable : public CalcTest, public ::testing::WithParamInterface<CalcCase>
{
};

// Compiles the text once, evaluates each value against O, then compares the failed checks and the
// logged token with what the row expects.
TEST_P(CalcTable, CompilesAndEvaluates)
{
  const CalcCase &c = GetParam();
  // For 0 the property is left unset instead of being written as 0.
  if (c.position) obj->stProps.setProp(PROPID_POSITION, c.position);
  // Both recorders must exist before the parse, since that is when errors in the text are
  // reported.
  testsupport::AssertRecorder asserts;
  testsupport::LogRecorder log({LOGLEVEL_DEBUG});
  const int *idx = calc().parseStrToCoefs(intern(c.text));
  // The index list ends at a negative index or after four entries, so the bound of 4 has to be
  // tested before idx[n] is read.
  int n = 0;
  while (n < 4 && idx[n] >= 0) n++;
  // This must stop the test on a mismatch, as the loop below uses n to index c.values.
  ASSERT_EQ(n, (int)c.values.size()) << c.text;
  for (int i = 0; i < n; i++) EXPECT_FLOAT_EQ(calc().getCoefs(idx[i])->calcMore(obj), c.values[i]) << c.text << " value " << i;
  EXPECT_EQ(!asserts.empty(), c.fails) << c.text;
  if (c.fails)
  {
    EXPECT_EQ(asserts.entries()[0].msg, std::string("error parsing <") + c.text + ">, start=0");
  }
  bool seen = false;
  for (const auto &l : log.lines())
    if (c.logged && l.text == std::string("<") + c.logged + ">") seen = true;
  EXPECT_EQ(seen, c.logged != nullptr) << c.text;
}

// Less obvious rows: $min and $max take the whole rest as their right side, so "1 $min 5 + 3" is
// min(1, 8) = 1. Neighbouring numbers multiply, so "10 20" is 200. A product of two sizes or a
// division by zero fails and keeps the left operand. "height" reads h, then chokes on "eight". An
// empty field between commas counts as 0, but a trailing comma adds no value. In a sum p.width is
// P's box, 406 + 6 = 412, while alone it is the room, 371.
INSTANTIATE_TEST_SUITE_P(
    Expressions, CalcTable,
    ::testing::Values(CalcCase{"pw-w", 2, {316}, false, nullptr}, CalcCase{"pw-w", 0, {287}, false, nullptr},
                      CalcCase{"50%", 0, {0.5f}, false, nullptr}, CalcCase{"50%pw", 0, {185.5f}, false, nullptr},
                      CalcCase{"0.5pw", 0, {185.5f}, false, nullptr}, CalcCase{"2pw", 0, {742}, false, nullptr},
                      CalcCase{"1 $min 5 + 3", 0, {1}, false, nullptr}, CalcCase{"1 $max 5 + 3", 0, {8}, false, nullptr},
                      CalcCase{"$max 5", 0, {0}, true, "$max 5"}, CalcCase{"-(10+20)", 0, {-30}, false, nullptr},
                      CalcCase{"-@c", 0, {-30}, false, nullptr}, CalcCase{"@undefined+4", 0, {4}, false, nullptr},
                      CalcCase{"pw*ph", 0, {371}, true, nullptr}, CalcCase{"10/0", 0, {10}, true, nullptr},
                      CalcCase{"10\\3", 0, {3}, false, nullptr}, CalcCase{"pw\\2", 0, {371}, true, nullptr},
                      CalcCase{"pw/2", 0, {185.5f}, false, nullptr}, CalcCase{"1+2*3-4/2", 0, {5}, false, nullptr},
                      CalcCase{"padding.left+p.width", 0, {412}, false, nullptr},
                      CalcCase{"p.width+padding.left", 0, {412}, false, nullptr}, CalcCase{"p.width", 0, {371}, false, nullptr},
                      CalcCase{"p.height", 0, {269}, false, nullptr}, CalcCase{"p.pos.x", 0, {100}, false, nullptr},
                      CalcCase{"p.p.width", 0, {1280}, false, nullptr},
                      CalcCase{"margin.x-p.padding.y", 0, {-21}, false, nullptr}, CalcCase{"fw+fh", 0, {100}, false, nullptr},
                      CalcCase{"sw-sh", 0, {560}, false, nullptr}, CalcCase{"#FF00FF00", 0, {4278255360.f}, false, nullptr},
                      CalcCase{"-#10", 0, {-16}, false, nullptr}, CalcCase{"1,2,3,4,5", 0, {1, 2, 3, 4}, false, nullptr},
                      CalcCase{"1,,3", 0, {1, 0, 3}, false, nullptr}, CalcCase{"1,", 0, {1}, false, nullptr},
                      CalcCase{"", 0, {0}, false, nullptr}, CalcCase{"10 20", 0, {200}, false, nullptr},
                      CalcCase{"1e5", 0, {0}, true, "e5"}, CalcCase{"height", 0, {0}, true, "eight"},
                      CalcCase{"10)+5", 0, {10}, false, nullptr}, CalcCase{"1;(10+5", 0, {1, 15}, false, nullptr},
                      CalcCase{"(10,20", 0, {10, 20}, false, nullptr}));

TEST_F(CalcTest, LinearFormsAfterNormalisation)
{
  // A lone parent width is evaluated exactly as pw; own paddings keep a level.
  const Calculator::PpCoefs *pw = calc().getCoefs(calc().parseStrToCoefs(intern("p.width"))[0]);
  // Equality, not a bit test: no other flag may be set, so the lone p.width costs no walk through
  // the parent levels.
  EXPECT_EQ(pw->flags, (uint32_t)Calculator::PpCoefs::FLAG_PW);
  EXPECT_EQ(pw->levels, nullptr);
  const Calculator::PpCoefs *mix = calc().getCoefs(calc().parseStrToCoefs(intern("padding.left+p.width"))[0]);
  // Here p.width is not folded into pw, since FLAG_PW is absent. That is why the sum evaluates
  // with P's box of 406 and not with the room of 371.
  EXPECT_EQ(mix->flags, (uint32_t)(Calculator::PpCoefs::FLAG_LEVELS | Calculator::PpCoefs::FLAG_OWN_LEVEL));
  // Equal values share one index whatever their text.
  EXPECT_EQ(calc().parseStrToCoefs(intern("5+5"))[0], calc().parseStrToCoefs(intern("10"))[0]);
  // Both texts reduce to 0.5 times pw, so sharing works on the compiled form and not only on plain
  // constants.
  EXPECT_EQ(calc().parseStrToCoefs(intern("pw/2"))[0], calc().parseStrToCoefs(intern("50%pw"))[0]);
}

// A spring's size can change after its users were evaluated, so evaluation leaves a mark on the
// object for each axis it read.
TEST_F(CalcTest, SpringsMarkTheirUsers)
{
  Calculator::PpCoefs const *fw = calc().getCoefs(calc().parseStrToCoefs(intern("fw"))[0]);
  EXPECT_FLOAT_EQ(fw->calcMore(obj), 70);
  // Compiling knows no object, so the mark can only come from the calcMore call above; the order
  // of the two matters.
  EXPECT_TRUE(obj->stProps.testBits(ObjStProps::BIT_USES_SPRING_W));
  EXPECT_FALSE(obj->stProps.testBits(ObjStProps::BIT_USES_SPRING_H));
  // Without a parent the term is 0 and the scene must lay out again.
  scene->clearChanged();
  // The changed state was cleared just before, so isChanged below can only be true because of this
  // evaluation.
  Object *loose = scene->createPooledObject();
  EXPECT_FLOAT_EQ(fw->calcMore(loose), 0);
  EXPECT_TRUE(scene->isChanged());
  EXPECT_FLOAT_EQ(fw->calcMore(nullptr), 0);
}

// A missing second value, an empty text and a null text all read as 0 on the axes they leave out.
TEST_F(CalcTest, PointsAndDifferences)
{
  EXPECT_EQ(calc().strToIPoint2(intern("10,20"), obj), (IPoint2{10, 20}));
  EXPECT_EQ(calc().strToIPoint2(intern("10"), obj), (IPoint2{10, 0}));
  EXPECT_EQ(calc().strToIPoint2(intern(""), obj), (IPoint2{0, 0}));
  EXPECT_EQ(calc().strToIPoint2(nullptr, obj), (IPoint2{0, 0}));
  // Halves round upwards, not away from zero: 2.5 becomes 3 and -2.5 becomes -2.
  EXPECT_EQ(calc().strToIPoint2(intern("2.5,-2.5"), obj), (IPoint2{3, -2}));
  // pw-w is 371 - 84 = 287, less 10 is 277.
  EXPECT_EQ(calc().diffStrToInt(intern("pw-w"), intern("10"), obj), 277);
  // The x axis is (371 - 84) / 2 - 7 = 136.5, rounded to 137. The second text has no y value, so y
  // is (269 - 46) / 2 - 0 = 111.5, rounded to 112.
  EXPECT_EQ(calc().diffStrToIPoint2(intern("(pw-w)/2,(ph-h)/2"), intern("7"), obj), (IPoint2{137, 112}));
}

// sw is compiled into a plain constant, so a cached text would keep the old screen width unless
// the size change compiles it again.
TEST_F(CalcTest, RootSizeChangeRecompilesScreenTerms)
{
  const char *sw = intern("sw");
  EXPECT_FLOAT_EQ(calc().getCoefs(calc().parseStrToCoefs(sw)[0])->constant, 1280);
  struct Trace final : ObjScene::IErrorHandler
  {
    // The message type goes in front of the text, so one string comparison covers both.
    void onMessage(const char *text, ObjScene::MessageType t) override { got = std::to_string(t) + ":" + text; }
    std::string got;
  } trace;
  // The handler lives on this test's stack, so the scene has to let go of it before the test ends;
  // it is attached just around the size change.
  scene->setErrorHandler(&trace);
  // The new size must be stored first: onRootSizeChanged takes no arguments and works, and
  // reports, from what was set here.
  calc().setRootSize(1000, 500);
  calc().onRootSizeChanged();
  scene->setErrorHandler(nullptr);
  EXPECT_EQ(trace.got, "0:onRootSizeChanged(1000,500)");
  // The same text pointer is looked up again, so this shows that the cached entry was renewed.
  EXPECT_FLOAT_EQ(calc().getCoefs(calc().parseStrToCoefs(sw)[0])->constant, 1000);
  EXPECT_FLOAT_EQ(calc().calcValue(sw, 0, obj), 1000); // the entry's own copy of the constant follows
}

// Fills the value cache with 40000 different sums and checks that early entries, indices and
// copies survive its growth.
TEST_F(CalcTest, ManyDistinctValuesKeepEvaluatingRight)
{
  // Compiled first, so that every growth of the cache moves its entry.
  const char *mixed = intern("7,pw*2");
  // Value 1 is the part after the comma, 2 * 371 = 742.
  EXPECT_FLOAT_EQ(calc().calcValue(mixed, 1, obj), 742);
  std::vector<const char *> texts;
  for (int i = 0; i < 40000; i++) texts.push_back(intern((std::to_string(i) + "+pw").c_str()));
  // Taken after the mixed text was compiled, so its values are not counted among the new ones.
  int before = calc().getCoefsCount();
  for (int i = 0; i < 40000; i++)
    ASSERT_FLOAT_EQ(calc().getCoefs(calc().parseStrToCoefs(texts[i])[0])->calcMore(obj), i + 371.f) << i;
  // Looked up again from the cache; the earliest values kept their indices.
  EXPECT_EQ(calc().getCoefsCount(), before + 40000);
  EXPECT_FLOAT_EQ(calc().getCoefs(calc().parseStrToCoefs(texts[0])[0])->calcMore(obj), 371);
  // A lower bound only, because other texts, such as the mixed one, are cached too.
  EXPECT_GE(calc().getCachedStrCount(), 40000);
  EXPECT_FLOAT_EQ(calc().calcValue(mixed, 0, obj), 7);
  EXPECT_FLOAT_EQ(calc().calcValue(mixed, 1, obj), 742);
  EXPECT_EQ(calc().strToIPoint2(mixed, obj), (IPoint2{7, 742}));
}

// The evaluator reads the box from the element's fields inline: it must be
// the element's own getBoxSize for every mix of margins and sizes.
TEST_F(CalcTest, BoxTermsAreTheElementsBoxSize)
{
  const Calculator::PpCoefs *w = calc().getCoefs(calc().parseStrToCoefs(intern("w"))[0]);
  const Calculator::PpCoefs *h = calc().getCoefs(calc().parseStrToCoefs(intern("h"))[0]);
  // The rows cover negative margins (80 - 5 + 7 = 82 wide), empty and negative sizes, and sums
  // that leave the int range at either end.
  struct Case
  {
    IPoint2 size;
    IRenderElem::Indentions margin;
  } cases[] = {{{80, 40}, {1, 2, 3, 4}},
               {{80, 40}, {-5, -6, 7, -8}},
               {{0, 0}, {0, 0, 0, 0}},
               {{-30, -20}, {10, 0, 5, 0}},
               {{2147483647, 2147483600}, {32767, 32767, 32767, 32767}},
               {{-2147483647 - 1, 5}, {-32768, 1, -32768, 1}}};
  for (const Case &c : cases)
  {
    obj->re->size = c.size;
    obj->re->margin = c.margin;
    // The expected value comes from the element itself, so if getBoxSize changes its arithmetic
    // the inline reading has to follow.
    const IPoint2 box = obj->re->getBoxSize();
    EXPECT_EQ(w->calcMore(obj), (float)box.x) << c.size.x << " " << c.margin.left << " " << c.margin.right;
    EXPECT_EQ(h->calcMore(obj), (float)box.y) << c.size.y << " " << c.margin.top << " " << c.margin.bottom;
  }
}

// A scroll box that answers the room queries with its own sizes.
struct ScrollAnswers final : guitest::BhvStub
{
  // The stub asks for command events; without BHV_EV_CMD in the owner's mask the room queries
  // would not be meant for it.
  ScrollAnswers() : BhvStub(BHV_EV_CMD) {}
  bool onCmd(Object *, int cmd, int, void *data) override
  {
    // -1 marks a command that is not one of the three; the real answers are all positive, so the
    // two can't be confused.
    int v = cmd == BHVCMD_GET_SCROLL_BOX_X         ? 333
            : cmd == BHVCMD_GET_SCROLL_BOX_Y       ? 222
            : cmd == BHVCMD_GET_SCROLL_CONT_OFFSET ? 7
                                                   : -1;
    // An unknown command or a missing output pointer counts as unanswered, and nothing is written.
    if (v < 0 || !data) return false;
    *(int *)data = v;
    return true;
  }
};

// Evaluation takes shortcuts by the value's shape (the box alone, the room
// without springs, a missing axis read only when its zero could change the
// sign of the sum, a parent level of one term); each must give the general
// evaluation's bits, signed zeros included, for every position mode and
// element shape of the object and its parent.
TEST_F(CalcTest, ShortcutsGiveTheGeneralEvaluationsBits)
{
  const char *const texts[] = {"w", "h", "-w", "-h", "w+h", "0-w-h", "pw", "ph", "-pw", "-ph", "pw-w", "ph-h", "pw+ph", "-pw-h",
                               "(sw-w)/2", "50%pw+p.padding.left", "p.p.width+margin.left", "fw+pw-w", "p.pos.x-ph",
                               "padding.x-w", "3",
                               // a constant of -0: the sign of a zero sum shows
                               "w*(0-1)", "h*(0-1)", "(w+h)*(0-1)", "(pw-w)*(0-1)",
                               // parent levels of one term, each group
                               "p.padding.top", "p.padding.bottom*(0-1)", "p.margin.right", "(0-1)*p.margin.left", "p.pos.y",
                               "p.width*(0-1)", "p.height", "ph*(0-1)+p.padding.right", "p.p.margin.bottom",
                               // more shapes of box, room and levels together
                               "w+h+pw+ph+p.padding.left", "h+pw", "w+ph-p.margin.top", "w+h-pw", "h+ph+p.width+p.height",
                               "pw+ph+p.pos.x", "(w-pw)*(0-1)+p.p.width"};
  // Each row dresses both elements: O takes it as it stands, and P takes it with margin and
  // padding exchanged.
  struct Elem
  {
    IPoint2 size;
    IRenderElem::Indentions margin, padding;
  } const elems[] = {{{80, 40}, {1, 2, 3, 4}, {6, 7, 8, 9}},
                     {{0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
                     {{0, -7}, {-2, 0, 0, 0}, {0, 0, 0, 0}},
                     {{-9, 0}, {0, -3, 0, 0}, {1, 0, 0, 0}},
                     {{2147483647, 5}, {32767, 0, 32767, 0}, {0, 0, 0, 0}}};
  const IPoint2 rooms[] = {{400, 300}, {25, 25}, {0, 0}, {10, -40}};
  ScrollAnswers scroll;
  guitest::attach(parent, &scroll);
  parent->re->flags |= IRenderElem::FLAG_OVERFLOW_Y;
  // Floats are compared by their bits because == treats +0 and -0 as equal, and the sign of a zero
  // is part of what is tested.
  auto bits = [](float f)
  {
    uint32_t u;
    memcpy(&u, &f, sizeof(u));
    return u;
  };
  for (const char *t : texts)
  {
    const int *idx = calc().parseStrToCoefs(intern(t));
    for (int mode = 0; mode <= 4; mode++)
      for (const Elem &e : elems)
        for (const IPoint2 &room : rooms)
          for (bool cmds : {false, true})
          {
            // Mode 0 has to delete the property, since the previous text's last round left it at
            // 4.
            if (mode)
              obj->stProps.setProp(PROPID_POSITION, mode);
            else
              obj->stProps.delProp(PROPID_POSITION);
            obj->re->size = e.size, obj->re->margin = e.margin, obj->re->padding = e.padding;
            parent->re->size = room;
            parent->re->margin = e.padding, parent->re->padding = e.margin, parent->re->pos = IPoint2{e.size.y, room.y};
            // The mask is written by hand while the stub stays attached, so both states are
            // reached without attaching and detaching it each time.
            parent->bhvCommonMask = cmds ? parent->bhvCommonMask | BHV_EV_CMD : parent->bhvCommonMask & ~BHV_EV_CMD;
            for (int i = 0; i < 4 && idx[i] >= 0; i++)
            {
              const Calculator::PpCoefs *c = calc().getCoefs(idx[i]);
              // calcGeneral is the reference. A new shortcut in calcMore belongs under this
              // comparison, with a text of its shape in the list above.
              ASSERT_EQ(bits(c->calcMore(obj)), bits(c->calcGeneral(obj)))
                  << t << " mode " << mode << " size " << e.size.x << "x" << e.size.y << " room " << room.x << "x" << room.y
                  << " cmds " << cmds;
            }
          }
  }
  const Calculator::PpCoefs *w = calc().getCoefs(calc().parseStrToCoefs(intern("pw-w"))[0]);
  EXPECT_EQ(bits(w->calcMore(nullptr)), bits(w->calcGeneral(nullptr)));
  // The stub is a local of this test, so P must drop it before it goes out of scope; the mask is
  // then rebuilt because the loop overwrote it.
  parent->bhv.clear();
  parent->updateBhvCommonMask();
}

// Random sums of terms, with constants of +0, -0 and others, against random
// small elements (so that products and sums are often signed zeros): the
// shortcuts must give the general evaluation's bits.
TEST_F(CalcTest, RandomSumsGiveTheGeneralEvaluationsBits)
{
  const char *const terms[] = {// the box and the room
                               "w", "h", "pw", "ph",
                               // levels of one term and of more, springs
                               "p.padding.left", "p.padding.bottom", "p.margin.top", "p.margin.right", "p.pos.x", "p.width",
                               "p.p.padding.top", "padding.left", "fw"};
  const char *const scales[] = {"", "(0-1)*", "2*", "0.5*", "(0-3)*"};
  // "0*(0-1)+" yields -0, since 0 times -1 keeps the minus sign, while "0+" yields +0.
  const char *const constants[] = {"", "0*(0-1)+", "0+", "7+", "(0-2.5)+"};
  auto bits = [](float f)
  {
    uint32_t u;
    memcpy(&u, &f, sizeof(u));
    return u;
  };
  // The fixed seed lets a failure be repeated. All choices draw from this one generator, so an
  // added or removed pick changes every later case.
  std::mt19937 rng(20261219);
  auto pick = [&rng](int n) { return (int)(rng() % (unsigned)n); };
  // Margins and paddings fall in -2..2, so sums often cancel to zero, where a wrong sign would
  // show.
  auto small = [&](int16_t &v) { v = (int16_t)(pick(5) - 2); };
  ScrollAnswers scroll;
  for (int text = 0; text < 400; text++)
  {
    std::string t = constants[pick(5)];
    const int n = 1 + pick(3);
    // Joins one to three scaled terms, for example "7+w+2*ph". The 5s and the 13 are the lengths
    // of the arrays above and must change with them.
    for (int k = 0; k < n; k++) t += std::string(k ? "+" : "") + scales[pick(5)] + terms[pick(13)];
    const int *idx = calc().parseStrToCoefs(intern(t.c_str()));
    for (int state = 0; state < 24; state++)
    {
      obj->stProps.setProp(PROPID_POSITION, pick(5));
      for (IRenderElem *re : {obj->re, parent->re})
      {
        re->size = IPoint2{pick(5) - 2, pick(5) - 2};
        re->pos = IPoint2{pick(3) - 1, pick(3) - 1};
        for (IRenderElem::Indentions *in : {&re->margin, &re->padding})
          small(in->left), small(in->top), small(in->right), small(in->bottom);
      }
      parent->stProps.setProp(PROPID_WIDTH_SPRING, pick(3) - 1);
      // The stub may still be attached from the previous state; clearing first keeps it from
      // piling up, and about one state in four gets it again.
      parent->bhv.clear();
      parent->updateBhvCommonMask();
      if (pick(4) == 0) guitest::attach(parent, &scroll);
      // The texts hold no comma, so there is just one value to compare.
      const Calculator::PpCoefs *c = calc().getCoefs(idx[0]);
      ASSERT_EQ(bits(c->calcMore(obj)), bits(c->calcGeneral(obj))) << t << " state " << state;
    }
  }
  parent->bhv.clear();
  parent->updateBhvCommonMask();
}

// Cached texts are known by their address in the string pool. When the pool is rebuilt, entries
// still in use must move to the new addresses and the rest must go.
TEST_F(CalcTest, PoolRebuildRepointsHeldTextsAndDropsOthers)
{
  // Held by an object, so the rebuilt pool has it; the other text is not held.
  obj->finalProps.setProp(PROPID_WIDTH, "pw-13");
  obj->finalProps.setProp(PROPID_HEIGHT, "-4,9");
  const char *held = obj->finalProps.getProp(PROPID_WIDTH);
  calc().parseStrToCoefs(obj->finalProps.getProp(PROPID_HEIGHT));
  // No object's properties refer to this text, so the rebuild has no reason to carry it over.
  const char *loose = intern("pw-17");
  calc().parseStrToCoefs(held);
  calc().parseStrToCoefs(loose);
  int cached = calc().getCachedStrCount();
  scene->regatherStrTable(0);
  // The pointer is read afresh from the property; the old one belongs to the former pool and
  // serves only for the address comparison below.
  const char *moved = obj->finalProps.getProp(PROPID_WIDTH);
  ASSERT_NE(moved, held);
  // Of the cached texts just "pw-17" is lost; the two held by O remain.
  EXPECT_EQ(calc().getCachedStrCount(), cached - 1);
  // 371 - 13 = 358, the same result through the new address.
  EXPECT_FLOAT_EQ(calc().getCoefs(calc().parseStrToCoefs(moved)[0])->calcMore(obj), 358);
  EXPECT_EQ(calc().getCachedStrCount(), cached - 1); // a hit, not a new entry
  EXPECT_FLOAT_EQ(calc().calcValue(moved, 0, obj), 358);
  const char *pair = obj->finalProps.getProp(PROPID_HEIGHT);
  EXPECT_EQ(calc().strToIPoint2(pair, obj), (IPoint2{-4, 9}));
  EXPECT_EQ(calc().getCachedStrCount(), cached - 1);
}

TEST_F(CalcTest, TextOutsideThePoolFailsItsCheck)
{
  testsupport::AssertRecorder asserts;
  // The letters match a valid expression, but the array lies outside the pool: the check looks at
  // the address and not at the contents.
  static const char outside[] = "pw";
  calc().parseStrToCoefs(outside);
  // The recorded condition is the source text of the check, so rewording that check in the
  // calculator means changing this string as well.
  ASSERT_EQ(asserts.conds(), std::vector<std::string>{"scene.getStrTable()->hasPtr(str)"});
  calc().parseStrToCoefs(outside); // compiled now, and still reported
  EXPECT_EQ(asserts.conds().size(), 2u);
}

// After the sign at least one hex digit must follow; without one the check fails, yet an index
// comes back and its value is 0.
TEST_F(CalcTest, SharpWithoutDigitsFailsItsCheck)
{
  testsupport::AssertRecorder asserts;
  const int *idx = calc().parseStrToCoefs(intern("#zz"));
  EXPECT_EQ(asserts.conds(), std::vector<std::string>{"ret == 1"});
  EXPECT_FLOAT_EQ(calc().getCoefs(idx[0])->constant, 0);
}

// Both texts would recurse without end or very deeply; a limit on nesting stops them with one
// failed check each and the value 0.
TEST_F(CalcTest, SelfNamingConstantsAndDeepNestingFailInsteadOfOverflowing)
{
  // Expanding @loop meets @loop again, so only the depth limit ends it.
  scene->addConstant("loop", "1+@loop");
  testsupport::AssertRecorder asserts;
  EXPECT_FLOAT_EQ(calc().getCoefs(calc().parseStrToCoefs(intern("@loop"))[0])->constant, 0);
  std::string deep = std::string(100000, '(') + "1";
  EXPECT_FLOAT_EQ(calc().getCoefs(calc().parseStrToCoefs(intern(deep.c_str()))[0])->constant, 0);
  EXPECT_EQ(asserts.conds(), (std::vector<std::string>{"0", "0"}));
  // 63 groups inside the top level still compile.
  std::string ok = std::string(63, '(') + "2" + std::string(63, ')') + "+1";
  // The inner groups give 2 and the tail adds 1, which shows that parsing went on correctly after
  // the last closing bracket.
  EXPECT_FLOAT_EQ(calc().getCoefs(calc().parseStrToCoefs(intern(ok.c_str()))[0])->constant, 3);
  EXPECT_EQ(asserts.conds().size(), 2u);
}

TEST_F(CalcTest, HugeValuesSaturateWhenRounded)
{
  // Values beyond the int range stop at its ends instead of wrapping: the largest int for x and
  // the smallest for y.
  EXPECT_EQ(calc().strToIPoint2(intern("99999999999999999999,-99999999999"), obj), (IPoint2{2147483647, -2147483647 - 1}));
  // Seven copies make 420 digits, more than even a double can hold. Infinity less infinity would
  // be NaN, so the difference must still come out as a defined 0.
  std::string inf(60, '9');
  EXPECT_EQ(calc().diffStrToInt(intern((inf + inf + inf + inf + inf + inf + inf).c_str()),
                                intern((inf + inf + inf + inf + inf + inf + inf).c_str()), obj),
            0);
}

// Calls the parser directly with a start offset, a limit and a scale. It starts at the 2 of "20",
// so the leading "1+" plays no part.
TEST_F(CalcTest, ParseStopsPastTheLimit)
{
  Calculator::PpCoefs v;
  int ofs = 2;
  ASSERT_TRUE(calc().parse(v, "1+20+300", ofs, 4, 2.f));
  EXPECT_FLOAT_EQ(v.constant, 40); // "20+" times 2
  // The plus at offset 4 is still within the limit and is consumed; offset 5 lies past it, so
  // "300" is left unread.
  EXPECT_EQ(ofs, 5);
}
} // namespace
