// RainPs: loading, drops and splashes, parameters, cloning and drawing.
#include <commonFx/rainPs.h>

#include "fxQuat.h"
#include "fxHoldings.h"
#include "fxSimCommon.h"

#include <commonFx/effectRayTracer.h>
#include <commonFx/fxBlobReader.h>
#include <commonFx/fxParams.h>
#include <commonFx/stdEmitter.h>

#include <3d/texMgr.h>
#include <gameRes/effectGameRes.h>
#include <kernel/log.h>
#include <libFx/effectsInterface.h>
#include <libFx/fxClones.h>
#include <memory/memAlloc.h>

#include <limits.h>
#include <math.h>
#include <string.h>

using namespace fxsim;

namespace
{
// Simulates rain from two fixed pools, falling drops and the splashes they leave, and turns both
// into flat particle records. Loading sizes the pools and their free-index stacks; update spawns
// drops from the emitter, ages them, starts a splash where a drop's life ends and ages the
// splashes; render rebuilds the records from that state. A drop's position is a closed formula of
// its age, so the frame length does not bend its path. Drops are kept in the effect's local space
// and splashes in world space, so a later change of tm moves falling drops but not splashes
// already started.
const Point3 AXIS_Z{0, 0, 1};
// Below this the velocity has no vertical part worth clipping against.
const float FLAT_DIR = 1.1920929e-7f;
// A splash of no positive duration ends at its next update.
const float INSTANT_PHASE_SPEED = 1e30f;

// halfAcc already contains the half of the acceleration, so the matching velocity at age t is vel
// + halfAcc * 2t, which is what the streak code uses.
inline Point3 drop_pos(const RainDrop &d, float t)
{
  return d.start + d.vel * t + d.halfAcc * (t * t);
}

// Fills the stack with all n indices free. For n = 3 it holds 2, 1, 0 with count 3, and a pop
// reads idx[--count], giving 0, then 1, then 2.
void stack_alloc(RainFreeStack &s, int n)
{
  s.idx = n > 0 ? (int *)memalloc_default(sizeof(int) * (size_t)n) : nullptr;
  s.cap = n;
  // Highest first: index 0 is taken first.
  for (int i = 0; i < n; i++) s.idx[i] = n - 1 - i;
  s.count = n;
}
// If there is no array to copy, capacity and count become 0 too, so a later push or pop finds an
// empty stack and not a null array with a size.
void stack_copy(RainFreeStack &dst, const RainFreeStack &src)
{
  dst.idx = dup_array(src.idx, src.cap);
  dst.cap = dst.idx ? src.cap : 0;
  dst.count = dst.idx ? src.count : 0;
}
void stack_free(RainFreeStack &s)
{
  if (s.idx) memfree_default(s.idx);
  s = RainFreeStack();
}
// The capacity test keeps an index pushed onto a full or empty-sized stack from writing past the
// array.
inline void push(RainFreeStack &s, int i)
{
  if (s.count < s.cap) s.idx[s.count++] = i;
}

inline void whole_texture(StandardFxParticle &q)
{
  q.u = q.v = 0, q.dUx = 1, q.dVx = 0, q.dUy = 0, q.dVy = 1;
}

// The single static factory; it owns nothing, so destroyFactory is empty.
struct RainPsFactory final : BaseEffectFactory
{
  BaseParamScript *createObject() override { return new RainPsEffect; }
  void destroyFactory() override {}
  const char *getClassName() override { return "RainPs"; }
} rain_ps_factory;
} // namespace

// Switch shared by all RainPs effects between filling records in runs while drawing and filling
// them all first. Both ways put live drops before live splashes, each in pool order.
bool RainPsEffect::batchedRender = true;

bool register_rain_ps_fx_factory()
{
  return register_effect_factory(&rain_ps_factory);
}

