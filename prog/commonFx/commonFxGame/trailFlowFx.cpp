// TrailFlowFx: the blob, spawning into slots, wandering emission, the
// points' motion and drawing as camera-facing ribbons.
#include "trailFlowFx_decl.h"

#include "fxSimCommon.h"

#include <commonFx/fxBlobReader.h>
#include <commonFx/fxParams.h>
#include <commonFx/stdEmitter.h>

#include <3d/curView.h>
#include <3d/texMgr.h>
#include <gameRes/effectGameRes.h>
#include <math/mathBase.h>

#include <math.h>

using namespace fxsim;

namespace
{
struct TrailFlowFxFactory final : BaseEffectFactory
{
  BaseParamScript *createObject() override { return new TrailFlowFxEffect; }
  // Nothing to free: the factory is a static object, and the registry only holds a pointer to it.
  void destroyFactory() override {}
  const char *getClassName() override { return "TrailFlowFx"; }
} trail_flow_fx_factory;

// Particles a second that keep `n` slots busy; none without a particle
// life (and none for lives that do not add up to a positive time).
float full_rate(int n, float particle_life, float life_time)
{
  // A slot stays busy for the particle's life and then until its last point has aged out. Six
  // slots with lives of 2 and 1 give 6 / 3 = 2 a second. A NaN sum fails the comparison and gives
  // 0.
  const float span = particle_life + life_time;
  return particle_life != 0 && span > 0 ? (float)n / span : 0.f;
}
} // namespace

bool register_trail_flow_fx_factory()
{
  return register_effect_factory(&trail_flow_fx_factory);
}

int TrailFlowFxEffect::fxRnd(int &state)
{
  return step_rnd(state);
}

TrailFlowFxEffect::TrailFlowFxEffect() : tm(TMatrix::IDENT), rndState(global_seed_draw())
{
  // Gives all five curves defined contents, so they can be sampled before a blob is loaded.
  for (CubicCurveSampler *c : {&par.color.rFunc, &par.color.gFunc, &par.color.bFunc, &par.color.aFunc, &par.widthFunc})
    cubic_identity(*c);
  box.setempty();
}

// A clone goes on with the same particles and points, drawing from a seed
// of its own, with its own emitter.
TrailFlowFxEffect::TrailFlowFxEffect(const TrailFlowFxEffect &o)
    : BaseParticleEffect(o), par(o.par), shaderParams(o.shaderParams), burst(o.burst), spawnParticlesRate(o.spawnParticlesRate),
      lightingPower(o.lightingPower), sunLightPower(o.sunLightPower), ambientLightPower(o.ambientLightPower),
      visSphere(o.visSphere), tm(o.tm), tmScale(o.tmScale), box(o.box), colorMult(o.colorMult), spawnAcc(o.spawnAcc),
      spawnRate(o.spawnRate), maxSpawnRate(o.maxSpawnRate), burstDone(o.burstDone), rndState(global_seed_draw())
{
  trail_resize_table(trails, numTrails, o.numTrails);
  // Copies the ring's contents into memory of the clone's own.
  for (int i = 0; i < numTrails; i++) trails[i] = o.trails[i];
  // The emitter is cloned and not shared, since setParam writes the placement and velocity into
  // it.
  if (o.emitter) BaseParticleFxEmitter::attach(emitter, o.emitter->clone());
  // The texture id came over with shaderParams, but the destructor releases it once per effect, so
  // the clone needs a reference of its own.
  if (shaderParams.texture > 0) acquire_managed_tex(shaderParams.texture);
}

TrailFlowFxEffect::~TrailFlowFxEffect()
{
  BaseParticleFxEmitter::attach(emitter, nullptr);
  if (shaderParams.texture > 0) release_managed_tex(shaderParams.texture);
  trail_resize_table(trails, numTrails, 0);
}

TrailFlowFxEffect *TrailFlowFxEffect::clone()
{
  return new TrailFlowFxEffect(*this);
}

// ---- blob ---------------------------------------------------------------------------

