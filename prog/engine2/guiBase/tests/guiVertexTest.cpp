// GUI vertices and view transforms.
#include <gui/guiVertex.h>

#include <gtest/gtest.h>

#include <math.h>

TEST(GuiVertex, PositionsFloorAndSaturateTexCoordsClampNeverWrap)
{
  const GuiVertexTransform id;
  // A position is stored in quarter units, with a half added before the floor: 10.3 gives 41.2 +
  // 0.5, floored to 41; -0.2 gives -0.8 + 0.5, floored to -1; 0.125 gives 0.5 + 0.5, so 1. 9000
  // would be 36000, which must stop at 32767 instead of wrapping to a negative.
  struct
  {
    float x;
    int16_t px;
  } pos[] = {{10.3f, 41}, {-0.2f, -1}, {9000, 32767}, {-9000, -32768}, {0, 0}, {0.125f, 1}};
  for (auto c : pos)
  {
    GuiVertex v;
    v.setPos(id, c.x, c.x);
    EXPECT_EQ(v.px, c.px) << c.x;
    EXPECT_EQ(v.py, c.px) << c.x;
  }
  // Texture coordinates count 4096 units to one, so 8.0 would need 32768 and is held at 32767. A
  // tiny negative must not drop a whole unit: -0.0001 is -0.41 units and has to give 0, where a
  // plain floor would give -1.
  struct
  {
    float t;
    int16_t tc;
  } tcs[] = {{1.0f, 4096}, {8.0f, 32767}, {-8.0f, -32768}, {100.f, 32767}, {-0.0001f, 0}, {-0.5f, -2048}, {7.9999f, 32767}};
  for (auto c : tcs) EXPECT_EQ(GuiVertex::tcFromFloat(c.t), c.tc) << c.t;
}

TEST(GuiVertex, FourAtOnceConvertLikeOneAtATime)
{
  const float inf = INFINITY, nan = NAN;
  // Keep the number of values a multiple of four (28 now): the loop below stops at the last full
  // group, so a tail would go untested.
  const float vals[] = {10.3f,    -0.2f,     -0.0f, 0.0f,    -1.f,     32766.5f,  32767.f, 32767.5f, -32767.5f, -32768.f,
                        -32769.f, 1e9f,      -1e9f, inf,     -inf,     nan,       7.9999f, 8.f,      -8.f,      -8.0001f,
                        -0.0001f, 0.000122f, -0.5f, 1.f / 3, 4096.75f, -4096.75f, 2.5e-5f, 123456.f};
  const int n = sizeof(vals) / sizeof(vals[0]);
  for (int i = 0; i + 4 <= n; i++)
  {
    int16_t pos[4], tc[4];
    GuiVertex::posFromFloat4(vals + i, pos);
    GuiVertex::tcFromFloat4(vals + i, tc);
    for (int k = 0; k < 4; k++)
    {
      // The single conversion is the reference here. For NaN and the infinities no number is
      // fixed, just that each of the four lanes answers as it does.
      EXPECT_EQ(pos[k], GuiVertex::posFromFloat(vals[i + k])) << vals[i + k];
      EXPECT_EQ(tc[k], GuiVertex::tcFromFloat(vals[i + k])) << vals[i + k];
    }
  }
}

TEST(GuiVertex, TransformsRotateAboutAPointAndInvert)
{
  GuiVertexTransform tm;
  Color4 rot;
  // With no turn the pivot (30, 40) has to cancel out and leave no offset behind.
  tm.setRotViewTm(rot, 30, 40, 0, 0, false);
  float m[2][3];
  tm.getViewTm(m, true);
  const float id[2][3] = {{1, 0, 0}, {0, 1, 0}};
  for (int r = 0; r < 2; r++)
    for (int c = 0; c < 3; c++) EXPECT_NEAR(m[r][c], id[r][c], 1e-6f);
  EXPECT_EQ(rot, (Color4{1, 1, 0, 0}));

  // A quarter turn about (10, 10) takes (20, 10) to (10, 20).
  tm.setRotViewTm(rot, 10, 10, (float)M_PI / 2, 0, false);
  GuiVertex v;
  v.setPos(tm, 20, 10);
  EXPECT_EQ(v.px, 40);
  EXPECT_EQ(v.py, 80);

  // Added to a move by (100, 0): the rotation applies first.
  tm.setViewTm(Point2{1, 0}, Point2{0, 1}, Point2{100, 0});
  tm.setRotViewTm(rot, 10, 10, (float)M_PI / 2, 0, true);
  // Turned first, (20, 10) goes to (10, 20) and then moves to (110, 20), stored times four as 440
  // and 80. Moved first, it would be (120, 10) and turn to (10, 120), stored as 40 and 480.
  v.setPos(tm, 20, 10);
  EXPECT_EQ(v.px, 440);
  EXPECT_EQ(v.py, 80);

  float inv[2][3], back[2][3];
  GuiVertexTransform::inverseViewTm(inv, tm.vtm);
  GuiVertexTransform::inverseViewTm(back, inv);
  for (int r = 0; r < 2; r++)
    for (int c = 0; c < 3; c++) EXPECT_NEAR(back[r][c], tm.vtm[r][c], 1e-3f);
}

