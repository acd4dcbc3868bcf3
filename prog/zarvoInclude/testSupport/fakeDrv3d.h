// A recording stand-in for the 3D driver, for the tests of the code above
// the driver (lib3d, shaders), which link it in place of the real driver.
// It provides the texture calls declared here and the device calls of
// 3d/drv3d.h that those modules use (errors, driver commands, shaders and
// programs, constants, vertex declarations, buffers). Textures and buffers
// live in memory (every texture format stored as 4 bytes a pixel); every
// call is recorded in order as one line of text, a resource named by its
// creation name ("#<n>" without one), new ids after " -> ":
//   create_tex(img 2x2, 0, 0, 0x0, 1, tex/a) -> tex/a
//   tex/a.texaddru(3)
//   settex(0, tex/a)
//   create_vdecl(20000000 40020000 ffffffff) -> 0
// fail_next makes the next call of one name fail ("... -> fail").
#pragma once

#include <3d/baseTexture.h>
#include <3d/texImage32.h>

#include <stdint.h>
#include <string>
#include <vector>

namespace fake_d3d
{
// The calls recorded since the last reset.
std::vector<std::string> calls();
// Forgets the recorded calls and a pending failure; live textures stay.
void reset();
// The next call named `call` ("create_tex", "lockimg", "create_vdecl", ...)
// fails; d3d::get_last_error then reads "fake failure of <call>".
void fail_next(const char *call);
// Textures made and not yet destroyed.
int live_textures();

// What a fake texture holds, for tests that look past the calls.
struct TexState
{
  int w, h, levels;
  unsigned flags;
  int addrU, addrV, addrW, filter, mipmap, anisotropy, minLevel, maxLevel;
  float lod;
  E3DCOLOR border;
  TEXTUREID texId;
  int reqQL;
};
// Null for anything that is not a fake texture.
const TexState *state(BaseTexture *tex);
// The pixels of one level (4 bytes a pixel, rows without padding).
std::vector<uint8_t> level_data(BaseTexture *tex, int level);

// A texture paired with a base texture, as a difference texture of a DDSx
// pack is; update_paired_basetex then works on it.
BaseTexture *create_paired_tex(int w, int h, int levels, const char *name, BaseTexture *base);
// Gives a texture the system-memory copy that sysmem_copy answers.
void set_sysmem_copy(BaseTexture *tex, const void *data, int size);
std::vector<uint8_t> sysmem_copy(BaseTexture *tex);
} // namespace fake_d3d

namespace d3d
{
// With an image and w = h = 0 the size is the image's and its pixels fill
// level 0; levels 0 means the whole chain.
BaseTexture *create_tex(TexImage32 *img, int w, int h, int flg, int levels, const char *name);
bool settex(int stage, BaseTexture *tex);
// Stage 1 pixel, 2 vertex; any other stage fails.
bool set_tex(unsigned shader_stage, unsigned slot, BaseTexture *tex, bool use_sampler);
// Not supported: false.
bool set_rwtex(unsigned shader_stage, unsigned slot, BaseTexture *tex, unsigned face, unsigned mip_level);
// Null for none; a value from 1 to 255 marks a base that was taken away.
BaseTexture *get_paired_basetex(BaseTexture *tex);
// No effect on a texture made without a base.
void update_paired_basetex(BaseTexture *tex, BaseTexture *base);
} // namespace d3d
