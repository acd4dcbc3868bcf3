// The text-area element and the "textarea" behaviour on the recording fake
// driver: lines handed over and taken back by the element's commands, their
// alignment, the "..." cut at the bottom edge, the behaviour's formatting
// and the tooltip that shows its text through both.
#include "reElemsEnv.h"

#include <zaGUI/controlUtils.h>
#include <zaGUI/reTextArea.h>
#include <zaGUI/toolTip.h>

#include "textAreaBhv.h"

#include <string.h>

using namespace zagui;

namespace
{
using Lines = Tab<RendElemTextArea::TextLines *>;

// Builds lines by hand, so that the element's commands can be tested without the behaviour that
// normally formats text. Drawn text leaves no quads to compare, so the tests read the renderer's
// text position and colour instead.
class ReTextArea : public retest::ElemTest
{
protected:
  // A line of runs "text" in font 0 with their widths; src_len 1 per byte.
  static RendElemTextArea::TextLines *line(std::initializer_list<const char *> runs, int font = 0)
  {
    // The caller owns the line until a set or add command hands it to an element, which then holds
    // the pointer itself.
    RendElemTextArea::TextLines *l = RendElemTextArea::new_line();
    // Height and descent together give the line pitch of 12 pixels that the expected positions
    // below count with.
    l->height = 10, l->descent = 2;
    for (const char *t : runs)
    {
      RendElemTextArea::Run *r = RendElemTextArea::new_run();
      // Each run gets its own heap copy instead of the literal, which also lets a test write into
      // the text later.
      r->text = str_dup(t, strmem);
      r->text2 = str_dup("kept", strmem);
      r->font.font = font;
      r->color = E3DCOLOR{0xFF102030};
      // The test font is 5 pixels wide per character. strlen counts bytes, so this holds for ASCII
      // texts only.
      r->width = (int16_t)(5 * strlen(t));
      l->srcLen += (int)strlen(t);
      l->runs.push_back(r);
    }
    return l;
  }
  static std::string texts(const RendElemTextArea &re)
  {
    std::string s;
    for (const auto *l : re.lines)
    {
      for (const auto *r : l->runs) s += r->text ? r->text : "";
      s += "|";
    }
    return s;
  }
  // Where the renderer's text position stands after renderText: past the
  // last run drawn (text draws make no quads on this font).
  static Point2 penAfter(RendElemTextArea *re, int alpha = 100)
  {
    // Starting from a known position keeps the answer from depending on an earlier drawing.
    ctx().goto_xy(0, 0);
    re->renderText(alpha);
    return ctx().get_text_pos();
  }
};
} // namespace

