// plainBakedLoop, the peer of the baked-effect frame benchmark: the objects
// of baked_desc() kept as a hand-written player would keep them (four
// tracks, each with its own key times and cursor), advanced
// and interpolated with the textbook tools (linear blends for position,
// scale and colour, spherical linear interpolation for the rotation, as
// glm::mix and glm::slerp compute them), turned into world axes and
// written as four quad vertices and six indices each into memory.
#pragma once

#include <testSupport/bakedFxBlobWriter.h>

#include <math.h>
#include <stdint.h>

#include <vector>

namespace bakedbench
{
enum
{
  OBJECTS = 500,
  KEYS = 64,
};
const float DT = 1.f / 30;
const float KEY_STEP = 0.5f;
// Both loops start over after this much time, so every frame interpolates.
const float LOOP = KEY_STEP * (KEYS - 1);

// 500 world-aligned quads, each with 64 keys on all four tracks spread
// over LOOP seconds, turning about an axis of its own.
inline testsupport::BakedFxBlobDesc baked_desc()
{
  testsupport::BakedFxBlobDesc d;
  for (int o = 0; o < OBJECTS; o++)
  {
    testsupport::BakedObjectDesc ob;
    ob.startTime = 0, ob.endTime = 1e9f;
    const float ax = sinf(o * 0.37f), ay = cosf(o * 0.37f), az = 0.3f;
    const float al = sqrtf(ax * ax + ay * ay + az * az);
    for (int k = 0; k < KEYS; k++)
    {
      const float t = k * KEY_STEP, a = 0.4f * k + o * 0.01f;
      ob.pos.push_back({sinf(a) * 3, cosf(a) * 3, o * 0.01f, t});
      ob.scale.push_back({1 + 0.1f * (k & 3), 1, 1, t});
      const float s = sinf(a / 2) / al;
      ob.rot.push_back({ax * s, ay * s, az * s, cosf(a / 2), t});
      ob.color.push_back({0xFF000000u | (uint32_t)(k * 4) << 16 | (uint32_t)(o & 0xFF), t});
    }
    d.objects.push_back(ob);
  }
  return d;
}

struct PlainVertex
{
  float x, y, z;
  uint32_t color;
  float u, v, w;
};

struct V3
{
  float x, y, z;
};
struct Quat
{
  float x, y, z, w;
};

// Each track keeps its own key times and cursor, as the format has them.
template<class T> struct Track
{
  std::vector<T> keys;
  std::vector<float> times;
  int cursor = 0;

  void add(const T &v, float t) { keys.push_back(v), times.push_back(t); }
  // Advances the cursor to time t; the two keys to blend and the fraction.
  float at(float t, int &k, int &n)
  {
    const int last = (int)times.size() - 1;
    while (cursor < last && t >= times[cursor + 1]) cursor++;
    k = cursor, n = k < last ? k + 1 : k;
    const float d = times[n] - times[k];
    return d > 0 ? (t - times[k]) / d : 0;
  }
};

struct PlainObject
{
  Track<V3> pos, scl;
  Track<Quat> rot;
  Track<uint32_t> color;
};

struct PlainBaked
{
  std::vector<PlainObject> objects;
  std::vector<PlainVertex> out;
  std::vector<uint16_t> outIdx; // two triangles a quad, as ours draws them
  float time = 0;
  float tm[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}; // axes, then position

