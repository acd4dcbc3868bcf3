// The PSD reader (composite image only) and the ".psd" entry of the loader
// registry.
//
// Each call allocates from the allocator it is given, so reads on several
// threads never share one. Only the channels that make the pixel are read:
// the first (up to four) of an RGB document, the first of any other; later
// planes are skipped unread. Nothing is written outside a row, and at most
// the 768 bytes of a 256-entry palette are taken from the colour data.
#include <image/loadImageFactory.h>
#include <image/psdLoad.h>

#include "imageReader.h"

#include <ioSys/fileIo.h>
#include <memory/memAlloc.h>
#include <osApiWrappers/localConv.h>

#include <string.h>

namespace
{
// Values of the colour-mode word at byte 24 of the header. Bitmap, CMYK, multichannel and Lab are
// refused early; grey, indexed, RGB and duotone go on and decide the pixel width, the palette and
// the later widening to 32 bits.
enum
{
  MODE_BITMAP = 0,
  MODE_GREY = 1,
  MODE_INDEXED = 2,
  MODE_RGB = 3,
  MODE_CMYK = 4,
  MODE_MULTICHANNEL = 7,
  MODE_DUOTONE = 8,
  MODE_LAB = 9,
  PALETTE_BYTES = 768,
};

// Each shifted byte is widened to uint32_t first; as a plain int, a first byte of 0x80 or more
// would be shifted into the sign bit. 00 00 01 02 gives 258.
uint32_t be32(const uint8_t *p)
{
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
uint16_t be16(const uint8_t *p)
{
  return uint16_t((p[0] << 8) | p[1]);
}

bool read_be32(ImageReader &rd, uint32_t &v)
{
  uint8_t b[4];
  if (!rd.readAll(b, 4)) return false;
  v = be32(b);
  return true;
}

// One PackBits row of `w` bytes that must take exactly `len` bytes of input,
// written `step` bytes apart from dst.
BMGError unpack_row(ImageReader &rd, uint8_t *dst, int step, int w, int len)
{
  // `done` counts bytes written to the row and `used` counts input bytes taken. The loop ends on
  // `done`, and `used` must then equal `len`, so a table entry that disagrees with the data is an
  // error instead of a shifted start for the next row.
  int done = 0, used = 0;
  uint8_t lit[128];
  while (done < w)
  {
    const int hb = rd.getByte();
    if (hb < 0) return errFileRead;
    used++;
    // The control byte is signed: n >= 0 announces n + 1 literal bytes, a negative n repeats the
    // next byte 1 - n times. So 0x02 copies 3 bytes, and 0xFD, which is -3, writes 4 equal ones.
    const int n = (int8_t)hb;
    if (n >= 0)
    {
      // Tested before anything is written, so a packet cannot run into the next row: with w = 10
      // and done = 8, n = 2 would end at 11 and is refused.
      if (done + n + 1 > w) return errCorruptFile;
      const uint8_t *src = rd.take_in_place(n + 1);
      if (!src)
      {
        // Bytes that cannot be had in place are copied to `lit`; its 128 bytes suffice because n
        // is at most 127.
        if (!rd.readAll(lit, n + 1)) return errFileRead;
        src = lit;
      }
      if (step == 1)
        memcpy(dst + done, src, size_t(n + 1));
      else
        for (int i = 0; i <= n; i++) dst[size_t(done + i) * step] = src[i];
      done += n + 1, used += n + 1;
    }
    else
    {
      const int v = rd.getByte();
      if (v < 0) return errFileRead;
      if (done + 1 - n > w) return errCorruptFile;
      if (step == 1)
        memset(dst + done, v, size_t(1 - n));
      else
        for (int i = 0; i < 1 - n; i++) dst[size_t(done + i) * step] = (uint8_t)v;
      done += 1 - n, used++;
    }
    if (used > len) return errCorruptFile;
  }
  return used == len ? BMG_OK : errCorruptFile;
}

// Reads the sections strictly in file order. On an error `img` may already own a palette and rows,
// which the callers release. `mode_out` is needed because grey and indexed results both have 8
// bits and a palette, so `img` alone cannot tell them apart.
BMGError read_psd(ImageReader &rd, BMGImageStruct *img, IMemAlloc *mem, int &mode_out)
{
  uint8_t h[26];
  if (!rd.readAll(h, 26)) return errFileRead;
  if (memcmp(h, "8BPS", 4) != 0 || be16(h + 4) != 1) return errCorruptFile;
  const int channels = be16(h + 12), depth = be16(h + 22), mode = be16(h + 24);
  const uint32_t rows = be32(h + 14), cols = be32(h + 18);
  mode_out = mode;
  if (mode == MODE_BITMAP || mode == MODE_CMYK || depth == 16 || mode == MODE_MULTICHANNEL || mode == MODE_LAB)
    return errUnsupportedFileFormat;

  const int c = channels < 4 ? channels : 4;
  img->width = cols, img->height = rows;
  if (mode == MODE_RGB)
    img->bits_per_pixel = uint8_t(c * depth), img->palette_size = 0;
  else
    img->bits_per_pixel = uint8_t(depth), img->palette_size = 256;
  // The product was stored in 8 bits above, so it is tested again in full: 4 channels of depth 65
  // make 260, which is stored as 4 and would pass AllocateBMGImage as a valid width.
  if (mode == MODE_RGB && c * depth > 255) return errInvalidPixelFormat;
  // Success also bounds both sides to 1..32767, which the int casts and products below rely on:
  // the row table takes at most 4 * 32767 * 2 = 262136 bytes.
  if (BMGError e = AllocateBMGImage(img, mem)) return e;

  uint32_t len;
  if (!read_be32(rd, len)) return errFileRead;
  if (len)
  {
    if (mode == MODE_DUOTONE)
    {
      if (!rd.skip(len)) return errFileRead;
      if (img->palette) memset(img->palette, 0, size_t(img->palette_size) * img->bytes_per_palette_entry);
    }
    else if (mode == MODE_INDEXED && img->palette)
    {
      const int pal_bytes = img->palette_size * img->bytes_per_palette_entry;
      // A short table fills only the front of the palette and the rest stays zero. With 3-byte
      // entries pal_bytes is 768, so a len of 772 reads 768 bytes and skips 4.
      const int take = len < (uint32_t)pal_bytes ? (int)len : pal_bytes;
      if (!rd.readAll(img->palette, take) || !rd.skip(int64_t(len) - take)) return errFileRead;
    }
    else
      return errUnsupportedFileFormat;
  }
  // Entry i becomes the grey (i, i, i). This has to follow the colour data step, which zeroes the
  // palette of a duotone document.
  if ((mode == MODE_GREY || mode == MODE_DUOTONE) && img->palette)
    for (int i = 0; i < img->palette_size; i++) memset(img->palette + i * img->bytes_per_palette_entry, i, 3);

  uint8_t ck[2];
  // `len` is reused for both sections, so each skip must come right after its own read; the
  // left-to-right order of || guarantees that and stops at the first failure.
  if (!read_be32(rd, len) || !rd.skip(len) || !read_be32(rd, len) || !rd.skip(len) || !rd.readAll(ck, 2)) return errFileRead;
  const bool rle = be16(ck) != 0;
  if (mode == MODE_RGB && channels < 3) return errUnsupportedFileFormat;
  // Bytes are placed one a channel; a pixel narrower than that has no room.
  if ((mode == MODE_RGB || rle) && depth != 8) return errUnsupportedFileFormat;

  const int w = (int)cols, nrows = (int)rows;
  const int used = mode == MODE_RGB ? c : 1; // channels read; the pixel is `used` bytes wide then
  // The planes come as red, green, blue, alpha while a pixel is stored b, g, r, a: channels 0, 1,
  // 2, 3 go to bytes 2, 1, 0, 3.
  auto channel_ofs = [&](int ch) { return mode == MODE_RGB ? (ch == 0 ? 2 : ch == 2 ? 0 : ch) : 0; };
  auto place = [&](const uint8_t *src, int ch, int y)
  {
    uint8_t *d = img->bits + size_t(y) * img->scan_width + channel_ofs(ch);
    if (used == 1)
      memcpy(d, src, size_t(w));
    else
      for (int x = 0; x < w; x++) d[size_t(x) * used] = src[x];
  };

  // Once this buffer is held, errors are put in `e` and not returned, so that every path reaches
  // the free at the end.
  uint8_t *row = (uint8_t *)tmpmem->tryAlloc(size_t(w));
  if (!row) return errMemoryAllocation;
  BMGError e = BMG_OK;
  if (rle)
  {
    // The table holds every channel's row lengths; those of the read channels come first.
    uint8_t *tab = (uint8_t *)tmpmem->tryAlloc(size_t(used) * nrows * 2);
    if (!tab)
      e = errMemoryAllocation;
    else
    {
      memset(tab, 0, size_t(used) * nrows * 2);
      // The lengths of the unread channels lie between the table and the first packed row and must
      // be passed over. With 5 channels and 100 rows, 800 bytes are read and 200 skipped.
      if (!rd.readAll(tab, used * nrows * 2) || !rd.skip(int64_t(channels - used) * nrows * 2)) e = errFileRead;
      for (int ch = 0; ch < used && !e; ch++)
        for (int y = 0; y < nrows && !e; y++)
          e = unpack_row(rd, img->bits + size_t(y) * img->scan_width + channel_ofs(ch), used, w,
                         be16(tab + (size_t(ch) * nrows + y) * 2));
      tmpmem->free(tab);
    }
  }
  else if (mode == MODE_RGB)
  {
    for (int ch = 0; ch < used && !e; ch++)
      for (int y = 0; y < nrows && !e; y++)
        if (rd.readAll(row, w))
          place(row, ch, y);
        else
          e = errFileRead;
  }
  else
    for (int y = 0; y < nrows && !e; y++)
      if (!rd.readAll(img->bits + size_t(y) * img->scan_width, (int)img->scan_width)) e = errFileRead;
  tmpmem->free(row);
  return e;
}

// The 32-bit image of a decoded document, or null.
TexImage32 *to_tex_image(BMGImageStruct &img, IMemAlloc *mem, int mode)
{
  if (img.bits_per_pixel == 32)
  {
    // The spare bytes in front of the rows become the image's header.
    TexImage32 *im = (TexImage32 *)(img.bits - 4);
    // A 32-bit row is exactly 4 * width bytes, so the block already has the image's layout and
    // needs no copy. The casts lose nothing, as sides above 32767 were refused.
    im->w = (int16_t)img.width, im->h = (int16_t)img.height;
    // The block now belongs to the returned image; with `bits` still set, FreeBMGImage would
    // release it.
    img.bits = nullptr;
    return im;
  }
  const bool grey = img.bits_per_pixel == 8 && (mode == MODE_GREY || mode == MODE_DUOTONE);
  const bool indexed = img.bits_per_pixel == 8 && mode == MODE_INDEXED && img.palette;
  if (img.bits_per_pixel != 24 && !grey && !indexed) return nullptr;
  TexImage32 *im = TexImage32::create((int)img.width, (int)img.height, mem);
  if (!im) return nullptr;
  TexPixel32 *p = im->getPixels();
  for (uint32_t y = 0; y < img.height; y++)
  {
    const uint8_t *s = img.bits + size_t(y) * img.scan_width;
    for (uint32_t x = 0; x < img.width; x++, p++)
      if (img.bits_per_pixel == 24)
        p->b = s[x * 3], p->g = s[x * 3 + 1], p->r = s[x * 3 + 2], p->a = 255;
      else if (grey)
        p->b = p->g = p->r = s[x], p->a = 255;
      else // the colour data holds 256 reds, then 256 greens, then 256 blues
        p->r = img.palette[s[x]], p->g = img.palette[256 + s[x]], p->b = img.palette[512 + s[x]], p->a = 255;
  }
  return im;
}

bool is_psd(const char *fext)
{
  return fext && zd_stricmp(fext, ".psd") == 0;
}

class PsdLoadImageFactory final : public ILoadImageFactory
{
public:
  TexImage32 *loadImage(const char *fn, IMemAlloc *mem, const char *fext, bool *out_used_alpha) override
  {
    return is_psd(fext) ? load_psd32(fn, mem, out_used_alpha) : nullptr;
  }
  TexImage32 *loadImage(IGenLoad &crd, IMemAlloc *mem, const char *fext, bool *out_used_alpha) override
  {
    return is_psd(fext) ? load_psd32(crd, mem, out_used_alpha) : nullptr;
  }
  bool supportLoadImage2() override { return false; }
  void *loadImage2(const char *, IAllocImg &, const char *) override { return nullptr; }
  using ILoadImageFactory::loadImage2;
};
PsdLoadImageFactory psd_factory;
} // namespace

// Must run before a struct is first given to ReadPSD or AllocateBMGImage, which release any
// non-null pointers they find in it.
void InitBMGImage(BMGImageStruct *img)
{
  memset(img, 0, sizeof(*img));
}

void FreeBMGImage(BMGImageStruct *img)
{
  // `bits` points 4 bytes into its block, so the block's real start has to be handed back.
  if (img->bits) memfree_anywhere(img->bits - 4);
  if (img->palette) memfree_anywhere(img->palette);
  InitBMGImage(img);
}

BMGError AllocateBMGImage(BMGImageStruct *img, IMemAlloc *mem)
{
  if (!mem) mem = tmpmem;
  if (uint64_t(img->width) * img->height == 0) return errInvalidSize;
  const int bpp = img->bits_per_pixel;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return errInvalidPixelFormat;
  // Sizes a 16-bit image header cannot hold, or beyond 2 GiB, are refused before anything is taken.
  if (img->width > 32767 || img->height > 32767) return errInvalidSize;
  // Rows are rounded up to whole bytes with no further padding: 10 pixels of 1 bit take (10 + 7) /
  // 8 = 2 bytes. The arithmetic is 64-bit so that the limit is tested on the true size.
  const uint64_t scan = (uint64_t(bpp) * img->width + 7) / 8, total = scan * img->height;
  if (total == 0 || total > uint64_t(INT32_MAX) - 4) return errInvalidSize;

  // Old buffers go only after the checks, so a refused size leaves them in place. The pointers are
  // nulled so that a failed allocation below cannot lead to a second free.
  if (img->bits) memfree_anywhere(img->bits - 4), img->bits = nullptr;
  if (img->palette) memfree_anywhere(img->palette), img->palette = nullptr;
  if (bpp <= 8)
  {
    img->bytes_per_palette_entry = img->bytes_per_palette_entry < 4 ? 3 : 4;
    if (!img->palette_size) img->palette_size = uint16_t(1 << bpp);
    img->palette = (uint8_t *)mem->alloc(size_t(img->palette_size) * img->bytes_per_palette_entry);
    if (!img->palette) return errMemoryAllocation;
    memset(img->palette, 0, size_t(img->palette_size) * img->bytes_per_palette_entry);
  }
  else
    img->bytes_per_palette_entry = 0, img->palette_size = 0;
  img->scan_width = (uint32_t)scan;
  uint8_t *block = (uint8_t *)mem->alloc(size_t(total) + 4);
  if (!block)
  {
    if (img->palette) memfree_anywhere(img->palette), img->palette = nullptr;
    return errMemoryAllocation;
  }
  memset(block, 0, size_t(total) + 4);
  img->bits = block + 4;
  return BMG_OK;
}

BMGError ReadPSD(IGenLoad &crd, BMGImageStruct *img, IMemAlloc *mem)
{
  ImageReader rd(crd);
  int mode = 0;
  BMGError e = read_psd(rd, img, mem ? mem : tmpmem, mode);
  // A failure empties the whole struct, including buffers it held before the call.
  if (e) FreeBMGImage(img);
  return e;
}

TexImage32 *load_psd32(IGenLoad &crd, IMemAlloc *mem, bool *out_used_alpha)
{
  if (!mem) mem = tmpmem;
  ImageReader rd(crd);
  BMGImageStruct img;
  InitBMGImage(&img);
  int mode = 0; // decides how a narrower result is widened
  if (read_psd(rd, &img, mem, mode))
  {
    FreeBMGImage(&img);
    return nullptr;
  }
  TexImage32 *im = to_tex_image(img, mem, mode);
  // Has to be read before FreeBMGImage zeroes the struct. When no image results, the caller's flag
  // is left as it was.
  if (im && out_used_alpha) *out_used_alpha = img.bits_per_pixel == 32;
  FreeBMGImage(&img);
  return im;
}

TexImage32 *load_psd32(const char *fn, IMemAlloc *mem, bool *out_used_alpha)
{
  FullFileLoadCB crd(fn);
  if (!crd.fileHandle) return nullptr;
  return load_psd32(crd, mem, out_used_alpha);
}

void register_psd_tex_load_factory()
{
  add_load_image_factory(&psd_factory);
}
