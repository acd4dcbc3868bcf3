// The base render element on the recording fake driver: colours and the
// colour factor, the background under an opacity, frames, pictures in
// their draw modes and the growth of a no-repeat picture, clipping and the
// recorded viewport with its hit tests, fixed positions, the blend capture
// and the frozen look, and the factory's plain boxes.
#include "reElemsEnv.h"

#include <zaGUI/reText.h>
#include <zaGUI/rendElemUtils.h>
#include <zaGUI/stdRelemCreator.h>

#include <math.h>
#include <string.h>
#include <xmmintrin.h>

#include <algorithm>
#include <iterator>
#include <random>

using namespace zagui;
using retest::Quad;

namespace
{
// The background in full, without the early way out for an element with
// nothing behind it: what that way out is held to.
struct FullBgElem : RendElemBase
{
  // Runs the same protected steps as a background draw, but goes through them even when there is
  // nothing to show, so its quads and leftover renderer state can serve as the expected result for
  // renderBg on the same element.
  void renderBgInFull(int alpha)
  {
    Point2 lt, rb;
    if (!beginBgBox(lt, rb)) return;
    // The whole texture, 0 to 1 on both axes, stands unless a loaded picture replaces these
    // corners with its own.
    Point2 tlt{0, 0}, trb{1, 1};
    if (bgPic.picId != PictureManager::BAD_PICTUREID) PictureManager::get_picture_data(bgPic.picId, tlt, trb);
    if (!beginBgFill(alpha)) return;
    draw_rect(bgDrawMode(), lt, rb, bgBorders, &tlt, &trb, tcBorderRb, tcBorderLt, Point2{(float)size.x, (float)size.y},
              bgPic.size);
    // Reached only when the fill was begun. Both earlier returns leave the blend mode as they
    // found it, and the comparison of states depends on that.
    StdGuiRender::set_alpha_blend(1);
  }
};
class ReBase : public retest::ElemTest
{
protected:
  void SetUp() override
  {
    ElemTest::SetUp();
    texture("ui/p.ddsx", 32, 16);
  }
  // An object with a base element, styled, sized and placed at (10, 20).
  RendElemBase *elem(Object *o)
  {
    // The reference taken here belongs to o->re, and the element it replaces loses its own. This
    // function hides the base fixture's elem, which takes a type name, so tests that need that one
    // must qualify the call.
    RendElemBase *re = new (uimem) RendElemBase;
    re->addRef();
    if (o->re) o->re->delRef();
    o->re = re;
    relayout(o);
    return re;
  }
  static void relayout(Object *o)
  {
    // Styling comes first, then the layout data. The position is written last so that nothing the
    // two calls compute can move the box from (10, 20), the corner from which the expected
    // coordinates are counted.
    o->re->update(o);
    o->re->updateData(o);
    o->re->pos = IPoint2{10, 20};
  }
  std::vector<Quad> drawBg(IRenderElem *re, int alpha)
  {
    // Flushing first keeps earlier drawing out of the result, so a test may draw several times and
    // count the quads of the last call alone.
    flush();
    re->renderBg(alpha);
    return quads();
  }
};

TEST_F(ReBase, ColoursComeFromTextsOrNumbersAndTheColourFactor)
{
  Object *o = node({{PROPID_BG_COLOR, "#80FF4020"}, {PROPID_BORDER_COLOR, "#FF00FF00"}, {PROPID_FOCUS_COLOR, "red"}});
  RendElemBase *re = elem(o);
  EXPECT_EQ(re->bgColor.u, 0x80FF4020u);
  EXPECT_EQ(re->borderColor.u, 0xFF00FF00u);
  EXPECT_EQ(re->focusColor.u, 0x64FF0000u) << "a text without # keeps the default";

  // Colours read from text are scaled by 128/255 in all four channels, alpha included: 0x80
  // becomes 0x40, 0xFF becomes 0x80, 0x40 becomes 0x20 and 0x20 becomes 0x10.
  o->finalProps.setProp(PROPID_COLOR_FACTOR, "128");
  o->stProps.setProp(PROPID_FOCUS_COLOR, (long)0xFF0000FFu);
  re->update(o);
  EXPECT_EQ(re->bgColor.u, 0x40802010u);
  EXPECT_EQ(re->focusColor.u, 0xFF0000FFu) << "a number is used as it is";

  o->finalProps.setProp(PROPID_COLOR_FACTOR, "0");
  re->update(o);
  EXPECT_EQ(re->bgColor.u, 0u);
  EXPECT_EQ(re->borderColor.u, 0u);
  EXPECT_EQ(re->focusColor.u, 0xFF0000FFu);
  // Factors outside 0 to 255 are clamped to the nearer end: 300 reads as 255 and -4 as 0.
  o->finalProps.setProp(PROPID_COLOR_FACTOR, "300");
  re->update(o);
  EXPECT_EQ(re->colorFactor, 255);
  o->finalProps.setProp(PROPID_COLOR_FACTOR, "-4");
  re->update(o);
  EXPECT_EQ(re->colorFactor, 0);
}

TEST_F(ReBase, TheOpacityScalesEveryChannel)
{
  Object *o = node({{PROPID_BG_COLOR, "#FF804020"}, {PROPID_SIZE, "40,30"}});
  RendElemBase *re = elem(o);
  std::vector<Quad> q = drawBg(re, 100);
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ((std::vector<float>{q[0].l, q[0].t, q[0].r, q[0].b}), (std::vector<float>{10, 20, 50, 50}));
  EXPECT_EQ(q[0].color, 0xFF804020u);
  // Half opacity truncates: 0xFF * 50 / 100 is 127.5 and gives 0x7F, while 0x80, 0x40 and 0x20
  // halve exactly.
  q = drawBg(re, 50);
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].color, 0x7F402010u);
  EXPECT_EQ(re->bgColor.u, 0xFF804020u) << "the stored colour stays";
  EXPECT_TRUE(drawBg(re, 0).empty());
  // The width is zeroed by hand and only update follows. The border is switched on so that an
  // empty result shows the frame was skipped too, not just the fill.
  re->size.x = 0;
  o->finalProps.setProp(PROPID_BORDER, "yes");
  re->update(o);
  EXPECT_TRUE(drawBg(re, 100).empty()) << "a zero-width element draws neither background nor frames";
}

