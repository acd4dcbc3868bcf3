// The trail benchmark's frame written by hand: what a program would do
// without the effect classes. 100 rings of timed points fed one point a
// frame (the newest moved while under a segment time, else a new key point
// with evenly timed fillers on the Bezier curve through the last four),
// moved, aged and cut, then written out as strips of quads with colours
// from four cubics; and 50 lightning arcs spawned into free slots as
// jagged quadratics, faded and written as indexed ribbons. Everything goes
// into plain arrays in memory.
#pragma once

#include <math/color.h>
#include <math/point3.h>

#include <math.h>
#include <stdint.h>
#include <string.h>

#include <vector>

namespace trailbench
{
// Feeds, ages and draws a set of point trails and a pool of arcs, all held in PlainTrails. Each
// plainTrailsFrame() call adds a point to every trail before updating it, respawns and fades the
// arcs, then writes both kinds of geometry. A trail is a ring filled downwards from its newest
// slot, with times on the trail's own clock. Its key slots name the points the curve is built from
// and have to be moved when the ring overwrites them. An arc whose n is zero is a free slot.
constexpr int TRAILS = 100, MAX_POINTS = 60, RING = MAX_POINTS + 1;
constexpr int ARCS = 50, SEGMENTS = 16;
constexpr float DT = 1 / 30.f, LIFE = 2.f, SEG_TIME = LIFE / (MAX_POINTS - 1);
constexpr float ARC_LIFE = 0.5f, ARC_WIDTH = 0.05f, ARC_SEG_LEN = 0.15f, ARC_JAG = 0.3f;

// Where trail i is at time t: circles of their own speed and radius.
inline Point3 trail_input(int i, float t)
{
  const float w = 1 + 0.03f * (float)i, r = 1 + 0.01f * (float)i;
  return {r * cosf(w * t), r * sinf(w * t), 0.1f * (float)i};
}
inline Point3 arc_start(int i)
{
  return {(float)(i % 10), (float)(i / 10), 0};
}
inline Point3 arc_end(int i)
{
  return {(float)(i % 10) + 0.5f, (float)(i / 10) + 2, 0.25f};
}

struct Vtx
{
  Point3 pos;
  uint32_t color;
  float u, v, w;
};

inline unsigned to_byte(float c)
{
  const int b = (int)(256.f * fminf(fmaxf(c, 0.f), 1.f));
  return b > 255 ? 255u : (unsigned)b;
}

inline float sat(float c)
{
  return fminf(fmaxf(c, 0.f), 1.f);
}

struct PlainPoint
{
  // extra is the offset from the centre line to either edge of the strip, so it is half the width.
  Point3 pos, vel, extra;
  float time;
};

struct PlainTrail
{
  PlainPoint p[RING];
  int first = 0, n = 0;
  float now = 0;
  // Ring slots of the last four key points, oldest first; early in a trail several of them name
  // the same slot.
  int key[4] = {};
  // k = 0 is the newest point and n - 1 the oldest. With first = 60, k = 1 wraps to slot 0.
  int at(int k) const { return (first + k) % RING; }

