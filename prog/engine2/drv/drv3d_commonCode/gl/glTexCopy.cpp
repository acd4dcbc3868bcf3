// Texture copies: a rectangle of a level of any texture into a level of a
// 2D texture. Each destination finds out, at its first copy, which of three
// methods works for its format and keeps the answer: glCopyImageSubData, a
// framebuffer blit, or a copy through its pixel buffer.
//
// Stretch blits draw a 2D texture, whole or a rectangle of it, scaled into a
// target or the back buffer with the driver's own two programs (one mirrors
// y for texture targets), and copy from the back buffer into a texture.
#include "glProgram.h"
#include "glRt.h"
#include "glShadersGLSL.h"
#include "glStates.h"
#include "glTex.h"

#include <linux_main.h>
#include <texUtils.h>

#include <3d/drv3d.h>
#include <3d/drv3dVdecl.h>
#include <kernel/log.h>
#include <math/rectInt.h>
#include <osApiWrappers/process.h>

namespace drv3d_gl3
{
namespace
{
// copyMethod packs two separate answers, the image copy in the low four bits and the blit in the
// next four. It starts as 0x11, both undecided; after an image copy that failed and a blit that
// worked it is 0x23. The low values must match those of the shared compressed-copy states, because
// updateSubRegion stores such a state here unchanged.
enum : uint32_t
{
  IMAGE_MASK = 0x0F,
  IMAGE_UNDECIDED = 1,
  IMAGE_WORKS = 2,
  IMAGE_UNUSABLE = 3,
  BLIT_MASK = 0xF0,
  BLIT_UNDECIDED = 0x10,
  BLIT_WORKS = 0x20,
  BLIT_UNUSABLE = 0x30,
};

const FormatDescEntry &entry(uint32_t fmt)
{
  return *getFormatDescEntry(fmt, &gl_info);
}
} // namespace

// Copies level 0 only, to the origin of level 0 here, and the size comes from the source and not
// from this texture. Further levels need their own updateSubRegion calls.
bool Tex::update(BaseTexture *src)
{
  if (!src) return false;
  const TexDesc &s = get_base_tex(src)->desc;
  return updateSubRegion(src, 0, 0, 0, 0, s.wd, s.ht, 1, 0, 0, 0, 0);
}

// The methods run in a fixed order: image copy, blit, pixel buffer. An undecided method that fails
// falls through to the next one, while a method already marked as working returns its result at
// once, even when that result is an error.
bool Tex::updateSubRegion(BaseTexture *src, int src_level, int src_x, int src_y, int src_z, int src_w, int src_h, int src_d,
                          int dst_level, int dst_x, int dst_y, int dst_z)
{
  if (!src) return false;
  DRV3D_CHECK_CONTEXT();
  BaseTex *sb = get_base_tex(src);
  if (!sb) return false;
  const TexDesc &sd = sb->desc;
  // A texture created with neither an image nor the render-target flag has only a GL name so far,
  // and a copy needs existing levels to write into.
  if (!desc.hasData)
  {
    bind_and_markla(desc.target, desc.glTex);
    allocate_tex_space(desc, false, statName);
  }
  const FormatDescEntry &se = entry(sd.fmt), &de = entry(desc.fmt);

  // Image copy.
  uint32_t c = copyMethod & IMAGE_MASK;
  // ATI1N and ATI2N start from one shared state and the other formats from the second. A shared 3
  // skips the image copy without a GL call; a shared 1 leaves the trial to this texture, and the
  // outcome is then kept in its own copyMethod.
  if (c == IMAGE_UNDECIDED)
  {
    c = (uint32_t)(desc.fmt == PIXFMT_ATI1N || desc.fmt == PIXFMT_ATI2N ? core_compressed_copy_image_state
                                                                        : ext_compressed_copy_image_state);
    copyMethod = (copyMethod & ~IMAGE_MASK) | c;
  }
  if (c != IMAGE_UNUSABLE && glCopyImageSubData)
  {
    // An error left by some earlier call would be taken for a failure of this trial and would rule
    // the method out for this texture from then on.
    if (c == IMAGE_UNDECIDED) clear_errors();
    glCopyImageSubData(sd.glTex, sd.target, src_level, src_x, src_y, src_z, desc.glTex, desc.target, dst_level, dst_x, dst_y,
                       dst_z, src_w, src_h, src_d);
    if (c != IMAGE_UNDECIDED) return DRV3D_CHECK_GL_ERROR("glCopyImageSubData");
    if (DRV3D_CHECK_GL_ERROR("glCopyImageSubData is not working!"))
    {
      copyMethod = (copyMethod & ~IMAGE_MASK) | IMAGE_WORKS;
      return true;
    }
    clear_errors();
    logwarn("glCopyImageSubData is not working correctly for 0x%X pixfmt", desc.fmt);
    copyMethod = (copyMethod & ~IMAGE_MASK) | IMAGE_UNUSABLE;
  }
  else if (c != IMAGE_UNUSABLE)
    copyMethod = (copyMethod & ~IMAGE_MASK) | IMAGE_UNUSABLE;

  // Framebuffer blit.
  uint32_t b = copyMethod & BLIT_MASK;
  if (!glFramebufferTexture2D) b = BLIT_UNUSABLE, copyMethod = (copyMethod & ~BLIT_MASK) | b;
  // Block-compressed formats cannot be drawn into, so a blit is no choice for them. Skipping it
  // here records nothing, and a later copy from an uncompressed source can still try it.
  const bool compressed = se.has(FormatDescEntry::blockCompressed) || de.has(FormatDescEntry::blockCompressed);
  if (b != BLIT_UNUSABLE && !compressed)
  {
    if (b == BLIT_UNDECIDED) clear_errors();
    // Made at the first blit and then kept with the texture: [0] is attached to the source, [1] to
    // the destination.
    if (!copyFbo[0]) glGenFramebuffers(2, copyFbo);
    bool complete = false;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, copyFbo[0]);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, sd.glTex, src_level);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    if (glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE)
    {
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, copyFbo[1]);
      glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, desc.glTex, dst_level);
      const GLenum buf = GL_COLOR_ATTACHMENT1;
      // A new framebuffer draws to attachment 0 by default, but the destination sits on attachment
      // 1, so it has to be named or the blit would not reach it.
      glDrawBuffers(1, &buf);
      complete = glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
      if (complete)
        glBlitFramebuffer(src_x, src_y, src_x + src_w, src_y + src_h, dst_x, dst_y, dst_x + src_w, dst_y + src_h,
                          GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    // Back to what the framebuffer cache last bound, so that its record stays true.
    const GLuint bound = current_bound_fbo();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, bound);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, bound);
    if (b != BLIT_UNDECIDED) return DRV3D_CHECK_GL_ERROR("glBlitFramebuffer");
    // An incomplete framebuffer skips the blit without necessarily raising a GL error, so the
    // absence of errors alone does not prove that the method works.
    if (DRV3D_CHECK_GL_ERROR("glBlitFramebuffer is not working!") && complete)
    {
      copyMethod = (copyMethod & ~BLIT_MASK) | BLIT_WORKS;
      return true;
    }
    clear_errors();
    logwarn("glBlitFramebuffer is not working correctly for 0x%X pixfmt", desc.fmt);
    glDeleteFramebuffers(2, copyFbo);
    copyFbo[0] = copyFbo[1] = 0;
    copyMethod = (copyMethod & ~BLIT_MASK) | BLIT_UNUSABLE;
  }

  // Through the pixel buffer. Sizes are texels of the levels given.
  Driver3dRenderTarget saved;
  int idx = get_used_index(sb, src_level);
  bool switched = false;
  const bool src_rt = (sd.cflg & TEXCF_RTARGET) != 0;
  // glReadPixels can read a part of a level but only from a bound framebuffer. A target source
  // that is not bound now is therefore put in slot 0 for the read, which is why idx becomes 0, and
  // the saved targets return at the end.
  if (idx < 0 && !se.has(FormatDescEntry::blockCompressed) && src_rt)
  {
    d3d::get_render_target(saved);
    d3d::set_render_target();
    if (src->restype() == RES3D_TEX)
      d3d::set_render_target(0, static_cast<Texture *>(src), src_level, false);
    else if (src->restype() == RES3D_CUBETEX)
      d3d::set_render_target(0, static_cast<CubeTexture *>(src), src_z, src_level, false);
    else
      ZAR_ASSERT_REPORT_(false, "0", nullptr);
    // The read below goes to the framebuffer bound in GL, so the target just set must be in force
    // by then.
    draw_validate_rt();
    idx = 0;
    switched = true;
  }
  // Sized for the whole of level 0, so one buffer serves every level and rectangle of the source.
  // A 256x256 source with 4 bytes a texel asks for 262144 bytes; a later 128x128 source of that
  // format reuses the same buffer.
  const uint32_t need = level_size(sd.fmt, sd.wd ? sd.wd : 1, sd.ht ? sd.ht : 1);
  if (pbo && pboUsage == GL_STREAM_COPY && pboSize >= need)
    glBindBuffer(GL_PIXEL_PACK_BUFFER, pbo);
  else
  {
    // A buffer too small for this source is replaced by one that fits.
    if (pbo) glDeleteBuffers(1, &pbo);
    delayedPBOData = nullptr;
    glGenBuffers(1, &pbo);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, pbo);
    pboUsage = GL_STREAM_COPY;
    pboSize = need;
    glBufferData(GL_PIXEL_PACK_BUFFER, need, nullptr, GL_STREAM_COPY);
  }
  int w = src_w, h = src_h;
  const uint32_t bytes = level_size(sd.fmt, w, h);
  // With the default alignment of 4, a row of three one-byte texels would be padded to 4 bytes and
  // the rows would no longer lie back to back.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  const bool whole = src_x == 0 && src_y == 0 && src_w == sd.wd && src_h == sd.ht;
  if (se.has(FormatDescEntry::blockCompressed))
  {
    // glGetCompressedTexImage returns a full level and takes no rectangle, so a partial source
    // cannot be served on this path. The same holds for glGetTexImage below.
    if (!whole)
      ZAR_ASSERT_REPORT_(false, "src_x == 0 && src_y == 0 && src_w == src_bt->desc.wd && src_h == src_bt->desc.ht", nullptr);
    bind_and_markla(sd.target, sd.glTex);
    // While a pack buffer is bound, the last argument is an offset into it. The null here means
    // its start, and the texels never pass through client memory.
    glGetCompressedTexImage(GL_TEXTURE_2D, src_level, nullptr);
  }
  else if (src_rt && idx >= 0)
  {
    glReadBuffer(GL_COLOR_ATTACHMENT0 + idx);
    glReadPixels(src_x, src_y, src_w, src_h, se.glFormat, se.glType, nullptr);
  }
  else
  {
    if (!whole)
      ZAR_ASSERT_REPORT_(false, "src_x == 0 && src_y == 0 && src_w == src_bt->desc.wd && src_h == src_bt->desc.ht", nullptr);
    bind_and_markla(sd.target, sd.glTex);
    glGetTexImage(GL_TEXTURE_2D, src_level, se.glFormat, se.glType, nullptr);
  }
  // If this binding stayed, later reads into client memory would have their pointers taken as
  // offsets into the buffer. The unpack binding is cleared after the upload for the same reason.
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  // One texel of the uncompressed source carries one 4x4 block of the destination, so 64x64 source
  // texels fill 256x256 destination texels. The byte count was taken before this scaling and stays
  // that of the source: at 16 bytes a texel, 65536 either way.
  if (de.has(FormatDescEntry::blockCompressed) && !se.has(FormatDescEntry::blockCompressed)) w *= 4, h *= 4;
  // The read may have bound the source on the active unit, so the destination must be bound after
  // it and before the upload.
  bind_and_markla(desc.target, desc.glTex);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, pbo);
  if (de.has(FormatDescEntry::blockCompressed))
    glCompressedTexSubImage2D(GL_TEXTURE_2D, dst_level, dst_x, dst_y, w, h, desc.internalFormat(), (GLsizei)bytes, nullptr);
  else
    glTexSubImage2D(GL_TEXTURE_2D, dst_level, dst_x, dst_y, w, h, de.glFormat, de.glType, nullptr);
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  if (switched) d3d::set_render_target(saved);
  return DRV3D_CHECK_GL_ERROR("updateSubRegion");
}

