// Texture creation: the shared description set-up (format, size and flag
// checks, the mip count, the GL name), storage without data, and the four
// d3d creation functions.
#include "glTex.h"

#include <texUtils.h>

#include <3d/drv3d.h>
#include <3d/tql.h>
#include <image/texImage32.h>
#include <memory/memAlloc.h>

namespace drv3d_gl3
{
namespace
{
// Also true for 0, which check_counts refuses before this test is reached.
bool is_pow2(int v)
{
  return (v & (v - 1)) == 0;
}

// Rounds up to whole 4096-byte pages and returns kilobytes: 5000 bytes take two pages, so 8. The
// unsigned sum keeps sizes near the int limit from overflowing.
int page_kb(int bytes)
{
  return (int)(((unsigned)bytes + 4095) / 4096 * 4);
}

// The object is constructed in memory taken from midmem, so a plain delete does not match it; the
// failure paths below end it with destroy().
template<typename T> T *new_tex(const char *name)
{
  T *t = new (midmem->alloc(sizeof(T))) T;
  t->setStatName(name);
  return t;
}

// Called last in each creation path, so that the texture is complete when it is announced. A
// negative quality level means no current one, and its size is then recorded as 0.
BaseTexture *finish_creation(BaseTex *t)
{
  int q = t->quality.getCurQualityLevel();
  t->quality.dataSizeKB[2] = q < 0 ? 0 : t->quality.dataSizeKB[q];
  BaseTexture *bt = t->as_basetex();
  tql::on_tex_created(bt);
  return bt;
}

// Pixel format and type of uncompressed uploads.
const FormatDescEntry *entry_of(const TexDesc &d)
{
  return getFormatDescEntry(d.fmt, &gl_info);
}

// Levels and depths are kept in 8 bits: anything outside 1..255 is refused,
// as are sizes of 0 or less, before any limit applies.
bool check_counts(const char *fn, int w, int h, int d, int levels)
{
  if (w <= 0 || h <= 0 || d <= 0) return DRV3D_ERROR("%s: bad size %dx%dx%d", fn, w, h, d);
  if (d > 255) return DRV3D_ERROR("%s: depth %d above 255", fn, d);
  // A count of 0 passes, as the request to work out the number of levels.
  if (levels < 0 || levels > 255) return DRV3D_ERROR("%s: bad level count %d", fn, levels);
  return true;
}
} // namespace

// Halves until the shorter side is down to m, so that side decides the count. For 256x64, m = 1
// gives 7 levels and m = 4 gives 5.
int autoMipLevelsCount(int w, int h, int m)
{
  int n = 1;
  while (w > m && h > m) w >>= 1, h >>= 1, n++;
  return n;
}

// w, h and flg may be changed here, so callers must go on with the new values. The GL name is
// generated only after the checks that can fail, and on false the caller destroys the texture
// object.
bool init_tex_desc(GLenum target, TexDesc &desc, int &w, int &h, unsigned &flg, int levels)
{
  uint32_t fmt = texfmt_to_pixfmt(flg);
  if (flg & TEXCF_RTARGET)
  {
    if (d3d_use_srgb && (flg & TEXCF_SRGB_TARGET)) flg |= TEXCF_SRGB_SAMPLED;
    if (!getFormatDescEntry(fmt, &gl_info)->canRenderTo() && !is_depth_pixfmt(fmt))
      return DRV3D_ERROR("format %s is not renderable", debug_d3dformat(fmt));
  }
  if ((unsigned)w > (unsigned)gl_info.max_texture_size || (unsigned)h > (unsigned)gl_info.max_texture_size)
  {
    // Each side is cut on its own and creation goes on, so the proportions can change: with a
    // limit of 8192, 16384x1024 becomes 8192x1024.
    if (w > gl_info.max_texture_size) w = gl_info.max_texture_size;
    if (h > gl_info.max_texture_size) h = gl_info.max_texture_size;
    logerr("texture size changed, as it was bigger, than maximum tex size");
  }
  if ((flg & TEXCF_RTARGET) && (flg & TEXCF_MATCH_ZBUF) && !is_depth_pixfmt(fmt))
    if (align_tex_zbuf_size(w, h, (flg & 0x20000) != 0)) logerr("render target size changed, due to requirement of zbuf");
  if (!(drv_desc.capsB & 1) && (!is_pow2(w) || !is_pow2(h))) return DRV3D_ERROR("non power of two unsupported");
  if (!fmt) return DRV3D_ERROR("unknown format");

  glGenTextures(1, &desc.glTex);
  desc.hasData = 0;
  desc.anisotropy = 0;
  desc.levels = 0;
  desc.borderColor = {0};
  desc.target = target;
  desc.baseLevel = 0;
  desc.filter = TEXFILTER_LINEAR;
  desc.mipmap = TEXMIPMAP_LINEAR;
  desc.maxLevel = 15;
  desc.set_filt();
  // Repeating on a cube face would blend in texels from its opposite edge and show seams.
  desc.addrU = desc.addrV = desc.addrW = target == GL_TEXTURE_CUBE_MAP ? GL_CLAMP_TO_EDGE : GL_REPEAT;
  desc.applyAll = 1;
  desc.wd = (uint16_t)w, desc.ht = (uint16_t)h;
  desc.cflg = flg;
  desc.isRT = desc.isDepth = desc.hasStencil = 0;
  desc.fmt = fmt;

  bool compressed = getFormatDescEntry(fmt, &gl_info)->has(FormatDescEntry::blockCompressed);
  // A compressed chain stops when the shorter side reaches 4, the side of one block. Nine levels
  // asked for a 256x256 compressed texture become 7, the last being 4x4; an uncompressed request
  // is taken as given.
  if (levels)
  {
    int most = autoMipLevelsCount(w, h, 4);
    desc.levels = (uint8_t)(compressed && levels > most ? most : levels);
  }
  else
    desc.levels = (uint8_t)autoMipLevelsCount(w, h, (flg & TEXCF_RTARGET) ? 1 : compressed ? 4 : 1);
  clear_errors();
  // The earlier call saw a level count of 0; this one runs with the final count.
  desc.set_filt();

  if (flg & TEXCF_RTARGET)
  {
    desc.isRT = 1;
    desc.isDepth = is_depth_pixfmt(fmt);
    desc.hasStencil = pixfmt_has_stencil(fmt);
  }
  return true;
}

void allocate_tex_space(TexDesc &desc, bool immutable_allowed, const char *name)
{
  const FormatDescEntry *e = entry_of(desc);
  GLenum internal = desc.internalFormat();
  // glTexStorage2D creates all levels, and all six faces of a cube, in one call, but such storage
  // cannot be redefined later. Render targets and textures updated by the CPU therefore get their
  // levels one by one.
  if (!(desc.cflg & (TEXCF_RTARGET | TEXCF_CPU_UPDATED)) && immutable_allowed && glTexStorage2D)
    glTexStorage2D(desc.target, desc.levels, internal, desc.wd, desc.ht);
  else
  {
    bool compressed = e->has(FormatDescEntry::blockCompressed);
    int faces = desc.target == GL_TEXTURE_CUBE_MAP ? 6 : 1;
    for (int i = 0; i < desc.levels; i++)
    {
      int w = desc.wd >> i, h = desc.ht >> i;
      // A side stays at 1 once it is used up: level 3 of a 16x4 texture is 2x1, not 2x0.
      if (w < 1) w = 1;
      if (h < 1) h = 1;
      for (int f = 0; f < faces; f++)
      {
        GLenum face = faces == 6 ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + f : GL_TEXTURE_2D;
        if (compressed)
          glCompressedTexImage2D(face, i, internal, w, h, 0, (GLsizei)level_size(desc.fmt, w, h), nullptr);
        else
          glTexImage2D(face, i, (GLint)internal, w, h, 0, e->glFormat, e->glType, nullptr);
      }
    }
  }
  setHasData(desc);
  bool srgb = internal != e->glInternalFormat;
  DRV3D_CHECK_GL_ERROR("allocate_tex_space: tex=%s desc.target=%04X, desc.levels=%d srgb=%d, fmt=%04X %dx%d", name,
                       (int)desc.target, (int)desc.levels, srgb ? 1 : 0, (int)internal, (int)desc.wd, (int)desc.ht);
}
} // namespace drv3d_gl3

