// The progress, sector, check-box, nine-block and table elements on the
// fixture's Xvfb with Mesa and the real driver: one frame of each, and the
// pixels read back at the fill edges, the sector sides, the picture parts
// and the grid lines.
#include "drawEnv.h"

#include <zaGUI/reProgress.h>
#include <zaGUI/reTable.h>

using namespace zagui;
using drawtest::CLEAR;

namespace
{
// Colours as rgb() gives them, with no alpha; the textures and properties below carry alpha in
// their top byte, so 0xFFFF00FF there reads back as MAGENTA here.
const unsigned BLUE = 0x0000FF, GREEN = 0x00FF00, RED = 0xFF0000, WHITE = 0xFFFFFF, MAGENTA = 0xFF00FF, CYAN = 0x00FFFF;
} // namespace

// Every element gets its own place in one shared frame. The probes are offsets from the position
// each element holds after the draw, so they do not depend on how the layout turns the requested
// point into pixels.
TEST(ReElemsDraw, ProgressSectorsCheckNineBlockAndTableReadBack)
{
  drawtest::Display disp;
  ASSERT_TRUE(disp.start());
  // The elements find these textures by name through their image properties. White texels take on
  // the element's colour unchanged, so the white box24 under a red background colour reads back as
  // pure red.
  disp.texture("box24", 24, 24, [](int, int) { return 0xFFFFFFFFu; });
  disp.texture("mark12", 12, 12, [](int, int) { return 0xFFFFFFFFu; });
  // A ring of 4 texels in magenta around a cyan centre.
  disp.texture("frame12", 12, 12, [](int x, int y) { return x < 4 || y < 4 || x >= 8 || y >= 8 ? 0xFFFF00FFu : 0xFF00FFFFu; });

  // Three bars 100 x 10 filled to a quarter, a half and the whole.
  const float fills[3] = {0.25f, 0.5f, 1.f};
  Object *bars[3];
  // The bars are 10 high and start 20 apart, so a probe 5 pixels down one bar cannot land on its
  // neighbour.
  for (int i = 0; i < 3; i++)
  {
    bars[i] = disp.make("progress", {{PROPID_SIZE, "100,10"}, {PROPID_BG_COLOR, "#FF0000FF"}, {PROPID_FG_COLOR, "#FF00FF00"}},
                        IPoint2{20, 20 + 20 * i});
    int dir = 1;
    Point2 f{fills[i], 1};
    // The x of the point is the filled share of the width: 0.25 colours 25 of the 100 pixels. It
    // has to be set before the draw.
    ASSERT_TRUE(bars[i]->re->specDataIo(RE_OP_PROGRESS_FILL, &dir, &f));
  }
  // Sectors of 40 x 40: the top-right quadrant, 0 to 45 degrees, and 270
  // to 90 through straight up.
  Object *quarter =
      disp.make("sector", {{PROPID_SIZE, "40,40"}, {PROPID_BG_COLOR, "#FFFF0000"}, {PROPID_ANGLE_1, "0"}, {PROPID_ANGLE_2, "90"}},
                IPoint2{150, 20});
  Object *eighth =
      disp.make("sector", {{PROPID_SIZE, "40,40"}, {PROPID_BG_COLOR, "#FFFF0000"}, {PROPID_ANGLE_1, "0"}, {PROPID_ANGLE_2, "45"}},
                IPoint2{200, 20});
  // The first angle is larger than the second, so the sector runs from 270 up through 0 and on to
  // 90, which is the upper half of the box.
  Object *wrap = disp.make(
      "sector", {{PROPID_SIZE, "40,40"}, {PROPID_BG_COLOR, "#FFFF0000"}, {PROPID_ANGLE_1, "270"}, {PROPID_ANGLE_2, "90"}},
      IPoint2{250, 20});
  // A check box: the red box of 24 and the green mark of 12 centred on its left edge.
  Object *check = disp.make("check",
                            {{PROPID_BG_IMG, "box24"},
                             {PROPID_BG_COLOR, "#FFFF0000"},
                             {PROPID_FG_IMG, "mark12"},
                             {PROPID_FG_COLOR, "#FF00FF00"},
                             {PROPID_COLOR, "#00000000"}},
                            IPoint2{20, 100});
  // The foreground position of 4 matches the ring's 4 texels. The ring keeps its width on screen
  // while the 4 x 4 centre stretches to 52 x 32, which is 60 x 40 less 4 on each side.
  Object *frame = disp.make("9rect",
                            {{PROPID_SIZE, "60,40"},
                             {PROPID_FG_IMG, "frame12"},
                             {PROPID_FG_COLOR, "#FFFFFFFF"},
                             {PROPID_FG_POS, "4"},
                             {PROPID_FG_REPEAT, "expand"},
                             {PROPID_COLOR, "#00000000"}},
                            IPoint2{80, 100});
  Object *table = disp.make("table", {{PROPID_SIZE, "100,50"}, {PROPID_BORDER, "yes"}, {PROPID_BORDER_COLOR, "#FFFFFFFF"}},
                            IPoint2{180, 100});
  // Each pair is a cell's size and the gap after it, and a line lies in the middle of the gap. The
  // columns give 30 + 4 / 2 = 32 and 30 + 4 + 50 + 4 / 2 = 86, the rows 20 + 2 / 2 = 21.
  IPoint2 cols[] = {{30, 4}, {50, 4}, {20, 0}}, rows[] = {{20, 2}, {24, 0}};
  TableLines c = {cols, 3}, r = {rows, 2};
  // Code 0 passes the columns and code 1 the rows.
  table->re->specDataIo(0, &c, nullptr);
  table->re->specDataIo(1, &r, nullptr);

  ASSERT_TRUE(disp.drawAndCapture());
  std::vector<drawtest::Probe> probes;
  for (int i = 0; i < 3; i++)
  {
    const IPoint2 p = bars[i]->re->pos;
    // 0.25, 0.5 and 1 are exact as floats, so the cast gives exactly 25, 50 and 100.
    const int edge = (int)(100 * fills[i]);
    probes.push_back({p.x, p.y + 5, GREEN, "fill start"});
    probes.push_back({p.x + edge - 1, p.y + 5, GREEN, "fill's last pixel"});
    // The fill covers offsets 0 to edge - 1: at a quarter, 24 is green and 25 blue. A full bar has
    // no background left, and its offset 100 must be clear.
    if (edge < 100) probes.push_back({p.x + edge, p.y + 5, BLUE, "background past the fill"});
    probes.push_back({p.x + 100, p.y + 5, CLEAR, "past the bar"});
  }
  // The sides meet at the box's centre, (20, 20). The 45-degree side passes x = 35 at y = 5, so 32
  // is inside, and x = 32 at y = 8, so 38 is outside. The wrap's red at (35, 5), about 21 pixels
  // from the centre, shows that a sector fills its box and is not cut to a circle of radius 20.
  const IPoint2 q = quarter->re->pos, e = eighth->re->pos, w = wrap->re->pos;
  probes.insert(probes.end(), {
                                  {q.x + 30, q.y + 10, RED, "quarter: inside"},
                                  {q.x + 21, q.y + 1, RED, "quarter: by the upward side"},
                                  {q.x + 18, q.y + 10, CLEAR, "quarter: left of the upward side"},
                                  {q.x + 30, q.y + 21, CLEAR, "quarter: below the right side"},
                                  {q.x + 38, q.y + 18, RED, "quarter: above the right side"},
                                  {e.x + 22, e.y + 5, RED, "eighth: right of the upward side"},
                                  {e.x + 32, e.y + 5, RED, "eighth: left of the diagonal"},
                                  {e.x + 38, e.y + 8, CLEAR, "eighth: right of the diagonal"},
                                  {e.x + 18, e.y + 5, CLEAR, "eighth: left of the upward side"},
                                  {w.x + 5, w.y + 5, RED, "wrap: top left"},
                                  {w.x + 35, w.y + 5, RED, "wrap: top right"},
                                  {w.x + 20, w.y + 30, CLEAR, "wrap: bottom half"},
                              });
  // The mark is centred vertically: (24 - 12) / 2 = 6, so it covers rows 6 to 17 and row 3 still
  // shows the box.
  const IPoint2 k = check->re->pos, f = frame->re->pos, t = table->re->pos;
  probes.insert(probes.end(), {
                                  {k.x + 20, k.y + 2, RED, "check: the box"},
                                  {k.x + 6, k.y + 12, GREEN, "check: the mark, centred"},
                                  {k.x + 6, k.y + 3, RED, "check: the box above the mark"},
                                  {k.x + 24, k.y + 12, CLEAR, "check: past the box"},
                                  {f.x + 1, f.y + 20, MAGENTA, "nine-block: left edge"},
                                  {f.x + 30, f.y + 1, MAGENTA, "nine-block: top edge"},
                                  {f.x + 58, f.y + 38, MAGENTA, "nine-block: bottom-right corner"},
                                  {f.x + 30, f.y + 20, CYAN, "nine-block: stretched centre"},
                                  {f.x + 5, f.y + 20, CYAN, "nine-block: just inside the border"},
                                  {t.x + 15, t.y + 10, CLEAR, "table: inside the first cell"},
                                  {t.x + 60, t.y + 35, CLEAR, "table: inside the middle cell of the second row"},
                              });
  for (const drawtest::Probe &p : probes) EXPECT_EQ(disp.rgb(p.x, p.y), p.rgb) << p.what << " at (" << p.x << ", " << p.y << ")";
  // One-pixel grid lines centred on the dividers (columns at 32 and 86, the
  // row at 21): exactly one of the two pixels beside each centre is lit.
  auto lit = [&](int x, int y) { return disp.rgb(x, y) == WHITE; };
  // Comparing two booleans for inequality fails both when the line is missing and when it covers
  // both pixels. Either pixel may be the lit one, since the line's centre falls on the border
  // between them.
  EXPECT_NE(lit(t.x + 31, t.y + 10), lit(t.x + 32, t.y + 10)) << "first column line";
  EXPECT_NE(lit(t.x + 85, t.y + 40), lit(t.x + 86, t.y + 40)) << "second column line";
  EXPECT_NE(lit(t.x + 50, t.y + 20), lit(t.x + 50, t.y + 21)) << "row line";
  // Offset 40 lies in the second column, which runs from 34 to 84.
  EXPECT_FALSE(lit(t.x + 40, t.y + 10)) << "no line inside a cell";

  disp.stop();
}
