// TextureMetaData: the sampling and loading options a texture name carries
// after '?' ("tex/a.dds?AcFpNi4"), their settings-block form and their driver
// constants. Every producer and consumer of texture names shares this grammar.
#pragma once

#include <stdint.h>

class String;
class DataBlock;

struct TextureMetaData
{
  enum
  {
    ADDR_WRAP,
    ADDR_MIRROR,
    ADDR_CLAMP,
    ADDR_BORDER,
    ADDR_MIRRORONCE,
  };
  enum
  {
    FILT_DEFAULT,
    FILT_SMOOTH,
    FILT_BEST,
    FILT_NONE,
    FILT_POINT,
    FILT_LINEAR,
  };
  enum
  {
    AFUNC_MIN,
    AFUNC_MUL,
    AFUNC_DIV,
    AFUNC_ABS,
  };
  enum
  {
    FLG_NONPOW2 = 0x1,
    FLG_OPTIMIZE = 0x2,
    FLG_PACK = 0x4,
    FLG_OVERRIDE = 0x8,
  };

  // The first 16 bytes: everything but the base texture's name.
  uint32_t addrU : 4, addrV : 4, addrW : 4, hqMip : 4, mqMip : 4, lqMip : 4, aniFunc : 8;
  uint16_t anisotropy;
  uint16_t flags;
  uint32_t borderColor;
  int16_t lodBias; // thousandths
  uint16_t texFilterMode : 4, mipFilterMode : 4, stubTexIdx : 4, _resv : 4;
  char *baseTexName = nullptr; // owned (strmem), null for none

  TextureMetaData() { defaults(); }
  TextureMetaData(const TextureMetaData &) = delete;
  TextureMetaData &operator=(const TextureMetaData &) = delete;
  ~TextureMetaData();

  // Resets every field to its default and frees the base texture's name.
  void defaults();
  bool isValid() const;
  // The 16 bytes of fields equal the defaults (the base texture is not compared).
  bool isDefault() const;

  // Parses the suffix of `name` and returns its base name (`name` itself when
  // it has no '?'), or null when the suffix is invalid. Without `out` the text
  // lives in storage of the calling thread until its next call.
  const char *decode(const char *name, String *out = nullptr);
  // Parses the codes after the first '?' of `str`; false (and a log line) on
  // an invalid suffix, with the fields parsed so far kept.
  bool decodeData(const char *str, bool keep_base_tex);
  // `name` with this metadata as suffix (`name` itself for defaults), or null
  // when the metadata is invalid.
  const char *encode(const char *name, String *out = nullptr) const;
  // Points at the base texture's name inside `name` (after its S code), or null.
  static const char *decodeBaseTexName(const char *name);
  static const char *decodeFileName(const char *name, String *out = nullptr);

  void read(const DataBlock &blk, const char *name);
  void write(DataBlock &blk) const;

  static int d3dTexAddr(unsigned mode);
  int d3dTexAddrU() const { return d3dTexAddr(addrU); }
  int d3dTexAddrV() const { return d3dTexAddr(addrV); }
  int d3dTexAddrW() const { return d3dTexAddr(addrW); }
  int d3dTexFilter() const;
  int d3dMipFilter() const;
  // The anisotropy level of the setting `s` after this metadata's function.
  int calcAnisotropy(int s) const;
};
