// plainInsectsLoop, the peer of the insects frame benchmark: the frame of
// insects_desc() and drops_desc() written by hand as plain loops. Insects
// fly cubic Hermite segments to targets in the same volumetric sphere with
// the same generator; drops are refilled into the free slots of their pool,
// traced against the floor y = 0, aged, splashed (orientation from the
// surface normal as a quaternion) and drawn as velocity streaks, splashes
// with their curves, and camera-facing insect quads at their placement,
// four vertices each, into memory.
#pragma once

#include <testSupport/bloodPsBlobWriter.h>
#include <testSupport/insectsPsBlobWriter.h>

#include <benchmark/benchmark.h>

#include <math.h>
#include <stdint.h>

#include <vector>

namespace insectsbench
{
// Simulates fixed pools of insects, drops and splashes and writes one quad for each live element
// into a vertex array. The PlainInsects constructor gives every insect its first segment; after
// that each plainInsectsLoop() call runs frame(), which moves the insects, refills the free drops,
// turns floor hits into splashes, ages both pools and then draws. A drop or splash slot is in use
// while its life is above zero. Insects and drops draw from separate generator states, so the
// order of step() calls within each state decides the motion.
enum
{
  INSECTS = 10000,
  DROPS = 2000,
  SPLASHES = 500,
};
const float DT = 1.f / 30;

inline testsupport::InsectsPsBlobDesc insects_desc()
{
  testsupport::InsectsPsBlobDesc d;
  d.insectCount = INSECTS;
  d.flySpeed = 2, d.flySpeedVar = 0.5f, d.insectSize = 0.05f, d.insectSizeVar = 0.01f;
  d.emitterRadius = 3, d.emitterVolume = true;
  d.baseColor = 0xFFC0A080u;
  return d;
}

// Drops from (0, 3, 0) thrown up at about 2 units/s onto the floor; splashes
// fade and grow over their two seconds, in a 4 x 2 grid.
inline testsupport::BloodPsBlobDesc drops_desc()
{
  testsupport::BloodPsBlobDesc d;
  d.dropCount = DROPS, d.splashCount = SPLASHES;
  d.framesX = 4, d.framesY = 2;
  d.gravity = 10, d.fallHeight = 5, d.speed = 2, d.speedSpread = 0.5f, d.spread = 1;
  d.dropLength = 0.05f, d.dropWidth = 0.01f, d.dropColor = 0xFF800000u;
  d.splashSize = 0.2f, d.splashOffset = 0.01f, d.splashLife = 2, d.splashLifeSpread = 0.5f, d.splashColor = 0xFFA00000u;
  d.spawnRate = 1, d.maxSurfaceAngle = 30;
  // Curves 2 to 5 fall as 1 - t, curve 6 grows as 0.5 + 0.5t, and 0 and 1 stay at 1. The Cubic
  // members of PlainInsects hold the same shapes, so a change on one side needs the same change on
  // the other to keep the workloads alike.
  d.curve = [](testsupport::FxBlobWriter &w, int i)
  {
    if (i == 6)
      w.cubic(0.5f, 0.5f, 0, 0);
    else if (i >= 2)
      w.cubic(1, -1, 0, 0);
    else
      w.constant(1);
  };
  return d;
}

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
struct V3
{
  float x, y, z;
  V3 operator+(const V3 &a) const { return {x + a.x, y + a.y, z + a.z}; }
  V3 operator-(const V3 &a) const { return {x - a.x, y - a.y, z - a.z}; }
  V3 operator*(float k) const { return {x * k, y * k, z * k}; }
  float dot(const V3 &a) const { return x * a.x + y * a.y + z * a.z; }
  V3 cross(const V3 &a) const { return {y * a.z - z * a.y, z * a.x - x * a.z, x * a.y - y * a.x}; }
  V3 unit() const
  {
    const float l2 = dot(*this);
    return l2 > 1.5999999e-37f ? *this * (1.f / sqrtf(l2)) : V3{0, 0, 0};
  }
};

struct PlainInsect
{
  // Coefficients of the path in seconds since the segment began, highest power first. size is half
  // the side of the drawn quad.
  V3 k3, k2, k1, k0;
  float t, duration, size;
  V3 pos(float s) const { return ((k3 * s + k2) * s + k1) * s + k0; }
  V3 vel(float s) const { return k3 * (3 * s * s) + k2 * (2 * s) + k1; }
};
struct PlainDrop
{
  V3 origin, velocity;
  // accelY is half the acceleration, so the velocity at age a is velocity + 2 * accelY * a. A
  // normal left at zero means the drop meets no floor and makes no splash.
  float accelY, age, life, hitTime;
  V3 normal;
};
struct PlainSplash
{
  V3 pos;
  float age, life;
  V3 u, v;
  bool reported;
};

struct PlainInsects
{
  std::vector<PlainInsect> insects = std::vector<PlainInsect>(INSECTS);
  // A life of -1 marks every slot free, so the first refill() fills the whole drop pool.
  std::vector<PlainDrop> drops = std::vector<PlainDrop>(DROPS, PlainDrop{{}, {}, 0, 0, -1, 0, {}});
  std::vector<PlainSplash> splashes = std::vector<PlainSplash>(SPLASHES, PlainSplash{{}, 0, -1, {}, {}, false});
  // Room for all three pools at their fullest, 12,500 quads, which lets frame() append without
  // counting against the size.
  std::vector<PlainVertex> verts = std::vector<PlainVertex>(4 * (INSECTS + DROPS + SPLASHES));
  uint32_t insectSeed = 1, dropSeed = 1;
  // The settings as data, as a loop for a loaded effect reads them.
  float flySpeed = 2, flySpeedVar = 0.5f, insectSize = 0.05f, insectSizeVar = 0.01f, radius = 3;
  uint32_t insectColor = 0xFFC0A080u;
  float gravity = 10, fallHeight = 5, speed = 2, speedSpread = 0.5f, spread = 1, splashLead = 0;
  float dropLength = 0.05f, dropWidth = 0.01f, splashSize = 0.2f, splashOffset = 0.01f, splashLife = 2, splashLifeSpread = 0.5f;
  float cosMaxAngle = cosf(30 * 0.017453292f);
  float dropR = 0x80 / 255.f, splashR = 0xA0 / 255.f, splashG = 0, splashB = 0, splashA = 1;
  Cubic dropLengthC{1, 0, 0, 0}, dropWidthC{1, 0, 0, 0}, splashSizeC{0.5f, 0.5f, 0, 0};
  Cubic redC{1, -1, 0, 0}, greenC{1, -1, 0, 0}, blueC{1, -1, 0, 0}, alphaC{1, -1, 0, 0};
  int framesX = 4, framesY = 2;
  V3 spawnPos{0, 3, 0}, spawnDir{0, 1, 0};
  // The swarm's placement, columns x, y, z and translation, and its scale.
  V3 place[4] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};
  float placeScale = 1;

