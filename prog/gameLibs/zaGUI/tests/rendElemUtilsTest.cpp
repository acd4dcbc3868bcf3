// The shared helpers of the render elements: picture rectangles in every
// draw mode, frames, side offsets, and text measuring, shortening, aligning
// and drawing, on the standard context over the recording fake driver.
#include "reTestEnv.h"

#include <zaGUI/rendElemUtils.h>

#include <string.h>

using namespace zagui;
using retest::Quad;

namespace
{
// Tests of draw modes go through rect(), which makes one draw_rect call and returns the quads it
// left behind. boxes() then reduces those quads to left, top, right and bottom, so a whole tiling
// can be compared with one list in drawing order, while texture coordinates are checked on single
// quads.
class ReUtils : public retest::ReTest
{
protected:
  // Draws one rectangle call with no borders unless given, whole texture.
  std::vector<Quad> rect(int mode, Point2 lt, Point2 rb, Point2 pic, IRenderElem::Indentions b = {}, Point2 tcl = {0, 0},
                         Point2 tcr = {1, 1}, Point2 bl = {0, 0}, Point2 br = {0, 0})
  {
    StdGuiRender::set_textures(1, BAD_TEXTUREID); // texture coordinates are kept only with a texture
    // Flushed before the draw, so that quads() holds this call's rectangles and none from an
    // earlier call in the same test.
    flush();
    // The texture borders go in right-bottom first, the reverse of this helper's own parameter
    // order. Swapped, the centre part in the nine-part test would start at u 0.25 instead of
    // 0.125.
    draw_rect(mode, lt, rb, b, &tcl, &tcr, br, bl, Point2{rb.x - lt.x, rb.y - lt.y}, pic);
    return quads();
  }
  static std::vector<std::vector<float>> boxes(const std::vector<Quad> &q)
  {
    std::vector<std::vector<float>> out;
    for (const Quad &x : q) out.push_back({x.l, x.t, x.r, x.b});
    return out;
  }
  typedef std::vector<std::vector<float>> Boxes;
};

TEST_F(ReUtils, RepeatTilesWholeTilesAndClipsTheLastPiece)
{
  std::vector<Quad> q = rect(DRAW_REPEAT, {0, 0}, {25, 10}, {10, 10});
  // 25 units hold two tiles of 10 and a rest of 5. The rest shows the first half of the picture
  // (u1 = 5 / 10) and is not a whole picture squeezed into 5 units.
  EXPECT_EQ(boxes(q), (Boxes{{0, 0, 10, 10}, {10, 0, 20, 10}, {20, 0, 25, 10}}));
  EXPECT_FLOAT_EQ(q[1].u1, 1.f);
  EXPECT_FLOAT_EQ(q[2].u1, 0.5f);

  // A last row of half a tile, and a tile wider than the box.
  q = rect(DRAW_REPEAT, {0, 0}, {5, 15}, {10, 10});
  EXPECT_EQ(boxes(q), (Boxes{{0, 0, 5, 10}, {0, 10, 5, 15}}));
  EXPECT_FLOAT_EQ(q[1].u1, 0.5f);
  EXPECT_FLOAT_EQ(q[1].v1, 0.5f);

  // The pattern scale enlarges the tiles.
  patternSizeMul = 2;
  q = rect(DRAW_REPEAT, {0, 0}, {30, 20}, {10, 10});
  // The scale is a global, so it goes back to 1 as soon as the quads are taken; otherwise later
  // tests would tile at double size.
  patternSizeMul = 1;
  EXPECT_EQ(boxes(q), (Boxes{{0, 0, 20, 20}, {20, 0, 30, 20}}));
  // A picture of zero width gives no step to advance by, so nothing may be drawn.
  EXPECT_TRUE(rect(DRAW_REPEAT, {0, 0}, {30, 20}, {0, 10}).empty());
}

TEST_F(ReUtils, RepeatAlongOneAxisKeepsThePictureAspect)
{
  std::vector<Quad> q = rect(DRAW_REPEAT_X, {0, 0}, {200, 20}, {40, 10});
  // The tile takes the box height: 20 / 10 scales the picture by 2, so a tile is 80 wide and 200
  // units hold 80 + 80 + 40.
  EXPECT_EQ(boxes(q), (Boxes{{0, 0, 80, 20}, {80, 0, 160, 20}, {160, 0, 200, 20}}));
  EXPECT_FLOAT_EQ(q[2].u1, 0.5f);
  q = rect(DRAW_REPEAT_Y, {0, 0}, {20, 50}, {10, 10});
  // The same along y: 20 / 10 doubles the tile to 20 high, and 50 units hold 20 + 20 + 10.
  EXPECT_EQ(boxes(q), (Boxes{{0, 0, 20, 20}, {0, 20, 20, 40}, {0, 40, 20, 50}}));
  EXPECT_FLOAT_EQ(q[2].v1, 0.5f);
  // With no picture height there is no aspect to scale by, so the result is empty again.
  EXPECT_TRUE(rect(DRAW_REPEAT_X, {0, 0}, {200, 20}, {40, 0}).empty());
}

// Tiles are laid only where the clip can show them: exactly the quads that
// the renderer keeps of the whole tiling, for clip edges on tile edges, inside
// tiles and past the box, in each repeating mode and with an inexact tile size.
TEST_F(ReUtils, RepeatLaysTheTilesTheClipKeeps)
{
  // In the axis that is not repeated the pictures match the 40 by 30 box, so at scale 1 the modes
  // lay 12, 4 and 3 tiles of 10 units.
  struct Mode
  {
    int mode;
    Point2 pic;
  } const modes[] = {{DRAW_REPEAT, {10, 10}}, {DRAW_REPEAT_X, {10, 30}}, {DRAW_REPEAT_Y, {40, 10}}};
  // In turn: the whole box, one tile exactly, one unit around that tile, the two corners from
  // outside, a clip of zero width, and clips just past the right and the bottom edge.
  const GuiViewPort clips[] = {{0, 0, 40, 30},   {10, 10, 20, 20}, {11, 9, 29, 21}, {-50, -50, 5, 5},
                               {35, 25, 90, 90}, {20, 0, 20, 30},  {41, 0, 99, 99}, {0, 31, 99, 99}};
  for (float mul : {1.f, 1.3f})
    for (const Mode &m : modes)
      for (const GuiViewPort &clip : clips)
      {
        SCOPED_TRACE(testing::Message() << m.mode << " x" << mul << " clip " << clip.left << "," << clip.top << " " << clip.right
                                        << "," << clip.bottom);
        patternSizeMul = mul;
        StdGuiRender::set_viewport(clip);
        const GuiViewPort vp = ctx().get_viewport(); // as the context took it
        // With pre-clipping off the context keeps the whole tiling, which is the reference. The
        // second draw differs in nothing but the switch, so a difference between the two comes
        // from clipping.
        ctx().setViewporPreClip(false);
        std::vector<Quad> all = rect(m.mode, {0, 0}, {40, 30}, m.pic);
        ctx().setViewporPreClip(true);
        std::vector<Quad> kept = rect(m.mode, {0, 0}, {40, 30}, m.pic);
        StdGuiRender::restore_viewport();
        patternSizeMul = 1;
        // The lower bound keeps the comparison from passing on an empty reference; three rows of
        // 10 are the smallest tiling here.
        ASSERT_GE(all.size(), 3u);
        ASSERT_LT(all.size(), 16u) << "within the quad cache";
        std::vector<Quad> shown;
        // A tile that is partly visible stays whole in the reference, so the clipped draw must not
        // trim tiles to the clip either.
        for (const Quad &q : all)
          if (vp.isVisibleBox(q.l, q.t, q.r, q.b)) shown.push_back(q);
        ASSERT_EQ(kept.size(), shown.size());
        // The comparison is bit for bit, so skipping tiles must leave the positions and texture
        // coordinates of the others as they were, including the rounding that a tile scale of 1.3
        // brings.
        for (size_t i = 0; i < kept.size(); i++) EXPECT_EQ(memcmp(&kept[i], &shown[i], sizeof(Quad)), 0) << i;
      }
}

// A box to the end of float's integers, or one where a tile no longer moves
// a coordinate on (2^29 + 16 is 2^29): the tiling ends, with the tiles in
// the clip, and without a clip after a bounded number of them.
TEST_F(ReUtils, RepeatOfAHugeBoxEnds)
{
  // Floats from 2^29 up are 64 apart, so a step of 16 rounds back to where it started, and a loop
  // that ends on the coordinate alone would run forever.
  const float huge = 4282664294.f, far = 536870912.f;
  StdGuiRender::set_viewport(GuiViewPort{0, 0, 100, 40});
  EXPECT_EQ(
      boxes(rect(DRAW_REPEAT, {10, 20}, {huge, 52}, {32, 16})),
      (Boxes{{10, 20, 42, 36}, {42, 20, 74, 36}, {74, 20, 106, 36}, {10, 36, 42, 52}, {42, 36, 74, 52}, {74, 36, 106, 52}}));
  // Tiles start at 10, 20 and so on up to 100. The one at 100 touches the clip's right edge and
  // counts, which makes 10.
  EXPECT_EQ(boxes(rect(DRAW_REPEAT_X, {10, 20}, {huge, 30}, {10, 10})).size(), 10u);
  // Here the starts are 20, 30 and 40, the last again on the clip's edge.
  EXPECT_EQ(boxes(rect(DRAW_REPEAT_Y, {10, 20}, {20, huge}, {10, 10})).size(), 3u);
  // 8191.75 is 32767 / 4, the largest signed 16-bit value in quarter pixels.
  EXPECT_EQ(boxes(rect(DRAW_REPEAT_X, {10, 20}, {50, huge}, {10, 10})), (Boxes{{10, 20, 50, 8191.75f}}))
      << "a tile wider than the box: its part in the box, to the last vertex position";
  EXPECT_TRUE(rect(DRAW_REPEAT, {-huge, -huge}, {huge, huge}, {1, 1}).empty()) << "too far to reach the clip";
  // With no clip to bound the tiling, these three check that the calls return and draw something;
  // the number of tiles is left open.
  ctx().setViewporPreClip(false);
  EXPECT_FALSE(rect(DRAW_REPEAT, {far, 0}, {huge, 20}, {16, 16}).empty());
  EXPECT_FALSE(rect(DRAW_REPEAT_X, {far, 0}, {huge, 1}, {1, 1}).empty());
  EXPECT_FALSE(rect(DRAW_REPEAT_Y, {0, far}, {1, huge}, {1, 1}).empty());
  ctx().setViewporPreClip(true);
  StdGuiRender::restore_viewport();
}

TEST_F(ReUtils, AspectNoRepeatStretchAndOtherModes)
{
  // The 100 by 50 picture fits at scale 1 and is centred, with (100 - 50) / 2 = 25 above and
  // below. The next case does the same sideways.
  EXPECT_EQ(boxes(rect(DRAW_ASPECT_RATIO, {0, 0}, {100, 100}, {100, 50})), (Boxes{{0, 25, 100, 75}}));
  EXPECT_EQ(boxes(rect(DRAW_ASPECT_RATIO, {0, 0}, {100, 100}, {50, 100})), (Boxes{{25, 0, 75, 100}}));
  std::vector<Quad> q = rect(DRAW_NO_REPEAT, {0, 0}, {20, 20}, {32, 16});
  // The picture keeps its own size and is cut by the box: 32 wide becomes 20, so u1 is 20 / 32,
  // while a height of 16 fits whole.
  EXPECT_EQ(boxes(q), (Boxes{{0, 0, 20, 16}}));
  EXPECT_FLOAT_EQ(q[0].u1, 20.f / 32);
  EXPECT_FLOAT_EQ(q[0].v1, 1.f);
  IRenderElem::Indentions b;
  b.left = 1, b.top = 2, b.right = 3, b.bottom = 4;
  // Stretching fills the box less its borders: from 1 and 2 to 20 - 3 = 17 and 20 - 4 = 16.
  EXPECT_EQ(boxes(rect(DRAW_STRETCH, {0, 0}, {20, 20}, {8, 8}, b)), (Boxes{{1, 2, 17, 16}}));
  EXPECT_EQ(boxes(rect(7, {0, 0}, {20, 20}, {8, 8}, b)), (Boxes{{0, 0, 20, 20}})) << "unknown modes ignore the borders";
}

TEST_F(ReUtils, ExpandDrawsNinePartsColumnByColumn)
{
  IRenderElem::Indentions b;
  b.left = 2, b.top = 3, b.right = 4, b.bottom = 5;
  std::vector<Quad> q = rect(DRAW_EXPAND, {0, 0}, {20, 20}, {16, 16}, b, {0, 0}, {1, 1}, {0.125f, 0.25f}, {0.25f, 0.5f});
  // The borders cut the columns at 2 and 20 - 4 = 16, and the rows at 3 and 20 - 5 = 15.
  EXPECT_EQ(boxes(q), (Boxes{{0, 0, 2, 3},
                             {0, 3, 2, 15},
                             {0, 15, 2, 20},
                             {2, 0, 16, 3},
                             {2, 3, 16, 15},
                             {2, 15, 16, 20},
                             {16, 0, 20, 3},
                             {16, 3, 20, 15},
                             {16, 15, 20, 20}}));
  // Quad 4 is the centre. Its texture runs from the left and top texture borders to 1 less the
  // right and bottom ones: u to 1 - 0.25, v to 1 - 0.5.
  EXPECT_FLOAT_EQ(q[4].u0, 0.125f);
  EXPECT_FLOAT_EQ(q[4].v0, 0.25f);
  EXPECT_FLOAT_EQ(q[4].u1, 0.75f);
  EXPECT_FLOAT_EQ(q[4].v1, 0.5f);
}

TEST_F(ReUtils, AnEmptyBoxDrawsNothingInEveryMode)
{
  for (int mode = 0; mode < 8; mode++)
  {
    EXPECT_TRUE(rect(mode, {5, 5}, {5, 30}, {10, 10}).empty()) << mode;
    EXPECT_TRUE(rect(mode, {5, 5}, {30, 5}, {10, 10}).empty()) << mode;
  }
}

TEST_F(ReUtils, FramePaddingMovesTheFrameOutward)
{
  flush();
  draw_frame({10, 10}, {20, 20}, 1, E3DCOLOR{0xFF00FF00});
  std::vector<Quad> q = quads();
  ASSERT_EQ(q.size(), 4u);
  // With padding 1 the top strip lies just inside the box. With padding 0, below, the frame moves
  // one unit out on all sides, from 9 to 21.
  EXPECT_EQ(boxes(q)[0], (std::vector<float>{10, 10, 20, 11}));
  EXPECT_EQ(q[0].color, 0xFF00FF00u);
  flush();
  draw_frame({10, 10}, {20, 20}, 0, E3DCOLOR{0xFF00FF00});
  EXPECT_EQ(boxes(quads())[0], (std::vector<float>{9, 9, 21, 10}));
}

TEST_F(ReUtils, OffsetsFromShorthandSidesAndAxes)
{
  // Starting at -1 makes all four sides differ from what is read, so the first call has to report
  // a change.
  int16_t l = -1, t = -1, r = -1, b = -1;
  Object *o = node({{PROPID_MARGIN, "1,2,3"}});
  EXPECT_TRUE(read_offsets(o, PROPID_MARGIN, PROPID_MARGIN_LEFT, PROPID_MARGIN_TOP, PROPID_MARGIN_RIGHT, PROPID_MARGIN_BOTTOM, l,
                           t, r, b));
  // The order is left, top, right, bottom, and the bottom that is not given repeats the top.
  EXPECT_EQ((std::vector<int>{l, t, r, b}), (std::vector<int>{1, 2, 3, 2}));
  // The result tells whether a side changed against the values passed in, so reading the same
  // object again gives false.
  EXPECT_FALSE(read_offsets(o, PROPID_MARGIN, PROPID_MARGIN_LEFT, PROPID_MARGIN_TOP, PROPID_MARGIN_RIGHT, PROPID_MARGIN_BOTTOM, l,
                            t, r, b));
  o->finalProps.setProp(PROPID_MARGIN_TOP, "7");
  read_offsets(o, PROPID_MARGIN, PROPID_MARGIN_LEFT, PROPID_MARGIN_TOP, PROPID_MARGIN_RIGHT, PROPID_MARGIN_BOTTOM, l, t, r, b);
  // A side's own property wins over the shorthand, which still gives 2 for the top.
  EXPECT_EQ(t, 7);
  // None of the ids ever set: the sides held go to 0, and that is a change once.
  Object *none = node({{PROPID_TEXT, "x"}});
  // The variables still hold 1, 7, 3 and 2 from the object before.
  EXPECT_TRUE(read_offsets(none, PROPID_MARGIN, PROPID_MARGIN_LEFT, PROPID_MARGIN_TOP, PROPID_MARGIN_RIGHT, PROPID_MARGIN_BOTTOM,
                           l, t, r, b));
  EXPECT_EQ((std::vector<int>{l, t, r, b}), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_FALSE(read_offsets(none, PROPID_MARGIN, PROPID_MARGIN_LEFT, PROPID_MARGIN_TOP, PROPID_MARGIN_RIGHT, PROPID_MARGIN_BOTTOM,
                            l, t, r, b));

  Object *p = node({{PROPID_PADDING_X, "4,6"}});
  read_offsets_ext(p, PROPID_PADDING, PROPID_PADDING_LEFT, PROPID_PADDING_TOP, PROPID_PADDING_RIGHT, PROPID_PADDING_BOTTOM,
                   PROPID_PADDING_X, PROPID_PADDING_Y, l, t, r, b);
  // The x axis shorthand gives left 4 and right 6; top and bottom have no source and read as 0.
  EXPECT_EQ((std::vector<int>{l, t, r, b}), (std::vector<int>{4, 0, 6, 0}));

  // A shorthand that does not parse is no offset at all, in both readers.
  for (const char *bad : {"abc(", "q%"})
  {
    Object *u = node({{PROPID_MARGIN, bad}, {PROPID_MARGIN_LEFT, "3"}});
    // 99 would remain in a side that the reader skipped, so the zeros below prove that all four
    // are written.
    l = t = r = b = 99;
    read_offsets(u, PROPID_MARGIN, PROPID_MARGIN_LEFT, PROPID_MARGIN_TOP, PROPID_MARGIN_RIGHT, PROPID_MARGIN_BOTTOM, l, t, r, b);
    EXPECT_EQ((std::vector<int>{l, t, r, b}), (std::vector<int>{3, 0, 0, 0})) << bad;
    l = t = r = b = 99;
    read_offsets_ext(u, PROPID_MARGIN, PROPID_MARGIN_LEFT, PROPID_MARGIN_TOP, PROPID_MARGIN_RIGHT, PROPID_MARGIN_BOTTOM,
                     PROPID_MARGIN_X, PROPID_MARGIN_Y, l, t, r, b);
    EXPECT_EQ((std::vector<int>{l, t, r, b}), (std::vector<int>{3, 0, 0, 0})) << bad;
  }
}

TEST_F(ReUtils, TextSizesAreScaledAndTruncated)
{
  FontAttr fa;
  fa.font = 0;
  // A glyph of this font is 5 wide and 10 high. The full size adds the descent of 2.
  EXPECT_EQ(get_text_size("AB", fa, false), (IPoint2{10, 10}));
  EXPECT_EQ(get_text_size_full("AB", fa), (IPoint2{10, 12}));
  EXPECT_EQ(get_text_size_full("", fa), (IPoint2{0, 2})) << "an empty text keeps the descent";
  fa.scale = 1.5f;
  // 3 * 5 * 1.5 is 22.5 and is cut down to 22.
  EXPECT_EQ(get_text_size("ABC", fa, false), (IPoint2{22, 15}));
  int d = -1;
  EXPECT_EQ(get_text_size_ex(nullptr, fa, d), (IPoint2{0, 0}));
  // The descent is written even for a null text: 2 * 1.5 = 3.
  EXPECT_EQ(d, 3);
  fa.scale = 1;
  fa.kerning = 2;
  // Kerning goes between characters and not after the last: 3 * (5 + 2) - 2 = 19. A length of -1
  // takes the whole text.
  EXPECT_EQ(get_text_width(-1, "ABC", fa), 19);
  EXPECT_EQ(get_text_width(2, "ABC", fa), 12);
  // Without characters there is no last kerning to take off, so the width is 0 and not -2.
  EXPECT_EQ(get_text_width(2, "", fa), 0);
  fa.kerning = 0;
  fa.font = -1;
  EXPECT_EQ(get_text_size("AB", fa, false), (IPoint2{0, 0}));
  fa.font = 7; // not loaded
  EXPECT_EQ(get_text_size("AB", fa, false), (IPoint2{0, 0}));

  // Per character in UTF-8: the character that crosses the count counts whole.
  fa.font = 0;
  int used = 0;
  // The literal is split because a hex escape takes all hex digits that follow, and the A would
  // become part of it. The count of 1 falls inside the two-byte character, which then counts
  // whole: width 7, 2 bytes used.
  EXPECT_EQ(get_text_width_utf8(1,
                                "\xC3\xA9"
                                "A",
                                fa, used),
            7);
  EXPECT_EQ(used, 2);
  EXPECT_EQ(get_text_width_utf8(10, "A\xC3\xA9", fa, used), 12);
  EXPECT_EQ(used, 3) << "the walk ends at the terminator";
  EXPECT_EQ(get_text_width_utf8(0, "A", fa, used), 0);
  StdGuiRender::enable_font_utf8_mode(false);
  // Without UTF-8 the count is in single characters: 2 * 5 = 10.
  EXPECT_EQ(get_text_width_utf8(2, "AB", fa, used), 10);
  EXPECT_EQ(used, 2);
}

TEST_F(ReUtils, PareTextKeepsWholeCharactersAndTheBuffer)
{
  FontAttr fa;
  fa.font = 0;
  char buf[64];
  // The text is 25 wide and may take 12. Two characters make 10 and a third would make 15; the
  // dots are not counted against the limit.
  pareText("ABCDE", 5, 25, 12, fa, buf, sizeof(buf));
  EXPECT_STREQ(buf, "AB...");
  pareText("ABCDE", 5, 25, 30, fa, buf, sizeof(buf));
  EXPECT_STREQ(buf, "ABCDE...") << "a text that fits still ends in dots";
  pareText("ABCDE", 5, 25, 3, fa, buf, sizeof(buf));
  EXPECT_STREQ(buf, "...");
  pareText("", 0, 0, 10, fa, buf, sizeof(buf));
  EXPECT_STREQ(buf, "...");
  // A two-byte character goes whole.
  pareText("A\xC3\xA9"
           "B",
           4, 17, 8, fa, buf, sizeof(buf));
  // A is 5 wide and the next character 7, together 12 against a limit of 8, so both of its bytes
  // go.
  EXPECT_STREQ(buf, "A...");
  // A length past the terminator reads no further.
  pareText("AB", 40, 10, 5, fa, buf, sizeof(buf));
  EXPECT_STREQ(buf, "A...");

  // Small buffers: never more than their size, cut between characters.
  char small[6];
  // Filled with a non-zero byte, so a terminator found later was written by pareText.
  memset(small, 'x', sizeof(small));
  pareText("ABCDE", 5, 25, 100, fa, small, 6);
  // Three dots and the terminator take 4 of the 6 bytes, which leaves 2 for text however wide the
  // limit is.
  EXPECT_STREQ(small, "AB...");
  pareText("A\xC3\xA9"
           "B",
           4, 17, 100, fa, small, 6);
  // After A one byte is left, too little for the two-byte character.
  EXPECT_STREQ(small, "A...");
  char tiny[3];
  pareText("ABCDE", 5, 25, 100, fa, tiny, 3);
  // When the three dots do not fit either, they are cut to leave room for the terminator.
  EXPECT_STREQ(tiny, "..");
}

TEST_F(ReUtils, AlignmentInsideThePaddingBox)
{
  IRenderElem re;
  // The 100 by 30 box passed below is not reduced by the padding but shifted by it: a centred text
  // starts at 4 + (100 - 20) / 2 = 44, a right-aligned one at 4 + 80 = 84.
  re.padding.left = 4, re.padding.top = 2;
  struct Case
  {
    TextAlignType align;
    float textW;
    int x;
  } cases[] = {{TEXT_ALIGN_LEFT, 20, 4},  {TEXT_ALIGN_CENTER, 20, 44}, {TEXT_ALIGN_RIGHT, 20, 84},
               {TEXT_ALIGN_NONE, 20, 44}, {TEXT_ALIGN_CENTER, 150, 4}, {TEXT_ALIGN_RIGHT, 150, 4}};
  for (const Case &c : cases)
  {
    IPoint2 p = align_text(c.align, Point2{c.textW, 10}, IPoint2{100, 30}, &re, 2);
    // A text of 150 is wider than the box and starts at the left padding for both alignments,
    // instead of going negative. No alignment at all gives the centred position.
    EXPECT_EQ(p.x, c.x) << c.align << " " << c.textW;
    EXPECT_EQ(p.y, 21) << "floor((30 - 2 + 10) / 2 + 2 + 0.5)";
  }
}

TEST_F(ReUtils, AlignAndFontEffectNames)
{
  // Letter case does not matter, and unknown, empty and null names come back as no alignment.
  EXPECT_EQ(resolveTextAlign("CENTER"), TEXT_ALIGN_CENTER);
  EXPECT_EQ(resolveTextAlign("Right"), TEXT_ALIGN_RIGHT);
  EXPECT_EQ(resolveTextAlign("left"), TEXT_ALIGN_LEFT);
  EXPECT_EQ(resolveTextAlign("middle"), TEXT_ALIGN_NONE);
  EXPECT_EQ(resolveTextAlign(""), TEXT_ALIGN_NONE);
  EXPECT_EQ(resolveTextAlign(nullptr), TEXT_ALIGN_NONE);
  struct Case
  {
    // "none" must match whole, but "smoothy" still gets the factor of smooth, 48. A colon with no
    // number after it gives 0 and not the default.
    const char *text;
    int type, factor;
  } cases[] = {{nullptr, 0, 0}, {"none", 0, 0},      {"nonex", 1, 32},  {"glow:10", 2, 10}, {"smoothy", 1, 48},
               {"blur", 3, 48}, {"outline:7", 4, 7}, {"smooth:", 1, 0}, {"shadow", 1, 32}};
  for (const Case &c : cases)
  {
    // Set to -1 to show that the factor is written for a null text too.
    int f = -1;
    EXPECT_EQ(resolveFontFx(c.text, f), c.type) << (c.text ? c.text : "null");
    EXPECT_EQ(f, c.factor) << (c.text ? c.text : "null");
  }
}

TEST_F(ReUtils, DrawTextSetsTheFontEffectAndRestoresKerning)
{
  FontAttr fa;
  fa.font = 1, fa.kerning = 3, fa.scale = 2;
  // A known value, different from the 3 in the attributes, so the check after the draw can tell
  // that the kerning was put back.
  StdGuiRender::set_kerning(0);
  draw_text({100, 50}, E3DCOLOR{0xFF102030}, fa, TEXT_SHADE_GLOW, 2, 3, E3DCOLOR{0xFF000000}, 40, "AB");
  EXPECT_EQ(ctx().curFontId, 1);
  EXPECT_EQ(ctx().params.fontFxType, TEXT_SHADE_GLOW);
  EXPECT_EQ(ctx().params.fontFxFactor, 40);
  EXPECT_EQ(ctx().params.fontFxOfsY, 3);
  EXPECT_EQ(ctx().color.u, 0xFF102030u);
  // The position comes to 132. It includes the kerning after the last character, which
  // get_text_width leaves out.
  EXPECT_FLOAT_EQ(ctx().get_text_pos().x, 100 + 2 * (5 + 3) * 2) << "the renderer scales the kerning too";
  EXPECT_EQ(StdGuiRender::get_kerning(), 0);
  // Moved to the origin, so a position still at 0 shows that the second call did not advance it.
  ctx().goto_xy(0, 0);
  draw_text({100, 50}, E3DCOLOR{0xFF102030}, fa, TEXT_SHADE_NONE, 0, 0, E3DCOLOR{0}, 0, "");
  EXPECT_FLOAT_EQ(ctx().get_text_pos().x, 0) << "an empty text draws nothing";
}

TEST_F(ReUtils, KerningOfObjectsAndBlendedFontAttributes)
{
  Object *o = node({{PROPID_FONT_KERNING, "4"}});
  EXPECT_EQ(getFontKerning(o), 4);
  o->stProps.setProp(PROPID_FONT_KERNING, 6);
  // The number in stProps wins over the text given to the node.
  EXPECT_EQ(getFontKerning(o), 6);
  o->stProps.setProp(PROPID_FONT_KERNING, -1);
  EXPECT_EQ(getFontKerning(o), 4) << "a negative number falls back to the text";

  FontAttr a, b, r;
  a.font = 1, a.kerning = 0, a.scale = 1, a.angle = 0;
  b.font = 0, b.kerning = 3, b.scale = 2, b.angle = 1;
  r.font = 1;
  r.blend(o, a, b, 0.5f);
  EXPECT_EQ(r.font, 1);
  // Halfway from 0 to 3 is 1.5, cut to 1.
  EXPECT_EQ(r.kerning, 1);
  EXPECT_FLOAT_EQ(r.scale, 1.5f);
  EXPECT_FLOAT_EQ(r.angle, 0.5f);
  // The blend also writes its results into the object's stProps, where getFontKerning reads first.
  EXPECT_EQ(o->stProps.getProp(PROPID_FONT_KERNING, 0), 1);
  EXPECT_FLOAT_EQ(o->stProps.getPropFloat(PROPID_FONT_SCALE, 0), 1.5f);
  EXPECT_FLOAT_EQ(o->stProps.getPropFloat(PROPID_FONT_ANGLE, 0), 0.5f);
}
} // namespace
