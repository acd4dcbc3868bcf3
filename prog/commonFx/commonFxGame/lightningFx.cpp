// LightningFx: the blob, building arcs, fading them out and drawing them as
// camera-facing ribbons of indexed triangles.
#include "lightningFx_decl.h"

#include "fxSimCommon.h"
#include "trailFx_decl.h"

#include <commonFx/fxBlobReader.h>

#include <3d/curView.h>
#include <3d/texMgr.h>
#include <gameRes/effectGameRes.h>
#include <libFx/effectsInterface.h>
#include <memory/memAlloc.h>
#include <shaders/dynShaderRing.h>

#include <math.h>
#include <string.h>

using namespace fxsim;

namespace
{
struct LightningFxFactory final : BaseEffectFactory
{
  BaseParamScript *createObject() override { return new LightningFxEffect; }
  void destroyFactory() override {}
  const char *getClassName() override { return "LightningFx"; }
} lightning_fx_factory;

const float TILE_EPS = 1.1920929e-7f; // 2^-23
} // namespace

bool register_lightning_fx_factory()
{
  return register_effect_factory(&lightning_fx_factory);
}

LightningFxEffect::Bolt &LightningFxEffect::Bolt::operator=(const Bolt &o)
{
  if (this == &o) return *this;
  // This also sets numPoints to 0, so the count has to be copied after it.
  resize(o.capacity);
  if (capacity) memcpy((void *)points, o.points, sizeof(LightningArcPoint) * (size_t)capacity);
  numPoints = o.numPoints;
  fade = o.fade, fadeSpeed = o.fadeSpeed;
  memcpy(color, o.color, sizeof(color));
  alpha = o.alpha;
  vStart = o.vStart, vEnd = o.vEnd, uOffset = o.uOffset;
  width = o.width;
  return *this;
}

void LightningFxEffect::Bolt::resize(int cap)
{
  // Old points are not carried over when the capacity changes, and new memory is left unset. An
  // unchanged capacity keeps the block, but the slot still becomes free. A capacity of 0 or less
  // just releases the memory, which is what the destructor relies on.
  if (cap != capacity)
  {
    if (points) midmem->free(points);
    points = cap > 0 ? (LightningArcPoint *)midmem->alloc(sizeof(LightningArcPoint) * (size_t)cap) : nullptr;
    capacity = cap > 0 ? cap : 0;
  }
  numPoints = 0;
}

LightningFxEffect::LightningFxEffect()
{
  // This seed serves until loadParamsData replaces par, seed included, with the blob's values.
  par.seed = global_seed_draw();
}

// A clone keeps the live arcs and goes on from a seed of its own.
LightningFxEffect::LightningFxEffect(const LightningFxEffect &o) : BaseArcEffect(o), par(o.par), shaderParams(o.shaderParams)
{
  par.seed = global_seed_draw();
  trail_resize_table(arcs, numArcs, o.numArcs);
  for (int i = 0; i < numArcs; i++) arcs[i] = o.arcs[i];
  // The destructor releases the texture once per effect, so the copy needs a reference of its own.
  if (shaderParams.texture > 0) acquire_managed_tex(shaderParams.texture);
}

LightningFxEffect::~LightningFxEffect()
{
  if (shaderParams.texture > 0) release_managed_tex(shaderParams.texture);
  trail_resize_table(arcs, numArcs, 0);
}

LightningFxEffect *LightningFxEffect::clone()
{
  return new LightningFxEffect(*this);
}

int LightningFxEffect::rnd()
{
  return step_rnd(par.seed);
}

