// Flow and table layout on trees built in code and styled through rules,
// against hand-computed positions and sizes.
#include "layoutTestEnv.h"

#include "cssEntry.h"
#include "layoutValues.h"

#include <testSupport/assertRecorder.h>

#include <algorithm>
#include <limits>

#include <string>
#include <utility>
#include <vector>

using namespace zagui;

namespace
{
using Props = std::vector<std::pair<int, const char *>>;

// Collects warnings so that a test can count and read them. A test has to take the handler off the
// scene again before its local log goes out of scope.
struct ErrLog final : ObjScene::IErrorHandler
{
  void onMessage(const char *text, ObjScene::MessageType t) override
  {
    // Other message types are dropped, so the size of msgs counts warnings alone. The text is
    // copied into a std::string and does not depend on the caller's buffer.
    if (t == ObjScene::MSG_WARNING) msgs.push_back(text);
  }
  std::vector<std::string> msgs;
};

// Every object is a bare element and every "table" a table element (rules);
// the root is the scene's 1280x720 rectangle at (10, 20).
class LayoutTest : public guitest::GuiTest
{
protected:
  void SetUp() override
  {
    // The base set-up comes first because the rules are added to the inherited scene, and they
    // have to be there before a test styles its first node.
    GuiTest::SetUp();
    guitest::add_bare_and_table_rules(scene);
  }
  // Builds one object with its properties given as text, as markup would. A line of -1 keeps the
  // object in the current line, 0 starts a new line, and a positive value starts a new line that
  // many pixels lower; in a vertical flow col does the same for columns. Both are narrowed to 16
  // bits.
  Object *node(Object *parent, const Props &p, int line = -1, int col = -1)
  {
    Object *o = add(parent);
    o->lineN = (int16_t)line, o->colN = (int16_t)col;
    for (auto [id, text] : p) o->props.setAnyProp(id, text);
    return o;
  }
  // A container 200 wide at the root's origin, height from content.
  Object *box(const Props &extra = {})
  {
    // The width goes in first and the extras follow it, so a test can add padding or a height
    // without repeating the 200.
    Props p = {{PROPID_WIDTH, "200"}};
    p.insert(p.end(), extra.begin(), extra.end());
    return node(nullptr, p);
  }
  // Runs a whole frame's update, style pass included. Tests that attach behaviours by hand call
  // scene->recalc() afterwards instead, because the style pass would detach behaviours that the
  // object's properties do not list.
  void layout()
  {
    scene->getRoot()->markFullChanged();
    scene->markChanged();
    scene->beforeRender();
  }
  // An object without an element reads as (-1, -1), so a missing element shows up as a failed
  // comparison and not as a null access.
  static IPoint2 at(Object *o) { return o->re ? o->re->pos : IPoint2{-1, -1}; }
  static IPoint2 sz(Object *o) { return o->re ? o->re->size : IPoint2{-1, -1}; }
  // Measured from the parent's outer corner, so the parent's padding is part of the result: with a
  // padding of 3 the first child is at (3, 3).
  static IPoint2 rel(Object *o) { return at(o) - at(o->parent); }
};

// --- flow ----------------------------------------------------------------------------------

TEST_F(LayoutTest, LinesStackAndGapsAddBeforeTheirLine)
{
  // The gap belongs to the third child's line: with 0 it starts at 10 + 20 = 30, with 5 at 35, and
  // the automatic height grows from 60 to 65 by the same amount.
  for (int last_line : {0, 5})
  {
    Object *b = box();
    Object *a = node(b, {{PROPID_WIDTH, "50"}, {PROPID_HEIGHT, "10"}}, -1);
    Object *m = node(b, {{PROPID_WIDTH, "50"}, {PROPID_HEIGHT, "20"}}, 0);
    Object *c = node(b, {{PROPID_WIDTH, "50"}, {PROPID_HEIGHT, "30"}}, last_line);
    layout();
    EXPECT_EQ(sz(b), (IPoint2{200, 60 + last_line}));
    EXPECT_EQ(rel(a), (IPoint2{0, 0}));
    EXPECT_EQ(rel(m), (IPoint2{0, 10}));
    EXPECT_EQ(rel(c), (IPoint2{0, 30 + last_line}));
    // The container is removed before the next round, so that each round lays out a single
    // container under the root.
    scene->delObject(b->parent, b, true);
  }
}

// The space between two neighbours is the larger of the facing margins and not their sum: max(8,
// 5) = 8, where adding would give 13. The height is 3 + 10 + 3 = 16.
TEST_F(LayoutTest, MarginsCollapseBetweenNeighbours)
{
  Object *b = box({{PROPID_PADDING, "3"}});
  Object *a = node(b, {{PROPID_WIDTH, "20"}, {PROPID_HEIGHT, "10"}, {PROPID_MARGIN_RIGHT, "8"}});
  Object *c = node(b, {{PROPID_WIDTH, "20"}, {PROPID_HEIGHT, "10"}, {PROPID_MARGIN_LEFT, "5"}});
  layout();
  EXPECT_EQ(rel(a), (IPoint2{3, 3}));
  EXPECT_EQ(at(c).x - (at(a).x + 20), 8);
  EXPECT_EQ(sz(b).y, 16);
}

// Offsets are read once more after the element took its size: those that
// read the object's own box see the new one in the same pass.
TEST_F(LayoutTest, OffsetsReadingTheOwnBoxSeeTheNewSize)
{
  Object *b = box();
  // Both expressions depend on the object's own size: w/10 gives 100 / 10 = 10 and h/4 gives 20 /
  // 4 = 5. Read before the size is set, they would be computed from the previous box.
  Object *a = node(b, {{PROPID_SIZE, "100,20"}, {PROPID_MARGIN_LEFT, "w/10"}, {PROPID_PADDING, "h/4"}});
  // Constant offsets take the same second read and have to come out of it unchanged.
  Object *c = node(b, {{PROPID_SIZE, "50,20"}, {PROPID_MARGIN, "3"}});
  layout();
  ASSERT_TRUE(a->re && c->re);
  EXPECT_EQ(a->re->margin.left, 10);
  EXPECT_EQ(a->re->padding.top, 5);
  EXPECT_EQ(a->re->padding.right, 5);
  EXPECT_EQ(c->re->margin.left, 3);
  EXPECT_EQ(c->re->margin.bottom, 3);
}

// Margins and paddings from the shorthand (one to four values), the axis
// properties and the sides, for each group alone and both on one object.
TEST_F(LayoutTest, OffsetsCombineShorthandAxesAndSides)
{
  // The shorthand runs left, top, right, bottom, unlike CSS, which starts at the top. A missing
  // right repeats the left and a missing bottom repeats the top, so "1,2,3" gives a bottom of 2.
  struct Case
  {
    Props props;
    IRenderElem::Indentions margin, padding; // left, top, right, bottom
  };
  // The more specific property wins: a side beats its axis, and an axis beats the shorthand.
  // Margin 1 with y "7,8", left 9 and bottom 3 gives 9, 7, 1, 3. The order of setting does not
  // decide it: in the last case PADDING_TOP is set before PADDING_Y and still supplies the top,
  // while the axis supplies the bottom of 3.
  const Case cases[] = {
      {{{PROPID_MARGIN, "1"}}, {1, 1, 1, 1}, {}},
      {{{PROPID_MARGIN, "1,2"}}, {1, 2, 1, 2}, {}},
      {{{PROPID_MARGIN, "1,2,3"}}, {1, 2, 3, 2}, {}},
      {{{PROPID_MARGIN, "1,2,3,4"}}, {1, 2, 3, 4}, {}},
      {{{PROPID_MARGIN, "1"}, {PROPID_MARGIN_X, "5"}}, {5, 1, 5, 1}, {}},
      {{{PROPID_MARGIN_X, "5,6"}, {PROPID_MARGIN_Y, "7"}}, {5, 7, 6, 7}, {}},
      {{{PROPID_MARGIN, "1"}, {PROPID_MARGIN_Y, "7,8"}, {PROPID_MARGIN_LEFT, "9"}, {PROPID_MARGIN_BOTTOM, "3"}},
       {9, 7, 1, 3},
       {}},
      {{{PROPID_PADDING, "2,4"}, {PROPID_PADDING_RIGHT, "6"}}, {}, {2, 4, 6, 4}},
      {{{PROPID_PADDING_Y, "1,2"}, {PROPID_MARGIN, "3"}, {PROPID_MARGIN_TOP, "0"}}, {3, 0, 3, 3}, {0, 1, 0, 2}},
      // Beyond 16 bits a side is clamped, never wrapped.
      {{{PROPID_MARGIN, "40000,-40000"}}, {32767, -32768, 32767, -32768}, {}},
      {{{PROPID_PADDING, "65536"}, {PROPID_PADDING_TOP, "-100000"}, {PROPID_PADDING_Y, "70000,3"}},
       {},
       {32767, -32768, 32767, 3}},
  };
  for (const Case &c : cases)
  {
    Props p = {{PROPID_SIZE, "40,20"}};
    p.insert(p.end(), c.props.begin(), c.props.end());
    Object *o = node(nullptr, p);
    layout();
    ASSERT_TRUE(o->re);
    // These refer into the element itself, so they may be used only until the object is deleted at
    // the end of the round.
    const IRenderElem::Indentions &m = o->re->margin, &pd = o->re->padding;
    // Comparing the four sides as one vector of int prints them all when a case fails; the
    // streamed text is the case's first property value, which tells the cases apart.
    EXPECT_EQ((std::vector<int>{m.left, m.top, m.right, m.bottom}),
              (std::vector<int>{c.margin.left, c.margin.top, c.margin.right, c.margin.bottom}))
        << c.props[0].second;
    EXPECT_EQ((std::vector<int>{pd.left, pd.top, pd.right, pd.bottom}),
              (std::vector<int>{c.padding.left, c.padding.top, c.padding.right, c.padding.bottom}))
        << c.props[0].second;
    // The content box leaves both paddings out, however large they are.
    EXPECT_EQ(o->re->getSize(), (IPoint2{o->re->size.x - (pd.left + pd.right), o->re->size.y - (pd.top + pd.bottom)}))
        << c.props[0].second;
    scene->delObject(o->parent, o, true);
  }
}

// The two display values work the other way round from what CSS suggests: "hide" takes the object
// out of the flow, while "none" keeps its 40 pixels. So the second child starts at 0 and the third
// at 40.
TEST_F(LayoutTest, HiddenTakesNoRoomNoneDoes)
{
  Object *b = box();
  Object *hidden = node(b, {{PROPID_WIDTH, "40"}, {PROPID_HEIGHT, "10"}, {PROPID_DISPLAY, "hide"}});
  Object *none = node(b, {{PROPID_WIDTH, "40"}, {PROPID_HEIGHT, "10"}, {PROPID_DISPLAY, "none"}});
  Object *last = node(b, {{PROPID_WIDTH, "40"}, {PROPID_HEIGHT, "10"}});
  layout();
  EXPECT_TRUE(hidden->stProps.testBits(ObjStProps::BIT_HIDDEN));
  EXPECT_EQ(rel(none).x, 0);
  EXPECT_EQ(rel(last).x, 40);
}

// Alignment shifts a line by its free width, here 100 - 60 = 40: all of it for "right", half of it
// for "center", nothing for "left".
TEST_F(LayoutTest, FlowAlignMovesWholeLines)
{
  struct Case
  {
    const char *align;
    int shift;
  } cases[] = {{"center", 20}, {"right", 40}, {"left", 0}};
  for (const Case &k : cases)
  {
    Object *b = node(nullptr, {{PROPID_WIDTH, "100"}, {PROPID_FLOW_ALIGN, k.align}});
    Object *a = node(b, {{PROPID_WIDTH, "60"}, {PROPID_HEIGHT, "10"}});
    layout();
    EXPECT_EQ(rel(a).x, k.shift) << k.align;
    scene->delObject(b->parent, b, true);
  }
  // A line that starts with a gap (lineN 2) is not aligned on its own: its
  // first child is passed over and the rest joins the line before.
  Object *b = node(nullptr, {{PROPID_WIDTH, "100"}, {PROPID_FLOW_ALIGN, "right"}});
  Object *a = node(b, {{PROPID_WIDTH, "60"}, {PROPID_HEIGHT, "10"}});
  // The second line starts at y 10 + 2 = 12, below the first line and its gap.
  Object *gap = node(b, {{PROPID_WIDTH, "30"}, {PROPID_HEIGHT, "10"}}, 2);
  Object *c = node(b, {{PROPID_WIDTH, "30"}, {PROPID_HEIGHT, "10"}});
  layout();
  EXPECT_EQ(rel(a), (IPoint2{40, 0}));
  EXPECT_EQ(rel(gap), (IPoint2{0, 12}));
  // The natural place after the 30 wide child is x 30, and the first line's shift of 40 moves it
  // to 70. The child that opened the line stays at 0.
  EXPECT_EQ(rel(c), (IPoint2{70, 12}));
}

// Objects stack downwards, and a column index of 0 starts the next column. The first column is as
// wide as its widest child, 20, so the second starts at x 20 and the automatic width is 20 + 15 =
// 35.
TEST_F(LayoutTest, VerticalFlowSwapsTheAxes)
{
  Object *b = node(nullptr, {{PROPID_HEIGHT, "100"}, {PROPID_FLOW, "vertical"}});
  Object *a = node(b, {{PROPID_WIDTH, "10"}, {PROPID_HEIGHT, "30"}});
  // In this direction fh is the spring along the flow: it gets the 100 - 30 = 70 that the first
  // child leaves.
  Object *c = node(b, {{PROPID_WIDTH, "20"}, {PROPID_HEIGHT, "fh"}});
  Object *d = node(b, {{PROPID_WIDTH, "15"}, {PROPID_HEIGHT, "40"}}, -1, 0);
  layout();
  EXPECT_EQ(sz(b), (IPoint2{35, 100}));
  EXPECT_EQ(rel(c), (IPoint2{0, 30}));
  EXPECT_EQ(sz(c), (IPoint2{20, 70}));
  EXPECT_EQ(rel(d), (IPoint2{20, 0}));
  (void)a;
}

// --- sizes -------------------------------------------------------------------------------------

TEST_F(LayoutTest, SpringsShareTheFreeWidth)
{
  // Springs divide what the fixed child leaves, 100 - 30 = 70. A percentage takes just that part,
  // so 50%fw gives 35 and the rest stays empty. Weights 1 and 3 share a whole-pixel unit, 70 / 4 =
  // 17, which gives 17 and 51 with two pixels unused.
  struct Case
  {
    std::vector<const char *> widths;
    std::vector<int> expect;
  } cases[] = {
      {{"30", "fw"}, {30, 70}},
      {{"30", "fw", "fw"}, {30, 35, 35}},
      {{"30", "50%fw"}, {30, 35}},
      {{"30", "fw", "3fw"}, {30, 17, 51}},
  };
  for (const Case &k : cases)
  {
    Object *b = node(nullptr, {{PROPID_WIDTH, "100"}});
    std::vector<Object *> kids;
    for (const char *w : k.widths) kids.push_back(node(b, {{PROPID_WIDTH, w}, {PROPID_HEIGHT, "10"}}));
    layout();
    // The running sum checks that each child starts exactly where the one before it ends.
    int x = 0;
    for (size_t i = 0; i < kids.size(); i++)
    {
      EXPECT_EQ(sz(kids[i]).x, k.expect[i]) << k.widths[i] << " in a case of " << k.widths.size();
      EXPECT_EQ(rel(kids[i]).x, x);
      x += k.expect[i];
    }
    scene->delObject(b->parent, b, true);
  }
}

TEST_F(LayoutTest, MinimumAndMaximumWidths)
{
  // The content would need 150 + 7 = 157, which is below the minimum. The result is 200 and not
  // 207, because the minimum already bounds the outer size.
  Object *lo = node(nullptr, {{PROPID_MIN_WIDTH, "200"}, {PROPID_PADDING_LEFT, "7"}});
  node(lo, {{PROPID_WIDTH, "150"}, {PROPID_HEIGHT, "5"}});
  // The child is wider than the maximum, so the automatic width of 150 is cut to 100.
  Object *hi = node(nullptr, {{PROPID_MAX_WIDTH, "100"}});
  node(hi, {{PROPID_WIDTH, "150"}, {PROPID_HEIGHT, "5"}});
  // Without limits the paddings are added to the content: 150 + 5 + 5 = 160.
  Object *fit = node(nullptr, {{PROPID_PADDING_X, "5"}});
  node(fit, {{PROPID_WIDTH, "150"}, {PROPID_HEIGHT, "5"}});
  layout();
  EXPECT_EQ(sz(lo).x, 200); // the minimum was used: no paddings added
  EXPECT_EQ(sz(hi).x, 100);
  EXPECT_EQ(sz(fit).x, 160);
}

// Each interval is counted once, before its object, and none follows the last one. Three objects
// need 3 * (4 + 10) = 42, and the third starts at 32 and ends on the container's edge.
TEST_F(LayoutTest, IntervalsWidenAutomaticSizes)
{
  Object *b = node(nullptr, {});
  std::vector<Object *> kids;
  for (int i = 0; i < 3; i++) kids.push_back(node(b, {{PROPID_WIDTH, "10"}, {PROPID_HEIGHT, "10"}, {PROPID_INTERVAL, "4"}}));
  layout();
  EXPECT_EQ(sz(b).x, 42);
  EXPECT_EQ(rel(kids[0]).x, 4);
  EXPECT_EQ(rel(kids[2]).x, 4 + 10 + 4 + 10 + 4);
}

TEST_F(LayoutTest, RelativeInsets)
{
  Object *b = box({{PROPID_PADDING_LEFT, "6"}});
  node(b, {{PROPID_WIDTH, "20"}, {PROPID_HEIGHT, "10"}});
  // A left inset is added to the place the flow gave the object, here after the padding and the 20
  // wide sibling.
  Object *left = node(b, {{PROPID_WIDTH, "20"}, {PROPID_HEIGHT, "10"}, {PROPID_POSITION, "relative"}, {PROPID_LEFT, "10"}});
  // Starting a new line keeps this object's flow position clear of its siblings. Its right edge
  // then ends 10 pixels inside the 200 wide container: 170 + 20 = 190.
  Object *right = node(b, {{PROPID_WIDTH, "20"}, {PROPID_HEIGHT, "10"}, {PROPID_POSITION, "relative"}, {PROPID_RIGHT, "10"}}, 0);
  layout();
  EXPECT_EQ(rel(left).x, 6 + 20 + 10);
  // pw - w - right, from the parent's box, plus its padding left: 194 - 20 - 10 + 6.
  EXPECT_EQ(rel(right).x, 170);
}

TEST_F(LayoutTest, AbsoluteAndRootChildrenAndPopups)
{
  Object *b = box({{PROPID_HEIGHT, "100"}});
  // The line value of 3 is there to be overridden: the layout sets lineN to -2 on an absolute
  // object, so it neither opens a line nor adds a gap.
  Object *abs = node(b, {{PROPID_SIZE, "pw/2,ph/4"}, {PROPID_POSITION, "absolute"}, {PROPID_POS, "5,6"}}, 3);
  // Insets of a root-positioned child are measured from the root and not from its 200x100 parent:
  // 1280 - 10 = 1270 and 720 - 10 = 710, plus the root's own (10, 20).
  Object *root_pos = node(b, {{PROPID_SIZE, "10,10"}, {PROPID_POSITION, "root"}, {PROPID_RIGHT, "0"}, {PROPID_BOTTOM, "0"}});
  Object *pop = node(b, {{PROPID_SIZE, "50,50"}, {PROPID_ORDER_POPUP, "yes"}});
  Object *after = node(b, {{PROPID_SIZE, "10,10"}});
  layout();
  EXPECT_EQ(sz(abs), (IPoint2{100, 25}));
  EXPECT_EQ(rel(abs), (IPoint2{5, 6}));
  EXPECT_EQ(abs->lineN, -2);
  EXPECT_EQ(at(root_pos), (IPoint2{10 + 1270, 20 + 710}));
  // For a popup the returned extent is zero on both axes, which is why the next sibling still
  // starts at 0.
  EXPECT_EQ(pop->recalcPos(at(b), -1, -1, false), (IPoint2{0, 0}));
  EXPECT_EQ(rel(after).x, 0); // the popup does not push its siblings

  // An absolute position moves no cursor, but a spring in it still marks
  // its user at every pass, frozen (the parent's walk alone reads it) or not.
  Object *sprung = node(b, {{PROPID_SIZE, "10,10"}, {PROPID_POSITION, "absolute"}, {PROPID_POS, "fw,fh"}});
  for (int pass = 0; pass < 2; pass++)
  {
    layout();
    // The full layout has just set these bits, so they are cleared first; whatever is found
    // afterwards must come from the direct recalcPos call.
    sprung->stProps.bits &= ~(ObjStProps::BIT_USES_SPRING_W | ObjStProps::BIT_USES_SPRING_H);
    // Set after layout() and before the direct call, so that the second round checks the walk of
    // the parent over a frozen child.
    if (pass) sprung->stProps.bits |= ObjStProps::BIT_FROZEN;
    b->recalcPos(at(b), -1, -1, true);
    EXPECT_TRUE(sprung->stProps.testBits(ObjStProps::BIT_USES_SPRING_W)) << pass;
    EXPECT_TRUE(sprung->stProps.testBits(ObjStProps::BIT_USES_SPRING_H)) << pass;
  }
  EXPECT_EQ(rel(after).x, 0);
}

TEST_F(LayoutTest, FrozenObjectsAndTheLayoutFilter)
{
  // Decides for each child whether its parent lays it out. The child arrives as the data pointer,
  // and answering false for it leaves it out of the flow.
  struct Filter final : guitest::BhvStub
  {
    Filter() : BhvStub(BHV_EV_CHILD_LAYOUT) {}
    bool onCmd(Object *, int cmd, int, void *data) override { return cmd == 0x40000 && data != refused; }
    // While this is null no child is refused.
    Object *refused = nullptr;
  } filter;
  Object *b = box();
  Object *skip = node(b, {{PROPID_SIZE, "40,10"}});
  Object *kept = node(b, {{PROPID_SIZE, "40,10"}});
  layout();
  EXPECT_EQ(rel(kept).x, 40);
  // Attached after the style pass, which would detach an unlisted behaviour.
  filter.refused = skip;
  guitest::attach(b, &filter);
  scene->recalc();
  // With the refused sibling passed over, the kept child moves from 40 to 0.
  EXPECT_EQ(rel(kept).x, 0);
  // A frozen object reports a zero size to an ordinary recalcSize, while the call with true goes
  // ahead and returns the real width.
  b->stProps.bits |= ObjStProps::BIT_FROZEN;
  EXPECT_EQ(b->recalcSize(false), (IPoint2{0, 0}));
  EXPECT_EQ(b->recalcSize(true).x, 200);
}

TEST_F(LayoutTest, FixedChildrenTakeNoRoomAndHooksSeeEveryStep)
{
  // Records each callback with its object in the order of arrival, so the test can compare the
  // whole sequence and not just the set of events.
  struct Hooks final : guitest::BhvStub
  {
    Hooks() : BhvStub(BHV_EV_BEFORE_POS | BHV_EV_AFTER_POS | BHV_EV_FLOW_ALIGN) {}
    void afterRecalc(Object *o, int reason) override { seen.push_back({o, reason}); }
    std::vector<std::pair<Object *, int>> seen;
  } hooks;
  Object *b = node(nullptr, {{PROPID_FLOW_ALIGN, "right"}, {PROPID_WIDTH, "100"}});
  // The fixed child is 40 high and comes first, so it would show both in the container's height
  // and in the next child's place if the flow counted it.
  Object *fixed = node(b, {{PROPID_SIZE, "30,40"}, {PROPID_POSITION, "fixed"}, {PROPID_LEFT, "5"}});
  Object *c = node(b, {{PROPID_SIZE, "20,10"}});
  layout();
  EXPECT_EQ(sz(b).y, 10); // the fixed child adds nothing to the content size
  guitest::attach(b, &hooks);
  guitest::attach(c, &hooks);
  scene->recalc();
  EXPECT_EQ(rel(fixed).y, 0);
  using Seen = std::vector<std::pair<Object *, int>>;
  // The parent's position step encloses those of its children. The child is told about alignment
  // after its own position is done and before the parent finishes, because the line is shifted
  // once its children are placed. The fixed child has no hook attached and so does not appear.
  EXPECT_EQ(
      hooks.seen,
      (Seen{
          {b, BHV_EV_BEFORE_POS}, {c, BHV_EV_BEFORE_POS}, {c, BHV_EV_AFTER_POS}, {c, BHV_EV_FLOW_ALIGN}, {b, BHV_EV_AFTER_POS}}));
  // The child's right edge meets the container's, so the 30 wide fixed sibling took nothing from
  // the line's free width.
  EXPECT_EQ(rel(c).x + 20, 100);
}

TEST_F(LayoutTest, HugeOffsetsRoundWithoutUndefinedConversions)
{
  // Offsets far outside int: rounded and clamped without an undefined
  // float-to-int conversion (the sanitizer of the clang build watches it).
  Object *o = node(
      nullptr, {{PROPID_SIZE, "10,10"}, {PROPID_PADDING, "-99999999999999999999"}, {PROPID_MARGIN_X, "99999999999999999999,2"}});
  layout();
  // Clamping one value of a pair leaves the other as it was given.
  EXPECT_EQ(o->re->margin.right, 2);
  EXPECT_EQ(o->re->padding.top, INT16_MIN);
  EXPECT_EQ(o->re->margin.left, INT16_MAX);
}

// The layout's sums and differences saturate as the exact 64-bit result
// clamped, near the ends of int and away from them.
TEST(LayoutValues, SumsSaturateAsTheExactResultClamped)
{
  const int hi = std::numeric_limits<int>::max(), lo = std::numeric_limits<int>::min();
  // The reference adds in 64 bits and clamps once at the end. Even three int operands stay near 3
  // * 2^31, far from overflowing it.
  auto clamp = [&](int64_t v) { return (int)std::min<int64_t>(std::max<int64_t>(v, lo), hi); };
  // Chosen to meet at the limits: 2^30 + 2^30 passes the maximum by one, and hi - 3 plus 7 passes
  // it by four, while hi - 3 plus 1 still fits.
  const int edge[] = {0, 1, -1, 7, -7, 1 << 30, -(1 << 30), hi, lo, hi - 3, lo + 3};
  std::vector<int> vals(std::begin(edge), std::end(edge));
  // A fixed seed makes the sequence the same in every run, so a failing pair can be reproduced.
  // The generator is unsigned because its multiplication is meant to wrap, which signed arithmetic
  // must not do.
  uint32_t x = 12345;
  for (int i = 0; i < 200; i++)
  {
    x = x * 1664525u + 1013904223u;
    vals.push_back((int)x);
  }
  // All ordered pairs are tried, 211 * 211, since subtraction depends on the order of its
  // operands.
  for (int a : vals)
    for (int b : vals)
    {
      ASSERT_EQ(layout_add(a, b), clamp((int64_t)a + b)) << a << " + " << b;
      ASSERT_EQ(layout_sub(a, b), clamp((int64_t)a - b)) << a << " - " << b;
      ASSERT_EQ(layout_add(a, b, a), clamp((int64_t)a + b + a)) << a << " + " << b << " + " << a;
    }
}

TEST_F(LayoutTest, TimerBehavioursAreQueuedOnce)
{
  guitest::BhvStub timer(BHV_EV_TIMER);
  Object *o = node(nullptr, {{PROPID_SIZE, "10,10"}});
  Object *b = box();
  Object *spring = node(b, {{PROPID_WIDTH, "fw"}, {PROPID_HEIGHT, "10"}});
  Object *p = node(nullptr, {{PROPID_SIZE, "10,10"}});
  layout();
  // Attached after layout(), with plain recalc() passes from here on, so that the behaviour stays
  // on the objects.
  for (Object *t : {o, spring, p}) guitest::attach(t, &timer);
  // Lists the objects of the timer entries in queue order; a duplicate entry would appear twice.
  auto listed = [&]
  {
    std::vector<Object *> objs;
    for (const ObjScene::TimerEntry &e : scene->getTimers()) objs.push_back(e.obj);
    return objs;
  };
  // Two passes in a row must leave one entry for each object and not two.
  scene->recalc();
  scene->recalc();
  EXPECT_EQ(listed(), (std::vector<Object *>{o, spring, p}));
  // Sized again before the next pass empties the list (the spring child by
  // its parent's size pass): each entry is found, none added.
  o->recalcSize(false);
  p->recalcSize(false);
  b->recalcSize(false);
  EXPECT_EQ(listed(), (std::vector<Object *>{o, spring, p}));
  // An entry dropped between passes comes back when its object is sized.
  scene->removeObjDependences(spring, false);
  EXPECT_EQ(listed(), (std::vector<Object *>{o, p}));
  // Sizing the parent sizes its spring child, which queues it again. The other entries are still
  // there, so it goes to the end and not back to its place in the tree.
  b->recalcSize(false);
  EXPECT_EQ(listed(), (std::vector<Object *>{o, p, spring}));
  // The bit stops the object from being queued, but the entry it already has must be removed
  // separately. The full pass then fills the list in tree order, so the spring comes before p
  // again.
  o->stProps.bits |= ObjStProps::BIT_NO_TIMERS;
  scene->removeObjDependences(o, false);
  scene->recalc();
  EXPECT_EQ(listed(), (std::vector<Object *>{spring, p}));
}

// --- tables ----------------------------------------------------------------------------------------

class TableTest : public LayoutTest
{
protected:
  // The tag property is what the added rules match to give the object a table element; rows and
  // cells are told apart by their tags in the same way.
  Object *table(const Props &extra)
  {
    Props p = {{PROPID_TAG, "table"}};
    p.insert(p.end(), extra.begin(), extra.end());
    return node(nullptr, p);
  }
  Object *row(Object *t, const Props &extra = {})
  {
    Props p = {{PROPID_TAG, "tr"}};
    p.insert(p.end(), extra.begin(), extra.end());
    return node(t, p);
  }
  // Width and height are text, so a cell can be given a spring such as "fw". The extras come after
  // them and can add properties for this cell alone.
  Object *cell(Object *r, const char *w, const char *h, const Props &extra = {}, const char *tag = "td")
  {
    Props p = {{PROPID_TAG, tag}, {PROPID_WIDTH, w}, {PROPID_HEIGHT, h}};
    p.insert(p.end(), extra.begin(), extra.end());
    return node(r, p);
  }
};

// Each column is as wide as its widest cell, here 40 and 50, and each row as high as its highest,
// 12 and 9. A spacing of 4 follows every column and row: 40 + 4 + 50 + 4 = 98 wide and 12 + 4 + 9
// + 4 = 29 high, before the padding of 2 on each side.
TEST_F(TableTest, ColumnsTakeTheWidestCellAndSpacingsSplit)
{
  Object *t = table({{PROPID_CELLSPACING, "4"}, {PROPID_PADDING, "2"}});
  Object *r0 = row(t), *r1 = row(t);
  Object *a = cell(r0, "30", "10"), *b = cell(r0, "50", "12");
  Object *c = cell(r1, "40", "8"), *d = cell(r1, "20", "9");
  layout();
  EXPECT_EQ(sz(t), (IPoint2{98 + 4, 12 + 4 + 9 + 4 + 4}));
  // The needed width is stored without the paddings, so it is 98 while the table is 102 wide.
  EXPECT_EQ(t->stProps.getProp(PROPID_NEED_SIZE_X, -1), 98);
  // Cells start from the middle of the gap before them and grow by half of
  // each neighbouring spacing, so that they touch.
  auto in_t = [t](Object *o) { return at(o) - at(t); };
  EXPECT_EQ(in_t(a), (IPoint2{2, 2}));
  EXPECT_EQ(in_t(b), (IPoint2{2 + 42, 2}));
  EXPECT_EQ(sz(a), (IPoint2{40 + 2, 12 + 2}));
  EXPECT_EQ(sz(b), (IPoint2{50 + 2, 12 + 2}));
  EXPECT_EQ(in_t(c), (IPoint2{2, 2 + 14}));
  EXPECT_EQ(in_t(d).x, 2 + 42);
  EXPECT_EQ(sz(d).y, 9 + 2);
}

TEST_F(TableTest, IncsizeHiddenRowsAndHeaders)
{
  Object *t = table({{PROPID_CELLSPACING, "4"}});
  Object *r0 = row(t), *r1 = row(t, {{PROPID_DISPLAY, "hide"}}), *r2 = row(t);
  // An incsize stands in for the cell spacing after its column. The first gap is 10 and not 4, and
  // the next cell starts in its middle at 30 + 5 = 35.
  cell(r0, "30", "10", {{PROPID_INCSIZE, "10"}});
  cell(r0, "30", "10");
  cell(r1, "90", "50");
  Object *below = cell(r2, "30", "10");
  Object *second = cell(r2, "30", "10");
  // The header's spring adds no width here: in a table of automatic width its column counts as 0
  // plus the spacing, and the cell keeps no SPRING_X.
  Object *th = cell(r2, "fw", "10", {}, "th");
  layout();
  EXPECT_EQ(rel(second).x, 30 + 10 / 2);            // the incsize of column 0 holds for every row
  EXPECT_EQ(at(below).y - at(t).y, 10 + 4 + 0 + 2); // the hidden row keeps its place with height 0
  EXPECT_EQ(sz(t).x, 30 + 10 + 30 + 4 + 0 + 4);     // and its 90-wide cell counts nothing
  EXPECT_FALSE(th->stProps.getProp(PROPID_SPRING_X, 0));
}

// The free width after the fixed column, 300 - 100 = 200, goes to the spring column. The second
// row has one cell fewer, which must not change the number of columns.
TEST_F(TableTest, SpringColumnTakesTheFreeWidth)
{
  Object *t = table({{PROPID_WIDTH, "300"}});
  Object *r0 = row(t), *r1 = row(t);
  Object *fixed = cell(r0, "100", "10");
  Object *spring = cell(r0, "fw", "10");
  cell(r1, "100", "10");
  layout();
  EXPECT_EQ(sz(fixed).x, 100);
  EXPECT_EQ(sz(spring).x, 200);
  EXPECT_EQ(rel(spring).x, 100);
}

TEST_F(TableTest, SpringRowTakesTheFreeHeight)
{
  Object *t = table({{PROPID_HEIGHT, "100"}});
  Object *r0 = row(t, {{PROPID_HEIGHT, "fh"}}), *r1 = row(t, {{PROPID_HEIGHT, "20"}});
  Object *a = cell(r0, "10", "10");
  cell(r1, "10", "10");
  // The second pass guards against feedback: the spring height is stored on the table, and a pass
  // that counted the stretched row as content would no longer arrive at 80.
  for (int pass = 0; pass < 2; pass++)
  {
    layout();
    EXPECT_EQ(sz(r0).y, 80);
    // The cell asks for a height of 10 and is stretched to its row's 80.
    EXPECT_EQ(sz(a).y, 80);
    EXPECT_EQ(at(r1).y - at(t).y, 80);
    EXPECT_EQ(t->stProps.getProp(PROPID_HEIGHT_SPRING, 0), 80);
  }
}

// The layout writes the fixed state into the position property: 6 on a fixed row, 5 on a cell of a
// fixed column in an ordinary row, and 0 elsewhere. The first cell of the fixed row stays at 0,
// since its row already carries the state.
TEST_F(TableTest, FixedRowsAndColumns)
{
  Object *t = table({{PROPID_FIXED_ROWS, "1"}, {PROPID_FIXED_COLS, "1"}});
  Object *r0 = row(t), *r1 = row(t);
  Object *a = cell(r0, "10", "10"), *b = cell(r1, "10", "10"), *c = cell(r1, "10", "10");
  layout();
  EXPECT_EQ(r0->stProps.getProp(PROPID_POSITION, 0), 6);
  EXPECT_EQ(r1->stProps.getProp(PROPID_POSITION, 0), 0);
  EXPECT_EQ(b->stProps.getProp(PROPID_POSITION, 0), 5);
  EXPECT_EQ(c->stProps.getProp(PROPID_POSITION, 0), 0);
  EXPECT_EQ(a->stProps.getProp(PROPID_POSITION, 0), 0); // cells of fixed rows are not fixed cells
  // Being fixed does not take the cell out of the table: it still has its place below the 10 high
  // first row.
  EXPECT_EQ(at(b) - at(t), (IPoint2{0, 10}));
}

TEST_F(TableTest, RowWithoutElementIsReportedInEachStep)
{
  ErrLog log;
  scene->setErrorHandler(&log);
  Object *t = table({});
  Object *good = row(t);
  cell(good, "10", "10");
  Object *bad = row(t);
  cell(bad, "50", "50");
  layout();
  // A type that no factory makes: the row loses its element.
  bad->re->delRef();
  bad->re = nullptr;
  // The name needs an id before the property can hold it, but no factory answers to it. With the
  // pending bit set the pass tries to make the element and gets none.
  zagui::IRenderElemFactory::addReNameId("unmadeType");
  bad->finalProps.setProp(PROPID_RE_TYPE, "unmadeType");
  bad->stProps.bits |= ObjStProps::BIT_RE_PENDING;
  // Whatever the first layout logged is dropped, so the count covers the recalc below alone.
  log.msgs.clear();
  scene->recalc();
  // The handler is a local, so it is taken off the scene before the assertions; a failing ASSERT
  // returns at once and would leave the scene pointing at a dead object.
  scene->setErrorHandler(nullptr);
  // Fatal on purpose, because the loop below indexes three messages.
  ASSERT_EQ(log.msgs.size(), 3u);
  const char *ops[] = {"recalcTableSize", "setTableSize", "recalcTablePos"};
  for (int i = 0; i < 3; i++)
  {
    // rfind with position 0 can match only at the start, so this is a prefix test. The prefix ends
    // at "0x", since the address after it differs between runs.
    EXPECT_EQ(log.msgs[i].rfind(std::string(ops[i]) + " trying to access gui object 0x", 0), 0u) << log.msgs[i];
    EXPECT_NE(log.msgs[i].find("(1) with no re"), std::string::npos) << log.msgs[i];
  }
  // The table shrinks to the good row; the 50x50 cell of the row without an element counts for
  // neither axis.
  EXPECT_EQ(sz(t), (IPoint2{10, 10}));
}

// --- a launcher-like scene ---------------------------------------------------------------------

TEST_F(LayoutTest, LauncherSceneLaysOutInOneFrame)
{
  Object *root = scene->getRoot();
  root->props.setAnyProp(PROPID_FLOW, "vertical");
  Object *header = node(root, {{PROPID_SIZE, "pw,48"}, {PROPID_PADDING, "8"}});
  node(header, {{PROPID_SIZE, "120,32"}});
  node(header, {{PROPID_SIZE, "fw,32"}});
  node(header, {{PROPID_SIZE, "32,32"}, {PROPID_MARGIN_LEFT, "4"}});
  Object *tabs = node(root, {{PROPID_SIZE, "pw,32"}, {PROPID_FLOW_ALIGN, "center"}});
  // The margins of neighbours collapse to 2, so the line takes 6 * 100 + 7 * 2 = 614: five gaps
  // between the boxes and one at each end.
  for (int i = 0; i < 6; i++) node(tabs, {{PROPID_SIZE, "100,32"}, {PROPID_MARGIN_X, "2"}});
  Object *body = node(root, {{PROPID_SIZE, "pw,fh"}});
  Object *bars = node(body, {{PROPID_SIZE, "400,ph"}, {PROPID_FLOW, "vertical"}});
  std::vector<Object *> fills;
  for (int i = 0; i < 10; i++)
  {
    Object *bar = node(bars, {{PROPID_SIZE, "pw,20"}, {PROPID_MARGIN_Y, "3"}});
    char w[16];
    // Gives "0%pw" to "90%pw", which fits the buffer with room to spare. The sixth fill is 50% of
    // the 400 wide column, 200.
    snprintf(w, sizeof(w), "%d%%pw", i * 10);
    fills.push_back(node(bar, {{PROPID_WIDTH, w}, {PROPID_HEIGHT, "ph"}}));
  }
  Object *news = node(body, {{PROPID_TAG, "table"}, {PROPID_WIDTH, "fw"}, {PROPID_CELLSPACING, "2"}});
  std::vector<Object *> firsts;
  for (int r = 0; r < 70; r++)
  {
    Object *tr = node(news, {{PROPID_TAG, "tr"}});
    firsts.push_back(node(tr, {{PROPID_TAG, "td"}, {PROPID_SIZE, "80,18"}}));
    // No width is given here, so the middle column is sized by the table and not by a number from
    // the test.
    node(tr, {{PROPID_TAG, "td"}, {PROPID_HEIGHT, "18"}});
    node(tr, {{PROPID_TAG, "td"}, {PROPID_SIZE, "60,18"}});
  }
  int objects = 0;
  // An explicit stack walks the tree without recursion. The scene has 315 objects, of which the
  // table's rows and cells make up 280.
  std::vector<Object *> stack = {root};
  while (!stack.empty())
  {
    Object *o = stack.back();
    stack.pop_back();
    objects++;
    for (Object *c : o->child) stack.push_back(c);
  }
  ASSERT_GE(objects, 300);

  // Unlike layout(), this marks no full change: a freshly built tree has to be complete after one
  // ordinary frame, with nothing left pending.
  scene->markChanged();
  scene->beforeRender();
  EXPECT_FALSE(scene->isChanged());
  EXPECT_EQ(at(root), (IPoint2{10, 20}));
  EXPECT_EQ(sz(header), (IPoint2{1280, 48}));
  EXPECT_EQ(sz(header->child[1]), (IPoint2{1280 - 16 - 120 - 32 - 4, 32}));
  EXPECT_EQ(rel(tabs->child[0]), (IPoint2{(1280 - 614) / 2 + 2, 0})); // 614: six boxes of 104 with collapsed margins
  EXPECT_EQ(rel(body).y, 80);
  EXPECT_EQ(sz(body).y, 720 - 80);
  EXPECT_EQ(sz(fills[5]), (IPoint2{200, 20}));
  // The 3 pixel margins of two bars collapse into one, so each bar begins 23 below the one before
  // it.
  EXPECT_EQ(rel(bars->child[1]).y, 3 + 20 + 3);
  EXPECT_EQ(sz(news).x, 1280 - 400);
  EXPECT_EQ(rel(news).x, 400);
  // The second row starts in the middle of the spacing of 2, and the first cell grows by that same
  // half to 81.
  EXPECT_EQ(at(firsts[1]).y - at(news).y, 18 + 2 / 2);
  EXPECT_EQ(sz(firsts[0]).x, 80 + 1);
}
} // namespace

