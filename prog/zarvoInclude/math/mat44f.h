// mat44f: a 4x4 float matrix as four 16-byte aligned rows (vec4f), the form
// the driver's transform slots take and give back. Rows are in order, as in
// TMatrix4, so the two convert by copying the 16 floats.
#pragma once

#include <math/matrix.h>

#include <string.h>

struct alignas(16) vec4f
{
  float x, y, z, w;
};

struct mat44f
{
  vec4f col0, col1, col2, col3;

  // The rows of a TMatrix4, in order.
  static mat44f from(const TMatrix4 &t)
  {
    mat44f r;
    memcpy((void *)&r, &t, sizeof(r));
    return r;
  }
  TMatrix4 toTMatrix4() const
  {
    TMatrix4 t;
    memcpy(&t, (const void *)this, sizeof(t));
    return t;
  }
};

static_assert(sizeof(vec4f) == 16 && alignof(vec4f) == 16);
static_assert(sizeof(mat44f) == sizeof(TMatrix4) && alignof(mat44f) == 16);
