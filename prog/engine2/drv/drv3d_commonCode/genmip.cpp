// CPU mip chains in one anonymous mapping reserved at start-up.
//
// A DXT chain lays the block out as: compressed level 0 (round4K(w*h)), a
// row-of-blocks buffer (round4K(16*w)) only when the image is decoded at
// half size, then the RGBA image. The Kaiser filter's scratch is the start of
// the block, where the compressed level 0 lay. An RGBA chain keeps the image
// at the start and the scratch after it. Every size is checked in 64 bits
// before the first byte is read, and the pages go back to the system after
// each chain, so memory is only committed while a chain runs.
#include "genmip.h"

#include "gl/glErrors.h"
#include "gl/glTex.h"

#include <3d/baseTexture.h>
#include <3d/ddsxTex.h>
#include <image/dxtDecompress.h>
#include <image/manualDxt.h>
#include <ioSys/genIo.h>
#include <kernel/fatal.h>
#include <kernel/log.h>
#include <memory/memAlloc.h>
#include <osApiWrappers/critSec.h>
#include <texUtils.h>

#include <string.h>
#include <sys/mman.h>

// Builds the lower mip levels of a texture from the level 0 in its stream and uploads them through
// lockimg and unlockimg. A chain checks its layout against the reserved size, puts level 0 into
// the block and then halves one image in place, so each level is made from the one before it. Work
// that depends on the filter goes through overloads of halve, the parameter readers and
// set_scratch. The block is one global shared by all chains, so d3d_genmip_reserve has to come
// first and a caller holds genmip_lock until its chain returns.
int max_keep_systexture_size = 1024;