// Time to fall h below the start, for upward speed v and downward pull g: the later root of g/2
// t^2 - v t - h = 0. With v = -10, g = 10, h = 15 the root term is sqrt(400) = 20 and the life
// (−10 + 20) / 10 = 1. Without gravity it is distance over speed, and 0 when nothing moves.
float RainPsEffect::drop_life(float v, float g, float h)
{
  const float disc = v * v + 2 * g * h;
  if (g != 0 && disc >= 0) return (v + sqrtf(disc)) / g;
  return v != 0 ? h / fabsf(v) : 0.f;
}

// The drawn seed serves until a blob is loaded, which brings its own.
RainPsEffect::RainPsEffect() : tm(TMatrix::IDENT)
{
  par.seed = global_seed_draw();
}

// Copies the pools and free stacks as well as the parameters, so the clone goes on from the same
// drops and splashes in arrays of its own. The ray tracer pointer is shared, not owned. Array
// lengths are taken from o, so they do not depend on the order in which members are initialised.
RainPsEffect::RainPsEffect(const RainPsEffect &o)
    : BaseEffectObject(o), par(o.par), lightingPower(o.lightingPower), sunLightPower(o.sunLightPower),
      ambientLightPower(o.ambientLightPower), rayTracer(o.rayTracer), tm(o.tm), tmScale(o.tmScale),
      drops(dup_array(o.drops, o.dropCount)), splashes(dup_array(o.splashes, o.splashCount)),
      parts(dup_array(o.parts, o.dropCount + o.splashCount)), dropCount(o.dropCount), splashCount(o.splashCount),
      dropLife(o.dropLife), spawnCarry(o.spawnCarry), spawnRate(o.spawnRate), spawnRateMult(o.spawnRateMult),
      drawnCount(o.drawnCount)
{
  stack_copy(freeDrops, o.freeDrops);
  stack_copy(freeSplashes, o.freeSplashes);
  hold_as_clone(par.seed, emitter, o.emitter, {par.shader.texture});
}

RainPsEffect::~RainPsEffect()
{
  release_holdings(emitter, {&par.shader.texture});
  freeArrays();
}

RainPsEffect *RainPsEffect::clone()
{
  return new RainPsEffect(*this);
}

int RainPsEffect::rnd()
{
  return step_rnd(par.seed);
}

// Leaves null pointers and zero counts, so update and render find nothing to walk and a second
// call frees nothing twice.
void RainPsEffect::freeArrays()
{
  if (drops) memfree_default(drops);
  if (splashes) memfree_default(splashes);
  if (parts) memfree_default(parts);
  drops = nullptr, splashes = nullptr, parts = nullptr;
  dropCount = splashCount = drawnCount = 0;
  stack_free(freeDrops);
  stack_free(freeSplashes);
}