// --- Stretch blits -------------------------------------------------------------------

int prog1SR = -2, prog2SR = -2;

namespace
{
// Texture parameters arrive in the same -1..1 space as positions, with 1 at the top: v = 1 becomes
// 0.0001 and v = -1 becomes 1.0001. Only the position is mirrored here; the texture coordinate is
// computed as in STRETCH_VS.
const char *const STRETCH_VS_MIRRORED = "in vec2 attr_POS;\nin vec2 attr_TC0;\nout vec2 tc;\nvoid main(void) {\n"
                                        "  gl_Position = vec4(attr_POS.x, -attr_POS.y, 1.0, 1.0);\n"
                                        "  tc = attr_TC0*vec2(0.5, -0.5) + vec2(0.5001, 0.5001);\n}\n";
const char *const STRETCH_VS = "in vec2 attr_POS;\nin vec2 attr_TC0;\nout vec2 tc;\nvoid main(void) {\n"
                               "  gl_Position = vec4(attr_POS.x, attr_POS.y, 1.0, 1.0);\n"
                               "  tc = attr_TC0*vec2(0.5, -0.5) + vec2(0.5001, 0.5001);\n}\n";
const char *const STRETCH_PS = "uniform sampler2D tex_PS0;\nin vec2 tc;\nout vec4 xlat_oCol0;\nvoid main(void) {\n"
                               "  xlat_oCol0 = texture(tex_PS0, tc);\n}\n";

int stretch_vdecl = -1, stretch_vs[2] = {-1, -1}, stretch_ps = -1;

struct StretchVertex
{
  float x, y, u, v;
};

// Held for the whole stretch while other threads may change render state.
struct MtOwnership
{
  // Decided once, so that the destructor releases exactly what the constructor acquired even if
  // needMtSync changes during the stretch.
  const bool held = needMtSync > 0;
  MtOwnership()
  {
    if (held) acquireD3dOwnership();
  }
  ~MtOwnership()
  {
    if (held) releaseD3dOwnership();
  }
};

bool is_2d(const BaseTexture *t)
{
  return t && t->restype() == RES3D_TEX;
}

void stretch_prepare(BaseTexture *src)
{
  // The value -2 means that nothing has been made yet. The first stretch builds both programs from
  // one declaration and one pixel shader, and close_stretch_programs puts the mark back.
  if (prog1SR == -2)
  {
    const unsigned long decl[] = {VSD_STREAM(0), VSD_REG(VSDR_POS, VSDT_FLOAT2), VSD_REG(VSDR_TEXC0, VSDT_FLOAT2), VSD_END};
    stretch_vdecl = d3d::create_vdecl(decl);
    stretch_vs[0] = create_vertex_shader_glsl(STRETCH_VS_MIRRORED);
    stretch_vs[1] = create_vertex_shader_glsl(STRETCH_VS);
    stretch_ps = create_pixel_shader_glsl(STRETCH_PS);
    prog1SR = d3d::create_program(stretch_vs[0], stretch_ps, stretch_vdecl, nullptr, 0);
    ZAR_ASSERT(prog1SR != BAD_PROGRAM);
    prog2SR = d3d::create_program(stretch_vs[1], stretch_ps, stretch_vdecl, nullptr, 0);
    ZAR_ASSERT(prog2SR != BAD_PROGRAM);
  }
  // Chosen at every call, since the need to mirror depends on the target. stretch_rect therefore
  // sets the target before it calls this function.
  d3d::set_program(gl_requires_y_mirror_for_rt ? prog1SR : prog2SR);
  d3d::settex(0, src);
  // The draw has to replace the target's pixels, so blending and depth are switched off here.
  // Culling is off as well because the mirrored program reverses the winding of the triangles.
  d3d::setablend(false);
  d3d::setsepablend(false);
  d3d::setzenable(false);
  d3d::setzwrite(false);
  d3d::setdepthbias(0);
  d3d::setslopedepthbias(0);
  d3d::writemask(15);
  d3d::setcull(CULL_NONE);
}

// A rectangle (y from the top) over w x h in the -1..1 space of positions and texture parameters.
void rect_to_unit(const RectInt *r, int w, int h, float &l, float &t, float &rt, float &b)
{
  if (!r)
  {
    l = b = -1, rt = t = 1;
    return;
  }
  // For w = 640, left 160 and right 480 give -0.5 and 0.5; for h = 480, top 0 and bottom 120 give
  // 1 and 0.5. The float factor comes first, so no division is done in integers.
  l = 2.f * r->left / w - 1, rt = 2.f * r->right / w - 1;
  t = 1 - 2.f * r->top / h, b = 1 - 2.f * r->bottom / h;
}

// The back buffer into level 0 of dst, the region placed by the rectangles.
bool copy_from_back_buffer(BaseTexture *dst, const RectInt *rsrc, const RectInt *rdst)
{
  const TexDesc &d = get_base_tex(dst)->desc;
  bind_and_markla(d.target, d.glTex);
  // GL_BACK names a buffer of the default framebuffer only: read from it
  // whatever target the cache has bound, and give that binding back after.
  const GLuint bound = current_bound_fbo();
  if (bound) glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glReadBuffer(GL_BACK);
  const int W = d.wd, H = d.ht;
  const int cw = rdst && rdst->width() < W ? rdst->width() : W;
  const int ch = rdst && rdst->height() < H ? rdst->height() : H;
  int x, y;
  // Rectangles count rows from the top and GL from the bottom. On a screen 1080 high, a source
  // rectangle with bottom 300 starts at y = 780, and without a rectangle a copy 256 high takes the
  // top rows, from y = 824.
  if (!rsrc)
    x = 0, y = scr_ht - ch;
  else if (rsrc->width() == cw && rsrc->height() == ch)
    x = rsrc->left, y = scr_ht - rsrc->bottom;
  else
  {
    // This GL copy cannot scale, so a source of another size is replaced by a window of the
    // texture's size around its centre. For a 256x256 texture and a source of 800..1200 by
    // 400..600, cx is 872 and cy is 628, which gives y = 452 on a screen 1080 high.
    const int cx = (rsrc->left + rsrc->right) / 2 - W / 2, cy = (rsrc->top + rsrc->bottom) / 2 + H / 2;
    x = cx >= 0 ? (cx < scr_wd ? cx : scr_wd) : 0;
    y = cy >= 0 ? scr_ht - (cy < scr_ht ? cy : scr_ht) : scr_ht;
  }
  // A copy taller than the screen makes scr_ht - ch negative: 2048 rows on a screen of 1080 give
  // -968.
  if (y < 0) y = 0;
  glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, x, y, cw, ch);
  if (bound) glBindFramebuffer(GL_READ_FRAMEBUFFER, bound);
  return DRV3D_CHECK_GL_ERROR("stretch_rect");
}
} // namespace