bool TrailFlowFxEffect::loadParamsData(const char *data, int len, BaseParamScriptLoadCB *cb)
{
  // Everything is read into locals first, and members change only after the last read has
  // succeeded. A refused blob therefore leaves the effect as it was.
  FxBlobReader rd(data, len, "TrailFlowFx");
  if (!FX_BLOB_VERSION(rd, 2) || !FX_BLOB_VERSION(rd, 4)) return false;
  TrailFlowFxParams p;
  if (!p.load(rd) || !FX_BLOB_VERSION(rd, 2)) return false;
  p.color.color.u = rd.readWord();
  p.color.scale = rd.readReal();
  p.color.additiveAlphaScale = rd.readReal();
  if (!rd.ok() || !p.color.rFunc.load(rd) || !p.color.gFunc.load(rd) || !p.color.bFunc.load(rd) || !p.color.aFunc.load(rd))
    return false;
  if (!FX_BLOB_VERSION(rd, 1)) return false;
  p.width = rd.readReal();
  if (!rd.ok() || !p.widthFunc.load(rd)) return false;
  p.particleLife = rd.readReal();
  p.particleLifeVar = rd.readReal();
  p.emitterVelScale = rd.readReal();
  p.wanderSpeed = rd.readReal();
  p.wanderFreq = rd.readReal();
  p.normalSpeed = rd.readReal();
  p.startVel.x = rd.readReal();
  p.startVel.y = rd.readReal();
  p.startVel.z = rd.readReal();
  p.gravity = rd.readReal();
  p.friction = rd.readReal();
  p.seed = rd.readInt();
  if (!rd.ok()) return false;
  // Keeps the row count usable as a divisor when a particle picks its texture row.
  if (p.textureRows < 1) p.textureRows = 1;
  const int ring = p.ringCapacity();

  // Remembers where the shader record starts, because its texture is resolved only after the rest
  // of the blob has been read.
  const char *record = rd.pos();
  StdFxShaderParams sp;
  // The null callback parses the record without taking a texture.
  if (!sp.loadRecord(rd, nullptr)) return false;
  const bool newBurst = rd.readBool();
  const float rate = rd.readReal();
  const float lp = rd.readReal(), slp = rd.readReal(), alp = rd.readReal();
  StaticVisSphere sphere;
  if (!rd.ok() || !sphere.load(rd)) return false;
  StdParticleEmitter *e = new StdParticleEmitter;
  if (!e->load(rd))
  {
    // Nothing holds a reference to the emitter yet, so it has to be deleted by hand.
    delete e;
    return false;
  }
  // Comes after the last possible refusal: a reference taken earlier would leak on an early
  // return.
  sp.texture = trail_resolve_texture(record, cb);

  // The new texture is already held here, so reloading with the same one does not drop its last
  // reference in between.
  if (shaderParams.texture > 0) release_managed_tex(shaderParams.texture);
  // Must run before par is overwritten. Only values that size the table or its rates count, so a
  // change of width or gravity keeps live trails. particleLife may also differ because setParam
  // changed it. The last test catches a table that does not match par, as on a first load.
  const bool rebuild = p.numTrails != par.numTrails || p.maxPoints != par.maxPoints || p.particleLife != par.particleLife ||
                       p.lifeTime != par.lifeTime || numTrails != p.numTrails;
  par = p;
  shaderParams = sp;
  burst = newBurst;
  spawnParticlesRate = rate;
  lightingPower = lp, sunLightPower = slp, ambientLightPower = alp;
  visSphere = sphere;
  BaseParticleFxEmitter::attach(emitter, e);
  // The blob's seed restarts the random sequence, even when the table is kept.
  rndState = par.seed;
  if (rebuild)
  {
    // Going through 0 first throws the old slots away, so no particle survives into rings of
    // another size.
    trail_resize_table(trails, numTrails, 0);
    trail_resize_table(trails, numTrails, par.numTrails);
    for (int i = 0; i < numTrails; i++) trails[i].reset(ring, par.lifeTime, par.maxPoints);
    // Without a rebuild both rates stay, including a spawnRate set through setParam.
    spawnRate = maxSpawnRate = full_rate(numTrails, par.particleLife, par.lifeTime);
    spawnAcc = 0;
  }
  burstDone = false;
  return true;
}

