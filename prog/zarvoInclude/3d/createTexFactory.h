// Textures from files: create-texture factories turn a file name into a
// texture object, and create_texture asks them in registration order. The
// DDSx factory reads ".ddsx", ".dds" holding DDSx data and atlas files
// ".ta.bin"; the loadable-image factory reads whatever the image loaders
// read. Also here: the sampler state a name's metadata asks for, the reload
// callbacks that restore a texture from its file, and the start-up sets.
//
// Factories are registered at start-up, before textures are made; the table
// has no lock.
#pragma once

#include <3d/textureId.h>

class BaseTexture;
class IGenLoad;
struct TextureMetaData;

class ICreateTexFactory
{
public:
  // fname: the base name (metadata stripped); fext: its extension from the
  // last '.', or null. Null when this factory does not handle the file.
  virtual BaseTexture *createTex(const char *fname, int flags, int levels, const char *fext, const TextureMetaData &tmd) = 0;

protected:
  ~ICreateTexFactory() = default;
};

// fext null: the extension of the base name. A name whose base is longer
// than 515 characters is refused with an error line.
BaseTexture *create_texture(const char *fname, int flags, int levels, bool fatal_on_error, const char *fext = nullptr);
void add_create_tex_factory(ICreateTexFactory *f);
void del_create_tex_factory(ICreateTexFactory *f);

void register_dds_tex_create_factory();
void register_loadable_tex_create_factory();

// The file texture factory as the registry's default, then the DDSx factory;
// the tool set adds the image loaders (JPEG, TGA, PSD, no extension) and the
// loadable-image factory. Both may be called, in either order, any number of times.
void register_common_game_tex_factories();
void register_common_tool_tex_factories();
// check_cpuid: in startup/kernelInit.h, defined there.

// Offer the texture a callback that reloads it from the file (the DDSx data
// at byte `ofs`, paired with base_tid when that is not BAD_TEXTUREID).
void set_ddsx_reloadable_callback(BaseTexture *tex, const char *fname, int ofs, TEXTUREID base_tid);
void set_img_reloadable_callback(BaseTexture *tex, const char *fname, const char *fext);

// Addressing (when force_addr or the metadata's override flag asks),
// anisotropy, border colour, LOD bias and filters from the metadata.
void apply_gen_tex_props(BaseTexture *tex, const TextureMetaData &tmd, bool force_addr);

namespace ddstexture
{
enum Quality
{
  QUALITY_HIGH,
  QUALITY_MEDIUM,
  QUALITY_LOW,
};
struct Header;
// A DDSx texture from the stream; size <= 0 means a 32-bit size word comes first.
BaseTexture *load(IGenLoad &crd, int size, Quality q, int flags, int levels, bool, bool, const Header *hdr, const char *name);
} // namespace ddstexture
