// The renderer-neutral texture interfaces: BaseTexture and its four kinds
// (Texture, CubeTexture, VolTexture, ArrayTexture), their information records
// and the codes their setters take. Textures are made by the d3d::create_*
// functions and deleted with destroy(); the slot order of the virtual
// operations is part of the interface.
#pragma once

#include <3d/d3dResource.h>
#include <3d/textureId.h>
#include <math/color.h>

#include <stdint.h>

class IGenLoad;
struct RectInt;
namespace ddsx
{
struct Header;
}

// Creation flags; the top 8 bits carry the format code, already shifted
// (one enumeration, so that flags and formats combine without casts).
enum : uint32_t
{
  TEXCF_RTARGET = 0x00000001,
  TEXCF_TYPEMASK = 0x00000001,
  TEXCF_CPU_UPDATED = 0x00000100,
  TEXCF_MATCH_ZBUF = 0x00001000,
  TEXCF_AUTOGENMIPMAP = 0x00004000,
  TEXCF_SRGB_TARGET = 0x00200000,
  TEXCF_SRGB_SAMPLED = 0x00400000,
  TEXFMT_MASK = 0xFF000000u,

  TEXFMT_A8R8G8B8 = 0x00000000u,
  TEXFMT_A2R10G10B10 = 0x01000000u,
  TEXFMT_A2B10G10R10 = 0x02000000u,
  TEXFMT_A16B16G16R16 = 0x03000000u,
  TEXFMT_A16B16G16R16F = 0x04000000u,
  TEXFMT_A32B32G32R32F = 0x05000000u,
  TEXFMT_G16R16 = 0x06000000u,
  TEXFMT_G16R16F = 0x07000000u,
  TEXFMT_G32R32F = 0x08000000u,
  TEXFMT_R16F = 0x09000000u,
  TEXFMT_R32F = 0x0A000000u,
  TEXFMT_DXT1 = 0x0B000000u,
  TEXFMT_DXT3 = 0x0C000000u,
  TEXFMT_DXT5 = 0x0D000000u,
  TEXFMT_V16U16 = 0x0F000000u,
  TEXFMT_L16 = 0x10000000u,
  TEXFMT_A8 = 0x11000000u,
  TEXFMT_L8 = 0x12000000u,
  TEXFMT_A1R5G5B5 = 0x13000000u,
  TEXFMT_A4R4G4B4 = 0x14000000u,
  TEXFMT_R5G6B5 = 0x15000000u,
  TEXFMT_A8L8 = 0x16000000u,
  TEXFMT_A16B16G16R16S = 0x17000000u,
  TEXFMT_A16B16G16R16UI = 0x18000000u,
  TEXFMT_A32B32G32R32UI = 0x19000000u,
  TEXFMT_ATI1N = 0x1A000000u,
  TEXFMT_ATI2N = 0x1B000000u,
  TEXFMT_R11G11B10F = 0x1E000000u,
  TEXFMT_G8R8 = 0x1F000000u,
  TEXFMT_DEPTH24 = 0x22000000u,
  TEXFMT_DEPTH16 = 0x23000000u,
  TEXFMT_DEPTH16_CMP = 0x24000000u, // sampled with depth comparison
  TEXFMT_DEPTH24_CMP = 0x25000000u,
  TEXFMT_DEPTH32 = 0x26000000u,
  TEXFMT_DEPTH32_S8 = 0x27000000u,
};

// Address modes.
enum
{
  TEXADDR_WRAP = 1,
  TEXADDR_MIRROR = 2,
  TEXADDR_CLAMP = 3,
  TEXADDR_BORDER = 4,
  TEXADDR_MIRRORONCE = 5,
};

// Filter codes: 0 and 2 linear, 1 point, 3 leaves the filters as they are.
enum
{
  TEXFILTER_DEFAULT = 0,
  TEXFILTER_POINT = 1,
  TEXFILTER_LINEAR = 2,
  TEXFILTER_NONE = 3,
};

// Mip codes: 0 and 3 linear between levels, 1 no levels, 2 nearest level.
enum
{
  TEXMIPMAP_DEFAULT = 0,
  TEXMIPMAP_NONE = 1,
  TEXMIPMAP_POINT = 2,
  TEXMIPMAP_LINEAR = 3,
};

