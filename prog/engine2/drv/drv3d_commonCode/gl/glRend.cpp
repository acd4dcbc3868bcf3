// Viewport, scissor and clears. Rectangles count y from the top; GL counts
// from the bottom, so y is flipped except while rendering into a texture,
// and rectangles on the back buffer are scaled to the visible area.
#include "glRt.h"
#include "glStates.h"
#include "glTex.h"

#include <linux_main.h>
#include <texUtils.h>

#include <3d/drv3d.h>

namespace drv3d_gl3
{
SentViewport sent_viewport[MAX_CONTEXTS];

namespace
{
// Applies only when colour slot 0 is the back buffer and the screen size is known, which also
// avoids a division by zero. With a screen 1920 wide and a visible area 960 wide, x = 100 becomes
// 50 and w = 1920 becomes 960. The product is taken first because the integer quotient alone would
// lose the ratio.
void scale_for_back_buffer(int &x, int &y, int &w, int &h)
{
  if (!(nextRtState.isColorUsed(0) && !nextRtState.colorTargets[0].texture) || scr_wd <= 0 || scr_ht <= 0) return;
  x = x * viewport_wd / scr_wd, y = y * viewport_ht / scr_ht;
  w = w * viewport_wd / scr_wd, h = h * viewport_ht / scr_ht;
}
} // namespace

void apply_viewport()
{
  FrameState &fs = g_frameState;
  if (!(fs.viewFlags & FrameState::VF_VIEWPORT_APPLIED))
  {
    int tw, th;
    physicalRT.getTargetSize(tw, th);
    int x = fs.viewX, w = fs.viewW, h = fs.viewH;
    // On a target 1080 high, a view at y = 100 with height 200 starts at 1080 - 100 - 200 = 780
    // from the bottom. The flip must come before the scaling, since the target height is in
    // unscaled units.
    int y = gl_requires_y_mirror_for_rt ? fs.viewY : th - fs.viewY - fs.viewH;
    scale_for_back_buffer(x, y, w, h);
    // A request for the same target resets the view to what GL already has: send nothing then.
    SentViewport now = {x, y, w, h, fs.viewMinZ, fs.viewMaxZ, true};
    SentViewport &was = sent_viewport[current_context()];
    if (!(now == was))
    {
      glViewport(x, y, w, h);
      glDepthRangef(fs.viewMinZ, fs.viewMaxZ);
      was = now;
    }
    fs.viewFlags |= FrameState::VF_VIEWPORT_APPLIED;
  }
  if (!(fs.viewFlags & FrameState::VF_CLIP_PLANES_APPLIED))
  {
    for (int i = 0; i < 6; i++)
      (fs.clipPlaneMask & (1 << i)) ? glEnable(GL_CLIP_DISTANCE0 + i) : glDisable(GL_CLIP_DISTANCE0 + i);
    fs.viewFlags |= FrameState::VF_CLIP_PLANES_APPLIED;
  }
}
} // namespace drv3d_gl3

using namespace drv3d_gl3;

// Only stores the view; GL receives it in apply_viewport at the next draw or clear. Values are
// kept in 16 bits, so they must fit that range.
bool d3d::setview(int x, int y, int w, int h, float minz, float maxz)
{
  FrameState &fs = g_frameState;
  fs.viewX = (int16_t)x, fs.viewY = (int16_t)y, fs.viewW = (int16_t)w, fs.viewH = (int16_t)h;
  fs.viewMinZ = minz, fs.viewMaxZ = maxz;
  fs.viewFlags &= ~(FrameState::VF_VIEWPORT_APPLIED | FrameState::VF_SCISSOR_APPLIED);
  return true;
}

bool d3d::getview(int &x, int &y, int &w, int &h, float &minz, float &maxz)
{
  const FrameState &fs = g_frameState;
  x = fs.viewX, y = fs.viewY, w = fs.viewW, h = fs.viewH, minz = fs.viewMinZ, maxz = fs.viewMaxZ;
  return true;
}

bool d3d::setscissor(int x, int y, int w, int h)
{
  FrameState &fs = g_frameState;
  // Repeating the current rectangle leaves the applied flags alone, so nothing is sent again.
  if (x == fs.scissorX && y == fs.scissorY && w == fs.scissorW && h == fs.scissorH) return true;
  fs.scissorX = (int16_t)x, fs.scissorY = (int16_t)y, fs.scissorW = (int16_t)w, fs.scissorH = (int16_t)h;
  fs.viewFlags &= ~(FrameState::VF_VIEWPORT_APPLIED | FrameState::VF_SCISSOR_APPLIED);
  return true;
}

