// The driver's texture objects.
//
// Contents:
//   1. TexDesc, the description of one GL texture with its sampler state
//   2. BaseTex, the driver part every texture object has, and the list of live textures
//   3. The four kinds: Tex, CubeTex, VolTex, ArrTex
//   4. Creation helpers, stage binding, the layer's start and end
//
// Sampler state is sent only once the GL texture has storage (hasData); the
// first time every group goes out, afterwards each setter sends its change.
// A texture interface pointer the driver is given must be one of the four
// kinds; get_base_tex reaches its driver part by its kind.
#pragma once

#include "glDrvCmd.h"

#include <texMemMgr.h>

#include <3d/baseTexture.h>
#include <math/color.h>
#include <util/str.h>

#include <stdint.h>

namespace drv3d_gl3
{
// --- 1. The description ------------------------------------------------------------

struct TexDesc
{
  // Sampler groups of set(mask).
  enum : uint32_t
  {
    SET_WRAP_S = 0x001,
    SET_WRAP_T = 0x002,
    SET_MAG = 0x004,
    SET_MIN = 0x008,
    SET_MAX_LEVEL = 0x010,
    SET_COMPARE = 0x020,
    SET_ANISO = 0x040,
    SET_WRAP_R = 0x080,
    SET_BORDER = 0x100,
    SET_BASE_LEVEL = 0x200,
    SET_ALL = 0xFFFF,
  };

  uint32_t target;
  uint32_t glTex;
  uint32_t mipmap : 4, filter : 4, isRT : 1, isDepth : 1, hasStencil : 1, : 1, applyAll : 1, hasData : 1, baseLevel : 4,
      maxLevel : 4;
  uint16_t addrU, addrV, addrW;
  uint16_t magFilter, minFilter;
  E3DCOLOR borderColor;
  uint32_t fmt;
  uint16_t wd, ht;
  uint32_t cflg;
  uint8_t anisotropy;
  uint8_t levels;
  uint8_t depth;

  void set(uint32_t mask);
  void set_filt();
  // False (with a driver error) for a code outside 1..5.
  static bool get_addr(int code, uint16_t &out);
  bool set_addruv(int u, int v);
  void set_miplevel(int minlevel, int maxlevel);
  uint32_t get_size(int first) const;
  void generateMipmaps();
  // The internal format storage and uploads use (sRGB when asked and on).
  GLenum internalFormat() const;
  bool isCompareFormat() const { return (cflg & 0xFE000000u) == 0x24000000u; }
  bool isVolume() const { return target == GL_TEXTURE_3D; }
};

void setHasData(TexDesc &desc);
// Binds on the calling context's active unit and keeps its unit record honest.
void bind_and_markla(GLenum target, GLuint name);
// Creation flags to a pixel format, 0 (logged) for an unsupported code.
uint32_t texfmt_to_pixfmt(uint32_t cflg);
bool is_depth_pixfmt(uint32_t fmt);
bool pixfmt_has_stencil(uint32_t fmt);
// Bytes of level `level` of one face or slice.
uint32_t level_size(uint32_t fmt, int w, int h);

// --- 2. The driver part --------------------------------------------------------------

class BaseTex
{
public:
  virtual BaseTexture *as_basetex() = 0;

  TexDesc desc;
  BaseTex *next, *prev; // next: the older neighbour on tex_list, prev the newer
  char statName[128];
  int32_t lockLevel;
  uint32_t lockFlags;
  struct
  {
    void *ptr;
    uint64_t size;
  } lockData, sysmemCopy;
  // The paired base texture, null for none, or PAIRED_MISSING when a base is
  // required but was not given.
  BaseTex *pairedTex;
  TexQualityAndUsageControl quality;

  BaseTex();
  void setStatName(const char *name);
  void releaseTex(bool = false);
  // The destructor's part: unlinks the texture from stages, targets and the list.
  void unlinkTexture();
  void freeBaseData();