// Random looks (frames, colours, a picture, no background, empty boxes)
// under random opacities over random renderer states: the quads and the
// state left behind match the full background walk.
TEST_F(ReBase, TheEmptyBackgroundWayOutMatchesTheFullWalk)
{
  // A fixed seed gives the same sequence on each run, so the case number in a failure message can
  // be reproduced.
  std::mt19937 rng(7);
  auto pick = [&](int n) { return (int)(rng() % (unsigned)n); };
  const char *colors[] = {nullptr, "#00000000", "#FF804020", "#40102030"};
  Object *o = node({});
  // One element serves both walks: renderBgInFull is the addition, renderBg is inherited, and both
  // read the same styled data.
  FullBgElem *re = new (uimem) FullBgElem;
  re->addRef();
  if (o->re) o->re->delRef();
  o->re = re;
  // Flattens what a draw leaves behind into plain integers, so that two runs compare with a single
  // ==. The context fields count as well as the quads, since a shortcut that left another texture
  // or blend mode would change whatever is drawn next. Coordinates are scaled by 4096 to keep
  // fractions: a texture coordinate of 2/32 becomes 256 instead of 0.
  auto state = [&]
  {
    const StdGuiRender::GuiContext &c = ctx();
    const StdGuiRender::LayerParams &p = c.params;
    std::vector<int> st{p.blendMode, p.texId,     p.texId2,    p.fontTexId,        p.fontFxActive, (int)c.color.u,
                        c.dirty,     c.modeTc[0], c.modeTc[1], c.opaqueColorBlend, c.fontTexMode};
    for (const Quad &q : quads())
    {
      for (float f : {q.l, q.t, q.r, q.b, q.u0, q.v0, q.u1, q.v1}) st.push_back((int)(f * 4096));
      st.push_back((int)q.color);
    }
    return st;
  };
  const uint32_t focus = ObjStProps::BIT_FOCUSED | ObjStProps::BIT_SELECTED_BORDER;
  // Full opacity is listed twice and so comes up in about half of the cases.
  const int alphas[] = {100, 100, 50, 0};
  int empty = 0;
  for (int i = 0; i < 400; i++)
  {
    // About three cases in four get a real box. The rest are split between zero width and zero
    // height.
    o->finalProps.setProp(PROPID_SIZE, pick(4) ? "40,30" : pick(2) ? "0,30" : "40,0");
    // A null entry removes the property, so a colour from an earlier case does not linger. The
    // same holds for the other null entries below.
    o->finalProps.setProp(PROPID_BG_COLOR, colors[pick(4)]);
    o->finalProps.setProp(PROPID_BORDER, pick(3) ? "no" : "yes");
    o->finalProps.setProp(PROPID_BORDER_COLOR, colors[pick(4)]);
    o->finalProps.setProp(PROPID_FOCUS_COLOR, colors[pick(4)]);
    o->finalProps.setProp(PROPID_BG_IMG, pick(4) ? nullptr : "ui/p.ddsx");
    // Picture borders in every mode, the plain stretch most often.
    const char *bg_pos[] = {nullptr, "2", "1,2,3,4", "-3"}, *repeat[] = {nullptr, nullptr, "stretch", "expand", "repeat"};
    o->finalProps.setProp(PROPID_BG_POS, bg_pos[pick(4)]);
    o->finalProps.setProp(PROPID_BG_REPEAT, repeat[pick(5)]);
    // A factor of 0 turns text colours into 0, which gives elements that name a background colour
    // and still have nothing to fill.
    o->finalProps.setProp(PROPID_COLOR_FACTOR, pick(4) ? nullptr : "0");
    // The two bits are set or cleared together, because the focus frame needs both.
    o->stProps.bits = pick(3) ? o->stProps.bits & ~focus : o->stProps.bits | focus;
    relayout(o);
    if (!pick(4)) re->pos = IPoint2{pick(100) - 50, pick(100) - 50};
    // Now and then the box starts at the lowest int or within 40 of the highest, where adding its
    // size would overflow an int.
    if (!pick(8)) re->pos = IPoint2{pick(2) ? -2147483647 - 1 : 2147483647 - pick(40), -pick(50)};
    if (!pick(5)) re->flags |= RendElemBase::FLAG_NO_BG;
    const int alpha = alphas[pick(4)], blend = pick(3);
    // The starting texture is either none or the picture's own, so the cases cover draws that must
    // change the texture and draws that find it already set.
    const TEXTUREID tex = pick(2) ? BAD_TEXTUREID : re->bgPic.texId;
    const E3DCOLOR col{(uint32_t)rng()};
    // Both runs must start from an identical renderer state, so the texture, colour and blend mode
    // are set again each time. The flush follows these settings so that the recorded quads belong
    // to the walk alone.
    auto run = [&](bool full)
    {
      StdGuiRender::set_texture(tex);
      StdGuiRender::set_color(col);
      StdGuiRender::set_alpha_blend(blend);
      flush();
      full ? re->renderBgInFull(alpha) : re->renderBg(alpha);
      return state();
    };
    const std::vector<int> full = run(true);
    // Has to stand between the two runs: the quads still come from the full walk here, and the
    // next run flushes them.
    empty += quads().empty();
    EXPECT_EQ(full, run(false)) << "case " << i << ", opacity " << alpha << ", flags " << re->flags;
    // The flag was set by hand after relayout, so it is cleared by hand before the next case.
    re->flags &= ~RendElemBase::FLAG_NO_BG;
  }
  // Guards the test itself: if few cases had nothing to draw, the equality above would say little
  // about the early way out.
  EXPECT_GT(empty, 100) << "the cases reach elements with nothing to draw";
  // The object lets go of its pointer before the reference is dropped, so it is not left pointing
  // at a destroyed element.
  o->re = nullptr;
  re->delRef();
}

