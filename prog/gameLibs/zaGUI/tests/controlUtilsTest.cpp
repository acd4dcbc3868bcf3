// The control utility functions: commands with their property fallbacks,
// scrolling into view, tables, text objects, state, colours and UTF-8.
#include "guiTestEnv.h"

#include <gui/guiFonts.h>
#include <testSupport/assertRecorder.h>

#include <string>
#include <vector>

using namespace zagui;

namespace
{
// Records every command; answers the ones listed in `answers` with the value.
struct CmdRecorder final : guitest::BhvStub
{
  // The mask passed here subscribes the stub to commands. The tests with recorders see a command
  // only while the object's bhvCommonMask lets it through.
  CmdRecorder() : BhvStub(BHV_EV_CMD) {}
  bool onCmd(Object *o, int cmd, int, void *data) override
  {
    cmds.push_back(cmd);
    // For the two scroll commands data carries the object to bring into view, so that one is
    // recorded instead of the object being asked. The nested scroller test reads it back through
    // targets.back().
    targets.push_back(cmd == BHVCMD_SCROLL_TO_VIEW || cmd == BHVCMD_SCROLL_TO_VIEW_SOFT ? (Object *)data : o);
    // With an empty list each command is still recorded but refused with false, which is how a
    // test makes the tested function take its fallback.
    for (auto [c, v] : answers)
      if (c == cmd)
      {
        // Only commands in this id range get the value written through data. For the scroll
        // commands above data is an Object, and an int stored there would corrupt it. The check
        // depends on the numeric order of the command ids.
        if (data && cmd >= BHVCMD_GET_SCROLL_POS_X && cmd <= BHVCMD_GET_VERT_SCROLL_SIZE) *(int *)data = v;
        return true;
      }
    return false;
  }
  int notifyEvent(Object *, BhvNotifys what, Object *from, InitializerType) override
  {
    // Keeps the sender alone, so a test can check who notified and how many times, but not which
    // notification it was.
    notified.push_back(from);
    (void)what;
    return 0;
  }
  // Pairs of command and value. The first pair with a matching command wins.
  std::vector<std::pair<int, int>> answers;
  std::vector<int> cmds;
  std::vector<Object *> targets;
  std::vector<Object *> notified;
};

using ControlTest = guitest::GuiTest;

TEST_F(ControlTest, SetValueIntFallsBackToPropertiesAndMarksOnlyChanges)
{
  // The object has no behaviour attached, so the value has to land in the properties as text, in
  // both the own and the final set.
  Object *o = add();
  // Both marks are cleared by hand so that whatever is set afterwards comes from set_value_int
  // alone.
  scene->clearChanged();
  o->stProps.bits &= ~ObjStProps::BIT_OBJ_CHANGED;
  set_value_int(o, 42);
  EXPECT_STREQ(o->props.getProp(PROPID_VALUE), "42");
  EXPECT_STREQ(o->finalProps.getProp(PROPID_VALUE), "42");
  EXPECT_TRUE(o->stProps.testBits(ObjStProps::BIT_OBJ_CHANGED));
  EXPECT_TRUE(scene->isChanged());

  scene->clearChanged();
  o->stProps.bits &= ~ObjStProps::BIT_OBJ_CHANGED;
  set_value_int(o, 42);
  EXPECT_FALSE(o->stProps.testBits(ObjStProps::BIT_OBJ_CHANGED));
  EXPECT_FALSE(scene->isChanged());

  // The -7 shows that a failed read leaves the caller's variable alone. The stored "42" is not
  // used as an answer either: reading has no property fallback.
  int out = -7;
  EXPECT_FALSE(get_value_int(o, out));
  EXPECT_EQ(out, -7);

  set_value_bool(o, true);
  // EXPECT_EQ on two char pointers compares addresses, so this demands the shared built-in string
  // itself and not merely an equal text.
  EXPECT_EQ(o->finalProps.getProp(PROPID_VALUE), o->finalProps.getBuiltinStr(BSID_yes));
}

TEST_F(ControlTest, BehaviourAnswersReplaceTheFallback)
{
  Object *o = add();
  CmdRecorder b;
  // Both commands are accepted. The value 0 plays no part for SET_VALUE; what counts is that onCmd
  // returns true.
  b.answers = {{BHVCMD_SET_VALUE, 0}, {BHVCMD_GET_VALUE, 0}};
  guitest::attach(o, &b);
  set_value_int(o, 5);
  // A null property proves that the accepted command replaced the write, while the object is still
  // expected to carry the change mark.
  EXPECT_EQ(o->props.getProp(PROPID_VALUE), nullptr);
  EXPECT_TRUE(o->stProps.testBits(ObjStProps::BIT_OBJ_CHANGED));
  int v = 0;
  EXPECT_TRUE(get_value_int(o, v));
  // Guarded: without the command bit in the common mask nobody is asked.
  o->bhvCommonMask = 0;
  EXPECT_FALSE(get_value_int(o, v));
  // Three calls were made after the attachment but two commands recorded: the read with the
  // cleared mask never reached the recorder.
  EXPECT_EQ(b.cmds, (std::vector<int>{BHVCMD_SET_VALUE, BHVCMD_GET_VALUE}));
}

TEST_F(ControlTest, StringValuesJoinLinesAndNotifyTheParent)
{
  Object *p = add();
  CmdRecorder watcher;
  Object *o = add(p); // inserting resets the parent's behaviours
  guitest::attach(p, &watcher);
  // The first piece goes into an empty text and gets no leading line break; the second one is
  // joined with a break, giving "a\nb".
  add_value_str(o, "a");
  add_value_str(o, "b");
  EXPECT_STREQ(o->finalProps.getProp(PROPID_TEXT), "a\nb");
  EXPECT_STREQ(o->props.getProp(PROPID_TEXT), "a\nb");

  // A leftover here would describe the old text, so set_value_str is expected to remove this
  // property along with writing the value and the text.
  o->props.setProp(PROPID_PARED_TEXT, "x");
  set_value_str(o, "hello");
  EXPECT_STREQ(o->finalProps.getProp(PROPID_VALUE), "hello");
  EXPECT_STREQ(o->finalProps.getProp(PROPID_TEXT), "hello");
  EXPECT_EQ(o->props.getProp(PROPID_PARED_TEXT), nullptr);
  // The watcher was attached before both add_value_str calls, so a single entry means that
  // set_value_str alone notified, with the child as sender.
  EXPECT_EQ(watcher.notified, std::vector<Object *>{o});
  set_value_str_noscroll(o, "hello"); // nothing changed: no notification
  EXPECT_EQ(watcher.notified.size(), 1u);
}

TEST_F(ControlTest, ScrollBoxFallsBackToTheElement)
{
  Object *o = add();
  // Without a render element there is no size to fall back to, and the result is 0.
  EXPECT_EQ(get_scroll_box_x(o), 0);
  guitest::give_elem(o, 0, 0, 120, 80);
  CmdRecorder b;
  guitest::attach(o, &b);
  // The recorder has no answers yet and refuses the query, so the element's own 120 by 80 is
  // returned.
  EXPECT_EQ(get_scroll_box_x(o), 120);
  EXPECT_EQ(get_scroll_box_y(o), 80);
  // The answer of 33 now takes precedence over the element's width of 120.
  b.answers = {{BHVCMD_GET_SCROLL_BOX_X, 33}, {BHVCMD_GET_SCROLL_CONT_OFFSET, 4}};
  EXPECT_EQ(get_scroll_box_x(o), 33);
  // The content offset is asked only of elements with overflow handling.
  EXPECT_EQ(get_scroll_cont_area_offset(o), 0);
  // The offset answer was already in place for the previous check; the flag alone turns the result
  // from 0 into 4.
  o->re->flags |= IRenderElem::FLAG_OVERFLOW_Y;
  EXPECT_EQ(get_scroll_cont_area_offset(o), 4);
  // No answer is listed for this query, so it ends at 0 even with the overflow flag set.
  EXPECT_EQ(get_vertical_scroll_size(o, true), 0);
}

TEST_F(ControlTest, ScrollToViewReachesNestedScrollers)
{
  // The chain is outer, plain, inner, item. The outer one answers the vertical area query, inner
  // the horizontal one and plain neither, so the recorded commands show which queries each level
  // gets.
  Object *outer = add();
  Object *plain = add(outer);
  Object *inner = add(plain);
  Object *item = add(inner);
  CmdRecorder outer_b, plain_b, inner_b;
  outer_b.answers = {{BHVCMD_GET_SCROLL_AREA_Y, 50}};
  inner_b.answers = {{BHVCMD_GET_SCROLL_AREA_X, 10}};
  guitest::attach(outer, &outer_b);
  guitest::attach(plain, &plain_b);
  guitest::attach(inner, &inner_b);

  // The walk ends at the nearest scroller. Since inner answers the X query, Y is not asked, and
  // the scroll command follows at once.
  scroll_to_view(item, true, false);
  EXPECT_EQ(inner_b.cmds, (std::vector<int>{BHVCMD_GET_SCROLL_AREA_X, BHVCMD_SCROLL_TO_VIEW}));
  EXPECT_TRUE(outer_b.cmds.empty());

  inner_b.cmds.clear();
  scroll_to_view(item, false, true);
  EXPECT_EQ(inner_b.cmds, (std::vector<int>{BHVCMD_GET_SCROLL_AREA_X, BHVCMD_SCROLL_TO_VIEW_SOFT}));
  // The outer recorder refuses X, so Y is asked as well; its answer earns the scroll command. The
  // plain one below refuses both and gets no scroll command.
  EXPECT_EQ(outer_b.cmds, (std::vector<int>{BHVCMD_GET_SCROLL_AREA_X, BHVCMD_GET_SCROLL_AREA_Y, BHVCMD_SCROLL_TO_VIEW_SOFT}));
  // The outer scroller is told to show the item itself, not the inner scroller that contains it.
  EXPECT_EQ(outer_b.targets.back(), item);
  EXPECT_EQ(plain_b.cmds, (std::vector<int>{BHVCMD_GET_SCROLL_AREA_X, BHVCMD_GET_SCROLL_AREA_Y}));
}

TEST_F(ControlTest, SendCmdToBhvById)
{
  Object *o = add();
  CmdRecorder a, b;
  a.id = 3, b.id = 4;
  // Both behaviours would accept command 99, so which of them recorded it depends purely on how
  // the id selects.
  a.answers = b.answers = {{99, 0}};
  guitest::attach(o, &a);
  guitest::attach(o, &b);
  // The id -1 equals neither 3 nor 4, so the call fails without asking anybody.
  EXPECT_FALSE(send_cmd_to_bhv(o, 99, 1, nullptr, -1));
  EXPECT_TRUE(a.cmds.empty() && b.cmds.empty());
  EXPECT_TRUE(send_cmd_to_bhv(o, 99, 1, nullptr, 3));
  EXPECT_TRUE(b.cmds.empty());
  EXPECT_TRUE(send_cmd_to_bhv(o, 99, 1, nullptr, -2)); // the last attached answers first
  EXPECT_EQ(b.cmds.size(), 1u);
  // This one command is from the call with id 3. In the call with -2 b accepted, which ended the
  // search before a was reached.
  EXPECT_EQ(a.cmds.size(), 1u);
}

TEST_F(ControlTest, TablesGrowRowsAndCells)
{
  Object *t = add();
  EXPECT_EQ(table::add_lines(t, 2), -1); // not a table
  t->stProps.bits |= ObjStProps::BIT_TABLE;
  EXPECT_EQ(table::add_lines(t, 2), 2);
  EXPECT_EQ(table::add_columns(t, 3), 3);
  scene->addObject(t->child[0], scene->createObject(t->child[0], -1, -1), -1);
  EXPECT_EQ(table::calc_column_count(t), 4);
  EXPECT_EQ(table::column_supplement(t), 4);
  Object *cell = table::get_cell(t, 1, 3);
  ASSERT_NE(cell, nullptr);
  // Tags are compared by address with the built-in strings, so a created row or cell must refer to
  // those and not to a copy.
  EXPECT_EQ(cell->finalProps.getProp(PROPID_TAG), cell->finalProps.getBuiltinStr(BSID_td));
  EXPECT_EQ(t->child[1]->props.getProp(PROPID_TAG), cell->props.getBuiltinStr(BSID_tr));
  // Valid lines are 0 and 1. An index past the end or below zero gives null, which callers have to
  // check.
  EXPECT_EQ(table::get_cell(t, 2, 0), nullptr);
  EXPECT_EQ(table::get_cell(t, 0, -1), nullptr);
  // Gives the cell some content, so that the test can tell clearing the cells from removing them:
  // the child goes, both lines stay.
  add(cell);
  EXPECT_EQ(table::clear(t), 2);
  EXPECT_EQ(cell->childrenCount(), 0);
  EXPECT_EQ(table::calc_line_count(t), 2);
}

TEST_F(ControlTest, TextObjectIsTheFirstHolder)
{
  Object *o = add();
  Object *label = add(o);
  // The parent has no text of its own, so the search has to go down to the label.
  label->finalProps.setProp(PROPID_TEXT, "caption");
  EXPECT_EQ(get_text_object(o), label);
  // Sets up opposite marks on the two objects. Reading the text through the parent is expected to
  // pass its change mark on to the label, so get_text is not free of side effects.
  label->stProps.bits &= ~ObjStProps::BIT_OBJ_CHANGED;
  o->stProps.bits |= ObjStProps::BIT_OBJ_CHANGED;
  EXPECT_STREQ(get_text(o), "caption");
  EXPECT_TRUE(label->stProps.testBits(ObjStProps::BIT_OBJ_CHANGED));
  EXPECT_TRUE(set_text(o, "new", true));
  // The new text is written to the label found by the search, not to the object that was passed
  // in.
  EXPECT_STREQ(label->props.getProp(PROPID_TEXT), "new");
  EXPECT_EQ(get_text_object(add()), nullptr);
}

TEST_F(ControlTest, VisibilityAndEnable)
{
  Object *p = add();
  Object *o = add(p);
  EXPECT_TRUE(get_visible(o, true));
  // With BIT_NONE on the parent the second argument decides: false ignores the bit there, true
  // takes it into account.
  p->stProps.bits |= ObjStProps::BIT_NONE;
  EXPECT_TRUE(get_visible(o, false));
  EXPECT_FALSE(get_visible(o, true));
  // A plain assignment, so BIT_NONE is gone and BIT_HIDDEN stands alone. A hidden parent hides the
  // child even when the second argument is false.
  p->stProps.bits = ObjStProps::BIT_HIDDEN;
  EXPECT_FALSE(get_visible(o, false));

  Object *c = add(o);
  set_enable(o, false);
  EXPECT_TRUE(o->stProps.testBits(ObjStProps::BIT_DISABLED));
  EXPECT_TRUE(c->stProps.testBits(ObjStProps::BIT_PARENT_DISABLED)); // the subtree through its parent
  EXPECT_FALSE(c->stProps.testBits(ObjStProps::BIT_DISABLED));
  EXPECT_EQ(o->props.getProp(PROPID_ENABLE), o->props.getBuiltinStr(BSID_no));
  // Clears the mark left by the first call; otherwise the repeated call could not be shown to do
  // nothing.
  o->stProps.bits &= ~ObjStProps::BIT_OBJ_CHANGED;
  set_enable(o, false); // already disabled: nothing
  EXPECT_FALSE(o->stProps.testBits(ObjStProps::BIT_OBJ_CHANGED));
  set_enable(o, true);
  EXPECT_FALSE(c->stProps.testBits(ObjStProps::BIT_PARENT_DISABLED));
  // After enabling, the property is an empty string and not null, so a test for a null pointer
  // would not detect this state.
  EXPECT_STREQ(o->props.getProp(PROPID_ENABLE), "");
}

TEST(ColorText, BothFormats)
{
  // One text is read in both digit orders. "80FF0000" is alpha 80 and red FF when alpha leads, but
  // red 80, green FF, blue 00, alpha 00 when it trails, giving 0x0080FF00. The digit count stops
  // at 8, so the "12" that ends the longest text is not read.
  struct Case
  {
    const char *text;
    uint32_t argb, rgba;
    int digits;
  } cases[] = {
      {"FF0000", 0xFFFF0000u, 0xFFFF0000u, 6},  {"80FF0000", 0x80FF0000u, 0x0080FF00u, 8},
      {"z", 0xFFFFFFFFu, 0xFFFFFFFFu, 0},       {"abc", 0xFFABCFFFu, 0xFFABCFFFu, 3},
      {"1234567", 0xF1234567u, 0x7F123456u, 7}, {"0000000012", 0x00000000u, 0x00000000u, 8},
  };
  for (const Case &c : cases)
  {
    int n = -1;
    // The digit order is a global setting, so it is chosen before each parse and put back to false
    // at the end for the tests that follow.
    set_color_format(false);
    EXPECT_EQ(string_to_color(c.text, &n), c.argb) << c.text;
    EXPECT_EQ(n, c.digits) << c.text;
    set_color_format(true);
    EXPECT_EQ(string_to_color(c.text), c.rgba) << c.text;
  }
  set_color_format(false);
}

// The colour parser against a digit-by-digit reference: every nibble of v
// starts at F and the digits overwrite them in the format's order.
static uint32_t reference_color(const char *text, bool rrggbbaa, int &digits)
{
  uint32_t v = 0xFFFFFFFFu;
  int n = 0;
  for (; text && n < 8; n++)
  {
    const char c = text[n];
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) break;
    // With alpha first, digit n simply goes to bit 28 - 4n. Otherwise digits 0 to 5 fill the
    // colour from bit 20 down to 0, and digits 6 and 7 go to the alpha byte at bits 28 and 24.
    const int shift = !rrggbbaa ? 28 - 4 * n : n < 6 ? 20 - 4 * n : n == 6 ? 28 : 24;
    // The cast binds before the shift, so a digit of 8 or more moved to bit 28 stays unsigned and
    // does not overflow an int.
    v = (v & ~(0xFu << shift)) | (uint32_t)d << shift;
  }
  // Short texts are moved down to the low end with F above them: "abc" gives 0xABCFFFFF, then
  // 0xFFABCFFF. Seven digits move by one nibble: "1234567" goes from 0x1234567F to 0xF1234567.
  // Zero digits and eight need no move.
  if (!rrggbbaa && n >= 1 && n <= 6)
    v = v >> 8 | 0xFF000000u;
  else if (!rrggbbaa && n == 7)
    v = v >> 4 | 0xF0000000u;
  digits = n;
  return v;
}

