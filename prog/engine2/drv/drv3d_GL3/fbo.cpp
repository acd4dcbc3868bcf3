// Framebuffer objects per context. Only the entry the driver core calls
// stands so far.
#include <glDrvCmd.h>

namespace drv3d_gl3
{
// No framebuffer object is cached yet, so a thread that gives back its
// context leaves none behind.
void thread_removed_fbo() {}
// The common depth buffer comes with the framebuffer cache.
void init_common_zbuf(IPoint2, IPoint2) {}
} // namespace drv3d_gl3
