// Global math constants: NaN patterns, the spherical-harmonic zero sets and
// the byte-to-float colour tables of the image helpers. All are ready before
// main.
#pragma once

#include <math/color.h>
#include <math/point3.h>

struct TMatrix;

extern const float realQNaN;    // bits 0xffffffff
extern const float realSNaN;    // bits 0xffbfffff
extern const double doubleQNaN; // all 64 bits set
extern const double doubleSNaN; // bits 0xfff7ffffffffffff

// Nine RGB spherical-harmonic coefficients of third-order ambient light,
// each weighting a basis of the unit direction (x, y, z): 1; y, z, x; xy, yz,
// 3z^2 - 1, xz, x^2 - y^2.
struct SH3Lighting
{
  Color3 sh[9];

  // Cosine-convolved (diffuse) light for a normal, and radiance in a
  // direction; neither normalises its argument.
  Color3 getDiffuseLighting(const Point3 &n) const;
  Color3 getSample(const Point3 &dir) const;

  static const SH3Lighting ZERO;
};

struct SH3StoredLighting
{
  Color3 sh[9];

  // Nine debug log lines, one coefficient each.
  void dump() const;
};

// dst (a different array from src) = src rotated by the axes of tm; its
// position is not used.
void rotate_sphharm(const Color3 src[9], Color3 dst[9], const TMatrix &tm);
// Adds a uniform light of `col` over the cap of directions within acos(f) of
// the unit direction `dir` (f = 0: a hemisphere).
void add_hemisphere_sphharm(Color3 sh[9], const Point3 &dir, float f, const Color3 &col);
// Adds a light sphere of squared radius r2 at `pos` relative to the receiver.
void add_sphere_light_sphharm(Color3 sh[9], const Point3 &pos, float r2, const Color3 &col);

// The same 27 floats for a directional set; ZERO marks its last float with
// realQNaN so that an unset set is recognisable.
struct SHDirLighting
{
  Color3 sh[9];

  static const SHDirLighting ZERO;
};

// Filled by a static initialiser, read-only after it: i times the
// single-precision 1/255 (entry 255 exactly 1), and that entry raised to
// zar_gamma (entries 0 and 255 exactly 0 and 1).
extern float zar_byte_to_real[256];
extern float zar_byte_to_linear[256];
extern const float zar_gamma; // 2.2
