// TrailFx: the trail path (ring, key points, fillers, expiry), the class's
// blob, slots, fading and drawing as textured strips.
#include "trailFx_decl.h"

#include "fxSimCommon.h"

#include <commonFx/fxBlobReader.h>

#include <3d/texMgr.h>
#include <gameRes/effectGameRes.h>
#include <gameRes/gameResources.h>
#include <kernel/assertion.h>
#include <libFx/effectsInterface.h>
#include <memory/memAlloc.h>

#include <math.h>
#include <string.h>

namespace
{
// Ends of a span closer in time than this are treated as simultaneous, so interpolate never
// divides by a gap near zero.
const float TIME_EPS = 1.1920929e-7f; // 2^-23

// The one static instance is registered by address, so destroyFactory has nothing to delete.
struct TrailFxFactory final : BaseEffectFactory
{
  BaseParamScript *createObject() override { return new TrailFxEffect; }
  void destroyFactory() override {}
  const char *getClassName() override { return "TrailFx"; }
} trail_fx_factory;

// The four weights sum to 1, so s = 0 gives p0 and s = 1 gives p3 exactly; at s = 0.5 they are
// 1/8, 3/8, 3/8 and 1/8.
inline Point3 bezier(const Point3 &p0, const Point3 &c1, const Point3 &c2, const Point3 &p3, float s)
{
  const float r = 1 - s;
  return p0 * (r * r * r) + c1 * (3 * r * r * s) + c2 * (3 * r * s * s) + p3 * (s * s * s);
}
} // namespace

bool register_trail_fx_factory()
{
  return register_effect_factory(&trail_fx_factory);
}

// ---- the trail path ---------------------------------------------------------------

StdTrailPath &StdTrailPath::operator=(const StdTrailPath &o)
{
  // Assigning a path to itself must do nothing: freePoints would drop the very ring that copyFrom
  // is about to read.
  if (this != &o)
  {
    freePoints();
    copyFrom(o);
  }
  return *this;
}

// Expects an object that owns no ring, since the pointer is overwritten without being freed. The
// whole ring is copied, so firstPoint and keyPoint, which are slot numbers and not pointers, stay
// valid in the copy.
void StdTrailPath::copyFrom(const StdTrailPath &o)
{
  points = nullptr;
  capacity = 0;
  if (o.points && o.capacity > 0)
  {
    points = (TrailPathPoint *)midmem->alloc(sizeof(TrailPathPoint) * (size_t)o.capacity);
    memcpy((void *)points, o.points, sizeof(TrailPathPoint) * (size_t)o.capacity);
    capacity = o.capacity;
  }
  firstPoint = o.firstPoint, numPoints = o.numPoints;
  curTime = o.curTime, segmentTime = o.segmentTime, lifeTime = o.lifeTime;
  memcpy(keyPoint, o.keyPoint, sizeof(keyPoint));
}

void StdTrailPath::freePoints()
{
  if (points) midmem->free(points);
  points = nullptr;
  capacity = 0;
  firstPoint = numPoints = 0;
}

void StdTrailPath::reset(int cap, float life_time, int max_points)
{
  if (cap != capacity)
  {
    freePoints();
    if (cap > 0)
    {
      points = (TrailPathPoint *)midmem->alloc(sizeof(TrailPathPoint) * (size_t)cap);
      capacity = cap;
    }
  }
  if (points) memset((void *)points, 0, sizeof(TrailPathPoint) * (size_t)capacity);
  lifeTime = life_time;
  // max_points points span max_points - 1 segments: a life time of 2 s with 5 points gives 0.5 s
  // each. The floor of 2 keeps the divisor at 1 or more.
  segmentTime = life_time / (float)((max_points > 2 ? max_points : 2) - 1);
  clear();
  memset(keyPoint, 0, sizeof(keyPoint));
}

// A filler took `slot` of a full ring: key points that lived there move on.
void StdTrailPath::repairFiller(int slot)
{
  // Key points run from oldest (0) to newest, so losing a later one means the earlier ones are
  // gone too. They collapse onto the next surviving slot, which flattens the curve there but keeps
  // all indices usable.
  if (slot == keyPoint[2] || slot == keyPoint[1])
    keyPoint[0] = keyPoint[1] = keyPoint[2];
  else if (slot == keyPoint[0])
    keyPoint[0] = keyPoint[1];
}

