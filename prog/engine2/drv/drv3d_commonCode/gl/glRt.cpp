// Render-target requests: the d3d calls that record where drawing goes, the
// lazy application of the request to the physical state before a draw or
// clear, and the removal of a destroyed texture from all of them.
#include "glRt.h"

#include "glStates.h"
#include "glTex.h"

#include <linux_main.h>

#include <3d/baseTexture.h>
#include <3d/drv3d.h>

#include <initializer_list>

namespace drv3d_gl3
{
namespace
{
RtRequest make_request()
{
  RtRequest r;
  r.reset();
  return r;
}

// The result of the last application, kept until the request changes.
bool validation_result = true;

enum : uint32_t
{
  USED_TARGETS = 0x7F, // colour slots and depth
};

// Halves the size once per mip level, but not below 1: a 256 by 16 texture at level 5 gives 8 by
// 1.
void texture_size(const Driver3dRenderTarget::Target &t, int &w, int &h)
{
  const TexDesc &d = get_base_tex(t.texture)->desc;
  w = d.wd >> t.level, h = d.ht >> t.level;
  if (w < 1) w = 1;
  if (h < 1) h = 1;
}

// The target size of the request, the viewport and scissor on all of it, and the mirror flag.
void reset_view()
{
  // The size and the mirror flag are read from nextRtState, so callers must finish changing the
  // request before they call this.
  int w, h;
  get_rt_target_size(w, h);
  FrameState &fs = g_frameState;
  fs.viewX = fs.viewY = 0, fs.viewW = (int16_t)w, fs.viewH = (int16_t)h;
  fs.scissorX = fs.scissorY = 0, fs.scissorW = (int16_t)w, fs.scissorH = (int16_t)h;
  fs.viewFlags &= ~(FrameState::VF_VIEWPORT_APPLIED | FrameState::VF_SCISSOR_APPLIED);
  const RtRequest &r = nextRtState;
  // Set when colour slot 0 has a texture, or else when depth has one. While it is set, the
  // viewport and clear code pass y on without flipping it.
  gl_requires_y_mirror_for_rt = (r.isColorUsed(0) && r.colorTargets[0].texture) ||
                                (!(r.isColorUsed(0) && r.colorTargets[0].texture) && r.isDepthUsed() && r.depthTarget.texture);
}

// The last value sent is remembered in g_frameState, so repeated requests cost no GL call.
void set_srgb_write(bool on)
{
  if (bool(g_frameState.srgbWriteOn) == on) return;
  g_frameState.srgbWriteOn = on;
  on ? glEnable(GL_FRAMEBUFFER_SRGB) : glDisable(GL_FRAMEBUFFER_SRGB);
}

// A used slot 0 without a texture means the back buffer. An unused slot 0 does not; that is how a
// depth-only request looks.
bool is_back_buffer(const RtRequest &r)
{
  return r.isColorUsed(0) && !r.colorTargets[0].texture;
}

// Lets a request that was changed and then put back go through without touching the framebuffer. A
// stale applied copy counts as different, because a texture was removed from it.
bool requests_differ()
{
  const RtRequest &p = nextRtState, &a = appliedRtState;
  if (appliedStale) return true;
  // The exclusive or keeps the targets used on one side only: 0x41 against 0x01 leaves 0x40, so
  // the request has to be applied. Flags outside the target bits do not count as a difference.
  if ((p.usedMask ^ a.usedMask) & USED_TARGETS) return true;
  if (p.isDepthUsed() && p.depthTarget.texture != a.depthTarget.texture) return true;
  if (p.depthTarget.layer != a.depthTarget.layer) return true;
  if (is_back_buffer(p) != is_back_buffer(a)) return true;
  for (int i = 0; i < Driver3dRenderTarget::MAX_SIMRT; i++)
    if (p.isColorUsed(i))
    {
      const Driver3dRenderTarget::Target &x = p.colorTargets[i], &y = a.colorTargets[i];
      if (x.texture != y.texture || x.level != y.level || x.layer != y.layer) return true;
    }
  return is_back_buffer(p) && p.srgbBackbuffer != a.srgbBackbuffer;
}

// The kind of attachment follows the texture's type. A 2D texture gets layer 0 whatever the
// request says; the other types take the requested face, slice or layer.
void write_entry(CurrentRT::Entry &e, BaseTexture *t, const Driver3dRenderTarget::Target &req, bool depth)
{
  BaseTex *bt = get_base_tex(t);
  switch (t->restype())
  {
    case RES3D_TEX:
      e = {CurrentRT::TEX, bt, 0, req.level};
      break;
    case RES3D_CUBETEX:
      e = {CurrentRT::CUBE_FACE, bt, req.layer, req.level};
      break;
    case RES3D_VOLTEX:
      if (!depth) e = {CurrentRT::VOL_SLICE, bt, req.layer, req.level};
      break;
    case RES3D_ARRTEX:
      e = {CurrentRT::ARR_LAYER, bt, req.layer, req.level};
      break;
  }
}

// Shrinks the range to the first and last slots that hold a texture. With slots 0 to 2 in the
// range and slot 0 just emptied, it becomes 1 to 2. With none left it becomes 0 to -1, which
// getTargetSize and apply_request read as no colour target.
void narrow_range(CurrentRT &rt)
{
  int first = -1, last = -1;
  for (int i = rt.start_rt; i <= rt.last_rt; i++)
    if (rt.color[i].tex)
    {
      if (first < 0) first = i;
      last = i;
    }
  rt.start_rt = first < 0 ? 0 : first;
  rt.last_rt = first < 0 ? -1 : last;
}

void apply_request()
{
  // Must come first: flush builds mipmaps for the textures still listed in the physical state, and
  // the code below overwrites those entries.
  physicalRT.flush();
  const RtRequest &p = nextRtState;
  CurrentRT &rt = physicalRT;
  if (!(p.usedMask & USED_TARGETS))
    DRV3D_ERROR("no render target set!");
  else if (is_back_buffer(p))
  {
    if (!rt.isBackBuffer()) rt.setBackBuffer();
    if (d3d_use_srgb) set_srgb_write(p.srgbBackbuffer != 0);
  }
  else
  {
    const RtRequest &a = appliedRtState;
    // Covers slots used now or at the last application, so a dropped slot is emptied too. For a
    // request of 1 and an applied mask of 4 the union is 5: slot 0 is written, slot 2 is cleared,
    // and the loop ends after it.
    uint32_t both = (p.usedMask | a.usedMask) & Driver3dRenderTarget::COLOR_MASK;
    for (int i = 0; i < Driver3dRenderTarget::MAX_SIMRT && (both >> i); i++)
    {
      const Driver3dRenderTarget::Target &x = p.colorTargets[i], &y = a.colorTargets[i];
      bool inP = p.isColorUsed(i), inA = a.isColorUsed(i);
      // An unchanged slot keeps its physical entry. That does not hold for a stale copy, since
      // remove_texture_from_rt may have put the physical state back to the back buffer.
      if (inP && inA && !appliedStale && x.texture == y.texture && x.level == y.level && x.layer == y.layer) continue;
      if (inP && x.texture)
      {
        if (i == 0 && d3d_use_srgb) set_srgb_write((get_base_tex(x.texture)->desc.cflg & TEXCF_SRGB_TARGET) != 0);
        // An empty range starts at this slot; otherwise the range is widened to take it in. An
        // empty 0 to -1 becomes 2 to 2 when slot 2 is written first.
        if (rt.last_rt < rt.start_rt)
          rt.start_rt = rt.last_rt = i;
        else
        {
          if (i < rt.start_rt) rt.start_rt = i;
          if (i > rt.last_rt) rt.last_rt = i;
        }
        write_entry(rt.color[i], x.texture, x, false);
      }
      else if (inA || inP)
      {
        rt.color[i] = {};
        // Only emptying a slot at either end can shorten the range; a gap in the middle stays
        // inside it.
        if (i == rt.start_rt || i == rt.last_rt) narrow_range(rt);
        if (inP && d3d_use_srgb) set_srgb_write(false);
      }
    }
    if (p.isDepthUsed())
    {
      if (!p.depthTarget.texture)
        rt.depth = {};
      else
        write_entry(rt.depth, p.depthTarget.texture, p.depthTarget, true);
    }
    rt.depthUsed = p.isDepthUsed();
  }
  // The result is kept, so draws that follow with an unchanged request get the same answer without
  // applying it again.
  validation_result = rt.set();
  RtRequest &ap = appliedRtState;
  for (int i = 0; i < Driver3dRenderTarget::MAX_SIMRT; i++) ap.colorTargets[i] = p.colorTargets[i];
  ap.depthTarget = p.depthTarget;
  ap.usedMask = p.usedMask;
  ap.srgbBackbuffer = p.srgbBackbuffer;
  ap.changed = 0xFFFFFFFFu;
  appliedStale = false;
  // Bit 0 is the one draw_validate_rt tests, so it is the only one cleared here.
  nextRtState.changed &= ~1u;
}

// The common body of the colour overloads. It changes only the request; GL sees the result at the
// next draw or clear.
bool set_color(int slot, BaseTexture *t, int level, int layer, bool use_bb_depth, bool is_2d, const char *name)
{
  DRV3D_CHECK_RENDER_THREAD();
  ZAR_ASSERT_RETURN(slot >= 0 && slot < Driver3dRenderTarget::MAX_SIMRT, false);
  RtRequest &r = nextRtState;
  if (t)
  {
    const TexDesc &d = get_base_tex(t)->desc;
    // A 2D depth texture is sent on to set_depth whichever slot was named, and the colour slot
    // keeps what it had.
    if (is_2d && d.isDepth) return d3d::set_depth(static_cast<Texture *>(t), false);
    // Checked before anything changes, so that a refused target leaves the request as it was.
    if (!(d.cflg & TEXCF_RTARGET))
      return is_2d ? DRV3D_ERROR("can't set_render_target with non rtarget texture, <%s>", name)
                   : DRV3D_ERROR("can't set_render_target with non rtarget texture");
  }
  r.changed = 0xFFFFFFFFu;
  if (t)
  {
    // Setting a texture in slot 0 also replaces the depth target, either with the back buffer's
    // depth or with none. A depth texture therefore has to be set after slot 0, or it is lost.
    // Other slots leave depth alone.
    if (slot == 0)
    {
      if (use_bb_depth)
        r.depthTarget = {},
        r.usedMask = (r.usedMask | Driver3dRenderTarget::DEPTH) & ~(uint32_t)Driver3dRenderTarget::DEPTH_READONLY;
      else
        r.depthTarget = {}, r.usedMask &= ~(uint32_t)Driver3dRenderTarget::DEPTH;
    }
    r.colorTargets[slot] = {t, (uint8_t)level, (uint8_t)(is_2d ? 0 : layer)};
    r.usedMask |= 1u << slot;
  }
  else
  {
    // A null texture makes the slot unused. For slot 0 this does not select the back buffer;
    // set_render_target() without arguments does that.
    r.colorTargets[slot] = {};
    r.usedMask &= ~(1u << slot);
  }
  // The view follows slot 0, so changes to other slots keep the current viewport and scissor.
  if (slot == 0) reset_view();
  return true;
}

// A null texture switches depth off altogether, whereas set_backbuf_depth keeps depth in use
// without a texture. Both reset the viewport and scissor, so a custom view must be set after the
// depth target.
bool set_depth_tex(BaseTexture *t, int layer, bool ro)
{
  DRV3D_CHECK_RENDER_THREAD();
  RtRequest &r = nextRtState;
  r.changed = 0xFFFFFFFFu;
  if (t)
  {
    r.depthTarget = {t, 0, (uint8_t)layer};
    r.usedMask |= Driver3dRenderTarget::DEPTH;
    if (ro)
      r.usedMask |= Driver3dRenderTarget::DEPTH_READONLY;
    else
      r.usedMask &= ~(uint32_t)Driver3dRenderTarget::DEPTH_READONLY;
  }
  else
  {
    r.depthTarget = {};
    r.usedMask &= ~(uint32_t)Driver3dRenderTarget::DEPTH;
  }
  reset_view();
  return true;
}
} // namespace

RtRequest nextRtState = make_request(), appliedRtState = make_request();
bool appliedStale = false;
bool gl_requires_y_mirror_for_rt = false;
CurrentRT physicalRT;

// Colour slot 0 decides the size, then the depth texture, then the screen. It describes the
// request, which may not be applied yet; CurrentRT::getTargetSize answers for the applied state.
void get_rt_target_size(int &w, int &h)
{
  const RtRequest &r = nextRtState;
  if (r.isColorUsed(0) && r.colorTargets[0].texture)
    texture_size(r.colorTargets[0], w, h);
  else if (r.isDepthUsed() && r.depthTarget.texture)
    texture_size(r.depthTarget, w, h);
  else
    w = scr_wd, h = scr_ht;
}

void CurrentRT::setBackBuffer()
{
  start_rt = 0, last_rt = -1;
  depthUsed = true;
  depth = {};
  for (Entry &e : color) e = {};
}

// Takes the size of the first attached colour target, or of depth when there is none. Without a
// texture it is the screen size, as for the back buffer, whose colour range is empty.
void CurrentRT::getTargetSize(int &w, int &h) const
{
  const Entry *e = nullptr;
  if (start_rt <= last_rt)
    e = &color[start_rt];
  else if (depthUsed && depth.target != NONE)
    e = &depth;
  if (!e || !e->tex)
  {
    w = scr_wd, h = scr_ht;
    return;
  }
  w = e->tex->desc.wd >> e->level, h = e->tex->desc.ht >> e->level;
  if (w < 1) w = 1;
  if (h < 1) h = 1;
}

// Rebuilds mipmaps only if something was drawn since the last flush, and only for textures that
// ask for it.
void CurrentRT::flush()
{
  if (!drawn) return;
  for (int i = start_rt; i <= last_rt; i++)
    if (color[i].tex && (color[i].tex->desc.cflg & TEXCF_AUTOGENMIPMAP)) color[i].tex->desc.generateMipmaps();
  if (depth.tex && (depth.tex->desc.cflg & TEXCF_AUTOGENMIPMAP)) depth.tex->desc.generateMipmaps();
  drawn = false;
}

bool draw_validate_rt()
{
  if (nextRtState.changed & 1)
  {
    if (requests_differ())
      apply_request();
    else
      nextRtState.changed &= ~1u;
  }
  // Set after the request is applied, because the flush in apply_request clears the flag. The
  // viewport comes last since its flip and size depend on the new physical target.
  physicalRT.drawn = true;
  apply_viewport();
  if (!DRV3D_CHECK_GL_ERROR("set view")) return false;
  return validation_result;
}

void remove_texture_from_rt(BaseTexture *tex)
{
  BaseTex *bt = get_base_tex(tex);
  CurrentRT &rt = physicalRT;
  // The physical state is dealt with first. Falling back to the back buffer drops every entry,
  // including the other textures, and the stale flag set below makes the next application write
  // them again.
  bool held = rt.depth.tex == bt;
  for (const CurrentRT::Entry &e : rt.color) held |= e.tex == bt;
  if (held && !rt.isBackBuffer()) rt.setBackBuffer();

  RtRequest &r = nextRtState;
  // In the pending request a removed depth texture is replaced by the back buffer's depth, while a
  // removed colour texture leaves its slot unused.
  if (r.isDepthUsed() && r.depthTarget.texture == tex) d3d::set_backbuf_depth();
  for (int i = 0; i < Driver3dRenderTarget::MAX_SIMRT; i++)
    if (r.isColorUsed(i) && r.colorTargets[i].texture == tex)
    {
      DRV3D_CHECK_RENDER_THREAD();
      r.changed = 0xFFFFFFFFu;
      r.usedMask &= ~(1u << i);
      r.colorTargets[i] = {};
      if (i == 0) reset_view();
    }
  RtRequest &a = appliedRtState;
  for (int i = 0; i < Driver3dRenderTarget::MAX_SIMRT; i++)
    if (a.isColorUsed(i) && a.colorTargets[i].texture == tex)
    {
      // Targets are compared by pointer, so the old address must not stay here. A new texture
      // created at the same address would otherwise pass for the one already attached.
      a.colorTargets[i].texture = nullptr;
      appliedStale = true;
    }
  if (a.depthTarget.texture == tex)
  {
    a.depthTarget.texture = nullptr;
    appliedStale = true;
  }
}

// Searches the applied request, not the pending one, and returns the colour slot or -1. The mip
// level must match, but the layer is not compared, and depth is not searched.
int get_used_index(BaseTex *tex, int level)
{
  if (!tex) return -1;
  for (int i = 0; i < Driver3dRenderTarget::MAX_SIMRT; i++)
  {
    const Driver3dRenderTarget::Target &t = appliedRtState.colorTargets[i];
    if (appliedRtState.isColorUsed(i) && t.texture && get_base_tex(t.texture) == tex && t.level == level) return i;
  }
  return -1;
}
} // namespace drv3d_gl3

