// The render-target request: what the callers asked to draw into, recorded
// by the d3d render-target calls and applied lazily before a draw or clear.
#pragma once

#include <3d/drv3d.h>

#include <stdint.h>

namespace drv3d_gl3
{
struct RtRequest : Driver3dRenderTarget
{
  uint32_t changed;       // all bits after every change; bit 0: compare and apply
  uint8_t srgbBackbuffer; // the back buffer is written with sRGB conversion

  void reset()
  {
    for (Target &t : colorTargets) t = {};
    depthTarget = {};
    usedMask = 0;
    changed = 0xFFFFFFFFu;
    srgbBackbuffer = 0;
  }
};

// The pending request and the one last applied.
extern RtRequest nextRtState, appliedRtState;
// True while the pending request renders into a texture: culling is
// reversed, viewport and scissor reach GL without the vertical flip.
extern bool gl_requires_y_mirror_for_rt;

// Size of the pending request's target: colour slot 0's texture level, else
// the depth texture's, else the screen.
void get_rt_target_size(int &w, int &h);
} // namespace drv3d_gl3
