// LeavesPs: loading, swings, ray-traced landing, parameters, cloning and
// drawing.
#include <commonFx/leavesPs.h>

#include "fxQuat.h"
#include "fxHoldings.h"
#include "fxSimCommon.h"

#include <commonFx/effectRayTracer.h>
#include <commonFx/fxBlobReader.h>
#include <commonFx/fxParams.h>
#include <commonFx/stdEmitter.h>

#include <3d/texMgr.h>
#include <gameRes/effectGameRes.h>
#include <gameRes/gameResources.h>
#include <libFx/effectsInterface.h>
#include <libFx/fxClones.h>
#include <memory/memAlloc.h>

#include <limits.h>
#include <math.h>
#include <stddef.h>
#include <string.h>

using namespace fxsim;

namespace
{
const Point3 AXIS_Z{0, 0, 1};

inline FxQuat load_q(const float q[4])
{
  return {q[0], q[1], q[2], q[3]};
}
inline void store_q(float q[4], const FxQuat &v)
{
  q[0] = v.x, q[1] = v.y, q[2] = v.z, q[3] = v.w;
}

// Evaluates a swing at parameter c, 0 at its start and 1 at its end. x and z are linear in c,
// while y has a square term too. The coefficients come from set_path, and c is what the progress
// curve returns, not raw time.
inline Point3 path_at(const LeafSlot &s, float c)
{
  return {s.start.x + s.path[0] * c, s.start.y + s.path[1] * c + s.path[3] * c * c, s.start.z + s.path[2] * c};
}
// Stores displacement d so that y(c) = 2 * d.y * c - d.y * c * c: the drop is steepest at the
// start and levels out at the end. With d.y = -2 the leaf is at -1.5 for c = 0.5 and at -2 for c =
// 1, where the slope is 0.
inline void set_path(LeafSlot &s, const Point3 &d)
{
  s.path[0] = d.x, s.path[1] = 2 * d.y, s.path[2] = d.z, s.path[3] = -d.y;
}
// The leaf's up direction at the end of a swing of displacement d: square to
// the path, whose vertical speed is zero there.
inline Point3 end_tangent_normal(const Point3 &d)
{
  return unit_or_zero(Point3{2 * d.y * d.x, d.x * d.x + d.z * d.z, 2 * d.y * d.z});
}

struct LeavesPsFactory final : BaseEffectFactory
{
  BaseParamScript *createObject() override { return new LeavesPsEffect; }
  void destroyFactory() override {}
  const char *getClassName() override { return "LeavesPs"; }
} leaves_ps_factory;
} // namespace

// Shared by every instance; when it is false, render fills each record through fill_leaf instead
// of four at a time.
bool LeavesPsEffect::batchedRender = true;

bool register_leaves_ps_fx_factory()
{
  return register_effect_factory(&leaves_ps_factory);
}

LeavesPsEffect::LeavesPsEffect() : tm(TMatrix::IDENT)
{
  par.seed = global_seed_draw();
  cubic_identity(par.progress);
}

// Copies the pool as it stands, so the clone carries on with the same leaves in mid-swing but in
// arrays of its own. The ray tracer is only a pointer and stays shared. If there is no draw order
// to copy, its count becomes 0 and render builds a new one when it sorts.
LeavesPsEffect::LeavesPsEffect(const LeavesPsEffect &o)
    : BaseEffectObject(o), par(o.par), lightingPower(o.lightingPower), sunLightPower(o.sunLightPower),
      ambientLightPower(o.ambientLightPower), rayTracer(o.rayTracer), tm(o.tm), tmScale(o.tmScale), colorMult(o.colorMult),
      slots(dup_array(o.slots, o.slotCount)), parts(dup_array(o.parts, o.slotCount)), slotCount(o.slotCount),
      drawOrder(dup_array(o.drawOrder, o.drawOrderCount)), drawOrderCount(drawOrder ? o.drawOrderCount : 0),
      spawnCarry(o.spawnCarry), spawnRate(o.spawnRate)
{
  hold_as_clone(par.seed, emitter, o.emitter, {par.texture});
}