using namespace drv3d_gl3;

bool d3d::set_render_target()
{
  DRV3D_CHECK_RENDER_THREAD();
  RtRequest &r = nextRtState;
  r.colorTargets[0] = {};
  r.depthTarget = {};
  // Drops the low eight use bits, then marks slot 0 and depth as used. Both have no texture, which
  // stands for the back buffer and its depth. Textures left in the other slots no longer count, as
  // their bits are clear.
  r.usedMask = (r.usedMask & ~0xFFu) | 0x41u;
  r.changed = 0xFFFFFFFFu;
  reset_view();
  return true;
}

bool d3d::set_render_target(int)
{
  return set_render_target();
}

bool d3d::set_render_target(int slot, Texture *t, int level, bool use_bb_depth)
{
  return set_color(slot, t, level, 0, use_bb_depth, true, t ? get_base_tex(t)->statName : "");
}

bool d3d::set_render_target(int slot, CubeTexture *t, int face, int level, bool use_bb_depth)
{
  return set_color(slot, t, level, face, use_bb_depth, false, "");
}

bool d3d::set_render_target(int slot, ArrayTexture *t, int layer, int level, bool use_bb_depth)
{
  return set_color(slot, t, level, layer, use_bb_depth, false, "");
}

bool d3d::set_render_target(int slot, VolTexture *t, int slice, int level, bool use_bb_depth)
{
  return set_color(slot, t, level, slice, use_bb_depth, false, "");
}

