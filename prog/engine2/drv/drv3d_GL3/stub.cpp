// Queries and screen capture. Only the release's entry stands so far: no
// capture buffer is made yet.
#include <glDrvCmd.h>

namespace drv3d_gl3
{
void release_capture_buffer() {}
} // namespace drv3d_gl3
