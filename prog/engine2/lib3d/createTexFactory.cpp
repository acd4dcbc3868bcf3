// create_texture and its factories: DDSx files (".ddsx", ".dds" holding
// DDSx data, atlas files ".ta.bin") and the images the loaders read; the
// reload callbacks, apply_gen_tex_props and the start-up sets.
#include <3d/createTexFactory.h>

#include <3d/baseTexture.h>
#include <3d/ddsxTex.h>
#include <3d/drv3d.h>
#include <3d/fileTexFactory.h>
#include <3d/texMgr.h>
#include <3d/textureMetaData.h>
#include <generic/zar_tab.h>
#include <image/loadImageFactory.h>
#include <ioSys/fileIo.h>
#include <kernel/fatal.h>
#include <kernel/log.h>
#include <memory/memAlloc.h>
#include <osApiWrappers/directory.h>
#include <osApiWrappers/localConv.h>
#include <startup/globals.h>
#include <util/fnameMap.h>
#include <util/initOnDemand.h>
#include <util/str.h>

#include <string.h>

namespace
{
// The default constructor binds the table to inimem, so it can be created on demand without
// arguments.
struct TabCreateTexFactory : Tab<ICreateTexFactory *>
{
  TabCreateTexFactory() : Tab<ICreateTexFactory *>(inimem) {}
};
// Created by the first add_create_tex_factory. Until then get() can return null, which the other
// users check for. Table order is the order in which create_texture asks.
InitOnDemand<TabCreateTexFactory, true> factories;

const unsigned DDSX_ATLAS_MAGIC = 0x2E415400; // bytes 00 54 41 2E

// Base names are engine paths: at most ZARVO_MAX_PATH - 1 characters.
bool name_fits(const char *name, size_t room)
{
  // Strictly less, because the terminating zero needs one place in the room.
  return strlen(name) < room;
}

// Refills a texture from DDSx data that begins at ofs within a file. It stores the name pointer
// without copying, so the string must outlive the object; set_ddsx_reloadable_callback passes one
// from the file name map. The base texture is remembered by id and acquired just for the duration
// of a reload.
class ReloadDdsxFile final : public BaseTexture::IReloadData
{
public:
  ReloadDdsxFile(const char *fn, int o, TEXTUREID base) : fname(fn), ofs(o), baseTexId(base) {}
  void reloadTexture(BaseTexture *tex) override
  {
    FullFileLoadCB crd(fname);
    if (!crd.fileHandle)
    {
      logerr("cannot restore texture, file is missing: %s", fname);
      return;
    }
    ddsx::Header hdr;
    try
    {
      crd.seekto(ofs);
      crd.read(&hdr, (int)sizeof(hdr));
    }
    catch (const IGenLoad::LoadException &)
    {
      return;
    }
    // The base is acquired after the header has been read, so the early returns above have no
    // reference to give back. Its pairing lasts for the load and is undone before the release.
    if (baseTexId != BAD_TEXTUREID) d3d::update_paired_basetex(tex, acquire_managed_tex(baseTexId));
    d3d::load_ddsx_tex_contents(tex, hdr, crd, zgs_tex_quality);
    if (baseTexId != BAD_TEXTUREID)
    {
      d3d::update_paired_basetex(tex, nullptr);
      release_managed_tex(baseTexId);
    }
  }
  void destroy() override { delete this; }

  const char *fname;
  int ofs;
  TEXTUREID baseTexId;
};

// Decodes straight into level 0 of an existing texture of the same size.
class TexReload final : public IAllocImg
{
public:
  TexReload(BaseTexture *t, int w_, int h_, const char *fn) : tex(t), w(w_), h(h_), fname(fn) {}
  // The texture already exists and cannot change size here, so an image of other dimensions is
  // refused. On success level 0 stays locked while the decoder writes, and finishImg32Fill unlocks
  // it.
  void *allocImg32(int iw, int ih, TexPixel32 **out_data, int *out_stride) override
  {
    if (iw != w || ih != h)
    {
      logerr("cannot reload texture %dx%d != %dx%d from %s", w, h, iw, ih, fname);
      return nullptr;
    }
    void *p = nullptr;
    int stride = 0;
    if (!((Texture *)tex)->lockimg(&p, stride, 0, LOCK_WRITE) || !p)
    {
      logerr("cannot lock texture %dx%d to load image from %s", w, h, fname);
      return nullptr;
    }
    if (out_data) *out_data = (TexPixel32 *)p;
    if (out_stride) *out_stride = stride;
    return tex;
  }
  void finishImg32Fill(void *, TexPixel32 *) override { ((Texture *)tex)->unlockimg(); }
  void freeImg32(void *) override {}

