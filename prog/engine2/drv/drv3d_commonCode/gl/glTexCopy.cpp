// Texture copies: a rectangle of a level of any texture into a level of a
// 2D texture. Each destination finds out, at its first copy, which of three
// methods works for its format and keeps the answer: glCopyImageSubData, a
// framebuffer blit, or a copy through its pixel buffer.
#include "glRt.h"
#include "glTex.h"

#include <texUtils.h>

#include <3d/drv3d.h>

namespace drv3d_gl3
{
namespace
{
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

bool Tex::update(BaseTexture *src)
{
  if (!src) return false;
  const TexDesc &s = get_base_tex(src)->desc;
  return updateSubRegion(src, 0, 0, 0, 0, s.wd, s.ht, 1, 0, 0, 0, 0);
}

bool Tex::updateSubRegion(BaseTexture *src, int src_level, int src_x, int src_y, int src_z, int src_w, int src_h, int src_d,
                          int dst_level, int dst_x, int dst_y, int dst_z)
{
  if (!src) return false;
  DRV3D_CHECK_CONTEXT();
  BaseTex *sb = get_base_tex(src);
  if (!sb) return false;
  const TexDesc &sd = sb->desc;
  if (!desc.hasData)
  {
    bind_and_markla(desc.target, desc.glTex);
    allocate_tex_space(desc, false, statName);
  }
  const FormatDescEntry &se = entry(sd.fmt), &de = entry(desc.fmt);

  // Image copy.
  uint32_t c = copyMethod & IMAGE_MASK;
  if (c == IMAGE_UNDECIDED)
  {
    c = (uint32_t)(desc.fmt == PIXFMT_ATI1N || desc.fmt == PIXFMT_ATI2N ? core_compressed_copy_image_state
                                                                        : ext_compressed_copy_image_state);
    copyMethod = (copyMethod & ~IMAGE_MASK) | c;
  }
  if (c != IMAGE_UNUSABLE && glCopyImageSubData)
  {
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
  const bool compressed = se.has(FormatDescEntry::blockCompressed) || de.has(FormatDescEntry::blockCompressed);
  if (b != BLIT_UNUSABLE && !compressed)
  {
    if (b == BLIT_UNDECIDED) clear_errors();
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
    draw_validate_rt();
    idx = 0;
    switched = true;
  }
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
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  const bool whole = src_x == 0 && src_y == 0 && src_w == sd.wd && src_h == sd.ht;
  if (se.has(FormatDescEntry::blockCompressed))
  {
    if (!whole)
      ZAR_ASSERT_REPORT_(false, "src_x == 0 && src_y == 0 && src_w == src_bt->desc.wd && src_h == src_bt->desc.ht", nullptr);
    bind_and_markla(sd.target, sd.glTex);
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
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  if (de.has(FormatDescEntry::blockCompressed) && !se.has(FormatDescEntry::blockCompressed)) w *= 4, h *= 4;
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
} // namespace drv3d_gl3