  int kind() const { return kindCode; }
  int ressizeAll() const { return (int)(desc.get_size(0) * (kindCode == RES3D_CUBETEX ? 6 : 1)); }
  int qualityDataSzKB(int q) const;
  void setReqQualityLevel(int q);
  // Keeps a one-level DDSx of level 0 (header and data) in sysmemCopy.
  void storeTexSysmemCopy(const ddsx::Header &hdr, const void *data);

protected:
  int kindCode = RES3D_TEX;
};

// The marker of a paired base that is required but missing: not a texture.
inline BaseTex *const PAIRED_MISSING = reinterpret_cast<BaseTex *>(uintptr_t(1));
inline bool is_paired_missing(const BaseTex *p)
{
  return p && reinterpret_cast<uintptr_t>(p) < 256;
}

// The head of the list of live textures (the newest) and its lock.
extern BaseTex *tex_list;
extern WinCritSec *tex_list_cs;

// --- 3. The four kinds ---------------------------------------------------------------

// The operations every kind shares.
template<typename Iface, int KIND> class TexImpl : public Iface, public BaseTex
{
public:
  TexImpl() { kindCode = KIND; }
  BaseTexture *as_basetex() override { return this; }
  void destroy() override;
  int restype() const override { return KIND; }
  int ressize() const override { return ressizeAll(); }
  int level_count() override { return desc.levels; }
  bool texaddr(int addr) override;
  bool texaddru(int addr) override;
  bool texaddrv(int addr) override;
  bool texbordercolor(E3DCOLOR c) override;
  bool texfilter(int filter) override;
  bool texmipmap(int mip) override;
  bool texlod(float) override { return false; }
  bool texmiplevel(int minlevel, int maxlevel) override;
  bool setAnisotropy(int level) override;
  void setTexId(int id) override { quality.setTexId(id); }
  int getTexId() override { return quality.getTexId(); }
  void setReqQualityLevel(int q) override { BaseTex::setReqQualityLevel(q); }
  int getReqQualityLevel() const override { return quality.getReqQualityLevel(); }
  int getCurQualityLevel() const override { return quality.getCurQualityLevel(); }
  int getQualityLevelDataSzKB(int q) override { return qualityDataSzKB(q); }
  int getLFU() override { return (int)quality.lastFrameUsed; }
  bool preload() override { return true; }

protected:
  bool filterOrMip(unsigned code, bool is_filter);
  bool addrW(int addr);
};

class Tex final : public TexImpl<Texture, RES3D_TEX>
{
public:
  GLuint pbo = 0;
  GLenum pboUsage = 0;
  GLsync pboFence = nullptr;
  void *delayedPBOData = nullptr;
  uint32_t copyMethod = 0x11; // image copy and blit both still to be tried
  GLuint copyFbo[2] = {0, 0};
  uint32_t pboSize = 0; // bytes of the copy buffer (GL_STREAM_COPY)