namespace
{
void *genmip_mem = nullptr;
uint64_t genmip_memsz = 0;
WinCritSec *genmip_cs = nullptr;

// Rounds up to a multiple of 4096: 1 gives 8192 / 2 = 4096, 4097 gives 8192, and 0 stays 0, which
// d3d_genmip_reserve relies on to detect an empty retry.
uint64_t round4k(uint64_t v)
{
  return (v + 4095) & ~uint64_t(4095);
}

// Takes 24 bytes per pixel of a size x size square, so 1024 reserves 8 MiB + 16 MiB = 24 MiB. The
// product is widened to 64 bits before it is formed.
uint64_t reserve_size(int size)
{
  const uint64_t s = (uint64_t)size * (uint64_t)size;
  return round4k(s * 8) + round4k(s * 16);
}

// Frees the block's pages on every way out of a chain.
struct PagesBack
{
  ~PagesBack() { genmip_release_pages(); }
};

// The last level written decides what happens to the staging memory of the chain. With the limit
// at 1024, a 2048 x 512 texture uses the whole-chain upload flag and a 1024 x 1024 one keeps its
// chain.
unsigned lock_flags(const ddsx::Header &hdr, bool last)
{
  if (!last) return LOCK_CHAIN_NO_READ | LOCK_WRITE;
  const int side = hdr.w > hdr.h ? hdr.w : hdr.h;
  return side > max_keep_systexture_size ? LOCK_WHOLE_CHAIN_UPLOAD | LOCK_WRITE : LOCK_KEEP_CHAIN | LOCK_WRITE;
}

// One halving step of a w x h image in place; w and h become the new sizes.
void halve(BoxFilter &, unsigned char *img, int &w, int &h)
{
  // When one side is already 1, its half is 0 and nw + nh is the length of the remaining row or
  // column: 8 x 1 gives 4 + 0 = 4 pixels. At 1 x 1 the count is 0 and the image stays as it is.
  const int nw = w >> 1, nh = h >> 1;
  if (nw == 0 || nh == 0)
    imagefunctions::downsample2x_simdu(img, img, nw + nh);
  else if (nw == 1)
    imagefunctions::downsample4x_simdu(img, img, 1, nh);
  else
    imagefunctions::downsample4x_simda(img, img, nw, nh);
  w = nw ? nw : 1, h = nh ? nh : 1;
}

// The Kaiser kernel is used only while a side of the result exceeds 8; smaller results take the
// plain 2 x 2 reduction. So 32 x 32 to 16 x 16 is filtered with the kernel, and 16 x 16 to 8 x 8
// is not. The scratch pointer must be set before the first call.
void halve(KaiserFilter &f, unsigned char *img, int &w, int &h)
{
  const int nw = w >> 1, nh = h >> 1;
  if (nw == 0 || nh == 0)
    imagefunctions::downsample2x_simdu(img, img, nw + nh);
  else if (nw > 8 || nh > 8)
    imagefunctions::kaiser_downsample(nw, nh, img, img, f.kernel, f.scratch);
  else
    imagefunctions::downsample4x_simdu(img, img, nw, nh);
  w = nw ? nw : 1, h = nh ? nh : 1;
}

// The word is read only to move the stream past it.
void read_params(BoxFilter &, IGenLoad &crd)
{
  crd.readInt();
}

// Skips the same word, then takes alpha and stretch from the stream in that order, replacing the
// filter's defaults. The kernel is prepared here, so this has to run before the first halving.
void read_params(KaiserFilter &f, IGenLoad &crd)
{
  crd.readInt();
  crd.readExact(f.alpha);
  crd.readExact(f.stretch);
  imagefunctions::prepare_kaiser_kernel(f.alpha, f.stretch, f.kernel);
}

// The paired form always stores the word and both parameters.
void read_paired_params(BoxFilter &, IGenLoad &crd)
{
  // Three 4-byte values: the word, alpha and stretch. Skipping all 12 bytes leaves the stream at
  // the count of unchanged blocks.
  float skip[3];
  crd.read(skip, sizeof(skip));
}

void read_paired_params(KaiserFilter &f, IGenLoad &crd)
{
  read_params(f, crd);
}

// Rows of level 0 to copy: pixel rows for uncompressed data, else block rows.
int level0_rows(const ddsx::Header &hdr)
{
  if (hdr.blockShift == 0) return hdr.h > 1 ? hdr.h : 1;
  if (hdr.flags & ddsx::Header::FLG_NONPACKED)
  {
    if (hdr.blockShift == 1 || hdr.blockShift == 2) return hdr.h < 5 ? 2 : (hdr.h + 3) / 4;
    if (hdr.blockShift == 6) return hdr.h / 8 > 1 ? hdr.h / 8 : 1;
    if (hdr.blockShift == 7) return hdr.h / 12 > 1 ? hdr.h / 12 : 1;
  }
  return hdr.h < 4 ? 1 : hdr.h / 4;
}

// Uploads level 0 exactly as stored, with no decoding or encoding. When the pitches differ, each
// row copies the smaller of the two, so neither row is overrun.
bool write_level0(Texture *tex, const ddsx::Header &hdr, const unsigned char *data, int level, bool last)
{
  void *p = nullptr;
  int pitch = 0;
  if (!tex->lockimg(&p, pitch, level, lock_flags(hdr, last)) || !p) return false;
  const int src_pitch = hdr.getSurfacePitch(0), rows = level0_rows(hdr);
  if (pitch == src_pitch)
    memcpy(p, data, (size_t)src_pitch * rows);
  else
  {
    const int n = pitch < src_pitch ? pitch : src_pitch;
    for (int r = 0; r < rows; r++) memcpy((char *)p + (size_t)r * pitch, data + (size_t)r * src_pitch, n);
  }
  return tex->unlockimg();
}

bool encode_level(Texture *tex, const ddsx::Header &hdr, int mode, unsigned char *img, int w, int h, int level, bool last,
                  int quality)
{
  void *p = nullptr;
  int pitch = 0;
  if (!tex->lockimg(&p, pitch, level, lock_flags(hdr, last)) || !p) return false;
  // Widths round up to whole blocks: 10 pixels make 3 blocks, a row of 24 bytes for DXT1 or 48 for
  // the other modes. A level 1 pixel wide still takes one block.
  ManualDXT(mode, (TexPixel32 *)img, w, h, (w + 3) / 4 * (mode == MODE_DXT1 ? 8 : 16), (char *)p, quality);
  return tex->unlockimg();
}

// Adds two 5:6:5 colours channel by channel, each sum wrapping within its own bits. For 0x001F +
// 0x0002 the low channel gives 33 & 31 = 1, so the result is 0x0001; a plain addition would give
// 0x0021 and carry into the middle channel.
uint16_t add565(uint16_t a, uint16_t d)
{
  return (uint16_t)(((a + d) & 0x1F) | ((((a >> 5) + (d >> 5)) & 0x3F) << 5) | ((((a >> 11) + (d >> 11)) & 0x1F) << 11));
}

// Assembles the value from single bytes, low byte first, so neither the alignment of p nor the
// byte order of the machine matters.
uint16_t get16(const unsigned char *p)
{
  return (uint16_t)(p[0] | p[1] << 8);
}

void put16(unsigned char *p, uint16_t v)
{
  p[0] = (unsigned char)v, p[1] = (unsigned char)(v >> 8);
}

// Rebuilds a paired level 0 in `out` from the base and the difference record.
template<class Filter>
bool rebuild_paired(unsigned char *out, const void *base, uint32_t base_size, uint32_t base_fmt, const ddsx::Header &hdr,
                    IGenLoad &crd, uint32_t fmt, Filter &filter)
{
  // The reads below must keep the stream's order: parameters, unchanged count, bitmap when
  // present, alpha records of all changed DXT5 blocks, then the colour records.
  read_paired_params(filter, crd);
  const uint32_t blocks = (uint32_t)(hdr.w / 4) * (uint32_t)(hdr.h / 4);
  const bool dxt5 = fmt == PIXFMT_DXT5, base5 = base_fmt == PIXFMT_DXT5;
  const uint32_t bsz = dxt5 ? 16 : 8, base_bsz = base5 ? 16 : 8;
  // Checked before the copy loop, which reads a full base block for each output block.
  if ((uint64_t)blocks * base_bsz > base_size)
    return DRV3D_ERROR("paired base holds %d bytes, %d blocks of %d bytes needed", (int)base_size, (int)blocks, (int)base_bsz);
  uint32_t unchanged = 0;
  crd.readExact(unchanged);
  if (unchanged > blocks) return DRV3D_ERROR("paired data: %d unchanged of %d blocks", (int)unchanged, (int)blocks);

  const unsigned char *b = (const unsigned char *)base;
  // Starts from a copy of the base converted to the target block size; the records are applied on
  // top of it afterwards.
  for (uint32_t i = 0; i < blocks; i++)
  {
    unsigned char *o = out + (size_t)i * bsz;
    const unsigned char *s = b + (size_t)i * base_bsz;
    if (dxt5 == base5)
      memcpy(o, s, bsz);
    else if (dxt5)
    {
      // Both alpha endpoints are 255 and all indices are 0, so every pixel decodes as opaque. A
      // DXT1 base has no separate alpha block to copy.
      static const unsigned char OPAQUE[8] = {255, 255, 0, 0, 0, 0, 0, 0};
      memcpy(o, OPAQUE, 8), memcpy(o + 8, s, 8);
    }
    else
      memcpy(o, s + 8, 8);
  }
  // With no changed block the stream holds neither a bitmap nor records, so reading on would
  // consume data that follows.
  if (unchanged == blocks) return true;

  struct Bitmap
  {
    uint32_t *words = nullptr;
    ~Bitmap()
    {
      if (words) tmpmem->free(words);
    }
  } bits;
  // No bitmap is stored when the unchanged count is 0; differs then reports true for each block.
  // Otherwise there is one bit per block in 32-bit words, so 100 blocks take 4 words.
  if (unchanged > 0)
  {
    const uint32_t n = (blocks + 31) / 32;
    bits.words = (uint32_t *)tmpmem->alloc(n * 4);
    crd.read(bits.words, (int)(n * 4));
  }
  // A set bit marks a changed block. Block 70 is looked up in word 2, bit 6.
  auto differs = [&](uint32_t i) { return !bits.words || (bits.words[i / 32] >> (i % 32) & 1); };
  unsigned char rec[8];
  if (dxt5)
    for (uint32_t i = 0; i < blocks; i++)
    {
      if (!differs(i)) continue;
      crd.read(rec, 8);
      unsigned char *a = out + (size_t)i * 16;
      if (base5)
      {
        // Against a DXT5 base the two endpoints are byte differences that wrap, so 250 + 10 gives
        // 4, and the index bytes are XORed. Against another base the record is the complete alpha
        // block and replaces the opaque one.
        a[0] = (unsigned char)(a[0] + rec[0]), a[1] = (unsigned char)(a[1] + rec[1]);
        for (int k = 2; k < 8; k++) a[k] ^= rec[k];
      }
      else
        memcpy(a, rec, 8);
    }
  for (uint32_t i = 0; i < blocks; i++)
  {
    if (!differs(i)) continue;
    crd.read(rec, 8);
    // In a DXT5 block the colour half follows 8 bytes of alpha. The two 5:6:5 endpoints are added
    // and the four index bytes XORed.
    unsigned char *c = out + (size_t)i * bsz + (dxt5 ? 8 : 0);
    put16(c, add565(get16(c), get16(rec)));
    put16(c + 2, add565(get16(c + 2), get16(rec + 2)));
    for (int k = 4; k < 8; k++) c[k] ^= rec[k];
  }
  return true;
}

// The box filter needs no scratch; the empty overload lets both chain templates make the same
// call.
void set_scratch(BoxFilter &, void *) {}
void set_scratch(KaiserFilter &f, void *p)
{
  f.scratch = p;
}
} // namespace

