// Programs and the driver's own shaders. Only the entries the window start-up
// and release call stand so far.
#include "glDrvCmd.h"

namespace drv3d_gl3
{
void init_fb_shaders() {}
void close_vprogs() {}
} // namespace drv3d_gl3
