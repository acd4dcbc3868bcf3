// Texture objects: descriptions and sampler state, the driver part of every
// texture, the shared operations of the four kinds, the format checks and
// the start and end of the texture layer.
//
// Contents:
//   1. Formats and sizes
//   2. TexDesc: sampler state and how it reaches GL
//   3. BaseTex: names, quality accessors, release and unlinking
//   4. The shared operations (TexImpl) and the four kinds
//   5. Format checks of the d3d interface
//   6. Start and end of the layer
#include "glTex.h"

#include "glRt.h"
#include "glStates.h"

#include <genmip.h>
#include <texUtils.h>

#include <3d/drv3d.h>
#include <3d/tql.h>
#include <coreUtil/settings.h>
#include <ioSys/dataBlock.h>
#include <kernel/fatal.h>
#include <memory/memAlloc.h>
#include <startup/globals.h>

#include <string.h>

#ifndef GL_TEXTURE_MAX_ANISOTROPY_EXT
#define GL_TEXTURE_MAX_ANISOTROPY_EXT 0x84FE
#endif

namespace drv3d_gl3
{
// Head of an intrusive, doubly linked list of textures. The BaseTex constructor pushes at the head
// and unlinkTexture takes out. The lock below is null before init_textures and after
// close_textures, so its users test it first.
BaseTex *tex_list = nullptr;
WinCritSec *tex_list_cs = nullptr;
int ext_compressed_copy_image_state = 3, core_compressed_copy_image_state = 3;

// --- 1. Formats and sizes ------------------------------------------------------------

namespace
{
// Indexed by the format code in the top bits of the creation flags, so the order of the rows is
// the order of the codes. Code 0x0B gives PIXFMT_DXT1, and code 0x0E is an empty slot. Some codes
// share a format: 0x23 and 0x24 are both PIXFMT_D16.
const uint32_t TEXFMT_TO_PIXFMT[0x28] = {
    PIXFMT_A8R8G8B8,
    PIXFMT_A2R10G10B10,
    PIXFMT_A2B10G10R10,
    PIXFMT_A16B16G16R16,
    PIXFMT_A16B16G16R16F,
    PIXFMT_A32B32G32R32F,
    PIXFMT_G16R16,
    PIXFMT_G16R16F,
    PIXFMT_G32R32F,
    PIXFMT_R16F,
    PIXFMT_R32F,
    PIXFMT_DXT1,
    PIXFMT_DXT3,
    PIXFMT_DXT5,
    PIXFMT_UNKNOWN,
    PIXFMT_V16U16,
    PIXFMT_L16,
    PIXFMT_A8,
    PIXFMT_L8,
    PIXFMT_A1R5G5B5,
    PIXFMT_A4R4G4B4,
    PIXFMT_R5G6B5,
    PIXFMT_A8L8,
    PIXFMT_A16B16G16R16S,
    PIXFMT_A16B16G16R16UI,
    PIXFMT_A32B32G32R32UI,
    PIXFMT_ATI1N,
    PIXFMT_ATI2N,
    PIXFMT_UNKNOWN,
    PIXFMT_UNKNOWN,
    PIXFMT_R11G11B10F,
    PIXFMT_G8R8,
    PIXFMT_UNKNOWN,
    PIXFMT_UNKNOWN,
    PIXFMT_D24S8,
    PIXFMT_D16,
    PIXFMT_D16,
    PIXFMT_D24S8,
    PIXFMT_D32F_LOCKABLE,
    PIXFMT_D32FS8,
};
} // namespace

// A code past the end of the table and an empty slot end the same way: the flags are logged and
// PIXFMT_UNKNOWN is returned, which callers must test for.
uint32_t texfmt_to_pixfmt(uint32_t cflg)
{
  uint32_t code = (cflg & TEXFMT_MASK) >> 24;
  uint32_t f = code < 0x28 ? TEXFMT_TO_PIXFMT[code] : PIXFMT_UNKNOWN;
  if (f == PIXFMT_UNKNOWN) logerr("tex format %08x unsupported", cflg);
  return f;
}

// A range test that relies on the order of the PIXFMT values: a depth format numbered outside
// these two ends would be taken for colour.
bool is_depth_pixfmt(uint32_t fmt)
{
  return fmt >= PIXFMT_D16_LOCKABLE && fmt <= PIXFMT_S8_LOCKABLE;
}

bool pixfmt_has_stencil(uint32_t fmt)
{
  return fmt == PIXFMT_D15S1 || fmt == PIXFMT_D24S8 || fmt == PIXFMT_D24X4S4 || fmt == PIXFMT_D32FS8 || fmt == PIXFMT_S8_LOCKABLE;
}

// Bytes of one 2D slice. Block-compressed sizes round up to whole blocks: with 4x4 blocks of 8
// bytes, 10x6 takes 3 * 2 * 8 = 48 bytes, and 1x1 still takes 8.
uint32_t level_size(uint32_t fmt, int w, int h)
{
  const FormatDescEntry *e = getFormatDescEntry(fmt, &gl_info);
  if (e->has(FormatDescEntry::blockCompressed))
    return (uint32_t)((w + e->blockWidth - 1) / e->blockWidth) * (uint32_t)((h + e->blockHeight - 1) / e->blockHeight) *
           (uint32_t)e->blockBytes;
  return (uint32_t)w * (uint32_t)h * (uint32_t)e->bytesPerPixel;
}

// --- 2. TexDesc ------------------------------------------------------------------------

GLenum TexDesc::internalFormat() const
{
  const FormatDescEntry *e = getFormatDescEntry(fmt, &gl_info);
  // The sRGB variant needs both the texture's own flag and the driver-wide switch.
  return (cflg & TEXCF_SRGB_SAMPLED) && d3d_use_srgb ? e->glSrgbInternalFormat : e->glInternalFormat;
}

// On a bad code this reports the error and leaves out untouched, so callers can validate before
// they change any state.
bool TexDesc::get_addr(int code, uint16_t &out)
{
  // Slot 0 is filler, as code 0 is rejected below. Slots 2 and 5 hold the same GL mode.
  static const uint16_t ADDR[6] = {0, GL_REPEAT, GL_MIRRORED_REPEAT, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_BORDER, GL_MIRRORED_REPEAT};
  if (code < 1 || code > TEXADDR_MIRRORONCE) return DRV3D_ERROR("bad texture address mode %d", code);
  out = ADDR[code];
  return true;
}

// Derives the two GL filters from the filter and mip codes, in the fields alone. Sending them is
// left to the caller, which compares old and new values.
void TexDesc::set_filt()
{
  static const uint16_t MIN_NEAREST[4] = {GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST, GL_NEAREST_MIPMAP_NEAREST,
                                          GL_NEAREST_MIPMAP_LINEAR};
  static const uint16_t MIN_LINEAR[4] = {GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_LINEAR};
  if (filter == TEXFILTER_NONE) return;
  // A texture with one level gets a filter without mips whatever mip mode was asked for. The
  // requested mode stays stored in mipmap.
  int mip = levels <= 1 ? (int)TEXMIPMAP_NONE : (int)mipmap;
  if (filter == TEXFILTER_POINT)
    magFilter = GL_NEAREST, minFilter = MIN_NEAREST[mip];
  else
    magFilter = GL_LINEAR, minFilter = MIN_LINEAR[mip];
}

// Sends the stored fields picked by mask to the GL texture. The setters change a field first and
// then call this, so the fields hold the request even while nothing can be sent.
void TexDesc::set(uint32_t mask)
{
  // Before the texture has data nothing reaches GL. The values wait in the fields until setHasData
  // sends them all.
  if (!hasData) return;
  if (applyAll)
  {
    // The first call that gets here widens to every parameter, because the GL object still has
    // GL's own defaults and not the stored values.
    applyAll = 0;
    mask = SET_ALL;
  }
  // With both direct-access calls present no binding is touched. Otherwise the lambdas bind the
  // texture on first use, at most once per call, and a call that sends nothing binds nothing.
  const bool dsa = glTextureParameteriEXT && glTextureParameterfvEXT;
  bool bound = false;
  auto seti = [&](GLenum pname, GLint v)
  {
    if (dsa)
      glTextureParameteriEXT(glTex, target, pname, v);
    else
    {
      if (!bound) bind_and_markla(target, glTex), bound = true;
      glTexParameteri(target, pname, v);
    }
  };
  auto setfv = [&](GLenum pname, const GLfloat *v)
  {
    if (dsa)
      glTextureParameterfvEXT(glTex, target, pname, v);
    else
    {
      if (!bound) bind_and_markla(target, glTex), bound = true;
      glTexParameterfv(target, pname, v);
    }
  };

  if (mask & SET_WRAP_S) seti(GL_TEXTURE_WRAP_S, addrU);
  if (mask & SET_WRAP_T) seti(GL_TEXTURE_WRAP_T, addrV);
  if (mask & SET_MIN) seti(GL_TEXTURE_MIN_FILTER, minFilter);
  if (mask & SET_MAG) seti(GL_TEXTURE_MAG_FILTER, magFilter);
  if ((mask & SET_WRAP_R) && target == GL_TEXTURE_3D) seti(GL_TEXTURE_WRAP_R, addrW);
  if ((mask & SET_ANISO) && anisotropy > 1 && (drv_desc.capsA & 0x8)) seti(GL_TEXTURE_MAX_ANISOTROPY_EXT, anisotropy);
  if (mask & SET_BORDER)
  {
    // GL takes the border colour as floats, so each byte is scaled from 0..255 to 0..1: 51 becomes
    // 0.2.
    const float k = 1.f / 255.f;
    const GLfloat c[4] = {borderColor.r() * k, borderColor.g() * k, borderColor.b() * k, borderColor.a() * k};
    setfv(GL_TEXTURE_BORDER_COLOR, c);
  }
  // The compare mode depends on the filter, hence the test for SET_MIN too: point filtering reads
  // the raw depth, other filters compare it with the reference.
  if ((mask & (SET_MIN | SET_COMPARE)) && isCompareFormat())
  {
    seti(GL_TEXTURE_COMPARE_MODE, filter == TEXFILTER_POINT ? GL_NONE : GL_COMPARE_REF_TO_TEXTURE);
    seti(GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
  }
  int last = levels ? levels - 1 : 0;
  if (mask & SET_MAX_LEVEL)
  {
    // The clamp is written back to the field, so that later comparisons in set_miplevel see what
    // GL really has. With 5 levels a stored 7 becomes 4.
    if ((int)maxLevel > last) maxLevel = (unsigned)last;
    seti(GL_TEXTURE_MAX_LEVEL, (GLint)maxLevel);
  }
  if (mask & SET_BASE_LEVEL)
  {
    if ((int)baseLevel > last) baseLevel = (unsigned)last;
    seti(GL_TEXTURE_BASE_LEVEL, (GLint)baseLevel);
  }
}

bool TexDesc::set_addruv(int u, int v)
{
  uint16_t gu, gv;
  // Both codes are checked before either field is written, so one bad code leaves the pair as it
  // was.
  if (!get_addr(v, gv) || !get_addr(u, gu)) return false;
  uint32_t mask = (gu != addrU ? (uint32_t)SET_WRAP_S : 0u) | (gv != addrV ? (uint32_t)SET_WRAP_T : 0u);
  addrU = gu, addrV = gv;
  // One call for both axes, so the path without direct access binds once.
  if (mask) set(mask);
  return true;
}

// A negative minlevel means level 0 and a negative maxlevel means the last level; larger values
// are clamped. With 5 levels, (-1, -1) gives 0..4 and (2, 9) gives 2..4.
void TexDesc::set_miplevel(int minlevel, int maxlevel)
{
  int last = levels ? levels - 1 : 0;
  int base = minlevel < 0 ? 0 : (minlevel < last ? minlevel : last);
  int max = maxlevel < 0 ? last : (maxlevel < last ? maxlevel : last);
  uint32_t mask = 0;
  if (base != (int)baseLevel) mask |= SET_BASE_LEVEL;
  if (max != (int)maxLevel) mask |= SET_MAX_LEVEL;
  if (!mask) return;
  baseLevel = (unsigned)base, maxLevel = (unsigned)max;
  set(mask);
}

// Bytes of the levels from first to the last one. A first at or past levels gives 0.
uint32_t TexDesc::get_size(int first) const
{
  uint32_t total = 0;
  for (int i = first; i < levels; i++)
  {
    int w = wd >> i, h = ht >> i;
    // The depth of a volume halves with each level, while for other targets it is a count that
    // stays the same: 8 gives 8, 4, 2, 1 for a volume and 8 each time for an array.
    uint32_t d = target == GL_TEXTURE_3D ? (uint32_t)(depth >> i) : depth;
    total += level_size(fmt, w ? w : 1, h ? h : 1) * (d ? d : 1);
  }
  return total;
}

void TexDesc::generateMipmaps()
{
  DRV3D_CHECK_CONTEXT();
  if (glGenerateTextureMipmapEXT)
    glGenerateTextureMipmapEXT(glTex, target);
  else
  {
    bind_and_markla(target, glTex);
    glGenerateMipmap(target);
  }
}

void setHasData(TexDesc &desc)
{
  if (desc.hasData) return;
  // The flag has to be raised before the call below, since set returns at once without it.
  desc.hasData = 1;
  desc.set(TexDesc::SET_ALL);
}

// Binds on whichever unit is active in the calling context, behind the back of the unit cache.
void bind_and_markla(GLenum target, GLuint name)
{
  DRV3D_CHECK_CONTEXT();
  glBindTexture(target, name);
  TexUnitState &u = texUnits[current_context()];
  uint32_t a = u.activeUnit;
  // If the cache already records this very binding, it is still true and needs no repair.
  // Otherwise the unit is marked dirty, as GL now differs from the record.
  if (a < TexUnitState::MAX_UNITS && u.target[a] == target && u.name[a] == name) return;
  u.dirtyMask |= 1u << (a & 31);
}

// --- 3. BaseTex --------------------------------------------------------------------------

BaseTex::BaseTex()
{
  // The zeroed description gets two exceptions: applyAll makes the first effective set send
  // everything, and depth 1 suits a plain 2D texture.
  memset((void *)&desc, 0, sizeof(desc));
  desc.applyAll = 1;
  desc.depth = 1;
  next = prev = nullptr;
  statName[0] = 0;
  lockLevel = -1;
  lockFlags = 0;
  lockData = {nullptr, 0};
  sysmemCopy = {nullptr, 0};
  pairedTex = nullptr;
  quality.init(zarvo_frame_no);
  if (tex_list_cs) tex_list_cs->lock();
  next = tex_list;
  if (tex_list) tex_list->prev = this;
  tex_list = this;
  if (tex_list_cs) tex_list_cs->unlock();
}

void BaseTex::setStatName(const char *name)
{
  // The caller may pass the texture's own buffer; copying it onto itself would be an overlapping
  // strncpy.
  if (name == statName) return;
  if (!name)
  {
    statName[0] = 0;
    return;
  }
  size_t len = strnlen(name, 4096);
  // A long name keeps its tail, marked by a leading star: for 200 characters the copy starts at
  // offset 74 and takes 126, which with the star and the terminator fills 128 bytes. Names of 4096
  // characters or more keep their first 127 instead.
  if (len < 4096 && len > 128)
  {
    statName[0] = '*';
    memcpy(statName + 1, name + len - 126, 126);
    statName[127] = 0;
    return;
  }
  strncpy(statName, name, 127);
  statName[127] = 0;
}

int BaseTex::qualityDataSzKB(int q) const
{
  // Without a stub there are no quality levels, so the whole size counts, rounded up to 4 KB
  // pages: 5000 bytes give 2 pages, or 8 KB.
  if (quality.stubIdx < 0) return (int)(((unsigned)ressizeAll() + 4095) / 4096 * 4);
  if (q < -2 || q > 1)
  {
    zar_assertion_failed_args(false, __FILE__, __LINE__, "getQualityLevelDataSzBT", "q_idx >= -2 && q_idx <= 1", nullptr)
        ? zar_assertion_stop()
        : (void)0;
    return 0;
  }
  if (q == -2) return quality.dataSizeKB[2];
  // At level -1 the texture shows the stub's GL texture and has no data of its own.
  if (q == -1) return 0;
  return quality.dataSizeKB[q];
}

// For a texture with a stub, a negative level drops its own GL texture and puts the stub's name in
// its place. Other levels are just recorded in quality.
void BaseTex::setReqQualityLevel(int q)
{
  quality.setReqQualityLevel(q);
  if (quality.getReqQualityLevel() >= 0 || quality.stubIdx < 0) return;
  BaseTexture *stub = TexQualityAndUsageControl::getStub(quality.stubIdx);
  GLuint stub_name = stub ? get_base_tex(stub)->desc.glTex : 0;
  // The name already belongs to the stub, so it is cleared without deleting and set again at the
  // end.
  if (stub && desc.glTex == stub_name)
    desc.glTex = 0;
  else if (desc.glTex)
  {
    tql::on_tex_released(as_basetex());
    // A render target leaves the framebuffers before its name is deleted, because GL may hand the
    // same name to a later texture.
    if (desc.cflg & TEXCF_RTARGET) remove_tex_from_fbo(desc.glTex);
    glDeleteTextures(1, &desc.glTex);
    desc.glTex = 0;
  }
  quality.dataSizeKB[2] = 0;
  quality.setReqQualityLevel(-1);
  quality.setCurQualityLevel(-1);
  if (!stub)
    ZAR_FATAL("no stub texture %d", (int)quality.stubIdx);
  else
    desc.glTex = stub_name;
}

void BaseTex::releaseTex(bool)
{
  // A texture that shows its stub merely forgets the name. Deleting it would take the GL texture
  // away from the stub and from others that share it.
  if (quality.stubIdx >= 0)
    if (BaseTexture *stub = TexQualityAndUsageControl::getStub(quality.stubIdx))
      if (get_base_tex(stub)->desc.glTex == desc.glTex)
      {
        desc.glTex = 0;
        return;
      }
  if (!desc.glTex) return;
  tql::on_tex_released(as_basetex());
  if (desc.cflg & TEXCF_RTARGET) remove_tex_from_fbo(desc.glTex);
  glDeleteTextures(1, &desc.glTex);
  desc.glTex = 0;
}

// Takes the texture out of the stages, the unit caches of the contexts, the render targets and the
// list. It runs twice for a texture that goes through destroy(), and the second pass finds nothing
// to undo.
void BaseTex::unlinkTexture()
{
  BaseTexture *self = as_basetex();
  int stages = drv_desc.maxPixelStages < TexUnitState::MAX_UNITS ? drv_desc.maxPixelStages : TexUnitState::MAX_UNITS;
  int ctxs = max_contexts < MAX_CONTEXTS ? max_contexts : MAX_CONTEXTS;
  for (int i = 0; i < stages; i++)
  {
    bool was_staged = stageTex[i] == self;
    if (was_staged) stageTex[i] = nullptr;
    for (int c = 0; c < ctxs; c++)
      if ((desc.glTex && texUnits[c].name[i] == desc.glTex) || was_staged)
      {
        // A cached name left behind could match a new texture that GL gives the same name, and the
        // new binding would look already done.
        if (texUnits[c].name[i] == desc.glTex) texUnits[c].name[i] = 0;
        texUnits[c].dirtyMask |= 1u << i;
      }
  }
  remove_texture_from_rt(self);
  if (tex_list_cs) tex_list_cs->lock();
  // After a first unlink both links are null and the head is another texture, so repeating these
  // steps changes nothing.
  if (prev) prev->next = next;
  if (next) next->prev = prev;
  if (tex_list == this) tex_list = next;
  next = prev = nullptr;
  if (tex_list_cs) tex_list_cs->unlock();
}

// Each buffer goes back to the heap it came from: the system copy to midmem, the lock buffer to
// tmpmem. After destroy() the GL name is already 0 and the last block is skipped.
void BaseTex::freeBaseData()
{
  if (sysmemCopy.ptr) midmem->free(sysmemCopy.ptr);
  if (lockData.ptr) tmpmem->free(lockData.ptr);
  sysmemCopy = {nullptr, 0};
  lockData = {nullptr, 0};
  if (desc.glTex)
  {
    if (desc.cflg & TEXCF_RTARGET) remove_tex_from_fbo(desc.glTex);
    glDeleteTextures(1, &desc.glTex);
    desc.glTex = 0;
  }
}

// The cast goes through the concrete kind, because the interface and BaseTex are separate bases of
// it. It is unchecked, so restype() must agree with the real class. Null and other resource types
// give null.
BaseTex *get_base_tex(const BaseTexture *t)
{
  if (!t) return nullptr;
  BaseTexture *m = const_cast<BaseTexture *>(t);
  switch (t->restype())
  {
    case RES3D_TEX:
      return static_cast<Tex *>(m);
    case RES3D_CUBETEX:
      return static_cast<CubeTex *>(m);
    case RES3D_VOLTEX:
      return static_cast<VolTex *>(m);
    case RES3D_ARRTEX:
      return static_cast<ArrTex *>(m);
  }
  return nullptr;
}

// --- 4. The shared operations and the four kinds ------------------------------------------

template<typename I, int K> void TexImpl<I, K>::destroy()
{
  // Out of the stages first, while the GL name still tells which units hold it.
  unlinkTexture();
  releaseTex();
  // The address of the complete object has to be taken while the object is alive; after the
  // destructor the dynamic_cast would be invalid.
  void *mem = dynamic_cast<void *>(this);
  this->~TexImpl(); // virtual: the kind's destructor runs
  memfree_anywhere(mem);
}

template<typename I, int K> bool TexImpl<I, K>::texaddr(int addr)
{
  uint16_t g;
  if (!TexDesc::get_addr(addr, g)) return false;
  // The 2D kind sends both axes in one call; the others send each changed axis separately.
  if (K == RES3D_TEX) return desc.set_addruv(addr, addr);
  if (g != desc.addrU) desc.addrU = g, desc.set(TexDesc::SET_WRAP_S);
  if (g != desc.addrV) desc.addrV = g, desc.set(TexDesc::SET_WRAP_T);
  if (K != RES3D_CUBETEX && desc.target == GL_TEXTURE_3D && g != desc.addrW) desc.addrW = g, desc.set(TexDesc::SET_WRAP_R);
  return true;
}

template<typename I, int K> bool TexImpl<I, K>::texaddru(int addr)
{
  uint16_t g;
  if (!TexDesc::get_addr(addr, g)) return false;
  if (g != desc.addrU) desc.addrU = g, desc.set(TexDesc::SET_WRAP_S);
  return true;
}

template<typename I, int K> bool TexImpl<I, K>::texaddrv(int addr)
{
  uint16_t g;
  if (!TexDesc::get_addr(addr, g)) return false;
  if (g != desc.addrV) desc.addrV = g, desc.set(TexDesc::SET_WRAP_T);
  return true;
}

// On a target other than GL_TEXTURE_3D a valid code succeeds but is neither stored nor sent.
template<typename I, int K> bool TexImpl<I, K>::addrW(int addr)
{
  uint16_t g;
  if (!TexDesc::get_addr(addr, g)) return false;
  if (desc.target == GL_TEXTURE_3D && g != desc.addrW) desc.addrW = g, desc.set(TexDesc::SET_WRAP_R);
  return true;
}

template<typename I, int K> bool TexImpl<I, K>::texbordercolor(E3DCOLOR c)
{
  if (c != desc.borderColor) desc.borderColor = c, desc.set(TexDesc::SET_BORDER);
  return true;
}

template<typename I, int K> bool TexImpl<I, K>::filterOrMip(unsigned code, bool is_filter)
{
  // The code arrives as unsigned, so a negative argument becomes a huge number and fails this one
  // test too.
  if (code > TEXMIPMAP_LINEAR) return DRV3D_ERROR(is_filter ? "bad texture filter %d" : "bad mip mode %d", (int)code);
  if (code == (is_filter ? desc.filter : desc.mipmap)) return true;
  if (is_filter)
    desc.filter = code;
  else
    desc.mipmap = code;
  // The GL filters are compared before and after, not the codes. On a texture with one level a new
  // mip mode is stored but changes neither filter, so nothing is sent.
  uint16_t mag = desc.magFilter, min = desc.minFilter;
  desc.set_filt();
  uint32_t mask =
      (mag != desc.magFilter ? (uint32_t)TexDesc::SET_MAG : 0u) | (min != desc.minFilter ? (uint32_t)TexDesc::SET_MIN : 0u);
  if (mask) desc.set(mask);
  return true;
}

template<typename I, int K> bool TexImpl<I, K>::texfilter(int filter)
{
  return filterOrMip((unsigned)filter, true);
}

template<typename I, int K> bool TexImpl<I, K>::texmipmap(int mip)
{
  return filterOrMip((unsigned)mip, false);
}

template<typename I, int K> bool TexImpl<I, K>::texmiplevel(int minlevel, int maxlevel)
{
  desc.set_miplevel(minlevel, maxlevel);
  return true;
}

template<typename I, int K> bool TexImpl<I, K>::setAnisotropy(int level)
{
  // The hardware limit comes first, then the range of the 8-bit field. With a limit of 16, 64
  // becomes 16 and -3 becomes 0.
  if (level > gl_info.max_anisotropy) level = gl_info.max_anisotropy;
  uint8_t a = (uint8_t)(level < 0 ? 0 : level > 255 ? 255 : level);
  if (a != desc.anisotropy) desc.anisotropy = a, desc.set(TexDesc::SET_ANISO);
  return true;
}

// The template bodies live in this source file, so these instantiations provide the code that
// other sources link against.
template class TexImpl<Texture, RES3D_TEX>;
template class TexImpl<CubeTexture, RES3D_CUBETEX>;
template class TexImpl<VolTexture, RES3D_VOLTEX>;
template class TexImpl<ArrayTexture, RES3D_ARRTEX>;

Tex::~Tex()
{
  // GL ignores a zero name here, so one test covers both entries.
  if (copyFbo[0] || copyFbo[1]) glDeleteFramebuffers(2, copyFbo);
  if (pbo)
  {
    if (lockFlags & LOCK_READBACK_MAPPED)
    {
      glBindBuffer(GL_PIXEL_PACK_BUFFER, pbo);
      glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
      // The pack binding is cleared, since a later pixel read with a buffer bound would treat its
      // pointer as an offset into that buffer.
      glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    }
    glDeleteBuffers(1, &pbo);
    pbo = 0;
    delayedPBOData = nullptr;
  }
  if (pboFence) glDeleteSync(pboFence), pboFence = nullptr;
  unlinkTexture();
  freeBaseData();
}

ArrTex::~ArrTex()
{
  // The slice buffers go first, as their pointers are stored in the array freed after them.
  for (int i = 0; i < sliceAssemblyCount; i++)
    if (sliceAssembly[i].data) tmpmem->free(sliceAssembly[i].data);
  if (sliceAssembly) tmpmem->free(sliceAssembly);
  sliceAssembly = nullptr, sliceAssemblyCount = 0;
  unlinkTexture();
  freeBaseData();
}

namespace
{
// Sizes stop at 1: a 256x16 texture at level 6 is 4x1.
void level_dims(const TexDesc &d, int level, int &w, int &h)
{
  w = d.wd >> level, h = d.ht >> level;
  if (w < 1) w = 1;
  if (h < 1) h = 1;
}

// A texture with one level has nothing to generate and still counts as success.
bool gen_mips(TexDesc &d)
{
  DRV3D_CHECK_CONTEXT();
  if (d.levels > 1) d.generateMipmaps();
  return true;
}

} // namespace

bool Tex::generateMips()
{
  return gen_mips(desc);
}
bool CubeTex::generateMips()
{
  return gen_mips(desc);
}
bool ArrTex::generateMips()
{
  return gen_mips(desc);
}

bool Tex::getinfo(TextureInfo &info, int level)
{
  int w, h;
  level_dims(desc, level, w, h);
  info.w = (uint16_t)w, info.h = (uint16_t)h, info.cflg = desc.cflg;
  return true;
}

bool CubeTex::getinfo(CubeTextureInfo &info, int level)
{
  int w, h;
  level_dims(desc, level, w, h);
  info.size = w, info.cflg = desc.cflg;
  return true;
}

bool VolTex::getinfo(VolTextureInfo &info, int level)
{
  level_dims(desc, level, info.w, info.h);
  // Depth shrinks with the level here, unlike the layer count of an array: 8 slices at level 2 are
  // 2.
  info.d = desc.depth >> level;
  if (info.d < 1) info.d = 1;
  info.cflg = desc.cflg;
  return true;
}

bool ArrTex::getinfo(VolTextureInfo &info, int level)
{
  level_dims(desc, level, info.w, info.h);
  info.d = desc.depth, info.cflg = desc.cflg;
  return true;
}

// --- 5. Format checks ---------------------------------------------------------------------

namespace
{
uint32_t checked_pixfmt(int flags)
{
  return texfmt_to_pixfmt((uint32_t)flags);
}
} // namespace
} // namespace drv3d_gl3

using namespace drv3d_gl3;

// A format the table knows is enough for plain sampling. A render target also needs the format
// table loaded and an entry that can be rendered to.
bool d3d::check_texformat(int flags)
{
  uint32_t f = checked_pixfmt(flags);
  if (!f) return false;
  if (!(flags & TEXCF_RTARGET)) return true;
  return gl_info.formats && getFormatDescEntry(f, &gl_info)->canRenderTo();
}

bool d3d::check_cubetexformat(int flags)
{
  return check_texformat(flags);
}

bool d3d::check_voltexformat(int flags)
{
  uint32_t f = checked_pixfmt(flags);
  if (!f) return false;
  if (gl_info.formats && getFormatDescEntry(f, &gl_info)->has(FormatDescEntry::blockCompressed))
    return gl_info.ext[GL_EXT_IDX_NV_TEXTURE_COMPRESSION_VTC] && f != PIXFMT_ATI1N;
  return check_texformat(flags);
}

// Compares the resulting pixel formats, not the flags, so flags with different creation bits or
// with two codes for one format count as the same.
bool d3d::issame_texformat(int flags1, int flags2)
{
  return checked_pixfmt(flags1) == checked_pixfmt(flags2);
}

bool d3d::issame_cubetexformat(int flags1, int flags2)
{
  return issame_texformat(flags1, flags2);
}

bool d3d::issame_voltexformat(int flags1, int flags2)
{
  return issame_texformat(flags1, flags2);
}

// Builds the usage bits from the format entry; 0 means the format cannot be used. A colour format
// that is renderable, blendable and filterable, without a separate sRGB form, gives 0x41 + 0x0C +
// 0x20 + 0x10 = 0x7D.
unsigned d3d::get_texformat_usage(int flags, int)
{
  uint32_t f = checked_pixfmt(flags);
  if (!f || !gl_info.formats) return 0;
  const FormatDescEntry *e = getFormatDescEntry(f, &gl_info);
  if (!e->glFormat) return 0;
  unsigned u = 0x01 | 0x40;
  if (e->canRenderTo()) u |= 0x04 | 0x08;
  if (e->has(FormatDescEntry::blendable)) u |= 0x20;
  if (e->has(FormatDescEntry::filterable)) u |= 0x10;
  if (e->has(FormatDescEntry::depth)) u |= 0x02;
  if (d3d_use_srgb && e->glSrgbInternalFormat != e->glInternalFormat) u |= 0x80 | 0x100;
  return u;
}

// --- 6. Start and end of the layer ------------------------------------------------------

namespace drv3d_gl3
{
void init_textures()
{
  // Built in midmem memory, which is why close_textures calls the destructor by hand and frees it
  // there.
  if (!tex_list_cs) tex_list_cs = new (midmem->alloc(sizeof(WinCritSec))) WinCritSec("tex_list");
  if (drv_desc.maxPixelStages > TexUnitState::MAX_UNITS) drv_desc.maxPixelStages = TexUnitState::MAX_UNITS;
  for (BaseTexture *&t : stageTex) t = nullptr;
  for (TexUnitState &u : texUnits) u.reset();
  ext_compressed_copy_image_state = core_compressed_copy_image_state = glCopyImageSubData ? 1 : 3;

  const DataBlock *root = zgs_get_settings();
  // The settings and their openGL block are both optional; without them the reserve size is 0.
  const DataBlock *gl_blk = root ? root->getBlockByName(root->getNameId("openGL"), -1, true) : nullptr;
  d3d_genmip_reserve(gl_blk ? gl_blk->getInt("max_genmip_tex_sz", 0) : 0);
  TexQualityAndUsageControl::initTexStubs();
}

void close_textures()
{
  CurrentRT::clear_render_targets();
  TexQualityAndUsageControl::termTexStubs();
  for (BaseTex *t = tex_list; t;)
  {
    // The next link is read first, because destroy() unlinks and frees t.
    BaseTex *nx = t->next;
    BaseTexture *bt = t->as_basetex();
    bool is_stub = false;
    for (int i = 0; i < TexQualityAndUsageControl::texStub.size(); i++)
      if (TexQualityAndUsageControl::texStub[i] == bt) is_stub = true;
    // Textures still listed as stubs are passed over; the stub code handles those.
    if (!is_stub) bt->destroy();
    t = nx;
  }
  // The lock goes after the loop, since each destroy() takes it while unlinking.
  if (tex_list_cs)
  {
    tex_list_cs->~WinCritSec();
    midmem->free(tex_list_cs);
    tex_list_cs = nullptr;
  }
  d3d_genmip_reserve(0);
  close_states();
}

void unload_textures_on_shutdown()
{
  tql::unload_on_drv_shutdown();
}
} // namespace drv3d_gl3
