// LensFlareFx: the life cycle, drawing and the occlusion test.
#include <commonFx/lensFlareFx.h>

#include "fxSimCommon.h"

#include <commonFx/flareFx.h>
#include <commonFx/fxBlobReader.h>
#include <commonFx/fxParams.h>
#include <commonFx/stdEmitter.h>

#include <3d/curView.h>
#include <3d/d3dResource.h>
#include <3d/drv3d.h>
#include <3d/drv3dConsts.h>
#include <3d/texMgr.h>
#include <gameRes/effectGameRes.h>
#include <kernel/log.h>
#include <libFx/effectsInterface.h>
#include <memory/memAlloc.h>
#include <shaders/dynShaderBuf.h>
#include <shaders/shaderGlobal.h>
#include <shaders/shaderVdecl.h>
#include <shaders/shaders.h>

#include <math.h>
#include <stdio.h>
#include <string.h>

using namespace fxsim;

// The HDR rendering mode of the engine; nothing in this program sets it.
int hdr_render_mode = 0;

Vbuffer *LensFlareFxEffect::visTestVBuf = nullptr;
// Selects which entry of visibility and queries each flare uses, so several results can be kept
// per flare.
int LensFlareFxEffect::lensFlareQueryIndex = 0;
// While set, occlusionStep draws no new test and only polls the query it already has.
bool LensFlareFxEffect::renderAlreadyVisibileFlares = false;
// The colour parts multiply and the alpha part is added, so these defaults change nothing.
Color4 LensFlareFxEffect::additionalLensFlareBrightness{1, 1, 1, 0};

namespace
{
enum
{
  // Two rings of seven. The buffer size, the draw call and the scaling of the sample count all use
  // it, and the loops that fill the buffer must produce exactly this many.
  TEST_POINTS = 14,
  // Polls of a query that do not wait; the next one does.
  POLLS_WITHOUT_WAIT = 3,
};

// The occlusion material and the ids of its placement variables, shared
// by every flare. A failed shader or variable lookup is not tried again
// until the factory is destroyed: the shaders will not change meanwhile.
DynamicShaderHelper occlusion;
int boxMatrixVarId[4] = {-1, -1, -1, -1};
bool visTestUnavailable = false;

struct LensFlareFxFactory final : BaseEffectFactory
{
  // The shared test buffer is made with the first flare. If that fails the flare is still created
  // and occlusionStep treats it as visible. A failure to create or fill the buffer is tried again
  // with the next flare.
  BaseParamScript *createObject() override
  {
    if (!LensFlareFxEffect::visTestVBuf && !visTestUnavailable) LensFlareFxEffect::createVisTestVBuf();
    return new LensFlareFxEffect;
  }
  void destroyFactory() override { LensFlareFxEffect::destroyVisTest(); }
  const char *getClassName() override { return "LensFlareFx"; }
} lens_flare_fx_factory;

// The negated test also turns NaN into 0.
inline float clamp01(float v)
{
  if (!(v > 0)) return 0;
  return v < 1 ? v : 1;
}

// An error during a device reset is expected and goes to the reset handler; any other is logged
// with the driver's text.
void driver_error()
{
  if (zarvo_d3d_force_driver_reset || d3d::device_lost())
    d3derr_in_device_reset("Driver3d error");
  else
    logerr("%s:\n%s", "Driver3d error", d3d::get_last_error());
}
} // namespace

bool register_lens_flare_fx_factory()
{
  return register_effect_factory(&lens_flare_fx_factory);
}

// ---- the effect -------------------------------------------------------

