// DDSx textures for fixtures: header, stored order, packing and the records
// of generated and paired levels.
#include <testSupport/ddsxWriter.h>
#include <testSupport/packers.h>

#include <3d/ddsxTex.h>

#include <stdexcept>
#include <string.h>

namespace testsupport
{
namespace
{
// Fills everything but memSz and packedSz, which stay zero until ddsx_header() sets them.
ddsx::Header header_of(const DdsxDesc &d)
{
  ddsx::Header h;
  memset(&h, 0, sizeof(h));
  h.label = ddsx::Header::LABEL;
  h.d3dFormat = d.format;
  // Compression bits in the caller's flags are dropped and set again from pack, so the header
  // cannot contradict the way the body is packed.
  h.flags = d.flags & ~ddsx::Header::FLG_COMPR_MASK;
  if (d.pack == DdsxPack::zlib) h.flags |= ddsx::Header::FLG_ZLIB;
  if (d.pack == DdsxPack::lzma) h.flags |= ddsx::Header::FLG_7ZIP;
  h.w = d.w, h.h = d.h;
  h.levels = d.levels, h.hqPartLevels = d.hqPartLevels;
  h.depth = d.depth;
  h.bitsPerPixel = d.bitsPerPixel;
  // These four values are cut to four bits: 17 would be stored as 1.
  h.lowQualitySkip = d.lowQualitySkip & 15, h.mediumQualitySkip = d.mediumQualitySkip & 15;
  h.blockShift = d.blockShift & 15, h.ultralowQualitySkip = d.ultralowQualitySkip & 15;
  return h;
}

void append(Bytes &b, const void *p, size_t n)
{
  b.insert(b.end(), (const unsigned char *)p, (const unsigned char *)p + n);
}

bool is_dxt5(uint32_t f)
{
  return f == DDSX_DXT5;
}

void check_dxt(uint32_t f)
{
  if (f != DDSX_DXT1 && f != DDSX_DXT5) throw std::runtime_error("ddsx: paired data needs DXT1 or DXT5");
}

uint16_t get16(const unsigned char *p)
{
  return (uint16_t)(p[0] | p[1] << 8);
}
void set16(unsigned char *p, uint16_t v)
{
  p[0] = (unsigned char)v, p[1] = (unsigned char)(v >> 8);
}

// Field-wise difference of two 5-6-5 colours, each field modulo its range.
uint16_t colour_delta(uint16_t base, uint16_t want)
{
  // Each field wraps in its own width, so nothing borrows from its neighbour. With blue 30 in the
  // base and 2 wanted, the result is (2 - 30) & 31 = 4, and adding 30 and 4 modulo 32 gives 2
  // again.
  const uint16_t b = (uint16_t)((want - base) & 0x1F);
  const uint16_t g = (uint16_t)(((want >> 5) - (base >> 5)) & 0x3F);
  const uint16_t r = (uint16_t)(((want >> 11) - (base >> 11)) & 0x1F);
  return (uint16_t)(b | g << 5 | r << 11);
}
} // namespace

Bytes ddsx_header(const DdsxDesc &d, uint32_t mem_sz, uint32_t packed_sz)
{
  ddsx::Header h = header_of(d);
  h.memSz = mem_sz, h.packedSz = packed_sz;
  Bytes b(sizeof(h));
  // The structure is copied as it lies in memory, which is why header_of() zeroes it first.
  memcpy(b.data(), &h, sizeof(h));
  return b;
}

Bytes write_ddsx(const DdsxDesc &d, const Bytes &data)
{
  Bytes packed;
  if (d.pack == DdsxPack::zlib)
    packed = zlib_pack(data, 9);
  else if (d.pack == DdsxPack::lzma)
    packed = lzma_pack(data, false);
  // The first size is the unpacked one in all cases; the second stays 0 when the data is stored
  // plain.
  Bytes b = ddsx_header(d, (uint32_t)data.size(), (uint32_t)packed.size());
  const Bytes &body = d.pack == DdsxPack::none ? data : packed;
  b.insert(b.end(), body.begin(), body.end());
  return b;
}

uint32_t ddsx_surface_size(const DdsxDesc &d, int level)
{
  return (uint32_t)header_of(d).getSurfaceSz(level);
}

// Joins surfaces that the caller gives by level, and for a cube by face within the level: index
// level * 6 + face. Their number must match exactly, or it throws.
Bytes ddsx_body(const DdsxDesc &d, const std::vector<Bytes> &surfaces)
{
  const bool cube = (d.flags & ddsx::Header::FLG_CUBTEX) != 0;
  const bool rev = (d.flags & ddsx::Header::FLG_REV_MIP_ORDER) != 0;
  const int per = cube ? 6 : 1;
  if (surfaces.size() != (size_t)d.levels * per) throw std::runtime_error("ddsx_body: wrong number of surfaces");
  Bytes b;
  // A cube in normal order is stored face by face. With two levels that means surfaces 0, 6, 1, 7
  // and so on.
  if (cube && !rev)
  {
    for (int f = 0; f < 6; f++)
      for (int l = 0; l < d.levels; l++) append(b, surfaces[l * 6 + f].data(), surfaces[l * 6 + f].size());
    return b;
  }
  for (int i = 0; i < d.levels; i++)
  {
    // The reversed order starts with the last level: of three levels, 2 is written first and 0
    // last.
    const int l = rev ? d.levels - 1 - i : i;
    for (int f = 0; f < per; f++) append(b, surfaces[l * per + f].data(), surfaces[l * per + f].size());
  }
  return b;
}

Bytes ddsx_genmip_params(float alpha, float stretch, uint32_t word)
{
  Bytes b;
  // The word goes first although it is the last parameter, then the two floats: 12 bytes together.
  append(b, &word, 4);
  append(b, &alpha, 4);
  append(b, &stretch, 4);
  return b;
}

Bytes ddsx_convert_base(uint32_t format, uint32_t base_format, const Bytes &base_level0)
{
  check_dxt(format);
  check_dxt(base_format);
  if (format == base_format) return base_level0;
  // Going to DXT1 keeps only the colour half of each 16-byte block. In both directions an
  // incomplete block at the end is dropped.
  Bytes out;
  if (is_dxt5(format))
  {
    // A DXT5 alpha block with both end points 255 and all indices 0, so every pixel is fully
    // opaque. Put before an 8-byte DXT1 block, it makes a 16-byte DXT5 one.
    static const unsigned char OPAQUE[8] = {255, 255, 0, 0, 0, 0, 0, 0};
    for (size_t i = 0; i + 8 <= base_level0.size(); i += 8)
    {
      append(out, OPAQUE, 8);
      append(out, base_level0.data() + i, 8);
    }
  }
  else
    for (size_t i = 0; i + 16 <= base_level0.size(); i += 16) append(out, base_level0.data() + i + 8, 8);
  return out;
}

// Describes level 0 as changes against the base texture's level 0. The output is the parameters,
// the count of unchanged blocks, a bitmap if needed, the alpha records for DXT5, then the colour
// records.
Bytes ddsx_paired_diff(uint32_t format, uint32_t base_format, int w, int h, const Bytes &base_level0, const Bytes &level0,
                       float alpha, float stretch, uint32_t word)
{
  const Bytes base = ddsx_convert_base(format, base_format, base_level0);
  const size_t bsz = is_dxt5(format) ? 16 : 8;
  // Blocks cover 4 by 4 pixels, so 16 by 8 gives 8. The division drops a remainder, so both sides
  // should be multiples of 4.
  const uint32_t blocks = (uint32_t)(w / 4) * (uint32_t)(h / 4);
  if (base.size() < blocks * bsz || level0.size() < blocks * bsz) throw std::runtime_error("ddsx_paired_diff: short level 0");

  std::vector<uint32_t> bitmap((blocks + 31) / 32, 0);
  std::vector<uint32_t> differing;
  for (uint32_t i = 0; i < blocks; i++)
    if (memcmp(base.data() + i * bsz, level0.data() + i * bsz, bsz) != 0)
    {
      // A set bit marks a changed block: block 35 is bit 3 of word 1.
      bitmap[i / 32] |= 1u << (i % 32);
      differing.push_back(i);
    }

  Bytes b = ddsx_genmip_params(alpha, stretch, word);
  const uint32_t unchanged = blocks - (uint32_t)differing.size();
  append(b, &unchanged, 4);
  // The bitmap is written only for a mix. When the count is 0 or equals the number of blocks, it
  // already says which blocks changed.
  if (unchanged > 0 && unchanged < blocks) append(b, bitmap.data(), bitmap.size() * 4);
  if (unchanged == blocks) return b;

  if (is_dxt5(format))
    for (uint32_t i : differing)
    {
      const unsigned char *want = level0.data() + i * bsz;
      unsigned char rec[8];
      if (is_dxt5(base_format))
      {
        const unsigned char *have = base.data() + i * bsz;
        // Alpha end points are stored as differences modulo 256, so from 250 to 4 is 10. The index
        // bytes are combined with XOR.
        rec[0] = (unsigned char)(want[0] - have[0]);
        rec[1] = (unsigned char)(want[1] - have[1]);
        for (int k = 2; k < 8; k++) rec[k] = want[k] ^ have[k];
      }
      else
        memcpy(rec, want, 8);
      append(b, rec, 8);
    }
  // The colour half starts at byte 8 of a DXT5 block and at byte 0 of a DXT1 block.
  const size_t col = is_dxt5(format) ? 8 : 0;
  for (uint32_t i : differing)
  {
    const unsigned char *want = level0.data() + i * bsz + col, *have = base.data() + i * bsz + col;
    unsigned char rec[8];
    set16(rec, colour_delta(get16(have), get16(want)));
    set16(rec + 2, colour_delta(get16(have + 2), get16(want + 2)));
    // Index bytes use XOR, so equal ones give 0. A block that differs only in alpha still gets a
    // colour record, made of eight zeros.
    for (int k = 4; k < 8; k++) rec[k] = want[k] ^ have[k];
    append(b, rec, 8);
  }
  return b;
}
} // namespace testsupport