// ---- parameters ---------------------------------------------------------------------

void TrailFlowFxEffect::setParam(unsigned id, void *value)
{
  // Null means "detach" for the emitter; for any other id there is nothing to read from.
  if (!value && id != FX_PARAM_EMITTER) return;
  switch (id)
  {
    case FX_PARAM_BURST:
      burst = *(const bool *)value;
      // Re-arms the burst whatever the value, so setting true again fires a second one.
      burstDone = false;
      break;
    case FX_PARAM_COLOR4_MULT:
      colorMult = *(const Color4 *)value;
      break;
    case FX_PARAM_COLOR_MULT:
    {
      const Color3 &c = *(const Color3 *)value;
      colorMult = {c.r, c.g, c.b, 1};
      break;
    }
    case FX_PARAM_EMITTER:
      BaseParticleFxEmitter::attach(emitter, (BaseParticleFxEmitter *)value);
      break;
    case FX_PARAM_EMITTER_TM:
      // The id changes on the way: the emitter knows its placement as FX_PARAM_TM, while the
      // effect uses that id for the matrix applied when drawing.
      if (emitter) emitter->setParam(FX_PARAM_TM, value);
      break;
    case FX_PARAM_VELOCITY:
      if (emitter) emitter->setParam(FX_PARAM_VELOCITY, value);
      break;
    case FX_PARAM_TM:
      tm = *(const TMatrix *)value;
      // The length of the x axis stands for the scale of the whole matrix, so widths fit only when
      // the scale is uniform.
      tmScale = tm.getcol(0).length();
      break;
    case FX_PARAM_LIFE:
    {
      par.particleLife = *(const float *)value;
      const float r = full_rate(numTrails, par.particleLife, par.lifeTime);
      // A shorter life may not raise the rate above the loaded one: with 4 slots and a life time
      // of 1, a life of 0.5 gives 2.67, cut to a loaded 2. Living particles keep the life they
      // have left.
      spawnRate = r < maxSpawnRate ? r : maxSpawnRate;
      break;
    }
    case FX_PARAM_SPAWN_RATE:
      // The value is a share of the loaded rate, so repeated calls do not compound.
      spawnRate = *(const float *)value * maxSpawnRate;
      break;
    case FX_PARAM_SEED:
      rndState = *(const int *)value;
      break;
    default:
      break;
  }
}

void *TrailFlowFxEffect::getParam(unsigned id, void *value)
{
  // Ids that can be answered without a buffer, or that check for one themselves, come first; the
  // others need a non-null value. The matrix and the sphere are written although null is returned.
  switch (id)
  {
    case FX_PARAM_BURST:
      // Points into the effect, so it is valid only as long as the effect lives.
      return &burst;
    case FX_PARAM_EMITTER:
      return emitter;
    case FX_PARAM_EMITTER_TM:
    case FX_PARAM_VELOCITY:
      return emitter && value ? emitter->getParam(id == FX_PARAM_EMITTER_TM ? FX_PARAM_TM : id, value) : nullptr;
    default:
      break;
  }
  if (!value) return nullptr;
  switch (id)
  {
    case FX_PARAM_COLOR_MULT:
    {
      Color3 &c = *(Color3 *)value;
      c.r = colorMult.r, c.g = colorMult.g, c.b = colorMult.b;
      return value;
    }
    case FX_PARAM_TM:
      *(TMatrix *)value = tm;
      return nullptr;
    case FX_PARAM_BBOX:
      *(BBox3 *)value = box;
      return value;
    case FX_PARAM_BURST_DONE:
    {
      // Looks at the slots and not at burstDone, so an effect that has not fired yet reports true
      // as well.
      bool none = true;
      for (int i = 0; i < numTrails && none; i++) none = trails[i].numPoints == 0;
      *(bool *)value = none;
      return value;
    }
    case FX_PARAM_VIS_SPHERE:
    {
      float *f = (float *)value;
      f[0] = visSphere.center.x, f[1] = visSphere.center.y, f[2] = visSphere.center.z;
      f[3] = visSphere.radius, f[4] = visSphere.radius * visSphere.radius;
      return nullptr;
    }
    default:
      return nullptr;
  }
}