float LensFlareFxEffect::evalCurve(const CubicCurveSampler &curve, const LensFlareCurveTime &time, float life_fraction,
                                   float random)
{
  // Shifts the curve back by an offset picked between offsetMin and offsetMax by random. With
  // offsets 0.1 and 0.3, random 0.5, scale 1 and half the life gone, x is 0.5 - 0.2 = 0.3.
  float x = life_fraction * time.timeScale - time.offsetMin + random * (time.offsetMin - time.offsetMax);
  // Infinite or NaN arguments would reach the colours; the curve's start
  // stands in for them.
  if (!isfinite(x)) x = 0;
  switch (time.wrapMode)
  {
    case 0:
      // Repeats the curve: 2.25 reads it at 0.25.
      return curve.sample(x - floorf(x));
    case 1:
      return curve.sample(x <= 0 ? 0.f : (x >= 1 ? 1.f : x));
    case 2:
    {
      const float k = floorf(x);
      // Repeats the curve but adds its total rise for each round passed, so the value keeps
      // climbing without a jump. A curve from 0 to 1 at x = 2.25 gives its value at 0.25 plus 2.
      return curve.sample(x - k) + k * (curve.sample(1) - curve.sample(0));
    }
    default:
      return curve.sample(x);
  }
}

LensFlareFxEffect::LensFlareFxEffect() : tm(TMatrix::IDENT)
{
  params.seed = global_seed_draw();
}

// The clone goes on in the same life with the same element states, but draws its own seed, so
// later lives differ. It takes its own emitter and texture reference, which its destructor gives
// back. Queries are not copied, because each flare releases the ones it holds.
LensFlareFxEffect::LensFlareFxEffect(const LensFlareFxEffect &o)
    : BaseEffectObject(o), params(o.params), coneCos(o.coneCos), tm(o.tm), tmScale(o.tmScale), colorMult(o.colorMult), age(o.age),
      curLifeTime(o.curLifeTime), lifeRnd(o.lifeRnd), lightPos(o.lightPos)
{
  params.seed = global_seed_draw();
  if (o.emitter) BaseParticleFxEmitter::attach(emitter, o.emitter->clone());
  if (tex_id_valid(params.shaderParams.texture)) acquire_managed_tex(params.shaderParams.texture);
  if (o.elemCount > 0)
  {
    elemStates = (LensFlareElementState *)memalloc_default(sizeof(LensFlareElementState) * (size_t)o.elemCount);
    memcpy((void *)elemStates, o.elemStates, sizeof(LensFlareElementState) * (size_t)o.elemCount);
    quads = (StandardFxParticle *)memalloc_default(sizeof(StandardFxParticle) * (size_t)o.elemCount);
    memcpy((void *)quads, o.quads, sizeof(StandardFxParticle) * (size_t)o.elemCount);
    elemCount = o.elemCount;
  }
}

LensFlareFxEffect::~LensFlareFxEffect()
{
  releaseQueries();
  if (tex_id_valid(params.shaderParams.texture)) release_managed_tex(params.shaderParams.texture);
  freeArrays();
  BaseParticleFxEmitter::attach(emitter, nullptr);
}

LensFlareFxEffect *LensFlareFxEffect::clone()
{
  return new LensFlareFxEffect(*this);
}

void LensFlareFxEffect::freeArrays()
{
  if (elemStates) memfree_default(elemStates);
  if (quads) memfree_default(quads);
  elemStates = nullptr, quads = nullptr;
  elemCount = 0;
}

// Clearing pendingFrames makes the next occlusionStep start a fresh test instead of polling a
// query that is gone.
void LensFlareFxEffect::releaseQueries()
{
  for (uintptr_t &q : queries)
    if (q) d3d::driver_command(DRV3D_COMMAND_RELEASE_QUERY, &q);
  pendingFrames = 0;
}

int LensFlareFxEffect::rnd()
{
  return step_rnd(params.seed);
}

