// Vertex-array objects per context and the draws. Only the entries that the
// driver core calls stand so far.
#include "glDrvCmd.h"

namespace drv3d_gl3
{
// No vertex-array object is created yet, so none is queued for deletion or
// owned by a thread that gives back its context.
void kill_delayed_vaos() {}
void thread_removed_vao(long) {}
// The pending-state flush of a draw: nothing is recorded for a draw yet.
void flush_all() {}

// No buffer table exists yet.
bool init_vbuffers()
{
  return true;
}
void close_vbuffers() {}
} // namespace drv3d_gl3