// The points strictly between ring slots `newer` and `older` (newest
// first) on the cubic from `older` to `newer` with the given inner control
// points; `extra` goes linearly.
void StdTrailPath::interpolate(int older, int newer, const Point3 *c1pos, const Point3 *c2pos, const Point3 *c1vel,
                               const Point3 *c2vel)
{
  // Both ends are left untouched. With the older end at 1.0 s and the newer at 1.4 s, a filler
  // stamped 1.1 s gets s = 0.25.
  if (older == newer) return;
  const TrailPathPoint a = points[older], b = points[newer];
  const float d = b.time - a.time;
  const float q = fabsf(d) < TIME_EPS ? d : 1.f / d;
  int i = (newer + 1) % capacity;
  // Rising indices go back in time from `newer` to `older`; the guard ends the walk after one lap
  // should `older` not be met.
  for (int guard = 0; i != older && guard < capacity; guard++, i = (i + 1) % capacity)
  {
    TrailPathPoint &p = points[i];
    const float s = (p.time - a.time) * q;
    p.pos = bezier(a.pos, *c1pos, *c2pos, b.pos, s);
    p.vel = bezier(a.vel, *c1vel, *c2vel, b.vel, s);
    p.extra = a.extra + (b.extra - a.extra) * s;
  }
}

// Stamps the point with the path's own clock. An empty ring is started, a point that comes too
// soon replaces the newest one, and any other shifts the key points, adds fillers and reshapes the
// last two spans.
void StdTrailPath::addPoint(const Point3 &pos, const Point3 &vel, const Point3 &extra)
{
  if (capacity <= 0 || !points)
  {
    ZAR_ASSERT_FAIL("points.count()>0");
    return;
  }
  if (numPoints < 1)
  {
    // A path emptied by a fade keeps its old firstPoint, so the ring may restart at any slot.
    if (firstPoint < 0 || firstPoint >= capacity) firstPoint = 0;
    points[firstPoint] = {pos, vel, extra, curTime};
    keyPoint[0] = keyPoint[1] = keyPoint[2] = keyPoint[3] = firstPoint;
    numPoints = 1;
    return;
  }
  // The gap is measured from the last settled key point, not from the newest point. With 0.1 s
  // segments and keyPoint[2] at 1.0 s, a point at 1.08 s overwrites the newest, while one at 1.15
  // s opens a new slot. A lone point is never overwritten, so the second always makes a segment.
  if (numPoints != 1 && segmentTime >= curTime - points[keyPoint[2]].time)
  {
    if (keyPoint[3] != firstPoint)
    {
      ZAR_ASSERT_FAIL("keyPoint[3]==firstPoint");
      return;
    }
    points[firstPoint] = {pos, vel, extra, curTime};
    return;
  }

  // The former newest point becomes keyPoint[2] and is settled from here on; keyPoint[3] is set
  // again once the new point has its slot.
  keyPoint[0] = keyPoint[1];
  keyPoint[1] = keyPoint[2];
  keyPoint[2] = keyPoint[3];
  const int K2 = keyPoint[2];

  // Fillers every segment time since K2. After a pause longer than the
  // ring holds, the older ones would only be overwritten: start later.
  float t0 = points[K2].time + segmentTime;
  // With 5 slots, 0.1 s segments, the last key at 1.0 s and the clock at 4.0 s, fillers start at
  // 3.5 s instead of 1.1 s.
  if (segmentTime > 0 && curTime - t0 > segmentTime * (float)capacity) t0 = curTime - segmentTime * (float)capacity;
  for (int i = 0; segmentTime > 0 && i < capacity; i++)
  {
    const float t = t0 + segmentTime * (float)i;
    // The strict compare keeps a filler from sharing the new point's time: from a key at 1.0 s to
    // a point at 1.35 s, 0.1 s segments give 1.1, 1.2 and 1.3.
    if (!(t < curTime)) break;
    // New points go in the slot before firstPoint, which in a full ring is the oldest point's
    // slot.
    firstPoint = firstPoint == 0 ? capacity - 1 : firstPoint - 1;
    // Only the time is set now; position, velocity and extra need the new point as the curve's end
    // and come from interpolate below.
    points[firstPoint].time = t;
    if (numPoints < capacity)
      numPoints++;
    else
      repairFiller(firstPoint);
  }

  firstPoint = firstPoint == 0 ? capacity - 1 : firstPoint - 1;
  const int slot = firstPoint;
  points[slot] = {pos, vel, extra, curTime};
  keyPoint[3] = slot;
  // `both` means the span before keyPoint[2] can be reshaped as well; `any` is cleared when the
  // new point took keyPoint[2]'s own slot and no span is left.
  bool both = true, any = true;
  if (numPoints < capacity)
    numPoints++;
  else if (slot == K2)
  {
    keyPoint[0] = keyPoint[1] = keyPoint[2] = K2;
    any = false;
  }
  else if (slot == keyPoint[1])
  {
    // The start of the earlier span was overwritten, so only the span from K2 to the new point is
    // shaped.
    keyPoint[0] = keyPoint[1] = K2;
    both = false;
  }
  else if (slot == keyPoint[0])
    keyPoint[0] = keyPoint[1];
  if (!any) return;

  const TrailPathPoint &P0 = points[keyPoint[0]], &P1 = points[keyPoint[1]], &P2 = points[keyPoint[2]], &P3 = points[slot];
  if (both)
  {
    // The earlier span is redone because its end direction at P2 depends on P3, which is known
    // only now. Each inner control point lies a quarter of the chord between the key's neighbours
    // away from it: keys at 0, 4, 8 and 12 put both at 6.
    const Point3 c1 = P1.pos + (P2.pos - P0.pos) * 0.25f, c2 = P2.pos - (P3.pos - P1.pos) * 0.25f;
    const Point3 v1 = P1.vel + (P2.vel - P0.vel) * 0.25f, v2 = P2.vel - (P3.vel - P1.vel) * 0.25f;
    interpolate(keyPoint[1], keyPoint[2], &c1, &c2, &v1, &v2);
  }
  // The start uses the same P1 to P3 direction as the end of the earlier span, so the ribbon does
  // not kink at P2. P3 has no successor yet, so its direction comes from P2 alone.
  const Point3 c1 = P2.pos + (P3.pos - P1.pos) * 0.25f, c2 = P3.pos - (P3.pos - P2.pos) * 0.25f;
  const Point3 v1 = P2.vel + (P3.vel - P1.vel) * 0.25f, v2 = P3.vel - (P3.vel - P2.vel) * 0.25f;
  interpolate(keyPoint[2], slot, &c1, &c2, &v1, &v2);
}

