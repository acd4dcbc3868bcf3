// The TGA reader and the ".tga" entry of the loader registry.
//
// Every form runs one reader: it checks the header, takes the target and a
// row buffer, and converts row after row into the target. Run-length packets
// never carry over from one row to the next; pixels of a packet beyond the
// end of its row are read and dropped.
#include <image/loadImageFactory.h>
#include <image/tgaLoad.h>

#include "imageReader.h"

#include <ioSys/fileIo.h>
#include <memory/memAlloc.h>
#include <osApiWrappers/localConv.h>

#include <string.h>

namespace
{
// The fields of the 18-byte header that the reader acts on, widened to int. Only read_header fills
// it, and a header it refuses must not reach read_rows.
struct TgaHeader
{
  int idLen, mapLen, mapEntryBits, type, w, h, bits, desc;
};

// Kind of element written to the target: Rgba takes 4 bytes in the order B, G, R, A, La takes grey
// then alpha, and L takes grey alone.
enum class Out
{
  Rgba,
  La,
  L
};

// Leaves the stream at the first pixel byte when it returns true. The sizes are not judged here,
// so callers must pass them through tex_image_bytes before using them.
bool read_header(ImageReader &rd, TgaHeader &hdr)
{
  uint8_t b[18];
  if (!rd.readAll(b, 18)) return false;
  hdr.idLen = b[0];
  hdr.type = b[2];
  hdr.mapLen = b[5] | (b[6] << 8);
  hdr.mapEntryBits = b[7];
  // The 16 bits are taken as signed: 0xFFFF becomes -1, which the later size check refuses.
  hdr.w = (int16_t)(b[12] | (b[13] << 8));
  hdr.h = (int16_t)(b[14] | (b[15] << 8));
  hdr.bits = b[16];
  hdr.desc = b[17];
  if (hdr.idLen && !rd.skip(hdr.idLen)) return false;
  // A colour map may be present even when the pixels don't use it, so its bytes are stepped over.
  // Entry bits round up to whole bytes: 15 bits take 2 bytes.
  if (hdr.mapLen && !rd.skip(int64_t(hdr.mapLen) * ((hdr.mapEntryBits + 7) / 8))) return false;
  // Bit 3 of the type marks run-length data. Clearing it folds 10 into 2 and 11 into 3, while 1
  // and 9 both give 1 and are refused.
  const int t = hdr.type & ~8;
  if (t == 2) return hdr.bits == 16 || hdr.bits == 24 || hdr.bits == 32;
  return t == 3 && hdr.bits == 8;
}

// One file pixel as B, G, R, A.
inline void decode_px(const uint8_t *s, int bpp, uint8_t &b, uint8_t &g, uint8_t &r, uint8_t &a)
{
  switch (bpp)
  {
    case 4:
      b = s[0], g = s[1], r = s[2], a = s[3];
      break;
    case 3:
      b = s[0], g = s[1], r = s[2], a = 255;
      break;
    case 2:
    {
      // Each 5-bit channel moves to the top of its byte, so 31 becomes 248 and not 255. Bit 15 is
      // ignored and alpha is always 255.
      const unsigned v = s[0] | (s[1] << 8);
      b = uint8_t((v & 31) << 3), g = uint8_t(((v >> 5) & 31) << 3), r = uint8_t(((v >> 10) & 31) << 3), a = 255;
      break;
    }
    default:
      // A grey pixel also uses its value as alpha: 90 gives 90, 90, 90, 90.
      b = g = r = a = s[0];
      break;
  }
}

// Converts n file pixels into the target row at x.
void convert(Out out, uint8_t *row, int x, const uint8_t *src, int n, int bpp)
{
  if (out == Out::Rgba && bpp == 4)
  {
    // A 32-bit file pixel already has the target's byte order, so the whole span is copied at
    // once.
    memcpy(row + size_t(x) * 4, src, size_t(n) * 4);
    return;
  }
  for (int i = 0; i < n; i++, src += bpp)
  {
    uint8_t b, g, r, a;
    decode_px(src, bpp, b, g, r, a);
    if (out == Out::Rgba)
    {
      uint8_t *d = row + size_t(x + i) * 4;
      d[0] = b, d[1] = g, d[2] = r, d[3] = a;
    }
    else
    {
      // Plain average of the channels, summed as int so it can't overflow a byte: 30, 60, 90 gives
      // 60. Grey pixels skip the division.
      const uint8_t l = bpp == 1 ? src[0] : uint8_t((b + g + r) / 3);
      if (out == Out::La)
        row[size_t(x + i) * 2] = l, row[size_t(x + i) * 2 + 1] = bpp == 1 ? src[0] : a;
      else
        row[x + i] = l;
    }
  }
}

// Swaps elements from both ends inwards; with an odd width the middle one stays put. The 4-byte
// temporary bounds esz to 4.
void mirror_row(uint8_t *row, int w, int esz)
{
  uint8_t t[4];
  for (int i = 0, j = w - 1; i < j; i++, j--)
  {
    memcpy(t, row + size_t(i) * esz, esz);
    memcpy(row + size_t(i) * esz, row + size_t(j) * esz, esz);
    memcpy(row + size_t(j) * esz, t, esz);
  }
}

// Reads the pixel rows of `hdr` into `pixels` (w x h elements of the kind `out`).
bool read_rows(ImageReader &rd, const TgaHeader &hdr, Out out, uint8_t *pixels)
{
  // Width and height must be positive and fit the target, which both callers check first. On
  // failure, rows already converted stay in the target.
  const int bpp = hdr.bits / 8, w = hdr.w, h = hdr.h;
  const int esz = out == Out::Rgba ? 4 : out == Out::La ? 2 : 1;
  uint8_t *buf = (uint8_t *)tmpmem->tryAlloc(size_t(w) * bpp);
  if (!buf) return false;
  const bool rle = (hdr.type & 8) != 0, top_down = (hdr.desc & 0x20) != 0;
  bool ok = true;
  for (int n = 0; n < h && ok; n++)
  {
    // File row n goes to target row n, or counts up from the bottom: with h = 2, the first
    // bottom-up row lands in row 1.
    uint8_t *row = pixels + size_t(top_down ? n : h - 1 - n) * w * esz;
    if (!rle)
    {
      ok = rd.readAll(buf, w * bpp);
      if (ok) convert(out, row, 0, buf, w, bpp);
    }
    else
      for (int x = 0; x < w && ok;)
      {
        const int ph = rd.getByte();
        if (ph < 0)
        {
          ok = false;
          break;
        }
        // The low 7 bits hold the count less one. In a 4-pixel row, 0x85 means 6 pixels, so fit is
        // 4 at x = 0. Limiting to fit keeps writes inside the row and literal reads inside buf.
        const int cnt = (ph & 127) + 1, fit = cnt < w - x ? cnt : w - x;
        if (ph & 128)
        {
          uint8_t px[4];
          ok = rd.readAll(px, bpp);
          for (int i = 0; ok && i < fit; i++) convert(out, row, x + i, px, 1, bpp);
        }
        else
        {
          // The surplus pixels must still be consumed, otherwise the next packet header would be
          // read from pixel data.
          ok = rd.readAll(buf, fit * bpp) && rd.skip(int64_t(cnt - fit) * bpp);
          if (ok) convert(out, row, x, buf, fit, bpp);
        }
        x += fit;
      }
    // Mirroring waits until the row is complete, because packets fill it from left to right.
    if (ok && (hdr.desc & 0x10)) mirror_row(row, w, esz);
  }
  tmpmem->free(buf);
  return ok;
}

// Stops at the first pixel whose alpha isn't 255, so only a fully opaque image is scanned to its
// end.
bool any_translucent(const TexImage32 *im)
{
  const TexPixel32 *p = im->getPixels();
  for (size_t i = 0, n = size_t(im->w) * im->h; i < n; i++)
    if (p[i].a != 255) return true;
  return false;
}

// Header and size are checked before memory is taken, and a failed pixel read gives the image back
// to mem. The caller owns the result and frees it through the same allocator.
template<typename Img> Img *load_new(IGenLoad &crd, IMemAlloc *mem, Out out, bool *out_used_alpha)
{
  ImageReader rd(crd);
  TgaHeader hdr;
  if (!read_header(rd, hdr)) return nullptr;
  const int esz = out == Out::Rgba ? 4 : out == Out::La ? 2 : 1;
  const int64_t sz = tex_image_bytes(hdr.w, hdr.h, esz);
  if (!sz) return nullptr;
  Img *im = (Img *)mem->tryAlloc((size_t)sz);
  if (!im) return nullptr;
  im->w = (int16_t)hdr.w, im->h = (int16_t)hdr.h;
  if (!read_rows(rd, hdr, out, (uint8_t *)im->getPixels()))
  {
    mem->free(im);
    return nullptr;
  }
  // Written only on success. The cast holds because the La and L callers pass a null flag. Files
  // of 8, 16 or 24 bits report false without a scan.
  if (out_used_alpha) *out_used_alpha = hdr.bits == 32 && any_translucent((TexImage32 *)im);
  return im;
}

template<typename Img> Img *load_new_file(const char *fn, IMemAlloc *mem, Out out, bool *out_used_alpha)
{
  FullFileLoadCB crd(fn);
  if (!crd.fileHandle) return nullptr;
  return load_new<Img>(crd, mem, out, out_used_alpha);
}

bool is_tga(const char *fext)
{
  return fext && zd_stricmp(fext, ".tga") == 0;
}

// Answers only for the ".tga" extension, in any letter case; another or null extension gives null.
// A null allocator is replaced by tmpmem.
class TgaLoadImageFactory final : public ILoadImageFactory
{
public:
  TexImage32 *loadImage(const char *fn, IMemAlloc *mem, const char *fext, bool *out_used_alpha) override
  {
    return is_tga(fext) ? load_tga32(fn, mem ? mem : tmpmem, out_used_alpha) : nullptr;
  }
  TexImage32 *loadImage(IGenLoad &crd, IMemAlloc *mem, const char *fext, bool *out_used_alpha) override
  {
    return is_tga(fext) ? load_tga32(crd, mem ? mem : tmpmem, out_used_alpha) : nullptr;
  }
  bool supportLoadImage2() override { return false; }
  void *loadImage2(const char *, IAllocImg &, const char *) override { return nullptr; }
  using ILoadImageFactory::loadImage2;
};
// Has static lifetime, so the address given to add_load_image_factory stays valid while the
// program runs.
TgaLoadImageFactory tga_factory;
} // namespace

