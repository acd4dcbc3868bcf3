// plainPlanesLoop, the peer of the animated-planes frame benchmark: the
// effect of planes_desc() written by hand as one loop that ages each plane,
// restarts it from the same sphere with the same generator when its life
// ends, evaluates its fourteen curves at their curve times, packs the
// colour, turns the camera-facing quad and writes its four vertices into
// memory. Like the effect, each plane reads its own description (packed as
// a hand-written loop would keep it), so both touch the same amount of
// description data a frame.
#pragma once

#include <testSupport/animPlanesBlobWriter.h>

#include <benchmark/benchmark.h>

#include <math.h>
#include <stdint.h>

#include <vector>

namespace planesbench
{
enum
{
  PLANES = 2000,
};
const float DT = 1.f / 30;

// The curves of planes_desc(): fourteen single cubics (alpha, brightness,
// red, green, blue, then the nine scalars), each on its own clamped curve
// time (the three colour channels share one).
const float CUBICS[14][4] = {
    {1, 0, -1, 0},   {1, 0.5f, -0.5f, 0}, {1, -0.25f, 0, 0}, {0.5f, 0.5f, 0, 0}, {1, 0, 0, 0},
    {0.5f, 1, 0, 0}, {1, 0.2f, 0, 0},     {1, -0.2f, 0, 0},  {0, 0.1f, 0, 0},    {0, 0.2f, 0, 0},
    {0, 1, 0, 0},    {0, 0.5f, 0, 0},     {0, 0.25f, 0, 0},  {0, -0.5f, 0, 0},
};
const float VALUES[9] = {0.1f, 1, 1, 0, 0, 0.5f, 0.2f, 0.2f, 0.2f};

// 2,000 camera-facing planes living 1.5 to 2.5 s, restarting after a short
// pause at points of a unit sphere, spinning, fading, growing.
inline testsupport::AnimPlanesBlobDesc planes_desc()
{
  testsupport::AnimPlaneDesc p;
  p.life = 2, p.lifeVar = 0.5f, p.startDelayVar = 0.5f, p.repeat = true, p.repeatDelay = 0.1f, p.repeatDelayVar = 0.1f;
  p.color = 0xFFFFC080u;
  p.curve = [](testsupport::FxBlobWriter &w, int i) { w.cubic(CUBICS[i][0], CUBICS[i][1], CUBICS[i][2], CUBICS[i][3]); };
  for (testsupport::AnimPlaneTimeDesc &t : p.times) t = {1, 0, 0.25f, 1};
  for (int i = 0; i < 9; i++) p.values[i] = VALUES[i];
  p.useEmitterPos = p.randomSpinDir = true, p.startAngleVar = 1;
  testsupport::AnimPlanesBlobDesc d;
  d.planes.assign(PLANES, p);
  d.emitterRadius = 1;
  return d;
}

struct PlainVertex
{
  float x, y, z;
  uint32_t color;
  float u, v, w;
};

struct PlainPlane
{
  float age, life, x, y, z, startAngle, spinSign;
  float rnd[9];
};

// A curve time: scale, the offsets at random values 0 and 1, the mode.
struct PlainTime
{
  float scale, from, to;
  int mode;
};

struct PlainDesc
{
  float life, lifeVar, startDelayVar, repeatDelay, repeatDelayVar, startAngleVar;
  float br, bg, bb, ba;
  float cubic[14][4];
  PlainTime time[12]; // alpha, brightness, colour, the nine scalars
  float values[9];
};

struct PlainPlanes
{
  std::vector<PlainPlane> planes = std::vector<PlainPlane>(PLANES, PlainPlane{0, -2, 0, 0, 0, 0, 1, {}});
  std::vector<PlainDesc> descs = std::vector<PlainDesc>(PLANES);
  std::vector<PlainVertex> verts = std::vector<PlainVertex>(4 * PLANES);
  uint32_t seed = 1;
  float radius = 1;
  float tm[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};

  PlainPlanes()
  {
    for (PlainDesc &d : descs)
    {
      d.life = 2, d.lifeVar = 0.5f, d.startDelayVar = 0.5f, d.repeatDelay = 0.1f, d.repeatDelayVar = 0.1f, d.startAngleVar = 1;
      d.br = 0xFF / 255.f, d.bg = 0xC0 / 255.f, d.bb = 0x80 / 255.f, d.ba = 1;
      for (int i = 0; i < 14; i++)
        for (int k = 0; k < 4; k++) d.cubic[i][k] = CUBICS[i][k];
      for (PlainTime &t : d.time) t = {1, 0, 0.25f, 1};
      for (int i = 0; i < 9; i++) d.values[i] = VALUES[i];
    }
  }
  int rnd()
  {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  }
  float urnd() { return rnd() / 32768.f; }
  float srnd() { return (2 * rnd() - 32768) / 32768.f; }
  static float clamp01(float k)
  {
    k = k > 0 ? k : 0;
    return k < 1 ? k : 1;
  }
  static unsigned to_byte(float k)
  {
    const int b = (int)(clamp01(k) * 256.f);
    return b > 255 ? 255u : (unsigned)b;
  }
  static float cubic_at(const float *c, float t) { return c[0] + t * (c[1] + t * (c[2] + t * c[3])); }
  // Curve `c` on time `tm` at life fraction f.
  static float curve(const PlainDesc &d, int c, int tm, float f, float r)
  {
    const PlainTime &k = d.time[tm];
    float t = f * k.scale - k.from + r * (k.from - k.to);
    switch (k.mode)
    {
      case 0:
        t -= floorf(t);
        break;
      case 1:
        t = t <= 0 ? 0 : (t >= 1 ? 1 : t);
        break;
      case 2:
      {
        const float n = floorf(t);
        return cubic_at(d.cubic[c], t - n) + n * (cubic_at(d.cubic[c], 1) - cubic_at(d.cubic[c], 0));
      }
      default:
        break;
    }
    return cubic_at(d.cubic[c], t);
  }
  // Scalar s: its value times its curve (curve 5 + s on time 3 + s).
  static float scalar(const PlainDesc &d, int s, float f, float r) { return d.values[s] * curve(d, 5 + s, 3 + s, f, r); }