bool d3d::set_depth(Texture *t, bool read_only)
{
  return set_depth_tex(t, 0, read_only);
}

bool d3d::set_depth(CubeTexture *t, int, bool)
{
  // A cube face cannot be attached as depth: refused here rather than at the draw.
  if (t) return DRV3D_ERROR("set_depth: cube faces cannot be depth targets");
  return set_depth_tex(nullptr, 0, false);
}

bool d3d::set_depth(ArrayTexture *t, int layer, bool read_only)
{
  return set_depth_tex(t, layer, read_only);
}

bool d3d::set_backbuf_depth()
{
  DRV3D_CHECK_RENDER_THREAD();
  RtRequest &r = nextRtState;
  r.depthTarget = {};
  r.usedMask = (r.usedMask | Driver3dRenderTarget::DEPTH) & ~(uint32_t)Driver3dRenderTarget::DEPTH_READONLY;
  r.changed = 0xFFFFFFFFu;
  reset_view();
  return true;
}

// Copies the pending request, so a caller can save it and later restore it with the overload that
// takes the structure. The viewport and scissor are not part of it.
void d3d::get_render_target(Driver3dRenderTarget &out)
{
  const RtRequest &r = nextRtState;
  for (int i = 0; i < Driver3dRenderTarget::MAX_SIMRT; i++) out.colorTargets[i] = r.colorTargets[i];
  out.depthTarget = r.depthTarget;
  out.usedMask = r.usedMask;
}

// Takes the structure as it is, without the texture checks made in set_color. The view is reset to
// the whole target, so a caller restoring targets must set its own viewport and scissor
// afterwards.
bool d3d::set_render_target(const Driver3dRenderTarget &rt)
{
  DRV3D_CHECK_RENDER_THREAD();
  RtRequest &r = nextRtState;
  r.changed = 0xFFFFFFFFu;
  for (int i = 0; i < Driver3dRenderTarget::MAX_SIMRT; i++) r.colorTargets[i] = rt.colorTargets[i];
  r.depthTarget = rt.depthTarget;
  r.usedMask = rt.usedMask;
  reset_view();
  return true;
}

bool d3d::get_target_size(int &w, int &h)
{
  get_rt_target_size(w, h);
  return true;
}

// Computes the size of any texture level without looking at the current targets; a null texture
// stands for the screen.
bool d3d::get_render_target_size(int &w, int &h, BaseTexture *t, int level)
{
  if (!t)
  {
    w = scr_wd, h = scr_ht;
    return true;
  }
  texture_size({t, (uint8_t)level, 0}, w, h);
  return true;
}