// Texture lock flags; the last two are set by the driver itself.
enum
{
  LOCK_READ = 0x1,
  LOCK_WRITE = 0x2,
  LOCK_WHOLE_CHAIN_UPLOAD = 0x10,
  LOCK_KEEP_CHAIN = 0x40,
  LOCK_CHAIN_NO_READ = 0x80,
  LOCK_NO_WAIT = 0x800,
  LOCK_READBACK_PENDING = 0x100000,
  LOCK_READBACK_MAPPED = 0x200000,
};

struct TextureInfo
{
  uint16_t w, h;
  uint32_t cflg;
};

struct CubeTextureInfo
{
  int32_t size;
  uint32_t cflg;
};

struct VolTextureInfo
{
  int32_t w, h, d;
  uint32_t cflg;
};

class BaseTexture : public D3dResource
{
public:
  // Restores a texture's contents after the device lost them.
  struct IReloadData
  {
    virtual ~IReloadData() = default;
    virtual void reloadTexture(BaseTexture *tex) = 0;
    virtual void destroy() = 0;
  };

  // No texture of this system takes a reload callback: the caller keeps it.
  virtual bool setReloadCallback(IReloadData *) { return false; }
  virtual bool generateMips() = 0;
  virtual bool update(BaseTexture *src) = 0;
  virtual bool updateSubRegion(BaseTexture *src, int src_level, int src_x, int src_y, int src_z, int src_w, int src_h, int src_d,
                               int dst_level, int dst_x, int dst_y, int dst_z) = 0;
  virtual int level_count() = 0;
  virtual bool texaddr(int addr) = 0;
  virtual bool texaddru(int addr) = 0;
  virtual bool texaddrv(int addr) = 0;
  virtual bool texbordercolor(E3DCOLOR c) = 0;
  virtual bool texfilter(int filter) = 0;
  virtual bool texmipmap(int mip) = 0;
  virtual bool texlod(float lod) = 0;
  virtual bool texmiplevel(int minlevel, int maxlevel) = 0;
  virtual bool setAnisotropy(int level) = 0;
  virtual void setTexId(int id) = 0;
  virtual int getTexId() = 0;
  // A texture without quality slots of its own stays at level 1.
  virtual void setReqQualityLevel(int) {}
  virtual int getReqQualityLevel() const { return 1; }
  virtual int getCurQualityLevel() const { return 1; }
  // The whole texture in KB of 4096-byte pages, whatever the level.
  virtual int getQualityLevelDataSzKB(int) { return (int)(((unsigned)ressize() + 4095) / 4096 * 4); }
  // The frame in which the texture was last used.
  virtual int getLFU() { return 0; }
};

class Texture : public BaseTexture
{
public:
  virtual bool load_dds_img(void *data, int size, int a, int b) = 0;
  virtual bool loadDdsx(IGenLoad &crd, int a, int b) = 0;
  virtual bool lockimg(void **data, int &stride, int level, unsigned flags) = 0;
  virtual bool unlockimg() = 0;
  virtual bool addDirtyRect(const RectInt &rect) = 0;
  virtual bool getinfo(TextureInfo &info, int level = 0) = 0;
  virtual bool preload() = 0;
};

class CubeTexture : public BaseTexture
{
public:
  virtual bool getinfo(CubeTextureInfo &info, int level = 0) = 0;
  virtual bool lockimg(void **data, int &stride, int face, int level, unsigned flags) = 0;
  virtual bool unlockimg() = 0;
  virtual bool preload() = 0;
};

class VolTexture : public BaseTexture
{
public:
  virtual bool texaddrw(int addr) = 0;
  virtual bool getinfo(VolTextureInfo &info, int level = 0) = 0;
  virtual bool lockbox(void **data, int &row_pitch, int &slice_pitch, int level, unsigned flags) = 0;
  virtual bool unlockbox() = 0;
  virtual bool preload() = 0;
};

class ArrayTexture : public BaseTexture
{
public:
  virtual bool getinfo(VolTextureInfo &info, int level = 0) = 0;
  // quality_id: the texture quality of the load (0 high .. 3 ultralow).
  virtual bool loadDDSxToSlice(int slice, const ddsx::Header &hdr, IGenLoad &crd, int quality_id) = 0;
  virtual bool preload() = 0;
  virtual bool texaddrw(int addr) = 0;
};