  PlainBaked()
  {
    const testsupport::BakedFxBlobDesc d = baked_desc();
    for (const testsupport::BakedObjectDesc &o : d.objects)
    {
      PlainObject p;
      for (const auto &k : o.pos) p.pos.add({k.x, k.y, k.z}, k.t);
      for (const auto &k : o.scale) p.scl.add({k.x, k.y, k.z}, k.t);
      for (const auto &k : o.rot) p.rot.add({k.x, k.y, k.z, k.w}, k.t);
      for (const auto &k : o.color) p.color.add(k.c, k.t);
      objects.push_back(std::move(p));
    }
    out.resize(objects.size() * 4);
    outIdx.resize(objects.size() * 6);
  }
};

inline float mix(float a, float b, float f)
{
  return a + f * (b - a);
}

// glm::slerp: the shorter arc, a linear blend when the keys nearly agree.
inline Quat slerp(Quat a, Quat b, float f)
{
  float c = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  if (c < 0) b = {-b.x, -b.y, -b.z, -b.w}, c = -c;
  if (c > 1 - 1.1920929e-7f) return {mix(a.x, b.x, f), mix(a.y, b.y, f), mix(a.z, b.z, f), mix(a.w, b.w, f)};
  const float angle = acosf(c), s = sinf(angle);
  const float ka = sinf((1 - f) * angle) / s, kb = sinf(f * angle) / s;
  return {ka * a.x + kb * b.x, ka * a.y + kb * b.y, ka * a.z + kb * b.z, ka * a.w + kb * b.w};
}

// One frame; the number of quads written.
inline int plainBakedLoop(PlainBaked &e)
{
  e.time += DT;
  if (e.time >= LOOP)
  {
    e.time = 0;
    for (PlainObject &o : e.objects) o.pos.cursor = o.scl.cursor = o.rot.cursor = o.color.cursor = 0;
  }
  const float t = e.time;
  int q = 0;
  for (PlainObject &o : e.objects)
  {
    int k, n;
    float f = o.pos.at(t, k, n);
    const V3 &p0 = o.pos.keys[k], &p1 = o.pos.keys[n];
    const V3 p{mix(p0.x, p1.x, f), mix(p0.y, p1.y, f), mix(p0.z, p1.z, f)};
    f = o.scl.at(t, k, n);
    const V3 &s0 = o.scl.keys[k], &s1 = o.scl.keys[n];
    const V3 s{mix(s0.x, s1.x, f), mix(s0.y, s1.y, f), mix(s0.z, s1.z, f)};
    f = o.color.at(t, k, n);
    const uint32_t c0 = o.color.keys[k], c1 = o.color.keys[n];
    uint32_t col = 0;
    for (int sh = 0; sh < 32; sh += 8)
      col |= (uint32_t)floorf(mix(float((c0 >> sh) & 0xFF), float((c1 >> sh) & 0xFF), f) + 0.5f) << sh;
    f = o.rot.at(t, k, n);
    const Quat r = slerp(o.rot.keys[k], o.rot.keys[n], f);
    const float x = r.x, y = r.y, z = r.z, w = r.w;
    const V3 X{(1 - 2 * (y * y + z * z)) * s.x, 2 * (x * y + z * w) * s.x, 2 * (x * z - y * w) * s.x};
    const V3 Y{2 * (x * y - z * w) * s.y, (1 - 2 * (x * x + z * z)) * s.y, 2 * (y * z + x * w) * s.y};
    const float *m = e.tm;
    const V3 P{m[0] * p.x + m[3] * p.y + m[6] * p.z + m[9], m[1] * p.x + m[4] * p.y + m[7] * p.z + m[10],
               m[2] * p.x + m[5] * p.y + m[8] * p.z + m[11]};
    const V3 hx{(m[0] * X.x + m[3] * X.y + m[6] * X.z) / 2, (m[1] * X.x + m[4] * X.y + m[7] * X.z) / 2,
                (m[2] * X.x + m[5] * X.y + m[8] * X.z) / 2};
    const V3 hy{(m[0] * Y.x + m[3] * Y.y + m[6] * Y.z) / 2, (m[1] * Y.x + m[4] * Y.y + m[7] * Y.z) / 2,
                (m[2] * Y.x + m[5] * Y.y + m[8] * Y.z) / 2};
    PlainVertex *v = &e.out[q * 4];
    v[0] = {P.x - hx.x + hy.x, P.y - hx.y + hy.y, P.z - hx.z + hy.z, col, 0, 0, 0};
    v[1] = {P.x + hx.x + hy.x, P.y + hx.y + hy.y, P.z + hx.z + hy.z, col, 1, 0, 0};
    v[2] = {P.x - hx.x - hy.x, P.y - hx.y - hy.y, P.z - hx.z - hy.z, col, 0, 1, 0};
    v[3] = {P.x + hx.x - hy.x, P.y + hx.y - hy.y, P.z + hx.z - hy.z, col, 1, 1, 0};
    uint16_t *ix = &e.outIdx[q * 6];
    const uint16_t b = uint16_t(q * 4);
    ix[0] = b, ix[1] = b + 1, ix[2] = b + 2, ix[3] = b + 1, ix[4] = b + 3, ix[5] = b + 2;
    q++;
  }
  return q;
}
} // namespace bakedbench
