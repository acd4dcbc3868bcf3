// EffectsInterface: the one renderer every effect class draws through.
// Process-wide state on the main thread: the table of particle shaders (the
// ten standard ones first, then any an effect registers by class name), the
// current shader with its cached texture ids, one ring of dynamic vertices
// and one of indices, a quad batcher and a triangle batcher over them, and
// the drawing of flat camera-facing particles, sorted back to front on
// request.
//
// Standard shader ids: 0 "ablend_particles", 1 "additive_trails",
// 2 "addsmooth_particles", 3 "atest_particles", 4 "premultalpha_particles"
// (optional), 5..9 the "_2d" screen-space variants in the same order (9
// optional). A shader dump lacking any of the eight others, or a ring the
// driver refuses, leaves the renderer off: every call then draws nothing.
//
// An effect's render brackets its draws in startStdRender / endStdRender.
#pragma once

#include <math/color.h>
#include <math/point3.h>

struct TMatrix;
struct TMatrix4;
class DynShaderMeshBuf;

// One flat particle: a quad with corners at centre +- X +- Y. A sort key
// whose bits are all zero marks a particle that is not drawn.
struct StandardFxParticle
{
  Point3 pos;
  Point3 xAxis;
  Point3 yAxis;
  E3DCOLOR color;
  float dUx, dVx;
  float dUy, dVy;
  float u, v;
  float w;
  float sortKey;
};

// The particle array the back-to-front sort reads its keys from.
struct StandardFxParticleCompare
{
  static const StandardFxParticle *array;
};

namespace EffectsInterface
{
// Position, colour, three texture coordinates: 28 bytes.
struct StdParticleVertex
{
  Point3 pos;
  E3DCOLOR color;
  float u, v, w;
};
static_assert(sizeof(StdParticleVertex) == 28);

enum
{
  STD_SHADER_COUNT = 10,
  MAX_QUADS_PER_CALL = 1000,
};

// Quads Q (default 4096) and faces F (default 1024) for the next startup:
// the vertex ring holds 4Q + 2F vertices, the index ring 3F indices.
void initDynamicBuffers(int quads, int faces);
// False (one error logged, renderer off) when a required shader class is
// missing or a ring cannot be made.
bool startup();
void shutdown();
bool isStarted();

// The id of the shader of `class_name`, registered when new.
int registerStdParticleCustomShader(const char *class_name, bool optional);
void setStdParticleCustomShader(int id);
// 0..4 select the standard shader; other values are ignored.
void setStdParticleShader(int id);
// 0..4 select the screen-space variant (id + 5); other values are ignored.
void setStd2dParticleShader(int id);
int getCurrentShaderId();
// Slots 0..3; other slots are ignored.
void setStdParticleTexture(int tex_id, int slot);
void setStdParticleNormalMap(int tex_id, int shading_type);
void setLightingParams(float lighting, float sun_light, float ambient_light);

float getColorScale();
void setColorScale(float s);

void setD3dWtm(const TMatrix &tm);
void getViewToWorldTm(TMatrix &tm);
void getGlobTm(TMatrix4 &tm);

void startStdRender();
void endStdRender();

DynShaderMeshBuf *getStdRenderBuffer();
int getMaxQuadCount();
// Reserves `num` quads (4 vertices each) in the quad batcher.
bool beginQuads(StdParticleVertex **ptr, int num);
void endQuads();

// `order`, when given, holds `count` indices into `parts`; it is reordered in
// place (drawable ones first, greatest key first).
void renderStdFlatParticles(const StandardFxParticle *parts, int count, int *order);
// The same, leaving the quads in the batcher.
void renderBatchFlatParticles(const StandardFxParticle *parts, int count, int *order);

// Fills records from..to-1 of `parts` (or fewer); answers the end of what
// it filled, `from` when there are no more.
typedef int (*FlatParticleFill)(void *ctx, StandardFxParticle *parts, int from, int to);
// renderStdFlatParticles(parts, n, nullptr) over the records `fill` writes,
// at most `cap`: the same draws, each run drawn while its records are fresh
// in the cache. Answers n, the records filled; every record is filled even
// when the renderer is off.
int renderStdFlatParticlesFilled(StandardFxParticle *parts, int cap, FlatParticleFill fill, void *ctx);

// Per-frame ring accounting: the quads (or index sextets) used since the
// last call, the larger of the two; logs when a ring was overrun.
int resetPerFrameDynamicBufferPos();

// The back-to-front order on its own: `idx` sorted by the key of
// StandardFxParticleCompare::array, greatest first.
void sortByKeyDescending(int *idx, int count);
} // namespace EffectsInterface

// ---- Flat quads the caller writes itself ----
namespace EffectsInterface
{
// The quad a flat particle record is drawn as: corners centre - X - Y,
// + X - Y, + X + Y, - X + Y with their texture coordinates.
inline void write_flat_quad(StdParticleVertex *q, const StandardFxParticle &p)
{
  const Point3 a = p.pos - p.xAxis - p.yAxis, b = p.pos + p.xAxis - p.yAxis, c = p.pos + p.xAxis + p.yAxis,
               d = p.pos - p.xAxis + p.yAxis;
  q[0] = {a, p.color, p.u, p.v, p.w};
  q[1] = {b, p.color, p.u + p.dUx, p.v + p.dVx, p.w};
  q[2] = {c, p.color, p.u + p.dUx + p.dUy, p.v + p.dVx + p.dVy, p.w};
  q[3] = {d, p.color, p.u + p.dUy, p.v + p.dVy, p.w};
}

// Draws, with the calls renderStdFlatParticles(parts, records, nullptr)
// makes, an unsorted array of `records` records of which `drawn` are
// drawable, without the array: the caller writes the drawable ones' quads in
// their order into the runs nextRun() gives, straight into the vertex ring
// (or the batcher) in the runs the renderer would use. Where the renderer
// would draw nothing, a run is one scratch quad. The draw ends with finish()
// or the destructor.
class FlatQuadWriter
{
public:
  // `count` quads of four vertices at `quads`; a local copy lets the
  // caller's stores into them leave the writer alone.
  struct Run
  {
    StdParticleVertex *quads;
    int count;
  };

  FlatQuadWriter(int records, int drawn);
  ~FlatQuadWriter() { finish(); }
  FlatQuadWriter(const FlatQuadWriter &) = delete;
  FlatQuadWriter &operator=(const FlatQuadWriter &) = delete;

  // Draws the run before (written by now) and gives the next.
  Run nextRun();
  void finish();

private:
  void closeRun();

  int remaining = 0, run = 0;
  bool started = false, inRing = false, failed = false;
};
} // namespace EffectsInterface