// Everything is read into locals first, so a blob that fails leaves the running effect as it was.
// A successful reload keeps live drops and splashes unless the pool sizes or the fall time
// changed.
bool RainPsEffect::loadParamsData(const char *data, int len, BaseParamScriptLoadCB *cb)
{
  FxBlobReader rd(data, len, "RainPs");
  if (!FX_BLOB_VERSION(rd, 1)) return false;
  RainPsParams p;
  if (!p.load(rd, cb)) return false;
  StdParticleEmitter *e = new StdParticleEmitter;
  if (!e->load(rd))
  {
    // The parameters loaded completely, so p already holds a texture reference that has to be
    // given back along with the new emitter.
    delete e;
    drop_textures({p.shader.texture});
    return false;
  }

  // This must come before par is overwritten, since it needs the old texture still stored there.
  replace_holdings(emitter, e, {par.shader.texture});
  par = p;
  lightingPower = par.shader.lightingPower, sunLightPower = par.shader.sunLightPower,
  ambientLightPower = par.shader.ambientLightPower;

  const float life = drop_life(par.velocity.y, par.gravity, par.fallHeight);
  // The free stacks and the spawn rate are derived from these three values, so a change in one
  // rebuilds them all together.
  if (par.dropCount != dropCount || par.splashCount != splashCount || life != dropLife)
  {
    freeArrays();
    const int nd = par.dropCount, ns = par.splashCount;
    if (nd > 0)
    {
      drops = (RainDrop *)memalloc_default(sizeof(RainDrop) * (size_t)nd);
      // Zeroed memory is a valid empty pool: life 0 marks a drop as dead, and phaseSpeed 0 marks a
      // splash as free.
      memset((void *)drops, 0, sizeof(RainDrop) * (size_t)nd);
    }
    if (ns > 0)
    {
      splashes = (RainSplash *)memalloc_default(sizeof(RainSplash) * (size_t)ns);
      memset((void *)splashes, 0, sizeof(RainSplash) * (size_t)ns);
    }
    stack_alloc(freeDrops, nd);
    stack_alloc(freeSplashes, ns);
    if (nd + ns > 0)
    {
      parts = (StandardFxParticle *)memalloc_default(sizeof(StandardFxParticle) * (size_t)(nd + ns));
      memset((void *)parts, 0, sizeof(StandardFxParticle) * (size_t)(nd + ns));
      for (int i = 0; i < nd + ns; i++) parts[i].sortKey = 1;
    }
    dropCount = nd, splashCount = ns;
    dropLife = life;
    // The rate that keeps the pool just full: 600 drops living 2 seconds need 300 a second. A zero
    // life gives rate 0 instead of a division by zero.
    spawnRate = life != 0 ? nd / life : 0;
    spawnCarry = 0;
  }
  if (par.shader.sorted)
  {
    par.shader.sorted = false;
    logerr("sorted particles not implemented");
  }
  return true;
}

// Needs an emitter and at least one free index; update checks both before calling.
void RainPsEffect::spawnDrop()
{
  // The random numbers are drawn in separate declarations because C++ leaves the order of function
  // arguments open, and the sequence for a given seed must not depend on it.
  const float u1 = urnd(rnd()), u2 = urnd(rnd()), u3 = urnd(rnd());
  Point3 p, n, v;
  emitter->emitPoint(p, n, v, u3, u2, u1);
  const int i = freeDrops.idx[--freeDrops.count];
  RainDrop &d = drops[i];
  const float vz = par.velocity.z + par.velocityVar.z * srnd(rnd());
  const float vy = par.velocity.y + par.velocityVar.y * srnd(rnd());
  const float vx = par.velocity.x + par.velocityVar.x * srnd(rnd());
  const float g = par.gravity;
  d.vel = Point3{vx, vy, vz};
  d.start = p;
  d.age = 0;
  d.halfAcc = Point3{0, -g / 2, 0};
  d.life = dropLife;
  d.normal = Point3{0, 1, 0};
  if (rayTracer)
  {
    const float L = d.life;
    // The straight line from the start to where the untraced fall would end stands in for the
    // curved path in the trace.
    const Point3 D{vx * L, vy * L - g / 2 * L * L, vz * L};
    const Point3 origin = tm * p, dir = unit_or_zero(tm % D);
    // Passed in as the longest distance to search, twice the fall height, and read back as the
    // distance to the hit.
    float t = 2 * par.fallHeight;
    Point3 hitN;
    if (rayTracer->traceRay(origin, dir, t, &hitN))
    {
      d.normal = hitN;
      // The life is worked out again from the traced distance with the mean vertical speed, not
      // this drop's varied one.
      d.life = drop_life(par.velocity.y, g, t);
      // Solves p + vel * life + halfAcc * life^2 = hit for vel, so that the drop ends exactly on
      // the hit point, brought back to local space by the inverse of tm. Very short lives keep the
      // old velocity, as dividing by them would blow it up.
      if (d.life > 0.001f) d.vel = (tm.inverse() * (origin + dir * t) - p) / d.life - d.halfAcc * d.life;
    }
  }
  // A drop with no life to fall is not spawned: its index stays free.
  if (!(d.life > 0))
  {
    d.life = 0;
    // The pop left the index in the array, so raising the count is enough to give it back.
    freeDrops.count++;
  }
}