LeavesPsEffect::~LeavesPsEffect()
{
  release_holdings(emitter, {&par.texture});
  freeArrays();
}

LeavesPsEffect *LeavesPsEffect::clone()
{
  return new LeavesPsEffect(*this);
}

int LeavesPsEffect::rnd()
{
  return step_rnd(par.seed);
}

// Leaves the counts at 0 together with the null pointers, so update and render loop over nothing
// until loadParamsData allocates again. The zeroed drawOrderCount also forces a new draw order for
// the next non-empty pool.
void LeavesPsEffect::freeArrays()
{
  if (slots) memfree_default(slots);
  if (parts) memfree_default(parts);
  if (drawOrder) memfree_default(drawOrder);
  slots = nullptr, parts = nullptr, drawOrder = nullptr;
  slotCount = drawOrderCount = 0;
}

// Reads everything into locals first, so a blob that fails at any point leaves the running effect
// as it was. Parameters, light powers and emitter must be read in this order, because the reader
// moves forward through the blob.
bool LeavesPsEffect::loadParamsData(const char *data, int len, BaseParamScriptLoadCB *cb)
{
  FxBlobReader rd(data, len, "LeavesPs");
  if (!FX_BLOB_VERSION(rd, 1)) return false;
  LeavesPsParams p;
  int texRef = -1;
  if (!p.load(rd, texRef)) return false;
  const float lp = rd.readReal(), sp = rd.readReal(), ap = rd.readReal();
  if (!rd.ok()) return false;
  StdParticleEmitter *e = new StdParticleEmitter;
  if (!e->load(rd))
  {
    delete e;
    return false;
  }

  // Everything read: the one reference the load takes, kept only when it
  // is a managed texture; the earlier load's goes first.
  p.texture = take_tex_ref(cb, texRef);
  replace_holdings(emitter, e, {par.texture});
  // Taken before par is overwritten, since the test for a new pool below compares old with new.
  const float oldLife = par.life;
  const int oldCount = par.leafCount;
  par = p;
  lightingPower = lp, sunLightPower = sp, ambientLightPower = ap;
  // From here on fadeIn is no longer a duration but the remaining life above which a leaf is still
  // fading in. With life 10 and a fade of 2 it becomes 8. render gets the duration back as life -
  // fadeIn.
  par.fadeIn = par.life - par.fadeIn;

  // Only these two values shape the pool and its spawn rate. When other parameters change, live
  // leaves are kept and pick up the new values as they are drawn or start their next swing.
  if (par.life != oldLife || par.leafCount != oldCount)
  {
    freeArrays();
    const int n = par.leafCount;
    if (n >= 1)
    {
      slots = (LeafSlot *)memalloc_default(sizeof(LeafSlot) * (size_t)n);
      memset((void *)slots, 0, sizeof(LeafSlot) * (size_t)n);
      // A slot is free while lifeLeft is not positive; spawnLeaf, update and the fill functions
      // all rely on that test.
      for (int i = 0; i < n; i++) slots[i].lifeLeft = -1;
      parts = (StandardFxParticle *)memalloc_default(sizeof(StandardFxParticle) * (size_t)n);
      memset((void *)parts, 0, sizeof(StandardFxParticle) * (size_t)n);
    }
    slotCount = n;
    // The rate replaces a full pool once per lifetime: 100 leaves living 5 seconds give 20 a
    // second. A life of 0 gives no spawning instead of a division by zero.
    spawnRate = par.life != 0 ? n / par.life : 0;
    spawnCarry = 0;
  }
  return true;
}

