// An open option drop box and a sliding spinner list box drawn by a markup
// scene on the fixture's Xvfb and read back: the list panel in the popup
// stage over the scene, and the spinner's strip clipped to the window
// between its buttons.
#include "drawEnv.h"

#include <zaGUI/controlUtils.h>

#include "contexMenuBhv.h"
#include "optionDropBoxBhv.h"
#include "spinnerListBoxBhv.h"

using namespace zagui;

namespace
{
// Display::rgb drops alpha, so these 0xRRGGBB values match markup colours by their low 24 bits:
// #FFFF0000 reads back as 0xFF0000.
const unsigned RED = 0xFF0000, GREEN = 0x00FF00, BLUE = 0x0000FF, GREY = 0x404040;

// Gives the list panel and the spinner buttons their own colours, green and white, so a probe can
// tell them from the options and the grey spinner.
const char *const CSS = "fadePlane { width: 200; height: 120; }\n"
                        "area { bgcolor: #FF00FF00; }\n"
                        "button { width: 10; height: 10; bgcolor: #FFFFFFFF; }\n";
// Box d's own background, #FF000080, differs from option b's blue, so the closed probe can't
// mistake the box for the selected copy. The huge slideTime holds the strip practically at its
// start over the frames drawn.
const char *const MARKUP =
    "box { id=d; behaviour=\"dropright-select\"; position=absolute; pos=\"10,10\"; size=\"80,20\"; bgcolor=\"#FF000080\";\n"
    "  option { id=a; size=\"60,20\"; bgcolor=\"#FFFF0000\" }\n"
    "  option { id=b; size=\"60,20\"; bgcolor=\"#FF0000FF\"; selected=\"yes\" } }\n"
    "spin { id=s; behaviour=spinnerListBox; flow=horizontal; position=absolute; pos=\"10,180\"; size=\"200,20\";\n"
    "  bgcolor=\"#FF404040\"; slideTime=\"1000000\";\n"
    "  opt { size=\"40,20\"; bgcolor=\"#FFFF0000\" }\n  opt { size=\"40,20\"; bgcolor=\"#FF00FF00\" }\n"
    "  opt { size=\"40,20\"; bgcolor=\"#FF0000FF\" } }\n";

// Advances the scene by a fixed 0.02 s, renders it whole and reads it back; unlike drawAndCapture,
// it goes through the scene's own render. The clear colour 0x202020 equals none of the expected
// ones, so an undrawn area fails its probe.
bool frame(drawtest::Display &disp)
{
  ObjScene *s = disp.scene;
  s->act(0.02f);
  s->beforeRender();
  d3d::setview(0, 0, 320, 240, 0, 1);
  d3d::clearview(CLEAR_TARGET, E3DCOLOR{0xFF000000 | drawtest::CLEAR}, 1, 0);
  StdGuiRender::reset_per_frame_dynamic_buffer_pos();
  StdGuiRender::start_render();
  s->render();
  // Queued GUI geometry has to be flushed before rendering ends, and capture reads the pixels
  // before it presents the frame.
  StdGuiRender::flush_data();
  StdGuiRender::end_render();
  return disp.capture();
}
} // namespace

TEST(BhvDraw, OpenDropBoxAndSlidingSpinnerReadBack)
{
  drawtest::Display disp;
  ASSERT_TRUE(disp.start());
  ObjScene *s = disp.scene;
  ASSERT_TRUE(s->loadCssText(CSS, nullptr));
  ASSERT_TRUE(s->loadScene(guitest::markup_block(MARKUP), nullptr, nullptr));
  ASSERT_TRUE(frame(disp));
  Object *d = s->findObject("d", nullptr, PROPID_ID), *sp = s->findObject("s", nullptr, PROPID_ID);
  ASSERT_TRUE(d && sp && d->re && sp->re);

  // Closed: the selected option's copy (blue) over the box.
  const IPoint2 dp = d->re->pos;
  EXPECT_EQ(disp.rgb(dp.x + 5, dp.y + 5), BLUE) << "the selected copy";

  ASSERT_TRUE(optionDropBoxBhv_obj.showListBox(d));
  set_value_int(sp, 2);
  // Without a slide in progress the strip would have settled on option 2, and the red probe for
  // option 0 below would mean nothing.
  ASSERT_TRUE(sp->stProps.pathBits & SpinnerListBoxBhv::SLIDING);
  ASSERT_TRUE(frame(disp));
  ASSERT_TRUE(frame(disp));
  Object *area = optionDropBoxBhv_obj.billet(d)->child[0];
  ASSERT_TRUE(area->re);
  const IPoint2 ap = area->re->pos;
  // The panel probe sits 90 px in, past the 60 px wide options, so the panel must be wider than
  // that for the probe to hit it.
  ASSERT_GT(area->re->size.x, 100);
  Object *first = d->child[0];
  ASSERT_TRUE(first->re);
  // Options are 20 px high: 5 px down is inside the first, and 25 px down is 5 px into the second.
  const drawtest::Probe probes[] = {
      {first->re->pos.x + 5, first->re->pos.y + 5, RED, "the first option in the open list"},
      {first->re->pos.x + 5, first->re->pos.y + 25, BLUE, "the second option below it"},
      {ap.x + 90, ap.y + 10, GREEN, "the list panel right of the options"},
  };
  // EXPECT rather than ASSERT, so one wrong pixel doesn't hide the results of the other probes.
  for (const drawtest::Probe &p : probes) EXPECT_EQ(disp.rgb(p.x, p.y), p.rgb) << p.what << " at " << p.x << "," << p.y;

  // The spinner at the start of its slide: option 0 in the window between
  // the buttons, the rest of the strip cut off.
  Object *next = spinnerListBoxBhv_obj.nextButton(sp), *prev = spinnerListBoxBhv_obj.prevButton(sp);
  ASSERT_TRUE(next->re && prev->re);
  // Middle of the gap from next's right edge to prev's left edge, so next is taken as the left
  // button and prev as the right one. With next at 10, 10 px wide, and prev at 60, mid is 40.
  const int mid = (next->re->pos.x + next->re->size.x + prev->re->pos.x) / 2, y = sp->re->pos.y + 10;
  EXPECT_EQ(disp.rgb(mid, y), RED) << "option 0 centred";
  EXPECT_EQ(disp.rgb(prev->re->pos.x + prev->re->size.x + 15, y), GREY) << "the strip is clipped past the prev button";
  EXPECT_EQ(disp.rgb(next->re->pos.x - 15, y), GREY) << "and before the next button";
  EXPECT_EQ(disp.rgb(next->re->pos.x + 3, next->re->pos.y + 3), 0xFFFFFFu) << "the next button";

  optionDropBoxBhv_obj.hide(d);
  s->delObjectChilds(s->getRoot());
  // Deletes the scene, so s and the objects found in it are invalid afterwards.
  disp.stop();
}