// Starts a splash where the drop ends. With all splashes in use the drop simply vanishes.
void RainPsEffect::splashAt(const RainDrop &d)
{
  if (freeSplashes.count <= 0) return;
  RainSplash &s = splashes[freeSplashes.idx[--freeSplashes.count]];
  // The end point is evaluated at life, not at age, since age may have run past it by part of a
  // frame.
  s.pos = tm * drop_pos(d, d.life) + d.normal * par.splashOffset;
  s.phase = 0;
  const float T = par.splashTime + par.splashTimeVar * srnd(rnd());
  s.phaseSpeed = T > 0 ? 1 / T : INSTANT_PHASE_SPEED;
  // Half of the turn angle, as a quaternion wants it: a draw of 16384 gives phi = pi/2, a half
  // turn about the splash's own Z, which the left factor then tilts onto the surface normal.
  const float phi = rnd() * (3.1415927f / 32768.f);
  const FxQuat r = quat_arc(AXIS_Z, unit_or_zero(d.normal)) * FxQuat{0, 0, sinf(phi), cosf(phi)};
  const float k = par.splashSize * tmScale;
  // A zero rotation has no axes to read, so the splash falls back to the world X and Y axes.
  if (r.lengthSq() > 0)
    s.side = r.axisX() * k, s.up = r.axisY() * k;
  else
    s.side = Point3{k, 0, 0}, s.up = Point3{0, k, 0};
}

// Spawning comes first, then drops, then splashes. A drop spawned here is therefore aged by dt in
// the same call, and so is a splash started by a drop that ends in it.
void RainPsEffect::update(float dt)
{
  if (emitter)
  {
    // The fraction left over is carried between frames, so the rate holds at any frame length: a
    // carry of 0.5 plus 100 a second over 0.016 s is 2.1, which spawns 2 and keeps 0.1.
    spawnCarry += spawnRate * spawnRateMult * dt;
    // The negated test also catches a NaN, which becomes 0; the cap keeps a huge rate within what
    // the later conversion to int can hold.
    if (!(spawnCarry < 1e9f)) spawnCarry = spawnCarry >= 1e9f ? 1e9f : 0;
    const float n = spawnCarry >= 1 ? floorf(spawnCarry) : 0; // a negative rate never spawns
    // The whole n is taken off even if fewer indices are free, so a full pool does not build up a
    // burst for later.
    spawnCarry -= n;
    // The count is fixed before the loop, so drops that are refused and return their index cannot
    // keep it running forever.
    for (int k = n < freeDrops.count ? (int)n : freeDrops.count; k > 0 && freeDrops.count > 0; k--) spawnDrop();
  }
  for (int i = 0; i < dropCount; i++)
  {
    RainDrop &d = drops[i];
    if (!(d.life > 0)) continue;
    d.age += dt;
    if (d.age >= d.life)
    {
      // The splash has to be made before life is cleared, because its place is computed from life.
      splashAt(d);
      d.life = 0;
      push(freeDrops, i);
    }
  }
  for (int i = 0; i < splashCount; i++)
  {
    RainSplash &s = splashes[i];
    if (s.phaseSpeed == 0) continue;
    s.phase += s.phaseSpeed * dt;
    // A NaN phase fails the first test, so the self-comparison is what returns that splash to the
    // pool.
    if (s.phase > 1 || s.phase != s.phase)
    {
      s.phaseSpeed = 0;
      push(freeSplashes, i);
    }
  }
}

