// BakedScriptedFx blobs for tests, fuzz seeds and benchmarks, written
// field by field with FxBlobWriter: the class version, the shader list, the
// mesh list and the object list with their key tracks.
#pragma once

#include <testSupport/fxBlobWriter.h>

#include <array>
#include <stdint.h>
#include <string>
#include <vector>

namespace testsupport
{
struct BakedVertexDesc
{
  float x, y, z;
  uint32_t color;
  float u, v, w;
};

struct BakedMeshDesc
{
  std::vector<BakedVertexDesc> verts;
  std::vector<int32_t> indices;
};

struct BakedPosKeyDesc
{
  float x, y, z, t;
};
struct BakedRotKeyDesc
{
  float x, y, z, w, t;
};
struct BakedColorKeyDesc
{
  uint32_t c;
  float t;
};

struct BakedObjectDesc
{
  int32_t shader = 0, mesh = -1;
  std::array<int32_t, 4> textures{-1, -1, -1, -1};
  float startTime = 0, endTime = 1;
  std::vector<BakedPosKeyDesc> pos, scale;
  std::vector<BakedRotKeyDesc> rot;
  std::vector<BakedColorKeyDesc> color;
};

struct BakedFxBlobDesc
{
  int classVersion = 2, shaderListVersion = 1, meshListVersion = 1, objectListVersion = 2;
  std::vector<std::string> shaders;
  std::vector<BakedMeshDesc> meshes;
  std::vector<BakedObjectDesc> objects;
};

Bytes baked_fx_blob(const BakedFxBlobDesc &d);
} // namespace testsupport
