// The nine-block and combo elements, the table element's tracks and grid
// lines, and the tab-bar element, on the recording fake driver.
#include "reElemsEnv.h"

#include <zaGUI/re9br.h>
#include <zaGUI/reTable.h>

using namespace zagui;

using ReGrid = retest::ElemTest;

TEST_F(ReGrid, NineBlockStretchesItsForegroundOverTheBox)
{
  const char *tex = texture("ui/frame.ddsx", 16, 16);
  // The box covers 10..50 x 20..50. The foreground position "4" is the border width in texture
  // pixels, used on all four sides.
  Object *o = node({{PROPID_SIZE, "40,30"}, {PROPID_FG_IMG, tex}, {PROPID_FG_POS, "4"}});
  RendElem9BlockRect *re = elem<RendElem9BlockRect>(o, "9rect");
  ASSERT_TRUE(re);
  EXPECT_EQ(re->fgDrawMode(), DRAW_STRETCH) << "no foreground-repeat";
  EXPECT_EQ(drawLog(re, 100, &IRenderElem::renderFg), "") << "no foreground-color: nothing";

  o->finalProps.setProp(PROPID_FG_COLOR, "#FF00FF00");
  o->finalProps.setProp(PROPID_FG_REPEAT, "expand");
  re->update(o);
  EXPECT_EQ(re->fgDrawMode(), DRAW_EXPAND);
  // Borders are kept as texture coordinates: 4 pixels of a 16 pixel texture make 0.25, the inner
  // edge of the corner parts below.
  EXPECT_FLOAT_EQ(re->fgTcBorderLt.x, 4.f / 16);
  // Nine parts, column by column: corners of 4 pixels, edges and centre stretched.
  EXPECT_EQ(drawLog(re, 100, &IRenderElem::renderFg), "10,20 14,20 14,24 10,24 uv 0,0 0.25,0.25 #FF00FF00\n"
                                                      "10,24 14,24 14,46 10,46 uv 0,0.25 0.25,0.75 #FF00FF00\n"
                                                      "10,46 14,46 14,50 10,50 uv 0,0.75 0.25,1 #FF00FF00\n"
                                                      "14,20 46,20 46,24 14,24 uv 0.25,0 0.75,0.25 #FF00FF00\n"
                                                      "14,24 46,24 46,46 14,46 uv 0.25,0.25 0.75,0.75 #FF00FF00\n"
                                                      "14,46 46,46 46,50 14,50 uv 0.25,0.75 0.75,1 #FF00FF00\n"
                                                      "46,20 50,20 50,24 46,24 uv 0.75,0 1,0.25 #FF00FF00\n"
                                                      "46,24 50,24 50,46 46,46 uv 0.75,0.25 1,0.75 #FF00FF00\n"
                                                      "46,46 50,46 50,50 46,50 uv 0.75,0.75 1,1 #FF00FF00\n");

  // "!" selects the other blend mode and resets mode 1 afterwards.
  o->finalProps.setProp(PROPID_FG_IMG, "!ui/frame.ddsx");
  // A null text removes the property, so the draw mode falls back from expand to stretch.
  o->finalProps.setProp(PROPID_FG_REPEAT, (const char *)nullptr);
  re->update(o);
  EXPECT_TRUE(re->fgAltBlend);
  // Stretched, the picture fills the box inside its borders.
  EXPECT_EQ(drawLog(re, 50, &IRenderElem::renderFg), "14,24 46,24 46,46 14,46 uv 0,0 1,1 #7F007F00\n");
  EXPECT_EQ(ctx().params.blendMode, 1);

  // The text element's blend state, then the foreground colour.
  void *a = re->getBlendBuffer();
  // A stored number of 0 counts as a colour, transparent black, and overrides the text "#FF00FF00"
  // still in finalProps.
  o->stProps.setProp(PROPID_FG_COLOR, 0);
  re->update(o);
  void *b = re->getBlendBuffer();
  re->blendBuffers(o, a, b, 0.5f);
  // Halfway between 0xFF and 0 is 127.5, which the blend rounds up to 0x80. Drawing at alpha 50
  // cuts the same channel down to 0x7F, so the two expectations differ by one.
  EXPECT_EQ(re->fgColor.u, 0x80008000u);
  EXPECT_EQ((uint32_t)o->stProps.getProp(PROPID_FG_COLOR, 0), 0x80008000u);
  re->delBlendBuffer(a);
  re->delBlendBuffer(b);

  for (const char *t : {"slider", "dropdown-select"})
  {
    IRenderElem *e = create_gui_rendelem(get_gui_rendelem_type(t));
    EXPECT_TRUE(dynamic_cast<RendElem9BlockRect *>(e)) << t;
    // The creator hands over a reference, and no object holds these elements, so the loop has to
    // release each one itself.
    e->delRef();
  }
}