// ---- spawning and motion ------------------------------------------------------------

Point3 TrailFlowFxEffect::randomUnit()
{
  // The three draws are separate initializers, which run in order. As arguments of one call their
  // order would be up to the compiler, and a seed would not give the same direction everywhere.
  const float x = srnd(rnd()), y = srnd(rnd()), z = srnd(rnd());
  return unit_or_zero({x, y, z});
}

void TrailFlowFxEffect::emitPoint(Trail &t, BaseParticleFxEmitter *e)
{
  // Without a positive life time there is no trail to keep.
  if (!e || !(par.lifeTime > 0)) return;
  Point3 pos, normal, evel;
  // The emitter coordinates were fixed when the particle was made, so all of a trail's points
  // leave from the same spot on the emitter.
  e->emitPoint(pos, normal, evel, t.emitU, t.emitV, t.emitW);
  // Eases the turn between the two wander directions, starting and ending at rest: a phase of 0.25
  // gives 0.156 and 0.5 gives 0.5. This needs a phase from 0 to 1, which update keeps.
  const float p = t.wanderPhase, h = (3 - 2 * p) * p * p;
  // A blend of two unit vectors is shorter than 1, so it is brought back to unit length before the
  // speed is applied.
  const Point3 dir = unit_or_zero(t.wanderFrom + (t.wanderTo - t.wanderFrom) * h);
  const Point3 vel = evel * par.emitterVelScale + par.startVel + dir * par.wanderSpeed + normal * par.normalSpeed;
  t.addPoint(pos, vel, {0, 1, 0});
  // The motion loop has already gone over this trail's older points, so a new one must be added to
  // the box here.
  box += pos;
}

void TrailFlowFxEffect::newParticle(Trail &t, BaseParticleFxEmitter *e, float w, float v, float u)
{
  t.emitW = w, t.emitV = v, t.emitU = u;
  const int rows = par.textureRows > 1 ? par.textureRows : 1;
  // The random draws in this function run in a fixed order, and moving one changes what a given
  // seed produces. Row 1 of 4 covers v from 0.25 to 0.5.
  const int row = rnd() % rows;
  t.vStart = (float)row / (float)rows;
  t.vEnd = (float)(row + 1) / (float)rows;
  t.wanderFrom = randomUnit();
  t.wanderTo = randomUnit();
  // A random phase keeps trails born in one burst from turning at the same moment.
  t.wanderPhase = urnd(rnd());
  // May come out at 0 or below. Such a particle leaves just the one point emitted here.
  t.lifeLeft = par.particleLife + srnd(rnd()) * par.particleLifeVar;
  t.uOffset = 0;
  emitPoint(t, e);
}

void TrailFlowFxEffect::spawnParticles(BaseParticleFxEmitter *e, float dt)
{
  // Uses its own rate but shares the accumulator with update's continuous spawning.
  spawnParts(e, dt * spawnParticlesRate);
}

void TrailFlowFxEffect::spawnParts(BaseParticleFxEmitter *e, float amount)
{
  // Written as a negated comparison so that a NaN amount is refused along with zero and negative
  // ones.
  if (!e || !(amount > 0)) return;
  // Fractions carry over between calls: at 0.4 a call the third call makes the first particle.
  spawnAcc += amount;
  // At most one particle per slot a call: a slot that takes no point stays
  // free and must not be filled forever.
  for (int n = 0; spawnAcc >= 1; n++)
  {
    // Drawn before the slot search, so an attempt that finds no room advances the random sequence
    // too.
    const float w = urnd(rnd()), v = urnd(rnd()), u = urnd(rnd());
    // Points decide whether a slot is free: a dead particle whose trail is still fading keeps its
    // slot.
    int i = 0;
    while (i < numTrails && trails[i].numPoints != 0) i++;
    if (i == numTrails || n >= numTrails)
    {
      // Holding at 1 lets the next call fill a freed slot at once, without a crowd of particles
      // saved up during the wait.
      spawnAcc = 1;
      return;
    }
    newParticle(trails[i], e, w, v, u);
    spawnAcc -= 1;
  }
}

