// ShellsPs: loading with its mesh and material, spawning, stepped flight
// with bounces and rest, parameters, cloning and drawing into the shared
// dynamic buffer.
#include <commonFx/shellsPs.h>

#include "fxQuat.h"
#include "fxSimCommon.h"

#include <commonFx/effectRayTracer.h>
#include <commonFx/fxBlobReader.h>
#include <commonFx/fxParams.h>

#include <3d/drv3d.h>
#include <3d/texMgr.h>
#include <gameRes/effectGameRes.h>
#include <gameRes/gameResources.h>
#include <kernel/log.h>
#include <math/mathRandom.h>
#include <memory/memAlloc.h>
#include <shaders/dynShaderBuf.h>
#include <shaders/shaderGlobal.h>
#include <shaders/shaderVdecl.h>
#include <util/str.h>

#include <limits.h>
#include <math.h>
#include <string.h>

using namespace fxsim;

namespace
{
// Simulates ejected shells as small rigid bodies and draws them as one batch of triangles lit on
// the CPU. Loading prepares parameters, mesh and material; each spawn request adds one record, and
// update turns, moves and removes shells while step predicts the path ahead and handles the
// surface. A shell goes from free flight to contact with a known plane, bounces on it, and finally
// rests until its life ends. Shells live in world space. The dynamic buffer and the scratch
// vertices are shared by all ShellsPs effects and freed with the factory.
const CompiledShaderChannelId CHANNELS[] = {
    {SCTYPE_FLOAT3, SCUSAGE_POS, 0},
    {SCTYPE_E3DCOLOR, SCUSAGE_NORM, 0},
    {SCTYPE_E3DCOLOR, SCUSAGE_VCOL, 0},
    {SCTYPE_FLOAT2, SCUSAGE_TC, 0},
};

// Made by the first load that succeeds; render does nothing while it is null.
DynamicShadersBuffer *shared_buf = nullptr;
IslParticleVertex *scratch = nullptr;
int scratch_cap = 0;

// Vertical speed after a bounce below which a shell counts as at rest.
const float REST_SPEED = 0.2f;
// A squared distance: shells within about 1.41 units of the last traced start reuse its plane.
const float CACHE_REACH_SQ = 2.0f;
const float MIN_STEP_SQ = 9.999999e-9f;
// One degree in radians; a smaller tilt is left as it is.
const float LIE_DOWN_MIN = 0.017453292f;

inline FxQuat load_q(const float q[4])
{
  return {q[0], q[1], q[2], q[3]};
}
inline void store_q(float q[4], const FxQuat &v)
{
  q[0] = v.x, q[1] = v.y, q[2] = v.z, q[3] = v.w;
}

// The packed normal: n / 2|n| + 0.5 per channel, alpha 255.
inline E3DCOLOR pack_normal(const Point3 &n)
{
  // A zero normal cannot be normalised, so it packs as 0.5 in each channel.
  const float l = n.length();
  const Point3 h = l > 0 ? n / (2 * l) : Point3{0, 0, 0};
  return E3DCOLOR{0xFF000000u | color_byte(h.x + 0.5f) << 16 | color_byte(h.y + 0.5f) << 8 | color_byte(h.z + 0.5f)};
}

struct ShellsPsFactory final : BaseEffectFactory
{
  BaseParamScript *createObject() override { return new ShellsPsEffect; }
  // Releases the buffers common to all effects of the class, which no single effect may do while
  // others still draw with them.
  void destroyFactory() override { ShellsPsEffect::free_shared(); }
  const char *getClassName() override { return "ShellsPs"; }
} shells_ps_factory;
} // namespace

bool register_shells_ps_fx_factory()
{
  return register_effect_factory(&shells_ps_factory);
}

DynamicShadersBuffer *ShellsPsEffect::shared_buffer()
{
  return shared_buf;
}

void ShellsPsEffect::free_shared()
{
  delete shared_buf;
  shared_buf = nullptr;
  if (scratch) memfree_default(scratch);
  scratch = nullptr;
  scratch_cap = 0;
}