// Reads into a local record and a new emitter, so a failure leaves the current flare running.
// Success restarts it from its first life.
bool LensFlareFxEffect::loadParamsData(const char *data, int len, BaseParamScriptLoadCB *cb)
{
  FxBlobReader rd(data, len, "LensFlareFx");
  if (!FX_BLOB_VERSION(rd, 1)) return false;
  const int oldTex = params.shaderParams.texture;
  LensFlareFxParams p;
  if (!p.load(rd, cb)) return false;
  StdParticleEmitter *e = new StdParticleEmitter;
  if (!e->load(rd))
  {
    delete e;
    // The loaded record already holds its texture reference by now, so it has to be handed back
    // when the emitter fails.
    if (tex_id_valid(p.shaderParams.texture)) release_managed_tex(p.shaderParams.texture);
    return false;
  }
  // Released after the new reference is taken, so loading the same texture again does not let its
  // count reach zero in between.
  if (tex_id_valid(oldTex)) release_managed_tex(oldTex);
  params = p;
  BaseParticleFxEmitter::attach(emitter, e);

  freeArrays();
  const int n = params.elementCount;
  if (n >= 1)
  {
    elemStates = (LensFlareElementState *)memalloc_default(sizeof(LensFlareElementState) * (size_t)n);
    memset((void *)elemStates, 0, sizeof(LensFlareElementState) * (size_t)n);
    // Zero-filled: the third texture coordinate, never written, reads 0.
    quads = (StandardFxParticle *)memalloc_default(sizeof(StandardFxParticle) * (size_t)n);
    memset((void *)quads, 0, sizeof(StandardFxParticle) * (size_t)n);
    elemCount = n;
  }
  // A positive value is the length of the current life, -1 means finished and -2 means not
  // started. The next update sees -2 and begins the first life.
  curLifeTime = -2;
  age = 0;
  const float c = cosf(params.viewAngle * 0.017453292f);
  // Below 1, so that the angle argument stays finite.
  coneCos = c < 0.999f ? c : 0.999f;
  return true;
}

// Picks the light's position and every random value that stays fixed for one life. Without an
// emitter it returns early with the state unchanged, so update tries again on its next call.
void LensFlareFxEffect::startLife(bool first)
{
  const float s1 = srnd(rnd());
  if (!emitter) return;
  const int d2 = rnd(), d3 = rnd(), d4 = rnd();
  Point3 normal, vel;
  emitter->emitPoint(lightPos, normal, vel, urnd(d4), urnd(d3), urnd(d2));
  const LensFlareLife &l = params.life;
  // A negative age is the wait before the flare shows. On a repeat the time past the end is
  // carried over: age 5.1 after a life of 5 with a repeat delay of 2 gives -1.9. This must run
  // before curLifeTime is replaced.
  if (first)
    age = -(l.startDelay + l.startDelayVar * s1);
  else
    age = age - (curLifeTime + l.repeatDelay) - l.repeatDelayVar * s1;
  curLifeTime = l.lifeTime + l.lifeTimeVar * srnd(rnd());
  lifeRnd = urnd(rnd());
  for (int i = 0; i < elemCount; i++)
  {
    LensFlareElementState &st = elemStates[i];
    const LensFlareElementSprite &sp = params.elements[i].sprite;
    // Each property of an element keeps its own random number for the whole life, so its curve
    // offset does not jitter between frames.
    for (float &r : st.r) r = urnd(rnd());
    st.rotationOffset = sp.rotationBase + sp.rotationVar * srnd(rnd());
    if (sp.randomDirection)
    {
      rnd();
      // rnd() is called to step the seed, and the direction is then taken from one bit of the seed
      // itself.
      st.rotationDir = ((uint32_t)params.seed & (1u << 17)) ? 1.f : -1.f;
    }
    else
      st.rotationDir = 1;
  }
  // A life of no length is never drawn, and none follows it.
  if (!(curLifeTime > 0)) curLifeTime = -1;
}

void LensFlareFxEffect::update(float dt)
{
  if (curLifeTime > 0)
  {
    age += dt;
    if (age < curLifeTime) return;
    if (!params.life.repeat)
    {
      curLifeTime = -1;
      return;
    }
    startLife(false);
  }
  else if (curLifeTime == -2)
    startLife(true);
}

bool LensFlareFxEffect::getResult(unsigned)
{
  return visibility[lensFlareQueryIndex] > 0.05f;
}

void LensFlareFxEffect::onDeviceReset()
{
  releaseQueries();
}

