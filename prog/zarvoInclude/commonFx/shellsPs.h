// ShellsPs: small solid meshes thrown one per spawn request with a jittered
// direction and a spin; each flies under gravity in fixed physics steps,
// bounces off the ground the ray tracer finds (restitution, friction and a
// little scatter), comes to rest, lies down on its side and goes when its
// life ends. Every shell is its mesh moved by its position and orientation,
// lit by spherical harmonics and batched with all other shells effects' in
// one dynamic buffer of the "isl_simple" shader class, in pass 2.
//
// A bad blob logs one error and leaves the effect as it was (inert when
// new). A mesh that does not fit the blob, indexes past its vertices or
// exceeds the shared buffer (8000 vertices, 4000 triangles) is dropped with
// one error, the parameters kept. Without "isl_simple" fitting the vertex
// layout, or without the global "lightmap_scale", the effect stays inert.
#pragma once

#include <commonFx/baseEffect.h>
#include <commonFx/shellsPs_decl.h>
#include <math/mathConst.h>
#include <math/matrix.h>
#include <math/point3.h>
#include <shaders/shaders.h>
#include <util/zObject.h>

#include <stdint.h>

class IEffectRayTracer;
class DynamicShadersBuffer;

enum : unsigned
{
  FX_PARAM_SHELL_CB = 0x9B7EB41Fu,     // IShellLandingCB *, not reference-counted
  FX_PARAM_SH3_LIGHTING = 0x6D95CA7Au, // SH3Lighting
};

// Told where a shell came to rest and on which surface material.
class IShellLandingCB
{
protected:
  virtual ~IShellLandingCB() = default;

public:
  virtual void onShellLanded(const Point3 &pos, int mat_id) = 0;
};

struct IslParticleVertex
{
  Point3 pos;
  E3DCOLOR normal; // n / 2|n| + 0.5 in red, green, blue
  E3DCOLOR color;
  float u, v;
};
static_assert(sizeof(IslParticleVertex) == 28);

struct ShellMesh
{
  ShellMeshVertex *verts = nullptr;
  Point3 *normals = nullptr;
  int *indices = nullptr;
  int vertCount = 0, indexCount = 0;
};

struct ShellRecord
{
  Point3 pos, vel;
  Point3 nextPos, nextVel; // the state at the end of the current step
  float q[4];              // orientation (x, y, z, w)
  Point3 angVel;           // in the shell's own frame, radians a second
  float lifeLeft;
  float stepLeft, stepLength;
  uint8_t resting, contact;
  int matId;     // -1 unknown
  Point3 planeN; // into the surface
  float planeD;
};

class ShellsPsEffect final : public BaseEffectObject
{
public:
  enum
  {
    MAX_VERTS = 8000,
    MAX_FACES = 4000,
  };

  ShellsPsEffect();
  ShellsPsEffect(const ShellsPsEffect &o);
  ~ShellsPsEffect() override;
  ShellsPsEffect &operator=(const ShellsPsEffect &) = delete;

  ShellsPsEffect *clone() override;
  bool loadParamsData(const char *data, int len, BaseParamScriptLoadCB *cb) override;
  void setParam(unsigned id, void *value) override;
  void *getParam(unsigned id, void *value) override;
  void update(float dt) override;
  void render(unsigned render_type) override;

  // Ejects one shell from tm's origin along vel (jittered by the spread).
  void spawn(const TMatrix &tm, const Point3 &vel);
  int rnd();
  // A bell-shaped value in -1..1 from one draw.
  float gaussRnd();

  // The batch all shells effects draw into; null until a load made it.
  static DynamicShadersBuffer *shared_buffer();
  // What the factory's destroyFactory frees: the buffer and the scratch vertices.
  static void free_shared();

  ShellsPsParams par;
  IEffectRayTracer *rayTracer = nullptr; // not owned
  IShellLandingCB *landingCb = nullptr;  // not owned
  TMatrix tm;
  float tmScale = 1;
  TMatrix emitterTm;
  Point3 emitterVel{0, 0, 0};
  ShellMesh mesh;
  ZPtr<ShaderMaterial> material;
  ZPtr<ShaderElement> shader;
  int lightmapScaleVarId = -1;
  SH3Lighting lighting;
  Point3 cacheN{0, -1, 0};
  float cacheD = 0;
  Point3 cachePoint{0, 3.4028235e38f, 0};
  ShellRecord *shells = nullptr;
  int shellCount = 0, shellCap = 0;

private:
  void step(ShellRecord &s, float dt);
  void removeShell(int i);
  void freeMesh();
};

// Registers the "ShellsPs" class with the effect resource factory.
bool register_shells_ps_fx_factory();
