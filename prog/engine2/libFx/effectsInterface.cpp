// The shared effects renderer: shader table, rings, batchers and flat
// particles. All of it is main-thread state without locks.
#include <libFx/effectsInterface.h>
#include <libFx/fxClones.h>

#include "effectsInterfacePriv.h"

#include <3d/curView.h>
#include <3d/drv3d.h>
#include <3d/texMgr.h>
#include <generic/zar_tab.h>
#include <kernel/assertion.h>
#include <kernel/fatal.h>
#include <kernel/log.h>
#include <math/matrix.h>
#include <memory/memAlloc.h>
#include <shaders/dynShaderBuf.h>
#include <shaders/dynShaderRing.h>
#include <shaders/shaderBinDump.h>
#include <shaders/shaderGlobal.h>
#include <shaders/shaderVdecl.h>

#include <emmintrin.h>
#include <stddef.h>
#include <string.h>

const StandardFxParticle *StandardFxParticleCompare::array = nullptr;

namespace
{
const CompiledShaderChannelId CHANNELS[3] = {
    {SCTYPE_FLOAT3, SCUSAGE_POS, 0},
    {SCTYPE_E3DCOLOR, SCUSAGE_VCOL, 0},
    {SCTYPE_FLOAT3, SCUSAGE_TC, 0},
};
const ShaderChannelSlice CHANNEL_SLICE(CHANNELS, 3);

const char *const STD_CLASSES[EffectsInterface::STD_SHADER_COUNT] = {
    "ablend_particles", "additive_trails", "addsmooth_particles", "atest_particles", "premultalpha_particles",
    "ablend_2d",        "additive_2d",     "addsmooth_2d",        "atest_2d",        "premultalpha_2d",
};
bool std_optional(int i)
{
  return i == 4 || i == 9;
}

struct ShaderEntry : NamedDynamicShaderHelper
{
  bool refusalLogged = false;
};

Tab<ShaderEntry> shaders(inimem);
int currentShaderId = 0;
// A selection of a shader without material was refused: draws are skipped
// until a usable shader is selected.
bool currentRefused = false;
bool started = false;
bool isRenderStarted = false;

DynShaderQuadBuf *stdPartsBuffer = nullptr;
DynShaderMeshBuf *meshBuffer = nullptr;
RingDynamicVB *ringVb = nullptr;
RingDynamicIB *ringIb = nullptr;
int vbFrameStart = 0, ibFrameStart = 0;
uint16_t ringGeneration = 0;

// Quads that beginQuads placed straight into the vertex ring, drawn by
// whatever next touches the batchers or the ring.
int ringQuadsOpen = 0;

int cfgQuads = 4096, cfgFaces = 1024;
float colorScale = 1.f;
int cachedTex[4] = {-1, -1, -1, -1};

int texVarId[4] = {-1, -1, -1, -1};
int texRegister = -1, nmTexRegister = -1;
int lightingVarId = -1, sunLightVarId = -1, ambientLightVarId = -1;
int useEffectsNormalMapVarId = -1, shadingTypeVarId = -1;
bool normalMapLooked = false;

bool drawable()
{
  return started && stdPartsBuffer && !currentRefused;
}

void draw_open_ring_quads()
{
  if (!ringQuadsOpen) return;
  const int n = ringQuadsOpen;
  ringQuadsOpen = 0;
  stdPartsBuffer->drawRingQuads(n);
}

void reset_cached_textures()
{
  for (int &t : cachedTex) t = -1;
}

// A global's integer value, -1 when the dump has no such global.
int global_int_or_none(const char *name)
{
  const int id = VariableMap::getVariableId(name);
  if (id < 0 || ShaderGlobal::get_var_type(id) < 0) return -1;
  return ShaderGlobal::get_int_fast(id);
}

int required_var(const char *name)
{
  const int id = VariableMap::getVariableId(name);
  if (id < 0 && !zgs_all_shader_vars_optionals) ZAR_FATAL("Shader variable '%s' not found.", name);
  return id;
}

bool init_entry(ShaderEntry &e, bool optional)
{
  return e.init(e.className.str(), CHANNELS, 3, "FxInterface", optional);
}

void release_rings()
{
  if (ringVb) ringVb->delRef();
  if (ringIb) ringIb->delRef();
  ringVb = nullptr, ringIb = nullptr;
  vbFrameStart = ibFrameStart = 0;
}

void ring_failed()
{
  if (zarvo_d3d_force_driver_reset || d3d::device_lost())
    d3derr_in_device_reset("Driver3d error");
  else
    logerr("%s:\n%s", "Driver3d error", d3d::get_last_error());
}

void install_current_shader()
{
  draw_open_ring_quads();
  ShaderElement *e = shaders[currentShaderId].shader.get();
  if (stdPartsBuffer) stdPartsBuffer->setCurrentShader(e);
  if (meshBuffer) meshBuffer->setCurrentShader(e);
}

void flush_both()
{
  draw_open_ring_quads();
  if (stdPartsBuffer) stdPartsBuffer->flush();
  if (meshBuffer) meshBuffer->flush(true);
}

inline bool key_drawn(float k)
{
  uint32_t b;
  memcpy(&b, &k, 4);
  return b != 0;
}

inline float key_of(int i)
{
  return StandardFxParticleCompare::array[i].sortKey;
}

// Quicksort with the middle element as pivot, greatest key first; the
// smaller side recursed so the stack stays logarithmic.
void quick_sort_desc(int *a, int lo, int hi)
{
  while (hi - lo > 12)
  {
    const float pivot = key_of(a[(lo + hi) >> 1]);
    int i = lo, j = hi;
    while (i <= j)
    {
      while (key_of(a[i]) > pivot) i++;
      while (key_of(a[j]) < pivot) j--;
      if (i <= j)
      {
        const int t = a[i];
        a[i] = a[j], a[j] = t;
        i++, j--;
      }
    }
    if (j - lo < hi - i)
    {
      quick_sort_desc(a, lo, j);
      lo = i;
    }
    else
    {
      quick_sort_desc(a, i, hi);
      hi = j;
    }
  }
  for (int i = lo + 1; i <= hi; i++)
  {
    const int v = a[i];
    const float k = key_of(v);
    int j = i - 1;
    for (; j >= lo && key_of(a[j]) < k; j--) a[j + 1] = a[j];
    a[j + 1] = v;
  }
}

// The four corners centre - X - Y, + X - Y, + X + Y, - X + Y with their
// colour and texture coordinates, as seven 16-byte rows.
inline void write_quad(EffectsInterface::StdParticleVertex *q, const StandardFxParticle &p)
{
  static_assert(sizeof(StandardFxParticle) == 18 * sizeof(float) && offsetof(StandardFxParticle, color) == 36);
  static_assert(sizeof(EffectsInterface::StdParticleVertex) == 7 * sizeof(float));
  const float *f = &p.pos.x;
  const __m128 P = _mm_loadu_ps(f), X = _mm_loadu_ps(f + 3), Y5 = _mm_loadu_ps(f + 5);
  const __m128 Y = _mm_shuffle_ps(Y5, Y5, _MM_SHUFFLE(3, 3, 2, 1));
  const __m128 PmX = _mm_sub_ps(P, X), PpX = _mm_add_ps(P, X);
  const __m128 A = _mm_sub_ps(PmX, Y), B = _mm_sub_ps(PpX, Y), C = _mm_add_ps(PpX, Y), D = _mm_add_ps(PmX, Y);
  // Colour, u, v, w of each corner from the record's floats 9..16 (colour,
  // dUx, dVx, dUy, dVy, u, v, w): only the u and v lanes are summed, so the
  // colour's and w's bits pass through whatever they are.
  const __m128 uv = _mm_castsi128_ps(_mm_setr_epi32(0, -1, -1, 0));
  const __m128 T0 = _mm_move_ss(_mm_loadu_ps(f + 13), _mm_load_ss(f + 9));
  const __m128 DX = _mm_and_ps(_mm_loadu_ps(f + 9), uv), DY = _mm_and_ps(_mm_loadu_ps(f + 11), uv);
  auto keep = [uv](__m128 sum, __m128 base) { return _mm_or_ps(_mm_and_ps(uv, sum), _mm_andnot_ps(uv, base)); };
  const __m128 T1 = keep(_mm_add_ps(T0, DX), T0), T2 = keep(_mm_add_ps(T1, DY), T0), T3 = keep(_mm_add_ps(T0, DY), T0);
  float *o = &q[0].pos.x;
  auto put = [](float *at, __m128 r) { _mm_storeu_ps(at, r); };
  put(o, _mm_shuffle_ps(A, _mm_shuffle_ps(A, T0, _MM_SHUFFLE(0, 0, 2, 2)), _MM_SHUFFLE(2, 0, 1, 0)));
  put(o + 4, _mm_shuffle_ps(T0, _mm_shuffle_ps(T0, B, _MM_SHUFFLE(0, 0, 3, 3)), _MM_SHUFFLE(2, 0, 2, 1)));
  put(o + 8, _mm_shuffle_ps(B, T1, _MM_SHUFFLE(1, 0, 2, 1)));
  put(o + 12, _mm_shuffle_ps(T1, C, _MM_SHUFFLE(1, 0, 3, 2)));
  put(o + 16, _mm_shuffle_ps(_mm_shuffle_ps(C, T2, _MM_SHUFFLE(0, 0, 2, 2)), T2, _MM_SHUFFLE(2, 1, 2, 0)));
  put(o + 20, _mm_shuffle_ps(_mm_shuffle_ps(T2, D, _MM_SHUFFLE(0, 0, 3, 3)), D, _MM_SHUFFLE(2, 1, 2, 0)));
  put(o + 24, T3);
}

// Writes the quads of the drawable particles i..j-1 (of `order` when
// given), `run` of them, reserved in one piece. A run that would be flushed
// right after it is written (`flushed`, into an empty batcher) goes
// straight into the vertex ring. False when the batcher refused the run.
FX_AVX2_CLONE bool emit_run(const StandardFxParticle *parts, const int *order, int i, int j, int run, bool flushed)
{
  using EffectsInterface::StdParticleVertex;
  StdParticleVertex *v = flushed ? (StdParticleVertex *)stdPartsBuffer->lockRingQuads(run) : nullptr;
  const bool inRing = v != nullptr;
  if (!inRing && (!stdPartsBuffer->fillRawQuads((void **)&v, run) || !v)) return false;
  // Plain stores even into the ring: its quads are read again right away
  // (the driver's vertex fetch) and the ring is small enough to stay in the
  // cache, where streaming stores would send every quad to memory.
  if (order)
    for (int k = i; k < j; k++, v += 4) write_quad(v, parts[order[k]]);
  else
    for (int k = i; k < j; k++)
      if (key_drawn(parts[k].sortKey)) write_quad(v, parts[k]), v += 4;
  if (inRing) stdPartsBuffer->drawRingQuads(run);
  return true;
}

// Counts drawable records from j on into `run` until it holds a full run
// or the records end; answers the record after the last one counted. Four
// at a time while four more cannot overshoot the run.
int count_drawn(const StandardFxParticle *parts, int j, const int end, int &run)
{
  using EffectsInterface::MAX_QUADS_PER_CALL;
  int n = run;
  while (end - j >= 4 && MAX_QUADS_PER_CALL - n >= 4)
  {
    n += (int)key_drawn(parts[j].sortKey) + (int)key_drawn(parts[j + 1].sortKey) + (int)key_drawn(parts[j + 2].sortKey) +
         (int)key_drawn(parts[j + 3].sortKey);
    j += 4;
  }
  for (; j < end && n < MAX_QUADS_PER_CALL; j++)
    if (key_drawn(parts[j].sortKey)) n++;
  run = n;
  return j;
}

// Writes the drawable particles as quads, reserving them in runs the
// batcher can take.
void emit_quads(const StandardFxParticle *parts, const int *order, int count, bool flushed)
{
  int i = 0;
  while (i < count)
  {
    // Count the next run of drawable particles.
    int run = 0, j = i;
    if (order)
      run = count - i < EffectsInterface::MAX_QUADS_PER_CALL ? count - i : EffectsInterface::MAX_QUADS_PER_CALL, j = i + run;
    else
      for (; j < count && run < EffectsInterface::MAX_QUADS_PER_CALL; j++)
        if (key_drawn(parts[j].sortKey)) run++;
    if (run && !emit_run(parts, order, i, j, run, flushed)) return;
    i = j;
  }
}

void render_flat(const StandardFxParticle *parts, int count, int *order, bool flush)
{
  if (count <= 0 || !drawable()) return;
  draw_open_ring_quads();
  d3d::settm(TM_WORLD, TMatrix::IDENT);
  int n = count;
  if (order)
  {
    int kept = 0;
    for (int i = 0; i < count; i++)
      if (key_drawn(parts[order[i]].sortKey))
      {
        const int t = order[i];
        order[i] = order[kept], order[kept] = t;
        kept++;
      }
    if (!kept)
    {
      if (flush) stdPartsBuffer->flush();
      return;
    }
    StandardFxParticleCompare::array = parts;
    if (kept > 1) quick_sort_desc(order, 0, kept - 1);
    n = kept;
  }
  emit_quads(parts, order, n, flush);
  if (flush) stdPartsBuffer->flush();
}
} // namespace

