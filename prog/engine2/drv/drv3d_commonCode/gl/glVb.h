// The pending draw state: what the following draws read from (vertex
// streams, index buffer, vertex declaration, instancing). Nothing reaches GL
// until a draw.
#pragma once

#include <stdint.h>

namespace drv3d_gl3
{
class MyVbuffer;
class MyIbuffer;

enum
{
  MAX_VERTEX_STREAMS = 16,
};

struct DrawVBOState
{
  MyVbuffer *vsrc[MAX_VERTEX_STREAMS];
  MyIbuffer *ib;
  uint32_t vofs[MAX_VERTEX_STREAMS];
  uint32_t strides[MAX_VERTEX_STREAMS];
  uint32_t divisors[MAX_VERTEX_STREAMS];
  uint32_t numInstances;
  int minStream; // lowest stream that may be in use
  int maxStream; // highest stream with a buffer, -1 for none
  int vdecl;
  int vdeclVersion; // in a record: the declaration's version when it was set up
  int ibBaseVertex;

  void init();
};

// The driver's one pending state, shared by all threads.
extern DrawVBOState next_state;
} // namespace drv3d_gl3