  static Point3 bez(const Point3 &a, const Point3 &b, const Point3 &c, const Point3 &d, float s)
  {
    const float r = 1 - s;
    return a * (r * r * r) + b * (3 * r * r * s) + c * (3 * r * s * s) + d * (s * s * s);
  }
  // The points strictly between ring slots `newer` and `older`.
  void fill(int older, int newer, const PlainPoint &c1, const PlainPoint &c2)
  {
    if (older == newer) return;
    const PlainPoint a = p[older], b = p[newer];
    // s runs from 0 at the older end to 1 at the newer, so the older time has to be the smaller.
    // Slots above newer hold older points, which is why the walk goes upwards.
    const float q = 1.f / (b.time - a.time);
    for (int i = (newer + 1) % RING; i != older; i = (i + 1) % RING)
    {
      const float s = (p[i].time - a.time) * q;
      p[i].pos = bez(a.pos, c1.pos, c2.pos, b.pos, s);
      p[i].vel = bez(a.vel, c1.vel, c2.vel, b.vel, s);
      p[i].extra = a.extra + (b.extra - a.extra) * s;
    }
  }
  void stepBack() { first = first == 0 ? RING - 1 : first - 1; }
  void add(const Point3 &pos, const Point3 &vel, const Point3 &extra)
  {
    if (n == 0)
    {
      p[first] = {pos, vel, extra, now};
      key[0] = key[1] = key[2] = key[3] = first;
      n = 1;
      return;
    }
    // The newest point is still within a segment time of the key before it, so it is overwritten
    // in place and no slot is used.
    if (n != 1 && SEG_TIME >= now - p[key[2]].time)
    {
      p[first] = {pos, vel, extra, now};
      return;
    }
    key[0] = key[1], key[1] = key[2], key[2] = key[3];
    const int k2 = key[2];
    // Only the times are set here; fill() places the points below. A gap of 0.1 s gets two
    // fillers, at 0.034 and 0.068 s.
    for (float t = p[k2].time + SEG_TIME; t < now; t += SEG_TIME)
    {
      stepBack();
      p[first].time = t;
      if (n < RING)
        n++;
      else if (first == key[2] || first == key[1])
        key[0] = key[1] = key[2];
      else if (first == key[0])
        key[0] = key[1];
    }
    stepBack();
    p[first] = {pos, vel, extra, now};
    key[3] = first;
    bool both = true;
    if (n < RING)
      n++;
    else if (first == k2)
    {
      // The new points went all the way round and took the slot of the last key, so no curve can
      // be built; every key falls back to that slot.
      key[0] = key[1] = key[2] = k2;
      return;
    }
    else if (first == key[1])
      key[0] = key[1] = k2, both = false;
    else if (first == key[0])
      key[0] = key[1];
    // The stretch before the last key is filled again because its end tangent was provisional
    // until P3 arrived. Both stretches now use P3 - P1 at P2, which makes the join smooth. When
    // P1's slot was overwritten, only the newest stretch is filled.
    const PlainPoint &P0 = p[key[0]], &P1 = p[key[1]], &P2 = p[key[2]], &P3 = p[first];
    if (both)
      fill(key[1], key[2], {P1.pos + (P2.pos - P0.pos) * 0.25f, P1.vel + (P2.vel - P0.vel) * 0.25f, {}, 0},
           {P2.pos - (P3.pos - P1.pos) * 0.25f, P2.vel - (P3.vel - P1.vel) * 0.25f, {}, 0});
    fill(key[2], first, {P2.pos + (P3.pos - P1.pos) * 0.25f, P2.vel + (P3.vel - P1.vel) * 0.25f, {}, 0},
         {P3.pos - (P3.pos - P2.pos) * 0.25f, P3.vel - (P3.vel - P2.vel) * 0.25f, {}, 0});
  }
  void update(float dt)
  {
    for (int k = 0; k < n; k++) p[at(k)].pos = p[at(k)].pos + p[at(k)].vel * dt;
    if (n <= 0) return;
    now += dt;
    // Even the newest point has outlived LIFE, so the trail empties and its clock restarts; add()
    // resets the keys on the next point.
    if (now - LIFE >= p[first].time)
    {
      first = n = 0, now = 0;
      return;
    }
    if (n > 2)
    {
      // Finds the oldest point still alive and keeps one expired point behind it, so the strip's
      // tail does not shorten by a whole segment at once.
      int k = n - 2;
      while (k >= 0 && !(p[at(k)].time > now - LIFE)) k--;
      n = k >= 0 ? k + 2 : 2;
    }
  }
};

struct PlainArc
{
  Point3 pos[SEGMENTS + 1], dir[SEGMENTS + 1];
  float u[SEGMENTS + 1];
  int n = 0;
  float fade = 0, speed = 0, width = 0;
};

struct PlainTrails
{
  PlainTrail trails[TRAILS];
  PlainArc arcs[ARCS];
  // The colour cubics of every trail, as settings would give them: red,
  // green, blue and alpha rise with age; the colour bytes and brightness.
  float curves[4][4] = {{0, 1, 0, 0}, {0, 1, 0, 0}, {0, 1, 0, 0}, {0, 1, 0, 0}};
  float rgba[4] = {1, 1, 1, 1}, brightness = 1;
  float time = 0;
  uint32_t seed = 12345;
  // A trail of n points makes n - 1 quads, so four vertices for each ring slot are enough.
  std::vector<Vtx> quads = std::vector<Vtx>(4 * TRAILS * RING);
  std::vector<Vtx> arcVerts = std::vector<Vtx>(2 * ARCS * (SEGMENTS + 1));
  std::vector<uint16_t> arcIdx = std::vector<uint16_t>(6 * ARCS * SEGMENTS);

