// Textures made from DDSx headers: allocation by kind with its level sets and
// stub, loading a quality level (through a fresh GL texture while a stub is
// shown), creation in one step from a stream or memory, paired base
// textures and the system-memory copy of level 0.
#include "glTex.h"

#include <texUtils.h>

#include <3d/ddsxTex.h>
#include <3d/drv3d.h>
#include <3d/tql.h>
#include <ioSys/memIo.h>
#include <memory/memAlloc.h>
#include <startup/globals.h>

#include <string.h>

namespace drv3d_gl3
{
namespace
{
// Makes the object in midmem and gives it a GL name, but no storage. With hasData at 0 the 2D and
// cube loader allocates storage on the first load. Cube maps clamp at the edge, the others repeat.
template<typename T> T *new_ddsx_tex(GLenum target, uint32_t fmt)
{
  T *t = new (midmem->alloc(sizeof(T))) T;
  TexDesc &d = t->desc;
  glGenTextures(1, &d.glTex);
  d.target = target;
  d.hasData = 0;
  d.filter = TEXFILTER_LINEAR;
  d.mipmap = TEXMIPMAP_LINEAR;
  d.maxLevel = 15;
  d.addrU = d.addrV = d.addrW = target == GL_TEXTURE_CUBE_MAP ? GL_CLAMP_TO_EDGE : GL_REPEAT;
  d.applyAll = 1;
  d.fmt = fmt;
  return t;
}

// The first matching flag wins, and a header with none of the three makes a plain 2D texture.
BaseTex *make_of_kind(const ddsx::Header &hdr)
{
  if (hdr.flags & ddsx::Header::FLG_CUBTEX) return new_ddsx_tex<CubeTex>(GL_TEXTURE_CUBE_MAP, hdr.d3dFormat);
  if (hdr.flags & ddsx::Header::FLG_VOLTEX) return new_ddsx_tex<VolTex>(GL_TEXTURE_3D, hdr.d3dFormat);
  if (hdr.flags & ddsx::Header::FLG_ARRTEX) return new_ddsx_tex<ArrTex>(GL_TEXTURE_2D_ARRAY, hdr.d3dFormat);
  return new_ddsx_tex<Tex>(GL_TEXTURE_2D, hdr.d3dFormat);
}

// Index of the kind's default stub: the first four entries of the stub table are one per kind.
// Other resource types give -1, meaning no stub.
int kind_slot(int restype)
{
  switch (restype)
  {
    case RES3D_TEX:
      return 0;
    case RES3D_CUBETEX:
      return 1;
    case RES3D_VOLTEX:
      return 2;
    case RES3D_ARRTEX:
      return 3;
  }
  return -1;
}

// Rounds up to whole 4 KB pages: 5000 bytes need two pages, so 8. Zero stays 0.
int page_kb(uint64_t bytes)
{
  return (int)((bytes + 4095) / 4096 * 4);
}

// Sizes of the set a quality level names (0 the reduced set, 1 the full one).
void take_set(TexDesc &d, const TexQualityAndUsageControl &q, int level)
{
  // The casts narrow to 8 and 16 bits, so load_ddsx_tex_contents passes a set through set_fits
  // first.
  if (level == 0)
    d.wd = (uint16_t)q.lqWidth, d.ht = (uint16_t)q.lqHeight, d.depth = (uint8_t)q.lqDepth, d.levels = (uint8_t)q.lqLevels;
  else
    d.wd = (uint16_t)q.fullWidth, d.ht = (uint16_t)q.fullHeight, d.depth = (uint8_t)q.fullDepth, d.levels = (uint8_t)q.fullLevels;
  d.set_filt();
}

// Whether a level set fits the description (8-bit depth and levels), its own
// size (no more levels than it has) and the device.
bool set_fits(int kind, int w, int h, int depth, int levels)
{
  const bool vol = kind == RES3D_VOLTEX;
  int side = w > h ? w : h;
  // Only a volume's depth shrinks with the levels; the slices of an array do not lengthen the
  // chain.
  if (vol && depth > side) side = depth;
  // Counts the halvings down to 1, including the top level: a longest side of 256 allows 9 levels.
  int chain = 1;
  for (int v = side; v > 1; v >>= 1) chain++;
  const bool too_big = kind == RES3D_CUBETEX ? w > drv_desc.maxCubeSize
                       : vol                 ? side > drv_desc.maxVolSize
                                             : w > drv_desc.maxTexWidth || h > drv_desc.maxTexHeight;
  return depth <= 255 && levels >= 1 && levels <= chain && !too_big && w >= 1 && h >= 1;
}

// Restores the frame mark and ends the temporary when a load leaves.
struct LoadScope
{
  BaseTex *tex;
  BaseTex *temp = nullptr;
  // Holds the frame mark at a frozen value for the length of the load. The destructor sets it to
  // the current frame on each way out.
  explicit LoadScope(BaseTex *t) : tex(t) { tex->quality.lastFrameUsed = TexQualityAndUsageControl::FRAME_FROZEN; }
  ~LoadScope()
  {
    tex->quality.lastFrameUsed = zarvo_frame_no;
    // After a successful swap the temporary carries the old description, after a failure its own;
    // it is destroyed in both cases.
    if (temp) temp->as_basetex()->destroy();
  }
};
} // namespace

// Keeps a header and level 0 in memory for later use as the base of a paired texture. data must
// hold at least getSurfaceSz(0) bytes, starting with level 0.
void BaseTex::storeTexSysmemCopy(const ddsx::Header &hdr, const void *data)
{
  const uint64_t size = sizeof(ddsx::Header) + (uint64_t)hdr.getSurfaceSz(0);
  tql::unload_tex_to_reserve_sys_mem(page_kb(size), 0);
  // A buffer of the same size is reused, so pointers handed out earlier stay valid only as long as
  // the size does not change.
  if (sysmemCopy.size != size)
  {
    if (sysmemCopy.ptr) midmem->free(sysmemCopy.ptr);
    sysmemCopy.ptr = midmem->alloc((size_t)size);
    sysmemCopy.size = size;
  }
  ddsx::Header *copy = (ddsx::Header *)sysmemCopy.ptr;
  memcpy(copy, &hdr, sizeof(hdr));
  memcpy(copy + 1, data, (size_t)(size - sizeof(hdr)));
  // The copied header must describe what is stored behind it: a single level, for which a reversed
  // order has no meaning.
  copy->levels = 1;
  copy->flags &= ~ddsx::Header::FLG_REV_MIP_ORDER;
  debug("%p(%s) %dx%d stored DDSx (%d bytes) in sysmem", (const void *)this, statName, (int)hdr.w, (int)hdr.h, (int)size);
}
} // namespace drv3d_gl3