  void start(PlainPlane &p, const PlainDesc &d, float delay)
  {
    urnd(); // the emitter's third value: a surface point needs two
    const float u2 = urnd(), u3 = urnd();
    const float phi = 6.2831855f * u3, s = 2.f * sqrtf(u2 * (1.f - u2));
    p.x = s * cosf(phi) * radius, p.y = s * sinf(phi) * radius, p.z = (1.f - 2.f * u2) * radius;
    const int k = rnd();
    p.age = -delay;
    p.life = d.life + (2 * k - 32768) / 32768.f * d.lifeVar;
    for (float &r : p.rnd) r = urnd();
    p.startAngle = srnd() * d.startAngleVar;
    p.spinSign = (rnd() & 2) ? 1.f : -1.f;
  }

  // Right and up of the camera: the view-to-world matrix's first two axes.
  int frame(float rx, float ry, float rz, float ux, float uy, float uz)
  {
    for (int i = 0; i < PLANES; i++)
    {
      PlainPlane &p = planes[i];
      const PlainDesc &d = descs[i];
      if (p.life > 0)
      {
        p.age += DT;
        if (!(p.age < p.life))
        {
          const float s = srnd();
          start(p, d, p.life + d.repeatDelay + s * d.repeatDelayVar - p.age);
        }
      }
      else if (p.life == -2)
        start(p, d, srnd() * d.startDelayVar);
    }
    PlainVertex *v = verts.data();
    int n = 0;
    for (int i = 0; i < PLANES; i++)
    {
      const PlainPlane &p = planes[i];
      const PlainDesc &d = descs[i];
      if (!(p.life > 0) || p.age < 0) continue;
      const float f = p.age / p.life;
      const float h = 0.5f * scalar(d, 0, f, p.rnd[0]);
      if (!(h > 0)) continue;
      const float px = p.x + scalar(d, 6, f, p.rnd[8]), py = p.y + scalar(d, 7, f, p.rnd[8]),
                  pz = p.z + scalar(d, 8, f, p.rnd[8]);
      const float cx = tm[0][0] * px + tm[1][0] * py + tm[2][0] * pz + tm[3][0];
      const float cy = tm[0][1] * px + tm[1][1] * py + tm[2][1] * pz + tm[3][1];
      const float cz = tm[0][2] * px + tm[1][2] * py + tm[2][2] * pz + tm[3][2];
      const float b = curve(d, 1, 1, f, p.rnd[2]);
      const float cr = clamp01(d.br * curve(d, 2, 2, f, p.rnd[3])) * b, cg = clamp01(d.bg * curve(d, 3, 2, f, p.rnd[3])) * b,
                  cb = clamp01(d.bb * curve(d, 4, 2, f, p.rnd[3])) * b, ca = clamp01(curve(d, 0, 0, f, p.rnd[1]) * d.ba);
      const uint32_t col = to_byte(ca) << 24 | to_byte(cr) << 16 | to_byte(cg) << 8 | to_byte(cb);
      const float phi = 6.2831855f * (p.startAngle + p.spinSign * scalar(d, 5, f, p.rnd[5]));
      const float c = cosf(phi), s = sinf(phi);
      const float wk = h * scalar(d, 1, f, p.rnd[6]), hk = h * scalar(d, 2, f, p.rnd[7]);
      const float ux_ = wk * (c * rx + s * ux), uy_ = wk * (c * ry + s * uy), uz_ = wk * (c * rz + s * uz);
      const float vx_ = hk * (s * rx - c * ux), vy_ = hk * (s * ry - c * uy), vz_ = hk * (s * rz - c * uz);
      v[0] = {cx - ux_ - vx_, cy - uy_ - vy_, cz - uz_ - vz_, col, 0, 0, 0};
      v[1] = {cx + ux_ - vx_, cy + uy_ - vy_, cz + uz_ - vz_, col, 1, 0, 0};
      v[2] = {cx + ux_ + vx_, cy + uy_ + vy_, cz + uz_ + vz_, col, 1, 1, 0};
      v[3] = {cx - ux_ + vx_, cy - uy_ + vy_, cz - uz_ + vz_, col, 0, 1, 0};
      v += 4, n++;
    }
    return n;
  }
};

inline int plainPlanesLoop(PlainPlanes &f)
{
  const int n = f.frame(1, 0, 0, 0, 1, 0);
  benchmark::DoNotOptimize(f.verts.data());
  benchmark::ClobberMemory();
  return n;
}
} // namespace planesbench
