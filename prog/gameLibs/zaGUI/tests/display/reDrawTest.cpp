// The base and text render elements on the fixture's Xvfb with Mesa and the
// real driver: a background box with its border frame, a tiled picture and
// a run of text, drawn through the standard GUI context, and the pixels
// read back where each must land. The font is a test-kit dump whose glyphs
// are 5 x 10 white cells 6 pixels apart, so a text run shows as cells of
// its colour with gaps between them.
#include "drawEnv.h"

#include <zaGUI/reText.h>

#include <gui/guiFonts.h>

#include <testSupport/ddsxWriter.h>
#include <testSupport/fontDumpWriter.h>
#include <testSupport/logRecorder.h>
#include <testSupport/tempDir.h>

using namespace zagui;
using drawtest::CLEAR;

TEST(ReDraw, BackgroundFramePictureTilesAndTextReadBack)
{
  drawtest::Display disp;
  ASSERT_TRUE(disp.start());
  testsupport::LogRecorder log({LOGLEVEL_ERR});

  testsupport::TempDir dir;
  ASSERT_NO_FATAL_FAILURE(drawtest::load_cell_font(dir));

  // Two texels, magenta | cyan, point-sampled.
  disp.texture("re_tiles", 2, 1, [](int x, int) { return x ? 0xFF00FFFFu : 0xFFFF00FFu; });
  auto make = [&](const char *type, std::initializer_list<std::pair<int, const char *>> props, IPoint2 at)
  { return disp.make(type, props, at); };
  Object *box =
      make("root",
           {{PROPID_SIZE, "60,40"}, {PROPID_BG_COLOR, "#FFFF0000"}, {PROPID_BORDER, "yes"}, {PROPID_BORDER_COLOR, "#FF00FF00"}},
           IPoint2{20, 20});
  Object *pic = make(
      "root", {{PROPID_SIZE, "40,10"}, {PROPID_BG_COLOR, "#FFFFFFFF"}, {PROPID_BG_IMG, "re_tiles"}, {PROPID_BG_REPEAT, "repeat"}},
      IPoint2{20, 100});
  Object *text =
      make("text", {{PROPID_TEXT, "HHHH"}, {PROPID_COLOR, "#FF0000FF"}, {PROPID_TEXT_ALIGN, "left"}}, IPoint2{20, 140});
  ASSERT_EQ(((RendElemText *)text->re)->text, std::string("HHHH"));

  ASSERT_TRUE(disp.drawAndCapture());
  const IPoint2 b = box->re->pos, p = pic->re->pos, t = text->re->pos + ((RendElemText *)text->re)->textOfs;
  const drawtest::Probe probes[] = {
      {b.x + 30, b.y + 20, 0xFF0000, "background"},
      {b.x + 59, b.y + 39, 0xFF0000, "background's last pixel"},
      {b.x - 1, b.y + 20, 0x00FF00, "frame, a pixel outside"},
      {b.x + 30, b.y + 40, 0x00FF00, "frame below"},
      {b.x - 2, b.y + 20, CLEAR, "outside the frame"},
      {p.x, p.y + 5, 0xFF00FF, "first tile, first texel"},
      {p.x + 1, p.y + 5, 0x00FFFF, "first tile, second texel"},
      {p.x + 38, p.y + 5, 0xFF00FF, "last tile"},
      {p.x + 40, p.y + 5, CLEAR, "past the picture"},
      {t.x + 2, t.y - 5, 0x0000FF, "first letter"},
      {t.x + 5, t.y - 5, CLEAR, "gap after it"},
      {t.x + 20, t.y - 5, 0x0000FF, "fourth letter"},
      {t.x + 25, t.y - 5, CLEAR, "after the run"},
  };
  for (const drawtest::Probe &q : probes) EXPECT_EQ(disp.rgb(q.x, q.y), q.rgb) << q.what << " at (" << q.x << ", " << q.y << ")";

  EXPECT_EQ(log.texts(LOGLEVEL_ERR), std::vector<std::string>{});
  disp.stop(); // the picture element gives its reference back first
}