TEST_F(ReGrid, ComboKeepsASecondForeground)
{
  const char *tex = texture("ui/arrow.ddsx", 8, 8);
  Object *o = node({{PROPID_SIZE, "40,16"}, {PROPID_FG_IMG, tex}, {PROPID_FG_COLOR, "#FF112233"}});
  IRenderElem *fresh = create_gui_rendelem(get_gui_rendelem_type("dropdown-select"));
  // The flags are read from an element that has no object yet, so they show what creation alone
  // sets, before any style is loaded.
  EXPECT_EQ(fresh->flags, 0x433u);
  fresh->delRef();
  RendElemCombo *re = elem<RendElemCombo>(o, "dropdown-select");
  EXPECT_EQ(re->fgColor2.u, 0xFF112233u);
  EXPECT_NE(re->fgPic2.texId, BAD_TEXTUREID);
  // updateData answers whether the second foreground changed. The styles are the same as at
  // loading, hence false; the new colour text below makes it true.
  EXPECT_FALSE(re->updateData(o)) << "nothing new";
  o->finalProps.setProp(PROPID_FG_COLOR, "#FF000001");
  EXPECT_TRUE(re->updateData(o));
  // Only updateData has run since the colour text changed, and it leaves the first foreground
  // alone. The drawing therefore still shows #FF112233 and not #FF000001.
  EXPECT_EQ(drawLog(re, 100, &IRenderElem::renderFg), "10,20 50,20 50,36 10,36 uv 0,0 1,1 #FF112233\n")
      << "only the nine-block foreground is drawn, as the styles last set it";
}

TEST_F(ReGrid, TableTracksAndQueries)
{
  RendElemTable e;
  // Each pair is a track's width and the gap after it. The element turns the widths into running
  // right edges: 30, then 30 + 4 + 50 = 84, then 84 + 4 + 20 = 108.
  IPoint2 cols[] = {{30, 4}, {50, 4}, {20, 0}};
  TableLines l = {cols, 3};
  ASSERT_TRUE(e.specDataIo(0, &l, nullptr));
  EXPECT_EQ(e.cols[0].x, 30);
  EXPECT_EQ(e.cols[1].x, 84);
  EXPECT_EQ(e.cols[2].x, 108);
  const IPoint2 *storage = e.cols.data();
  // Command 1 does the same for rows, with the edges 10 and 10 + 2 + 12 = 24.
  IPoint2 rows[] = {{10, 2}, {12, 0}};
  TableLines r = {rows, 2};
  ASSERT_TRUE(e.specDataIo(1, &r, nullptr));
  struct Q
  {
    // Commands 2 to 4 ask about a column and 5 to 7 about a row: the far edge plus half the gap
    // after it, half the gap before it, and the gap after it. Column 0 gives 30 + 2 = 32 and row 0
    // gives 10 + 1 = 11. The first track has no gap before it.
    int op, idx, out;
  } qs[] = {{2, 0, 32}, {2, 1, 86}, {2, 2, 108}, {3, 0, 0}, {3, 1, 2}, {4, 0, 4},
            {4, 2, 0},  {5, 0, 11}, {5, 1, 24},  {6, 1, 1}, {7, 0, 2}, {7, 1, 0}};
  for (const Q &q : qs)
  {
    int out = -1;
    EXPECT_TRUE(e.specDataIo(q.op, &q.idx, &out));
    EXPECT_EQ(out, q.out) << q.op << " " << q.idx;
  }
  // With three columns the last valid index is 2. A bad index, a missing output and an unknown
  // command all answer false.
  int idx = 3, out = 0, neg = -1;
  EXPECT_FALSE(e.specDataIo(2, &idx, &out));
  EXPECT_FALSE(e.specDataIo(3, &neg, &out));
  EXPECT_FALSE(e.specDataIo(5, &idx, &out));
  EXPECT_FALSE(e.specDataIo(2, &idx, nullptr));
  EXPECT_FALSE(e.specDataIo(8, &idx, &out));
  EXPECT_FALSE(e.specDataIo(18, &idx, &out));
  // The same count keeps the storage; another count replaces the table.
  cols[0].x = 20;
  ASSERT_TRUE(e.specDataIo(0, &l, nullptr));
  EXPECT_EQ(e.cols.data(), storage);
  // The edges are summed in the element's own copy, so the caller's array still holds widths and
  // can be sent again: 20 + 4 + 50 + 4 + 20 = 98.
  EXPECT_EQ(e.cols[2].x, 98);
  l.count = 2;
  ASSERT_TRUE(e.specDataIo(0, &l, nullptr));
  EXPECT_EQ(e.cols.size(), 2);
}