void StdTrailPath::move(float dt)
{
  for (int k = 0, i = firstPoint; k < numPoints; k++, i = i + 1 == capacity ? 0 : i + 1)
    points[i].pos = points[i].pos + points[i].vel * dt;
}

// Callers make sure there are more than two points, as two are kept even when all are too old. For
// times 1.5, 1.2, 0.9 and 0.6 with a cutoff of 1.0, three points stay, 0.9 being the tail's end.
void StdTrailPath::cutTail(float cutoff)
{
  for (int k = numPoints - 2; k >= 0; k--)
    if (point(k).time > cutoff)
    {
      numPoints = k + 2;
      return;
    }
  numPoints = 2;
}

bool StdTrailPath::age(float dt)
{
  if (numPoints <= 0) return false;
  curTime += dt;
  // Once the newest point has expired, so have the rest, and the path empties and its clock
  // returns to 0. The negated compare also empties it when a time is NaN.
  if (!(curTime - lifeTime < points[firstPoint].time))
  {
    clear();
    return false;
  }
  if (numPoints > 2) cutTail(curTime - lifeTime);
  // Moving clock and stamps together leaves ages unchanged while keeping the float clock small
  // enough for fine steps: 1000.25 and 999.75 become 0.25 and -0.25. The strict compare leaves the
  // clock above zero, which the fade in TrailFxEffect::update asserts.
  if (!(curTime > (float)REBASE_TIME)) return false;
  curTime -= (float)REBASE_TIME;
  for (int k = 0; k < numPoints; k++) points[at(k)].time -= (float)REBASE_TIME;
  return true;
}

// ---- quads --------------------------------------------------------------------------

bool TrailQuadWriter::begin(int total)
{
  // With a limit of 1000, a total of 2500 reserves 1000 and leaves 1500 for later refills. On
  // failure both counts become 0, so finish does not assert after an aborted render.
  const int maxQuads = EffectsInterface::getMaxQuadCount();
  numQuads = total < maxQuads ? total : maxQuads;
  totalQuads = total - numQuads;
  if (numQuads > 0 && EffectsInterface::beginQuads(&v, numQuads)) return true;
  v = nullptr;
  numQuads = totalQuads = 0;
  return false;
}

