// The render-state cache (per-context state blocks and their application).
// Only the context reset that the driver core calls stands so far.
#include "glDrvCmd.h"

namespace drv3d_gl3
{
// Resets the calling thread's context block and GL state. No state block
// exists yet, so a new context has nothing of ours to reset.
void init_states() {}
} // namespace drv3d_gl3