bool LightningFxEffect::loadParamsData(const char *data, int len, BaseParamScriptLoadCB *cb)
{
  FxBlobReader rd(data, len, "LightningFx");
  if (!FX_BLOB_VERSION(rd, 1) || !FX_BLOB_VERSION(rd, 1)) return false;
  LightningFxParams p;
  p.numArcs = rd.readInt();
  p.maxSegments = rd.readInt();
  p.segmentLength = rd.readReal();
  p.textureRows = rd.readInt();
  p.width = rd.readReal();
  p.widthVar = rd.readReal();
  p.displacement = rd.readReal();
  p.textureTile = rd.readReal();
  p.scrollSpeed = rd.readReal();
  p.additiveAlphaScale = rd.readReal();
  p.lifeTime = rd.readReal();
  p.lifeTimeVar = rd.readReal();
  p.seed = rd.readInt();
  // The start of the record is remembered because loadRecord moves the reader on, and
  // trail_resolve_texture needs the same record again.
  const char *record = rd.pos();
  StdFxShaderParams sp;
  if (!rd.ok() || !sp.loadRecord(rd, nullptr)) return false;
  if (p.numArcs < 0 || p.numArcs > MAX_ARCS) return rd.fail("arc count out of range");
  if (p.maxSegments > MAX_SEGMENTS) return rd.fail("more arc segments than one draw takes");
  if (p.maxSegments < 1) p.maxSegments = 1;
  // The bound covers all slots together: 65536 arcs of 15 segments need 16 points each and just
  // fit, while 16 segments would fail.
  if ((int64_t)p.numArcs * (p.maxSegments + 1) > MAX_ARC_POINTS) return rd.fail("arc tables too large");
  // The negated test also catches NaN. The tile is a divisor in spawnArcLine, so it must not be
  // near 0, but a negative one is kept.
  if (!(fabsf(p.textureTile) >= TILE_EPS)) p.textureTile = 0.001f;
  // The texture is resolved after the last check that can fail, so no error path has to release
  // it.
  sp.texture = trail_resolve_texture(record, cb);

  if (shaderParams.texture > 0) release_managed_tex(shaderParams.texture);
  par = p;
  shaderParams = sp;
  trail_resize_table(arcs, numArcs, par.numArcs);
  // One more point than segments is needed. Since resize clears numPoints, a successful reload
  // ends all live arcs.
  for (int i = 0; i < numArcs; i++) arcs[i].resize(par.maxSegments + 1);
  return true;
}

void LightningFxEffect::spawnArcLine(const Point3 &start, const Point3 &tangent, const Point3 &end, float width_scale,
                                     const Color4 &color, int row)
{
  int slot = 0;
  while (slot < numArcs && arcs[slot].numPoints != 0) slot++;
  // With no free slot the new arc is dropped, and the live ones are left alone.
  if (slot == numArcs) return;
  Bolt &b = arcs[slot];
  const float k = trail_additive_kind(shaderParams.shader) ? 0.25f * par.additiveAlphaScale : 1.f;
  // Width and life are drawn before the checks below, so even an arc rejected there advances the
  // seed. The order of draws decides which arcs a given seed produces.
  const float w = srnd(rnd()), l = srnd(rnd());
  const float life = par.lifeTime + l * par.lifeTimeVar;
  // A life of 0, below 0 or NaN makes no arc, nor does a slot without room for two end points. The
  // slot stays free because numPoints is still 0.
  if (!(life > 0) || b.capacity < 2) return;
  // Fade runs from 1 to 0 over the life: a life of 0.5 gives a speed of 2, so a step of 0.1 takes
  // off 0.2.
  b.fadeSpeed = 1.f / life;
  b.fade = 1;
  b.color[0] = color.r, b.color[1] = color.g, b.color[2] = color.b;
  b.alpha = k * color.a;
  b.width = (par.width + w * par.widthVar) * width_scale;
  const float rows = (float)(par.textureRows > 1 ? par.textureRows : 1);
  // With 4 rows, row 1 covers v from 0.25 to 0.5. The row itself is not clamped.
  b.vStart = (float)row / rows;
  b.vEnd = (float)(row + 1) / rows;
  b.uOffset = urnd(rnd());

  const Point3 chord = end - start;
  const float L = chord.length();
  // Without a usable segment length the arc takes all the segments it has.
  int n = b.capacity - 1;
  if (par.segmentLength > 0)
  {
    // A length of 10 with segments of 3 gives 4 pieces of 2.5. The comparison is made in float
    // before the cast, so a huge or NaN result keeps the full count, and a length of 0 still gives
    // one segment.
    const float want = ceilf(L / par.segmentLength);
    if (want < (float)n) n = want < 1 ? 1 : (int)want;
  }
  const float d = L / (float)n;
  // The weight s * (1 - s) peaks at 0.25 mid-arc, so the 4 makes the walk count there by
  // displacement times the segment length.
  const float jag = 4 * par.displacement * d;
  const float tile = par.textureTile;
  b.points[0] = {start, {0, 0, 0}, 0};
  Point3 walk{0, 0, 0};
  for (int i = 1; i <= n; i++)
  {
    const float s = (float)i / (float)n;
    walk.z += srnd(rnd());
    walk.y += srnd(rnd());
    walk.x += srnd(rnd());
    LightningArcPoint &p = b.points[i];
    // At s = 0 this gives start, and at s = 1 the tangent cancels out and leaves start + chord,
    // which is end. The walk's weight is 0 at both, so the jitter never moves the ends.
    p.pos = start + tangent * s + (chord - tangent) * (s * s) + walk * (s * (1 - s) * jag);
    p.u = s * L / tile;
  }
  // The last point is set exactly, free of rounding, and before the directions below are taken
  // from it.
  b.points[n].pos = end;
  b.numPoints = n + 1;
  b.points[0].dir = b.points[1].pos - b.points[0].pos;
  // Inner points use the difference of both neighbours, the ends only their one segment. The
  // lengths are left as they are because render normalises the side vector.
  for (int i = 1; i < n; i++) b.points[i].dir = b.points[i + 1].pos - b.points[i - 1].pos;
  b.points[n].dir = b.points[n].pos - b.points[n - 1].pos;
}