// What a stretch changes, saved before it and put back after it.
struct StretchRectMiniRenderState
{
  BaseTexture *tex0;
  Driver3dRenderTarget rt;
  int x, y, w, h;
  float minz, maxz;
  RenderStateBlock requested;

  // Must be constructed before the stretch touches any state, because it reads the current values.
  StretchRectMiniRenderState() : tex0(stageTex[0]), requested(g_frameState.requested)
  {
    d3d::get_render_target(rt);
    d3d::getview(x, y, w, h, minz, maxz);
  }
  void restore() const
  {
    const uint32_t f = requested.stateFlags;
    d3d::writemask((int)requested.writeMask);
    d3d::setzenable(f & RenderStateBlock::SF_ZTEST);
    d3d::setzwrite(f & RenderStateBlock::SF_ZWRITE);
    d3d::setablend(f & RenderStateBlock::SF_BLEND);
    d3d::setsepablend(f & RenderStateBlock::SF_SEPARATE_ALPHA);
    d3d::setcull((int)requested.cullMode);
    d3d::settex(0, tex0);
    // The caller's program is not among the saved values, so code that draws after a stretch has
    // to set its own.
    d3d::set_program(-1);
    d3d::set_render_target(rt);
    // Set after the target, so that the saved view stands whatever the change of target does to
    // it.
    d3d::setview(x, y, w, h, minz, maxz);
  }
};