ShellsPsEffect::ShellsPsEffect() : tm(TMatrix::IDENT), emitterTm(TMatrix::IDENT), lighting(SH3Lighting::ZERO)
{
  par.seed = global_seed_draw();
}

// The clone gets its own mesh and shell arrays, its own texture reference and a fresh seed, so its
// later throws differ from the source's. Ray tracer and landing callback are shared pointers that
// neither effect owns. The shell capacity is cut to the count, so the next spawn reallocates.
ShellsPsEffect::ShellsPsEffect(const ShellsPsEffect &o)
    : BaseEffectObject(o), par(o.par), rayTracer(o.rayTracer), landingCb(o.landingCb), tm(o.tm), tmScale(o.tmScale),
      emitterTm(o.emitterTm), emitterVel(o.emitterVel), material(o.material), shader(o.shader),
      lightmapScaleVarId(o.lightmapScaleVarId), lighting(o.lighting), cacheN(o.cacheN), cacheD(o.cacheD),
      cachePoint(o.cachePoint), shells(dup_array(o.shells, o.shellCount)), shellCount(shells ? o.shellCount : 0),
      shellCap(shellCount)
{
  mesh.verts = dup_array(o.mesh.verts, o.mesh.vertCount);
  mesh.normals = dup_array(o.mesh.normals, o.mesh.vertCount);
  mesh.indices = dup_array(o.mesh.indices, o.mesh.indexCount);
  mesh.vertCount = mesh.verts ? o.mesh.vertCount : 0;
  mesh.indexCount = mesh.indices ? o.mesh.indexCount : 0;
  par.seed = global_seed_draw();
  if (tex_id_valid(par.texture)) acquire_managed_tex(par.texture);
}

// The render element is let go before the material it was made from. Shared buffers stay, as other
// effects may be using them.
ShellsPsEffect::~ShellsPsEffect()
{
  shader = nullptr;
  material = nullptr;
  if (tex_id_valid(par.texture)) release_managed_tex(par.texture);
  par.texture = -1;
  if (shells) memfree_default(shells);
  shells = nullptr;
  freeMesh();
}

ShellsPsEffect *ShellsPsEffect::clone()
{
  return new ShellsPsEffect(*this);
}

int ShellsPsEffect::rnd()
{
  return step_rnd(par.seed);
}

// The upper bits of the draw choose a table row holding a slope and an offset, and the low 7 bits
// run along it. A draw of 1000 takes row 7 and gives 104 * slope + offset.
float ShellsPsEffect::gaussRnd()
{
  const int r = rnd();
  return (r & 0x7F) * _gauss_table[r >> 7][0] + _gauss_table[r >> 7][1];
}

void ShellsPsEffect::freeMesh()
{
  if (mesh.verts) memfree_default(mesh.verts);
  if (mesh.normals) memfree_default(mesh.normals);
  if (mesh.indices) memfree_default(mesh.indices);
  mesh = ShellMesh();
}

