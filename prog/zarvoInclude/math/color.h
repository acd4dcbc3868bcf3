// Colours: Color3 and Color4 hold float channels (Color * Color multiplies
// channel by channel); E3DCOLOR packs 8-bit channels into one 32-bit word,
// blue in the low byte, then green, red and alpha on top.
#pragma once

#include <stdint.h>

// Arithmetic works per channel with no clamping, so results may go below 0 or above 1.
struct Color3
{
  float r, g, b;

  // Indexes from r through the fields that follow it: 0 is r, 1 is g, 2 is b. This relies on the
  // declaration order and on the fields being unpadded; i is not range-checked.
  float &operator[](int i) { return (&r)[i]; }
  float operator[](int i) const { return (&r)[i]; }

  Color3 operator+(const Color3 &c) const { return {r + c.r, g + c.g, b + c.b}; }
  Color3 operator-(const Color3 &c) const { return {r - c.r, g - c.g, b - c.b}; }
  Color3 operator*(const Color3 &c) const { return {r * c.r, g * c.g, b * c.b}; }
  Color3 operator*(float k) const { return {r * k, g * k, b * k}; }
  Color3 &operator+=(const Color3 &c) { return r += c.r, g += c.g, b += c.b, *this; }
  Color3 &operator*=(float k) { return r *= k, g *= k, b *= k, *this; }
  // Exact float comparison without tolerance; a colour holding a NaN channel is unequal even to
  // itself.
  bool operator==(const Color3 &c) const { return r == c.r && g == c.g && b == c.b; }
  bool operator!=(const Color3 &c) const { return !(*this == c); }
};

struct Color4
{
  float r, g, b, a;

  float &operator[](int i) { return (&r)[i]; }
  float operator[](int i) const { return (&r)[i]; }

  Color4 operator+(const Color4 &c) const { return {r + c.r, g + c.g, b + c.b, a + c.a}; }
  Color4 operator-(const Color4 &c) const { return {r - c.r, g - c.g, b - c.b, a - c.a}; }
  Color4 operator*(const Color4 &c) const { return {r * c.r, g * c.g, b * c.b, a * c.a}; }
  // Alpha is scaled along with the colour channels, so halving a colour also halves its a.
  Color4 operator*(float k) const { return {r * k, g * k, b * k, a * k}; }
  Color4 &operator+=(const Color4 &c) { return r += c.r, g += c.g, b += c.b, a += c.a, *this; }
  Color4 &operator*=(float k) { return r *= k, g *= k, b *= k, a *= k, *this; }
  bool operator==(const Color4 &c) const { return r == c.r && g == c.g && b == c.b && a == c.a; }
  bool operator!=(const Color4 &c) const { return !(*this == c); }
};

inline Color3 operator*(float k, const Color3 &c)
{
  return c * k;
}
inline Color4 operator*(float k, const Color4 &c)
{
  return c * k;
}

struct E3DCOLOR
{
  uint32_t u;

  // Each channel keeps only its low 8 bits, so 256 wraps to 0 instead of saturating; callers clamp
  // first. make(255, 128, 0) gives 0xFFFF8000, opaque by the default alpha.
  static constexpr E3DCOLOR make(unsigned r, unsigned g, unsigned b, unsigned a = 255)
  {
    return {(uint32_t)((a & 0xFF) << 24 | (r & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF))};
  }

  constexpr unsigned b() const { return u & 0xFF; }
  constexpr unsigned g() const { return (u >> 8) & 0xFF; }
  constexpr unsigned r() const { return (u >> 16) & 0xFF; }
  // No mask is needed: shifting the unsigned word leaves just the top eight bits.
  constexpr unsigned a() const { return u >> 24; }

  constexpr bool operator==(const E3DCOLOR &c) const { return u == c.u; }
  constexpr bool operator!=(const E3DCOLOR &c) const { return u != c.u; }
};

// Fixes the packed sizes; padding between the float channels would break operator[].
static_assert(sizeof(Color3) == 12 && sizeof(Color4) == 16 && sizeof(E3DCOLOR) == 4);
