// 4x4 determinant and inverse, plane reflection, the triangle-sphere test and
// the point-in-projected-box test.
#include <math/math3d.h>
#include <kernel/assertion.h>
#include <math.h>

static const char *const MATH3D_SRC = "prog/engine2/math/math3d";

// 3x3 minor of m without row r and column c, in double precision.
static double minor33(const TMatrix4 &m, int r, int c)
{
  double a[3][3];
  for (int i = 0, ii = 0; i < 4; i++)
  {
    if (i == r) continue;
    for (int j = 0, jj = 0; j < 4; j++)
      if (j != c) a[ii][jj++] = m.m[i][j];
    ii++;
  }
  return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
         a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
}

double det4x4(const TMatrix4 &m)
{
  double det = 0;
  for (int j = 0; j < 4; j++) det += ((j & 1) ? -1.0 : 1.0) * m.m[0][j] * minor33(m, 0, j);
  return det;
}

bool inverse44(const TMatrix4 &m, TMatrix4 &out, float &det)
{
  double cof[4][4];
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) cof[i][j] = (((i + j) & 1) ? -1.0 : 1.0) * minor33(m, i, j);
  double d = 0;
  for (int j = 0; j < 4; j++) d += m.m[0][j] * cof[0][j];
  if (fabs(d) < 1e-15) return false;
  det = (float)d;
  // The adjugate is the transposed cofactor matrix.
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) out.m[i][j] = (float)(cof[j][i] / d);
  return true;
}

TMatrix4 inverse44(const TMatrix4 &m)
{
  TMatrix4 r;
  float det;
  if (inverse44(m, r, det)) return r;
  if (zar_assertion_failed(false, MATH3D_SRC, __LINE__, "inverse44", "0", "Non-singular matrix, no inverse!", nullptr, 0))
    zar_assertion_stop();
  return TMatrix4::IDENT;
}

TMatrix4 matrix_reflect(const Plane3 &plane)
{
  const Point3 &n = plane.n;
  const float d = plane.d;
  return {{{1 - 2 * n.x * n.x, -2 * n.x * n.y, -2 * n.x * n.z, 0},
           {-2 * n.x * n.y, 1 - 2 * n.y * n.y, -2 * n.y * n.z, 0},
           {-2 * n.x * n.z, -2 * n.y * n.z, 1 - 2 * n.z * n.z, 0},
           {-2 * n.x * d, -2 * n.y * d, -2 * n.z * d, 1}}};
}

// Squared distance from p to the triangle base + s*e0 + t*e1 (s, t >= 0,
// s + t <= 1), by the region method: the unconstrained minimum of the
// quadratic when it falls inside, otherwise the minimum on the edge or vertex
// that the region signs point to.
static float point_triangle_dist_sq(const Point3 &base, const Point3 &e0, const Point3 &e1, const Point3 &p)
{
  Point3 dv = base - p;
  float a = e0 * e0, b = e0 * e1, c = e1 * e1, d = e0 * dv, e = e1 * dv;
  float det = a * c - b * b, s = b * e - c * d, t = b * d - a * e;
  auto clamp01 = [](float numer, float denom) { return numer <= 0 ? 0.f : (numer >= denom ? 1.f : numer / denom); };

  if (s + t <= det)
  {
    if (s < 0)
    {
      if (t < 0) // beyond the base vertex
      {
        if (d < 0)
          t = 0, s = clamp01(-d, a);
        else
          s = 0, t = clamp01(-e, c);
      }
      else // beyond the edge s = 0
        s = 0, t = clamp01(-e, c);
    }
    else if (t < 0) // beyond the edge t = 0
      t = 0, s = clamp01(-d, a);
    else // inside
    {
      float inv = 1.0f / det;
      s *= inv, t *= inv;
    }
  }
  else
  {
    float edge = a - 2 * b + c;
    if (s < 0)
    {
      float tmp0 = b + d, tmp1 = c + e;
      if (tmp1 > tmp0)
        s = clamp01(tmp1 - tmp0, edge), t = 1 - s;
      else
        s = 0, t = clamp01(-e, c);
    }
    else if (t < 0)
    {
      float tmp0 = b + e, tmp1 = a + d;
      if (tmp1 > tmp0)
        t = clamp01(tmp1 - tmp0, edge), s = 1 - t;
      else
        t = 0, s = clamp01(-d, a);
    }
    else // beyond the edge s + t = 1
      s = clamp01(c + e - b - d, edge), t = 1 - s;
  }
  return (base + e0 * s + e1 * t - p).lengthSq();
}

bool test_triangle_sphere_intersection(const Point3 &a, const Point3 &b, const Point3 &c, const BSphere3 &sphere)
{
  return point_triangle_dist_sq(a, c - a, b - a, sphere.c) < sphere.r2;
}

bool test_triangle_sphere_intersection(const Point3 triangle[3], const BSphere3 &sphere)
{
  return test_triangle_sphere_intersection(triangle[0], triangle[1], triangle[2], sphere);
}

static Point4 project(const Point3 &p, const TMatrix4 &m)
{
  return Point4{p.x, p.y, p.z, 1} * m;
}

static Point2 to_screen(const Point4 &h)
{
  if (h.w != 0) return {h.x / h.w, h.y / h.w};
  return {h.x, h.y};
}

static float cross2(const Point2 &a, const Point2 &b, const Point2 &p)
{
  return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
}

bool is_pt_inscreen_box(const Point2 &pt, const BBox3 &box, const TMatrix4 &m)
{
  if (box.isempty()) return false;

  Point2 scr[8];
  BBox2 rect;
  rect.setempty();
  for (int i = 0; i < 8; i++)
  {
    scr[i] = to_screen(project(box.point(i), m));
    rect += scr[i];
  }
  if (pt.x < rect.left() || pt.x > rect.right() || pt.y < rect.top() || pt.y > rect.bottom()) return false;

  // A centre behind the viewer makes the projected faces meaningless; the
  // bounding rectangle alone decides.
  if (project(box.center(), m).z < 0) return true;

  // Corners of each face in cyclic order (corner index bits: x, y, z).
  static const int faces[6][4] = {{0, 2, 6, 4}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 5, 7, 6}};
  for (const auto &f : faces)
  {
    float c[4];
    for (int e = 0; e < 4; e++) c[e] = cross2(scr[f[e]], scr[f[(e + 1) & 3]], pt);
    // Inside when on the inner side of both pairs of opposite edges, whatever the face's winding.
    if (c[0] * c[2] >= 0 && c[1] * c[3] >= 0) return true;
  }
  return false;
}