// Stages 2 and 5 test and draw, 7 only tests, and 8 and 9 only draw, using the visibility an
// earlier test left behind. So a testing stage has to run before a draw-only one for the flare to
// appear.
void LensFlareFxEffect::render(unsigned stage)
{
  const bool testing = stage == 2 || stage == 5 || stage == 7;
  if (!testing && stage != 8 && stage != 9) return;
  float &vis = visibility[lensFlareQueryIndex];
  static float visThreshold = -1;
  // Chosen on the first call and kept, so a later change of hdr_render_mode has no effect here.
  if (visThreshold < 0) visThreshold = hdr_render_mode == 1 ? 0.5f : 0.05f;
  if (!testing && !(vis > visThreshold)) return;

  const Point3 P = tm * lightPos;
  const TMatrix &cam = grs_cur_view.itm;
  const Point3 F = cam.getcol(2), C = cam.getcol(3);
  const Point3 D = P - C;
  float dist2 = D.lengthSq(), dist = sqrtf(dist2);
  const float cosA = dist2 > TINY_SQ ? (F * D) / dist : 0.f;
  // Maps the angle to 0 at the edge of the view cone and 1 when looking straight at the light.
  // With coneCos 0.5 and cosA 0.75 the curve is read at 0.5.
  float angleFade = params.angleFade.sample((cosA - coneCos) / (1 - coneCos));
  TMatrix4 G;
  EffectsInterface::getGlobTm(G);
  float clip[4];
  for (int j = 0; j < 4; j++) clip[j] = P.x * G.m[0][j] + P.y * G.m[1][j] + P.z * G.m[2][j] + G.m[3][j];

  if (testing)
  {
    const float kept = vis;
    // Cleared up front so that each early return below hides the flare from the draw-only stages
    // as well. The old value is put back once the checks pass, because the occlusion result may
    // still be pending.
    vis = 0;
    if (curLifeTime <= 0 || age < 0) return;
    if (!(cosA > coneCos) || !(angleFade > 0)) return;
    if (params.fadeStartDist > 0)
    {
      if (dist2 > params.maxDist * params.maxDist) return;
    }
    else
      dist = dist2 = 0;
    // A light at or behind the camera plane has no usable screen position, and drawElements
    // divides by this value.
    if (!(clip[3] > 0)) return;
    vis = kept;
    occlusionStep(P, G);
    if (stage == 7) return;
  }
  else
  {
    if (angleFade > 1) angleFade = 1;
    if (params.fadeStartDist <= 0) dist = dist2 = 0;
  }
  drawElements(stage, dist, dist2, angleFade, clip);
}