// Cuts a swing short where it hits something. The ray is cast in world space, while from, target
// and normal are in the effect's own space. Without a tracer or a hit it returns false and leaves
// target, swing_time and normal untouched, so the caller's full swing stands.
bool LeavesPsEffect::traceSwing(const Point3 &from, Point3 &target, float &swing_time, Point3 &normal)
{
  if (!rayTracer) return false;
  const Point3 d = target - from;
  // The ray is the whole displacement, so t is a fraction of the swing: 1 going in, the hit's
  // share coming out.
  float t = 1;
  Point3 wn{0, 1, 0};
  if (!rayTracer->traceRay(tm * from, tm % d, t, &wn)) return false;
  normal = tm.inverse() % wn;
  // The normal keeps whatever scale the inverse matrix gave it. Applying tm again cancels that, so
  // surfaceOffset is a distance along the world normal, whatever the effect's scale.
  target = from + d * t + normal * par.surfaceOffset;
  // A shorter path takes proportionally less time, but not less than minTimeFactor of it. A 2
  // second swing hit at t = 0.25 with a factor of 0.5 lasts 1 second.
  swing_time *= t > par.minTimeFactor ? t : par.minTimeFactor;
  return true;
}

// Starts one leaf in the next free slot, or does nothing when none is left. from is the caller's
// search position and ends one past the slot taken, so a batch of spawns scans the pool once.
void LeavesPsEffect::spawnLeaf(int &from)
{
  // Drawn before the search for a slot, so these three steps of the seed and the emitter call
  // happen even when the pool is full. The order of draws decides what a given seed produces.
  const float u1 = urnd(rnd()), u2 = urnd(rnd()), u3 = urnd(rnd());
  Point3 p, n, v;
  emitter->emitPoint(p, n, v, u3, u2, u1);
  // Slots free up only after the spawns of an update: the first free one
  // lies at or past the one the last spawn took.
  LeafSlot *s = nullptr;
  for (; from < slotCount && !s; from++)
    if (slots[from].lifeLeft <= 0) s = &slots[from];
  if (!s) return;

  s->lifeLeft = par.life;
  s->landed = 0;
  s->size = par.size + par.sizeVar * srnd(rnd());
  // load keeps both atlas sizes at 1 or more and their product within 16 bits, so the modulus is
  // not zero and the frame fits its field.
  s->frame = (int16_t)(rnd() % (par.atlasColumns * par.atlasRows));
  const float theta = rnd() * (6.2831855f / 32768.f);
  s->swingTime = par.swingTime + par.swingTimeVar * srnd(rnd());
  const float fall = par.fall + par.fallVar * srnd(rnd());
  const float dist = par.swingDist + par.swingDistVar * srnd(rnd());
  Point3 target = p + Point3{dist * cosf(theta), -fall, dist * sinf(theta)};
  Point3 hitN;
  // Must come before the path is set: a hit moves target and shortens swingTime, and the path has
  // to end at the moved point.
  if (traceSwing(p, target, s->swingTime, hitN)) s->landed = 1;
  s->start = p;
  const Point3 d = target - p;
  set_path(*s, d);
  s->time = 0;

  // Square to the path's starting direction (d.x, 2 * d.y, d.z), so the leaf begins lying flat
  // along its motion.
  const Point3 tStart = unit_or_zero(Point3{-2 * d.y * d.x, d.x * d.x + d.z * d.z, -2 * d.y * d.z});
  const float phi = rnd() * (3.1415927f / 32768.f);
  // A quaternion holds half the turning angle, so phi over half a circle spins the leaf about its
  // own z axis over a full one.
  const FxQuat spin{0, 0, sinf(phi), cosf(phi)};
  const FxQuat q0 = quat_arc(AXIS_Z, tStart) * spin;
  const Point3 up = s->landed ? unit_or_zero(hitN) : end_tangent_normal(d);
  store_q(s->q0, q0);
  // Adds to q0 the turn that carries its z axis onto the end direction, so the random spin from
  // the start is kept through the swing.
  store_q(s->q1, quat_arc(q0.rotate(AXIS_Z), up) * q0);
}