  // The state wraps modulo 2^32 and bits 16 to 30 are returned, 0 to 32767. From seed 1 the state
  // becomes 1103527590 and the draw is 16838.
  static int step(uint32_t &s)
  {
    s = s * 1103515245u + 12345u;
    return (s >> 16) & 0x7FFF;
  }
  static float urnd(int r) { return r / 32768.f; }
  static float srnd(int r) { return (2 * r - 32768) / 32768.f; }
  // The negated test sends NaN to 0. For c just under 1 the sum 1 + c can round to 2 and give 256,
  // hence the last clamp. 0x80 / 255 scales to 128.5 and comes back as 0x80.
  static unsigned to_byte(float c)
  {
    if (c >= 1) return 255;
    if (!(c > 0)) return 0;
    const int b = (int)(((1.f + c) - 1.f) * 256.f);
    return b > 255 ? 255u : (unsigned)b;
  }
  static float clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

  // b picks the height 1 - 2b on a unit sphere and s is the circle's radius there: b = 0.5 gives
  // height 0 and s = 1. The distance goes by sqrtf(a), so a quarter of the draws fall within half
  // the radius.
  V3 target()
  {
    const float a = urnd(step(insectSeed)), b = urnd(step(insectSeed)), c = urnd(step(insectSeed));
    const float phi = 6.2831855f * c, s = 2.f * sqrtf(b * (1.f - b));
    return V3{s * cosf(phi), s * sinf(phi), 1.f - 2.f * b} * (radius * sqrtf(a));
  }
  V3 arrival()
  {
    const int r1 = step(insectSeed);
    const float u = urnd(step(insectSeed)), v = srnd(step(insectSeed));
    const float phi = 6.2831855f * (r1 / 32768.f), s = 2.f * sqrtf(u * (1.f - u));
    return V3{s * cosf(phi), s * sinf(phi), 1.f - 2.f * u} * (flySpeed + flySpeedVar * v);
  }
  void segment(PlainInsect &s)
  {
    // The end of the old curve is read before its coefficients are overwritten; starting from that
    // position and velocity keeps the flight free of jumps and kinks.
    const V3 p0 = s.pos(s.duration), v0 = s.vel(s.duration), p1 = target(), v1 = arrival();
    const V3 d = p1 - p0;
    const float D = sqrtf(d.dot(d)), v2 = v1.dot(v1);
    // Distance over arrival speed: 4 units at 2 units/s take 2 s. A near-zero speed is replaced by
    // 0.001 so the division stays finite.
    const float T = v2 >= 1e-6f ? D / sqrtf(v2) : D / 0.001f;
    s.t = 0;
    // Also true for NaN. The insect then rests at p0 for a millisecond, and the next frame picks
    // another target.
    if (!(T >= 1e-6f))
    {
      s.k0 = p0, s.k1 = s.k2 = s.k3 = {0, 0, 0}, s.duration = 1e-3f;
      return;
    }
    s.k0 = p0, s.k1 = v0;
    // With these two coefficients the curve reaches p0 + d at s = T, with velocity v1.
    s.k2 = d * (3 / (T * T)) - (v0 * 2 + v1) * (1 / T);
    s.k3 = d * (-2 / (T * T * T)) + (v0 + v1) * (1 / (T * T));
    s.duration = T;
  }