// Builds one screen-space quad per element along the line through the light and the screen centre,
// then draws them together. Elements that turn out empty, black or not finite keep a sort key of
// 0.
void LensFlareFxEffect::drawElements(unsigned stage, float dist, float dist_sq, float angle_fade, const float clip[4])
{
  const LensFlareFxParams &pr = params;
  // Equal fade distances leave the distance alone.
  float g = 1;
  if (pr.fadeStartDist > 0 && !(dist_sq < pr.fadeStartDist * pr.fadeStartDist) && pr.maxDist != pr.fadeStartDist)
    g = (pr.maxDist - dist) / (pr.maxDist - pr.fadeStartDist);
  TMatrix4 proj;
  d3d::gettm(TM_PROJ, &proj);
  // The projection's own x and y scales keep the quads in proportion on a screen that is not
  // square.
  const float sx = flareFxEffectScale.x * proj.m[0][0], sy = flareFxEffectScale.y * proj.m[1][1];
  const float t = curLifeTime > 0 ? age / curLifeTime : 0.f;
  const float nx = clip[0] / clip[3], ny = clip[1] / clip[3];
  const float S = evalScalar(pr.size, t, lifeRnd);
  const float B = evalCurve(pr.brightness.curve, pr.brightness.time, t, lifeRnd) * g;
  const float R = evalScalar(pr.rotation, t, lifeRnd);
  if (elemCount <= 0) return;
  const float vis = visibility[lensFlareQueryIndex];
  const Color4 add = additionalLensFlareBrightness;
  const float colorScale = EffectsInterface::getColorScale();
  bool any = false;
  for (int i = 0; i < elemCount; i++)
  {
    const LensFlareElement &el = pr.elements[i];
    const LensFlareElementState &st = elemStates[i];
    StandardFxParticle &q = quads[i];
    q.sortKey = 0;
    const float size = evalScalar(el.size, t, st.r[0]) * S * tmScale * 0.5f;
    if (!(size > 0) || !isfinite(size)) continue;
    const float a = evalScalar(el.axisPos, t, st.r[8]);
    // An axis position of 1 sits on the light, 0 at the screen centre, and negative values lie on
    // the far side. A light at (0.6, 0.4) with a = -0.5 puts the element at (-0.3, -0.2).
    q.pos = {a * nx, a * ny, 1};
    const float brightness = evalCurve(el.color.brightness.curve, el.color.brightness.time, t, st.r[2]) * B * angle_fade * vis;
    const float alpha = evalCurve(el.color.alpha.curve, el.color.alpha.time, t, st.r[1]);
    const LensFlareColorCurve &cc = el.color.colorCurve;
    const float rf = evalCurve(cc.red, cc.time, t, st.r[3]);
    const float gf = evalCurve(cc.green, cc.time, t, st.r[3]);
    const float bf = evalCurve(cc.blue, cc.time, t, st.r[3]);
    const E3DCOLOR c = el.color.color;
    // The curve is clamped before the brightness factors are applied, so brightness can still lift
    // a channel above 1 ahead of the conversion to bytes.
    float r = clamp01(rf * c.r() / 255.f) * add.r, gr = clamp01(gf * c.g() / 255.f) * add.g,
          b = clamp01(bf * c.b() / 255.f) * add.b;
    const float al = clamp01(c.a() / 255.f * alpha) + add.a;
    const float k = colorScale * brightness;
    r *= k, gr *= k, b *= k;
    if (pr.shaderParams.useColorMult) r *= colorMult.r, gr *= colorMult.g, b *= colorMult.b;
    const unsigned rb = unit_to_byte(r), gb = unit_to_byte(gr), bb = unit_to_byte(b);
    q.color = E3DCOLOR::make(rb, gb, bb, unit_to_byte(al));
    if (rb + gb + bb < 2) continue;
    // Angles are in turns, so 0.25 is a quarter circle. The random direction affects only the
    // element's own rotation, not the flare's or the starting offset.
    const float phi = (evalScalar(el.rotation, t, st.r[5]) * st.rotationDir + R + st.rotationOffset) * 6.2831855f;
    const float w = evalScalar(el.width, t, st.r[6]), h = evalScalar(el.height, t, st.r[7]);
    const float cs = cosf(phi), sn = sinf(phi);
    q.xAxis = {size * cs * sx * w, size * sn * sy * w, 0};
    q.yAxis = {size * sn * sx * h, -size * cs * sy * h, 0};
    // Values out of range in a blob must not reach the screen as NaN or infinity.
    if (!isfinite(q.xAxis.x + q.xAxis.y + q.yAxis.x + q.yAxis.y + q.pos.x + q.pos.y)) continue;
    // Sprite rectangles are given in 1024ths of the texture: a texX of 256 starts at 0.25.
    q.u = el.sprite.texX / 1024, q.v = el.sprite.texY / 1024;
    q.dUx = el.sprite.texW / 1024, q.dVx = 0;
    q.dUy = 0, q.dVy = el.sprite.texH / 1024;
    q.sortKey = 1;
    any = true;
  }
  if (!any) return;
  EffectsInterface::setStd2dParticleShader(pr.shaderParams.shader);
  EffectsInterface::setStdParticleTexture(pr.shaderParams.texture, 0);
  EffectsInterface::setLightingParams(pr.lightingPower, pr.sunLightPower, pr.ambientLightPower);
  if (stage == 5 || stage == 9)
    EffectsInterface::renderBatchFlatParticles(quads, (int)elemCount, nullptr);
  else
    EffectsInterface::renderStdFlatParticles(quads, (int)elemCount, nullptr);
}

