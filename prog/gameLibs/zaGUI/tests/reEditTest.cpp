// The edit-field element and the edit behaviour on the recording fake
// driver: password masks that keep byte indices, the cursor's index, place
// and colour, the horizontal scroll, the hit test on UTF-8 text, the cursor
// line, and the blink under a driven clock.
#include "reElemsEnv.h"

#include <zaGUI/reEdit.h>

#include "editBhv.h"

#include <testSupport/drivenClock.h>

using namespace zagui;

namespace
{
using ReEdit = retest::ElemTest;

// Sends x in and gets the index back through the same variable. A refused call becomes -1, which
// is no valid index, so callers can tell it from a hit at 0.
int hit(IRenderElem *re, int x)
{
  int32_t v = x;
  return re->specDataIo(RE_OP_EDIT_HIT_TEST, nullptr, &v) ? v : -1;
}
} // namespace

// The mask must be as long in bytes as the real text, because cursor and hit indices count bytes.
// "a" becomes "*", and the two-byte e-acute becomes a tab plus "*": three bytes in both strings.
TEST_F(ReEdit, PasswordMasksEachCharacterKeepingItsBytes)
{
  Object *o = node({{PROPID_SIZE, "100,16"}, {PROPID_TEXT, "a\xC3\xA9"}, {PROPID_TYPE, "PassWord"}});
  auto *re = elem<RendElemEdit>(o, "edit");
  ASSERT_TRUE(re);
  // A second element is made for the flags because elem() has already run update on the first one.
  // It is never given to an object, so the test releases it itself.
  IRenderElem *fresh = create_gui_rendelem(get_gui_rendelem_type("edit"));
  EXPECT_EQ(fresh->flags, 0x433u);
  fresh->delRef();
  EXPECT_STREQ(re->text, "*\t*");
  EXPECT_STREQ(o->finalProps.getProp(PROPID_TEXT), "a\xC3\xA9") << "the object keeps its text";
  EXPECT_FALSE(re->updateData(o)) << "the same mask again is no change";

  o->finalProps.setProp(PROPID_PASS_SMB, "#$%");
  EXPECT_TRUE(re->updateData(o));
  EXPECT_STREQ(re->text, "#\t#") << "the first byte of password-smb";
  o->finalProps.setProp(PROPID_TYPE, "text");
  re->updateData(o);
  EXPECT_STREQ(re->text, "a\xC3\xA9");
  // A text cut inside a character never reads past its end.
  o->finalProps.setProp(PROPID_TYPE, "password");
  // The lead byte E2 announces three bytes but only two are there. The mask gets one tab and one
  // symbol for them, so its length still matches the text.
  o->finalProps.setProp(PROPID_TEXT, "b\xE2\x82");
  re->updateData(o);
  EXPECT_STREQ(re->text, "#\t#");
}