  BaseTexture *tex;
  int w, h;
  const char *fname;
};

// Restores a texture from an ordinary image file. It first decodes directly into the locked
// texture through TexReload; if that yields nothing, it loads a temporary image and copies that.
// Both ways require the file to match the texture's present size, otherwise the contents stay as
// they were. Both name pointers are kept without copying.
class ReloadImageFile final : public BaseTexture::IReloadData
{
public:
  ReloadImageFile(const char *fn, const char *ext) : fname(fn), fext(ext) {}
  void reloadTexture(BaseTexture *tex) override
  {
    if (!zd_file_exist(fname))
    {
      logerr("cannot restore texture, file is missing: %s", fname);
      return;
    }
    TextureInfo ti;
    if (tex->restype() != RES3D_TEX || !((Texture *)tex)->getinfo(ti, 0)) return;
    TexReload r(tex, ti.w, ti.h, fname);
    if (load_image2(fname, r, fext)) return;
    TexImage32 *img = load_image(fname, tmpmem, nullptr, fext);
    if (!img) return;
    if (img->w == ti.w && img->h == ti.h)
    {
      void *p = nullptr;
      int stride = 0;
      if (((Texture *)tex)->lockimg(&p, stride, 0, LOCK_WRITE) && p)
      {
        // Rows are copied one by one because the locked stride may exceed the image row: a 100
        // pixel row is 400 bytes, yet texture rows might start every 512.
        const int pitch = stride & ~3;
        for (int y = 0; y < img->h; y++)
          memcpy((uint8_t *)p + size_t(y) * pitch, img->getPixels() + size_t(y) * img->w, size_t(img->w) * 4);
        ((Texture *)tex)->unlockimg();
      }
    }
    // Reached after a size mismatch or failed lock as well, so the temporary image is freed on
    // each of these paths.
    memfree_anywhere(img);
  }
  void destroy() override { delete this; }

