// Framebuffer objects per context. Only the entries the driver core and the
// textures call stand so far.
#include <glDrvCmd.h>
#include <glTex.h>

namespace drv3d_gl3
{
// No framebuffer object is cached yet, so a thread that gives back its
// context leaves none behind, and a deleted texture is attached to none.
void thread_removed_fbo() {}
void remove_tex_from_fbo(GLuint) {}
// The common depth buffer comes with the framebuffer cache; until then no
// target size has to change for it.
void init_common_zbuf(IPoint2, IPoint2) {}
bool align_tex_zbuf_size(int &, int &, bool)
{
  return false;
}
} // namespace drv3d_gl3