namespace EffectsInterface
{
void initDynamicBuffers(int quads, int faces)
{
  cfgQuads = quads > 0 ? quads : 0;
  cfgFaces = faces > 0 ? faces : 0;
}

bool isStarted()
{
  return started;
}

bool startup()
{
  if (started) shutdown();
  currentShaderId = 0;
  currentRefused = false;
  for (int i = 0; i < STD_SHADER_COUNT; i++)
    if (!std_optional(i) && !shaderbindump::shBinDump.findShaderClass(STD_CLASSES[i]))
    {
      logerr("effects off: no shader class \"%s\" in the shaders", STD_CLASSES[i]);
      return false;
    }

  const int stride = dynrender::getStride(CHANNELS, 3);
  release_rings();
  ringVb = RingDynamicVB::create(4 * cfgQuads + 2 * cfgFaces, stride, "fxMeshVB");
  if (!ringVb)
  {
    ring_failed();
    return false;
  }
  if (cfgFaces > 0)
  {
    ringIb = RingDynamicIB::create(3 * cfgFaces);
    if (!ringIb)
    {
      ring_failed();
      release_rings();
      return false;
    }
  }
  ringGeneration++;

  for (ShaderEntry &e : shaders)
    if (!e.material) init_entry(e, false);
  reset_cached_textures();

  stdPartsBuffer = new DynShaderQuadBuf;
  meshBuffer = new DynShaderMeshBuf;
  stdPartsBuffer->setRingBuf(ringVb);
  stdPartsBuffer->init(CHANNEL_SLICE, MAX_QUADS_PER_CALL);
  if (ringIb)
  {
    const int f = cfgFaces < 2000 ? cfgFaces : 2000;
    meshBuffer->setRingBuf(ringVb, ringIb);
    meshBuffer->init(CHANNEL_SLICE, 2 * f, f);
  }

  texVarId[0] = required_var("tex");
  texRegister = global_int_or_none("effects_tex_c_no");
  for (int i = 1; i < 4; i++)
  {
    char name[8] = "tex0";
    name[3] = char('0' + i);
    texVarId[i] = VariableMap::getVariableId(name);
  }
  if (texVarId[1] < 0) texVarId[1] = required_var("tex_nm");
  nmTexRegister = global_int_or_none("effects_nm_tex_c_no");

  started = true;
  for (int i = 0; i < STD_SHADER_COUNT; i++)
  {
    const int id = registerStdParticleCustomShader(STD_CLASSES[i], std_optional(i));
    if (id != i) ZAR_ASSERT_FAIL("id==i");
  }

  lightingVarId = VariableMap::getVariableId("lighting_power");
  sunLightVarId = VariableMap::getVariableId("sun_light_power");
  ambientLightVarId = VariableMap::getVariableId("ambient_light_power");

  install_current_shader();
  return true;
}

void shutdown()
{
  if (stdPartsBuffer) draw_open_ring_quads();
  delete stdPartsBuffer;
  delete meshBuffer;
  stdPartsBuffer = nullptr, meshBuffer = nullptr;
  for (ShaderEntry &e : shaders) e.close();
  shaders.clear();
  currentShaderId = 0;
  currentRefused = false;
  release_rings();
  reset_cached_textures();
  normalMapLooked = false;
  useEffectsNormalMapVarId = shadingTypeVarId = -1;
  started = false;
  isRenderStarted = false;
}

int registerStdParticleCustomShader(const char *class_name, bool optional)
{
  const char *want = class_name ? class_name : "";
  for (int i = 0; i < shaders.size(); i++)
  {
    const char *have = shaders[i].className.str();
    if (strcmp(have, want) == 0)
    {
      if (!shaders[i].material) init_entry(shaders[i], optional);
      return i;
    }
  }
  const int id = shaders.size();
  shaders.push_back(ShaderEntry(), 50);
  if (*want) shaders[id].className = want;
  init_entry(shaders[id], optional);
  return id;
}

void setStdParticleCustomShader(int id)
{
  if (!started) return;
  if (id < 0 || id >= shaders.size())
  {
    ZAR_ASSERT_FAIL("currentShaderId>=0 && currentShaderId < ::shaders.count()");
    return;
  }
  if (!shaders[id].shader)
  {
    // An optional class the dump lacks: keep the previous shader, skip the
    // draws that would have used this one.
    if (!shaders[id].refusalLogged)
      logerr("effects: shader %d (\"%s\") is missing; its particles are not drawn", id, shaders[id].className.str());
    shaders[id].refusalLogged = true;
    currentRefused = true;
    return;
  }
  currentRefused = false;
  if (id == currentShaderId) return;
  currentShaderId = id;
  install_current_shader();
  reset_cached_textures();
}

void setStdParticleShader(int id)
{
  if (id >= 0 && id <= 4) setStdParticleCustomShader(id);
}

void setStd2dParticleShader(int id)
{
  if (id >= 0 && id <= 4) setStdParticleCustomShader(id + 5);
}

int getCurrentShaderId()
{
  return currentShaderId;
}

void setStdParticleTexture(int tex_id, int slot)
{
  if (slot < 0 || slot > 3 || !started) return;
  if (cachedTex[slot] == tex_id) return;
  ShaderEntry &cur = shaders[currentShaderId];
  ZAR_ASSERT_RETURN(cur.material);
  cachedTex[slot] = tex_id;
  flush_both();
  if (tex_id == BAD_TEXTUREID || texRegister == -1)
    cur.material->set_texture_param(texVarId[slot], tex_id);
  else
  {
    // Only ids 1..0xFFFF are managed textures; anything else binds none.
    const bool managed = tex_id >= 1 && tex_id <= 0xFFFF;
    d3d::settex(texRegister, managed ? acquire_managed_tex(tex_id) : nullptr);
    if (managed) release_managed_tex(tex_id);
  }
}

void setStdParticleNormalMap(int tex_id, int shading_type)
{
  if (!started) return;
  if (nmTexRegister != -1)
  {
    const bool managed = tex_id >= 1 && tex_id <= 0xFFFF;
    d3d::settex(nmTexRegister, managed ? acquire_managed_tex(tex_id) : nullptr);
    if (managed) release_managed_tex(tex_id);
  }
  if (!normalMapLooked)
  {
    normalMapLooked = true;
    useEffectsNormalMapVarId = VariableMap::getVariableId("use_effects_normal_map");
    if (useEffectsNormalMapVarId < 0 && tex_id != BAD_TEXTUREID && !zgs_all_shader_vars_optionals)
      ZAR_FATAL("Shader variable '%s' not found.", "use_effects_normal_map");
    shadingTypeVarId = VariableMap::getVariableId("effects_shading_type");
  }
  if (!(tex_id == BAD_TEXTUREID || useEffectsNormalMapVarId != -1))
    ZAR_ASSERTF_FAIL("tex_id==BAD_TEXTUREID || useEffectsNormalMapVarId != -1", "tex_id=%d useEffectsNormalMapVarId=%d", tex_id,
                     useEffectsNormalMapVarId);
  ShaderGlobal::set_int(useEffectsNormalMapVarId, tex_id != BAD_TEXTUREID ? 1 : 0);
  ShaderGlobal::set_int(shadingTypeVarId, shading_type);
}

void setLightingParams(float lighting, float sun_light, float ambient_light)
{
  if (!started) return;
  draw_open_ring_quads(); // drawn with the values they were written under
  ShaderMaterial *m = shaders[currentShaderId].material.get();
  if (!m) return;
  if (lightingVarId != -1) m->set_real_param(lightingVarId, lighting);
  if (sunLightVarId != -1) m->set_real_param(sunLightVarId, sun_light);
  if (ambientLightVarId != -1) m->set_real_param(ambientLightVarId, ambient_light);
}

float getColorScale()
{
  return colorScale;
}
void setColorScale(float s)
{
  colorScale = s;
}

void setD3dWtm(const TMatrix &tm)
{
  d3d::settm(TM_WORLD, tm);
}
void getViewToWorldTm(TMatrix &tm)
{
  tm = grs_cur_view.itm;
}
void getGlobTm(TMatrix4 &tm)
{
  d3d::getglobtm(tm);
}

void startStdRender()
{
  if (isRenderStarted) ZAR_ASSERT_FAIL("!isRenderStarted");
  isRenderStarted = true;
  if (stdPartsBuffer) d3d::settm(TM_WORLD, TMatrix::IDENT);
}

void endStdRender()
{
  if (!isRenderStarted) ZAR_ASSERT_FAIL("isRenderStarted");
  isRenderStarted = false;
  flush_both();
}

DynShaderMeshBuf *getStdRenderBuffer()
{
  // The mesh batcher appends to the same ring.
  if (stdPartsBuffer) draw_open_ring_quads();
  return meshBuffer;
}

int getMaxQuadCount()
{
  return MAX_QUADS_PER_CALL;
}

bool beginQuads(StdParticleVertex **ptr, int num)
{
  ZAR_ASSERT_RETURN(ptr, false);
  ZAR_ASSERT_RETURN(num > 0, false);
  if (!drawable())
  {
    *ptr = nullptr;
    if (!stdPartsBuffer && !started) ZAR_ASSERT_FAIL("::stdPartsBuffer");
    return false;
  }
  draw_open_ring_quads();
  // Into an empty batcher the quads go straight into the ring, drawn when
  // the next call touches the batchers; otherwise they are staged.
  if (void *p = stdPartsBuffer->lockRingQuads(num))
  {
    *ptr = (StdParticleVertex *)p;
    ringQuadsOpen = num;
    return true;
  }
  if (!stdPartsBuffer->fillRawQuads((void **)ptr, num))
  {
    ZAR_ASSERT_FAIL("::stdPartsBuffer->fillRawQuads((void**)ptr, num)");
    return false;
  }
  return true;
}

void endQuads()
{
  if (stdPartsBuffer) draw_open_ring_quads(), stdPartsBuffer->flush();
}

void renderStdFlatParticles(const StandardFxParticle *parts, int count, int *order)
{
  render_flat(parts, count, order, true);
}

void renderBatchFlatParticles(const StandardFxParticle *parts, int count, int *order)
{
  render_flat(parts, count, order, false);
}

int renderStdFlatParticlesFilled(StandardFxParticle *parts, int cap, FlatParticleFill fill, void *ctx)
{
  // Records are asked for a chunk at a time, each run drawn from what is
  // filled so far once it holds a full run; the runs, and so the draws,
  // are those of one renderStdFlatParticles call over all the records.
  enum
  {
    CHUNK = 256
  };
  if (cap <= 0) return 0;
  auto more = [&](int from) { return fill(ctx, parts, from, cap - from < CHUNK ? cap : from + CHUNK); };
  int filled = more(0);
  if (filled <= 0) return 0;
  bool done = filled >= cap;
  const bool on = drawable();
  bool drawing = on;
  if (drawing)
  {
    draw_open_ring_quads();
    d3d::settm(TM_WORLD, TMatrix::IDENT);
  }
  int i = 0;
  for (;;)
  {
    int run = 0, j = i;
    for (;;)
    {
      j = count_drawn(parts, j, filled, run);
      if (run == MAX_QUADS_PER_CALL || done) break;
      const int e = more(filled);
      if (e <= filled)
        done = true;
      else
        filled = e, done = filled >= cap;
    }
    // A refused run ends the drawing; the records are still all filled.
    if (drawing && run && !emit_run(parts, nullptr, i, j, run, true)) drawing = false;
    i = j;
    if (done && i >= filled) break;
  }
  if (on) stdPartsBuffer->flush();
  return filled;
}

int resetPerFrameDynamicBufferPos()
{
  if (stdPartsBuffer) draw_open_ring_quads();
  int usedV = 0, usedI = 0;
  if (ringVb)
  {
    usedV = ringVb->pos + ringVb->size * ringVb->wrapCount - vbFrameStart;
    if (usedV > ringVb->size) debug("insufficient fxMeshVB size: %d used, %d available", usedV, ringVb->size);
    ringVb->wrapCount = 0;
    vbFrameStart = ringVb->pos;
  }
  if (ringIb)
  {
    usedI = ringIb->pos + ringIb->size * ringIb->wrapCount - ibFrameStart;
    if (usedI > ringIb->size) debug("insufficient fxMeshIB size: %d used, %d available", usedI, ringIb->size);
    ringIb->wrapCount = 0;
    ibFrameStart = ringIb->pos;
  }
  return usedV / 4 > usedI / 6 ? usedV / 4 : usedI / 6;
}

void sortByKeyDescending(int *idx, int count)
{
  if (count > 1) quick_sort_desc(idx, 0, count - 1);
}
} // namespace EffectsInterface

