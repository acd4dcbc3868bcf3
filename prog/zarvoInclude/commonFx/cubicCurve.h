// CubicCurveSampler: a curve of one parameter, read from one of three
// record forms, chosen by the first 32-bit word:
//   single cubic  c0 c1 c2 c3 (first word anything but 0xFFFFFFFF)  16 bytes
//   constant      -1, 0, value                                        12 bytes
//   segmented     -1, n (1..5), n-1 breakpoints, n x 4 coefficients   4 + 20n bytes
// Coefficients go lowest power first. With breakpoints b0..b(n-2), x <= b0
// takes segment 0 at x; else the first k < n-1 with x < bk takes segment k
// at x - b(k-1); else the last segment at x - b(n-2).
#pragma once

#include <stddef.h>

class FxBlobReader;

class CubicCurveSampler
{
public:
  enum
  {
    MAX_SEGMENTS = 5,
  };

  CubicCurveSampler() = default;
  CubicCurveSampler(const CubicCurveSampler &o);
  CubicCurveSampler &operator=(const CubicCurveSampler &o);
  ~CubicCurveSampler() { freeSegments(); }

  // Reads one record, advancing `ptr` and reducing `len` by its size; a
  // record that is cut short or has n outside 0..5 fails the load and
  // leaves the constant 0 (nothing advanced).
  bool load(const char *&ptr, int &len);
  bool load(FxBlobReader &rd);

  // Constants and single cubics inline: they are what most curves hold.
  float sample(float x) const
  {
    if (n <= 0) return c[0];
    if (n == 1 || !segments) return c[0] + x * (c[1] + x * (c[2] + x * c[3]));
    return sampleSegments(x);
  }

  int n = 0;                 // cubic segments; 0 for a constant
  float c[4] = {};           // the cubic (n = 1), the constant (n = 0) or the breakpoints
  float *segments = nullptr; // n x 4 coefficients when n >= 2

  // The process-wide allocator of segment tables (the default one when null).
  static void *(*mem_allocator)(size_t bytes);
  static void (*mem_free)(void *p);

private:
  float sampleSegments(float x) const;
  void freeSegments();
  void copyFrom(const CubicCurveSampler &o);
};