bool TrailQuadWriter::refill()
{
  // No batch is open after a failed begin, so there is none to end.
  if (!v) return false;
  EffectsInterface::endQuads();
  return begin(totalQuads);
}

void TrailQuadWriter::finish()
{
  // Render counts its quads beforehand, so a remainder here means its count and its drawing loop
  // disagree.
  if (numQuads != 0 || totalQuads != 0) ZAR_ASSERT_FAIL("numQuads==0 && totalQuads==0");
}

bool TrailParamsHead::load(FxBlobReader &rd)
{
  numTrails = rd.readInt();
  maxPoints = rd.readInt();
  lifeTime = rd.readReal();
  textureRows = rd.readInt();
  textureTile = rd.readReal();
  scrollSpeed = rd.readReal();
  if (!rd.ok()) return false;
  if (numTrails < 0 || numTrails > TRAIL_MAX_SLOTS) return rd.fail("trail count out of range");
  // maxPoints is tested first so that ringCapacity cannot overflow, and the product is taken in 64
  // bits. The full 65536 slots leave room for rings of 16 points each.
  if (maxPoints > TRAIL_MAX_RING_POINTS || (int64_t)numTrails * ringCapacity() > TRAIL_MAX_RING_POINTS)
    return rd.fail("trail rings too large");
  return true;
}

int trail_resolve_texture(const char *record, BaseParamScriptLoadCB *cb)
{
  // The reference is bytes 4 to 7 of the record; a reader of its own leaves the caller's position
  // alone.
  FxBlobReader rd(record + 4, 4, "shader record");
  void *ref = rd.readRef(cb);
  const int id = gameres_ptr_tex_id((GameResource *)ref);
  if (!id && !gameres_ptr_is_none((GameResource *)ref)) release_gameres_or_texres((GameResource *)ref);
  return id ? id : -1;
}

// ---- blob ---------------------------------------------------------------------------

TrailFxColor::TrailFxColor()
{
  for (CubicCurveSampler *c : {&rFunc, &gFunc, &bFunc, &aFunc})
  {
    c->n = 1;
    c->c[0] = 0, c->c[1] = 1, c->c[2] = 0, c->c[3] = 0;
  }
}

bool TrailFxColor::load(FxBlobReader &rd)
{
  if (!FX_BLOB_VERSION(rd, 1)) return false;
  color.u = rd.readWord();
  scale = rd.readReal();
  return rd.ok() && rFunc.load(rd) && gFunc.load(rd) && bFunc.load(rd) && aFunc.load(rd);
}

TrailFxEffect::TrailFxEffect(const TrailFxEffect &o) : BaseTrailEffect(o), par(o.par)
{
  // The table starts out empty through the member initialisers, which the resize relies on.
  trail_resize_table(trails, numTrails, o.numTrails);
  for (int i = 0; i < numTrails; i++) trails[i] = o.trails[i];
  // The copied parameters name the same texture, and each effect releases its own reference in the
  // destructor.
  if (par.shaderParams.texture > 0) acquire_managed_tex(par.shaderParams.texture);
}

TrailFxEffect::~TrailFxEffect()
{
  if (par.shaderParams.texture > 0) release_managed_tex(par.shaderParams.texture);
  trail_resize_table(trails, numTrails, 0);
}

TrailFxEffect *TrailFxEffect::clone()
{
  return new TrailFxEffect(*this);
}

bool TrailFxEffect::loadParamsData(const char *data, int len, BaseParamScriptLoadCB *cb)
{
  FxBlobReader rd(data, len, "TrailFx");
  if (!FX_BLOB_VERSION(rd, 1) || !FX_BLOB_VERSION(rd, 6)) return false;
  // Everything is read into a local, so an early return leaves the running effect unchanged.
  TrailFxParams p;
  if (!p.load(rd)) return false;
  p.additiveAlphaScale = rd.readReal();
  if (!rd.ok() || !p.color.load(rd)) return false;
  const int ring = p.ringCapacity();
  // The record's start is kept for the texture lookup below; loadRecord gets no callback here.
  const char *record = rd.pos();
  if (!p.shaderParams.loadRecord(rd, nullptr)) return false;
  p.lightingPower = rd.readReal();
  p.sunLightPower = rd.readReal();
  p.ambientLightPower = rd.readReal();
  if (!rd.ok()) return false;
  // The reference is resolved last, once nothing else can fail.
  p.shaderParams.texture = trail_resolve_texture(record, cb);

  // The new reference is already held, so reloading with the same texture does not drop its last
  // reference in between.
  if (par.shaderParams.texture > 0) release_managed_tex(par.shaderParams.texture);
  par = p;
  trail_resize_table(trails, numTrails, par.numTrails);
  for (int i = 0; i < numTrails; i++)
  {
    // Slots that survive the resize are emptied too, so a reload ends all current trails.
    trails[i].reset(ring, par.lifeTime, par.maxPoints);
    trails[i].inUse = false;
  }
  return true;
}