namespace
{
// What a drop's streak needs besides the drop, gathered once a frame.
struct RainDropFill
{
  TMatrix tm;
  Point3 cam;
  float len2, width; // twice the streak length; the width times the transform scale
  unsigned color;
  float du, dv; // the texture rectangle's size: the whole texture or the first frame
  const CubicCurveSampler *lenCurve, *widthCurve;
};

// Builds a streak that starts at the drop and reaches ahead along its world velocity. The record
// stores the centre and half extents, hence the halving of l. The drop must be live, as its age is
// divided by its life.
void fill_drop(const RainDropFill &f, const RainDrop &d, StandardFxParticle &q)
{
  const float u = d.age / d.life;
  const Point3 P = f.tm * drop_pos(d, d.age);
  const Point3 V = f.tm % (d.vel + d.halfAcc * (2 * d.age));
  float l = f.len2 * f.lenCurve->sample(u);
  const float w = f.width * f.widthCurve->sample(u);
  const float v2 = V.lengthSq();
  // Too slow to have a direction: the record stays at the drop with no length, which avoids
  // dividing by a zero speed.
  if (v2 <= TINY_SQ)
    q.pos = P, q.yAxis = Point3{0, 0, 0};
  else
  {
    const Point3 vh = V / sqrtf(v2);
    if (fabsf(vh.y) >= FLAT_DIR)
    {
      // The streak's far end stays above (or below) where the drop ends.
      const float endY = (f.tm * drop_pos(d, d.life)).y, farY = P.y + vh.y * l;
      // With P.y = 1, endY = 0, vh.y = -0.8 and l = 2, the far end would be at -0.6, below the
      // end, so l becomes (0 - 1) / -0.8 = 1.25.
      if ((vh.y > 0 && endY < farY) || (vh.y < 0 && endY > farY)) l = (endY - P.y) / vh.y;
    }
    q.pos = P + vh * (l / 2);
    q.yAxis = vh * (l / 2);
  }
  // Perpendicular to both the line of sight and the velocity, which turns the streak's flat side
  // towards the camera.
  q.xAxis = unit_or_zero((P - f.cam) % V) * w;
  q.color.u = f.color;
  q.u = q.v = 0, q.dUx = f.du, q.dVx = 0, q.dUy = 0, q.dVy = f.dv;
  q.w = 0;
  q.sortKey = 1;
}

// fill_drop on four live drops at a time (the rest one by one), in pool
// order from drop `next` on, into records k.. up to `limit`; answers the
// new k and leaves `next` at the first drop not taken.
FX_AVX2_CLONE int fill_drops_batched(const RainDropFill &f, const RainDrop *drops, int &next, int count, StandardFxParticle *out,
                                     int k, int limit)
{
  using namespace simd;
  // Rows are loaded and stored by float offset below. The sizes are checked here but not the order
  // of fields, so reordering either record means changing those offsets too.
  static_assert(sizeof(RainDrop) == 14 * sizeof(float) && sizeof(StandardFxParticle) == 18 * sizeof(float));
  const Tm4 M(f.tm);
  const Curve4 lenC(*f.lenCurve), widthC(*f.widthCurve);
  const F4 len2 = splat(f.len2), width = splat(f.width), tiny = splat(TINY_SQ), flat = splat(FLAT_DIR);
  const F4 zero = _mm_setzero_ps(), half = splat(0.5f), two = splat(2.f);
  const V3 cam{splat(f.cam.x), splat(f.cam.y), splat(f.cam.z)};
  const F4 row3 = _mm_setr_ps(0, f.dv, 0, 0); // dUy, dVy, u, v
  const F4 color = bits(f.color);
  int pend[4], np = 0, i = next;
  // k + np counts the records written and those still waiting, so waiting drops cannot pass the
  // limit. With k = 4 and a limit of 6, two more live drops end the loop and are written singly
  // below.
  for (; i < count && k + np < limit; i++)
  {
    if (!(drops[i].life > 0)) continue;
    pend[np++] = i;
    if (np < 4) continue;
    np = 0;
    const float *r[4] = {(const float *)&drops[pend[0]], (const float *)&drops[pend[1]], (const float *)&drops[pend[2]],
                         (const float *)&drops[pend[3]]};
    F4 sx, sy, sz, vx, vy, vz, hx, hy, hz, age, life, nx;
    load_rows(r[0], r[1], r[2], r[3], 0, sx, sy, sz, vx);
    load_rows(r[0], r[1], r[2], r[3], 4, vy, vz, hx, hy);
    load_rows(r[0], r[1], r[2], r[3], 8, hz, age, life, nx);
    (void)nx;
    const V3 start{sx, sy, sz}, vel{vx, vy, vz}, hacc{hx, hy, hz};
    const F4 u = div(age, life);
    const V3 P = M.point(add(add(start, mul(vel, age)), mul(hacc, mul(age, age))));
    const V3 V = M.vec(add(vel, mul(hacc, mul(two, age))));
    F4 l = mul(len2, lenC.at(u));
    const F4 w = mul(width, widthC.at(u));
    const F4 v2 = length_sq(V);
    // Lanes with next to no speed may divide by zero just below; this mask later puts P and a zero
    // axis in their place, matching fill_drop's slow branch.
    const F4 still = _mm_cmple_ps(v2, tiny);
    const F4 s = _mm_sqrt_ps(v2);
    const V3 vh{div(V.x, s), div(V.y, s), div(V.z, s)};
    const F4 endY = M.row(1, add(add(start, mul(vel, life)), mul(hacc, mul(life, life))));
    const F4 farY = add(P.y, mul(vh.y, l));
    const F4 up = _mm_and_ps(_mm_cmpgt_ps(vh.y, zero), _mm_cmplt_ps(endY, farY));
    const F4 down = _mm_and_ps(_mm_cmplt_ps(vh.y, zero), _mm_cmpgt_ps(endY, farY));
    // The same shortening as in fill_drop, computed for all four lanes and applied where this mask
    // is set.
    const F4 clip = _mm_and_ps(_mm_cmpge_ps(abs(vh.y), flat), _mm_or_ps(up, down));
    l = sel(clip, div(sub(endY, P.y), vh.y), l);
    const F4 hl = mul(l, half);
    const V3 pos = sel(still, P, add(P, mul(vh, hl)));
    const V3 yAxis = sel(still, V3{zero, zero, zero}, mul(vh, hl));
    const V3 xAxis = mul(unit_or_zero(cross(sub(P, cam), V)), w);
    float *o[4] = {(float *)&out[k], (float *)&out[k + 1], (float *)&out[k + 2], (float *)&out[k + 3]};
    store_rows(o[0], o[1], o[2], o[3], 0, pos.x, pos.y, pos.z, xAxis.x);
    store_rows(o[0], o[1], o[2], o[3], 4, xAxis.y, xAxis.z, yAxis.x, yAxis.y);
    store_rows(o[0], o[1], o[2], o[3], 8, yAxis.z, color, splat(f.du), zero);
    for (float *q : o)
    {
      _mm_storeu_ps(q + 12, row3);
      q[16] = 0, q[17] = 1; // w, sort key
    }
    k += 4;
  }
  // One to three drops may remain that did not make a group of four. They come after the groups in
  // pool order, so the sequence of records is unbroken.
  for (int j = 0; j < np; j++) fill_drop(f, drops[pend[j]], out[k++]);
  next = i;
  return k;
}

// What a splash's record needs besides the splash, gathered once a frame.
struct RainSplashFill
{
  const RainPsColor *color;
  const CubicCurveSampler *size;
  float cs, sr, sg, sb, sa, du, dv;
  int64_t frames;
  int cols;
};

// The records of the live splashes from `next` on, into records k.. up to
// `limit`; answers the new k and leaves `next` at the first splash not taken.
int fill_splashes(const RainSplashFill &in, const RainSplash *splashes, int &next, int count, StandardFxParticle *out, int k,
                  int limit)
{
  const RainPsColor &sc = *in.color;
  const float cs = in.cs, sr = in.sr, sg = in.sg, sb = in.sb, sa = in.sa, du = in.du, dv = in.dv;
  const int64_t frames = in.frames;
  const int cols = in.cols;
  const CubicCurveSampler *const fsize = in.size;
  int i = next;
  for (; i < count && k < limit; i++)
  {
    const RainSplash &s = splashes[i];
    if (s.phaseSpeed == 0) continue;
    StandardFxParticle &q = out[k++];
    const float f = s.phase;
    // The channel is clamped to 0..1 before the colour scale is applied, so the scale acts on the
    // limited value. Alpha is clamped as well but not scaled.
    auto chan = [cs](float c) { return color_byte((c < 0 ? 0 : c > 1 ? 1 : c) * cs); };
    const float a = sc.alpha.sample(f) * sa;
    q.color.u = (a < 0   ? 0u
                 : a > 1 ? 255u
                         : color_byte(a))
                    << 24 |
                chan(sc.red.sample(f) * sr) << 16 | chan(sc.green.sample(f) * sg) << 8 | chan(sc.blue.sample(f) * sb);
    const float sz = fsize->sample(f);
    q.pos = s.pos;
    q.xAxis = s.side * sz;
    q.yAxis = s.up * sz;
    if (frames < 2)
      whole_texture(q);
    else
    {
      // Frame 0 is the drops' picture, so splashes play frames 1 to frames - 1. With 4 frames and
      // phase 0.5 this is floor(1.5) + 1 = 2; at phase 1 it is 4, which the next line limits to 3.
      // In a two-column atlas frame 2 lies in column 0, row 1.
      const float k = floorf(f * (float)(frames - 1)) + 1;
      int64_t fr = k < (float)(frames - 1) ? (int64_t)k : frames - 1;
      if (fr < 1) fr = 1;
      q.u = (fr % cols) * du, q.v = (fr / cols) * dv, q.dUx = du, q.dVx = 0, q.dUy = 0, q.dVy = dv;
    }
    q.w = 0;
    q.sortKey = 1;
  }
  next = i;
  return k;
}

// Records for renderStdFlatParticlesFilled: the drops, then the splashes.
struct RainRun
{
  const RainDropFill *df;
  const RainSplashFill *sf;
  const RainDrop *drops;
  const RainSplash *splashes;
  int dropCount, splashCount, nextDrop, nextSplash;
};
// Called repeatedly with a range to fill. The two next counters in the run remember where the last
// call stopped; splashes begin once the drops are used up, within the same range if room is left.
int fill_rain_run(void *ctx, StandardFxParticle *parts, int from, int to)
{
  RainRun &r = *(RainRun *)ctx;
  int k = from;
  if (r.nextDrop < r.dropCount) k = fill_drops_batched(*r.df, r.drops, r.nextDrop, r.dropCount, parts, k, to);
  if (r.nextDrop >= r.dropCount && k < to) k = fill_splashes(*r.sf, r.splashes, r.nextSplash, r.splashCount, parts, k, to);
  return k;
}
} // namespace