TEST_F(ReBase, BorderAndFocusFrames)
{
  Object *o = node({{PROPID_SIZE, "20,10"}, {PROPID_BORDER, "yes"}, {PROPID_BORDER_COLOR, "#FF0000FF"}});
  RendElemBase *re = elem(o);
  std::vector<Quad> q = drawBg(re, 100);
  ASSERT_EQ(q.size(), 4u) << "a border frame, no background of colour 0";
  // The box spans 10 to 30 across and starts at 20, and the frame lies one pixel outside it: left
  // 9, top 19, right 31. The first of the four quads is the top side over the full width.
  EXPECT_EQ((std::vector<float>{q[0].l, q[0].t, q[0].r}), (std::vector<float>{9, 19, 31}));
  EXPECT_EQ(q[0].color, 0xFF0000FFu);

  o->finalProps.setProp(PROPID_BORDER, "no");
  o->stProps.bits |= ObjStProps::BIT_FOCUSED;
  re->update(o);
  EXPECT_TRUE(drawBg(re, 100).empty()) << "focus alone does not draw the frame";
  o->stProps.bits |= ObjStProps::BIT_SELECTED_BORDER;
  re->update(o);
  q = drawBg(re, 100);
  ASSERT_EQ(q.size(), 4u);
  EXPECT_EQ((std::vector<float>{q[0].l, q[0].t}), (std::vector<float>{10, 20})) << "padding 1 lies on the box edge";
  EXPECT_EQ(q[0].color, 0x64FF0000u);
  // Without the margin the focus frame moves out by one pixel, from (10, 20) to (9, 19). Calling
  // updateData is enough to pick the margin up.
  o->finalProps.setProp(PROPID_FOCUS_MARGIN, "0");
  re->updateData(o);
  q = drawBg(re, 100);
  ASSERT_EQ(q.size(), 4u);
  EXPECT_EQ((std::vector<float>{q[0].l, q[0].t}), (std::vector<float>{9, 19}));
}

TEST_F(ReBase, RepeatKeywordsPickTheDrawMode)
{
  Object *o = node({});
  RendElemBase *re = elem(o);
  // Mode 2 is the stretch and also the fallback: an absent property and an unknown word both end
  // there.
  struct Case
  {
    const char *word;
    int mode;
  } cases[] = {{nullptr, 2},    {"stretch", 2},  {"expand", 1},       {"repeat", 3},  {"no-repeat", 0},
               {"repeat-x", 4}, {"repeat-y", 5}, {"aspect-ratio", 6}, {"anything", 2}};
  for (const Case &c : cases)
  {
    o->finalProps.setProp(PROPID_BG_REPEAT, c.word);
    re->update(o);
    EXPECT_EQ(re->bgDrawMode(), c.mode) << (c.word ? c.word : "absent");
  }
}