using namespace drv3d_gl3;

// Makes the texture object and its description but loads no contents. Sizes follow from header and
// quality. The result either shows a shared stub until its data is loaded or is registered at once
// as a texture of its own. Null means a render target was asked for or the size does not fit.
BaseTexture *d3d::alloc_ddsx_tex(const ddsx::Header &hdr, int flg, int quality_id, int levels, const char *name,
                                 BaseTexture *base, int stub_idx)
{
  DRV3D_CHECK_CONTEXT();
  if ((flg & TEXCF_TYPEMASK) == TEXCF_RTARGET)
  {
    ZAR_ASSERT_REPORT_(false, "(flg & TEXCF_TYPEMASK) != TEXCF_RTARGET", nullptr);
    return nullptr;
  }
  if (!(hdr.flags & ddsx::Header::FLG_GAMMA_EQ_1)) flg |= TEXCF_SRGB_SAMPLED;
  // A count below 1 asks for as many levels as the file has.
  if (levels < 1) levels = hdr.levels;

  BaseTex *t = make_of_kind(hdr);
  TexDesc &d = t->desc;
  int w, h, depth, lv, first;
  t->quality.setupSizes(hdr, quality_id, drv_desc, w, h, depth, lv, first);
  // The description keeps depth and levels in 8 bits; a texture the device
  // cannot hold, or with more levels than its size has, is refused before
  // anything is sized from it.
  if (!set_fits(t->kind(), w, h, depth, lv))
  {
    t->as_basetex()->destroy();
    DRV3D_ERROR("alloc_ddsx_tex <%s>: %dx%dx%d with %d levels is out of range", name ? name : "", w, h, depth, lv);
    return nullptr;
  }
  d.wd = (uint16_t)w, d.ht = (uint16_t)h, d.depth = (uint8_t)depth, d.levels = (uint8_t)lv;
  d.cflg = (uint32_t)flg;
  d.set_filt();
  d.set(TexDesc::SET_ALL);
  t->setStatName(name);
  // Only a plain 2D texture keeps a paired base; for the other kinds the argument is ignored.
  if (t->kind() == RES3D_TEX)
  {
    getFormatDescEntry(d.fmt, &gl_info);
    t->pairedTex = get_base_tex(base);
  }

  const Tab<BaseTexture *> &stubs = TexQualityAndUsageControl::texStub;
  int slot = -1;
  if (stub_idx >= 0 && stubs.size())
  {
    const int k = kind_slot(t->kind());
    // A positive index names a special stub behind the four defaults, so 2 means entry 5. If that
    // stub is of another kind, the default of this texture's kind is used; if it is absent, there
    // is no stub.
    if (stub_idx > 0)
    {
      if (stub_idx + 3 < stubs.size() && stubs[stub_idx + 3])
        slot = stubs[stub_idx + 3]->restype() == t->kind() ? stub_idx + 3 : k;
    }
    else
      slot = k;
    // An index past the table or an empty entry also means no stub.
    if (slot >= stubs.size() || (slot >= 0 && !stubs[slot])) slot = -1;
  }
  if (slot >= 0)
  {
    // Level -1 marks a texture that shows a stub, with no data size of its own.
    t->quality.setCurQualityLevel(-1);
    t->quality.stubIdx = (int8_t)slot;
    t->quality.dataSizeKB[2] = 0;
    // The texture's own GL name is given up and the stub's is shared. Several textures may show
    // the same one, so a later load must not write into it.
    glDeleteTextures(1, &d.glTex);
    d.glTex = get_base_tex(stubs[slot])->desc.glTex;
  }
  else
  {
    // Room is asked for before the texture is registered. A texture on a stub is registered later,
    // once its contents are loaded.
    tql::unload_tex_to_reserve(page_kb((uint32_t)t->ressizeAll()), 0);
    const int q = t->quality.getCurQualityLevel();
    t->quality.dataSizeKB[2] = q < 0 ? 0 : t->quality.dataSizeKB[q];
    tql::on_tex_created(t->as_basetex());
  }
  return t->as_basetex();
}