  // Time to end h below the start with upward speed vy, the later root of h + vy t - g t^2 / 2 =
  // 0. For vy = 2, h = 3, g = 10 it is (sqrt(64) + 2) / 10 = 1 s. Without gravity or a real root
  // it falls back to h / |vy|, or 0 at rest.
  static float flight(float vy, float h, float g)
  {
    if (g != 0)
    {
      const float d = vy * vy + 2 * h * g;
      if (d >= 0) return (sqrtf(d) + vy) / g;
    }
    return vy != 0 ? h / fabsf(vy) : 0;
  }
  static V3 drop_pos(const PlainDrop &d, float a) { return d.origin + (d.velocity + V3{0, d.accelY * a, 0}) * a; }

  void refill()
  {
    for (PlainDrop &d : drops)
    {
      if (d.life > 0) continue;
      const int r1 = step(dropSeed), r2 = step(dropSeed), r3 = step(dropSeed), r4 = step(dropSeed);
      const V3 v = spawnDir * (speed + speedSpread * srnd(r4)) + V3{srnd(r3), srnd(r2), srnd(r1)} * spread;
      d.origin = spawnPos, d.velocity = v, d.accelY = -0.5f * gravity, d.age = 0, d.normal = {0, 0, 0};
      float T = flight(v.y, fallHeight, gravity);
      d.life = T;
      // The trace follows the straight line from the spawn point to where the drop would be after
      // the full fall, not the arc itself.
      const V3 dir = T == 0 ? V3{0, 0, 0} : V3{v.x * T, v.y * T - 0.5f * gravity * T * T, v.z * T}.unit();
      // The floor y = 0 within twice the fall.
      const float dist = dir.y < 0 ? -spawnPos.y / dir.y : -1;
      if (dist >= 0 && dist <= 2 * fallHeight)
      {
        T = flight(v.y, dist, gravity);
        d.life = T;
        d.normal = {0, 1, 0};
        // Solves for the launch velocity that puts the drop at dir * dist exactly at time T.
        // Straight down with dist = 3 and T = 1 this is -3 + 5 = 2, the upward speed it was thrown
        // with.
        if (T > 0.001f) d.velocity = (dir * dist) * (1 / T) - V3{0, d.accelY * T, 0};
      }
      d.hitTime = d.life - splashLead;
    }
  }

  // from carries over between the calls of one frame, so the search for a free slot resumes where
  // it stopped. With no slot left it returns before drawing random numbers.
  void splash(const PlainDrop &d, size_t &from)
  {
    while (from < splashes.size() && splashes[from].life > 0) from++;
    if (from >= splashes.size()) return;
    PlainSplash &s = splashes[from];
    const int r1 = step(dropSeed), r2 = step(dropSeed);
    s.pos = drop_pos(d, d.life) + d.normal * splashOffset;
    s.age = 0, s.life = splashLife + splashLifeSpread * srnd(r1), s.reported = false;
    const V3 n = d.normal.unit();
    float qx = 0, qy = 1, qw = 0;
    // Builds the quaternion turning the z axis onto n; for n = (0, 1, 0) it is x = -0.707, w =
    // 0.707. Near n.z = -1 the divisor k would vanish, so a half turn about y is used instead.
    if (n.z >= -0.9999f)
    {
      const float k2 = 2 * (1 + n.z), k = sqrtf(k2);
      qx = -n.y / k, qy = n.x / k, qw = k / 2;
    }
    // a is the half angle of a random spin about the normal, 0 to just under pi, which covers a
    // full turn. u and v become the splash's half-extents in the surface plane.
    const float a = r2 * 9.58738e-05f, ca = cosf(a), sa = sinf(a);
    const float x = qx * ca + qy * sa, y = qy * ca - qx * sa, z = qw * sa, w = qw * ca;
    s.u = V3{2 * (w * w + x * x) - 1, 2 * (x * y + w * z), 2 * (x * z - w * y)} * splashSize;
    s.v = V3{2 * (x * y - w * z), 2 * (w * w + y * y) - 1, 2 * (y * z + w * x)} * splashSize;
  }

