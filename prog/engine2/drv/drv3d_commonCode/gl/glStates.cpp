// The render-state cache (per-context state blocks and their application).
// Only the context reset that the driver core calls stands so far.
#include "glDrvCmd.h"

namespace drv3d_gl3
{
// Resets the calling thread's context block and GL state. No state block
// exists yet, so a new context has nothing of ours to reset.
void init_states() {}
// The d3d state setters (depth, cull, blend, viewport, render target) are not
// built yet, so there are no defaults of ours to record.
void init_default_states() {}
} // namespace drv3d_gl3