// ---- occlusion --------------------------------------------------------

bool LensFlareFxEffect::createVisTestVBuf()
{
  static const CompiledShaderChannelId channel[1] = {{0x20000, 0, 0}};
  // The shader system logs the missing class itself.
  if (!occlusion.material && !occlusion.init("occlusion_box", channel, 1, "LensFlareFx_occlusion", true))
  {
    visTestUnavailable = true;
    return false;
  }
  for (int i = 0; i < 4; i++)
  {
    char name[24];
    snprintf(name, sizeof(name), "box_matrix_line%d", i);
    boxMatrixVarId[i] = VariableMap::getVariableId(name);
    if (boxMatrixVarId[i] < 0 && !zgs_all_shader_vars_optionals)
    {
      logerr("Shader variable '%s' not found.", name);
      occlusion.close();
      visTestUnavailable = true;
      return false;
    }
  }

  Vbuffer *vb = d3d::create_vb(TEST_POINTS * 12, 0, "");
  void *p = nullptr;
  if (!vb || !vb->lock(0, 0, &p, VBLOCK_WRITEONLY) || !p)
  {
    driver_error();
    if (vb) vb->destroy();
    return false;
  }
  // One point in each seventh of the circle, in two rings: within radius
  // 0.5, then between 0.5 and 1.
  float *f = (float *)p;
  // A fixed seed gives the same pattern of points each time the buffer is built.
  int seed = 1234567;
  for (int j = 0; j < 2; j++)
    for (int k = 0; k < 7; k++)
    {
      const float u = urnd(step_rnd(seed)), v = urnd(step_rnd(seed));
      const float angle = (k + u) * 6.2831855f / 7, radius = (j + v) * 0.5f;
      *f++ = radius * cosf(angle), *f++ = radius * sinf(angle), *f++ = 0;
    }
  if (!vb->unlock())
  {
    driver_error();
    vb->destroy();
    return false;
  }
  // Published only after the unlock succeeds, so other code sees either null or a finished buffer.
  visTestVBuf = vb;
  return true;
}

// Puts every shared value back to its initial state, so a flare created later can build the test
// again, even after an earlier failure.
void LensFlareFxEffect::destroyVisTest()
{
  occlusion.close();
  if (visTestVBuf) visTestVBuf->destroy();
  visTestVBuf = nullptr;
  for (int &id : boxMatrixVarId) id = -1;
  visTestUnavailable = false;
}

// Draws the test points as a disc facing the camera, with occlusionTestSize as its radius, moved
// slightly towards the camera so the light's own surface is less likely to cover it.
void LensFlareFxEffect::renderLightObject(const Point3 &light_pos, const TMatrix4 &glob_tm)
{
  const float s = params.life.occlusionTestSize;
  const TMatrix &cam = grs_cur_view.itm;
  const Point3 C = cam.getcol(3);
  const Point3 toCam = C - light_pos;
  const float d2 = toCam.lengthSq();
  // 0.25 units towards the camera from 100 units away; nearer, a quarter
  // of a percent of the distance.
  const float k = d2 >= 10000 ? 0.25f / sqrtf(d2) : 0.0025f;
  const Point3 Q = light_pos + toCam * k;
  TMatrix4 M;
  const Point3 rows[3] = {cam.getcol(0) * s, cam.getcol(1) * s, cam.getcol(2) * s};
  for (int i = 0; i < 3; i++) M.m[i][0] = rows[i].x, M.m[i][1] = rows[i].y, M.m[i][2] = rows[i].z, M.m[i][3] = 0;
  M.m[3][0] = Q.x, M.m[3][1] = Q.y, M.m[3][2] = Q.z, M.m[3][3] = 1;
  const TMatrix4 MG = M * glob_tm;
  // Each variable receives one column of the matrix, so the shader gets each clip coordinate as
  // one dot product with the point.
  for (int i = 0; i < 4; i++) ShaderGlobal::set_color4(boxMatrixVarId[i], MG.m[0][i], MG.m[1][i], MG.m[2][i], MG.m[3][i]);
  d3d::set_fvf_vdecl(2);
  d3d::setvsrc_ex(0, visTestVBuf, 0, 12);
  occlusion.shader->render(0, TEST_POINTS, -1, TEST_POINTS, 0, PRIM_POINTLIST);
}

