// Texture objects. Only the entries the window start-up, release and present
// call stand so far; with no texture built they have nothing to do.
#include "glDrvCmd.h"

namespace drv3d_gl3
{
void init_textures() {}
void close_textures() {}
void unload_textures_on_shutdown() {}
void clear_binded_textures() {}
void end_frame_textures() {}
} // namespace drv3d_gl3
