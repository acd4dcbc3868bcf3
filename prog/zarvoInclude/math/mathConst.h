// Global math constants: NaN patterns, the spherical-harmonic zero sets and
// the byte-to-float colour tables of the image helpers. All are ready before
// main.
#pragma once

#include <math/color.h>

extern const float realQNaN;    // bits 0xffffffff
extern const float realSNaN;    // bits 0xffbfffff
extern const double doubleQNaN; // all 64 bits set
extern const double doubleSNaN; // bits 0xfff7ffffffffffff

// Nine RGB spherical-harmonic coefficients.
struct SH3Lighting
{
  Color3 sh[9];

  static const SH3Lighting ZERO;
};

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
