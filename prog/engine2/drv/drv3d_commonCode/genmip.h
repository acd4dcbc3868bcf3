// CPU mip-chain generation for DDSx textures that store only level 0 (or
// level 0 as a difference against a paired base texture): rebuild level 0,
// decode it, halve it level by level and, for DXT formats, encode every level
// again, all in one working block reserved at start-up.
//
// Callers hold the working block's lock (genmip_lock) for the whole chain.
#pragma once

#include <image/imageFunctions.h>

#include <stdint.h>

class Texture;
class IGenLoad;
namespace ddsx
{
struct Header;
}

// Reserves the working block for textures up to max_size on a side (0 releases it).
void d3d_genmip_reserve(int max_size);
// The working block, null when none is reserved.
void *genmip_commit_phys_mem();
uint64_t genmip_mem_size();
// Gives the block's pages back to the system (after every chain).
void genmip_release_pages();
// The lock of the working block; false (nothing locked) when no block exists.
bool genmip_lock();
void genmip_unlock();

// The larger side of level 0 above which a generated chain's staging memory
// is not kept after its upload.
extern int max_keep_systexture_size;

struct BoxFilter
{
};

struct KaiserFilter
{
  float alpha = 4.f, stretch = 1.f;
  float kernel[imagefunctions::KAISER_KERNEL_SIZE];
  void *scratch = nullptr;
};

// Writes texture levels d .. d + n - 1 from file level s. `base` is the level
// 0 of the paired base (its system-memory copy without the header, of
// base_size bytes) or null.
template<class Filter>
bool create_dxt_mip_chain(Texture *tex, const void *base, uint32_t base_size, uint32_t base_fmt, const ddsx::Header &hdr,
                          IGenLoad &crd, uint32_t fmt, int s, int d, int n, int quality, Filter &filter, bool);
template<class Filter>
bool create_rgba8_mip_chain(Texture *tex, const ddsx::Header &hdr, IGenLoad &crd, int s, int d, int n, Filter &filter, bool);