TEST_F(ReGrid, TableGridLinesOnlyWithTheBorder)
{
  Object *o = node({{PROPID_SIZE, "120,40"}, {PROPID_PADDING, "2"}, {PROPID_BORDER_COLOR, "#FF0000FF"}});
  RendElemTable *re = elem<RendElemTable>(o, "table");
  ASSERT_TRUE(re);
  IPoint2 cols[] = {{30, 4}, {50, 4}, {20, 0}}, rows[] = {{10, 2}, {12, 0}};
  TableLines c = {cols, 3}, r = {rows, 2};
  // The tracks are kept in the element across style updates, so they are sent once here and still
  // serve after the border is switched on.
  re->specDataIo(0, &c, nullptr);
  re->specDataIo(1, &r, nullptr);
  EXPECT_EQ(drawLog(re, 100, &IRenderElem::renderFg), "") << "no border: no lines";

  o->finalProps.setProp(PROPID_BORDER, "yes");
  re->update(o);
  // One row divider at y 20 + 2 + 11, two column dividers at x 10 + 2 + 32
  // and + 86, each a line one pixel thick centred on it, across the table.
  EXPECT_EQ(drawLog(re, 100, &IRenderElem::renderFg), "10,32.5 122,32.5 122,33.5 10,33.5 uv 0,0 0,0 #FF0000FF\n"
                                                      "43.5,20 44.5,20 44.5,48 43.5,48 uv 0,0 0,0 #FF0000FF\n"
                                                      "97.5,20 98.5,20 98.5,48 97.5,48 uv 0,0 0,0 #FF0000FF\n");
  // The lines span the tracks plus the padding, not the styled size of 120 x 40: x from 10 to 10 +
  // 108 + 4 = 122, y from 20 to 20 + 24 + 4 = 48.
  EXPECT_EQ(drawLog(re, 50, &IRenderElem::renderFg), "10,32.5 122,32.5 122,33.5 10,33.5 uv 0,0 0,0 #7F00007F\n"
                                                     "43.5,20 44.5,20 44.5,48 43.5,48 uv 0,0 0,0 #7F00007F\n"
                                                     "97.5,20 98.5,20 98.5,48 97.5,48 uv 0,0 0,0 #7F00007F\n");
  // The fade must apply to the drawn colour only. If it stayed in the field, each further drawing
  // would be darker than the last.
  EXPECT_EQ(re->borderColor.u, 0xFF0000FFu);

  // C++ has no arrays of length zero, so one unused entry stands behind a count of 0.
  IPoint2 none[1];
  TableLines empty = {none, 0};
  re->specDataIo(1, &empty, nullptr);
  // The three columns are still set, yet their dividers vanish too once there are no rows.
  EXPECT_EQ(drawLog(re, 100, &IRenderElem::renderFg), "") << "lines need a row and a column";
}

TEST_F(ReGrid, TabsBackgroundFromTheTabPosition)
{
  const char *tex = texture("ui/tab.ddsx", 8, 8);
  Object *o =
      node({{PROPID_SIZE, "100,30"}, {PROPID_BG_COLOR, "#FF203040"}, {PROPID_FG_IMG, tex}, {PROPID_FG_COLOR, "#FFFFFFFF"}});
  RendElemTabs *re = elem<RendElemTabs>(o, "tabs");
  ASSERT_TRUE(re);
  EXPECT_EQ(re->tabPos, (IPoint2{0, 0}));
  EXPECT_EQ(drawLog(re, 100, &IRenderElem::renderBg), "10,20 110,20 110,50 10,50 uv 0,0 0,0 #FF203040\n")
      << "no tabPos: all of it";
  EXPECT_EQ(drawLog(re, 100, &IRenderElem::renderFg), "10,20 110,20 110,50 10,50 uv 0,0 1,1 #FFFFFFFF\n")
      << "the foreground at the element's own y";

  // The tab position packs x into the upper 16 bits and y into the lower 16, so this number
  // unpacks to (20, 6).
  o->stProps.setProp(PROPID_TABPOS, (20 << 16) | 6);
  o->finalProps.setProp(PROPID_BORDER, "yes");
  o->finalProps.setProp(PROPID_BORDER_COLOR, "#FF0000FF");
  relayout(o);
  EXPECT_EQ(re->tabPos, (IPoint2{20, 6}));
  std::string bg = drawLog(re, 50, &IRenderElem::renderBg);
  // The offset moves only the left and top edges, to 10 + 20 = 30 and 20 + 6 = 26; right and
  // bottom stay at 110 and 50. Searching for the line leaves the order of the frame's quads open.
  EXPECT_NE(bg.find("30,26 110,26 110,50 30,50 uv 0,0 0,0 #7F101820\n"), std::string::npos) << bg;
  // Five lines in the log are the background quad and the four sides of the frame.
  EXPECT_EQ(std::count(bg.begin(), bg.end(), '\n'), 5) << "a frame of four lines around the bar";
  EXPECT_EQ(re->bgColor.u, 0xFF203040u);
  // The foreground ignores the tab position and still covers the whole box.
  EXPECT_EQ(drawLog(re, 50, &IRenderElem::renderFg), "10,20 110,20 110,50 10,50 uv 0,0 1,1 #7F7F7F7F\n");
  o->finalProps.setProp(PROPID_FG_COLOR, (const char *)nullptr);
  re->update(o);
  EXPECT_EQ(drawLog(re, 100, &IRenderElem::renderFg), "");
}