TEST_F(ReBase, PicturesDrawInTheirModeWithTheirBorders)
{
  Object *o = node({{PROPID_SIZE, "64,16"},
                    {PROPID_BG_COLOR, "#FFFFFFFF"},
                    {PROPID_BG_IMG, "ui/p.ddsx"},
                    {PROPID_BG_REPEAT, "repeat"},
                    {PROPID_BG_POS, "4"}});
  RendElemBase *re = elem(o);
  ASSERT_NE(re->bgPic.texId, BAD_TEXTUREID);
  EXPECT_EQ(re->bgPic.size, (Point2{32, 16}));
  EXPECT_EQ(re->bgBorders.left, 4);
  // Borders are given in picture pixels and kept as fractions of the picture: 4 of 32 across is
  // 0.125, 4 of 16 down is 0.25.
  EXPECT_FLOAT_EQ(re->tcBorderLt.x, 4.f / 32);
  EXPECT_FLOAT_EQ(re->tcBorderRb.y, 4.f / 16);
  std::vector<Quad> q = drawBg(re, 100);
  // Inside the borders 56 x 8: one whole tile, then a piece of 24, in a clipped row.
  ASSERT_EQ(q.size(), 2u);
  // The tile starts at 10 + 4 and is 32 wide, which gives 46. Only 8 pixels of height remain
  // between the borders, so it ends at 32, half way down the 16-pixel picture.
  EXPECT_EQ((std::vector<float>{q[0].l, q[0].t, q[0].r, q[0].b}), (std::vector<float>{14, 24, 46, 32}));
  EXPECT_EQ((std::vector<float>{q[1].l, q[1].r}), (std::vector<float>{46, 70}));
  EXPECT_EQ(ctx().params.texId, re->bgPic.texId);

  // A missing picture draws the colour only.
  o->finalProps.setProp(PROPID_BG_IMG, "ui/missing.ddsx");
  o->finalProps.setProp(PROPID_BG_REPEAT, (const char *)nullptr);
  re->update(o);
  EXPECT_EQ(re->bgPic.texId, BAD_TEXTUREID);
  q = drawBg(re, 100);
  ASSERT_EQ(q.size(), 1u);
  // The border widths still inset the fill without a picture: 10 + 4 on the left, 74 - 4 on the
  // right.
  EXPECT_EQ((std::vector<float>{q[0].l, q[0].r}), (std::vector<float>{14, 70}));
  // Asking for the missing picture can leave its name registered as a managed texture. It is
  // removed here so that it does not outlive the test.
  if (TEXTUREID id = get_managed_texture_id("ui/missing.ddsx"); id != BAD_TEXTUREID) unregister_managed_tex(id);
}

TEST_F(ReBase, ANoRepeatPictureGrowsAnAutoSizedObject)
{
  Object *o = node({{PROPID_BG_IMG, "@ui/p.ddsx"}, {PROPID_BG_REPEAT, "no-repeat"}, {PROPID_PADDING, "2"}});
  RendElemBase *re = elem(o);
  ASSERT_NE(re->bgPic.picId, -1);
  EXPECT_EQ(re->size, (IPoint2{46, 22}));
  // Once grown, the object no longer counts as auto-sized on either axis.
  EXPECT_FALSE(re->flags & (IRenderElem::FLAG_WIDTH_AUTO | IRenderElem::FLAG_HEIGHT_AUTO));
  re->update(o);
  EXPECT_EQ(re->size, (IPoint2{46, 22})) << "styling again does not grow it twice";

  o->finalProps.setProp(PROPID_MAX_WIDTH, "40");
  o->finalProps.setProp(PROPID_MIN_HEIGHT, "30");
  re->update(o);
  re->updateData(o);
  // The limits apply after the growth: the width of 46 is cut to 40 and the height of 22 is raised
  // to 30.
  EXPECT_EQ(re->size, (IPoint2{40, 30}));

  // Stretched, the picture leaves the size to the content.
  o->finalProps.setProp(PROPID_BG_REPEAT, "stretch");
  o->finalProps.setProp(PROPID_MIN_HEIGHT, (const char *)nullptr);
  re->update(o);
  re->updateData(o);
  // The maximum width of 40 is still set, but a maximum does not raise an empty content's 0.
  EXPECT_EQ(re->size, (IPoint2{0, 0}));
}

