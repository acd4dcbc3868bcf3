// Value types: the memory layouts other modules print and serialise, and the
// operators whose meaning is not the obvious component-wise one.
#include <math/mathTypes.h>
#include <math/mat44f.h>
#include <math/rectInt.h>
#include <gtest/gtest.h>
#include <stddef.h>
#include <string.h>

TEST(MathTypes, LayoutsAreThePlainFieldOrder)
{
  EXPECT_EQ(offsetof(Point3, z), 8u);
  EXPECT_EQ(offsetof(Point4, w), 12u);
  EXPECT_EQ(offsetof(Color4, a), 12u);
  // The second corner directly follows the first: three floats, 12 bytes, here and two floats, 8
  // bytes, in the integer 2D box.
  EXPECT_EQ(offsetof(BBox3, lim[1]), 12u);
  EXPECT_EQ(offsetof(IBBox2, lim[1]), 8u);
  EXPECT_EQ(offsetof(BSphere3, r), 12u);
  EXPECT_EQ(offsetof(BSphere3, r2), 16u);
  EXPECT_EQ(offsetof(Plane3, d), 12u);

  // TMatrix: three axes then the position, each three floats.
  TMatrix tm = TMatrix::IDENT;
  tm.setcol(3, 7, 8, 9);
  float f[12];
  memcpy(f, &tm, sizeof(f));
  const float want[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 7, 8, 9};
  for (int i = 0; i < 12; i++) EXPECT_EQ(f[i], want[i]) << i;

  E3DCOLOR c = E3DCOLOR::make(255, 0, 16, 128);
  // Packed as alpha, red, green, blue from the top byte down: 128 is 0x80, 255 is 0xFF, 0 is 0x00
  // and 16 is 0x10.
  EXPECT_EQ(c.u, 0x80FF0010u);
  EXPECT_EQ(c.r(), 255u);
  EXPECT_EQ(c.b(), 16u);
  EXPECT_EQ(c.a(), 128u);
}

TEST(MathTypes, ConstantsAndScalars)
{
  uint32_t bits;
  memcpy(&bits, &MAX_REAL, 4);
  EXPECT_EQ(bits, 0x7e7fffffu);
  memcpy(&bits, &VERY_SMALL_LENGTH_SQ, 4);
  EXPECT_EQ(bits, 0x0259c7dcu);
  EXPECT_EQ(TMatrix::ZERO.m[0][0], 0.f);
  EXPECT_EQ(TMatrix4::IDENT.m[3][3], 1.f);
  EXPECT_EQ(Matrix3::IDENT.m[1][1], 1.f);
}

TEST(MathTypes, VectorProducts)
{
  Point3 a{1, 2, 3}, b{4, 5, 6};
  // For points, * is the dot product (4 + 10 + 18 = 32) and % the cross product; for colours, *
  // works channel by channel.
  EXPECT_EQ(a * b, 32.f);
  EXPECT_EQ(a % b, (Point3{-3, 6, -3}));
  EXPECT_EQ((Point2{1, 2} * Point2{3, 4}), 11.f);
  EXPECT_EQ((Color3{1, 2, 3} * Color3{2, 2, 2}), (Color3{2, 4, 6}));
}

TEST(MathTypes, NormalizeZeroesVectorsTooShortForADirection)
{
  // None of these inputs has to be exactly zero: the squared lengths of the last two are about
  // 1e-38 and 2.7e-39, too small to divide by reliably.
  for (Point3 p : {Point3{0, 0, 0}, Point3{1e-19f, 0, 0}, Point3{3e-20f, 3e-20f, 3e-20f}})
  {
    p.normalize();
    EXPECT_EQ(p, (Point3{0, 0, 0}));
  }
  Point3 p{3, 0, 4};
  p.normalize();
  EXPECT_FLOAT_EQ(p.x, 0.6f);
  EXPECT_FLOAT_EQ(p.z, 0.8f);
  Point2 q{1e-19f, 0};
  q.normalize();
  EXPECT_EQ(q, (Point2{0, 0}));
}