bool d3d::clearview(int flags, E3DCOLOR c, float z, uint32_t stencil)
{
  if (!(flags & ~0x38)) return true;
  DRV3D_CHECK_RENDER_THREAD();
  DRV3D_CHECK_CONTEXT();
  if (!draw_validate_rt()) return false;
  int ctx = current_context();
  ZAR_ASSERT(ctx < 4);
  // The context's record of what GL holds. Each clear value and mask is compared with it and
  // written back to it, so GL calls that would change nothing are skipped and later state changes
  // start from the true state.
  RenderStateBlock &b = g_frameState.applied[ctx];
  GLbitfield mask = 0;
  if (flags & CLEAR_TARGET)
  {
    if (c != b.clearColor)
    {
      b.clearColor = c;
      glClearColor(c.r() / 255.f, c.g() / 255.f, c.b() / 255.f, c.a() / 255.f);
    }
    // glClear obeys the write masks, so a mask left closed by an earlier draw would keep part of
    // the target from being cleared. The same holds for depth and stencil below.
    if (b.writeMask != 15)
    {
      glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      b.writeMask = 15;
    }
    mask |= GL_COLOR_BUFFER_BIT;
  }
  const CurrentRT &rt = physicalRT;
  if ((flags & CLEAR_ZBUFFER) && rt.depthUsed)
  {
    if (z != b.clearDepth)
    {
      b.clearDepth = z;
      glClearDepthf(z);
    }
    if (!(b.stateFlags & RenderStateBlock::SF_ZWRITE))
    {
      glDepthMask(GL_TRUE);
      b.stateFlags |= RenderStateBlock::SF_ZWRITE;
    }
    mask |= GL_DEPTH_BUFFER_BIT;
  }
  // The back buffer's depth has no texture to ask and is taken to have stencil; a depth texture
  // must have a format with stencil bits.
  if ((flags & CLEAR_STENCIL) && rt.depthUsed && (!rt.depth.tex || pixfmt_has_stencil(rt.depth.tex->desc.fmt)))
  {
    if (stencil != b.clearStencil)
    {
      b.clearStencil = stencil;
      glClearStencil((GLint)stencil);
    }
    if (b.stencilMask != 0xFF)
    {
      glStencilMask(0xFF);
      b.stencilMask = 0xFF;
      b.dirty |= RenderStateBlock::DIRTY_STENCIL;
    }
    mask |= GL_STENCIL_BUFFER_BIT;
  }

  FrameState &fs = g_frameState;
  int tw, th;
  rt.getTargetSize(tw, th);
  // glClear ignores the viewport but obeys the scissor test. A view covering the whole target is
  // cleared with the test off, and a smaller one needs its rectangle set as the scissor.
  if (fs.viewX == 0 && fs.viewY == 0 && fs.viewW == tw && fs.viewH == th)
  {
    if (b.stateFlags & RenderStateBlock::SF_SCISSOR)
    {
      glDisable(GL_SCISSOR_TEST);
      b.stateFlags &= ~RenderStateBlock::SF_SCISSOR;
    }
  }
  else
  {
    if (!(b.stateFlags & RenderStateBlock::SF_SCISSOR))
    {
      glEnable(GL_SCISSOR_TEST);
      b.stateFlags |= RenderStateBlock::SF_SCISSOR;
    }
    int x = fs.viewX, w = fs.viewW, h = fs.viewH;
    int y = gl_requires_y_mirror_for_rt ? fs.viewY : th - fs.viewY - fs.viewH;
    // Kept in target units, before the scaling for the back buffer.
    fs.appliedScissorX = (int16_t)x, fs.appliedScissorY = (int16_t)y, fs.appliedScissorW = (int16_t)w,
    fs.appliedScissorH = (int16_t)h;
    scale_for_back_buffer(x, y, w, h);
    glScissor(x, y, w, h);
    // GL now holds the view's rectangle instead of the requested scissor, so the scissor has to
    // count as not applied.
    fs.viewFlags &= ~FrameState::VF_SCISSOR_APPLIED;
  }
  // The mask can be empty, for example when only depth is to be cleared and the target has none.
  if (mask)
  {
    glClear(mask);
    physicalRT.drawn = true;
  }
  return DRV3D_CHECK_GL_ERROR("clearview");
}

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

bool d3d::reset_device()
{
  return true;
}

bool d3d::switch_stereo_videomode(bool)
{
  return false;
}

BaseTexture *d3d::get_right_stereo_backbuffer()
{
  return nullptr;
}

BaseTexture *d3d::get_current_stereo_backbuffer()
{
  return nullptr;
}