// ---- Flat quads the caller writes itself ----

namespace
{
// Where quads go that nothing draws.
EffectsInterface::StdParticleVertex scratchQuad[4];
} // namespace

namespace EffectsInterface
{
FlatQuadWriter::FlatQuadWriter(int records, int drawn)
{
  if (records <= 0 || !drawable()) return;
  started = true;
  draw_open_ring_quads();
  d3d::settm(TM_WORLD, TMatrix::IDENT);
  remaining = drawn > 0 ? drawn : 0;
}

// As the renderer takes its runs: into the ring when the batcher is empty,
// else staged; a run the batcher refuses ends the drawing, and what is left
// goes nowhere.
FlatQuadWriter::Run FlatQuadWriter::nextRun()
{
  closeRun();
  if (failed || remaining <= 0) return {scratchQuad, 1};
  run = remaining < MAX_QUADS_PER_CALL ? remaining : (int)MAX_QUADS_PER_CALL;
  remaining -= run;
  StdParticleVertex *v = (StdParticleVertex *)stdPartsBuffer->lockRingQuads(run);
  inRing = v != nullptr;
  if (!inRing && (!stdPartsBuffer->fillRawQuads((void **)&v, run) || !v))
  {
    failed = true;
    return {scratchQuad, 1};
  }
  return {v, run};
}

void FlatQuadWriter::closeRun()
{
  if (inRing) stdPartsBuffer->drawRingQuads(run);
  inRing = false;
}

void FlatQuadWriter::finish()
{
  if (!started) return;
  started = false;
  closeRun();
  stdPartsBuffer->flush();
  remaining = 0;
}
} // namespace EffectsInterface

namespace fxpriv
{
RingDynamicVB *ring_vb()
{
  return ringVb;
}
RingDynamicIB *ring_ib()
{
  return ringIb;
}
DynShaderQuadBuf *quad_buf()
{
  return stdPartsBuffer;
}
} // namespace fxpriv