void LensFlareFxEffect::readQuery(bool wait)
{
  uintptr_t &slot = queries[lensFlareQueryIndex];
  int waitFlag = 1;
  const int samples = d3d::driver_command(DRV3D_COMMAND_GETVISIBILITYCOUNT, (void *)slot, wait ? &waitFlag : nullptr);
  // A negative count means the result is not ready. Visibility and pendingFrames stay as they are,
  // so the flare keeps its last known brightness.
  if (samples < 0) return;
  pendingFrames = 0;
  // Multisampling passes more than one sample a point.
  const float v = samples * (1.f / (float)TEST_POINTS);
  visibility[lensFlareQueryIndex] = v < 1 ? v : 1;
}

// Runs one query over several calls: it is issued when none is pending, then polled on this and
// later calls until a count arrives. Whenever the test cannot run, the flare counts as fully
// visible.
void LensFlareFxEffect::occlusionStep(const Point3 &world_pos, const TMatrix4 &glob_tm)
{
  float &vis = visibility[lensFlareQueryIndex];
  uintptr_t &slot = queries[lensFlareQueryIndex];
  if (!visTestVBuf || !occlusion.shader)
  {
    vis = 1;
    return;
  }
  if (pendingFrames == 0)
  {
    if (renderAlreadyVisibileFlares)
    {
      if (!slot)
      {
        vis = 1;
        return;
      }
      pendingFrames = 1;
      readQuery(false);
      return;
    }
    d3d::driver_command(DRV3D_COMMAND_GETVISIBILITYBEGIN, &slot);
    if (slot) renderLightObject(world_pos, glob_tm);
    d3d::driver_command(DRV3D_COMMAND_GETVISIBILITYEND, (void *)slot);
  }
  if (!slot)
  {
    vis = 1;
    return;
  }
  pendingFrames++;
  // The first three polls return at once, and the fourth waits for the result, which limits how
  // old the visibility can get.
  readQuery(pendingFrames > POLLS_WITHOUT_WAIT);
}

void LensFlareFxEffect::setParam(unsigned id, void *value)
{
  switch (id)
  {
    case FX_PARAM_EMITTER:
      BaseParticleFxEmitter::attach(emitter, (BaseParticleFxEmitter *)value);
      break;
    case FX_PARAM_EMITTER_TM:
      if (emitter) emitter->setParam(FX_PARAM_TM, value);
      break;
    case FX_PARAM_COLOR_MULT:
      if (value) colorMult = *(const Color3 *)value;
      break;
    case FX_PARAM_SEED:
      if (value) params.seed = *(const int *)value;
      break;
    case FX_PARAM_TM:
      if (!value) break;
      tm = *(const TMatrix *)value;
      tmScale = tm.getcol(0).length();
      break;
    default:
      break;
  }
}

void *LensFlareFxEffect::getParam(unsigned id, void *value)
{
  switch (id)
  {
    case FX_PARAM_TEXTURE:
      if (value) *(int *)value = params.shaderParams.texture;
      // The texture id is returned inside the pointer value itself, so the result must not be
      // dereferenced.
      return (void *)(intptr_t)params.shaderParams.texture;
    case FX_PARAM_EMITTER:
      return emitter;
    case FX_PARAM_EMITTER_TM:
      return emitter ? emitter->getParam(FX_PARAM_TM, value) : nullptr;
    case FX_PARAM_COLOR_MULT:
      if (!value) return nullptr;
      *(Color3 *)value = colorMult;
      return value;
    case FX_PARAM_TM:
      if (value) *(TMatrix *)value = tm;
      return nullptr;
    default:
      return nullptr;
  }
}