using namespace drv3d_gl3;

// With an image the texture is filled at once, and a render target gets empty storage. Otherwise
// only the name and the description exist, and storage comes later, for example at the first
// updateSubRegion.
BaseTexture *d3d::create_tex(TexImage32 *img, int w, int h, int flg, int levels, const char *name)
{
  DRV3D_CHECK_CONTEXT();
  if (img && w == 0 && h == 0) w = img->w, h = img->h;
  // An image of the wrong size is dropped and not scaled; creation continues as if none had been
  // given.
  if (img && (img->w != w || img->h != h))
  {
    logerr("create_tex: image size differs from texture size (%dx%d != %dx%d)", (int)img->w, (int)img->h, w, h);
    img = nullptr;
  }
  if (!check_counts("create_tex", w, h, 1, levels)) return nullptr;
  if (levels == 0 && (img || (flg & TEXCF_RTARGET))) levels = autoMipLevelsCount(w, h, 1);

  Tex *t = new_tex<Tex>(name);
  unsigned uflg = (unsigned)flg;
  if (!init_tex_desc(GL_TEXTURE_2D, t->desc, w, h, uflg, levels))
  {
    t->destroy();
    return nullptr;
  }
  // Room is asked for before GL gets any storage, but after init_tex_desc, because the size is
  // computed from the description.
  tql::unload_tex_to_reserve(page_kb(t->ressize()), 0);
  TexDesc &d = t->desc;
  if (img)
  {
    bind_and_markla(d.target, d.glTex);
    int iw = d.wd ? d.wd : 1, ih = d.ht ? d.ht : 1;
    const FormatDescEntry *e = entry_of(d);
    // Rows are stepped by the image's own width, which stays right even if init_tex_desc cut w to
    // the limit. The value is GL state that later uploads share, so it goes back to 0 right after.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, img->w);
    glTexImage2D(d.target, 0, (GLint)d.internalFormat(), iw, ih, 0, e->glFormat, e->glType, img->getPixels());
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    if (d.levels > 1)
    {
      if (levels != autoMipLevelsCount(iw, ih, 1))
        ZAR_ASSERT_REPORT_(false, "levels == autoMipLevelsCount(sz.x, sz.y, 1)", nullptr);
      // The image supplies level 0 only; GL derives the others from it.
      glGenerateMipmap(d.target);
    }
    setHasData(d);
  }
  else if (uflg & TEXCF_RTARGET)
  {
    int full = autoMipLevelsCount(d.wd, d.ht, 1);
    if ((uflg & TEXCF_AUTOGENMIPMAP) && d.levels != full)
      logerr("texture <%s> of size %dx%d created with %d levels, and autogenmipmap flags.With autogenmipmap, there should be "
             "mipchain to 1x1 (%d mips)",
             name ? name : "", (int)d.wd, (int)d.ht, (int)d.levels, full);
    bind_and_markla(d.target, d.glTex);
    if (!d.hasData) allocate_tex_space(d, false, t->statName);
  }
  return finish_creation(t);
}