TEST(BhvDraw, OpenContextMenuAndMenuLevelReadBack)
{
  drawtest::Display disp;
  ASSERT_TRUE(disp.start());
  ObjScene *s = disp.scene;
  ASSERT_TRUE(s->loadScene(
      guitest::markup_block(
          "box { id=m; behaviour=\"contex-menu\"; position=absolute; pos=\"10,10\"; size=\"100,30\"; bgcolor=\"#FF404040\";\n"
          "  panel { id=pop; class=popup; size=\"60,40\"; bgcolor=\"#FFFF0000\";\n"
          "    box { size=\"60,20\"; bgcolor=\"#FF0000FF\" } } }\n"
          "panel { id=n; behaviour=menu; position=absolute; pos=\"150,20\"; size=\"150,200\"; bgcolor=\"#FF404040\";\n"
          "  item { size=\"50,20\"; bgcolor=\"#FF00FF00\" }\n"
          "  item { size=\"50,20\"; bgcolor=\"#FF0000FF\" } }\n"),
      nullptr, nullptr));
  ASSERT_TRUE(frame(disp));
  Object *m = s->findObject("m", nullptr, PROPID_ID), *n = s->findObject("n", nullptr, PROPID_ID);
  Object *pop = s->findObject("pop", nullptr, PROPID_ID);
  ASSERT_TRUE(m && n && pop && m->re && n->re);
  const IPoint2 mp = m->re->pos, np = n->re->pos;
  // This point would lie inside the popup once it opens at (20, 10), in its blue item, so grey
  // here shows that it is still closed.
  EXPECT_EQ(disp.rgb(mp.x + 25, mp.y + 25), GREY) << "closed: the owner only";

  // A right press at (20, 10) inside the owner opens the popup there, drawn
  // over the owner in the popup stage.
  EXPECT_EQ(contexMenuBhv_obj.mouseExtBtn(m, short(mp.x + 20), short(mp.y + 10), 2, false, 0), 6);
  ASSERT_TRUE(frame(disp));
  ASSERT_TRUE(frame(disp));
  ASSERT_TRUE(pop->re);
  // The popup covers x 20 to 80 and y 10 to 50 of the owner's space, its item the top 20 px. So y
  // 15 hits the item, y 40 is below both the item and the 30 px high owner, and x 5 is left of the
  // popup. In the menu, item 0 spans y 40 to 60 and item 1 y 60 to 80, which puts 45 and 65 each 5
  // px inside.
  const drawtest::Probe probes[] = {
      {mp.x + 25, mp.y + 15, BLUE, "the popup's item at the click point"},
      {mp.x + 25, mp.y + 40, RED, "the popup below its item, past the owner"},
      {mp.x + 5, mp.y + 5, GREY, "the owner left of the popup"},
      // The menu's first level: item 0 on the selection line 40 px down.
      {np.x + 10, np.y + 45, GREEN, "the selected item on the selection line"},
      {np.x + 10, np.y + 65, BLUE, "the next item below it"},
      {np.x + 10, np.y + 20, GREY, "nothing above the selection line"},
  };
  for (const drawtest::Probe &p : probes) EXPECT_EQ(disp.rgb(p.x, p.y), p.rgb) << p.what << " at " << p.x << "," << p.y;

  s->delObjectChilds(s->getRoot());
  disp.stop();
}