// Chains a new swing onto a finished one, heading back the way the leaf came so that it rocks from
// side to side. The leaf keeps its slot, life, size and frame.
void LeavesPsEffect::nextSwing(LeafSlot &s)
{
  // The end is taken through the progress curve because that is where the leaf was last drawn; a
  // curve that does not finish at 1 would otherwise make it jump.
  const Point3 e = path_at(s, par.progress.sample(1));
  const Point3 h = unit_or_zero(Point3{s.path[0], 0, s.path[2]});
  const float a = par.swingDeviation * srnd(rnd());
  s.swingTime = par.swingTime + par.swingTimeVar * srnd(rnd());
  const float fall = par.fall + par.fallVar * srnd(rnd());
  const float dist = par.swingDist + par.swingDistVar * srnd(rnd());
  // The old heading reversed, plus a times the horizontal direction at right angles to it. Heading
  // (1, 0, 0) with a = 0.2 gives (-1, 0, -0.2) before scaling to unit length. A swing with no
  // horizontal part yields zero, and the next one drops straight down.
  const Point3 dir = unit_or_zero(Point3{-h.x + a * h.z, 0, -h.z - a * h.x});
  Point3 target = e + Point3{dist * dir.x, -fall, dist * dir.z};
  Point3 hitN;
  if (traceSwing(e, target, s.swingTime, hitN)) s.landed = 1;
  s.start = e;
  const Point3 d = target - e;
  set_path(s, d);
  s.time = 0;
  // The new swing opens with the rotation the last one ended on, so the leaf does not snap.
  const FxQuat q0 = load_q(s.q1);
  const Point3 up = s.landed ? unit_or_zero(hitN) : end_tangent_normal(d);
  store_q(s.q0, q0);
  store_q(s.q1, quat_arc(q0.rotate(AXIS_Z), up) * q0);
}

// Spawns first, then ages every live leaf, so a new leaf already moves by dt in the same call.
// Fractions of a leaf are carried over: a rate of 25 with dt 0.1 gives 2.5, which spawns 2 and
// keeps 0.5.
void LeavesPsEffect::update(float dt)
{
  spawnCarry += dt * spawnRate;
  // Written as a negated comparison so that NaN enters too and resets the credit to 0.
  if (!(spawnCarry < 1e9f)) spawnCarry = spawnCarry >= 1e9f ? 1e9f : 0; // no endless credit
  const float units = spawnCarry >= 1 ? floorf(spawnCarry) : 0;         // a negative rate never spawns
  spawnCarry -= units;
  // Every unit of credit is spent; beyond one attempt per slot the pool is
  // surely full, so the rest is dropped without drawing.
  if (emitter)
  {
    int from = 0;
    // units is compared as a float before the cast, so a huge credit is never converted to int.
    for (int n = units < slotCount ? (int)units : slotCount; n > 0; n--) spawnLeaf(from);
  }
  for (int i = 0; i < slotCount; i++)
  {
    LeafSlot &s = slots[i];
    if (!(s.lifeLeft > 0)) continue;
    s.lifeLeft -= dt;
    if (!(s.lifeLeft > 0)) continue;
    s.time += dt;
    if (s.time >= s.swingTime)
    {
      // Holding time at swingTime keeps a landed leaf at the end of its path until its life runs
      // out. A leaf still in the air starts its next swing at time 0, and any overshoot is
      // dropped.
      s.time = s.swingTime;
      if (!s.landed) nextSwing(s);
    }
  }
}