  // x and y are half-extents and the corners run round the perimeter, with u growing along x and v
  // along y.
  static void quad(PlainVertex *q, const V3 &c, const V3 &x, const V3 &y, uint32_t col, float u, float v, float du, float dv)
  {
    const V3 a = c - x - y, b = c + x - y, cc = c + x + y, d = c - x + y;
    q[0] = {a.x, a.y, a.z, col, u, v, 0};
    q[1] = {b.x, b.y, b.z, col, u + du, v, 0};
    q[2] = {cc.x, cc.y, cc.z, col, u + du, v + dv, 0};
    q[3] = {d.x, d.y, d.z, col, u, v + dv, 0};
  }

  // Camera right, up and position.
  int frame(const V3 &R, const V3 &U, const V3 &cam)
  {
    for (PlainInsect &s : insects)
    {
      s.t += DT;
      if (s.t >= s.duration) segment(s);
    }
    // Runs before the ageing loop, so slots freed last frame are filled again and the new drops
    // age in this frame too.
    refill();
    size_t freeSplash = 0;
    for (PlainDrop &d : drops)
    {
      if (!(d.life > 0)) continue;
      const float a1 = d.age + DT;
      // The interval is half-open, so one hit cannot count in two frames. The floor's normal has y
      // = 1, above the limit cos 30 = 0.866.
      if (d.age <= d.hitTime && d.hitTime < a1 && d.normal.dot(d.normal) != 0 && fabsf(d.normal.y) >= cosMaxAngle)
        splash(d, freeSplash);
      d.age = a1;
      if (a1 >= d.life) d.life = -1;
    }
    for (PlainSplash &s : splashes)
      if (s.life > 0 && (s.age += DT) >= s.life) s.life = -1, s.reported = false;

    PlainVertex *v = verts.data();
    int n = 0;
    const float fu = 1.f / framesX, fv = 1.f / framesY;
    const int frames = framesX * framesY;
    const uint32_t dropCol = 0xFF000000u | to_byte(dropR) << 16;
    for (const PlainDrop &d : drops)
    {
      if (!(d.life > 0)) continue;
      const float t = d.age / d.life;
      const V3 p = drop_pos(d, d.age), u = d.velocity + V3{0, 2 * d.accelY * d.age, 0};
      // The quad is centred at p + along, so the streak starts at the drop and reaches 2 * along
      // ahead; at 2 units/s that is 0.2 units.
      const V3 along = u * (dropLength * dropLengthC.at(t));
      const V3 side = (p - cam).cross(u).unit() * (dropWidth * dropWidthC.at(t));
      quad(v, p + along, side, along, dropCol, 0, 0, fu, fv);
      v += 4, n++;
    }
    for (const PlainSplash &s : splashes)
    {
      if (!(s.life > 0)) continue;
      const float t = s.age / s.life;
      const float r = clamp01(splashR * redC.at(t)), g = clamp01(splashG * greenC.at(t)), b = clamp01(splashB * blueC.at(t)),
                  a = clamp01(splashA * alphaC.at(t)), k = splashSizeC.at(t);
      const uint32_t col = to_byte(a) << 24 | to_byte(r) << 16 | to_byte(g) << 8 | to_byte(b);
      // Frame 0 is the drops' picture, so splashes play 1 to 7. At t = 0.5 this gives 3 + 1 = 4,
      // column 0 of row 1.
      const int f = (int)floorf(t * (frames - 1)) + 1;
      quad(v, s.pos, s.u * k, s.v * k, col, (f % framesX) * fu, (f / framesX) * fv, fu, fv);
      v += 4, n++;
    }
    for (const PlainInsect &s : insects)
    {
      const float h = placeScale * s.size;
      const V3 p = s.pos(s.t);
      // The up axis is negated so that v = 0 lies on the quad's upper edge.
      quad(v, place[0] * p.x + place[1] * p.y + place[2] * p.z + place[3], R * h, U * -h, insectColor, 0, 0, 1, 1);
      v += 4, n++;
    }
    return n;
  }

  PlainInsects()
  {
    for (PlainInsect &s : insects)
    {
      s.size = insectSize + insectSizeVar * srnd(step(insectSeed));
      // A zero duration makes segment() read k0 and k1 as the end of a previous flight, which
      // gives the first one its start.
      s.k0 = target(), s.k1 = arrival(), s.k2 = s.k3 = {0, 0, 0}, s.t = s.duration = 0;
      segment(s);
    }
  }
};

inline int plainInsectsLoop(PlainInsects &f)
{
  const int n = f.frame({1, 0, 0}, {0, 1, 0}, {0, 0, -10});
  // Makes the compiler treat the vertices as read, so it cannot drop the writes being timed.
  benchmark::DoNotOptimize(f.verts.data());
  benchmark::ClobberMemory();
  return n;
}
} // namespace insectsbench