// Runs in two phases: read and check everything into locals, then take it over. A failure in the
// first leaves the effect as it was. A blob without a mesh part keeps the mesh already loaded,
// while a rejected mesh clears it and still applies the parameters.
bool ShellsPsEffect::loadParamsData(const char *data, int len, BaseParamScriptLoadCB *cb)
{
  FxBlobReader rd(data, len, "ShellsPs");
  if (!FX_BLOB_VERSION(rd, 2)) return false;
  ShellsPsParams p;
  int texRef = -1;
  if (!p.load(rd, texRef)) return false;

  // The mesh part; a bad one is dropped with its own error, the parameters kept.
  bool hasMesh = false, dropMesh = false;
  int nv = 0, ni = 0;
  const char *vsrc = nullptr, *isrc = nullptr, *nsrc = nullptr;
  if (rd.left() >= 8)
  {
    hasMesh = true;
    nv = rd.readInt();
    ni = rd.readInt();
    // 64-bit arithmetic, so large counts cannot wrap round and appear to fit the blob.
    const int64_t need = (int64_t)nv * (int64_t)sizeof(ShellMeshVertex) + (int64_t)ni * 4;
    if (nv < 0 || ni < 0 || need > rd.left())
    {
      logerr("ShellsPs: mesh of %d vertices and %d indices does not fit the blob; no mesh", nv, ni);
      dropMesh = true;
    }
    else if (nv > MAX_VERTS || ni / 3 > MAX_FACES)
    {
      logerr("ShellsPs: mesh of %d vertices and %d triangles is larger than %d and %d; no mesh", nv, ni / 3, (int)MAX_VERTS,
             (int)MAX_FACES);
      dropMesh = true;
    }
    else
    {
      // These point into the blob and are copied after the material is known to work, so they hold
      // only while data is valid.
      vsrc = rd.pos();
      rd.skip(nv * (int)sizeof(ShellMeshVertex));
      isrc = rd.pos();
      rd.skip(ni * 4);
      for (int i = 0; i < ni && !dropMesh; i++)
      {
        int32_t ix;
        // Copied byte by byte because the blob need not be aligned for an int.
        memcpy(&ix, isrc + 4 * i, 4);
        // Drawing uses the indices unchecked, so each one has to name an existing vertex here.
        if (ix < 0 || ix >= nv)
        {
          logerr("ShellsPs: mesh index %d at %d is outside its %d vertices; no mesh", ix, i, nv);
          dropMesh = true;
        }
      }
      // Normals are optional: they are taken if enough bytes for all vertices remain.
      if ((int64_t)nv * 12 <= rd.left()) nsrc = rd.pos();
    }
  }

  // The material the shells draw with, before anything is taken over.
  p.texture = take_tex_ref(cb, texRef);
  ZPtr<ShaderMaterial> mat;
  ZPtr<ShaderElement> elem;
  {
    ZPtr<MaterialData> md = new (midmem) MaterialData;
    md->className = str_dup("isl_simple", strmem);
    md->matScript = str_dup("lighting = vltmap", strmem);
    md->textures[0] = p.texture;
    mat = new_shader_material(*md, false, false);
  }
  const char *fault = nullptr;
  // Each test depends on the one before, and the chain stops at the first fault, so the element is
  // made from a material with matching channels.
  if (!mat)
    fault = "no shader class 'isl_simple'";
  else if (!mat->checkChannels(CHANNELS, 4))
    fault = "invalid channels for shader 'isl_simple'";
  else if (!(elem = mat->make_elem(true, nullptr)))
    fault = "no render element of 'isl_simple'";
  int lmVar = VariableMap::getVariableId("lightmap_scale");
  if (!fault && ShaderGlobal::get_var_type(lmVar) < 0)
  {
    // A missing variable is an error unless missing shader variables are allowed globally; in that
    // case the id is stored as -1.
    if (!zgs_all_shader_vars_optionals) fault = "shader variable 'lightmap_scale' not found";
    lmVar = -1;
  }
  if (fault)
  {
    // The new texture reference was already taken, so it must be given back on this way out.
    if (tex_id_valid(p.texture)) release_managed_tex(p.texture);
    return rd.fail(fault);
  }

  // The old reference is released after the new one was taken, so reloading with the same texture
  // does not drop it in between.
  if (tex_id_valid(par.texture)) release_managed_tex(par.texture);
  par = p;
  material = mat;
  shader = elem;
  lightmapScaleVarId = lmVar;

  if (hasMesh && !dropMesh)
  {
    // The arrays are reused when the count is unchanged and replaced otherwise.
    if (nv != mesh.vertCount)
    {
      if (mesh.verts) memfree_default(mesh.verts);
      if (mesh.normals) memfree_default(mesh.normals);
      mesh.verts = nullptr, mesh.normals = nullptr;
      if (nv > 0)
      {
        mesh.verts = (ShellMeshVertex *)memalloc_default(sizeof(ShellMeshVertex) * (size_t)nv);
        mesh.normals = (Point3 *)memalloc_default(sizeof(Point3) * (size_t)nv);
        memset((void *)mesh.normals, 0, sizeof(Point3) * (size_t)nv);
      }
      mesh.vertCount = nv;
    }
    if (ni != mesh.indexCount)
    {
      if (mesh.indices) memfree_default(mesh.indices);
      mesh.indices = ni > 0 ? (int *)memalloc_default(sizeof(int) * (size_t)ni) : nullptr;
      mesh.indexCount = ni;
    }
    if (nv) memcpy((void *)mesh.verts, vsrc, sizeof(ShellMeshVertex) * (size_t)nv);
    if (ni) memcpy(mesh.indices, isrc, sizeof(int) * (size_t)ni);
    if (nsrc && nv) memcpy((void *)mesh.normals, nsrc, sizeof(Point3) * (size_t)nv);
  }
  else if (dropMesh)
    freeMesh();

  // Sized for the largest mesh that loading accepts, so any one shell fits into the buffer.
  if (!shared_buf) shared_buf = new DynamicShadersBuffer(CHANNELS, 4, MAX_VERTS, MAX_FACES);
  shared_buf->setCurrentShader(shader.get());
  return true;
}

