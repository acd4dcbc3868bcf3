// The multi-line edit element on the recording fake driver: word wrap with
// brackets and long words, line copies without their newlines, the content
// size, the cursor's line and place, hit tests of points and of the lines
// above and below, and the cursor line drawn.
#include "reElemsEnv.h"

#include <zaGUI/reMultiEdit.h>

using namespace zagui;

namespace
{
class ReMultiEdit : public retest::ElemTest
{
protected:
  static std::string lineTexts(const RendElemMultiEdit &re)
  {
    std::string s;
    for (const auto &l : re.lines) s += std::string(l.text ? l.text : "") + "|";
    return s;
  }
  static void cursor(Object *o, int index)
  {
    int32_t i = index;
    o->re->specDataIo(RE_OP_EDIT_SET_CURSOR, &i, nullptr);
    relayout(o);
  }
  static int ask(IRenderElem *re, int cmd, IPoint2 pt = {0, 0})
  {
    return re->specDataIo(cmd, nullptr, &pt) ? pt.x : -1;
  }
};
} // namespace

TEST_F(ReMultiEdit, WordsWrapWithTheirBracketsAndLongWordsStayWhole)
{
  // 60 pixels: twelve characters of 5.
  Object *o = node({{PROPID_SIZE, "60,100"}, {PROPID_TEXT, "aaaa bbbb cccc"}});
  auto *re = elem<RendElemMultiEdit>(o, "multiEdit");
  ASSERT_TRUE(re);
  EXPECT_EQ(lineTexts(*re), "aaaa bbbb |cccc|");
  EXPECT_EQ(re->lines[0].bytes, 10);
  EXPECT_EQ(re->lines[0].x, 0) << "left by default";
  EXPECT_EQ(re->lines[1].x, 0);
  const int h = re->lines[0].h;
  EXPECT_EQ(o->stProps.getProp(PROPID_TEXT_SIZE_X, 0), 50);
  EXPECT_EQ(o->stProps.getProp(PROPID_TEXT_SIZE_Y, 0), h + 2 + h + 2 + 2) << "lines, descent 2 and 2";

  struct
  {
    const char *text, *lines;
  } cases[] = {
      {"aaaa bb (cccc)", "aaaa bb |(cccc)|"},
      {"aaaaaaaaaaaaaaaa bb", "aaaaaaaaaaaaaaaa |bb|"},
      {"ab\ncd\n", "ab|cd||"},
      {"a\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9 bbbbbbbb", "a\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9 |bbbbbbbb|"},
      {"aaa,bbb,ccc,ddd", "aaa,bbb,ccc,|ddd|"},
  };
  for (const auto &c : cases)
  {
    o->finalProps.setProp(PROPID_TEXT, c.text);
    relayout(o);
    EXPECT_EQ(lineTexts(*re), c.lines) << c.text;
  }
  EXPECT_EQ(re->lines[0].bytes, 12);

  o->finalProps.setProp(PROPID_TEXT_ALIGN, "right");
  o->finalProps.setProp(PROPID_TEXT, "ab\ncd");
  relayout(o);
  EXPECT_EQ(re->lines[0].bytes, 3) << "with its newline";
  EXPECT_EQ(re->lines[1].x, 50);

  o->finalProps.setProp(PROPID_TEXT, (const char *)nullptr);
  relayout(o);
  EXPECT_EQ(re->lines.size(), 0);
  EXPECT_EQ(o->stProps.getProp(PROPID_TEXT_SIZE_Y, -1), 0);
  EXPECT_EQ(ask(re, RE_OP_EDIT_HIT_TEST, IPoint2{30, 30}), 0) << "no lines: 0";
  EXPECT_EQ(ask(re, RE_OP_EDIT_LINE_UP), -1);
}

TEST_F(ReMultiEdit, KerningAloneLaysOutAgain)
{
  Object *o = node({{PROPID_SIZE, "60,100"}, {PROPID_TEXT, "aaaa bbbb cccc"}});
  auto *re = elem<RendElemMultiEdit>(o, "multiEdit");
  const char *before = re->lines[0].text;
  EXPECT_FALSE(re->updateData(o));
  EXPECT_EQ(re->lines[0].text, before) << "nothing new: the layout stays";
  o->finalProps.setProp(PROPID_FONT_KERNING, "3");
  re->update(o);
  re->updateData(o);
  EXPECT_EQ(re->layoutFont.kerning, 3);
  EXPECT_NE(lineTexts(*re), "aaaa bbbb |cccc|") << "wider characters break earlier";
}

TEST_F(ReMultiEdit, CursorHitsAndLineSteps)
{
  Object *o = node({{PROPID_SIZE, "60,100"}, {PROPID_PADDING, "0"}, {PROPID_TEXT, "aaaa bbbb cccc"}});
  auto *re = elem<RendElemMultiEdit>(o, "multiEdit");
  const int h = re->lines[0].h;
  cursor(o, 12);
  EXPECT_EQ(re->cursorPt, (IPoint2{10, 2 + h + 2}));
  EXPECT_EQ(re->cursorH, h);
  cursor(o, 10);
  EXPECT_EQ(re->cursorPt, (IPoint2{1, 2 + h + 2})) << "the end of a wrapped line is the next one's start";
  cursor(o, 0);
  EXPECT_EQ(re->cursorPt, (IPoint2{1, 2}));

  // Points: element at (10, 20).
  EXPECT_EQ(ask(re, RE_OP_EDIT_HIT_TEST, IPoint2{10 + 10, 20 + 3}), 2) << "a right edge: after the character";
  EXPECT_EQ(ask(re, RE_OP_EDIT_HIT_TEST, IPoint2{10 + 12, 20 + 3}), 2) << "inside: before it";
  EXPECT_EQ(ask(re, RE_OP_EDIT_HIT_TEST, IPoint2{10 + 59, 20 + 3}), 10) << "past the line: its start + bytes";
  EXPECT_EQ(ask(re, RE_OP_EDIT_HIT_TEST, IPoint2{10 + 7, 20 + h + 5}), 11);
  EXPECT_EQ(ask(re, RE_OP_EDIT_HIT_TEST, IPoint2{10 + 7, 20 + 90}), 11) << "below every line: the last";
  EXPECT_EQ(ask(re, RE_OP_EDIT_HIT_TEST, IPoint2{10, 20 + 90}), -1);

  cursor(o, 12);
  EXPECT_EQ(ask(re, RE_OP_EDIT_LINE_UP), 2);
  EXPECT_EQ(ask(re, RE_OP_EDIT_LINE_DOWN), 12) << "no line below: the last line at the same x";
  cursor(o, 2);
  EXPECT_EQ(ask(re, RE_OP_EDIT_LINE_DOWN), 12);
  EXPECT_FALSE(re->specDataIo(RE_OP_EDIT_SET_CURSOR, nullptr, nullptr));
  EXPECT_FALSE(re->specDataIo(RE_OP_EDIT_LINE_UP, nullptr, nullptr));

  // The cursor line, only while shown.
  EXPECT_EQ(drawLog(re, 100, &IRenderElem::renderText), "");
  o->stProps.bits |= OBJ_BIT_CURSOR_SHOWN;
  re->updateData(o);
  EXPECT_EQ(drawLog(re, 100, &IRenderElem::renderText), "19.5,22 20.5,22 20.5,32 19.5,32 uv 0,0 0,0 #FF000000\n");
}