  ~Tex() override;
  bool generateMips() override;
  bool update(BaseTexture *src) override;
  bool updateSubRegion(BaseTexture *src, int src_level, int src_x, int src_y, int src_z, int src_w, int src_h, int src_d,
                       int dst_level, int dst_x, int dst_y, int dst_z) override;
  bool load_dds_img(void *, int, int, int) override { return false; }
  bool loadDdsx(IGenLoad &crd, int, int) override;
  bool lockimg(void **data, int &stride, int level, unsigned flags) override;
  bool unlockimg() override;
  bool addDirtyRect(const RectInt &) override { return true; }
  bool getinfo(TextureInfo &info, int level) override;
};

class CubeTex final : public TexImpl<CubeTexture, RES3D_CUBETEX>
{
public:
  ~CubeTex() override { unlinkTexture(), freeBaseData(); }
  bool generateMips() override;
  bool update(BaseTexture *) override { return true; }
  bool updateSubRegion(BaseTexture *, int, int, int, int, int, int, int, int, int, int, int) override { return true; }
  bool getinfo(CubeTextureInfo &info, int level) override;
  bool lockimg(void **data, int &stride, int face, int level, unsigned flags) override;
  bool unlockimg() override;
};

class VolTex final : public TexImpl<VolTexture, RES3D_VOLTEX>
{
public:
  ~VolTex() override { unlinkTexture(), freeBaseData(); }
  bool generateMips() override { return false; }
  bool update(BaseTexture *) override { return false; }
  bool updateSubRegion(BaseTexture *, int, int, int, int, int, int, int, int, int, int, int) override { return false; }
  bool texaddrw(int addr) override { return addrW(addr); }
  bool getinfo(VolTextureInfo &info, int level) override;
  bool lockbox(void **data, int &row_pitch, int &slice_pitch, int level, unsigned flags) override;
  bool unlockbox() override;
};

class ArrTex final : public TexImpl<ArrayTexture, RES3D_ARRTEX>
{
public:
  // Per level: the staging of its slices until all have arrived, and which did.
  struct SliceAssembly
  {
    void *data;
    int slicesLoaded;
    uint64_t sliceMask[4]; // up to 256 slices
  };
  SliceAssembly *sliceAssembly = nullptr;
  int sliceAssemblyCount = 0;

  ~ArrTex() override;
  bool generateMips() override;
  bool update(BaseTexture *) override { return false; }
  bool updateSubRegion(BaseTexture *, int, int, int, int, int, int, int, int, int, int, int) override { return false; }
  bool getinfo(VolTextureInfo &info, int level) override;
  bool loadDDSxToSlice(int slice, const ddsx::Header &hdr, IGenLoad &crd, int quality_id) override;
  bool texaddrw(int addr) override { return addrW(addr); }
};

// The driver part of a texture of one of the four kinds; null for null.
BaseTex *get_base_tex(const BaseTexture *t);

// DDSx level data into a texture: n levels from file level s, mapped onto
// the texture's levels (2D and cube, volume). False, with a driver error,
// when the data does not fit the texture or cannot be read.
bool loadDdsxInternal2D(const ddsx::Header &hdr, IGenLoad &crd, int n, int s, BaseTex *tex, int quality_id);
bool loadVolTexData(const ddsx::Header &hdr, IGenLoad &crd, int n, int s, BaseTex *tex);

// --- 4. Creation, stages, the layer ----------------------------------------------------

int autoMipLevelsCount(int w, int h, int m);
bool init_tex_desc(GLenum target, TexDesc &desc, int &w, int &h, unsigned &flg, int levels);
// Gives a 2D or cube texture storage without data; the texture must be bound.
void allocate_tex_space(TexDesc &desc, bool immutable_allowed, const char *name);

// Per-context record of what each texture unit has bound.
struct TexUnitState
{
  enum
  {
    MAX_UNITS = 32,
  };
  uint32_t target[MAX_UNITS];
  uint32_t name[MAX_UNITS];
  uint32_t bindedMask;
  uint32_t dirtyMask;
  uint32_t activeUnit;

  void reset();
};
extern TexUnitState texUnits[MAX_CONTEXTS];
// The texture each stage asks for, shared by all contexts.
extern BaseTexture *stageTex[TexUnitState::MAX_UNITS];

// Binds the dirty stages of the calling context; false on a GL error.
bool texvalid();
void texstate_markLastFrameUsed();
String get_attachment_desc(GLenum kind, GLuint name);

// Image and block copy states of the copy paths (1: to try, 3: not available).
extern int ext_compressed_copy_image_state, core_compressed_copy_image_state;

// Render-target and framebuffer hooks of texture destruction and creation.
void remove_texture_from_rt(BaseTexture *tex);
void remove_tex_from_fbo(GLuint tex);
// The framebuffer the calling context last bound through the cache (0 the default one).
GLuint current_bound_fbo();
// Grows the common depth buffer to cover w x h; true when the size had to change.
bool align_tex_zbuf_size(int &w, int &h, bool flag);
} // namespace drv3d_gl3