// vel gives the direction, tilted at random by the spread. With a vel of unit length the shell
// starts at par.speed whether tilted or not.
void ShellsPsEffect::spawn(const TMatrix &stm, const Point3 &vel)
{
  Point3 d = vel;
  float g = gaussRnd() * par.spread;
  // g is the tangent of the tilt angle, so 0.1 tilts by about 5.7 degrees and the cap of 0.9 by
  // about 42.
  if (g > 0.9f) g = 0.9f;
  const float theta = rnd() * (6.2831855f / 32768.f);
  if (fabsf(g) > 1e-5f)
  {
    // Two axes across the direction. The helper axis changes when d is nearly along X, where the
    // cross product with X would vanish.
    const Point3 a = fabsf(d.x) < 0.99f ? unit_or_zero(d % Point3{1, 0, 0}) : unit_or_zero(d % Point3{0, 1, 0});
    const Point3 b = d % a;
    d = unit_or_zero(d + (a * cosf(theta) + b * sinf(theta)) * g);
  }
  const float s3 = srnd(rnd()), s4 = srnd(rnd());

  if (shellCount == shellCap)
  {
    // Capacity goes 8, 16, 32 and so on. The array moves when it grows, so references to shells do
    // not survive a spawn.
    const int cap = shellCap ? shellCap * 2 : 8;
    ShellRecord *n = (ShellRecord *)memalloc_default(sizeof(ShellRecord) * (size_t)cap);
    if (shellCount) memcpy((void *)n, shells, sizeof(ShellRecord) * (size_t)shellCount);
    if (shells) memfree_default(shells);
    shells = n, shellCap = cap;
  }
  ShellRecord &s = shells[shellCount++];
  memset((void *)&s, 0, sizeof(s));
  s.pos = s.nextPos = stm.getcol(3);
  s.vel = s.nextVel = d * par.speed;
  Point3 c0 = unit_or_zero(stm.getcol(0)), c1 = unit_or_zero(stm.getcol(1)), c2 = unit_or_zero(stm.getcol(2));
  // A mirrored matrix has no rotation quaternion; flipping one axis makes the set right-handed.
  if ((c0 % c1) * c2 < 0) c2 = -c2;
  store_q(s.q, quat_of_axes(c0, c1, c2));
  s.angVel = Point3{0.1f * s4, 0.1f * s3, 0.5f};
  s.lifeLeft = par.life;
  // No time left means the first update starts a full step period at once.
  s.stepLeft = 0;
  s.matId = -1;
}

// Closes the gap and keeps the order. A reference to shells[i] then names the next shell, so the
// caller must not go on using it.
void ShellsPsEffect::removeShell(int i)
{
  if (i < shellCount - 1) memmove((void *)&shells[i], &shells[i + 1], sizeof(ShellRecord) * (size_t)(shellCount - 1 - i));
  shellCount--;
}