// Sizes and positions from texts that are no sizes (a colour reads as about
// 4.3e9) reach the end of int; the box edges, hit tests and viewport tests
// are then summed wide (the sanitizer stops the test at an overflow).
TEST_F(ReBase, ABoxAtTheEndOfIntDrawsAndHitTests)
{
  const int MAX = 2147483647;
  // The last two fields are the expected box. 0xFF445566 is about 4.28e9, beyond int, so sizes
  // stop at MAX. In the position case x stays at MAX, while y drops to the lowest int and then
  // gains the 20 of the usual starting corner.
  struct Case
  {
    const char *reType, *name, *value;
    int id;
    IPoint2 pos, size;
  } cases[] = {
      {"text", "min-width", "#FF445566", PROPID_MIN_WIDTH, {10, 20}, {MAX, 14}},
      {"root", "min-height", "#FF445566", PROPID_MIN_HEIGHT, {10, 20}, {10, MAX}},
      {"root", "width", "#FF445566", PROPID_WIDTH, {10, 20}, {MAX, 10}},
      {"root", "size", "#FF445566,#FF445566", PROPID_SIZE, {10, 20}, {MAX, MAX}},
      {"root", "pos", "#FF445566,-#FF445566", PROPID_POS, {MAX, -MAX - 1 + 20}, {10, 10}},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    Object *o = node({{PROPID_TEXT, "AB"}, {PROPID_BG_COLOR, "#FF804020"}, {PROPID_BORDER, "yes"}});
    // Gives the root boxes an ordinary 10 on the axes the case does not stretch. The text element
    // is left out because it takes its height from its text.
    if (c.id == PROPID_WIDTH)
      o->finalProps.setProp(PROPID_HEIGHT, "10");
    else if (c.id != PROPID_SIZE && strcmp(c.reType, "text"))
      o->finalProps.setProp(PROPID_SIZE, "10,10");
    if (c.id == PROPID_POS) o->stProps.setProp(PROPID_POSITION, 1); // relative: the position is read
    o->finalProps.setProp(c.id, c.value);
    // Qualified because this fixture's own elem would hide it, and that one builds a base element
    // whatever the type.
    IRenderElem *re = ElemTest::elem(o, c.reType);
    ASSERT_TRUE(re);
    EXPECT_EQ(re->pos, c.pos);
    EXPECT_EQ(re->size, c.size);
    // The position case is the one whose box lies outside the screen, and its x differs from 10.
    const bool onScreen = c.pos.x == 10;
    std::string log = drawLog(re, 100, &IRenderElem::renderBg);
    EXPECT_EQ(log.rfind("10,20 ", 0) == 0, onScreen) << log;
    EXPECT_EQ(re->testViewPort(), onScreen);
    // The middle is summed in 64 bits and capped: for x = MAX and width 10 the sum is MAX + 5,
    // which an int cannot hold.
    auto mid = [&](int a, int s) { return (int)std::min<int64_t>((int64_t)a + s / 2, MAX); };
    // The qualified name runs the base class's hit test even if the element overrides it. It must
    // succeed for the off-screen box too, unlike squareCrossObj below.
    EXPECT_TRUE(re->IRenderElem::pointInObj(mid(c.pos.x, c.size.x), mid(c.pos.y, c.size.y)));
    EXPECT_EQ(re->squareCrossObj(c.pos.x, c.pos.y, 3), onScreen);
    // No result is checked here. The pair runs so that its edge sums are exercised with these
    // extreme boxes.
    re->setViewPort();
    re->restoreViewPort();
  }
}

TEST_F(ReBase, ClippingPushesTheContentBoxGrownByOnePixel)
{
  Object *o = node({{PROPID_SIZE, "100,50"}, {PROPID_PADDING, "5"}, {PROPID_OVERFLOW, "hidden"}});
  RendElemBase *re = elem(o);
  int depth = ctx().viewportStack.size();
  re->setViewPort();
  EXPECT_EQ(ctx().viewportStack.size(), depth + 1);
  // A reference, not a copy: it follows the context's current viewport, which is why the second
  // clip below can be read through it as well.
  const GuiViewPort &vp = ctx().get_viewport();
  // From the box 10,20 to 110,70, padding 5 leaves 15,25 to 105,65, and one more pixel on each
  // side gives 14,24 to 106,66.
  EXPECT_EQ((std::vector<float>{vp.left, vp.top, vp.right, vp.bottom}), (std::vector<float>{14, 24, 106, 66}));
  re->restoreViewPort();
  EXPECT_EQ(ctx().viewportStack.size(), depth);
  EXPECT_EQ(re->getViewPortRb(), (IPoint2{106, 66})) << "recorded as drawn, before the pop";

  // A zone clips without overflow, at its own origin and size.
  o->finalProps.setProp(PROPID_OVERFLOW, (const char *)nullptr);
  // Both zone values pack two numbers, x in the high 16 bits and y in the low ones: origin (3, 4),
  // size 20 by 10.
  o->stProps.setProp(PROPID_VZ_LT, (3 << 16) | 4);
  o->stProps.setProp(PROPID_VZ_SIZE, (20 << 16) | 10);
  relayout(o);
  re->setViewPort();
  // Left is 10 + 5 + 3 and top is 20 + 5 + 4, so the zone's origin counts from inside the padding.
  // Right and bottom lie 2 pixels past the zone's size: 18 + 20 + 2 and 29 + 10 + 2.
  EXPECT_EQ((std::vector<float>{vp.left, vp.top, vp.right, vp.bottom}), (std::vector<float>{18, 29, 40, 41}));
  re->restoreViewPort();
  EXPECT_EQ(ctx().viewportStack.size(), depth);

  // Neither: nothing is pushed.
  o->stProps.delProp(PROPID_VZ_LT);
  o->stProps.delProp(PROPID_VZ_SIZE);
  relayout(o);
  re->setViewPort();
  // The two calls stay paired even when nothing was pushed. The restore must then pop nothing, or
  // it would remove a viewport that belongs to somebody else.
  re->restoreViewPort();
  EXPECT_EQ(ctx().viewportStack.size(), depth);
}