namespace
{
// What a leaf's record needs besides the slot, gathered once a frame.
struct LeafFill
{
  TMatrix tm;
  TMatrix4 G = TMatrix4::ZERO;
  const CubicCurveSampler *progress;
  float tmScale, life, fadeInStart, fadeInTime, fadeOut, du, dv;
  int cols;
  unsigned rgb;
  bool sorted;
};

// Builds one quad record from a slot; fill_leaves_batched repeats the same arithmetic, so a change
// here is needed there too. For a free slot only the sort key is written, and the other fields
// keep old values.
void fill_leaf(const LeafFill &f, const LeafSlot &s, StandardFxParticle &q)
{
  if (!(s.lifeLeft > 0))
  {
    q.sortKey = 0;
    return;
  }
  // A swing of zero length counts as finished, which avoids dividing by it.
  const float c = f.progress->sample(s.swingTime != 0 ? s.time / s.swingTime : 1.f);
  q.pos = f.tm * path_at(s, c);
  const FxQuat r = quat_nlerp(load_q(s.q0), load_q(s.q1), c);
  const float k = s.size * f.tmScale;
  // Two rotations that blend to zero give no axes, so the quad falls back to lying along x and y.
  if (r.lengthSq() > 0)
    q.xAxis = r.axisX() * k, q.yAxis = r.axisY() * k;
  else
    q.xAxis = Point3{k, 0, 0}, q.yAxis = Point3{0, k, 0};
  q.sortKey = f.sorted ? clip_depth_key(q.pos, f.G) : 1.f;
  const float a = s.lifeLeft;
  float alpha = 1;
  // Fade-in wins where both fades overlap. With life 10 and fadeInStart 8, a leaf with 9 left is
  // halfway through a 2 second fade, and alpha is 0.5.
  if (a > f.fadeInStart)
    alpha = smoothstep01((f.life - a) / f.fadeInTime);
  else if (a < f.fadeOut)
    alpha = smoothstep01(a / f.fadeOut);
  q.color.u = color_byte(alpha) << 24 | f.rgb;
  // Frames run along the rows: with 4 columns, frame 6 is column 2 of row 1.
  q.u = (s.frame % f.cols) * f.du, q.v = (s.frame / f.cols) * f.dv;
  q.dUx = f.du, q.dVx = 0, q.dUy = 0, q.dVy = f.dv;
  q.w = 0;
}

// fill_leaf on four live leaves at a time (the rest one by one). The atlas
// has at most 32768 frames, so every frame index is non-negative and its
// column and row come exactly out of a float division.
FX_AVX2_CLONE void fill_leaves_batched(const LeafFill &f, const LeafSlot *slots, int count, StandardFxParticle *out)
{
  using namespace simd;
  // The loads and stores below address both structs by float offset. These checks pin the sizes
  // and the place of frame only; reordering any other field means changing the offsets by hand.
  static_assert(sizeof(LeafSlot) == 20 * sizeof(float) && sizeof(StandardFxParticle) == 18 * sizeof(float));
  static_assert(offsetof(LeafSlot, frame) == 19 * sizeof(float));
  const Tm4 M(f.tm);
  const Curve4 progress(*f.progress);
  const F4 zero = _mm_setzero_ps(), one = splat(1.f), two = splat(2.f), three = splat(3.f), sign = splat(-0.f);
  const F4 tmScale = splat(f.tmScale), life = splat(f.life), fadeInStart = splat(f.fadeInStart), fadeInTime = splat(f.fadeInTime),
           fadeOut = splat(f.fadeOut), du = splat(f.du), dv = splat(f.dv), cols = splat((float)f.cols);
  const F4 g0 = splat(f.G.m[0][2]), g1 = splat(f.G.m[1][2]), g2 = splat(f.G.m[2][2]), g3 = splat(f.G.m[3][2]);
  const __m128i rgb = _mm_set1_epi32((int)f.rgb), b255 = _mm_set1_epi32(255);
  // The pending leaves' slots and records, kept as addresses: no index
  // arithmetic per group.
  const float *r[4];
  float *o[4];
  int np = 0;
  for (int i = 0; i < count; i++)
  {
    // Free slots are skipped rather than given a lane, so four live leaves make a group however
    // far apart they lie.
    if (!(slots[i].lifeLeft > 0))
    {
      out[i].sortKey = 0;
      continue;
    }
    r[np] = (const float *)&slots[i], o[np++] = (float *)&out[i];
    if (np < 4) continue;
    np = 0;
    F4 sx, sy, sz, p0, p1, p2, p3, lifeLeft, time, swingTime, size, ax, ay, az, aw, bx, by, bz, bw, pad;
    load_rows(r[0], r[1], r[2], r[3], 0, sx, sy, sz, p0);
    load_rows(r[0], r[1], r[2], r[3], 4, p1, p2, p3, lifeLeft);
    load_rows(r[0], r[1], r[2], r[3], 8, time, swingTime, size, ax);

    // Both choices are computed, and the mask discards the lanes that divided by zero.
    const F4 c = progress.at(sel(_mm_cmpneq_ps(swingTime, zero), div(time, swingTime), one));
    const V3 path{add(sx, mul(p0, c)), add(add(sy, mul(p1, c)), mul(mul(p3, c), c)), add(sz, mul(p2, c))};
    const V3 pos = M.point(path);

    F4 key = one;
    if (f.sorted)
    {
      const F4 z = add(add(add(mul(pos.x, g0), mul(pos.y, g1)), mul(pos.z, g2)), g3);
      key = _mm_and_ps(_mm_cmpgt_ps(z, zero), z);
    }

    // A lane is in at most one fade, so one division serves both.
    const F4 a = lifeLeft;
    const F4 in = _mm_cmpgt_ps(a, fadeInStart), fading = _mm_or_ps(in, _mm_cmplt_ps(a, fadeOut));
    const F4 x = div(sel(in, sub(life, a), a), sel(in, fadeInTime, fadeOut));
    const F4 alpha = sel(fading, mul(mul(x, x), sub(three, mul(two, x))), one);
    // color_byte: 255 from 1 up, 0 from 0 down (and NaN), else floor(256 alpha).
    __m128i ab = _mm_cvttps_epi32(mul(alpha, splat(256.f)));
    ab = _mm_castps_si128(sel(_mm_castsi128_ps(_mm_cmpgt_epi32(ab, b255)), _mm_castsi128_ps(b255), _mm_castsi128_ps(ab)));
    ab = _mm_and_si128(_mm_castps_si128(_mm_cmpgt_ps(alpha, zero)), ab);
    // An alpha too large for the integer conversion comes out of it negative, so the test on the
    // float itself puts 255 back.
    ab = _mm_castps_si128(sel(_mm_cmpge_ps(alpha, one), _mm_castsi128_ps(b255), _mm_castsi128_ps(ab)));
    const F4 color = _mm_castsi128_ps(_mm_or_si128(_mm_slli_epi32(ab, 24), rgb));

    // The rotations and the frame last: fewer values live across the rest.
    load_rows(r[0], r[1], r[2], r[3], 12, ay, az, aw, bx);
    load_rows(r[0], r[1], r[2], r[3], 16, by, bz, bw, pad);
    // The frame is the low half of the last word; landed and padding go.
    const F4 frame = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_slli_epi32(_mm_castps_si128(pad), 16), 16));
    const F4 row = _mm_cvtepi32_ps(_mm_cvttps_epi32(div(frame, cols)));
    const F4 u = mul(sub(frame, mul(row, cols)), du), v = mul(row, dv);
    store_rows(o[0], o[1], o[2], o[3], 12, zero, dv, u, v);