// Looks ahead over the time left in the step. Without a plane it searches for one; with a plane it
// tests whether the path, lengthened by the radius, crosses it, and if so bounces the shell.
void ShellsPsEffect::step(ShellRecord &s, float dt)
{
  const float T = s.stepLeft, g = par.gravity;
  // Gravity is added to the vertical speed, so a downward pull is a negative number here, the
  // opposite of RainPs.
  s.nextVel = Point3{s.vel.x, s.vel.y + g * T, s.vel.z};
  const Point3 D{s.vel.x * T, (s.vel.y + g * T / 2) * T, s.vel.z * T};
  s.nextPos = s.pos + D;
  const float d2 = D.lengthSq();
  // A shell that hardly moves has no usable direction, so it skips both the trace and the bounce.
  if (d2 > MIN_STEP_SQ)
  {
    const float dl = sqrtf(d2);
    const Point3 u = D / dl;
    float reach = dl + par.radius;
    if (!s.contact)
    {
      // Shells thrown from nearly the same spot share the last plane found, which spares a trace
      // for each.
      const bool nearCache = (s.pos - cachePoint).lengthSq() < CACHE_REACH_SQ;
      if (!nearCache && rayTracer)
      {
        float t = reach;
        Point3 hn{0, 1, 0};
        if (rayTracer->traceRay(s.pos, u, t, &hn, &s.matId))
        {
          // The normal is turned to point into the surface, so a positive plane distance means the
          // point is behind it.
          const Point3 n = -hn;
          s.planeN = cacheN = n;
          s.planeD = cacheD = -((s.pos + u * t) * n);
          cachePoint = s.pos;
          s.contact = 1;
          // From here on the shell moves by whole frames, so the prediction for the step's end is
          // replaced by one frame of plain motion.
          s.nextPos = s.pos + s.vel * dt;
          s.nextVel = s.vel;
        }
      }
      else if (nearCache)
      {
        s.planeN = cacheN, s.planeD = cacheD;
        s.contact = 1;
        s.nextPos = s.pos + s.vel * dt;
        s.nextVel = s.vel;
      }
    }
    else
    {
      const Point3 n = s.planeN;
      // Floor at y = 0, n = (0, -1, 0), shell at y = 0.3 falling 0.4 with radius 0.1: reach is 0.5
      // and its end at -0.2, so sd = 0.2. Reach becomes 0.3, travel 0.2, and the shell stops at y
      // = 0.1, one radius above the floor.
      const float sd = (s.pos + u * reach) * n + s.planeD;
      if (sd > 0)
      {
        reach -= sd;
        const float travel = reach - par.radius;
        s.nextPos = s.pos + u * travel;
        const float u1 = urnd(rnd()), u2 = urnd(rnd()), u3 = urnd(rnd()), u4 = urnd(rnd());
        s.angVel = Point3{u4, u3, u2} * (1.5f * s.nextVel.length() * u1);
        // Takes back the gravity gained after the contact, leaving the vertical speed for the part
        // of the path really travelled.
        const float vy = s.nextVel.y + (travel / dl - 1) * g * T;
        const Point3 v{s.nextVel.x, vy, s.nextVel.z};
        const float vn = v * n;
        const float u5 = urnd(rnd()), u6 = urnd(rnd()), u7 = urnd(rnd());
        const Point3 p = Point3{u7, u6, u5} * (0.06f * (1 - s.angVel.length() / 4) * vn);
        // The part along the surface is scaled by friction, the part into it is reversed and
        // scaled by restitution. With v = (3, -4, 0), n = (0, -1, 0) and both at 0.5 this gives
        // (1.5, 2, 0), plus a small random push with its normal part removed.
        s.nextVel = (v - n * vn) * par.friction - n * (par.restitution * vn) + (p - n * (p * n));
        s.lifeLeft += (1 - reach / dl) * T;
        s.stepLeft = T * reach / dl;
        if (fabsf(s.nextVel.y) < REST_SPEED)
        {
          s.resting = 1;
          // Reported once per shell, as a resting shell no longer comes here. The callback must
          // not spawn into this effect, since a growing array would move the record that s refers
          // to.
          if (landingCb) landingCb->onShellLanded(s.nextPos, s.matId);
        }
      }
    }
  }
  s.stepLength = s.stepLeft;
  // In free flight the position is left alone, because update advances it frame by frame towards
  // nextPos.
  if (s.resting || s.contact) s.pos = s.nextPos, s.vel = s.nextVel;
}

