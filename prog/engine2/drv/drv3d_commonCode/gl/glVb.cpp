// The pending draw state and the vertex pipeline's start-up and release.
// Buffers, vertex-array objects and draws are not built yet.
#include "glVb.h"

#include "glDrvCmd.h"
#include "glVdecl.h"

#include <3d/drv3d.h>

#include <string.h>

namespace drv3d_gl3
{
void DrawVBOState::init()
{
  memset(this, 0, sizeof(*this));
  maxStream = -1;
  vdecl = -1;
}

DrawVBOState next_state = {{}, nullptr, {}, {}, {}, 0, 0, -1, -1, 0, 0};

// No vertex-array object is created yet, so none is queued for deletion or
// owned by a thread that gives back its context.
void kill_delayed_vaos() {}
void thread_removed_vao(long) {}
// The pending-state flush of a draw: nothing is recorded for a draw yet.
void flush_all() {}

bool init_vbuffers()
{
  next_state.init();
  init_vdecls();
  GLint n = 0;
  glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &n);
  debug("%d max attribs, maxallowed=%d", (int)n, (int)MAX_CHANNELS);
  VDecl::max_attribs = n < MAX_CHANNELS ? (int)n : (int)MAX_CHANNELS;
  return true;
}

void close_vbuffers()
{
  close_vdecls();
}
} // namespace drv3d_gl3

bool d3d::setvdecl(int vd)
{
  drv3d_gl3::next_state.vdecl = vd;
  return true;
}