TEST_F(ReEdit, CursorIndexPlaceAndColour)
{
  Object *o = node({{PROPID_SIZE, "100,16"}, {PROPID_TEXT, "ABCDE"}, {PROPID_COLOR, "#FF102030"}});
  auto *re = elem<RendElemEdit>(o, "edit");
  int32_t idx = 100;
  EXPECT_FALSE(re->specDataIo(RE_OP_EDIT_SET_CURSOR, nullptr, nullptr));
  ASSERT_TRUE(re->specDataIo(RE_OP_EDIT_SET_CURSOR, &idx, nullptr));
  relayout(o);
  EXPECT_EQ(re->cursorIdx, 5) << "limited to the text";
  // Five characters of 5 pixels each put the cursor 25 pixels from the start of the text.
  EXPECT_EQ(re->cursorPt.x, re->textOfs.x + 25);
  idx = -3;
  re->specDataIo(RE_OP_EDIT_SET_CURSOR, &idx, nullptr);
  relayout(o);
  EXPECT_EQ(re->cursorIdx, 0);
  // At index 0 the cursor stands one pixel inside the text, not on its edge.
  EXPECT_EQ(re->cursorPt.x, re->textOfs.x + 1);

  EXPECT_EQ(re->cursorColor.u, 0xFF102030u) << "without cursor-color: the text colour";
  o->finalProps.setProp(PROPID_CURSOR_COLOR, "#FF00FF00");
  EXPECT_TRUE(re->updateData(o)) << "a new cursor colour is a change";
  EXPECT_EQ(re->cursorColor.u, 0xFF00FF00u);
  o->finalProps.setProp(PROPID_COLOR_FACTOR, "128");
  re->update(o);
  re->updateData(o);
  // The factor scales all four channels, alpha too: 0xFF * 128 / 255 = 0x80.
  EXPECT_EQ(re->cursorColor.u, 0x80008000u);
  // The state property wins over the text in finalProps, and the factor of 128 that is still set
  // does not scale it.
  o->stProps.setProp(PROPID_CURSOR_COLOR, 0x11223344);
  re->updateData(o);
  EXPECT_EQ(re->cursorColor.u, 0x11223344u) << "a number as it is";
  o->stProps.delProp(PROPID_CURSOR_COLOR);
  o->finalProps.setProp(PROPID_COLOR_FACTOR, "0");
  re->update(o);
  re->updateData(o);
  EXPECT_EQ(re->cursorColor.u, 0u);
}

TEST_F(ReEdit, ScrollKeepsTheCursorInViewAndHitsFollowIt)
{
  Object *o = node({{PROPID_SIZE, "30,16"}, {PROPID_TEXT, "ABCDEFGHIJ"}});
  auto *re = elem<RendElemEdit>(o, "edit");
  ASSERT_EQ(re->textOfs.x, 0);
  int32_t idx = 10;
  re->specDataIo(RE_OP_EDIT_SET_CURSOR, &idx, nullptr);
  relayout(o);
  // The cursor at 50 needs 21 pixels more than the field: five characters go.
  EXPECT_EQ(re->scrollStart, 5);
  // Dropping whole characters moves the text by 25 pixels, not just the 21 needed, so the cursor
  // lands at 50 - 25.
  EXPECT_EQ(re->cursorPt.x, 25);
  EXPECT_TRUE(re->viewValid);
  struct
  {
    int x, index;
  } cases[] = {{10 - 3, 5}, {10 + 5, 6}, {10 + 7, 6}, {10 + 24, 9}, {10 + 25, 10}, {10 + 100, 10}};
  // The box starts at x = 10, where character 5 is now the first one visible. A point inside a
  // character gives the index before it, and its right edge gives the one after. Points outside
  // the text go to the nearest end: 5 on the left, 10 on the right.
  for (const auto &c : cases) EXPECT_EQ(hit(re, c.x), c.index) << c.x;

  // The cursor line, drawn while the behaviour shows it.
  EXPECT_EQ(drawLog(re, 100, &IRenderElem::renderText), "");
  // Sets by hand the bit that the behaviour toggles. The element takes it over in updateData.
  o->stProps.bits |= OBJ_BIT_CURSOR_SHOWN;
  re->updateData(o);
  // The line is one pixel wide around 10 + 25 = 35. It is 12 high and centred in the 16 of the
  // field, so it starts at 20 + 2. Half opacity turns alpha FF into 7F.
  EXPECT_EQ(drawLog(re, 50, &IRenderElem::renderText), "34.5,22 35.5,22 35.5,34 34.5,34 uv 0,0 0,0 #7F000000\n");

  // Centred text that fits never scrolls.
  o->finalProps.setProp(PROPID_TEXT, "ABC");
  o->finalProps.setProp(PROPID_TEXT_ALIGN, "center");
  idx = 3;
  re->specDataIo(RE_OP_EDIT_SET_CURSOR, &idx, nullptr);
  relayout(o);
  EXPECT_EQ(re->scrollStart, 0);
  // The text is 15 wide in a field of 30, and the spare 15 halves to 7.
  EXPECT_EQ(re->textOfs.x, 7);
  EXPECT_EQ(re->cursorPt.x, 7 + 15);

  // UTF-8: "a", e-acute (two bytes, 7 wide), "b".
  o->finalProps.setProp(PROPID_TEXT, "a\xC3\xA9"
                                     "b");
  o->finalProps.setProp(PROPID_TEXT_ALIGN, "left");
  relayout(o);
  // Hit tests take screen positions, so the offsets below are added to the left edge of the text.
  // The characters span 0 to 5, 5 to 12 and 12 to 17, and start at bytes 0, 1 and 3. Index 2,
  // inside the e-acute, must not come back.
  const int x0 = re->pos.x + re->textOfs.x;
  EXPECT_EQ(hit(re, x0 + 12), 3) << "the right edge of the e-acute: after it";
  EXPECT_EQ(hit(re, x0 + 6), 1) << "inside it: before it";
  EXPECT_EQ(hit(re, x0 + 17), 4) << "the right edge of the last character";
  EXPECT_EQ(hit(re, x0 + 40), 4);

  o->finalProps.setProp(PROPID_TEXT, (const char *)nullptr);
  relayout(o);
  EXPECT_EQ(hit(re, re->pos.x + re->textOfs.x), -1) << "empty text";
  EXPECT_FALSE(re->specDataIo(RE_OP_EDIT_HIT_TEST, nullptr, nullptr));
  EXPECT_FALSE(re->specDataIo(16, nullptr, &idx)) << "line steps are the multi-line field's";
}