void TrailFlowFxEffect::update(float dt)
{
  // One infinite or NaN step would spoil positions and clocks for good.
  if (!isfinite(dt)) return;
  // The box is built anew from the points this update moves or emits.
  box.setempty();
  if (burst)
  {
    // The flag is set only when there is an emitter, so an armed burst waits until one is
    // attached.
    if (emitter && !burstDone)
    {
      burstDone = true;
      for (int i = 0; i < numTrails; i++)
      {
        const float w = urnd(rnd()), v = urnd(rnd()), u = urnd(rnd());
        // Takes the slots in order without asking whether they are free; a live trail gets a new
        // particle on top of its old points.
        newParticle(trails[i], emitter, w, v, u);
      }
    }
  }
  else
    spawnParts(emitter, dt * spawnRate);

  // The share of velocity kept: 0.1 s at a friction of 0.5 keeps 0.95. Above 1 the product would
  // make it negative and reverse the motion, so it stops at 0.
  const float k = dt * par.friction > 1 ? 0.f : 1 - dt * par.friction;
  const float fall = dt * par.gravity;
  for (int i = 0; i < numTrails; i++)
  {
    Trail &t = trails[i];
    // Walks the ring from the newest point and wraps from the last element to the first.
    for (int j = 0, at = t.firstPoint; j < t.numPoints; j++, at = at + 1 == t.capacity ? 0 : at + 1)
    {
      TrailPathPoint &p = t.points[at];
      // The position uses the velocity from before this step; friction and gravity act on the next
      // one.
      p.pos = p.pos + p.vel * dt;
      box += p.pos;
      p.vel.x *= k, p.vel.z *= k;
      p.vel.y = p.vel.y * k - fall;
    }
    // Only a living particle turns and emits. Afterwards its points just move and age until the
    // slot is empty.
    if (t.lifeLeft > 0)
    {
      t.lifeLeft -= dt;
      t.wanderPhase += dt * par.wanderFreq;
      if (!isfinite(t.wanderPhase)) t.wanderPhase = 0;
      if (t.wanderPhase >= 1)
      {
        // Drops whole turns, so a phase of 2.3 goes on at 0.3 even after a long step.
        t.wanderPhase -= floorf(t.wanderPhase);
        if (t.numPoints > 0)
        {
          // The old goal becomes the new start, so the direction does not jump.
          t.wanderFrom = t.wanderTo;
          Point3 to = randomUnit();
          const float d = to * t.wanderFrom;
          // The product above is a dot product. A goal on the far side is mirrored: from (1, 0,
          // 0), a goal of (-0.6, 0.8, 0) becomes (0.6, 0.8, 0). Turns stay within 90 degrees, and
          // the blend does not pass through zero.
          if (d < 0) to = to - t.wanderFrom * (2 * d);
          t.wanderTo = to;
        }
      }
      emitPoint(t, emitter);
    }
    // Runs after the emission and drops points past their life, which is what frees the slot in
    // the end.
    t.age(dt);
    t.uOffset += dt * par.scrollSpeed;
  }
}

// ---- drawing ------------------------------------------------------------------------

