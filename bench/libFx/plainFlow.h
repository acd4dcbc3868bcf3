// plainFlowLoop, the peer of the FlowPs frame benchmarks: the effect of
// flow_desc() written by hand as one loop that respawns dead particles from
// the same sphere with the same generator, integrates gravity, damping and
// spin, evaluates the five cubic curves, packs the colour, picks the atlas
// frame and writes the four vertices of each quad into memory.
#pragma once

#include <testSupport/flowPsBlobWriter.h>

#include <benchmark/benchmark.h>

#include <math.h>
#include <stdint.h>

#include <vector>

namespace flowbench
{
enum
{
  PARTICLES = 10000,
};
const float DT = 1.f / 30;

// The benchmarks' effect: 10,000 particles living 2 s, rising from a unit
// sphere, in a 4 x 2 atlas.
inline testsupport::FlowPsBlobDesc flow_desc()
{
  testsupport::FlowPsBlobDesc d;
  d.particleCount = PARTICLES;
  d.lifeTime = 2, d.lifeTimeVar = 0;
  d.frameColumns = 4, d.frameRows = 2, d.animCycles = 1, d.phaseSpread = 1;
  d.spreadSpeed = 1.5f, d.emitSpeed = 0.5f, d.baseVelocity[1] = 2;
  d.gravityAccel = 1, d.velocityDamping = 0.2f, d.startAngleSpread = 1, d.spinSpeed = 0.25f, d.spinDamping = 0.1f;
  d.halfSize = 0.05f, d.emitterRadius = 1;
  d.baseColor = 0xFFFFC080u;
  return d;
}

// The same frame written by hand.
struct PlainParticle
{
  float px, py, pz, vx, vy, vz, life, total, angle, spin, phase;
};
struct PlainVertex
{
  float x, y, z;
  uint32_t color;
  float u, v, w;
};
struct Cubic
{
  float c0, c1, c2, c3;
  float at(float t) const { return c0 + t * (c1 + t * (c2 + t * c3)); }
};

struct PlainFlow
{
  std::vector<PlainParticle> parts = std::vector<PlainParticle>(PARTICLES, PlainParticle{});
  std::vector<PlainVertex> verts = std::vector<PlainVertex>(4 * PARTICLES);
  uint32_t seed = 1;
  float carry = 0;
  // The effect's settings as data, as any loop for a loaded effect reads
  // them: the optimiser must not fold the curves or sizes into constants.
  float rate = (float)PARTICLES / 2, lifeTime = 2, spread = 1.5f, emitSpeed = 0.5f, baseVy = 2, gravity = 1, damping = 0.2f,
        angleSpread = 1, spinSpeed = 0.25f * 6.2831855f, spinDamping = 0.1f, phaseSpread = 1, halfSize = 0.05f, radius = 1;
  Cubic red{0, 1, 0, 0}, green{0, 1, 0, 0}, blue{0, 1, 0, 0}, alpha{0, 1, 0, 0}, size{0, 1, 0, 0};
  int columns = 4, rows = 2;
  float br = 0x80 / 255.f, bg = 0xC0 / 255.f, bb = 1, ba = 1;

  int rnd()
  {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  }
  float urnd() { return rnd() / 32768.f; }
  float srnd() { return (2 * rnd() - 32768) / 32768.f; }
  static unsigned to_byte(float k)
  {
    k = k < 0 ? 0 : (k > 1 ? 1 : k);
    const int b = (int)(k * 256.f);
    return b > 255 ? 255u : (unsigned)b;
  }

  void spawn(PlainParticle &p)
  {
    const float a = urnd(), b = urnd(), c = urnd();
    const float phi = 6.2831855f * c, s = 2.f * sqrtf(b * (1.f - b));
    const float nx = s * cosf(phi), ny = s * sinf(phi), nz = 1.f - 2.f * b;
    (void)a;
    p.px = nx * radius, p.py = ny * radius, p.pz = nz * radius;
    const float dp = srnd(), dq = srnd(), dr = srnd();
    p.vx = nx * emitSpeed, p.vy = ny * emitSpeed + baseVy, p.vz = nz * emitSpeed;
    const float d2 = dr * dr + dq * dq + dp * dp;
    if (d2 > 1.5999999e-37f)
    {
      const float k = spread / sqrtf(d2);
      p.vx += dr * k, p.vy += dq * k, p.vz += dp * k;
    }
    p.life = p.total = lifeTime + 0 * srnd();
    const float f = urnd(), g = srnd(), h = srnd();
    p.phase = f * phaseSpread, p.spin = g * spinSpeed, p.angle = h * 3.14159265f * angleSpread;
  }

  // Right and up of the camera: the view-to-world matrix's first two axes.
  int frame(float rx, float ry, float rz, float ux, float uy, float uz)
  {
    carry += DT * rate;
    for (auto &p : parts)
      if (carry >= 1 && p.life == 0) carry -= 1, spawn(p);
    if (carry >= 1) carry -= floorf(carry); // a full pool drops the rest
    const float kv = 1 - DT * damping, kr = 1 - DT * spinDamping;
    PlainVertex *v = verts.data();
    int n = 0;
    for (auto &p : parts)
    {
      if (p.life == 0) continue;
      p.px += DT * p.vx, p.py += DT * p.vy, p.pz += DT * p.vz;
      p.vy -= DT * gravity;
      p.angle += DT * p.spin;
      p.life = DT >= p.life ? 0.f : p.life - DT;
      p.vx *= kv, p.vy *= kv, p.vz *= kv, p.spin *= kr;
      if (p.life == 0) continue;
      const float t = 1 - p.life / p.total;
      const uint32_t col = to_byte(alpha.at(t) * ba) << 24 | to_byte(red.at(t) * br) << 16 | to_byte(green.at(t) * bg) << 8 |
                           to_byte(blue.at(t) * bb);
      const float sz = size.at(t) * halfSize, c = cosf(p.angle), s = sinf(p.angle);
      const float ux_ = sz * (c * rx + s * ux), uy_ = sz * (c * ry + s * uy), uz_ = sz * (c * rz + s * uz);
      const float vx_ = sz * (s * rx - c * ux), vy_ = sz * (s * ry - c * uy), vz_ = sz * (s * rz - c * uz);
      const int frames = columns * rows;
      const float du = 1.f / columns, dv = 1.f / rows;
      int fi = (int)floorf((t + p.phase) * frames) % frames;
      if (fi < 0) fi += frames;
      const float u0 = (fi % columns) * du, v0 = (fi / columns) * dv;
      v[0] = {p.px - ux_ - vx_, p.py - uy_ - vy_, p.pz - uz_ - vz_, col, u0, v0, 0};
      v[1] = {p.px + ux_ - vx_, p.py + uy_ - vy_, p.pz + uz_ - vz_, col, u0 + du, v0, 0};
      v[2] = {p.px + ux_ + vx_, p.py + uy_ + vy_, p.pz + uz_ + vz_, col, u0 + du, v0 + dv, 0};
      v[3] = {p.px - ux_ + vx_, p.py - uy_ + vy_, p.pz - uz_ + vz_, col, u0, v0 + dv, 0};
      v += 4, n++;
    }
    return n;
  }
};

inline int plainFlowLoop(PlainFlow &f)
{
  const int n = f.frame(1, 0, 0, 0, 1, 0);
  benchmark::DoNotOptimize(f.verts.data());
  benchmark::ClobberMemory();
  return n;
}

} // namespace flowbench