    // quat_nlerp, then quat_unit_or_zero.
    const F4 d = add(add(add(mul(ax, bx), mul(ay, by)), mul(az, bz)), mul(aw, bw));
    // A negative dot product means the two quaternions lie on opposite sides, so one is negated to
    // blend along the shorter turn.
    const F4 flip = _mm_and_ps(_mm_cmplt_ps(d, zero), sign);
    ax = _mm_xor_ps(ax, flip), ay = _mm_xor_ps(ay, flip), az = _mm_xor_ps(az, flip), aw = _mm_xor_ps(aw, flip);
    const F4 kc = sub(one, c);
    F4 qx = add(mul(ax, kc), mul(bx, c)), qy = add(mul(ay, kc), mul(by, c)), qz = add(mul(az, kc), mul(bz, c)),
       qw = add(mul(aw, kc), mul(bw, c));
    const F4 l2 = add(add(add(mul(qx, qx), mul(qy, qy)), mul(qz, qz)), mul(qw, qw));
    const F4 has = _mm_cmpgt_ps(l2, zero);
    const F4 inv = div(one, _mm_sqrt_ps(l2));
    // The mask turns the NaN of a zero-length blend into 0, which the turned test below then sends
    // to the fallback axes.
    qx = _mm_and_ps(has, mul(qx, inv)), qy = _mm_and_ps(has, mul(qy, inv)), qz = _mm_and_ps(has, mul(qz, inv)),
    qw = _mm_and_ps(has, mul(qw, inv));
    const F4 n2 = add(add(add(mul(qx, qx), mul(qy, qy)), mul(qz, qz)), mul(qw, qw));
    const F4 turned = _mm_cmpgt_ps(n2, zero);
    const F4 k = mul(size, tmScale);
    const V3 axX{mul(sub(one, mul(two, add(mul(qy, qy), mul(qz, qz)))), k), mul(mul(two, add(mul(qx, qy), mul(qw, qz))), k),
                 mul(mul(two, sub(mul(qx, qz), mul(qw, qy))), k)};
    const V3 axY{mul(mul(two, sub(mul(qx, qy), mul(qw, qz))), k), mul(sub(one, mul(two, add(mul(qx, qx), mul(qz, qz)))), k),
                 mul(mul(two, add(mul(qy, qz), mul(qw, qx))), k)};
    const V3 xAxis = sel(turned, axX, V3{k, zero, zero}), yAxis = sel(turned, axY, V3{zero, k, zero});