// Walks from the last shell to the first, so that removing one does not shift any that are still
// to be visited.
void ShellsPsEffect::update(float dt)
{
  const float g = par.gravity;
  for (int i = shellCount - 1; i >= 0; i--)
  {
    ShellRecord &s = shells[i];
    s.stepLeft -= dt;
    s.lifeLeft -= dt;
    const FxQuat q = load_q(s.q);
    const FxQuat dq = q * FxQuat{s.angVel.x, s.angVel.y, s.angVel.z, 0};
    const float h = dt / 2;
    // One integration step of the spin, with angVel in the shell's own axes; normalising
    // afterwards keeps the error from growing into a scale.
    store_q(s.q, quat_unit_or_zero({q.x + h * dq.x, q.y + h * dq.y, q.z + h * dq.z, q.w + h * dq.w}));

    if (s.resting)
    {
      s.stepLeft = dt;
      if (s.lifeLeft < 0)
      {
        removeShell(i);
        continue;
      }
      // Lie down: turn the shell's Z towards the horizontal plane.
      FxQuat r = load_q(s.q);
      const Point3 z = r.axisZ();
      const Point3 hz{z.x, 0, z.z};
      const float hl = hz.length();
      // A shell standing exactly upright has no horizontal direction to fall towards and stays as
      // it is.
      if (hl > 0)
      {
        const float angle = acosf(hl < 1 ? hl : 1.f);
        if (angle > LIE_DOWN_MIN)
        {
          const Point3 axis = unit_or_zero(z % (hz / hl));
          // At most half a turn per second: 3 degrees in a frame of 1/60 s, so the shell tips over
          // visibly instead of snapping flat.
          const float lim = 3.1415927f * dt;
          r = quat_axis_angle(axis, angle < lim ? angle : lim) * r;
          store_q(s.q, r);
        }
      }
      s.angVel *= par.friction;
      s.pos = s.nextPos, s.vel = s.nextVel;
      continue;
    }
    if (s.stepLeft <= 0)
    {
      // A shell in contact steps one frame at a time, which tests its plane on each update.
      if (s.contact)
        s.stepLeft = dt;
      else
      {
        // Adding the period to the negative remainder keeps the overshoot, so steps do not drift
        // with the frame length. The shell is set on the predicted end of the old step.
        s.stepLeft += par.stepPeriod;
        s.pos = s.nextPos, s.vel = s.nextVel;
      }
    }
    else if (s.contact)
      s.stepLeft = dt;
    else
    {
      s.pos += s.vel * dt + Point3{0, g * dt * dt / 2, 0};
      s.vel.y += g * dt;
      const float f = s.stepLeft / s.stepLength;
      // Blends into the predicted end as the remaining share runs out: at f = 0.05 the weight of
      // the moved position is 1, at 0.01 it is 0.2, and at 0 the shell is on nextPos, so starting
      // the next step there causes no jump.
      if (f < 0.05f) s.pos = s.nextPos * (1 - 20 * f) + s.pos * (20 * f);
    }
    if (s.lifeLeft < 0)
      removeShell(i);
    else
      step(s, dt);
  }
}