// Draws in one render type alone. The effect's simulation state is left untouched, so drawing
// twice without an update gives the same drops and splashes.
void RainPsEffect::render(unsigned render_type)
{
  if (render_type != 2) return;
  TMatrix vtm;
  EffectsInterface::getViewToWorldTm(vtm);
  const Point3 cam = vtm.getcol(3);
  const float cs = EffectsInterface::getColorScale();
  // The colour scale applies to red, green and blue; the alpha byte is carried over unchanged.
  const E3DCOLOR dc = par.dropColor;
  const unsigned dropColor = (dc.u & 0xFF000000u) | color_byte(dc.r() / 255.f * cs) << 16 | color_byte(dc.g() / 255.f * cs) << 8 |
                             color_byte(dc.b() / 255.f * cs);
  // Wide: any two column and row counts multiply without overflow.
  const int64_t frames = (int64_t)par.atlasColumns * par.atlasRows;
  const int cols = par.atlasColumns;
  const float du = 1.f / par.atlasColumns, dv = 1.f / par.atlasRows;
  // With fewer than two frames the drop shows the whole texture, otherwise the atlas's first cell.
  const RainDropFill df{tm,
                        cam,
                        2 * par.streakLength,
                        par.streakWidth * tmScale,
                        dropColor,
                        frames < 2 ? 1.f : du,
                        frames < 2 ? 1.f : dv,
                        &par.streakLengthCurve,
                        &par.streakWidthCurve};
  const RainPsColor &sc = par.splashColor;
  const RainSplashFill sf{&sc,
                          &par.splashSizeCurve,
                          cs,
                          sc.color.r() / 255.f,
                          sc.color.g() / 255.f,
                          sc.color.b() / 255.f,
                          sc.color.a() / 255.f,
                          du,
                          dv,
                          frames,
                          cols};
  // Both streak curves must suit the four-lane sampler; if either does not, the drops go through
  // fill_drop one at a time.
  if (batchedRender && simd::Curve4::batchable(par.streakLengthCurve) && simd::Curve4::batchable(par.streakWidthCurve))
  {
    // The records are drawn a run at a time as they are filled.
    EffectsInterface::setStdParticleShader(par.shader.shader);
    EffectsInterface::setStdParticleTexture(par.shader.texture, 0);
    EffectsInterface::setLightingParams(lightingPower, sunLightPower, ambientLightPower);
    RainRun run{&df, &sf, drops, splashes, dropCount, splashCount, 0, 0};
    // parts has one record per pool entry, so all live drops and splashes fit even when both pools
    // are full.
    drawnCount = EffectsInterface::renderStdFlatParticlesFilled(parts, dropCount + splashCount, fill_rain_run, &run);
    return;
  }
  int k = 0;
  for (int i = 0; i < dropCount; i++)
    if (drops[i].life > 0) fill_drop(df, drops[i], parts[k++]);
  int next = 0;
  k = fill_splashes(sf, splashes, next, splashCount, parts, k, dropCount + splashCount);
  drawnCount = k;
  EffectsInterface::setStdParticleShader(par.shader.shader);
  EffectsInterface::setStdParticleTexture(par.shader.texture, 0);
  EffectsInterface::setLightingParams(lightingPower, sunLightPower, ambientLightPower);
  EffectsInterface::renderStdFlatParticles(parts, k, nullptr);
}