TEST(MathTypes, BBox2Editing)
{
  BBox2 b;
  b.setempty();
  EXPECT_TRUE(b.isempty());
  // A box of zero size still contains its centre, so it does not count as empty.
  b.makebox({1, 1}, 0);
  EXPECT_FALSE(b.isempty());

  struct
  {
    void (*op)(BBox2 &);
  } cases[] = {{[](BBox2 &x) { x.scale(2); }}, {[](BBox2 &x) { x.inflate(1); }}};
  // Scaling works about the centre: half-size 1 becomes 2 around (1, 1). Inflating by 1 moves each
  // side out by 1, so both operations must give -1 to 3.
  for (auto &c : cases)
  {
    BBox2 x{{{0, 0}, {2, 2}}};
    c.op(x);
    EXPECT_EQ(x.leftTop(), (Point2{-1, -1}));
    EXPECT_EQ(x.rightBottom(), (Point2{3, 3}));
  }

  BBox2 x{{{0, 1}, {4, 3}}};
  EXPECT_EQ(x.center(), (Point2{2, 2}));
  EXPECT_EQ(x.size(), (Point2{4, 2}));
  // Top is the smaller y, so rightTop joins the maximum x with the minimum y.
  EXPECT_EQ(x.rightTop(), (Point2{4, 1}));
  EXPECT_EQ(x.leftBottom(), (Point2{0, 3}));

  BBox2 e;
  e.setempty();
  // Adding a point to an empty box must replace both limits, leaving a box that is just that
  // point.
  e += Point2{5, 6};
  EXPECT_EQ(e.getMin(), (Point2{5, 6}));
  EXPECT_EQ(e.getMax(), (Point2{5, 6}));
}

TEST(MathTypes, TMatrixCompositionAndInverse)
{
  TMatrix a = TMatrix::IDENT, b = TMatrix::IDENT;
  // a is a quarter turn about z followed by a shift of (1, 2, 3); b doubles x and moves z by 5.
  a.setcol(0, 0, 1, 0);
  a.setcol(1, -1, 0, 0);
  a.setcol(3, 1, 2, 3);
  b.setcol(0, 2, 0, 0);
  b.setcol(3, 0, 0, 5);
  Point3 p{1, 2, 3};
  // The right factor acts first: b takes (1, 2, 3) to (2, 2, 8), then a gives (-1, 4, 11).
  // Swapping the factors would give another point.
  Point3 ab = (a * b) * p, seq = a * (b * p);
  EXPECT_EQ(ab, seq);
  Point3 back = a.inverse() * (a * p);
  EXPECT_NEAR(back.x, p.x, 1e-6f);
  EXPECT_NEAR(back.y, p.y, 1e-6f);
  EXPECT_NEAR(back.z, p.z, 1e-6f);
  // % transforms a direction and leaves out the translation; a * on the same vector would give (1,
  // 3, 3).
  EXPECT_EQ((a % Point3{1, 0, 0}), (Point3{0, 1, 0}));

  // The 4x4 form with row vectors transforms the same way.
  Point4 r = Point4{p.x, p.y, p.z, 1} * to_tmatrix4(a);
  Point3 q = a * p;
  EXPECT_EQ((Point3{r.x, r.y, r.z}), q);
  EXPECT_EQ(r.w, 1.f);
}

TEST(MathTypes, Mat44fKeepsTheRowsOfTMatrix4)
{
  TMatrix4 t;
  for (int i = 0; i < 16; i++) t.m[i / 4][i % 4] = float(i);
  struct
  {
    // The single byte in front would misalign the matrix unless its type itself demands 16-byte
    // alignment.
    char pad;
    mat44f m;
  } s;
  EXPECT_EQ((uintptr_t)&s.m % 16, 0u);
  s.m = mat44f::from(t);
  // Despite their names, the col members hold the rows of the TMatrix4.
  EXPECT_EQ(s.m.col1.x, 4.f); // row 1 starts with element 4
  EXPECT_EQ(s.m.col3.w, 15.f);
  TMatrix4 back = s.m.toTMatrix4();
  EXPECT_EQ(memcmp(&back, &t, sizeof(t)), 0);

  // The right and bottom edges are exclusive: width is 110 - 10, with no 1 added.
  RectInt r{10, 20, 110, 70};
  EXPECT_EQ(r.width(), 100);
  EXPECT_EQ(r.height(), 50);
}