// Transforms and lights each shell's vertices on the CPU into the scratch array and adds them to
// the shared buffer, so that many shells go out in few draw calls.
void ShellsPsEffect::render(unsigned render_type)
{
  if (render_type != 2 || !shader || !shared_buf) return;
  shared_buf->setCurrentShader(shader.get());
  const float oldScale = lightmapScaleVarId >= 0 ? ShaderGlobal::get_real_fast(lightmapScaleVarId) : 0.f;
  ShaderGlobal::set_real(lightmapScaleVarId, 1);
  TMatrix4 ident = TMatrix4::IDENT;
  // The vertices are already in world space, so the world matrix has to be identity.
  d3d::settm(TM_WORLD, &ident);
  const int nv = mesh.vertCount, nf = mesh.indexCount / 3;
  if (nv > 0 && nf > 0)
  {
    // Grows to the largest mesh drawn so far and is then reused by all effects.
    if (scratch_cap < nv)
    {
      if (scratch) memfree_default(scratch);
      scratch = (IslParticleVertex *)memalloc_default(sizeof(IslParticleVertex) * (size_t)nv);
      scratch_cap = nv;
    }
    for (int i = 0; i < shellCount; i++)
    {
      const ShellRecord &s = shells[i];
      const FxQuat q = load_q(s.q);
      Point3 c0{1, 0, 0}, c1{0, 1, 0}, c2{0, 0, 1};
      // A zero quaternion keeps the identity axes, so the shell is drawn unturned and not
      // collapsed to a point.
      if (q.lengthSq() > 0) c0 = q.axisX(), c1 = q.axisY(), c2 = q.axisZ();
      for (int k = 0; k < nv; k++)
      {
        const ShellMeshVertex &mv = mesh.verts[k];
        IslParticleVertex &o = scratch[k];
        o.pos = c0 * mv.pos.x + c1 * mv.pos.y + c2 * mv.pos.z + s.pos;
        const Point3 &mn = mesh.normals[k];
        const Point3 n = c0 * mn.x + c1 * mn.y + c2 * mn.z;
        o.normal = pack_normal(n);
        const Color3 c = lighting.getDiffuseLighting(n);
        o.color = E3DCOLOR{0xFF000000u | color_byte(c.r) << 16 | color_byte(c.g) << 8 | color_byte(c.b)};
        o.u = mv.u, o.v = mv.v;
      }
      shared_buf->addFaces(scratch, nv, mesh.indices, nf);
    }
  }
  // What is still buffered is drawn here, so this has to come before the old lightmap scale is
  // restored.
  shared_buf->flush(false);
  ShaderGlobal::set_real(lightmapScaleVarId, oldScale);
}

void ShellsPsEffect::setParam(unsigned id, void *value)
{
  // Null is let through for three ids: it detaches the ray tracer or the landing callback, and a
  // spawn request does not read its value.
  if (!value && id != FX_PARAM_RAY_TRACER && id != FX_PARAM_SHELL_CB && id != FX_PARAM_SPAWN) return;
  switch (id)
  {
    case FX_PARAM_TM:
      tm = *(const TMatrix *)value;
      tmScale = tm.getcol(0).length();
      break;
    case FX_PARAM_RAY_TRACER:
      rayTracer = (IEffectRayTracer *)value;
      break;
    case FX_PARAM_SEED:
      par.seed = *(const int *)value;
      break;
    case FX_PARAM_EMITTER_TM:
      emitterTm = *(const TMatrix *)value;
      break;
    case FX_PARAM_VELOCITY:
      emitterVel = *(const Point3 *)value;
      break;
    case FX_PARAM_SPAWN:
      // Each request adds one shell from the emitter matrix and velocity stored last, so those two
      // must be set beforehand.
      spawn(emitterTm, emitterVel);
      break;
    case FX_PARAM_SHELL_CB:
      landingCb = (IShellLandingCB *)value;
      break;
    case FX_PARAM_SH3_LIGHTING:
      lighting = *(const SH3Lighting *)value;
      break;
    default:
      break;
  }
}

void *ShellsPsEffect::getParam(unsigned id, void *value)
{
  switch (id)
  {
    case FX_PARAM_TM:
      if (value) *(TMatrix *)value = tm;
      return nullptr;
    case FX_PARAM_RAY_TRACER:
      return rayTracer;
    default:
      return nullptr;
  }
}