TexImage32 *load_tga32(const char *fn, IMemAlloc *mem, bool *out_used_alpha)
{
  return load_new_file<TexImage32>(fn, mem, Out::Rgba, out_used_alpha);
}

TexImage32 *load_tga32(IGenLoad &crd, IMemAlloc *mem, bool *out_used_alpha)
{
  return load_new<TexImage32>(crd, mem, Out::Rgba, out_used_alpha);
}

bool load_tga32(TexImage32 *im, const char *fn, bool *out_used_alpha)
{
  FullFileLoadCB crd(fn);
  if (!im || !crd.fileHandle) return false;
  ImageReader rd(crd);
  TgaHeader hdr;
  // All checks come before the first pixel is written, so a size mismatch leaves the caller's
  // image as it was.
  if (!read_header(rd, hdr) || hdr.w != im->w || hdr.h != im->h || !tex_image_bytes(hdr.w, hdr.h, 4)) return false;
  if (!read_rows(rd, hdr, Out::Rgba, (uint8_t *)im->getPixels())) return false;
  if (out_used_alpha) *out_used_alpha = hdr.bits == 32 && any_translucent(im);
  return true;
}

TexImage8a *load_tga8a(const char *fn, IMemAlloc *mem)
{
  return load_new_file<TexImage8a>(fn, mem, Out::La, nullptr);
}

TexImage8 *load_tga8(const char *fn, IMemAlloc *mem)
{
  return load_new_file<TexImage8>(fn, mem, Out::L, nullptr);
}

void register_tga_tex_load_factory()
{
  add_load_image_factory(&tga_factory);
}
