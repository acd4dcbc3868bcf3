// The parameter record of ShellsPs as its blob carries it: class version 2,
// then the shells structure version 1 (13 fields), then optionally the mesh:
// vertex and index counts, the vertices (28 bytes each: position, 4 unused
// bytes, texture coordinates, 4 unused bytes), int32 indices (three a
// triangle) and, when the blob still holds them all, one normal a vertex.
#pragma once

#include <math/point3.h>

#include <stdint.h>

class FxBlobReader;

struct ShellsPsParams
{
  enum
  {
    VERSION = 1,
  };

  int seed = 0;
  float spread = 0;      // deviation of the ejection direction
  float speed = 0;       // ejection speed
  float gravity = 0;     // vertical acceleration, negative down
  float restitution = 0; // normal speed kept, reversed, at a bounce
  float friction = 0;    // tangential speed kept at a bounce; spin kept a frame at rest
  float life = 0;
  float unused1 = 0;
  float stepPeriod = 0; // seconds of one physics step
  float radius = 0;     // a shell's distance from a surface
  int texture = -1;     // managed texture id, -1 for none
  float unused2 = 0;
  bool unusedFlag = false;

  // Reads the structure from its version on; the texture reference number
  // goes to `tex_ref`, unresolved.
  bool load(FxBlobReader &rd, int &tex_ref);
};

struct ShellMeshVertex
{
  Point3 pos;
  uint32_t unused1;
  float u, v;
  uint32_t unused2;
};
static_assert(sizeof(ShellMeshVertex) == 28);