// --- the working block -----------------------------------------------------------

void d3d_genmip_reserve(int size)
{
  debug("d3d_genmip_reserve(%d)", size);
  if (genmip_mem)
  {
    debug("release(%p, %dK)", genmip_mem, (int)(genmip_memsz / 1024));
    munmap(genmip_mem, genmip_memsz);
    genmip_mem = nullptr, genmip_memsz = 0;
    if (size <= 0 && genmip_cs)
    {
      genmip_cs->~WinCritSec();
      midmem->free(genmip_cs);
      genmip_cs = nullptr;
    }
  }
  if (size <= 0) return;
  uint64_t sz = reserve_size(size);
  void *p = mmap(nullptr, sz, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED)
  {
    debug("not enough memory for gamma corrected textures of size = %d, try = %d", size, size / 2);
    // One retry at half the side needs about a quarter of the memory: 24 MiB for 1024 becomes 6
    // MiB for 512. A size of 1 halves to 0, and the empty request counts as a failure without
    // calling mmap.
    sz = reserve_size(size / 2);
    p = sz ? mmap(nullptr, sz, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) : MAP_FAILED;
    if (p == MAP_FAILED)
    {
      ZAR_FATAL("Not enough memory - needed %dK", (int)(sz / 1024));
      return;
    }
  }
  genmip_mem = p, genmip_memsz = sz;
  if (!genmip_cs) genmip_cs = new (midmem->alloc(sizeof(WinCritSec))) WinCritSec("genmip");
}

