// Matrices.
//  - Matrix3: 3x3, m[column][row], so v' = m[0]*v.x + m[1]*v.y + m[2]*v.z.
//  - TMatrix: an affine transform as four columns of three: m[0..2] the X, Y
//    and Z axes, m[3] the position; p' = p.x*m[0] + p.y*m[1] + p.z*m[2] + m[3].
//  - TMatrix4: 4x4 row by row, used with row vectors (x, y, z, 1) * M, so the
//    translation lives in row 3.
// The IDENT and ZERO constants are constant-initialised, usable before main.
#pragma once

#include <math/point3.h>
#include <math/point4.h>

struct Matrix3
{
  float m[3][3];

  static const Matrix3 IDENT, ZERO;

  Point3 getcol(int i) const { return {m[i][0], m[i][1], m[i][2]}; }
  void setcol(int i, const Point3 &p) { m[i][0] = p.x, m[i][1] = p.y, m[i][2] = p.z; }
  void identity() { *this = IDENT; }
  void zero() { *this = ZERO; }

  Point3 operator*(const Point3 &v) const { return getcol(0) * v.x + getcol(1) * v.y + getcol(2) * v.z; }
  Matrix3 operator*(const Matrix3 &b) const
  {
    Matrix3 r;
    for (int i = 0; i < 3; i++) r.setcol(i, *this * b.getcol(i));
    return r;
  }
  float det() const;
  // Through the determinant; a singular matrix gives non-finite elements.
  Matrix3 inverse() const;
  Matrix3 transpose() const;
};

struct TMatrix
{
  float m[4][3];

  static const TMatrix IDENT, ZERO;

  Point3 getcol(int i) const { return {m[i][0], m[i][1], m[i][2]}; }
  void setcol(int i, const Point3 &p) { m[i][0] = p.x, m[i][1] = p.y, m[i][2] = p.z; }
  void setcol(int i, float x, float y, float z) { m[i][0] = x, m[i][1] = y, m[i][2] = z; }
  void identity() { *this = IDENT; }
  void zero() { *this = ZERO; }

  // As a point (with the position) and as a direction (without it).
  Point3 operator*(const Point3 &p) const { return getcol(0) * p.x + getcol(1) * p.y + getcol(2) * p.z + getcol(3); }
  Point3 operator%(const Point3 &v) const { return getcol(0) * v.x + getcol(1) * v.y + getcol(2) * v.z; }
  // Composition: (a * b) * p == a * (b * p).
  TMatrix operator*(const TMatrix &b) const
  {
    TMatrix r;
    for (int i = 0; i < 3; i++) r.setcol(i, *this % b.getcol(i));
    r.setcol(3, *this * b.getcol(3));
    return r;
  }
  // Product of the 3x3 parts; the result's position is zero.
  TMatrix operator%(const TMatrix &b) const
  {
    TMatrix r;
    for (int i = 0; i < 3; i++) r.setcol(i, *this % b.getcol(i));
    r.setcol(3, 0, 0, 0);
    return r;
  }
  TMatrix operator*(float k) const
  {
    TMatrix r;
    for (int i = 0; i < 4; i++) r.setcol(i, getcol(i) * k);
    return r;
  }
  TMatrix operator+(const TMatrix &b) const
  {
    TMatrix r;
    for (int i = 0; i < 4; i++) r.setcol(i, getcol(i) + b.getcol(i));
    return r;
  }
  TMatrix operator-(const TMatrix &b) const
  {
    TMatrix r;
    for (int i = 0; i < 4; i++) r.setcol(i, getcol(i) - b.getcol(i));
    return r;
  }
  bool operator==(const TMatrix &b) const;
  bool operator!=(const TMatrix &b) const { return !(*this == b); }

  // Determinant of the 3x3 part.
  float det() const;
  // Affine inverse through the determinant of the 3x3 part; a singular
  // matrix gives non-finite elements (callers that care test det() first).
  TMatrix inverse() const;
};

struct TMatrix4
{
  float m[4][4];

  static const TMatrix4 IDENT, ZERO;

  Point4 getrow(int i) const { return {m[i][0], m[i][1], m[i][2], m[i][3]}; }
  void setrow(int i, const Point4 &p) { m[i][0] = p.x, m[i][1] = p.y, m[i][2] = p.z, m[i][3] = p.w; }
  void identity() { *this = IDENT; }
  void zero() { *this = ZERO; }

  TMatrix4 operator*(const TMatrix4 &b) const
  {
    TMatrix4 r;
    for (int i = 0; i < 4; i++)
      for (int j = 0; j < 4; j++)
        r.m[i][j] = m[i][0] * b.m[0][j] + m[i][1] * b.m[1][j] + m[i][2] * b.m[2][j] + m[i][3] * b.m[3][j];
    return r;
  }
  bool operator==(const TMatrix4 &b) const;
  bool operator!=(const TMatrix4 &b) const { return !(*this == b); }
  TMatrix4 transpose() const;
};

// Row vector times matrix: (x, y, z, w) * M.
inline Point4 operator*(const Point4 &v, const TMatrix4 &a)
{
  Point4 r;
  for (int j = 0; j < 4; j++) r[j] = v.x * a.m[0][j] + v.y * a.m[1][j] + v.z * a.m[2][j] + v.w * a.m[3][j];
  return r;
}

// The same affine transform as a 4x4 matrix for row vectors: rows 0-2 are the
// axes, row 3 the position.
TMatrix4 to_tmatrix4(const TMatrix &tm);

static_assert(sizeof(Matrix3) == 36 && sizeof(TMatrix) == 48 && sizeof(TMatrix4) == 64);