void LightningFxEffect::update(float dt)
{
  // An infinite or NaN step would spoil uOffset for as long as the arc lives.
  if (!isfinite(dt)) return;
  for (int i = 0; i < numArcs; i++)
  {
    Bolt &b = arcs[i];
    if (b.numPoints > 0)
    {
      b.fade -= dt * b.fadeSpeed;
      // Clearing the count frees the slot for spawnArcLine and keeps its memory for the next arc.
      if (!(b.fade > 0)) b.numPoints = 0;
    }
    b.uOffset += dt * par.scrollSpeed;
  }
}

void LightningFxEffect::render(unsigned stage)
{
  if (stage != 2) return;
  int live = 0;
  for (int i = 0; i < numArcs; i++) live += arcs[i].numPoints > 1;
  DynShaderMeshBuf *buf = EffectsInterface::getStdRenderBuffer();
  // Leaving before startStdRender keeps the start and end calls paired.
  if (!live || !buf) return;
  using EffectsInterface::StdParticleVertex;
  EffectsInterface::startStdRender();
  EffectsInterface::setStdParticleShader(shaderParams.shader);
  EffectsInterface::setStdParticleTexture(shaderParams.texture, 0);
  const bool additive = trail_additive_kind(shaderParams.shader);
  const float scale = EffectsInterface::getColorScale();
  const Point3 cam = grs_cur_view.pos;
  for (int i = 0; i < numArcs; i++)
  {
    const Bolt &b = arcs[i];
    const int n = b.numPoints;
    if (n < 2) continue;
    // The fade is eased with a smooth step: 0.5 stays 0.5, while 0.25 becomes about 0.16.
    const float f = (3 - 2 * b.fade) * b.fade * b.fade;
    // For additive shaders the colour itself fades along with alpha; for the others only alpha
    // does.
    const float c = additive ? scale * f : scale;
    const E3DCOLOR col = E3DCOLOR::make(trail_byte(c * b.color[0]), trail_byte(c * b.color[1]), trail_byte(c * b.color[2]),
                                        trail_byte(f * b.alpha));
    void *vp = nullptr;
    uint16_t *ip = nullptr;
    int base = 0;
    // Each point gives two vertices and each segment two triangles, so 5 points take 10 and 8. If
    // the buffer refuses, only this arc is skipped.
    if (!buf->fillRawFaces(&vp, 2 * n, &ip, 2 * n - 2, base)) continue;
    StdParticleVertex *v = (StdParticleVertex *)vp;
    for (int k = 0; k < n; k++)
    {
      const LightningArcPoint &p = b.points[k];
      // The cross product of the arc's direction and the line from the camera points sideways,
      // which turns the ribbon towards the viewer.
      const Point3 nrm = p.dir % (p.pos - cam);
      const float l2 = nrm.lengthSq();
      // An arc seen end on has no usable side vector, so its two vertices fall together instead of
      // dividing by almost 0. The width goes to each side, making the ribbon twice as wide.
      const Point3 hw = l2 > TINY_SQ && isfinite(b.width) ? nrm * (b.width / sqrtf(l2)) : Point3{0, 0, 0};
      const float u = p.u - b.uOffset;
      v[2 * k] = {p.pos - hw, col, u, b.vEnd, 0};
      v[2 * k + 1] = {p.pos + hw, col, u, b.vStart, 0};
    }
    for (int j = 0; j < n - 1; j++)
    {
      // Indices count from the base given by the buffer. The first segment at base 0 yields 0, 1,
      // 2 and 1, 3, 2: two triangles sharing an edge, with the same winding.
      const uint16_t v0 = (uint16_t)(base + 2 * j);
      uint16_t *t = ip + 6 * j;
      t[0] = v0, t[1] = (uint16_t)(v0 + 1), t[2] = (uint16_t)(v0 + 2);
      t[3] = (uint16_t)(v0 + 1), t[4] = (uint16_t)(v0 + 3), t[5] = (uint16_t)(v0 + 2);
    }
  }
  EffectsInterface::endStdRender();
}