    store_rows(o[0], o[1], o[2], o[3], 0, pos.x, pos.y, pos.z, xAxis.x);
    store_rows(o[0], o[1], o[2], o[3], 4, xAxis.y, xAxis.z, yAxis.x, yAxis.y);
    store_rows(o[0], o[1], o[2], o[3], 8, yAxis.z, color, du, zero);
    // w and the sort key, a pair of floats per record.
    const F4 wk01 = _mm_unpacklo_ps(zero, key), wk23 = _mm_unpackhi_ps(zero, key);
    // Two floats are stored per record because the record ends there; a four-float store would run
    // into the next one.
    _mm_storel_pi((__m64 *)(o[0] + 16), wk01), _mm_storeh_pi((__m64 *)(o[1] + 16), wk01);
    _mm_storel_pi((__m64 *)(o[2] + 16), wk23), _mm_storeh_pi((__m64 *)(o[3] + 16), wk23);
  }
  for (int j = 0; j < np; j++) fill_leaf(f, *(const LeafSlot *)r[j], *(StandardFxParticle *)o[j]);
}
struct LeafRun
{
  const LeafFill *f;
  const LeafSlot *slots;
};
// Callback that fills records from to to - 1 just before they are drawn. Slot i always feeds
// record i, so both pointers move by the same amount, and it returns to because the whole range is
// done.
int fill_leaf_run(void *ctx, StandardFxParticle *parts, int from, int to)
{
  const LeafRun &r = *(const LeafRun *)ctx;
  fill_leaves_batched(*r.f, r.slots + from, to - from, parts + from);
  return to;
}
} // namespace