bool d3d::load_ddsx_tex_contents(BaseTexture *texture, const ddsx::Header &hdr, IGenLoad &crd, int quality_id)
{
  // A negative quality asks for no data at all, which counts as success.
  if (quality_id < 0) return true;
  DRV3D_CHECK_CONTEXT();
  BaseTex *tex = get_base_tex(texture);
  if (!tex) return false;
  TexQualityAndUsageControl &q = tex->quality;
  // No level is required yet, so the texture stays on its stub and the stream is not read.
  if (q.stubIdx >= 0 && q.getReqQualityLevel() < 0)
  {
    q.dataSizeKB[2] = 0;
    q.setCurQualityLevel(-1);
    return true;
  }

  LoadScope scope(tex);
  // Level and description are kept for the way back, because both are changed before it is known
  // whether the load succeeds.
  const int old_level = q.getCurQualityLevel();
  const TexDesc old_desc = tex->desc;
  BaseTex *target = tex;
  if (old_level != q.getReqQualityLevel())
  {
    const int req = q.getReqQualityLevel();
    q.setCurQualityLevel(req);
    tql::unload_tex_to_reserve(req < 0 ? 0 : q.dataSizeKB[req], 0);
    if (req >= 0)
    {
      const bool lq = req == 0;
      if (!set_fits(tex->kind(), lq ? q.lqWidth : q.fullWidth, lq ? q.lqHeight : q.fullHeight, lq ? q.lqDepth : q.fullDepth,
                    lq ? q.lqLevels : q.fullLevels))
      {
        // The description has not been touched at this point, so restoring the level is enough.
        q.setCurQualityLevel(old_level);
        return DRV3D_ERROR("load_ddsx_tex_contents <%s>: level set %d is out of range", tex->statName, req);
      }
      take_set(tex->desc, q, req);
    }
    const int kind = tex->kind();
    // GL storage keeps the size it was made with: a texture that shows a
    // stub, or whose storage exists at another size, loads into a fresh GL
    // texture of the new size, swapped in once it loaded.
    const TexDesc &nd = tex->desc;
    // Counts only if storage exists: a texture without data can still take the new size itself.
    const bool resized = old_desc.hasData && (nd.wd != old_desc.wd || nd.ht != old_desc.ht || nd.depth != old_desc.depth ||
                                              nd.levels != old_desc.levels);
    if ((q.stubIdx >= 0 || resized) && (kind == RES3D_TEX || kind == RES3D_CUBETEX || kind == RES3D_VOLTEX))
    {
      BaseTex *fresh = kind == RES3D_TEX       ? (BaseTex *)new (midmem->alloc(sizeof(Tex))) Tex
                       : kind == RES3D_CUBETEX ? (BaseTex *)new (midmem->alloc(sizeof(CubeTex))) CubeTex
                                               : (BaseTex *)new (midmem->alloc(sizeof(VolTex))) VolTex;
      // From here on the scope guard owns the temporary, so each later return destroys it.
      scope.temp = fresh;
      fresh->desc = tex->desc;
      // Without data of its own, the fresh texture cannot inherit the claim that storage exists.
      // The description is otherwise the one with the new sizes.
      fresh->desc.hasData = 0;
      fresh->desc.applyAll = 1;
      glGenTextures(1, &fresh->desc.glTex);
      // Level generation looks up the paired base on the texture it loads into, which is the fresh
      // one.
      fresh->pairedTex = tex->pairedTex;
      fresh->setStatName(tex->statName);
      target = fresh;
    }
  }

  const TexDesc &d = target->desc;
  const bool vol = (hdr.flags & ddsx::Header::FLG_VOLTEX) != 0;
  // Finds the first file level that fits the texture: a 2048x2048 file for a 512x512 texture gives
  // c=2. The count below is then limited by both the file's remaining levels and the texture's; if
  // none remain, the load counts as done.
  int c = 0;
  while (c < 31 && !(d.wd >= (hdr.w >> c) && d.ht >= (hdr.h >> c) && (!vol || d.depth >= (hdr.depth >> c)))) c++;
  const int count = hdr.levels - c < d.levels ? hdr.levels - c : d.levels;
  bool ok;
  if (count < 1)
    ok = true;
  else if (target->kind() == RES3D_TEX || target->kind() == RES3D_CUBETEX)
    ok = loadDdsxInternal2D(hdr, crd, count, c, target, quality_id);
  else if (target->kind() == RES3D_VOLTEX)
    ok = loadVolTexData(hdr, crd, count, c, target);
  else
    ok = false;

  if (!ok)
  {
    // The GL name is deleted and zeroed here, so the temporary no longer refers to it when the
    // guard destroys it.
    if (target != tex) glDeleteTextures(1, &target->desc.glTex), target->desc.glTex = 0;
    // The texture keeps what it showed: its GL object, level and sizes.
    q.setCurQualityLevel(old_level);
    // When the texture itself was the target, only the sizes go back; the rest of the description
    // stays as the loader left it. With a fresh target the whole old description returns,
    // including the GL name still shown.
    if (target == tex)
      tex->desc.wd = old_desc.wd, tex->desc.ht = old_desc.ht, tex->desc.depth = old_desc.depth,
      tex->desc.levels = old_desc.levels;
    else
      tex->desc = old_desc;
    return false;
  }
  const int cur = q.getCurQualityLevel();
  if (target != tex)
  {
    BaseTex *fresh = target;
    // The swap: the texture takes over the loaded GL object, and the wrap modes are marked to be
    // set again.
    tex->desc = fresh->desc;
    tex->desc.set(TexDesc::SET_WRAP_S | TexDesc::SET_WRAP_T | TexDesc::SET_WRAP_R);
    // Ownership of the copy moves, and the source is emptied so that the same memory is not freed
    // twice.
    if (fresh->sysmemCopy.ptr && !tex->sysmemCopy.ptr) tex->sysmemCopy = fresh->sysmemCopy, fresh->sysmemCopy = {nullptr, 0};
    // The temporary takes the old GL object with the old level and stub index, so releaseTex sees
    // the state that belongs to it. The quality data is copied before the new size is written, so
    // it still holds the old size.
    fresh->desc = old_desc;
    fresh->quality = q;
    fresh->quality.setCurQualityLevel(old_level);
    q.dataSizeKB[2] = cur < 0 ? 0 : q.dataSizeKB[cur];
    tql::on_tex_created(tex->as_basetex());
    fresh->releaseTex();
  }
  else
    q.dataSizeKB[2] = cur < 0 ? 0 : q.dataSizeKB[cur];
  return true;
}