// updateBlink returns true only when the shown state flips, so each step checks both the result
// and the element. The clock is advanced by hand, which lets 499 and 500 ms be told apart.
TEST_F(ReEdit, BehaviourBlinksWhileFocusedAndPlacesTheCursor)
{
  testsupport::DrivenClock clock(int64_t(1000) * 100000 * 1000);
  Object *o = node({{PROPID_SIZE, "100,16"}, {PROPID_TEXT, "ABCDE"}});
  auto *re = elem<RendElemEdit>(o, "edit");
  EXPECT_FALSE(EditBhv::updateBlink(o)) << "no focus: off";
  o->stProps.bits |= ObjStProps::BIT_FOCUSED;
  EXPECT_TRUE(editBhv_obj.timerEvent(o, 0.f));
  EXPECT_TRUE(o->stProps.bits & OBJ_BIT_CURSOR_SHOWN);
  EXPECT_TRUE(re->cursorVisible) << "the element re-read it";
  testsupport::DrivenClock::advanceMs(499);
  EXPECT_FALSE(EditBhv::updateBlink(o));
  testsupport::DrivenClock::advanceMs(1);
  EXPECT_TRUE(EditBhv::updateBlink(o));
  EXPECT_FALSE(re->cursorVisible);
  testsupport::DrivenClock::advanceMs(500);
  EXPECT_TRUE(EditBhv::updateBlink(o));
  EXPECT_TRUE(re->cursorVisible);
  // The focus goes while the cursor is visible; from the hidden half of the blink there would be
  // no change to report.
  o->stProps.bits &= ~ObjStProps::BIT_FOCUSED;
  EXPECT_TRUE(EditBhv::updateBlink(o));
  EXPECT_FALSE(re->cursorVisible) << "cleared when the focus goes";

  // A click puts the cursor where it hits.
  editBhv_obj.mouseLBtn(o, (short)(re->pos.x + re->textOfs.x + 12), 25, false, 0);
  relayout(o);
  // Offset 12 falls in the third character, which spans 10 to 15, so the cursor goes before it.
  EXPECT_EQ(re->cursorIdx, 2);
  int index = -1;
  // The y of 0 lies above the box, yet the hit counts: a one-line field goes by x alone. Past the
  // text, the index is its end.
  EXPECT_TRUE(EditBhv::hitTest(o, IPoint2{re->pos.x + re->textOfs.x + 100, 0}, index));
  EXPECT_EQ(index, 5);
  EXPECT_FALSE(EditBhv::lineStep(o, true, index));
}