TEST_F(ReTextArea, CommandsHandOverTakeBackAndTrimLines)
{
  Object *o = node({{PROPID_SIZE, "100,50"}});
  auto *re = elem<RendElemTextArea>(o, "TextArea");
  ASSERT_TRUE(re);
  Lines l(uimem);
  l.push_back(line({"AB", "CD"}));
  l.push_back(line({"E"}));
  const auto *storage = l.data();
  ASSERT_TRUE(re->specDataIo(RE_OP_TA_SET_LINES, &l, o));
  // The caller's array is left empty with no storage, so the lines have a single owner and the
  // array can be filled again.
  EXPECT_EQ(l.size(), 0);
  EXPECT_EQ(l.data(), nullptr);
  EXPECT_EQ(re->lines.data(), storage) << "the array itself is taken over";
  Lines more(uimem);
  more.push_back(line({"FG"}));
  ASSERT_TRUE(re->specDataIo(RE_OP_TA_ADD_LINES, &more, nullptr));
  EXPECT_EQ(more.size(), 0);
  EXPECT_EQ(texts(*re), "ABCD|E|FG|");
  Tab<RendElemTextArea::TextLines *> *held = nullptr;
  ASSERT_TRUE(re->specDataIo(RE_OP_TA_GET_LINES, nullptr, &held));
  // The answer points to the element's live array, not to a copy, so later commands change what it
  // shows.
  EXPECT_EQ(held, &re->lines);

  int32_t v = 0x1234, got = 0;
  EXPECT_TRUE(re->specDataIo(RE_OP_TA_SET_VALUE, &v, nullptr));
  EXPECT_TRUE(re->specDataIo(RE_OP_TA_GET_VALUE, &got, nullptr));
  // Only the low byte of the value is kept: 0x1234 comes back as 0x34.
  EXPECT_EQ(got, 0x34);

  // Keeping more than is held removes nothing.
  int32_t keep = 5, len = -1;
  ASSERT_TRUE(re->specDataIo(RE_OP_TA_KEEP_LINES, &keep, &len));
  EXPECT_EQ(keep, 0);
  EXPECT_EQ(len, 0);
  // The command uses this variable both ways: lines to keep going in, pixel height removed coming
  // out. It holds 0 after the last call and must be set again.
  keep = 1;
  ASSERT_TRUE(re->specDataIo(RE_OP_TA_KEEP_LINES, &keep, &len));
  EXPECT_EQ(keep, 24) << "two lines of 10 + 2";
  // The source characters removed: 4 for "ABCD" and 1 for "E".
  EXPECT_EQ(len, 5);
  EXPECT_EQ(texts(*re), "FG|");

  // An empty array clears; unknown commands and null inputs answer false.
  Lines none(uimem);
  ASSERT_TRUE(re->specDataIo(RE_OP_TA_SET_LINES, &none, o));
  EXPECT_EQ(re->lines.size(), 0);
  EXPECT_FALSE(re->specDataIo(RE_OP_TA_SET_LINES, nullptr, o));
  EXPECT_FALSE(re->specDataIo(RE_OP_TA_KEEP_LINES, nullptr, &len));
  EXPECT_FALSE(re->specDataIo(14, &v, nullptr));
  EXPECT_FALSE(re->specDataIo(7, &v, &got));
}

TEST_F(ReTextArea, RunsDrawFromThePenAndSkipFontMinusOne)
{
  Object *o = node({{PROPID_SIZE, "100,50"}, {PROPID_PADDING, "3"}, {PROPID_COLOR, "#FF00FF00"}});
  auto *re = elem<RendElemTextArea>(o, "TextArea");
  Lines l(uimem);
  l.push_back(line({"AB", "CD"}));
  l.back()->runs[1]->useElemColor = true;
  re->specDataIo(RE_OP_TA_SET_LINES, &l, o);
  // x 10 + 3 (the aligned offset) + 10 for "AB" + 10 for "CD"; y 20 + 3 + 10 - 2 + 1.
  EXPECT_EQ(penAfter(re), (Point2{33, 32}));
  EXPECT_EQ(ctx().color.u, 0xFF00FF00u) << "the flagged run takes the element's colour";
  penAfter(re, 50);
  // Each channel is scaled by alpha / 100 and cut down: 255 * 50 / 100 gives 0x7F.
  EXPECT_EQ(ctx().color.u, 0x7F007F00u);

  RendElemTextArea::TextLines *skip = line({"XY", "Z"});
  // Font -1 marks a run that takes no part in drawing. Only "Z" moves the pen, from 10 to 15, and
  // the padding of 3 is missing because the line was never aligned.
  skip->runs[0]->font.font = -1;
  l.push_back(skip);
  re->specDataIo(RE_OP_TA_ADD_LINES, &l, nullptr);
  // The second line, 12 pixels further and not aligned (no object given):
  // "XY" neither drawn nor advancing.
  EXPECT_EQ(penAfter(re), (Point2{15, 44}));
  EXPECT_EQ(ctx().color.u, 0xFF102030u);
  EXPECT_EQ(penAfter(re).x, 15) << "drawing again does not move anything";
}