// Reads the header, allocates and loads in one step. With a stub index of -1 no stub is used, so
// the result has a GL name of its own from the start.
BaseTexture *d3d::create_ddsx_tex(IGenLoad &crd, int flg, int quality_id, int levels, const char *name, BaseTexture *base)
{
  ddsx::Header hdr;
  try
  {
    crd.read(&hdr, sizeof(hdr));
  }
  catch (const IGenLoad::LoadException &)
  {
    DRV3D_ERROR("can't read texdata <%s>, comp=%08X", name ? name : "", 0);
    return nullptr;
  }
  if (!hdr.checkLabel())
  {
    debug("expected ddsx format");
    return nullptr;
  }
  BaseTexture *t = alloc_ddsx_tex(hdr, flg, quality_id, levels, name, base, -1);
  if (!t) return nullptr;
  if (!load_ddsx_tex_contents(t, hdr, crd, quality_id))
  {
    // The caller gets a loaded texture or null, never one whose load failed.
    t->destroy();
    return nullptr;
  }
  return t;
}

BaseTexture *d3d::create_dds_tex(const void *data, int size, int flg, int levels, int quality_id, const char *name)
{
  if (!data) return nullptr;
  // Only the DDSx signature is accepted. A plain DDS file differs in the fourth byte and is
  // reported, while other data gives null without a message.
  if (size > 4 && memcmp(data, "DDSx", 4) == 0)
  {
    InPlaceMemLoadCB crd(data, size);
    return create_ddsx_tex(crd, flg, quality_id, levels, name, nullptr);
  }
  if (size >= 4 && memcmp(data, "DDS ", 4) == 0) DRV3D_ERROR("DDS textures unsupported");
  return nullptr;
}