// ---- slots --------------------------------------------------------------------------

int TrailFxEffect::getNewTrailId(const Color4 &color, int row)
{
  for (int i = 0; i < numTrails; i++)
  {
    // A slot locked by a finished fade counts as free and is handed out again.
    if (!isFree(i)) continue;
    Trail &t = trails[i];
    // For the additive kinds a colour alpha of 1 with a scale of 1 is stored as 64, otherwise as
    // 255.
    const float k = trail_additive_kind(par.shaderParams.shader) ? 0.25f * par.additiveAlphaScale : 1.f;
    t.alpha = (uint8_t)trail_byte(k * color.a);
    const float rows = (float)(par.textureRows > 1 ? par.textureRows : 1);
    // Row 1 of 4 covers v from 0.25 to 0.5.
    t.vStart = (float)row / rows;
    t.vEnd = (float)(row + 1) / rows;
    t.uOffset = 0;
    t.inUse = true;
    // Clears the previous owner's fade as well, or update would go on cutting the new trail.
    unlock(i);
    return i;
  }
  return -1;
}

void TrailFxEffect::addTrailPoint(int id, const Point3 &pos, const Point3 &vel, const Point3 &extra)
{
  // Without a positive life time there is no trail to keep.
  if (!validId(id) || trails[id].locked || !(par.lifeTime > 0)) return;
  trails[id].addPoint(pos, vel, extra);
}

void TrailFxEffect::addTrailPoint(const Point3 &pos, const Point3 &vel, const Point3 &extra)
{
  for (int i = 0; i < numTrails; i++)
    if ((trails[i].inUse || trails[i].numPoints > 0) && !trails[i].locked) addTrailPoint(i, pos, vel, extra);
}

// Only notes the fade on the path's own clock; update shortens the trail and locks the slot at the
// end.
void TrailFxEffect::fadeTrail(int id, float time)
{
  if (!validId(id)) return;
  Trail &t = trails[id];
  t.fadeTime = time;
  t.fadeState = 1;
  t.fadeEnd = t.curTime + time;
}

void TrailFxEffect::fitTexture()
{
  for (int i = 0; i < numTrails; i++) trails[i].fitTex = true;
}

void TrailFxEffect::unlock(int id)
{
  // Also cancels a fade still in progress.
  if (!validId(id)) return;
  trails[id].locked = false;
  trails[id].fadeState = 0;
}

bool TrailFxEffect::isLocked(int id)
{
  // An invalid id reads as locked, in line with addTrailPoint ignoring it.
  return !validId(id) || trails[id].locked;
}

// ---- update and drawing ---------------------------------------------------------

void TrailFxEffect::update(float dt)
{
  // A NaN or infinite step would spoil every position and clock for good.
  if (!isfinite(dt)) return;
  for (int i = 0; i < numTrails; i++)
  {
    Trail &t = trails[i];
    // Taken before ageing, so a slot just handed out and still without points is not released
    // below.
    const bool had = t.numPoints > 0;
    t.move(dt);
    // A fade in progress keeps its place on the path's clock.
    if (t.age(dt) && t.fadeState != 0) t.fadeEnd -= (float)StdTrailPath::REBASE_TIME;
    t.uOffset += dt * par.scrollSpeed;
    if (t.fadeState == 1 && !t.locked && t.curTime >= t.fadeEnd)
    {
      t.locked = true;
      t.fadeState = 2;
    }
    if (t.fadeState != 0 && t.numPoints > 2)
    {
      if (!(t.curTime > 0))
        ZAR_ASSERT_FAIL("t.curTime>0");
      else
      {
        // The share of the fade still to come: 0.5 s left of 2 s gives 0.25. The cutoff climbs
        // from 0 to fadeEnd as it shrinks, and at 0 the trail is dropped.
        const float r = t.fadeTime > 0 ? (t.fadeEnd - t.curTime) / t.fadeTime : 0.f;
        if (!(r > 0))
          t.numPoints = 0;
        else
          t.cutTail(t.fadeEnd * (1 - r));
      }
    }
    if (had && t.numPoints == 0) t.inUse = false;
  }
}

