// The TGA writer: header, image ID, colour map, then rows of pixels, plain or
// as run-length packets.
#include <testSupport/tgaWriter.h>

#include <map>
#include <string.h>

namespace testsupport
{
namespace
{
void put16le(Bytes &b, size_t at, uint16_t v)
{
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}

uint16_t word16(const uint8_t *p)
{
  return uint16_t((p[3] >= 128 ? 0x8000 : 0) | (p[0] >> 3) << 10 | (p[1] >> 3) << 5 | (p[2] >> 3));
}

// One file pixel (or map entry) of `bits` from an RGBA pixel.
void pack_pixel(const uint8_t *p, int bits, bool grey, uint8_t *out)
{
  if (grey)
    out[0] = uint8_t((p[0] + p[1] + p[2]) / 3);
  else if (bits == 16)
  {
    uint16_t v = word16(p);
    out[0] = uint8_t(v);
    out[1] = uint8_t(v >> 8);
  }
  else
  {
    out[0] = p[2];
    out[1] = p[1];
    out[2] = p[0];
    if (bits == 32) out[3] = p[3];
  }
}

bool fail(std::string *err, const char *why)
{
  if (err) *err = why;
  return false;
}

// Run-length packets over `n` pixels of `ps` bytes: runs of two or more equal
// pixels become repeat packets, everything else literal packets, 128 at most.
void rle_encode(const uint8_t *px, size_t n, size_t ps, Bytes &out)
{
  size_t i = 0;
  while (i < n)
  {
    size_t run = 1;
    while (i + run < n && run < 128 && memcmp(px + (i + run) * ps, px + i * ps, ps) == 0) run++;
    if (run >= 2)
    {
      out.push_back(uint8_t(0x80 | (run - 1)));
      out.insert(out.end(), px + i * ps, px + (i + 1) * ps);
      i += run;
      continue;
    }
    size_t lit = 1;
    while (i + lit < n && lit < 128 && !(i + lit + 1 < n && memcmp(px + (i + lit) * ps, px + (i + lit + 1) * ps, ps) == 0)) lit++;
    out.push_back(uint8_t(lit - 1));
    out.insert(out.end(), px + i * ps, px + (i + lit) * ps);
    i += lit;
  }
}
} // namespace

bool tga_bytes(const Picture &pic, const TgaOptions &o, Bytes &out, std::string *err)
{
  const int base = o.type & ~8;
  const bool rle = (o.type & 8) != 0;
  if (o.type != 1 && o.type != 2 && o.type != 3 && o.type != 9 && o.type != 10 && o.type != 11)
    return fail(err, "image type must be 1, 2, 3, 9, 10 or 11");
  if (base == 2 && o.bits != 16 && o.bits != 24 && o.bits != 32) return fail(err, "true colour takes 16, 24 or 32 bits");
  if (base == 3 && o.bits != 8) return fail(err, "greyscale takes 8 bits");
  if (base == 1 && o.bits != 8) return fail(err, "colour-mapped images take 8-bit indices");
  if (base == 1 && o.mapBits != 16 && o.mapBits != 24 && o.mapBits != 32) return fail(err, "map entries take 16, 24 or 32 bits");
  if (pic.w <= 0 || pic.h <= 0 || pic.w > 0xFFFF || pic.h > 0xFFFF) return fail(err, "width and height must be 1 to 65535");
  if (o.id.size() > 255) return fail(err, "the image ID takes at most 255 bytes");

  // The colour map, in the order colours are first met.
  std::vector<uint32_t> map;
  std::map<uint32_t, uint8_t> index;
  if (base == 1)
    for (int y = 0; y < pic.h; y++)
      for (int x = 0; x < pic.w; x++)
      {
        uint32_t c;
        memcpy(&c, pic.at(x, y), 4);
        if (index.count(c)) continue;
        if (map.size() == 256) return fail(err, "more than 256 colours for a colour map");
        index[c] = uint8_t(map.size());
        map.push_back(c);
      }

  const int ps = o.bits / 8;
  const int mapPs = o.mapBits / 8;
  int alphaBits = o.alphaBits;
  const int entryBits = base == 1 ? o.mapBits : o.bits; // what a pixel's colour is stored in
  if (alphaBits < 0) alphaBits = entryBits == 32 ? 8 : entryBits == 16 ? 1 : 0;

  out.assign(18, 0);
  out[0] = uint8_t(o.id.size());
  out[1] = base == 1 ? 1 : 0;
  out[2] = uint8_t(o.type);
  if (base == 1)
  {
    put16le(out, 3, 0);
    put16le(out, 5, uint16_t(map.size()));
    out[7] = uint8_t(o.mapBits);
  }
  put16le(out, 12, uint16_t(pic.w));
  put16le(out, 14, uint16_t(pic.h));
  out[16] = uint8_t(o.bits);
  out[17] = uint8_t((alphaBits & 15) | (o.rightToLeft ? 0x10 : 0) | (o.topDown ? 0x20 : 0));
  out.insert(out.end(), o.id.begin(), o.id.end());
  for (uint32_t c : map)
  {
    uint8_t e[4];
    pack_pixel((const uint8_t *)&c, o.mapBits, false, e);
    out.insert(out.end(), e, e + mapPs);
  }

  const size_t pixelStart = out.size();
  // Rows in file order, each pixel as the file stores it.
  Bytes rows(size_t(pic.w) * size_t(pic.h) * size_t(ps));
  for (int r = 0; r < pic.h; r++)
  {
    const int y = o.topDown ? r : pic.h - 1 - r;
    for (int k = 0; k < pic.w; k++)
    {
      const int x = o.rightToLeft ? pic.w - 1 - k : k;
      uint8_t *dst = &rows[(size_t(r) * size_t(pic.w) + size_t(k)) * size_t(ps)];
      if (base == 1)
      {
        uint32_t c;
        memcpy(&c, pic.at(x, y), 4);
        dst[0] = index[c];
      }
      else
        pack_pixel(pic.at(x, y), o.bits, base == 3, dst);
    }
  }
  if (!rle)
    out.insert(out.end(), rows.begin(), rows.end());
  else if (o.broken == TgaBroken::RunAcrossRows)
    rle_encode(rows.data(), rows.size() / size_t(ps), size_t(ps), out);
  else
    for (int r = 0; r < pic.h; r++) rle_encode(&rows[size_t(r) * size_t(pic.w) * size_t(ps)], size_t(pic.w), size_t(ps), out);

  if (o.broken == TgaBroken::CutHeader) out.resize(10);
  if (o.broken == TgaBroken::CutPixels) out.resize(pixelStart + (out.size() - pixelStart) / 2);
  return true;
}

bool write_tga(const std::string &path, const Picture &pic, const TgaOptions &o, std::string *err)
{
  Bytes b;
  return tga_bytes(pic, o, b, err) && write_output_file(path, b, err);
}
} // namespace testsupport