void *genmip_commit_phys_mem()
{
  ZAR_ASSERT(genmip_memsz);
  ZAR_ASSERT(genmip_mem);
  return genmip_mem;
}

uint64_t genmip_mem_size()
{
  return genmip_memsz;
}

// The address range stays mapped, so genmip_mem remains valid for the next chain. The contents are
// lost, so nothing in the block may be needed after this call.
void genmip_release_pages()
{
  if (genmip_mem) madvise(genmip_mem, genmip_memsz, MADV_DONTNEED);
}

// A caller that gets false holds nothing and must not call genmip_unlock.
bool genmip_lock()
{
  if (!genmip_mem || !genmip_cs)
  {
    ZAR_ASSERT_REPORT_(false, "genmip_mem", "d3d_genmip_reserve() not called");
    return false;
  }
  genmip_cs->lock();
  return true;
}

void genmip_unlock()
{
  if (genmip_cs) genmip_cs->unlock();
}

// --- chains -------------------------------------------------------------------------

template<class Filter>
bool create_dxt_mip_chain(Texture *tex, const void *base, uint32_t base_size, uint32_t base_fmt, const ddsx::Header &hdr,
                          IGenLoad &crd, uint32_t fmt, int s, int d, int n, int quality, Filter &filter, bool)
{
  ZAR_ASSERT_RETURN(tex, false);
  unsigned char *mem = (unsigned char *)genmip_commit_phys_mem();
  if (!mem) return false;
  // Declared before the first read so that early failures also return the pages.
  PagesBack pages_back;
  const int w = hdr.w, h = hdr.h;
  int mode;
  void (*decode)(const unsigned char *, int, int, int, unsigned char *);
  void (*decode_half)(const unsigned char *, int, int, int, unsigned char *, unsigned char *);
  switch (fmt)
  {
    case PIXFMT_DXT1:
      mode = MODE_DXT1, decode = decompress_dxt1a, decode_half = decompress_dxt1_downsample4x;
      break;
    case PIXFMT_DXT3:
      mode = MODE_DXT3, decode = decompress_dxt3, decode_half = decompress_dxt3_downsample4x;
      break;
    case PIXFMT_DXT5:
      mode = MODE_DXT5, decode = decompress_dxt5, decode_half = decompress_dxt5_downsample4x;
      break;
    default:
      ZAR_ASSERT_REPORT_(false, "0", nullptr);
      return false;
  }

  // The whole layout, before anything is read. The halving decoders take
  // whole rows of blocks only; a full decode writes whole blocks, so its
  // image has room for them and is packed to w x h afterwards.
  const uint64_t px = (uint64_t)w * (uint64_t)h;
  // Half-size decoding saves space: the image takes w * h bytes instead of four times that. With a
  // 24 MiB block, 2048 x 2048 needs exactly 24 MiB by this test and is decoded in full, while 2048
  // x 4096 is decoded at half size.
  const bool half = w > 4 && h > 4 && (w & 3) == 0 && (h & 3) == 0 && px * 6 > genmip_memsz;
  const int bw4 = (w + 3) & ~3, bh4 = (h + 3) & ~3;
  const uint64_t comp = round4k(px), row_buf = half ? round4k(16 * (uint64_t)w) : 0;
  const uint64_t img_ofs = comp + row_buf, img_bytes = half ? px : (uint64_t)bw4 * bh4 * 4;
  if ((uint64_t)hdr.getSurfaceSz(0) > comp || img_ofs + img_bytes > genmip_memsz)
    return DRV3D_ERROR("genmip_commit_phys_mem_char_dxt(%d, %dK) failed", (int)img_ofs,
                       (int)((img_ofs + img_bytes + 1023) / 1024));
  unsigned char *img = mem + img_ofs;
  // Only the pointer is stored here. The scratch overlaps the compressed data, so level 0 must be
  // copied, uploaded and decoded before the first call to halve.
  set_scratch(filter, mem);

  if (base)
  {
    if (!rebuild_paired(mem, base, base_size, base_fmt, hdr, crd, fmt, filter)) return false;
  }
  else
  {
    crd.read(mem, hdr.getSurfaceSz(0));
    read_params(filter, crd);
  }
  if (hdr.flags & ddsx::Header::FLG_HOLD_SYSMEM_COPY)
    if (drv3d_gl3::BaseTex *bt = drv3d_gl3::get_base_tex(tex)) bt->storeTexSysmemCopy(hdr, mem);

  bool ok = true;
  // File level 0 is uploaded in its stored form, which avoids a lossy second encoding.
  if (s == 0) ok = write_level0(tex, hdr, mem, d, n == 1);

  int iw = w, ih = h;
  if (ok && half)
  {
    ZAR_ASSERT_RETURN((uint64_t)w * h * 2 + (uint64_t)w * 16 <= genmip_memsz, false);
    // The result is already file level 1, so the loops below count one halving as done.
    decode_half(mem, w, h, w * 4, img, mem + comp);
    iw = w / 2, ih = h / 2;
  }
  else if (ok)
  {
    decode(mem, w, h, bw4 * 4, img);
    if (bw4 != w)
      for (int r = 1; r < h; r++) memmove(img + (size_t)r * w * 4, img + (size_t)r * bw4 * 4, (size_t)w * 4);
  }

  for (int i = half ? 1 : 0; ok && i < s; i++) halve(filter, img, iw, ih);
  if (ok && s >= 1) ok = encode_level(tex, hdr, mode, img, iw, ih, d, n == 1, quality);
  for (int j = 1; ok && j < n; j++)
  {
    // With s == 0 and a half-size decode, the image is already at level 1 when j is 1; another
    // halving would put level 2 there.
    if (!(j == 1 && half && s == 0)) halve(filter, img, iw, ih);
    ok = encode_level(tex, hdr, mode, img, iw, ih, d + j, j == n - 1, quality);
  }
  return ok;
}