void LeavesPsEffect::render(unsigned render_type)
{
  if (render_type != 2) return;
  const float cs = EffectsInterface::getColorScale();
  const unsigned rgb = color_byte(colorMult.r * cs) << 16 | color_byte(colorMult.g * cs) << 8 | color_byte(colorMult.b * cs);
  const bool sorted = par.sorted;
  TMatrix4 G = TMatrix4::ZERO;
  if (sorted)
  {
    EffectsInterface::getGlobTm(G);
    // Starts from slot order whenever the pool size has changed; otherwise the array is kept from
    // frame to frame.
    if (drawOrderCount != slotCount)
    {
      if (drawOrder) memfree_default(drawOrder);
      drawOrder = slotCount > 0 ? (int *)memalloc_default(sizeof(int) * (size_t)slotCount) : nullptr;
      drawOrderCount = slotCount;
      for (int i = 0; i < slotCount; i++) drawOrder[i] = i;
    }
  }
  const LeafFill f{tm,
                   G,
                   &par.progress,
                   tmScale,
                   par.life,
                   par.fadeIn,
                   par.life - par.fadeIn,
                   par.fadeOut,
                   1.f / par.atlasColumns,
                   1.f / par.atlasRows,
                   par.atlasColumns,
                   rgb,
                   sorted};
  // The widening cast keeps the product from overflowing. An atlas or curve the vector code cannot
  // handle takes the scalar loop instead.
  const bool batched =
      batchedRender && simd::Curve4::batchable(par.progress) && par.atlasColumns * (int64_t)par.atlasRows <= 32768;
  if (batched && !sorted)
  {
    // Unsorted, the records are drawn a run at a time as they are filled.
    EffectsInterface::setStdParticleShader(par.shader);
    EffectsInterface::setStdParticleTexture(par.texture, 0);
    EffectsInterface::setLightingParams(lightingPower, sunLightPower, ambientLightPower);
    LeafRun run{&f, slots};
    EffectsInterface::renderStdFlatParticlesFilled(parts, slotCount, fill_leaf_run, &run);
    return;
  }
  // Sorting needs every leaf's key, so here the whole array is filled before anything is drawn.
  if (batched)
    fill_leaves_batched(f, slots, slotCount, parts);
  else
    for (int i = 0; i < slotCount; i++) fill_leaf(f, slots[i], parts[i]);
  EffectsInterface::setStdParticleShader(par.shader);
  EffectsInterface::setStdParticleTexture(par.texture, 0);
  EffectsInterface::setLightingParams(lightingPower, sunLightPower, ambientLightPower);
  EffectsInterface::renderStdFlatParticles(parts, slotCount, sorted ? drawOrder : nullptr);
}

void LeavesPsEffect::setParam(unsigned id, void *value)
{
  switch (id)
  {
    case FX_PARAM_TM:
      if (!value) break;
      tm = *(const TMatrix *)value;
      // The size factor comes from the first column alone, so leaf quads follow a uniform scale
      // only.
      tmScale = tm.getcol(0).length();
      break;
    case FX_PARAM_EMITTER:
      BaseParticleFxEmitter::attach(emitter, (BaseParticleFxEmitter *)value);
      break;
    case FX_PARAM_EMITTER_TM:
      if (emitter && value) emitter->setParam(FX_PARAM_TM, value);
      break;
    case FX_PARAM_RAY_TRACER:
      // Kept as a plain pointer that the destructor does not release, so the tracer must outlive
      // its use here. Null turns landing off.
      rayTracer = (IEffectRayTracer *)value;
      break;
    case FX_PARAM_COLOR_MULT:
      if (value) colorMult = *(const Color3 *)value;
      break;
    case FX_PARAM_SEED:
      if (value) par.seed = *(const int *)value;
      break;
    default:
      break;
  }
}

void *LeavesPsEffect::getParam(unsigned id, void *value)
{
  switch (id)
  {
    case FX_PARAM_TM:
      if (value) *(TMatrix *)value = tm;
      return nullptr;
    case FX_PARAM_EMITTER:
      return emitter;
    case FX_PARAM_EMITTER_TM:
      return emitter ? emitter->getParam(FX_PARAM_TM, value) : nullptr;
    case FX_PARAM_RAY_TRACER:
      return rayTracer;
    case FX_PARAM_COLOR_MULT:
      if (!value) return nullptr;
      *(Color3 *)value = colorMult;
      return value;
    default:
      return nullptr;
  }
}
