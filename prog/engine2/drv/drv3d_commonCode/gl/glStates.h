// The render-state cache.
//
// The setters write one requested RenderStateBlock and mark dirty bits in the
// applied block of every GL context; before a draw, applyStates compares the
// requested block with the calling context's applied block and sends only
// what differs. Each context's block describes what its GL state really is.
//
// The frame state also holds the transforms (frameStateTM.h) and the
// viewport, scissor and clip-plane state.
#pragma once

#include "glDrvCmd.h"

#include <frameStateTM.h>
#include <math/color.h>

#include <stdint.h>

namespace drv3d_gl3
{
struct RenderStateBlock
{
  // stateFlags
  enum : uint32_t
  {
    SF_FLIP_CULL = 0x01,
    SF_ZWRITE = 0x02,
    SF_ZTEST = 0x04,
    SF_STENCIL = 0x08,
    SF_SEPARATE_ALPHA = 0x10,
    SF_BLEND = 0x20,
    SF_DEPTH_CLAMP = 0x40, // depth clipping off
    SF_SCISSOR = 0x80,
  };
  // dirty
  enum : uint32_t
  {
    DIRTY_BIAS = 0x01,
    DIRTY_STENCIL = 0x02,
    DIRTY_BLEND = 0x04,
    DIRTY_CULL = 0x10,
    MIRRORED_CULL = 0x20, // a marker: culling was last applied mirrored
    DIRTY_ZFUNC = 0x40,
  };

  uint32_t dirty;
  int16_t zFunc;
  float slopeBias;
  float depthBias;
  uint32_t stencilMask, stencilFunc, stencilRef;
  uint32_t stencilFail, stencilZFail, stencilPass;
  uint16_t blendSrc, blendDst, alphaSrc, alphaDst; // GL enums
  uint16_t blendOp, alphaOp;                       // GL enums
  uint32_t cullMode;
  uint32_t writeMask;
  uint32_t stateFlags;
  float clearDepth;
  uint32_t clearStencil;
  E3DCOLOR clearColor;

  void setDefaults();
};

struct FrameState : FrameStateTM
{
  // viewFlags
  enum : uint32_t
  {
    VF_VIEWPORT_APPLIED = 1u << 5,
    VF_SCISSOR_APPLIED = 1u << 10,
    VF_CLIP_PLANES_APPLIED = 1u << 11,
  };

  uint32_t viewFlags;
  double clipPlanes[6][4];
  uint16_t clipPlaneMask;
  float viewMinZ, viewMaxZ;
  int16_t viewX, viewY, viewW, viewH;
  int16_t scissorX, scissorY, scissorW, scissorH;
  int16_t appliedScissorX, appliedScissorY, appliedScissorW, appliedScissorH;
  RenderStateBlock applied[MAX_CONTEXTS];
  RenderStateBlock requested;
  uint8_t srgbWriteOn;

  FrameState() { init(); }
  // Every block, the transforms and the scissor rectangles back to the defaults.
  void init();
  // Sets dirty bits in the blocks of every context in use.
  void markDirty(uint32_t bits)
  {
    for (int i = 0, n = max_contexts < MAX_CONTEXTS ? max_contexts : MAX_CONTEXTS; i < n; i++) applied[i].dirty |= bits;
  }
  // Brings the calling context's GL state to the request.
  void applyStates();
};

extern FrameState g_frameState;

// The engine code tables; each lookup checks its code.
extern const uint16_t stencil_ops[9];
bool cmp_func_to_gl(int code, GLenum &out);

// Resets the calling context's block and GL state (the declaration is the core's).
void close_states();
// Brings the requested scissor rectangle to GL (flipped unless mirrored).
void apply_scissor_rect();
} // namespace drv3d_gl3