template<class Filter>
bool create_rgba8_mip_chain(Texture *tex, const ddsx::Header &hdr, IGenLoad &crd, int s, int d, int n, Filter &filter, bool)
{
  ZAR_ASSERT_RETURN(tex, false);
  unsigned char *mem = (unsigned char *)genmip_commit_phys_mem();
  if (!mem) return false;
  PagesBack pages_back;
  const uint64_t img_bytes = (uint64_t)hdr.w * hdr.h * 4;
  const uint64_t scratch = round4k(img_bytes);
  // The Kaiser scratch: a row, or a strip of up to 16 columns.
  const uint64_t scratch_need = 4 * (uint64_t)(hdr.w > 16 * hdr.h ? hdr.w : 16 * hdr.h);
  if ((uint64_t)hdr.getSurfaceSz(0) > img_bytes || scratch + scratch_need > genmip_memsz)
    return DRV3D_ERROR("genmip_commit_phys_mem_char_rgba(%d, %dK) failed", (int)scratch,
                       (int)((scratch + scratch_need + 1023) / 1024));
  set_scratch(filter, mem + scratch);
  crd.read(mem, hdr.getSurfaceSz(0));
  read_params(filter, crd);

  int iw = hdr.w ? hdr.w : 1, ih = hdr.h ? hdr.h : 1;
  // Skips the first s file levels, so the image reaches the size of the first level to be written.
  for (int i = 0; i < s; i++) halve(filter, mem, iw, ih);
  for (int j = 0; j < n; j++)
  {
    if (j) halve(filter, mem, iw, ih);
    void *p = nullptr;
    int pitch = 0;
    if (!tex->lockimg(&p, pitch, d + j, lock_flags(hdr, j == n - 1)) || !p) return false;
    // Rows in the block are packed at iw * 4 bytes, so a single copy works only when the texture's
    // pitch matches.
    if (pitch == iw * 4)
      memcpy(p, mem, (size_t)iw * ih * 4);
    else
      for (int r = 0; r < ih; r++) memcpy((char *)p + (size_t)r * pitch, mem + (size_t)r * iw * 4, (size_t)iw * 4);
    if (!tex->unlockimg()) return false;
  }
  return true;
}

// The header only declares the templates, so these instantiations are what other sources link
// against. A new filter type needs its own overloads and instantiations here.
template bool create_dxt_mip_chain<BoxFilter>(Texture *, const void *, uint32_t, uint32_t, const ddsx::Header &, IGenLoad &,
                                              uint32_t, int, int, int, int, BoxFilter &, bool);
template bool create_dxt_mip_chain<KaiserFilter>(Texture *, const void *, uint32_t, uint32_t, const ddsx::Header &, IGenLoad &,
                                                 uint32_t, int, int, int, int, KaiserFilter &, bool);
template bool create_rgba8_mip_chain<BoxFilter>(Texture *, const ddsx::Header &, IGenLoad &, int, int, int, BoxFilter &, bool);
template bool create_rgba8_mip_chain<KaiserFilter>(Texture *, const ddsx::Header &, IGenLoad &, int, int, int, KaiserFilter &,
                                                   bool);
