// The render-target request: what the callers asked to draw into, recorded
// by the d3d render-target calls and applied lazily before a draw or clear.
#pragma once

#include "glDrvCmd.h"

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

// The pending request and the one last applied. `appliedStale` marks an
// applied copy that lost a destroyed texture: the next validation applies
// the request again whatever it compares like.
extern RtRequest nextRtState, appliedRtState;
extern bool appliedStale;

class BaseTex;

// The physical render-target state: what the bound framebuffer object holds.
struct CurrentRT
{
  enum : uint32_t
  {
    NONE = 0,
    TEX = 1,
    CUBE_FACE = 2,
    VOL_SLICE = 3,
    ARR_LAYER = 4,
  };
  struct Entry
  {
    uint32_t target;
    BaseTex *tex;
    uint32_t layer;
    uint32_t level;
  };

  int32_t start_rt = 0;
  int32_t last_rt = -1;
  bool depthUsed = true;
  Entry depth = {};
  Entry color[Driver3dRenderTarget::MAX_SIMRT] = {};
  int32_t fboIndex = -1;
  bool drawn = false;

  // Binds a framebuffer object (or the default one) for this state; false
  // when it is incomplete or a GL step failed.
  bool set();
  // Generates the mips of automatically mipmapped targets drawn into.
  void flush();
  void setBackBuffer();
  bool isBackBuffer() const { return last_rt < start_rt && depth.target == NONE && depthUsed; }
  void getTargetSize(int &w, int &h) const;
  // Every framebuffer object and the common depth buffer (texture shutdown).
  static void clear_render_targets();
};
extern CurrentRT physicalRT;

// Applies the pending request (when it changed), then the viewport; false
// when the framebuffer cannot be drawn into.
bool draw_validate_rt();
// The applied colour slot holding level `level` of `tex`, or -1.
int get_used_index(BaseTex *tex, int level);
// The viewport and clip-plane step of a validation.
void apply_viewport();
// What each context last gave glViewport and glDepthRangef; `valid` false
// after a context reset.
struct SentViewport
{
  int x, y, w, h;
  float minz, maxz;
  bool valid;
  bool operator==(const SentViewport &o) const
  {
    return valid && o.valid && x == o.x && y == o.y && w == o.w && h == o.h && minz == o.minz && maxz == o.maxz;
  }
};
extern SentViewport sent_viewport[MAX_CONTEXTS];
// True while the pending request renders into a texture: culling is
// reversed, viewport and scissor reach GL without the vertical flip.
extern bool gl_requires_y_mirror_for_rt;

// Size of the pending request's target: colour slot 0's texture level, else
// the depth texture's, else the screen.
void get_rt_target_size(int &w, int &h);
} // namespace drv3d_gl3