TEST_F(ReBase, TheRecordedViewportLimitsHitTests)
{
  Object *o = node({{PROPID_SIZE, "20,20"}});
  RendElemBase *re = elem(o);
  // The element spans 40 to 60 and the viewport ends at 50, so its right part is cut off.
  re->pos = IPoint2{40, 10};
  StdGuiRender::set_viewport(GuiViewPort{0, 0, 50, 50, false, false});
  // The test also records the current viewport in the element, and the hit tests below use that
  // record.
  EXPECT_TRUE(re->testViewPort());
  EXPECT_EQ(re->getViewPortLt(), (IPoint2{0, 0}));
  EXPECT_EQ(re->getViewPortRb(), (IPoint2{50, 50}));
  EXPECT_TRUE(re->pointInObj(50, 15)) << "the viewport's right edge is inside";
  EXPECT_FALSE(re->pointInObj(51, 15));
  // The point itself is outside, but a square reaching 2 pixels around 52 touches the edge at 50.
  EXPECT_TRUE(re->squareCrossObj(52, 15, 2));
  EXPECT_FALSE(re->testViewPort(60, 0, 80, 20));
  re->size = IPoint2{0, 0};
  StdGuiRender::restore_viewport();
  re->pos = IPoint2{70, 10};
  re->size = IPoint2{20, 20};
  // Called for its side effect: it records the restored, wider viewport. With the old right edge
  // of 50 still on record, the point at 89 would miss.
  re->testViewPort();
  EXPECT_FALSE(re->pointInObj(90, 15)) << "the element's right edge is outside";
  EXPECT_TRUE(re->pointInObj(89, 15));
}

// Whatever edges the context holds, the recorded viewport is each edge
// truncated to int and cut to its low 16 bits, as a plain conversion of
// one float does it: fractions, both signs, past int16 and past int, NaN.
TEST_F(ReBase, TheRecordedViewportIsEachEdgeConvertedAlone)
{
  RendElemBase *re = elem(node({{PROPID_SIZE, "20,20"}}));
  // The reference conversion. Truncation to int gives 32768 the low bits 0x8000, read as -32768,
  // and 65535.9 becomes -1. NaN and values past int convert to 0x80000000, whose low 16 bits are
  // 0.
  auto plain = [](float v) { return (int16_t)(uint16_t)(uint32_t)_mm_cvtt_ss2si(_mm_set_ss(v)); };
  std::mt19937 rng(20261222);
  const float specials[] = {0.f, -0.f, 0.5f, -0.5f, 32767.f, 32768.f, -32768.f, -32769.f, 65535.9f, 1e10f, -1e10f, NAN, INFINITY};
  auto edge = [&]
  {
    switch (std::uniform_int_distribution<int>(0, 3)(rng))
    {
      case 0:
        return specials[std::uniform_int_distribution<int>(0, std::size(specials) - 1)(rng)];
      case 1:
        return std::uniform_real_distribution<float>(-70000.f, 70000.f)(rng);
      case 2:
        return std::uniform_real_distribution<float>(-3e9f, 3e9f)(rng);
      default:
        return (float)std::uniform_int_distribution<int>(-100, 5000)(rng);
    }
  };
  // Copied by value, because the loop below writes straight into the context's viewport.
  const GuiViewPort kept = ctx().viewport;
  for (int i = 0; i < 2000; i++)
  {
    GuiViewPort &vp = ctx().viewport;
    vp.left = edge(), vp.top = edge(), vp.right = edge(), vp.bottom = edge();
    const int16_t want[4] = {plain(vp.left), plain(vp.top), plain(vp.right), plain(vp.bottom)};
    // Overwrites the last round's result, so that an edge a call fails to record shows up as 7.
    re->vpLeft = re->vpTop = re->vpRight = re->vpBottom = 7;
    // Takes turns among three calls that record the viewport. The restore runs without a matching
    // set, which is harmless to the stack here because this element does not clip.
    switch (i % 3)
    {
      case 0:
        re->testViewPort();
        break;
      case 1:
        re->testViewPort(0, 0, 1, 1);
        break;
      default:
        re->restoreViewPort();
        break;
    }
    const int16_t got[4] = {re->vpLeft, re->vpTop, re->vpRight, re->vpBottom};
    for (int k = 0; k < 4; k++)
      ASSERT_EQ(got[k], want[k]) << "edge " << k << " of " << vp.left << "," << vp.top << " " << vp.right << "," << vp.bottom;
  }
  ctx().viewport = kept;
}