void TrailFlowFxEffect::render(unsigned stage)
{
  if (stage != 2) return;
  // The quads are counted beforehand because the writer has to be told the total: n points make n
  // - 1 quads. With nothing to draw, the renderer's state is left untouched.
  int totalQuads = 0;
  for (int i = 0; i < numTrails; i++)
    if (trails[i].numPoints >= 1) totalQuads += trails[i].numPoints - 1;
  if (totalQuads == 0) return;

  using EffectsInterface::StdParticleVertex;
  EffectsInterface::startStdRender();
  EffectsInterface::setStdParticleShader(shaderParams.shader);
  EffectsInterface::setStdParticleTexture(shaderParams.texture, 0);
  EffectsInterface::setLightingParams(lightingPower, sunLightPower, ambientLightPower);
  TrailQuadWriter out;
  if (!out.begin(totalQuads))
  {
    // The start above needs its matching end on this path too.
    EffectsInterface::endStdRender();
    return;
  }

  const TrailFlowFxColor &col = par.color;
  const float B = col.scale * EffectsInterface::getColorScale();
  const float R = col.color.r() / 255.f, G = col.color.g() / 255.f, Bl = col.color.b() / 255.f, A = col.color.a() / 255.f;
  Color4 mult{1, 1, 1, 1};
  if (shaderParams.useColorMult) mult = colorMult;
  // Additive shader kinds take a quarter of the alpha, times their own scale; the other kinds use
  // it as it is.
  if (trail_additive_kind(shaderParams.shader)) mult.a *= 0.25f * col.additiveAlphaScale;
  const Point3 cam = grs_cur_view.pos;
  const TMatrix m = tm;
  // The half-width is added after the points have gone through the matrix, so it has to be scaled
  // separately.
  const float widthScale = par.width * tmScale, tile = par.textureTile, life = par.lifeTime;
  bool room = true;
  for (int i = 0; i < numTrails && room; i++)
  {
    const Trail &t = trails[i];
    const int n = t.numPoints;
    if (n < 2) continue;
    // Age of the oldest point, so the texture stretches over the strip as it is now. That point
    // may be kept beyond its life, hence the limit; zero and NaN fall back to the life time and
    // avoid 0 / 0.
    float span = t.curTime - t.point(n - 1).time;
    if (!(span > 0) || span > life) span = life;
    // A made-up point ahead of the newest, mirrored from the second. With points at x = 2 and 0 it
    // lies at 4, so the first step is -2, the same direction as the next one.
    Point3 prevW = m * (t.point(0).pos * 2 - t.point(1).pos);
    StdParticleVertex prevA{}, prevB{};
    for (int k = 0; k < n; k++)
    {
      const TrailPathPoint &p = t.point(k);
      const Point3 w = m * p.pos, d = w - prevW;
      prevW = w;
      const float age = t.curTime - p.time;
      float u = age / span;
      if (u > 1) u = 1;
      // Curves run over the life time while u runs over the strip, so a short new trail shows only
      // the start of its colours.
      const float tt = age / life;
      Point3 hw{0, 0, 0};
      // Points closer than about 0.001 have no usable direction and get no width.
      if (!(d.lengthSq() < 1e-6f))
      {
        float r = par.widthFunc.sample(tt) * widthScale;
        if (!isfinite(r)) r = 0;
        // The cross product of the piece and the line from the camera is perpendicular to both,
        // which turns the ribbon's flat side to the viewer.
        const Point3 nrm = d % (w - cam);
        const Point3 nn = unit_or_zero(nrm);
        // When the piece points straight at the camera the cross product vanishes, and the piece's
        // own direction is used instead.
        hw = (nrm.lengthSq() > TINY_SQ && !(nn.lengthSq() < 1e-6f) ? nn : unit_or_zero(d)) * r;
      }
      const float a = trail_sat(col.aFunc.sample(tt) * A) * mult.a;
      // Curve and base colour are limited first, and brightness and multiplier come after. Alpha
      // above takes no brightness.
      const float r = trail_sat(col.rFunc.sample(tt) * R) * B * mult.r;
      const float g = trail_sat(col.gFunc.sample(tt) * G) * B * mult.g;
      const float b = trail_sat(col.bFunc.sample(tt) * Bl) * B * mult.b;
      const E3DCOLOR c = E3DCOLOR::make(trail_byte(r), trail_byte(g), trail_byte(b), trail_byte(a));
      const float tu = u * tile - t.uOffset;
      const StdParticleVertex va{w - hw, c, tu, t.vEnd, 0}, vb{w + hw, c, tu, t.vStart, 0};
      // The newest point only fills the previous pair; quads start with the second. When the
      // writer has no more room, the flag ends the outer loop as well.
      if (k > 0 && !(room = out.put(prevA, prevB, va, vb))) break;
      prevA = va, prevB = vb;
    }
  }
  EffectsInterface::endStdRender();
  out.finish();
}