  const char *fname, *fext;
};

// Settles ownership of rd: if the texture does not take the callback, it is destroyed here, so
// callers need not keep or free it.
void offer_reload(BaseTexture *tex, BaseTexture::IReloadData *rd)
{
  if (!tex->setReloadCallback(rd)) rd->destroy();
}

// Picks the metadata's mip setting for the global quality: 0 or below gives hqMip, 1 mqMip, 2
// lqMip. Higher settings ignore the metadata and give 99.
int tex_quality_mip(const TextureMetaData &tmd)
{
  if (zgs_tex_quality <= 0) return tmd.hqMip;
  if (zgs_tex_quality == 1) return tmd.mqMip;
  if (zgs_tex_quality == 2) return tmd.lqMip;
  return 99;
}

// Creates a texture from a DDSx file, optionally paired with a base texture named in the metadata.
// The base is held during creation and released at the end; base_id goes to the reload callback,
// which acquires the base again when needed.
BaseTexture *create_ddsx_file(const char *fname, int flags, int levels, const TextureMetaData &tmd)
{
  TEXTUREID base_id = BAD_TEXTUREID;
  BaseTexture *base = nullptr;
  if (tmd.baseTexName)
  {
    base_id = get_managed_texture_id(tmd.baseTexName);
    // Looked up by name first, so a base that is already registered keeps its id.
    if (base_id == BAD_TEXTUREID) base_id = add_managed_texture(tmd.baseTexName);
    base = acquire_managed_tex(base_id);
    if (!base)
    {
      // The release balances the acquire above even though it returned no texture.
      release_managed_tex(base_id);
      return nullptr;
    }
  }
  BaseTexture *tex = nullptr;
  {
    // The inner block ends the reader's life, and with it the open file, before the texture is set
    // up further.
    FullFileLoadCB crd(fname);
    if (crd.fileHandle) tex = d3d::create_ddsx_tex(crd, flags, zgs_tex_quality, levels, fname, base);
  }
  if (tex)
  {
    apply_gen_tex_props(tex, tmd, false);
    // Unpair before the release below, so the texture does not keep pointing at a base this
    // function no longer holds.
    if (base) d3d::update_paired_basetex(tex, nullptr);
    set_ddsx_reloadable_callback(tex, fname, 0, base_id);
  }
  if (base) release_managed_tex(base_id);
  return tex;
}

BaseTexture *create_dds_file(const char *fname, int flags, int levels, const TextureMetaData &tmd)
{
  FullFileLoadCB crd(fname);
  if (!crd.fileHandle) return nullptr;
  const int64_t size = zf_length(crd.fileHandle);
  // The size is passed on as int, so anything above INT32_MAX is refused along with empty files.
  if (size <= 0 || size > INT32_MAX) return nullptr;
  void *data = tmpmem->tryAlloc((size_t)size);
  if (!data) return nullptr;
  BaseTexture *tex = nullptr;
  // A short read leaves tex null. The buffer is freed below in either case.
  if (crd.tryRead(data, (int)size) == (int)size)
    tex = d3d::create_dds_tex(data, (int)size, flags, levels, tex_quality_mip(tmd), fname);
  tmpmem->free(data);
  if (tex) apply_gen_tex_props(tex, tmd, true);
  return tex;
}

// An atlas file holds a 4-byte magic, a 4-byte description length, the description, and then DDSx
// data. The description is skipped, not parsed.
BaseTexture *create_atlas_file(const char *fname, int flags, int levels, const TextureMetaData &tmd)
{
  FullFileLoadCB crd(fname);
  if (!crd.fileHandle) return nullptr;
  unsigned magic = 0;
  int desc_len = 0;
  try
  {
    crd.read(&magic, 4);
    if (magic != DDSX_ATLAS_MAGIC) return nullptr;
    crd.read(&desc_len, 4);
    // A negative length would move the read position backwards.
    if (desc_len < 0) return nullptr;
    crd.seekrel(desc_len);
  }
  catch (const IGenLoad::LoadException &)
  {
    return nullptr;
  }
  // With a 100-byte description this is 4 + 4 + 100 = 108. The reload callback needs the same
  // offset to find the DDSx header again.
  const int ofs = crd.tell();
  BaseTexture *tex = d3d::create_ddsx_tex(crd, flags, zgs_tex_quality, levels, fname, nullptr);
  if (!tex) return nullptr;
  apply_gen_tex_props(tex, tmd, false);
  set_ddsx_reloadable_callback(tex, fname, ofs, BAD_TEXTUREID);
  return tex;
}

bool ends_with_ta_bin(const char *fname)
{
  const size_t n = strlen(fname);
  // The suffix is 7 characters long, and the strict comparison also demands a name before it. The
  // full name is tested because the caller's extension check covers just ".bin".
  return n > 7 && zd_stricmp(fname + n - 7, ".ta.bin") == 0;
}

// Chooses a loader by extension. Returning null for a foreign extension lets create_texture go on
// to the next factory.
class DdsCreateTexFactory final : public ICreateTexFactory
{
public:
  BaseTexture *createTex(const char *fname, int flags, int levels, const char *fext, const TextureMetaData &tmd) override
  {
    if (!fext)
    {
      char buf[ZARVO_MAX_PATH];
      // ".ddsx" adds 5 characters, so a name may have up to ZARVO_MAX_PATH - 6, which leaves
      // exactly one place for the terminating zero.
      if (!name_fits(fname, ZARVO_MAX_PATH - 5)) return nullptr;
      strcpy(buf, fname);
      strcat(buf, ".ddsx");
      return create_ddsx_file(buf, flags, levels, tmd);
    }
    if (zd_strnicmp(fext, ".dds", 4) == 0)
    {
      if (fext[4] == 'x') return create_ddsx_file(fname, flags, levels, tmd);
      return create_dds_file(fname, flags, levels, tmd);
    }
    if (zd_stricmp(fext, ".bin") == 0 && ends_with_ta_bin(fname)) return create_atlas_file(fname, flags, levels, tmd);
    return nullptr;
  }
};
DdsCreateTexFactory dds_factory;

// Creates the texture and locks level 0, so an image decodes straight into it.
class TexAlloc final : public IAllocImg
{
public:
  TexAlloc(int f, const char *fn) : flags(f), fname(fn) {}
  // Returns the texture itself as the handle, which the other two methods and the caller of
  // load_image2 cast back. If the lock fails, the texture is destroyed here, since no handle gets
  // out to free it by.
  void *allocImg32(int w, int h, TexPixel32 **out_data, int *out_stride) override
  {
    BaseTexture *tex = d3d::create_tex(nullptr, w, h, flags, levels, fname);
    if (!tex)
    {
      logerr("cannot create texture %dx%d to load image from %s", w, h, fname);
      return nullptr;
    }
    void *p = nullptr;
    int stride = 0;
    if (!((Texture *)tex)->lockimg(&p, stride, 0, LOCK_WRITE) || !p)
    {
      logerr("cannot lock texture %dx%d to load image from %s", w, h, fname);
      tex->destroy();
      return nullptr;
    }
    if (out_data) *out_data = (TexPixel32 *)p;
    if (out_stride) *out_stride = stride;
    return tex;
  }
  void finishImg32Fill(void *handle, TexPixel32 *) override { ((Texture *)handle)->unlockimg(); }
  void freeImg32(void *handle) override
  {
    // A failed decode leaves the texture locked; unlock before it goes.
    ((Texture *)handle)->unlockimg();
    ((BaseTexture *)handle)->destroy();
  }