void TrailFxEffect::render(unsigned stage)
{
  const StdFxShaderParams &sp = par.shaderParams;
  if (!((stage == 2 && !sp.useAltPass) || (stage == 6 && sp.useAltPass))) return;
  // A trail of n points draws n - 1 quads; this total must match the put calls below.
  int totalQuads = 0;
  for (int i = 0; i < numTrails; i++)
    if (trails[i].numPoints >= 1) totalQuads += trails[i].numPoints - 1;
  if (totalQuads == 0) return;

  using EffectsInterface::StdParticleVertex;
  EffectsInterface::startStdRender();
  EffectsInterface::setStdParticleShader(sp.shader);
  EffectsInterface::setStdParticleTexture(sp.texture, 0);
  EffectsInterface::setLightingParams(par.lightingPower, par.sunLightPower, par.ambientLightPower);
  TrailQuadWriter out;
  if (!out.begin(totalQuads))
  {
    EffectsInterface::endStdRender();
    return;
  }

  // Locals: stores into the vertices cannot alias them.
  const TrailFxColor &col = par.color;
  const fxsim::LocalCurve rf(col.rFunc), gf(col.gFunc), bf(col.bFunc), af(col.aFunc);
  const float B = col.scale * EffectsInterface::getColorScale();
  const float R = col.color.r() / 255.f, G = col.color.g() / 255.f, Bl = col.color.b() / 255.f, A = col.color.a() / 255.f;
  // Cannot divide by zero here: without a positive life time addTrailPoint stores nothing, and the
  // render has already returned.
  const float tile = par.textureTile, life = par.lifeTime, invLife = 1.f / life;
  bool room = true;
  for (int i = 0; i < numTrails && room; i++)
  {
    const Trail &t = trails[i];
    const int n = t.numPoints, cap = t.capacity;
    if (n < 2) continue;
    float span = t.curTime - t.point(n - 1).time;
    // A trail younger than its life time stretches the texture over its whole length: with the
    // oldest point 0.5 s old, an age of 0.25 s gives u = 0.5. The expired tail point would exceed
    // the life time, hence the cap.
    if (!(span > 0) || span > life) span = life;
    const float invSpan = 1.f / span, invLast = 1.f / (float)(n - 1);
    const float alpha = t.alpha / 255.f, now = t.curTime, vStart = t.vStart, vEnd = t.vEnd, uOffset = t.uOffset;
    const bool fit = t.fitTex;
    const TrailPathPoint *pts = t.points;
    StdParticleVertex prevA{}, prevB{};
    for (int k = 0, at = t.firstPoint; k < n; k++, at = at + 1 == cap ? 0 : at + 1)
    {
      const TrailPathPoint &p = pts[at];
      const float age = now - p.time;
      const float tt = age * invLife;
      float u = fit ? (float)k * invLast : age * invSpan;
      // The tail's end may be older than the span.
      if (u > 1) u = 1;
      // trail_byte limits to [0, 1] itself.
      const unsigned r = trail_byte(trail_sat(rf.at(tt) * R) * B);
      // Limiting before the brightness matters: a channel of 1.5 at brightness 0.5 gives 128, not
      // 192. Alpha takes no brightness.
      const unsigned g = trail_byte(trail_sat(gf.at(tt) * G) * B);
      const unsigned b = trail_byte(trail_sat(bf.at(tt) * Bl) * B);
      const unsigned a = trail_byte(alpha * trail_sat(af.at(tt) * A));
      const E3DCOLOR c = E3DCOLOR::make(r, g, b, a);
      const float tu = u * tile - uOffset;
      // `extra` is half the ribbon's width as a vector, so the edges lie at pos - extra and pos +
      // extra.
      const StdParticleVertex va{p.pos - p.extra, c, tu, vEnd, 0}, vb{p.pos + p.extra, c, tu, vStart, 0};
      // The first point only supplies an edge pair for the next one; a failed put ends both loops.
      if (k > 0 && !(room = out.put(prevA, prevB, va, vb))) break;
      prevA = va, prevB = vb;
    }
  }
  EffectsInterface::endStdRender();
  out.finish();
}