// The layout's inline rounding gives the calculator's integers, edges included.
TEST(LayoutRound, MatchesTheCalculator)
{
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // Covers ties on both sides of zero, 8388607.5 as the largest float that still has a half, and
  // the floats around the ends of int: 2147483520 is the last one below 2^31, and -2147483904 the
  // first one below -2^31. Infinities and NaN must give the same integer in both functions too.
  for (float v : {0.f,           0.49f,         0.5f,   -0.5f,      -0.51f,      1.5f,       -1.5f,        2.5f,
                  -2.5f,         123.4999f,     -7.75f, 8388607.5f, -8388607.5f, 16777217.f, 2147483520.f, 2147483648.f,
                  -2147483648.f, -2147483904.f, 1e20f,  -1e20f,     inf,         -inf,       nan})
    EXPECT_EQ(layout_round(v), Calculator::roundValue(v)) << v;
}

// Sizes, offsets and positions near the ends of int: every sum in the passes
// saturates instead of overflowing (the sanitizer stops the test at the first
// overflow), and the object's own minimum and maximum still bound its size.
TEST_F(LayoutTest, HugeAndNegativeSizesSaturateAndKeepTheLimits)
{
  const int MAX = std::numeric_limits<int>::max();
  // Each case pushes sums past int in one place. Two saturated widths in a line stay at MAX after
  // the padding, while the height is still 5 + 10 + 5 = 20. With a maximum of 500 the same
  // overflow ends at 500, so the limit is applied to the saturated sum.
  struct Case
  {
    const char *name;
    Props parent;
    std::vector<Props> kids;
    int line;       // the kids' line value
    IPoint2 expect; // the parent's size; -1: only checked to lie in [0, MAX]
  } cases[] = {
      {"wide kids in a line",
       {{PROPID_PADDING, "5"}},
       {{{PROPID_WIDTH, "99999999999999999999"}, {PROPID_HEIGHT, "10"}},
        {{PROPID_WIDTH, "99999999999999999999"}, {PROPID_HEIGHT, "10"}}},
       -1,
       {MAX, 20}},
      {"wide kids, a maximum",
       {{PROPID_MAX_WIDTH, "500"}},
       {{{PROPID_WIDTH, "99999999999999999999"}, {PROPID_HEIGHT, "10"}}, {{PROPID_WIDTH, "3000000000"}, {PROPID_HEIGHT, "10"}}},
       -1,
       {500, 10}},
      {"tall kids in lines",
       {{PROPID_PADDING, "5"}},
       {{{PROPID_WIDTH, "10"}, {PROPID_HEIGHT, "99999999999999999999"}},
        {{PROPID_WIDTH, "10"}, {PROPID_HEIGHT, "99999999999999999999"}}},
       5,
       {20, MAX}},
      {"tall kids, a maximum",
       {{PROPID_MAX_HEIGHT, "300"}},
       {{{PROPID_WIDTH, "10"}, {PROPID_HEIGHT, "2147483647"}}, {{PROPID_WIDTH, "10"}, {PROPID_HEIGHT, "2147483647"}}},
       0,
       {10, 300}},
      {"negative kids, a minimum",
       {{PROPID_MIN_WIDTH, "50"}},
       {{{PROPID_WIDTH, "-99999999999999999999"}, {PROPID_HEIGHT, "-99999999999999999999"}},
        {{PROPID_WIDTH, "-99999999999999999999"}, {PROPID_HEIGHT, "-99999999999999999999"}}},
       -1,
       {50, -1}},
      {"huge margins and offsets",
       {},
       {{{PROPID_SIZE, "10,10"}, {PROPID_MARGIN, "99999999999999999999"}},
        {{PROPID_SIZE, "99999999999999999999,99999999999999999999"},
         {PROPID_MARGIN, "-99999999999999999999"},
         {PROPID_INTERVAL, "99999999999999999999"}}},
       -1,
       {-1, -1}},
      {"vertical flow",
       {{PROPID_FLOW, "vertical"}},
       {{{PROPID_WIDTH, "99999999999999999999"}, {PROPID_HEIGHT, "99999999999999999999"}},
        {{PROPID_WIDTH, "99999999999999999999"}, {PROPID_HEIGHT, "99999999999999999999"}}},
       3,
       {MAX, MAX}},
      {"springs",
       {{PROPID_WIDTH, "99999999999999999999"}, {PROPID_HEIGHT, "99999999999999999999"}},
       {{{PROPID_WIDTH, "fw"}, {PROPID_HEIGHT, "fh"}}, {{PROPID_WIDTH, "fw*3"}, {PROPID_HEIGHT, "99999999999999999999"}}},
       -1,
       {MAX, MAX}},
      {"far positions",
       {{PROPID_POS, "2147483000,2147483000"}, {PROPID_POSITION, "absolute"}},
       {{{PROPID_SIZE, "99999999999999999999,99999999999999999999"},
         {PROPID_POSITION, "relative"},
         {PROPID_LEFT, "99999999999999999999"}},
        {{PROPID_SIZE, "99999999999999999999,99999999999999999999"}, {PROPID_POS, "99999999999999999999,-99999999999999999999"}}},
       0,
       {-1, -1}},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    Object *p = node(nullptr, c.parent);
    for (const Props &k : c.kids) node(p, k, c.line);
    layout();
    // Needed before the size checks, since sz() gives -1 for a missing element and that would look
    // like a negative size.
    ASSERT_TRUE(p->re);
    for (int a = 0; a < 2; a++)
    {
      if (c.expect[a] >= 0)
        EXPECT_EQ(sz(p)[a], c.expect[a]) << "axis " << a;
      else
      {
        // Only the lower bound needs a check, since an int cannot exceed MAX. A sum that wrapped
        // would typically show up here as a negative size.
        EXPECT_GE(sz(p)[a], 0) << "axis " << a;
      }
    }
    // Removed so that its huge size does not take part in the root's layout for the next case.
    scene->delObject(p->parent, p, true);
  }
}

// Column widths, spacings and their total all reach the end of int together, so the table's width
// has to stop at MAX. The negative height of the second cell in each row must not pull the table's
// height below zero.
TEST_F(TableTest, HugeCellsSaturate)
{
  const int MAX = std::numeric_limits<int>::max();
  Object *t = table({{PROPID_CELLSPACING, "99999999999999999999"}});
  for (int r = 0; r < 2; r++)
  {
    Object *tr = row(t);
    cell(tr, "99999999999999999999", "99999999999999999999");
    cell(tr, "2147483647", "-99999999999999999999");
  }
  layout();
  ASSERT_TRUE(t->re);
  EXPECT_EQ(sz(t).x, MAX);
  EXPECT_GE(sz(t).y, 0);
}
