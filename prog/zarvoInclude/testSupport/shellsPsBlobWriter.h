// ShellsPs blobs for tests, fuzz seeds and benchmarks, written field by
// field with FxBlobWriter: the class version, the shells structure and,
// optionally, the mesh (counts, vertices, indices, normals).
#pragma once

#include <testSupport/fxBlobWriter.h>

#include <vector>

namespace testsupport
{
struct ShellsPsBlobDesc
{
  int classVersion = 2, shellsVersion = 1;
  int seed = 1;
  float spread = 0, speed = 1, gravity = -10, restitution = 0.5f, friction = 0.5f, life = 5, unused1 = 0;
  float stepPeriod = 0.1f, radius = 0.01f;
  int textureRef = 0;
  float unused2 = 0;
  bool unusedFlag = false;

  bool withMesh = true;
  // Five floats a vertex: position, then texture coordinates.
  std::vector<float> verts = {0, 0, 0, 0, 0, 0.1f, 0, 0, 1, 0, 0, 0, 0.1f, 0, 1};
  std::vector<int> indices = {0, 1, 2};
  // Three floats a vertex; empty: none written.
  std::vector<float> normals = {0, 1, 0, 0, 1, 0, 0, 1, 0};
  // Counts as written (AUTO: the vectors' sizes).
  static constexpr int AUTO = -0x7FFFFFFF - 1;
  int vertCount = AUTO, indexCount = AUTO;
};

Bytes shells_ps_blob(const ShellsPsBlobDesc &d);
} // namespace testsupport