TEST_F(ReBase, FixedPositionsFollowTheViewport)
{
  Object *o = node({{PROPID_SIZE, "20,20"}, {PROPID_LEFT, "5"}, {PROPID_TOP, "6"}});
  RendElemBase *re = elem(o);
  // A position that none of the cases produces, so a match cannot come from a leftover value.
  re->pos = IPoint2{-777, -777};
  re->vpLeft = 100, re->vpTop = 200;
  const IPoint2 origin{1000, 2000};
  struct Case
  {
    // Position 4 takes both axes from the recorded viewport, 5 takes x from it and y from the
    // origin, 6 takes x from the origin and y from the viewport, and 2 ignores the viewport. The
    // extra 3 in the third case is added to x, hence 1003.
    int position, extraX;
    IPoint2 add;
  } cases[] = {{4, 0, {100, 200}}, {5, 0, {100, 2000}}, {6, 3, {1003, 200}}, {2, 0, {1000, 2000}}};
  for (const Case &c : cases)
  {
    o->stProps.setProp(PROPID_POSITION, c.position);
    // The object's own offset, here from left and top, is asked for after the mode is set and
    // added to the case's base.
    IPoint2 p = o->calcObjPos(false, &origin);
    re->updatePos(origin, o, c.extraX, -1);
    EXPECT_EQ(re->pos, (IPoint2{p.x + c.add.x, p.y + c.add.y})) << c.position;
    EXPECT_FALSE(re->updatePos(origin, o, c.extraX, -1)) << "the same place again is no change";
  }
}

// In every position mode, with or without the properties that place an
// object, the element lands where the object's own offset puts it: the
// offset the layout computes, plus the origin, the viewport of the fixed
// modes and the margin.
TEST_F(ReBase, PlacementAddsTheLayoutsOffsetInEveryMode)
{
  Object *parent = node({{PROPID_SIZE, "300,200"}});
  RendElemBase *pre = elem(parent);
  pre->pos = IPoint2{7, 9};
  Object *o = add(parent);
  o->finalProps.setProp(PROPID_SIZE, "20,20");
  RendElemBase *re = elem(o);
  std::mt19937 rng(20261223);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const std::pair<int, const char *> placing[] = {{PROPID_POS, "5,6"},    {PROPID_POS, "pw/4,-3"}, {PROPID_LEFT, "11"},
                                                  {PROPID_TOP, "ph/5"},   {PROPID_CENTER, "4,4"},  {PROPID_RIGHT, "2"},
                                                  {PROPID_MARGIN, "3,1"}, {PROPID_BOTTOM, "8"}};
  int offset = 0;
  for (int i = 0; i < 600; i++)
  {
    // Each entry is written with its value in about a third of the steps and otherwise removed,
    // which clears what an earlier step left.
    for (const auto &p : placing) o->finalProps.setProp(p.first, pick(0, 2) ? nullptr : p.second);
    // -1 stands for no position property at all, which is a different case from a stored 0.
    const int mode = pick(-1, 7);
    if (mode < 0)
      o->stProps.delProp(PROPID_POSITION);
    else
      o->stProps.setProp(PROPID_POSITION, mode);
    // In about a quarter of the steps the position also comes as a number, with x in the high 16
    // bits and y in the low ones.
    if (pick(0, 3) == 0)
      o->stProps.setProp(PROPID_POS, (long)((pick(0, 50) << 16) | pick(0, 50)));
    else
      o->stProps.delProp(PROPID_POS);
    re->flags = pick(0, 1) ? (re->flags | RendElemBase::FLAG_OVERFLOW_HIDDEN) : (re->flags & ~RendElemBase::FLAG_OVERFLOW_HIDDEN);
    // Needed before the comparison, since re->margin is read below and the margin property may
    // just have changed.
    re->updateData(o);
    re->vpLeft = (int16_t)pick(-50, 50), re->vpTop = (int16_t)pick(-50, 50);
    const IPoint2 origin{pick(-100, 100), pick(-100, 100)};
    const int ex = pick(-2, 4), ey = pick(-2, 4);

    const IPoint2 p = o->calcObjPos(false, &origin);
    const int position = o->stProps.positionMode();
    // Built up separately from updatePos, in 64 bits, out of the layout's offset and the origin.
    int64_t x = (int64_t)p.x + origin.x, y = (int64_t)p.y + origin.y;
    if (position >= 4 && position <= 6)
    {
      // An element that hides its overflow is placed by its parent's recorded viewport, any other
      // by its own.
      IRenderElem *ref = (re->flags & RendElemBase::FLAG_OVERFLOW_HIDDEN) ? pre : re;
      const IPoint2 v = ref->getViewPortLt();
      x = (int64_t)p.x + (position == 6 ? origin.x : v.x);
      y = (int64_t)p.y + (position == 5 ? origin.y : v.y);
    }
    // An extra of -1 asks for the element's margin, and other negative values count as 0: -2 adds
    // nothing, 4 adds 4.
    x += ex == -1 ? re->margin.left : std::max(ex, 0);
    y += ey == -1 ? re->margin.top : std::max(ey, 0);
    re->updatePos(origin, o, ex, ey);
    ASSERT_EQ(re->pos, (IPoint2{(int)x, (int)y})) << "step " << i << " mode " << mode;
    // Counts the steps in which the layout gave a real offset, so that the test cannot pass on
    // zeros alone.
    offset += p.x != 0 || p.y != 0;
  }
  EXPECT_GT(offset, 100);
}

