// Frame brackets and clears of the back buffer.
//
// There is no render-state cache or render-target request yet, so a clear
// sends its clear values and write masks every time and always covers the
// whole back buffer (scissor off); once targets and the state cache exist
// the clear validates the target first and sends only what differs.
#include "glDrvCmd.h"

#include <3d/drv3d.h>

using namespace drv3d_gl3;

bool d3d::begin_scene()
{
  DRV3D_CHECK_RENDER_THREAD();
  return true;
}

bool d3d::end_scene()
{
  DRV3D_CHECK_RENDER_THREAD();
  return true;
}

bool d3d::clearview(int flags, E3DCOLOR color, float z, uint32_t stencil)
{
  if (!(flags & ~0x38)) return true;
  DRV3D_CHECK_RENDER_THREAD();
  DRV3D_CHECK_CONTEXT();
  GLbitfield mask = 0;
  if (flags & CLEAR_TARGET)
  {
    const float k = 1.0f / 255.0f;
    glClearColor(color.r() * k, color.g() * k, color.b() * k, color.a() * k);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    mask |= GL_COLOR_BUFFER_BIT;
  }
  // The back buffer always has its depth and stencil buffer.
  if (flags & CLEAR_ZBUFFER)
  {
    glClearDepthf(z);
    glDepthMask(GL_TRUE);
    mask |= GL_DEPTH_BUFFER_BIT;
  }
  if (flags & CLEAR_STENCIL)
  {
    glClearStencil((GLint)stencil);
    glStencilMask(0xFF);
    mask |= GL_STENCIL_BUFFER_BIT;
  }
  glDisable(GL_SCISSOR_TEST);
  if (mask) glClear(mask);
  return DRV3D_CHECK_GL_ERROR("clearview");
}