// The checks for negative handles make this callable when no stretch ever ran. Programs go before
// the shaders and the declaration they were built from.
void close_stretch_programs()
{
  if (prog1SR >= 0) d3d::delete_program(prog1SR);
  if (prog2SR >= 0) d3d::delete_program(prog2SR);
  if (stretch_ps >= 0) d3d::delete_pixel_shader(stretch_ps);
  for (int &vs : stretch_vs)
    if (vs >= 0) d3d::delete_vertex_shader(vs);
  if (stretch_vdecl >= 0) d3d::delete_vdecl(stretch_vdecl);
  // The tables they lived in start empty at the next start-up: make them again then.
  prog1SR = prog2SR = -2;
  stretch_ps = stretch_vs[0] = stretch_vs[1] = stretch_vdecl = -1;
}
} // namespace drv3d_gl3

using namespace drv3d_gl3;

// A null src with a dst copies from the back buffer, and a null dst draws src into the back
// buffer. Without rectangles the whole of src covers the whole target.
bool d3d::stretch_rect(BaseTexture *src, BaseTexture *dst, RectInt *rsrc, RectInt *rdst)
{
  MtOwnership own;
  DRV3D_CHECK_CONTEXT();
  DRV3D_CHECK_RENDER_THREAD();
  if (!src)
  {
    if (dst) return copy_from_back_buffer(dst, rsrc, rdst);
    debug("n/a: from=%p to=%p from_rect=%p to_rect=%p", src, dst, rsrc, rdst);
    debug_dump_stack("d3d::stretch_rect()");
    return false;
  }
  // Nothing is restored by a destructor: each return from here on has to call saved.restore()
  // first.
  const StretchRectMiniRenderState saved;
  const bool rects = rsrc || rdst;
  // Only 2D textures are drawn from and into (a target of another kind would be taken for a 2D one).
  if (!is_2d(src) || (dst && !is_2d(dst)))
  {
    debug(!rects && dst ? "wrong tex formats" : "n/a");
    saved.restore();
    return false;
  }
  d3d::set_render_target();
  // A destination that cannot be a target must not turn into a draw over the back buffer.
  if (dst && !d3d::set_render_target(0, static_cast<Texture *>(dst), 0, false))
  {
    saved.restore();
    return false;
  }
  if (!dst || rects) d3d::set_depth((Texture *)nullptr, false);
  stretch_prepare(src);
  bool ok;
  if (!rects)
  {
    // One triangle covers the whole target: its long edge passes through the corner (1, -1), and
    // what lies outside is clipped. Each vertex has equal position and texture parameters, so the
    // visible part spans exactly -1..1 in both.
    static const StretchVertex tri[3] = {{-1, 1, -1, 1}, {-1, -3, -1, -3}, {3, 1, 3, 1}};
    ok = d3d::draw_up(PRIM_TRILIST, 1, tri, sizeof(StretchVertex));
  }
  else
  {
    int W, H;
    d3d::get_render_target_size(W, H, dst, 0);
    const TexDesc &sd = get_base_tex(src)->desc;
    float xl, yt, xr, yb, ul, vt, ur, vb;
    rect_to_unit(rdst, W, H, xl, yt, xr, yb);
    rect_to_unit(rsrc, sd.wd, sd.ht, ul, vt, ur, vb);
    // Strip order is top left, top right, bottom left, bottom right. Positions are scaled by the
    // target's size and texture parameters by the source's, so a 64x64 source rectangle drawn into
    // a 128x128 one is enlarged twice.
    const StretchVertex quad[4] = {{xl, yt, ul, vt}, {xr, yt, ur, vt}, {xl, yb, ul, vb}, {xr, yb, ur, vb}};
    ok = d3d::draw_up(PRIM_TRISTRIP, 2, quad, sizeof(StretchVertex));
  }
  saved.restore();
  return ok;
}

// When slot 0 holds no texture, the null source sends stretch_rect down its back-buffer copy.
bool d3d::copy_from_current_render_target(BaseTexture *dst)
{
  DRV3D_CHECK_RENDER_THREAD();
  DRV3D_CHECK_CONTEXT();
  Driver3dRenderTarget saved;
  d3d::get_render_target(saved);
  const bool ok = d3d::stretch_rect(saved.colorTargets[0].texture, dst, nullptr, nullptr);
  d3d::set_render_target(saved);
  return ok;
}
