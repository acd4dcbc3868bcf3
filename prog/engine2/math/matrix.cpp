// Out-of-line matrix members and the identity and zero constants. The
// constants are aggregates of literals, so they are constant-initialised and
// safe to use from other static initialisers.
#include <math/matrix.h>

const Matrix3 Matrix3::IDENT = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
const Matrix3 Matrix3::ZERO = {};
// Stored as four columns of three, m[col][row]; column 3 is the translation, hence zero in the
// identity.
const TMatrix TMatrix::IDENT = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};
const TMatrix TMatrix::ZERO = {};
const TMatrix4 TMatrix4::IDENT = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
const TMatrix4 TMatrix4::ZERO = {};

// Determinant and inverse of the 3x3 block a[col][row] shared by Matrix3 and TMatrix.
template<typename A> static float det33(const A &a)
{
  return a[0][0] * (a[1][1] * a[2][2] - a[2][1] * a[1][2]) - a[1][0] * (a[0][1] * a[2][2] - a[2][1] * a[0][2]) +
         a[2][0] * (a[0][1] * a[1][2] - a[1][1] * a[0][2]);
}

// Cofactors over the determinant, already transposed. r must not share storage with a, whose
// elements are still read after the first writes to r. The determinant must be nonzero, as the
// division is unconditional; callers that may hold a singular matrix need to test det() first.
// Only r[0] to r[2] are written.
template<typename A, typename B> static void inverse33(const A &a, B &r)
{
  float inv = 1.0f / det33(a);
  r[0][0] = (a[1][1] * a[2][2] - a[2][1] * a[1][2]) * inv;
  r[0][1] = (a[2][1] * a[0][2] - a[0][1] * a[2][2]) * inv;
  r[0][2] = (a[0][1] * a[1][2] - a[1][1] * a[0][2]) * inv;
  r[1][0] = (a[2][0] * a[1][2] - a[1][0] * a[2][2]) * inv;
  r[1][1] = (a[0][0] * a[2][2] - a[2][0] * a[0][2]) * inv;
  r[1][2] = (a[1][0] * a[0][2] - a[0][0] * a[1][2]) * inv;
  r[2][0] = (a[1][0] * a[2][1] - a[2][0] * a[1][1]) * inv;
  r[2][1] = (a[2][0] * a[0][1] - a[0][0] * a[2][1]) * inv;
  r[2][2] = (a[0][0] * a[1][1] - a[1][0] * a[0][1]) * inv;
}

float Matrix3::det() const
{
  return det33(m);
}

Matrix3 Matrix3::inverse() const
{
  Matrix3 r;
  inverse33(m, r.m);
  return r;
}

Matrix3 Matrix3::transpose() const
{
  Matrix3 r;
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) r.m[i][j] = m[j][i];
  return r;
}

bool TMatrix::operator==(const TMatrix &b) const
{
  // Exact comparison with no tolerance: a matrix holding a NaN differs even from itself, while 0
  // and -0 match.
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 3; j++)
      if (m[i][j] != b.m[i][j]) return false;
  return true;
}

float TMatrix::det() const
{
  // The translation column plays no part in the determinant.
  return det33(m);
}

TMatrix TMatrix::inverse() const
{
  TMatrix r;
  inverse33(m, r.m);
  // Undoing p' = A p + t takes -A^-1 t as the new translation, so the 3x3 block must be inverted
  // first. For a scale of 2 and a translation of (4, 0, 0), the block becomes 0.5 and the
  // translation (-2, 0, 0): x = 1 maps to 6 and back to 1.
  r.setcol(3, -(r % getcol(3)));
  return r;
}

bool TMatrix4::operator==(const TMatrix4 &b) const
{
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++)
      if (m[i][j] != b.m[i][j]) return false;
  return true;
}

TMatrix4 TMatrix4::transpose() const
{
  TMatrix4 r;
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) r.m[i][j] = m[j][i];
  return r;
}

TMatrix4 to_tmatrix4(const TMatrix &tm)
{
  TMatrix4 r;
  // Column i of tm becomes row i here, so the translation lands in row 3 and points multiply from
  // the left as row vectors. The last column, 0 0 0 1, keeps w at 1 for points.
  for (int i = 0; i < 4; i++) r.setrow(i, {tm.m[i][0], tm.m[i][1], tm.m[i][2], i == 3 ? 1.0f : 0.0f});
  return r;
}