TEST_F(ReTextArea, AlignmentIgnoresTrailingSpacesOfTheLastRun)
{
  Object *o = node({{PROPID_SIZE, "100,50"}, {PROPID_TEXT_ALIGN, "right"}});
  auto *re = elem<RendElemTextArea>(o, "TextArea");
  Lines l(uimem);
  l.push_back(line({"AB", "CD  "}));
  l.push_back(line({"AB  ", "CD"}));
  re->specDataIo(RE_OP_TA_SET_LINES, &l, o);
  // The runs are 10 + 20 = 30 wide, and the two spaces at the very end take 10 off, which leaves
  // 20 to align.
  EXPECT_EQ(re->lines[0]->x, 100 - 20) << "30 wide less two trailing spaces";
  EXPECT_EQ(re->lines[1]->x, 100 - 30) << "spaces inside the line count";
  o->finalProps.setProp(PROPID_TEXT_ALIGN, "center");
  // A changed alignment reaches lines already held only when they are placed again, here by
  // reformatText and further down by a new layout. Centred, the line starts at (100 - 20) / 2 =
  // 40.
  re->reformatText(o);
  EXPECT_EQ(re->lines[0]->x, 40);
  o->finalProps.setProp(PROPID_TEXT_ALIGN, (const char *)nullptr);
  relayout(o);
  EXPECT_EQ(re->lines[0]->x, 0) << "no alignment: left, trailing spaces and all";
}

TEST_F(ReTextArea, PareTextCutsTheLastLineThatFits)
{
  // Lines are 12 high: the limit 20 + 30 - 2 lets line 2's pen (41) plus
  // the next line's height (10) reach it.
  Object *o = node({{PROPID_SIZE, "30,30"}, {PROPID_STR_PARE, "yes"}});
  auto *re = elem<RendElemTextArea>(o, "TextArea");
  Lines l(uimem);
  for (const char *t : {"AAAA", "BBBBBBBBBB", "CC"}) l.push_back(line({t}));
  re->specDataIo(RE_OP_TA_SET_LINES, &l, o);
  EXPECT_EQ(penAfter(re), (Point2{10 + 15 + 15, 41})) << "\"BBB...\" ends it: 15 for BBB, 15 for ...";

  l.push_back(line({"DD"}));
  re->specDataIo(RE_OP_TA_ADD_LINES, &l, nullptr);
  // The zero at 7 ends the text and the three dots fill places 4 to 6, giving "BBBB...". At 35
  // pixels it is wider than the box of 30 and is still not cut again.
  re->lines[1]->runs[0]->text[7] = 0;
  memcpy(re->lines[1]->runs[0]->text + 4, "...", 3);
  EXPECT_EQ(penAfter(re).x, 10 + 35) << "a run already ending in ... is drawn whole";

  // Without pare-text, or scrolling vertically, every line is drawn.
  o->finalProps.setProp(PROPID_STR_PARE, (const char *)nullptr);
  re->update(o);
  // All four lines are drawn: the last pen is at 29 + 3 * 12 = 65, and "DD" ends at 10 + 10 = 20.
  EXPECT_EQ(penAfter(re), (Point2{20, 65}));
  o->finalProps.setProp(PROPID_STR_PARE, "yes");
  re->update(o);
  // The flag is set after the update and directly on the element, with pare-text still on, so the
  // scrolling alone turns the cut off.
  re->flags |= IRenderElem::FLAG_OVERFLOW_Y;
  EXPECT_EQ(penAfter(re), (Point2{20, 65}));
}

