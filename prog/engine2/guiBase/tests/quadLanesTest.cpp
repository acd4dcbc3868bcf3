// The quad lanes against their plain twins: the same random quads, boxes,
// grids and clip tests through both forms give the same vertex bytes and
// answers, in either build.
#include "../quadLanes.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <random>
#include <string>

using namespace StdGuiRender;

namespace
{
std::string bytes(const GuiVertex *v, int quads)
{
  return std::string((const char *)v, quads * 4 * sizeof(GuiVertex));
}

struct Lanes
{
  std::mt19937 rng{20261229};
  float real(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }
  // Mostly ordinary, with quarter-pixel steps, the 16-bit range's edges and
  // values that are not finite now and then.
  float coord(bool finite)
  {
    const float odd[] = {0.f, -0.f, 0.125f, 100.124f, -8191.9f, 8192.3f, 1e30f, -1e30f, INFINITY, -INFINITY, NAN};
    const int n = finite ? 8 : 11;
    if (rng() % 6 == 0) return odd[rng() % n];
    return rng() % 2 ? real(-600, 600) : floorf(real(-600, 600) * 4) / 4 + 0.125f;
  }
  GuiVertexTransform transform(bool turned)
  {
    GuiVertexTransform tm;
    const bool moved = rng() % 4 != 0;
    tm.setViewTm(turned ? Point2{real(-3, 3), real(-3, 3)} : Point2{moved ? real(-3, 3) : 1, 0},
                 turned ? Point2{real(-3, 3), real(-3, 3)} : Point2{0, moved ? real(-3, 3) : 1},
                 moved ? Point2{real(-100, 100), real(-100, 100)} : Point2{0, 0});
    return tm;
  }
  E3DCOLOR color() { return E3DCOLOR{(uint32_t)rng()}; }
  void mode(int16_t m[2]) { m[0] = (int16_t)rng(), m[1] = (int16_t)rng(); }
};
} // namespace

TEST(QuadLanes, EachKernelGivesWhatItsPlainTwinGives)
{
  Lanes g;
  for (int n = 0; n < 20000; n++)
  {
    SCOPED_TRACE(n);
    int16_t m[2];
    g.mode(m);
    const E3DCOLOR c = g.color();
    // A quad: any transform, any corners.
    {
      const GuiVertexTransform tm = g.transform(n % 2 == 0);
      Point2 p[4], tc[4];
      for (int i = 0; i < 4; i++) p[i] = Point2{g.coord(false), g.coord(false)}, tc[i] = Point2{g.coord(false), g.coord(false)};
      GuiVertex a[4], b[4];
      memset(a, 0xAA, sizeof(a)), memset(b, 0x55, sizeof(b));
      quad_vertices_tuned(a, tm, p, tc, c, m);
      quad_vertices_plain(b, tm, p, tc, c, m);
      ASSERT_EQ(bytes(a, 1), bytes(b, 1));
    }
    // A box: unturned, finite corners; texture coordinates or none.
    {
      const GuiVertexTransform tm = g.transform(false);
      const float l = g.coord(true), t = g.coord(true), r = g.coord(true), b = g.coord(true);
      Point2 tc[4];
      for (Point2 &e : tc) e = Point2{g.coord(false), g.coord(false)};
      const Point2 *tcs = n % 3 == 0 ? nullptr : tc;
      GuiVertex x[4], y[4];
      memset(x, 0xAA, sizeof(x)), memset(y, 0x55, sizeof(y));
      box_vertices_tuned(x, tm, l, t, r, b, tcs, c, m);
      box_vertices_plain(y, tm, l, t, r, b, tcs, c, m);
      ASSERT_EQ(bytes(x, 1), bytes(y, 1));
    }
    // The clip test: corners on, near and across the edges, not numbers.
    {
      GuiViewPort vp;
      vp.left = g.real(-50, 100), vp.top = g.real(-50, 100), vp.right = vp.left + g.real(0, 300),
      vp.bottom = vp.top + g.real(0, 300);
      const float xs[] = {vp.left, vp.right, -0.f, INFINITY, -INFINITY, NAN},
                  ys[] = {vp.top, vp.bottom, -0.f, INFINITY, -INFINITY, NAN};
      Point2 p[4];
      for (Point2 &e : p)
        e = Point2{g.rng() % 3 ? g.real(-100, 450) : xs[g.rng() % 6], g.rng() % 3 ? g.real(-100, 450) : ys[g.rng() % 6]};
      ASSERT_EQ(quad_visible_tuned(vp, p[0], p[1], p[2], p[3]), quad_visible_plain(vp, p[0], p[1], p[2], p[3]));
    }
  }
}

// Where the grid kernel takes its shortcut each cell is the box its plain
// twin leaves to the cell-by-cell path: the same bytes as box_vertices_plain
// of the cell's edges and texture coordinates. It takes it for rising,
// finite edges under an unturned transform, and for nothing else.
TEST(QuadLanes, AGridGivesTheBoxesOfItsCells)
{
  Lanes g;
  int taken = 0;
  for (int n = 0; n < 5000; n++)
  {
    SCOPED_TRACE(n);
    const bool turned = n % 10 == 9;
    const GuiVertexTransform tm = g.transform(turned);
    float xs[4], ys[4], us[4], vs[4];
    for (float *e : {xs, ys})
    {
      e[0] = g.real(-300, 300);
      for (int i = 1; i < 4; i++) e[i] = e[i - 1] + (g.rng() % 20 ? g.real(0.01f, 60) : 0);
      if (g.rng() % 15 == 0) e[g.rng() % 4] = g.rng() % 2 ? NAN : INFINITY;
      if (g.rng() % 15 == 0) std::swap(e[0], e[3]);
    }
    for (int i = 0; i < 4; i++) us[i] = g.coord(false), vs[i] = g.coord(false);
    int16_t m[2];
    g.mode(m);
    const E3DCOLOR c = g.color();
    GuiVertex cells[9][4], plain[9][4];
    ASSERT_FALSE(grid_vertices_plain(plain, tm, xs, ys, us, vs, c, m));
    auto rises = [](const float *e) { return isfinite(e[0]) && isfinite(e[3]) && e[0] < e[1] && e[1] < e[2] && e[2] < e[3]; };
    const bool want = !turned && rises(xs) && rises(ys);
    ASSERT_EQ(grid_vertices_tuned(cells, tm, xs, ys, us, vs, c, m), want);
    if (!want) continue;
    taken++;
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++)
      {
        const Point2 tc[4] = {{us[i], vs[j]}, {us[i + 1], vs[j]}, {us[i + 1], vs[j + 1]}, {us[i], vs[j + 1]}};
        box_vertices_plain(plain[3 * i + j], tm, xs[i], ys[j], xs[i + 1], ys[j + 1], tc, c, m);
      }
    ASSERT_EQ(bytes(cells[0], 9), bytes(plain[0], 9));
  }
  EXPECT_GT(taken, 1000);
}