  // One level is enough, as the decoder fills level 0 and nothing else.
  int flags, levels = 1;
  const char *fname;
};

// Creates textures from images the registered loaders can read. With FLG_NONPOW2 it decodes
// directly into a locked texture; without the flag, or if that fails, it goes through a temporary
// image. The requested level count is ignored and one level is created.
class LoadableCreateTexFactory final : public ICreateTexFactory
{
public:
  BaseTexture *createTex(const char *fname, int flags, int, const char *fext, const TextureMetaData &tmd) override
  {
    BaseTexture *tex = nullptr;
    if (tmd.flags & TextureMetaData::FLG_NONPOW2)
    {
      // This changes the local flags, so the fallback below also runs without automatic mipmaps.
      flags &= ~TEXCF_AUTOGENMIPMAP;
      TexAlloc a(flags | 0x400, fname);
      tex = (BaseTexture *)load_image2(fname, a, fext);
    }
    if (!tex)
    {
      TexImage32 *img = load_image(fname, tmpmem, nullptr, fext);
      if (!img) return nullptr;
      tex = d3d::create_tex(img, 0, 0, flags | 0x400, 1, fname);
      memfree_anywhere(img);
      if (!tex) return nullptr;
    }
    apply_gen_tex_props(tex, tmd, true);
    // Bit 0x10 in flags suppresses the reload callback.
    if (!(flags & 0x10)) set_img_reloadable_callback(tex, fname, fext);
    return tex;
  }
};
LoadableCreateTexFactory loadable_factory;
} // namespace

// Splits the name into metadata and a base name, then asks the factories in order of registration
// until one returns a texture. Each failure returns null, after ZAR_FATAL if fatal_on_error is
// set.
BaseTexture *create_texture(const char *fname, int flags, int levels, bool fatal_on_error, const char *fext)
{
  TabCreateTexFactory *t = factories.get();
  if (!t || !t->size())
  {
    if (fatal_on_error) ZAR_FATAL("can't create tex: %s", fname);
    return nullptr;
  }
  TextureMetaData tmd;
  // Handed to decode as storage for the base name, so it must live as long as base is used.
  String base_buf;
  const char *base = tmd.decode(fname, &base_buf);
  if (!base)
  {
    if (fatal_on_error) ZAR_FATAL("invalid file string: %s", fname);
    return nullptr;
  }
  // A longer name would have to be cut, and would then name another file.
  if (!name_fits(base, ZARVO_MAX_PATH))
  {
    logerr("texture name too long (%d characters): %.64s...", (int)strlen(base), base);
    if (fatal_on_error) ZAR_FATAL("can't create tex: %s", fname);
    return nullptr;
  }
  // An extension given by the caller wins over the one in the name.
  if (!fext) fext = zd_get_fname_ext(base);
  for (int i = 0; i < (int)t->size(); i++)
    if (BaseTexture *tex = (*t)[i]->createTex(base, flags, levels, fext, tmd)) return tex;
  if (fatal_on_error) ZAR_FATAL("can't create tex: %s", fname);
  return nullptr;
}

// Adding a factory twice has no effect, so the register functions may be repeated. The table holds
// plain pointers: a factory must stay alive until it is removed.
void add_create_tex_factory(ICreateTexFactory *f)
{
  TabCreateTexFactory *t = factories.demandInit();
  for (int i = 0; i < (int)t->size(); i++)
    if ((*t)[i] == f) return;
  t->push_back(f);
}

