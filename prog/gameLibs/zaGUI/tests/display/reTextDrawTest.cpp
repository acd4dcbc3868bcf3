// The multi-line edit, rotation, edit, animated-picture and text-area
// elements on the fixture's Xvfb with Mesa and the real driver: wrapped
// text, a box turned by 45 degrees, a password field with its cursor, the
// animation frame shown at 1.4 s and a shown tooltip, read back at chosen
// pixels. The font is a test-kit dump whose glyphs are 5 x 10 white cells
// 6 pixels apart.
#include "drawEnv.h"

#include <zaGUI/objScene.h>
#include <zaGUI/reEdit.h>
#include <zaGUI/reMultiEdit.h>
#include <zaGUI/reTextArea.h>
#include <zaGUI/toolTip.h>

#include <3d/picMgr.h>
#include <gui/guiFonts.h>

#include <testSupport/ddsxWriter.h>
#include <testSupport/drivenClock.h>
#include <testSupport/fontDumpWriter.h>
#include <testSupport/tempDir.h>

#include <string>

using namespace zagui;
using drawtest::CLEAR;

namespace
{
const unsigned BLUE = 0x0000FF, GREEN = 0x00FF00, RED = 0xFF0000, WHITE = 0xFFFFFF, BLACK = 0x000000;
unsigned frame_rgb(int i)
{
  return unsigned(i * 30) << 16 | unsigned(255 - i * 30);
}
} // namespace

TEST(ReTextDraw, WrappedTextRotationPasswordAnimationAndTooltipReadBack)
{
  testsupport::DrivenClock clock;
  drawtest::Display disp;
  ASSERT_TRUE(disp.start());
  PictureManager::init(nullptr);

  testsupport::TempDir dir;
  ASSERT_NO_FATAL_FAILURE(drawtest::load_cell_font(dir));

  for (int i = 0; i < 10; i++)
  {
    const unsigned c = 0xFF000000u | frame_rgb(i);
    disp.texture(("anim" + std::to_string(i)).c_str(), 10, 10, [c](int, int) { return c; });
  }

  // 40 pixels hold "HH HH " (36) but not "HH HH H" (42).
  Object *wrapped =
      disp.make("multiEdit", {{PROPID_SIZE, "40,60"}, {PROPID_TEXT, "HH HH HH"}, {PROPID_COLOR, "#FF0000FF"}}, IPoint2{20, 20});
  Object *turned =
      disp.make("rotation",
                {{PROPID_SIZE, "40,10"}, {PROPID_BG_COLOR, "#FFFF0000"}, {PROPID_BG_ROTATION, "45"}, {PROPID_COLOR, "#00000000"}},
                IPoint2{200, 20});
  Object *pass = disp.make("edit",
                           {{PROPID_SIZE, "60,16"},
                            {PROPID_TEXT, "abc"},
                            {PROPID_TYPE, "password"},
                            {PROPID_COLOR, "#FF00FF00"},
                            {PROPID_CURSOR_COLOR, "#FFFFFFFF"}},
                           IPoint2{20, 120});
  int32_t idx = 3;
  pass->re->specDataIo(RE_OP_EDIT_SET_CURSOR, &idx, nullptr);
  pass->stProps.bits |= OBJ_BIT_CURSOR_SHOWN;
  pass->re->updateData(pass);
  pass->re->updatePos(IPoint2{20, 120}, pass, 0, 0);
  Object *anim = disp.make(
      "animated",
      {{PROPID_BG_IMG, "#anim%d"}, {PROPID_BG_ANIM_FRAMES, "10"}, {PROPID_BG_ANIM_FPS, "5"}, {PROPID_BG_COLOR, "#FFFFFFFF"}},
      IPoint2{120, 120});
  testsupport::DrivenClock::advanceMs(1400);

  disp.scene->cssLoaded();
  ToolTip *tt = disp.scene->getTooltip();
  ASSERT_TRUE(tt);
  Object *carrier = disp.scene->createObject(disp.scene->getRoot(), -1, -1);
  disp.scene->addObject(disp.scene->getRoot(), carrier, -1);
  carrier->finalProps.setProp(PROPID_TOOLTIP, "HH");
  ASSERT_TRUE(tt->hoverOnObj(carrier, 0, 0));
  tt->timer(1.f);
  const IPoint2 cursor = {150, 180};

  ASSERT_TRUE(disp.drawAndCapture([&] { tt->render(cursor); }));

  const auto *me = (RendElemMultiEdit *)wrapped->re;
  ASSERT_EQ(me->lines.size(), 2);
  EXPECT_STREQ(me->lines[0].text, "HH HH ");
  const int lh = me->lines[0].h + 2;
  const IPoint2 m = me->pos;
  const IPoint2 r = turned->re->pos, a = anim->re->pos;
  const auto *pe = (RendElemEdit *)pass->re;
  const IPoint2 pt = pe->pos + pe->textOfs;
  const auto *ta = (RendElemTextArea *)tt->getOwnObj()->re;
  ASSERT_EQ(ta->lines.size(), 1);
  const IPoint2 tp = ta->pos;
  const int tbase = tp.y + ta->padding.top + ta->lines[0]->height - ta->lines[0]->descent + 1;
  const drawtest::Probe probes[] = {
      {m.x + me->lines[0].x + 2, m.y + lh - 5, BLUE, "wrapped: first line, first letter"},
      {m.x + me->lines[0].x + 20, m.y + lh - 5, BLUE, "wrapped: first line, fourth letter"},
      {m.x + me->lines[1].x + 2, m.y + 2 * lh - 5, BLUE, "wrapped: the third word on the second line"},
      {m.x + me->lines[1].x + 14, m.y + 2 * lh - 5, CLEAR, "wrapped: nothing after it"},
      {r.x + 20, r.y + 5, RED, "turned: the centre"},
      {r.x + 20 + 11, r.y + 5 + 11, RED, "turned: along the turned long side"},
      {r.x + 1, r.y + 1, CLEAR, "turned: a corner of the unturned box"},
      {pt.x + 2, pt.y - 5, GREEN, "password: first mask"},
      {pt.x + 14, pt.y - 5, GREEN, "password: third mask"},
      {pt.x + 20, pt.y - 5, CLEAR, "password: after the masks"},
      {a.x + 5, a.y + 5, frame_rgb(7), "animation: frame 7 at 1.4 s"},
      {a.x + 10, a.y + 5, CLEAR, "animation: the frame's size"},
      {tp.x + ta->lines[0]->x + 2, tbase - 5, BLACK, "tooltip: its text"},
      {tp.x + ta->lines[0]->x + 5, tbase - 5, WHITE, "tooltip: its background between letters"},
  };
  for (const drawtest::Probe &q : probes) EXPECT_EQ(disp.rgb(q.x, q.y), q.rgb) << q.what << " at (" << q.x << ", " << q.y << ")";
  // The one-pixel cursor line is centred on its x: one of the two pixels beside it is lit.
  const int cx = pe->pos.x + pe->cursorPt.x;
  EXPECT_NE(disp.rgb(cx - 1, pe->pos.y + 8) == WHITE, disp.rgb(cx, pe->pos.y + 8) == WHITE) << "password: the cursor line";

  // The elements hold frame pictures: they go before the picture manager.
  for (Object *o : disp.objs)
  {
    o->re->delRef();
    o->re = nullptr;
  }
  disp.objs.clear();
  PictureManager::discard_unused_picture();
  disp.stop();
  PictureManager::release();
}