BaseTexture *d3d::get_paired_basetex(BaseTexture *tex)
{
  BaseTex *t = get_base_tex(tex);
  if (!t || !t->pairedTex) return nullptr;
  // The marker for a missing base is passed on as it is, so it must be tested with
  // is_paired_basetex_ref_invalid before use.
  if (is_paired_missing(t->pairedTex)) return reinterpret_cast<BaseTexture *>(t->pairedTex);
  return t->pairedTex->as_basetex();
}

void d3d::update_paired_basetex(BaseTexture *tex, BaseTexture *base)
{
  BaseTex *t = get_base_tex(tex);
  ZAR_ASSERT_RETURN(t);
  // Only a texture that already has a base, or the missing marker, can change it. A null base
  // stores the marker instead of null, which keeps the texture open to a later update.
  if (!t->pairedTex) return;
  t->pairedTex = base ? get_base_tex(base) : PAIRED_MISSING;
}

bool d3d::is_paired_basetex_ref_invalid(BaseTexture *ref)
{
  // Values from 1 to 255 are markers rather than addresses. Null is not counted as invalid here.
  return ref && reinterpret_cast<uintptr_t>(ref) < 256;
}

d3d::SysmemCopy d3d::get_tex_sysmem_copy_data(BaseTexture *tex)
{
  BaseTex *t = get_base_tex(tex);
  if (!t || !t->sysmemCopy.ptr) return {nullptr, 0};
  // The memory still belongs to the texture, so the caller must not free it. Without a copy the
  // result is null and 0.
  return {t->sysmemCopy.ptr, (int)t->sysmemCopy.size};
}