namespace
{
// Shared by cube, volume and array textures. Only render targets receive storage here; the others
// leave with hasData at 0 and wait for their data.
template<typename T>
BaseTexture *create_layered(GLenum target, const char *fn, int w, int h, int d, int flg, int levels, const char *name)
{
  DRV3D_CHECK_CONTEXT();
  if (!check_counts(fn, w, h, d, levels)) return nullptr;
  T *t = new_tex<T>(name);
  unsigned uflg = (unsigned)flg;
  if (!init_tex_desc(target, t->desc, w, h, uflg, levels))
  {
    t->destroy();
    return nullptr;
  }
  TexDesc &desc = t->desc;
  if (target != GL_TEXTURE_CUBE_MAP) desc.depth = (uint8_t)d;
  tql::unload_tex_to_reserve(page_kb(t->ressize()), 0);
  if (uflg & TEXCF_RTARGET)
  {
    bind_and_markla(target, desc.glTex);
    const FormatDescEntry *e = entry_of(desc);
    GLenum internal = desc.internalFormat();
    for (int i = 0; i < desc.levels; i++)
    {
      int lw = desc.wd >> i, lh = desc.ht >> i;
      if (lw < 1) lw = 1;
      if (lh < 1) lh = 1;
      if (target == GL_TEXTURE_CUBE_MAP)
        for (int f = 0; f < 6; f++)
          glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, i, (GLint)internal, lw, lh, 0, e->glFormat, e->glType, nullptr);
      else
      {
        // A volume halves its depth along with the other sides, while an array keeps all its
        // slices at each level. With d = 16, level 3 has 2 slices in a volume and 16 in an array,
        // and a volume's level 5 still has 1.
        int ld = target == GL_TEXTURE_3D ? (d >> i ? d >> i : 1) : d;
        glTexImage3D(target, i, (GLint)internal, lw, lh, ld, 0, e->glFormat, e->glType, nullptr);
      }
    }
    setHasData(desc);
  }
  return finish_creation(t);
}
} // namespace

BaseTexture *d3d::create_cubetex(int size, int flg, int levels, const char *name)
{
  // The depth of 1 is there to pass check_counts; it is not stored for a cube.
  return create_layered<CubeTex>(GL_TEXTURE_CUBE_MAP, "create_cubetex", size, size, 1, flg, levels, name);
}

BaseTexture *d3d::create_voltex(int w, int h, int d, int flg, int levels, const char *name)
{
  return create_layered<VolTex>(GL_TEXTURE_3D, "create_voltex", w, h, d, flg, levels, name);
}

BaseTexture *d3d::create_array_tex(int w, int h, int d, int flg, int levels, const char *name)
{
  return create_layered<ArrTex>(GL_TEXTURE_2D_ARRAY, "create_array_tex", w, h, d, flg, levels, name);
}