  float srnd()
  {
    seed = seed * 1103515245u + 12345u;
    return (2.f * (float)((seed >> 16) & 0x7FFF) - 32768.f) / 32768.f;
  }
  void spawnArc(PlainArc &a, const Point3 &s, const Point3 &e)
  {
    // The draws are taken in a fixed order, the discarded third included; changing it alters every
    // later arc. The lifetime comes out between 0.4 and 0.6 s.
    const float w = srnd(), l = srnd();
    a.speed = 1 / (ARC_LIFE + 0.1f * l), a.fade = 1, a.width = ARC_WIDTH * (1 + 0.2f * w);
    srnd(); // the scroll offset
    const Point3 chord = e - s, tan{0, 1, 0};
    const float L = chord.length();
    // The chord from arc_start() to arc_end() is about 2.08 long, so 2.08 / 0.15 rounds up to 14
    // segments. The clamp keeps n + 1 points within the arrays.
    int n = (int)ceilf(L / ARC_SEG_LEN);
    n = n < 1 ? 1 : n > SEGMENTS ? SEGMENTS : n;
    const float jag = 4 * ARC_JAG * (L / (float)n);
    Point3 walk{0, 0, 0};
    a.pos[0] = s, a.u[0] = 0;
    for (int i = 1; i <= n; i++)
    {
      const float q = (float)i / (float)n;
      walk.z += srnd(), walk.y += srnd(), walk.x += srnd();
      // A quadratic that leaves s along tan and ends at s + chord. The random walk is weighted by
      // q(1 - q), zero at both ends and 1/4 in the middle, which the factor 4 in jag cancels.
      a.pos[i] = s + tan * q + (chord - tan) * (q * q) + walk * (q * (1 - q) * jag);
      a.u[i] = q * L;
    }
    // Sets the end exactly, without the rounding of the sum above.
    a.pos[n] = e;
    a.n = n + 1;
    a.dir[0] = a.pos[1] - a.pos[0];
    for (int i = 1; i < n; i++) a.dir[i] = a.pos[i + 1] - a.pos[i - 1];
    a.dir[n] = a.pos[n] - a.pos[n - 1];
  }
};

// One frame; the quads and arc triangles written.
inline int plainTrailsFrame(PlainTrails &f)
{
  f.time += DT;
  for (int i = 0; i < TRAILS; i++)
  {
    f.trails[i].add(trail_input(i, f.time), {0, 0.1f, 0}, {0, 0.05f, 0});
    f.trails[i].update(DT);
  }
  for (int i = 0; i < ARCS; i++)
  {
    PlainArc &a = f.arcs[i];
    // An arc that fades out below is not drawn in that frame and its slot is taken again here in
    // the next one.
    if (!a.n) f.spawnArc(a, arc_start(i), arc_end(i));
    a.fade -= DT * a.speed;
    if (!(a.fade > 0)) a.n = 0;
  }

  Vtx *v = f.quads.data();
  int quads = 0;
  float cv[4][4], rgba[4];
  // Local copies cannot alias the vertex writes, so the compiler need not reload them for each
  // point.
  memcpy(cv, f.curves, sizeof(cv));
  memcpy(rgba, f.rgba, sizeof(rgba));
  const float bright = f.brightness;
  for (const PlainTrail &t : f.trails)
  {
    if (t.n < 2) continue;
    // u is spread over the trail's present length while colour goes by age over LIFE. In a trail
    // 0.5 s long a point aged 0.25 s has u = 0.5 but x = 0.125. The kept expired point can pass 1,
    // hence the clamp on u.
    float span = t.now - t.p[t.at(t.n - 1)].time;
    if (!(span > 0) || span > LIFE) span = LIFE;
    Vtx pa{}, pb{};
    for (int k = 0; k < t.n; k++)
    {
      const PlainPoint &p = t.p[t.at(k)];
      const float age = t.now - p.time, x = age / LIFE;
      float u = age / span;
      if (u > 1) u = 1;
      float ch[4];
      for (int j = 0; j < 4; j++) ch[j] = cv[j][0] + x * (cv[j][1] + x * (cv[j][2] + x * cv[j][3]));
      // Each channel is limited before brightness is applied and again in to_byte(); alpha takes
      // no brightness.
      const unsigned r = to_byte(sat(ch[0] * rgba[0]) * bright), g = to_byte(sat(ch[1] * rgba[1]) * bright);
      const unsigned b = to_byte(sat(ch[2] * rgba[2]) * bright), a = to_byte(sat(ch[3] * rgba[3]));
      const uint32_t col = a << 24 | r << 16 | g << 8 | b;
      const Vtx va{p.pos - p.extra, col, u, 1, 0}, vb{p.pos + p.extra, col, u, 0, 0};
      if (k > 0)
      {
        v[0] = pb, v[1] = pa, v[2] = va, v[3] = vb;
        v += 4;
        quads++;
      }
      pa = va, pb = vb;
    }
  }

  const Point3 cam{0, 0, -10};
  Vtx *av = f.arcVerts.data();
  uint16_t *ai = f.arcIdx.data();
  int base = 0, tris = 0;
  for (const PlainArc &a : f.arcs)
  {
    if (a.n < 2) continue;
    // Smoothstep of the fade: 0.5 stays 0.5, while 0.25 gives 0.156 and an alpha byte of 40.
    const float s = (3 - 2 * a.fade) * a.fade * a.fade;
    const uint32_t col = to_byte(s) << 24 | 0xFFFFFFu;
    for (int k = 0; k < a.n; k++)
    {
      const Point3 nrm = a.dir[k] % (a.pos[k] - cam);
      const float l2 = nrm.lengthSq();
      // Only the direction of nrm matters, as its length is divided out. A near-zero one gives no
      // offset, so the ribbon pinches to a line there instead of dividing by zero.
      const Point3 hw = l2 > 1.6e-37f ? nrm * (a.width / sqrtf(l2)) : Point3{0, 0, 0};
      *av++ = {a.pos[k] - hw, col, a.u[k], 1, 0};
      *av++ = {a.pos[k] + hw, col, a.u[k], 0, 0};
    }
    for (int j = 0; j < a.n - 1; j++)
    {
      // base counts the vertices of the arcs already written, two a point. The total is at most
      // 1,700, which fits 16-bit indices.
      const uint16_t b0 = (uint16_t)(base + 2 * j);
      *ai++ = b0, *ai++ = (uint16_t)(b0 + 1), *ai++ = (uint16_t)(b0 + 2);
      *ai++ = (uint16_t)(b0 + 1), *ai++ = (uint16_t)(b0 + 3), *ai++ = (uint16_t)(b0 + 2);
    }
    base += 2 * a.n;
    tris += 2 * (a.n - 1);
  }
  // Arc triangles come in pairs, so halving is exact and arcs are counted in quads like the
  // trails.
  return quads + tris / 2;
}
} // namespace trailbench