TEST_F(ReBase, BlendCapturesTheBackgroundAndAFrozenLookStays)
{
  Object *o = node({{PROPID_BG_COLOR, "#00000000"}});
  RendElemBase *re = elem(o);
  // Captures the look as it is now, with a transparent background. The second buffer is taken
  // after restyling to white, so the two hold the ends of the blend.
  void *a = re->getBlendBuffer();
  o->finalProps.setProp(PROPID_BG_COLOR, "#FFFFFFFF");
  re->update(o);
  void *b = re->getBlendBuffer();
  re->blendBuffers(o, a, b, 0.5f);
  // Half way from 0 to 0xFF is 127.5, truncated to 0x7F in all four channels. The result is also
  // stored on the object as a number, which a later update would read as it is.
  EXPECT_EQ(re->bgColor.u, 0x7F7F7F7Fu);
  EXPECT_EQ((uint32_t)o->stProps.getProp(PROPID_BG_COLOR, 0), 0x7F7F7F7Fu);
  re->delBlendBuffer(a);
  re->delBlendBuffer(b);

  // With the stored number removed, a normal update would go back to the white text colour and
  // switch the border on. The frozen flag must prevent both and stay set itself.
  re->flags |= RendElemBase::FLAG_FROZEN;
  o->stProps.delProp(PROPID_BG_COLOR);
  o->finalProps.setProp(PROPID_BORDER, "yes");
  re->update(o);
  EXPECT_EQ(re->bgColor.u, 0x7F7F7F7Fu);
  EXPECT_FALSE(re->flags & RendElemBase::FLAG_BORDER);
  EXPECT_TRUE(re->flags & RendElemBase::FLAG_FROZEN);
}

TEST_F(ReBase, TheFactoryBuildsPlainBoxesAndText)
{
  for (const char *name : {"root", "tabStrip", "text"})
  {
    // The factory hands over an element that already holds one reference, owned by the caller. The
    // delRef at the end of the loop gives it back.
    IRenderElem *re = create_gui_rendelem(get_gui_rendelem_type(name));
    ASSERT_NE(re, nullptr) << name;
    EXPECT_NE(dynamic_cast<RendElemBase *>(re), nullptr) << name;
    EXPECT_EQ(dynamic_cast<RendElemText *>(re) != nullptr, !strcmp(name, "text")) << name;
    EXPECT_EQ(re->getRefCount(), 1);
    EXPECT_EQ(re->flags, (uint32_t)IRenderElem::FLAGS_INITIAL);
    re->delRef();
  }
  // Adding the factory again changes nothing.
  int text_id = get_gui_rendelem_type("text");
  add_std_rendelem_creator_factory();
  EXPECT_EQ(get_gui_rendelem_type("text"), text_id);

  // A new element takes over the viewport of the outgoing one.
  Object *o = node({{PROPID_RE_TYPE, "root"}});
  RendElemBase *old = elem(o);
  old->vpLeft = 3, old->vpTop = 4, old->vpRight = 30, old->vpBottom = 40;
  // The old element now sits in both o->re and o->re2, so the second pointer needs a reference of
  // its own.
  o->re2 = old;
  old->addRef();
  RendElemBase *fresh = new (uimem) RendElemBase;
  fresh->addRef();
  // The hand-over happens here, so the old element must be in place on the object before this
  // call.
  fresh->afterCreate(o);
  EXPECT_EQ(fresh->getViewPortLt(), (IPoint2{3, 4}));
  EXPECT_EQ(fresh->getViewPortRb(), (IPoint2{30, 40}));
  // Clears the second pointer and drops the reference taken for it. The one held through o->re
  // remains.
  o->re2 = nullptr;
  old->delRef();
  fresh->delRef();
}
} // namespace