TEST_F(ReTextArea, BehaviourWrapsSizesAndTrims)
{
  Object *o = node({{PROPID_MAX_WIDTH, "60"}, {PROPID_PADDING, "2"}});
  auto *re = elem<RendElemTextArea>(o, "TextArea");
  o->bhv.push_back(&textAreaBhv_obj);
  // Attaching a behaviour by hand takes both steps: the entry in the list and its events in the
  // object's common mask.
  o->bhvCommonMask |= textAreaBhv_obj.events;
  // 56 pixels for text: 11 characters.
  set_value_str(o, "one two three fourfivesixseven\nend");
  EXPECT_EQ(texts(*re), "one two |three |fourfivesixseven|end|") << "a long word stays whole";
  // The space at the break stays with the line before it, so "one two " counts 8 and the source
  // lengths add up to the whole text.
  EXPECT_EQ(re->lines[0]->srcLen, 8);
  EXPECT_EQ(re->lines[2]->srcLen, 17) << "with its newline";
  // The long word needs 16 * 5 + 4 = 84 pixels, and max-width holds the element at 60. The height
  // follows from four lines and the padding.
  EXPECT_EQ(re->size, (IPoint2{60, 4 * 12 + 4})) << "the widest line, limited by max-width";
  const char *v = nullptr;
  EXPECT_TRUE(get_value_str(o, v));
  // The value is the source text, so the wraps do not show up in it as newlines.
  EXPECT_STREQ(v, "one two three fourfivesixseven\nend");

  // Added text starts a line of its own, even though "end" had no newline after it.
  add_value_str(o, "more");
  EXPECT_EQ(texts(*re), "one two |three |fourfivesixseven|end|more|");
  // The argument is the number of lines to keep, and the answer is the source length of the three
  // lines dropped, spaces and newline included.
  EXPECT_EQ(TextAreaBhv::trimLines(o, 2), 8 + 6 + 17);
  EXPECT_EQ(texts(*re), "end|more|");
  EXPECT_EQ(re->size.y, 5 * 12 + 4) << "trimming leaves the size to the next text";

  set_value_str(o, "");
  EXPECT_EQ(re->lines.size(), 0);
  // With no lines only the padding of 2 on each side is left.
  EXPECT_EQ(re->size, (IPoint2{4, 4}));
  Object *plain = node({});
  EXPECT_FALSE(TextAreaBhv::setText(plain, "x", false)) << "no text-area element";
}

TEST_F(ReTextArea, TooltipShowsItsText)
{
  scene->cssLoaded();
  ToolTip *tt = scene->getTooltip();
  Object *own = tt->getOwnObj();
  auto *re = dynamic_cast<RendElemTextArea *>(own->re);
  ASSERT_TRUE(re) << "the tooltip's own object has its text area";
  Object *save = add(nullptr, "save");
  save->finalProps.setProp(PROPID_TOOLTIP, "Save all");
  ASSERT_TRUE(tt->hoverOnObj(save, 0, 0));
  tt->timer(1.f);
  EXPECT_EQ(texts(*re), "Save all|");
  EXPECT_EQ(re->size.x, 40);
  ctx().goto_xy(0, 0);
  tt->render(IPoint2{100, 100});
  // The text is 8 * 5 = 40 pixels wide, so a pen more than 39 past the element's left edge shows
  // that all of it was drawn. The pen was set to 0 before, so the position comes from this
  // drawing.
  EXPECT_GT(ctx().get_text_pos().x, re->pos.x + 39) << "the text is drawn after the tooltip's box";
}

TEST_F(ReTextArea, TextFromTheStylesIsFormattedWhenLaidOut)
{
  Object *o = node({{PROPID_TEXT, "Ready to play"}, {PROPID_RE_TYPE, "TextArea"}});
  o->props.setProp(PROPID_RE_TYPE, "TextArea");
  o->bhv.push_back(&textAreaBhv_obj);
  o->bhvCommonMask |= textAreaBhv_obj.events;
  // The pending bit makes the next recalc create the element named by the type property. No text
  // is set through the behaviour's functions; it comes from the style alone.
  o->stProps.bits |= ObjStProps::BIT_RE_PENDING;
  scene->recalc();
  auto *re = dynamic_cast<RendElemTextArea *>(o->re);
  ASSERT_TRUE(re);
  EXPECT_EQ(texts(*re), "Ready to play|");
  scene->recalc();
  // "Ready to play" has 13 characters: 13 * 5 = 65 wide and one line of 12 high. The second recalc
  // must neither lose the text nor add it again.
  EXPECT_EQ(re->size, (IPoint2{65, 12})) << "laid out at the text's size";
  EXPECT_EQ(texts(*re), "Ready to play|") << "formatted once";
}
