// The render-state cache: defaults, the d3d state setters, the per-context
// application before a draw, and the context reset.
#include "glStates.h"

#include "glRt.h"
#include "glTex.h"

#include <linux_main.h>

#include <initializer_list>
#include <texUtils.h>

#ifndef GL_DEPTH_BOUNDS_TEST_EXT
#define GL_DEPTH_BOUNDS_TEST_EXT 0x8890
#endif

namespace drv3d_gl3
{
// Keeps the render state the callers asked for apart from what each GL context last received, and
// sends only the difference before a draw. Most d3d setters just write `requested` and mark a
// dirty group; applyStates then compares it with the block of the current context, issues the GL
// calls and records them there. Plain switches and the colour mask need no mark, because they are
// compared on every call. The pending render target also takes part, deciding whether depth and
// colour writes apply, how culling is mirrored and how the scissor is placed. Blend factor and
// depth bounds bypass the cache and go straight to GL.
FrameState g_frameState;

namespace
{
// Compare codes 0..8.
const uint16_t CMP_FUNCS[9] = {0, GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
// Blend factor codes 0..15; 13 and 14 differ between the colour and alpha tables.
const uint16_t BLEND_COLOR[16] = {0,
                                  GL_ZERO,
                                  GL_ONE,
                                  GL_SRC_COLOR,
                                  GL_ONE_MINUS_SRC_COLOR,
                                  GL_SRC_ALPHA,
                                  GL_ONE_MINUS_SRC_ALPHA,
                                  GL_DST_ALPHA,
                                  GL_ONE_MINUS_DST_ALPHA,
                                  GL_DST_COLOR,
                                  GL_ONE_MINUS_DST_COLOR,
                                  GL_SRC_ALPHA_SATURATE,
                                  GL_ONE_MINUS_SRC_ALPHA,
                                  GL_CONSTANT_COLOR,
                                  GL_ONE_MINUS_CONSTANT_COLOR,
                                  0};
const uint16_t BLEND_ALPHA[16] = {0,
                                  GL_ZERO,
                                  GL_ONE,
                                  GL_SRC_COLOR,
                                  GL_ONE_MINUS_SRC_COLOR,
                                  GL_SRC_ALPHA,
                                  GL_ONE_MINUS_SRC_ALPHA,
                                  GL_DST_ALPHA,
                                  GL_ONE_MINUS_DST_ALPHA,
                                  GL_DST_COLOR,
                                  GL_ONE_MINUS_DST_COLOR,
                                  GL_SRC_ALPHA_SATURATE,
                                  GL_ONE_MINUS_SRC_ALPHA,
                                  GL_CONSTANT_ALPHA,
                                  GL_ONE_MINUS_CONSTANT_ALPHA,
                                  0};
const uint16_t BLEND_OPS[8] = {0, GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX, 0, 0};

void set_flag(uint32_t &flags, uint32_t bit, bool on)
{
  flags = on ? flags | bit : flags & ~bit;
}

// The divisor that turns a depth-range bias into units of the depth target's resolution.
float depth_bias_divisor(const BaseTexture *depth_tex)
{
  // Without a depth texture the bias is scaled as for the 24-bit formats: 0.00001 / 5e-8 gives 200
  // units, where a D16 target would give 10.
  if (!depth_tex) return 5e-8f;
  switch (get_base_tex(depth_tex)->desc.fmt)
  {
    case PIXFMT_D16_LOCKABLE:
    case PIXFMT_D15S1:
    case PIXFMT_D16:
      return 1e-6f;
    case PIXFMT_D24S8:
    case PIXFMT_D24X8:
    case PIXFMT_D24X4S4:
      return 5e-8f;
    case PIXFMT_D32:
    case PIXFMT_D32FS8:
    case PIXFMT_D32_LOCKABLE:
    case PIXFMT_D32F_LOCKABLE:
      return 2e-11f;
  }
  // A format that is not listed is reported and then treated like a 16-bit one.
  ZAR_ASSERT_REPORT_(false, "0", "get_depth_bits");
  return 1e-6f;
}

void gl_switch(GLenum cap, bool on)
{
  on ? glEnable(cap) : glDisable(cap);
}
} // namespace

const uint16_t stencil_ops[9] = {0, GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};

// The unsigned cast makes negative codes fail the same test as those above 8. On failure `out` is
// left untouched.
bool cmp_func_to_gl(int code, GLenum &out)
{
  if ((unsigned)code >= 9) return false;
  out = CMP_FUNCS[code];
  return true;
}

// Serves requested and applied blocks alike. Compare functions, stencil operations and the cull
// mode are kept as driver codes and translated when sent, while blend factors and operations are
// kept as GL enums. With every dirty bit set, the next applyStates visits all groups and sends
// whatever differs from these values.
void RenderStateBlock::setDefaults()
{
  dirty = 0xFFFFFFFFu;
  zFunc = CMPF_LESSEQUAL;
  slopeBias = depthBias = 0;
  stencilMask = 0xFF;
  stencilFunc = CMPF_LESSEQUAL;
  stencilRef = 0;
  stencilFail = stencilZFail = stencilPass = 0;
  blendSrc = alphaSrc = GL_ONE;
  blendDst = alphaDst = GL_ZERO;
  blendOp = alphaOp = GL_FUNC_ADD;
  cullMode = CULL_CCW;
  writeMask = 15;
  stateFlags = SF_ZWRITE | SF_ZTEST | SF_DEPTH_CLAMP;
  clearDepth = 1.f;
  clearStencil = 0;
  clearColor = {0};
}

void FrameState::init()
{
  for (RenderStateBlock &b : applied) b.setDefaults();
  requested.setDefaults();
  initTM();
  clipPlaneMask = 0;
  scissorX = scissorY = scissorW = scissorH = 0;
  appliedScissorX = appliedScissorY = appliedScissorW = appliedScissorH = 0;
}

// Places the requested rectangle in GL window space, whose origin is at the bottom left. For the
// screen, y is flipped within the target height: height 720, y 10 and rectangle height 100 give
// 720 - 10 - 100 = 610. A mirrored texture target takes y as it is.
void apply_scissor_rect()
{
  FrameState &fs = g_frameState;
  int w, h;
  get_rt_target_size(w, h);
  int y = gl_requires_y_mirror_for_rt ? fs.scissorY : h - fs.scissorY - fs.scissorH;
  // The comparison and the stored copy use values from before the back buffer scaling below.
  if (fs.scissorX != fs.appliedScissorX || y != fs.appliedScissorY || fs.scissorW != fs.appliedScissorW ||
      fs.scissorH != fs.appliedScissorH)
  {
    fs.appliedScissorX = fs.scissorX, fs.appliedScissorY = (int16_t)y;
    fs.appliedScissorW = fs.scissorW, fs.appliedScissorH = fs.scissorH;
    int x = fs.scissorX, sw = fs.scissorW, sh = fs.scissorH;
    // Slot 0 in use without a texture means the back buffer, whose viewport size may differ from
    // the logical screen size. Multiplying before dividing keeps the integer precision: 100 * 1920
    // / 1280 is 150.
    if (nextRtState.isColorUsed(0) && !nextRtState.colorTargets[0].texture && scr_wd > 0 && scr_ht > 0)
    {
      x = x * viewport_wd / scr_wd, y = y * viewport_ht / scr_ht;
      sw = sw * viewport_wd / scr_wd, sh = sh * viewport_ht / scr_ht;
    }
    glScissor(x, y, sw, sh);
  }
  // Set even when nothing was sent, so later draws skip the work until the flag is cleared.
  fs.viewFlags |= FrameState::VF_SCISSOR_APPLIED;
}

// Brings the current context in line with `requested`. Switches and the colour mask are diffed
// directly, whereas stencil, blend, depth function, culling and bias are looked at only when their
// dirty bit is set. Each group clears its bit, compares values and then updates the applied block,
// so a setting changed and changed back costs no GL call.
void FrameState::applyStates()
{
  RenderStateBlock &r = requested;
  RenderStateBlock &b = applied[current_context()];
  using RS = RenderStateBlock;

  // What GL should have of the switches and the colour mask: depth needs a
  // depth target, colour writes a colour target.
  const uint32_t used = nextRtState.usedMask;
  uint32_t want = r.stateFlags;
  // Only the local copy loses the depth bits. The request keeps them, so depth testing and writing
  // return by themselves once a depth target is used again.
  if (!(used & Driver3dRenderTarget::DEPTH)) want &= ~(RS::SF_ZWRITE | RS::SF_ZTEST);
  const uint32_t mask = (used & Driver3dRenderTarget::COLOR_MASK) ? r.writeMask & 15 : 0;
  // Limited to the four switches handled here. Stencil, blend and cull flip bits also live in
  // stateFlags, but belong to the dirty groups below and must not be toggled by the XOR that
  // follows.
  const uint32_t diff = (want ^ b.stateFlags) & (RS::SF_SCISSOR | RS::SF_ZWRITE | RS::SF_ZTEST | RS::SF_DEPTH_CLAMP);
  const bool mirror = gl_requires_y_mirror_for_rt;

  // The common case of a draw: nothing differs, nothing marked, culling already in the form the target needs.
  if (!diff && mask == b.writeMask && (b.dirty & ~(uint32_t)RS::MIRRORED_CULL) == 0 &&
      bool(b.dirty & RS::MIRRORED_CULL) == mirror)
  {
    // The shortcut still has to place the scissor, because a new rectangle shows up only in
    // viewFlags and in none of the values compared above.
    if ((b.stateFlags & RS::SF_SCISSOR) && !(viewFlags & VF_SCISSOR_APPLIED)) apply_scissor_rect();
    return;
  }

  if (diff & RS::SF_SCISSOR) gl_switch(GL_SCISSOR_TEST, want & RS::SF_SCISSOR);
  if (diff & RS::SF_ZWRITE) glDepthMask((want & RS::SF_ZWRITE) ? GL_TRUE : GL_FALSE);
  if (diff & RS::SF_ZTEST) gl_switch(GL_DEPTH_TEST, want & RS::SF_ZTEST);
  if (mask != b.writeMask)
  {
    glColorMask(mask & 1, (mask >> 1) & 1, (mask >> 2) & 1, (mask >> 3) & 1);
    b.writeMask = mask;
  }
  if (diff & RS::SF_DEPTH_CLAMP) gl_switch(GL_DEPTH_CLAMP, want & RS::SF_DEPTH_CLAMP);
  // `diff` holds just the bits that disagreed, so flipping them makes the applied block equal to
  // `want` for these switches.
  b.stateFlags ^= diff;

  if (b.dirty & RS::DIRTY_STENCIL)
  {
    b.dirty &= ~RS::DIRTY_STENCIL;
    // While the test is off, new stencil values are not copied to the applied block. Turning it on
    // marks the group again, and the comparison below then finds them.
    if (r.stateFlags & RS::SF_STENCIL)
    {
      if (!(b.stateFlags & RS::SF_STENCIL))
      {
        glEnable(GL_STENCIL_TEST);
        b.stateFlags |= RS::SF_STENCIL;
      }
      bool sent = false;
      if (r.stencilMask != b.stencilMask || r.stencilFunc != b.stencilFunc || r.stencilRef != b.stencilRef)
      {
        glStencilFunc(CMP_FUNCS[r.stencilFunc], (GLint)r.stencilRef, r.stencilMask);
        // One mask serves both as the compare mask and as the write mask.
        if (r.stencilMask != b.stencilMask) glStencilMask(r.stencilMask);
        sent = true;
      }
      if (r.stencilFail != b.stencilFail || r.stencilZFail != b.stencilZFail || r.stencilPass != b.stencilPass)
      {
        glStencilOp(stencil_ops[r.stencilFail], stencil_ops[r.stencilZFail], stencil_ops[r.stencilPass]);
        sent = true;
      }
      if (sent)
      {
        // Both halves can be copied whichever was sent, since an unsent half compared equal
        // already. The blend group below relies on the same reasoning.
        b.stencilMask = r.stencilMask, b.stencilFunc = r.stencilFunc, b.stencilRef = r.stencilRef;
        b.stencilFail = r.stencilFail, b.stencilZFail = r.stencilZFail, b.stencilPass = r.stencilPass;
      }
    }
    else if (b.stateFlags & RS::SF_STENCIL)
    {
      glDisable(GL_STENCIL_TEST);
      b.stateFlags &= ~RS::SF_STENCIL;
    }
  }

  if (b.dirty & RS::DIRTY_BLEND)
  {
    b.dirty &= ~RS::DIRTY_BLEND;
    if (r.stateFlags & RS::SF_BLEND)
    {
      if (!(b.stateFlags & RS::SF_BLEND))
      {
        glEnable(GL_BLEND);
        b.stateFlags |= RS::SF_BLEND;
      }
      bool sent = false;
      if (r.blendSrc != b.blendSrc || r.blendDst != b.blendDst || r.alphaSrc != b.alphaSrc || r.alphaDst != b.alphaDst)
      {
        // glBlendFunc sets colour and alpha together, so the separate call is needed only when the
        // pairs differ.
        if (r.alphaSrc == r.blendSrc && r.alphaDst == r.blendDst)
          glBlendFunc(r.blendSrc, r.blendDst);
        else
          glBlendFuncSeparate(r.blendSrc, r.blendDst, r.alphaSrc, r.alphaDst);
        sent = true;
      }
      if (r.blendOp != b.blendOp || r.alphaOp != b.alphaOp)
      {
        if (r.blendOp == r.alphaOp)
          glBlendEquation(r.blendOp);
        else
          glBlendEquationSeparate(r.blendOp, r.alphaOp);
        sent = true;
      }
      if (sent)
      {
        b.blendSrc = r.blendSrc, b.blendDst = r.blendDst, b.alphaSrc = r.alphaSrc, b.alphaDst = r.alphaDst;
        b.blendOp = r.blendOp, b.alphaOp = r.alphaOp;
      }
    }
    else if (b.stateFlags & RS::SF_BLEND)
    {
      glDisable(GL_BLEND);
      b.stateFlags &= ~RS::SF_BLEND;
    }
  }

  if (b.dirty & RS::DIRTY_ZFUNC)
  {
    b.dirty &= ~RS::DIRTY_ZFUNC;
    if (r.zFunc != b.zFunc)
    {
      b.zFunc = r.zFunc;
      glDepthFunc(CMP_FUNCS[r.zFunc]);
    }
  }

  // Culling is redone when marked, and also when the target kind changed. MIRRORED_CULL in `dirty`
  // is not a pending mark but remembers which form GL holds: a mirrored target needs it set, any
  // other needs it clear.
  if (mirror ? (b.dirty & RS::DIRTY_CULL) || !(b.dirty & RS::MIRRORED_CULL) : (b.dirty & (RS::DIRTY_CULL | RS::MIRRORED_CULL)))
  {
    b.dirty &= ~(RS::DIRTY_CULL | RS::MIRRORED_CULL);
    if (mirror) b.dirty |= RS::MIRRORED_CULL;
    // A caller's flip and the mirroring of a texture target cancel each other out. The 1 here, and
    // GL_CW + flip below, depend on SF_FLIP_CULL being bit 0.
    uint32_t flip = (r.stateFlags & RS::SF_FLIP_CULL) ^ (mirror ? 1 : 0);
    uint32_t code = r.cullMode;
    // Swaps the two windings, 2 becoming 3 and 3 becoming 2; this holds as long as their codes add
    // up to 5. CULL_NONE has no opposite and is left alone.
    if (flip && code != CULL_NONE) code = 5 - code;
    uint32_t bflip = b.stateFlags & RS::SF_FLIP_CULL;
    if (code == CULL_NONE)
    {
      if (b.cullMode != CULL_NONE || bflip != flip)
      {
        // Front facing still matters with culling off, for instance to gl_FrontFacing in a shader.
        // GL_CCW is GL_CW + 1, so the flip selects the winding.
        glFrontFace(GL_CW + flip);
        glDisable(GL_CULL_FACE);
      }
    }
    else if (code != b.cullMode || bflip != flip)
    {
      if (b.cullMode == CULL_NONE) glEnable(GL_CULL_FACE);
      // GL culls back faces, as set in init_states, so culling clockwise triangles means declaring
      // counter-clockwise ones the front.
      glFrontFace(code == CULL_CW ? GL_CCW : GL_CW);
    }
    // Stores the code and flip after mirroring, that is, what GL really holds. The next comparison
    // is made against effective values too.
    b.cullMode = code;
    b.stateFlags = (b.stateFlags & ~RS::SF_FLIP_CULL) | flip;
  }

  if (b.dirty & RS::DIRTY_BIAS)
  {
    b.dirty &= ~RS::DIRTY_BIAS;
    if (r.slopeBias != b.slopeBias || r.depthBias != b.depthBias)
    {
      // The offset is switched off only when both biases are zero; either one alone keeps it
      // enabled.
      if (r.slopeBias == 0 && r.depthBias == 0)
        glDisable(GL_POLYGON_OFFSET_FILL);
      else
      {
        glEnable(GL_POLYGON_OFFSET_FILL);
        // The units depend on the depth format, so the pending request's depth texture picks the
        // divisor. A null pointer selects the 24-bit one.
        const BaseTexture *dt = nextRtState.isDepthUsed() ? nextRtState.depthTarget.texture : nullptr;
        glPolygonOffset(r.slopeBias, r.depthBias / depth_bias_divisor(dt));
      }
      b.slopeBias = r.slopeBias, b.depthBias = r.depthBias;
    }
  }

  // Comes last because it tests the applied scissor switch, which was brought up to date above.
  if ((b.stateFlags & RS::SF_SCISSOR) && !(viewFlags & VF_SCISSOR_APPLIED)) apply_scissor_rect();
}

// Puts the current context and its applied block back to a common starting point after a reset.
// `requested` is not touched: setDefaults marks every group, so the next applyStates sends again
// what the callers had set. Change a default in setDefaults together with the matching GL call
// here, or the cache will skip calls that are needed.
void init_states()
{
  DRV3D_CHECK_CONTEXT();
  RenderStateBlock &b = g_frameState.applied[current_context()];
  b.setDefaults();
  // Nothing compares equal to an invalid entry, so the viewport recorded before the reset cannot
  // suppress the next one.
  sent_viewport[current_context()].valid = false;
  glDepthFunc(GL_LEQUAL);
  glDisable(GL_STENCIL_TEST);
  glDepthMask(GL_TRUE);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_CULL_FACE);
  // Clockwise front faces with back faces culled are what applyStates produces for the default
  // CULL_CCW without a flip.
  glFrontFace(GL_CW);
  // Set once and relied on afterwards: applyStates changes the winding of the front face, never
  // the culled side.
  glCullFace(GL_BACK);
  glDisable(GL_BLEND);
  glDisable(GL_POLYGON_OFFSET_FILL);
  glDisable(GL_DITHER);
  glDisable(GL_SCISSOR_TEST);
  // The block records depth clamping on; GL must agree.
  glEnable(GL_DEPTH_CLAMP);
  E3DCOLOR c = b.clearColor;
  glClearColor(c.r() / 255.f, c.g() / 255.f, c.b() / 255.f, c.a() / 255.f);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

// Goes through the public setters, so these render states land in `requested` and reach GL with
// the next applyStates.
void init_default_states()
{
  d3d::setzenable(true);
  d3d::setzwrite(true);
  d3d::setcull(CULL_CCW);
  d3d::setview(0, 0, scr_wd, scr_ht, 0, 1);
  d3d::setablend(false);
  d3d::set_render_target();
}

void close_states()
{
  // With no target in use, applyStates would mask off depth and colour. Setting all the change
  // bits keeps the emptied request from being taken for one already handled.
  nextRtState.usedMask = 0;
  nextRtState.changed = 0xFFFFFFFFu;
  nextRtState.srgbBackbuffer = 0;
  g_frameState.init();
}
} // namespace drv3d_gl3

using drv3d_gl3::g_frameState;
using RS = drv3d_gl3::RenderStateBlock;

namespace
{
// Callers return through this before writing anything, so a bad code leaves the requested state as
// it was.
bool bad_code(const char *what, int code)
{
  return DRV3D_ERROR("%s: bad code %d", what, code);
}
} // namespace

bool d3d::setablend(bool on)
{
  RS &r = g_frameState.requested;
  if (bool(r.stateFlags & RS::SF_BLEND) != on)
  {
    r.stateFlags ^= RS::SF_BLEND;
    // Turning blending off also ends separate alpha, so the next setablend(src, dst) sets the
    // alpha factors along with the colour ones.
    if (!on) r.stateFlags &= ~RS::SF_SEPARATE_ALPHA;
    g_frameState.markDirty(RS::DIRTY_BLEND);
  }
  return true;
}

// Sets the factors and turns blending on. The alpha pair follows the colour pair unless separate
// alpha is on, in which case it is kept.
bool d3d::setablend(int src, int dst)
{
  if ((unsigned)src >= 16 || (unsigned)dst >= 16) return bad_code("setablend", (unsigned)src >= 16 ? src : dst);
  RS &r = g_frameState.requested;
  uint16_t s = drv3d_gl3::BLEND_COLOR[src], d = drv3d_gl3::BLEND_COLOR[dst];
  bool sep = r.stateFlags & RS::SF_SEPARATE_ALPHA;
  // The GUI sets its factors before every draw: only a change costs a mark.
  if (s == r.blendSrc && d == r.blendDst && (r.stateFlags & RS::SF_BLEND) && (sep || (r.alphaSrc == s && r.alphaDst == d)))
    return true;
  g_frameState.markDirty(RS::DIRTY_BLEND);
  r.blendSrc = s, r.blendDst = d;
  r.stateFlags |= RS::SF_BLEND;
  if (!sep) r.alphaSrc = s, r.alphaDst = d;
  return true;
}

bool d3d::setsepablend(bool on)
{
  RS &r = g_frameState.requested;
  if (bool(r.stateFlags & RS::SF_SEPARATE_ALPHA) != on)
  {
    g_frameState.markDirty(RS::DIRTY_BLEND);
    r.stateFlags ^= RS::SF_SEPARATE_ALPHA;
    // Without separate alpha the alpha pair has to match the colour pair again, which also lets
    // applyStates use the single glBlendFunc call.
    if (!on) r.alphaSrc = r.blendSrc, r.alphaDst = r.blendDst;
  }
  return true;
}

// Changes the alpha factors alone and switches on neither blending nor separate alpha. While
// separate alpha is off, the next setablend(src, dst) overwrites them.
bool d3d::setsepablend(int src, int dst)
{
  if ((unsigned)src >= 16 || (unsigned)dst >= 16) return bad_code("setsepablend", (unsigned)src >= 16 ? src : dst);
  RS &r = g_frameState.requested;
  uint16_t s = drv3d_gl3::BLEND_ALPHA[src], d = drv3d_gl3::BLEND_ALPHA[dst];
  if (s == r.alphaSrc && d == r.alphaDst) return true;
  g_frameState.markDirty(RS::DIRTY_BLEND);
  r.alphaSrc = s, r.alphaDst = d;
  return true;
}

bool d3d::set_blend_op(int blendop)
{
  ZAR_ASSERT(blendop >= 1 && blendop < BLENDOP_COUNT);
  if ((unsigned)blendop >= 8) return bad_code("set_blend_op", blendop);
  RS &r = g_frameState.requested;
  uint16_t v = drv3d_gl3::BLEND_OPS[blendop];
  if (v != r.blendOp)
  {
    r.blendOp = v;
    g_frameState.markDirty(RS::DIRTY_BLEND);
  }
  // The alpha operation follows the colour one unless separate alpha is on. Both are tested on
  // their own, as set_alpha_blend_op may have made them differ.
  if (!(r.stateFlags & RS::SF_SEPARATE_ALPHA) && v != r.alphaOp)
  {
    r.alphaOp = v;
    g_frameState.markDirty(RS::DIRTY_BLEND);
  }
  return true;
}

bool d3d::set_alpha_blend_op(int op)
{
  if ((unsigned)op >= 8) return bad_code("set_alpha_blend_op", op);
  RS &r = g_frameState.requested;
  uint16_t v = drv3d_gl3::BLEND_OPS[op];
  if (v != r.alphaOp)
  {
    r.alphaOp = v;
    g_frameState.markDirty(RS::DIRTY_BLEND);
  }
  return true;
}

// Sent at once and not cached, so it reaches only the context that is current during the call.
bool d3d::set_blend_factor(E3DCOLOR c)
{
  DRV3D_CHECK_CONTEXT();
  const float k = 1.f / 255.f;
  drv3d_gl3::glBlendColor(c.r() * k, c.g() * k, c.b() * k, c.a() * k);
  return true;
}

bool d3d::setzenable(bool on)
{
  // Needs no dirty mark: applyStates compares this bit on every call, as it does for depth writes,
  // depth clamping and the scissor switch.
  drv3d_gl3::set_flag(g_frameState.requested.stateFlags, RS::SF_ZTEST, on);
  return true;
}

bool d3d::setzwrite(bool on)
{
  drv3d_gl3::set_flag(g_frameState.requested.stateFlags, RS::SF_ZWRITE, on);
  return true;
}

bool d3d::setzfunc(int cmp)
{
  DRV3D_CHECK_CONTEXT();
  if ((unsigned)cmp >= 9) return bad_code("setzfunc", cmp);
  RS &r = g_frameState.requested;
  if ((int16_t)cmp != r.zFunc)
  {
    r.zFunc = (int16_t)cmp;
    g_frameState.markDirty(RS::DIRTY_ZFUNC);
  }
  return true;
}

bool d3d::setstencil(bool on)
{
  RS &r = g_frameState.requested;
  if (bool(r.stateFlags & RS::SF_STENCIL) != on)
  {
    r.stateFlags ^= RS::SF_STENCIL;
    g_frameState.markDirty(RS::DIRTY_STENCIL);
  }
  return true;
}

// Turns the test on as well as setting it up. The group is marked without a comparison, because
// applyStates drops values that did not change.
bool d3d::setstencil(int cmp, unsigned ref, unsigned mask)
{
  if ((unsigned)cmp >= 9) return bad_code("setstencil", cmp);
  RS &r = g_frameState.requested;
  r.stateFlags |= RS::SF_STENCIL;
  g_frameState.markDirty(RS::DIRTY_STENCIL);
  r.stencilMask = mask, r.stencilFunc = (uint32_t)cmp, r.stencilRef = ref;
  return true;
}

// Leaves the stencil mask from earlier calls in place, unlike the overload that takes one.
bool d3d::setstencil(int cmp, unsigned ref)
{
  if ((unsigned)cmp >= 9) return bad_code("setstencil", cmp);
  RS &r = g_frameState.requested;
  r.stateFlags |= RS::SF_STENCIL;
  g_frameState.markDirty(RS::DIRTY_STENCIL);
  r.stencilFunc = (uint32_t)cmp, r.stencilRef = ref;
  return true;
}

bool d3d::setstwrmask(unsigned mask)
{
  RS &r = g_frameState.requested;
  if (mask != r.stencilMask)
  {
    r.stencilMask |= mask;
    g_frameState.markDirty(RS::DIRTY_STENCIL);
  }
  return true;
}

bool d3d::setstoper(int fail, int zfail, int pass)
{
  // All three codes are checked before any is stored, so a bad one cannot leave a half-changed
  // set.
  for (int c : {fail, zfail, pass})
    if ((unsigned)c >= 9) return bad_code("setstoper", c);
  RS &r = g_frameState.requested;
  if ((uint32_t)fail != r.stencilFail || (uint32_t)zfail != r.stencilZFail || (uint32_t)pass != r.stencilPass)
  {
    r.stencilFail = (uint32_t)fail, r.stencilZFail = (uint32_t)zfail, r.stencilPass = (uint32_t)pass;
    g_frameState.markDirty(RS::DIRTY_STENCIL);
  }
  return true;
}

bool d3d::setcull(int cull)
{
  if (cull < CULL_NONE || cull > CULL_CCW) return bad_code("setcull", cull);
  RS &r = g_frameState.requested;
  if ((uint32_t)cull != r.cullMode)
  {
    r.cullMode = (uint32_t)cull;
    g_frameState.markDirty(RS::DIRTY_CULL);
  }
  return true;
}

// A toggle, so two calls cancel out. It combines with the mirroring of texture targets when
// applied.
bool d3d::flipcull()
{
  g_frameState.requested.stateFlags ^= RS::SF_FLIP_CULL;
  g_frameState.markDirty(RS::DIRTY_CULL);
  return true;
}

// Returns the previous bias, which lets a caller restore it afterwards. The value is in depth
// range terms and is converted to GL units only when sent.
float d3d::setdepthbias(float bias)
{
  RS &r = g_frameState.requested;
  float old = r.depthBias;
  if (bias != old)
  {
    r.depthBias = bias;
    g_frameState.markDirty(RS::DIRTY_BIAS);
  }
  return old;
}

float d3d::setslopedepthbias(float bias)
{
  RS &r = g_frameState.requested;
  float old = r.slopeBias;
  if (bias != old)
  {
    r.slopeBias = bias;
    g_frameState.markDirty(RS::DIRTY_BIAS);
  }
  return old;
}

bool d3d::writemask(int mask)
{
  // Stored as given; applyStates uses the low four bits, red in bit 0 up to alpha in bit 3. A mask
  // of 9 therefore writes red and alpha.
  g_frameState.requested.writeMask = (uint32_t)mask;
  return true;
}

bool d3d::setdepthclip(bool on)
{
  // The sense is inverted: GL depth clamping replaces near and far clipping, so clipping on means
  // clamping off.
  drv3d_gl3::set_flag(g_frameState.requested.stateFlags, RS::SF_DEPTH_CLAMP, !on);
  return true;
}

bool d3d::setscissor(bool on)
{
  drv3d_gl3::set_flag(g_frameState.requested.stateFlags, RS::SF_SCISSOR, on);
  if (!on)
  {
    int w, h;
    drv3d_gl3::get_rt_target_size(w, h);
    // Switching off resets the rectangle to the whole pending target, so switching on again
    // without a new rectangle cuts nothing away. Clearing the applied flag makes the next enabled
    // draw place it.
    g_frameState.scissorX = g_frameState.scissorY = 0;
    g_frameState.scissorW = (int16_t)w, g_frameState.scissorH = (int16_t)h;
    g_frameState.viewFlags &= ~drv3d_gl3::FrameState::VF_SCISSOR_APPLIED;
  }
  return true;
}

bool d3d::setclipplane(int index, const float *plane)
{
  // Indexes outside 0..5 are clamped, not refused: -1 writes plane 0 and 7 writes plane 5. `plane`
  // must point to four floats.
  int i = index < 0 ? 0 : index > 5 ? 5 : index;
  for (int k = 0; k < 4; k++) g_frameState.clipPlanes[i][k] = plane[k];
  return true;
}

bool d3d::enableclipplanes(int mask)
{
  // Keeps one bit for each of the six planes, so 0x47 becomes 0x07.
  uint16_t m = (uint16_t)(mask & 0x3F);
  if (m != g_frameState.clipPlaneMask)
  {
    g_frameState.clipPlaneMask = m;
    g_frameState.viewFlags &= ~drv3d_gl3::FrameState::VF_CLIP_PLANES_APPLIED;
  }
  return true;
}

bool d3d::enable_depth_bounds(bool on)
{
  DRV3D_CHECK_CONTEXT();
  // Takes effect immediately in the current context; applyStates does not track this switch.
  on ? drv3d_gl3::glEnable(GL_DEPTH_BOUNDS_TEST_EXT) : drv3d_gl3::glDisable(GL_DEPTH_BOUNDS_TEST_EXT);
  return true;
}

bool d3d::set_depth_bounds(float zmin, float zmax)
{
  DRV3D_CHECK_CONTEXT();
  auto clamp01 = [](float v) { return v < 0 ? 0. : v > 1 ? 1. : (double)v; };
  // The entry point is optional in GL and is null where the extension is absent, so it is tested
  // before the call. GL also requires zmin not to exceed zmax, which the clamping does not ensure.
  if (!drv3d_gl3::glDepthBounds) return false;
  drv3d_gl3::glDepthBounds(clamp01(zmin), clamp01(zmax));
  return true;
}

bool d3d::supports_depth_bounds()
{
  return (drv3d_gl3::drv_desc.capsB & 0x10000u) != 0;
}

// The alpha test setters accept everything and do nothing, so callers see success though no
// fragment is rejected by them.
bool d3d::setatest(bool)
{
  return true;
}
bool d3d::setatest(int, unsigned)
{
  return true;
}
bool d3d::setatestfunc(int, unsigned)
{
  return true;
}
bool d3d::set_alpha_to_coverage(bool)
{
  return false;
}
// Wireframe is not offered: asking for it fails, while asking for filled drawing succeeds because
// that is already the case. setantialias answers mode 0 in the same way.
bool d3d::setwire(bool on)
{
  return !on;
}
bool d3d::setantialias(int mode)
{
  return mode == 0;
}
int d3d::getantialias()
{
  return 0;
}