TEST(GuiViewPort, ClipKeepsTheIntersectionOrEmpties)
{
  GuiViewPort outer, in;
  outer.left = 0, outer.top = 0, outer.right = 100, outer.bottom = 50, outer.isNull = false;
  in.left = 80, in.top = 60, in.right = 120, in.bottom = 20; // given bottom-up: normalised
  // The result is written into the argument; the viewport it is called on is the limit. Top and
  // bottom are swapped to 20..60 before they are cut to 20..50.
  outer.clipView(in);
  EXPECT_FALSE(in.isNull);
  EXPECT_EQ(in.left, 80);
  EXPECT_EQ(in.top, 20);
  EXPECT_EQ(in.right, 100);
  EXPECT_EQ(in.bottom, 50);

  GuiViewPort away;
  away.left = 200, away.top = 0, away.right = 300, away.bottom = 10, away.isNull = false;
  outer.clipView(away);
  EXPECT_TRUE(away.isNull);
  EXPECT_EQ(away.right, 0);
}

TEST(GuiVertex, InlineMinAndMaxAnswerAsFminfAndFmaxf)
{
  const float vals[] = {-0.0f, 0.0f, 1.f, -1.f, 1e-45f, 3.4e38f, INFINITY, -INFINITY, NAN, -NAN};
  // Equal values (a zero of either sign for two zeros), or NaN for NaN.
  auto same = [](float a, float b) { return (a != a && b != b) || a == b; };
  // Each pair is tried both ways round, since a plain a < b ? a : b gives different answers for
  // (NaN, 1) and (1, NaN).
  for (float a : vals)
    for (float b : vals)
    {
      EXPECT_TRUE(same(gui_fmin(a, b), fminf(a, b))) << a << " " << b;
      EXPECT_TRUE(same(gui_fmax(a, b), fmaxf(a, b))) << a << " " << b;
    }
}

// The corners' box against the viewport, each side found as fminf and fmaxf
// find it: a NaN corner counts for nothing, an infinite one reaches across.
TEST(GuiViewPort, QuadVisibilityTakesTheCornersLikeFminfAndFmaxf)
{
  GuiViewPort vp;
  vp.left = 0, vp.top = 0, vp.right = 100, vp.bottom = 50, vp.isNull = false;
  const float nan = NAN, inf = INFINITY;
  const float xs[] = {-10, 0, 50, 100, 100.5f, 200, -0.0f, nan, inf, -inf};
  const float ys[] = {-5, 0, 25, 50, 60, nan, -inf};
  int visible = 0, cases = 0;
  for (float a : xs)
    for (float b : xs)
      for (float c : ys)
        for (float d : ys)
        {
          // The fourth corner sits one unit off the first one's x, so the shape is no rectangle
          // and a check that skipped a corner could be caught.
          const Point2 p0{a, c}, p1{b, c}, p2{b, d}, p3{a + 1, d};
          const float x0 = fminf(fminf(p0.x, p1.x), fminf(p2.x, p3.x)), x1 = fmaxf(fmaxf(p0.x, p1.x), fmaxf(p2.x, p3.x));
          const float y0 = fminf(fminf(p0.y, p1.y), fminf(p2.y, p3.y)), y1 = fmaxf(fmaxf(p0.y, p1.y), fmaxf(p2.y, p3.y));
          const bool expected = vp.isVisibleBox(x0, y0, x1, y1);
          EXPECT_EQ(vp.isVisible(p0, p1, p2, p3), expected) << a << " " << b << " " << c << " " << d;
          visible += expected, cases++;
        }
  // Of the 4900 cases more than 612 must be visible and at least one must not be, so a constant
  // answer cannot pass.
  EXPECT_GT(visible, cases / 8);
  EXPECT_LT(visible, cases);
}