// Takes the factory out of the table without destroying it; an unknown factory or a missing table
// is ignored.
void del_create_tex_factory(ICreateTexFactory *f)
{
  TabCreateTexFactory *t = factories.get();
  if (!t) return;
  for (int i = 0; i < (int)t->size(); i++)
    if ((*t)[i] == f)
    {
      t->erase(i);
      return;
    }
}

void register_dds_tex_create_factory()
{
  add_create_tex_factory(&dds_factory);
}

void register_loadable_tex_create_factory()
{
  add_create_tex_factory(&loadable_factory);
}

// The lookup passes -1 as the result for a missing record, so a negative count means record 0 does
// not exist yet. A second call therefore adds no second placeholder.
void register_common_game_tex_factories()
{
  // Record 0 stands for no texture, so ids 0 and 1 never name a real one.
  if (get_managed_texture_refcount(0, -1) < 0) add_managed_texture("fake texture with id == 0");
  set_default_file_texture_factory();
  register_dds_tex_create_factory();
}

// The DDSx factory is registered first through the game set, so on a fresh table it is asked
// before the image factory, which gets the names it declines.
void register_common_tool_tex_factories()
{
  register_common_game_tex_factories();
  register_jpeg_tex_load_factory();
  register_tga_tex_load_factory();
  register_psd_tex_load_factory();
  register_any_tex_load_factory();
  register_loadable_tex_create_factory();
}

// ofs is where the DDSx header starts: 0 for a plain file, past the description for an atlas. The
// name goes through the file name map because the callback keeps just the pointer.
void set_ddsx_reloadable_callback(BaseTexture *tex, const char *fname, int ofs, TEXTUREID base_tid)
{
  if (!tex) return;
  offer_reload(tex, new ReloadDdsxFile(zarvo_fname_map_add_fn(fname), ofs, base_tid));
}

void set_img_reloadable_callback(BaseTexture *tex, const char *fname, const char *fext)
{
  if (!tex) return;
  // A null fext is passed on as null instead of being put into the name map.
  offer_reload(tex, new ReloadImageFile(zarvo_fname_map_add_fn(fname), fext ? zarvo_fname_map_add_fn(fext) : nullptr));
}

// Applies the metadata's sampling settings to a new texture. With force_addr false, as for DDSx
// data, the addressing modes are left alone unless the metadata carries FLG_OVERRIDE.
void apply_gen_tex_props(BaseTexture *tex, const TextureMetaData &tmd, bool force_addr)
{
  if (force_addr || (tmd.flags & TextureMetaData::FLG_OVERRIDE))
  {
    tex->texaddru(tmd.d3dTexAddrU());
    tex->texaddrv(tmd.d3dTexAddrV());
    if (tex->restype() == RES3D_VOLTEX) ((VolTexture *)tex)->texaddrw(tmd.d3dTexAddrW());
  }
  tex->setAnisotropy(tmd.calcAnisotropy(zgs_tex_anisotropy));
  if (tmd.addrU == TextureMetaData::ADDR_BORDER || tmd.addrV == TextureMetaData::ADDR_BORDER ||
      tmd.addrW == TextureMetaData::ADDR_BORDER)
    tex->texbordercolor(E3DCOLOR{tmd.borderColor});
  // lodBias is in thousandths, so 500 becomes 0.5. Zero leaves the texture's bias unchanged.
  if (tmd.lodBias) tex->texlod(tmd.lodBias * 0.001f);
  // Modes not listed, here and in the mip switch below, keep the filter the texture already has.
  switch (tmd.texFilterMode)
  {
    case TextureMetaData::FILT_SMOOTH:
    case TextureMetaData::FILT_BEST:
    case TextureMetaData::FILT_NONE:
    case TextureMetaData::FILT_POINT:
      tex->texfilter(tmd.d3dTexFilter());
      break;
  }
  switch (tmd.mipFilterMode)
  {
    case TextureMetaData::FILT_NONE:
    case TextureMetaData::FILT_POINT:
    case TextureMetaData::FILT_LINEAR:
      tex->texmipmap(tmd.d3dMipFilter());
      break;
  }
}

BaseTexture *ddstexture::load(IGenLoad &crd, int size, Quality, int flags, int levels, bool, bool, const Header *,
                              const char *name)
{
  try
  {
    // Without a positive size the stream is taken to start with an int, which is read and dropped
    // so that the DDSx data comes next.
    if (size <= 0) crd.readInt();
  }
  catch (const IGenLoad::LoadException &)
  {
    return nullptr;
  }
  return d3d::create_ddsx_tex(crd, flags, 0, levels, name, nullptr);
}