void RainPsEffect::setParam(unsigned id, void *value)
{
  switch (id)
  {
    case FX_PARAM_TM:
      // A null matrix is ignored and the old one stays.
      if (!value) break;
      tm = *(const TMatrix *)value;
      // The scale is read off the first column, so widths and splash sizes follow a uniform scale;
      // a different scale on the other axes does not show in it.
      tmScale = tm.getcol(0).length();
      break;
    case FX_PARAM_EMITTER:
      BaseParticleFxEmitter::attach(emitter, (BaseParticleFxEmitter *)value);
      break;
    case FX_PARAM_EMITTER_TM:
      if (emitter && value) emitter->setParam(FX_PARAM_TM, value);
      break;
    case FX_PARAM_RAY_TRACER:
      // Null is accepted and turns tracing off. The pointer is used by later spawns, so the tracer
      // must stay alive until it is replaced.
      rayTracer = (IEffectRayTracer *)value;
      break;
    case FX_PARAM_SEED:
      if (value) par.seed = *(const int *)value;
      break;
    case FX_PARAM_SPAWN_RATE:
      // Multiplies the rate derived from the pool; 0 stops new drops while those in the air finish
      // their fall.
      if (value) spawnRateMult = *(const float *)value;
      break;
    default:
      break;
  }
}

void *RainPsEffect::getParam(unsigned id, void *value)
{
  switch (id)
  {
    case FX_PARAM_TM:
      if (value) *(TMatrix *)value = tm;
      return nullptr;
    // Hands out the effect's own emitter pointer, not a copy, so changes made through it act on
    // this effect.
    case FX_PARAM_EMITTER:
      return emitter;
    case FX_PARAM_EMITTER_TM:
      return emitter ? emitter->getParam(FX_PARAM_TM, value) : nullptr;
    case FX_PARAM_RAY_TRACER:
      return rayTracer;
    default:
      return nullptr;
  }
}
