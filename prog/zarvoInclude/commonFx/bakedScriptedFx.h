// BakedScriptedFx: plays back key-frame tracks a tool recorded. Each object
// is a textured unit quad or a small mesh with its own shader, four
// textures, a time window and keyed position, rotation, scale and colour;
// it is drawn while the effect's time lies in its window, placed by the
// effect's matrix, world-aligned, facing the camera or turned about its own
// up axis toward the camera. Time only grows: nothing loops.
//
// Blob version 2: a shader list (version 1, names of shader classes), a
// mesh list (version 1, 28-byte vertices and int32 indices) and an object
// list (version 2). A bad blob (short, wrong versions, an index or shader
// or mesh number out of range) logs one error and leaves the effect as it
// was. The load keeps one reference per texture it resolves; a clone takes
// its own and the destructor gives them back.
#pragma once

#include <commonFx/baseEffect.h>
#include <libFx/effectsInterface.h>
#include <math/color.h>
#include <math/matrix.h>
#include <math/point3.h>

#include <stdint.h>
#include <vector>

class BakedScriptedEffect final : public BaseEffectObject
{
public:
  enum : int
  {
    FACING_MASK = 0x300,
    FACING_CAMERA = 0x100,
    FACING_UP_AXIS = 0x200,
    MAX_MESH_VERTS = 65536,
    STD_SHADERS = 5, // blob shader numbers below this are the standard particle shaders
  };

  struct PosKey
  {
    float x, y, z, t;
  };
  struct RotKey
  {
    float x, y, z, w, t;
  };
  struct ColorKey
  {
    uint32_t c;
    float t;
  };
  static_assert(sizeof(PosKey) == 16 && sizeof(RotKey) == 20 && sizeof(ColorKey) == 8);

  struct FxObject
  {
    int textures[4] = {-1, -1, -1, -1};
    int shader = 0;
    int mesh = -1;
    std::vector<PosKey> posTrack, sclTrack;
    std::vector<RotKey> rotTrack;
    std::vector<ColorKey> colorTrack;
    float startTime = 0, endTime = 0;
    int cursors[4] = {}; // position, rotation, scale, colour
  };

  struct Mesh
  {
    std::vector<EffectsInterface::StdParticleVertex> verts;
    std::vector<int32_t> indices;
  };

  BakedScriptedEffect() = default;
  BakedScriptedEffect(const BakedScriptedEffect &o);
  BakedScriptedEffect &operator=(const BakedScriptedEffect &) = delete;
  ~BakedScriptedEffect() override;

  BakedScriptedEffect *clone() override;
  bool loadParamsData(const char *data, int len, BaseParamScriptLoadCB *cb) override;
  void setParam(unsigned id, void *value) override;
  void *getParam(unsigned id, void *value) override;
  void update(float dt) override;
  void render(unsigned render_type) override;

  // Where and how an object is drawn now: its centre, its world axes and
  // its colour.
  struct Frame
  {
    Point3 pos, x, y, z;
    E3DCOLOR color;
  };
  // False when the object's window does not hold the current time; without
  // `with_z` the z axis is left zero.
  bool placeObject(const FxObject &ob, Frame &out, bool with_z = true) const;

  // The rotation between two keys at fraction f: a corrected blend, the
  // second key negated when the two lie on opposite sides, normalised.
  static void blendRotation(const RotKey &a, const RotKey &b, float f, float q[4]);

  TMatrix tm = TMatrix::IDENT;
  float scale = 1;
  Color3 colorMult{1, 1, 1};
  std::vector<FxObject> objects;
  std::vector<int> shaderIds;
  std::vector<Mesh> meshes;
  float time = 0;

  // Scratch space for transformed mesh vertices, shared by every effect.
  static std::vector<EffectsInterface::StdParticleVertex> meshVerts;

private:
  void releaseTextures();
};

// Registers the "BakedScriptedFx" class with the effect resource factory.
bool register_baked_scripted_fx_factory();