TEST(ColorText, MatchesTheDigitByDigitReference)
{
  // The first 22 characters are the hex digits. The other nine include the direct neighbours of
  // the digit ranges, such as '/', ':', '@' and 'g', and a byte that is negative where char is
  // signed.
  const char alphabet[] = "0123456789abcdefABCDEFgG/:@`\x80 #";
  // A fixed seed makes each run test the same texts, so a failure can be repeated.
  uint32_t seed = 12345;
  char text[12];
  for (int round = 0; round < 20000; round++)
  {
    // Lengths run from 0 to 10, which covers the empty text and texts longer than the eight digits
    // read. Ten characters and the terminator fit into the 12 bytes.
    const int len = round % 11;
    for (int i = 0; i < len; i++)
    {
      // The product wraps modulo 2^32, which is well defined for unsigned values. The pick uses
      // the upper half, as the low bits of such a generator repeat after short periods.
      seed = seed * 1664525u + 1013904223u;
      // Mostly digits, so that long runs occur.
      const int pick = (seed >> 16) % 100;
      // Picks below 90 select one of the 22 hex digits. For the rest sizeof is 32 with the
      // terminator, so the remainder is taken by 9 and added to 22, reaching the last character
      // but never the terminator.
      text[i] = pick < 90 ? alphabet[pick % 22] : alphabet[22 + pick % (sizeof(alphabet) - 23)];
    }
    text[len] = 0;
    for (bool rr : {false, true})
    {
      int want_n = -1, n = -1;
      const uint32_t want = reference_color(text, rr, want_n);
      set_color_format(rr);
      EXPECT_EQ(string_to_color(text, &n), want) << text << " rrggbbaa " << rr;
      EXPECT_EQ(n, want_n) << text;
    }
  }
  int n = -1;
  // A null text counts as one without digits: opaque white and a count of 0.
  EXPECT_EQ(string_to_color(nullptr, &n), 0xFFFFFFFFu);
  EXPECT_EQ(n, 0);
  set_color_format(false);
}

TEST(Utf8Stepping, NextAndPrevious)
{
  const char e_acute[] = "\xC3\xA9x";
  EXPECT_EQ(getNextCharOfs(e_acute), 2);
  EXPECT_EQ(getNextCharOfs(e_acute + 2), 1);
  EXPECT_EQ(getNextCharOfs(nullptr), 0);
  // The pointer stands on the last byte of the character to step over, and the number limits the
  // step. From A9 back to C3 is 2 bytes; with a limit of 1 the result is 1, though the character
  // is longer.
  EXPECT_EQ(getPrevCharOfs(e_acute + 1, 5), 2);
  EXPECT_EQ(getPrevCharOfs(e_acute + 1, 1), 1);
  EXPECT_EQ(getPrevCharOfs(e_acute + 2, 3), 1);
  const char euro[] = "\xE2\x82\xAC";
  EXPECT_EQ(getPrevCharOfs(euro + 2, 3), 3);
}

TEST(Utf8Stepping, WideCharToText)
{
  char buf[8] = "zzz";
  // A control character produces no text, so the length is 0.
  EXPECT_EQ(convertWcharToSymbol(L'\t', buf, sizeof(buf)), 0);
  EXPECT_EQ(convertWcharToSymbol(L'A', buf, sizeof(buf)), 1);
  EXPECT_STREQ(buf, "A");
  // The fonts' text mode decides: the "C" code page has no e acute.
  EXPECT_EQ(convertWcharToSymbol(0xE9, buf, sizeof(buf)), 0);
  StdGuiRender::enable_font_utf8_mode(true);
  EXPECT_EQ(convertWcharToSymbol(0xE9, buf, sizeof(buf)), 2);
  EXPECT_STREQ(buf, "\xC3\xA9");
  EXPECT_EQ(convertWcharToSymbol(0x20AC, buf, 3), 0); // three bytes do not fit in two
  StdGuiRender::enable_font_utf8_mode(false);
  // The recorder has to exist before the call with size 0, since it collects the text of the
  // failed condition. The call must still return 0 after the assertion.
  testsupport::AssertRecorder asserts;
  EXPECT_EQ(convertWcharToSymbol(L'A', buf, 0), 0);
  EXPECT_EQ(asserts.conds(), std::vector<std::string>{"buffer_sz > 0"});
}
} // namespace
