// Font dumps laid out as the loader reads them: a 608-byte header whose
// slots hold offsets and counts, then the arrays it points at.
#include <testSupport/fontDumpWriter.h>
#include <testSupport/packers.h>

#include <stdio.h>
#include <string.h>

namespace testsupport
{
namespace
{
// Builds a binary font dump in memory and can damage it in one way picked by broken. fontData lays
// out one font, appending its arrays after a zeroed header and filling the header slots last, once
// the offsets are known; those offsets count from the start of that font's data, not of the file.
// save puts a size before each font, packs it for version 7, then adds the textures and, where the
// version has them, the records, and saveTo writes the result to disk. simple_font and cell_font
// make font descriptions to feed in.
void put(Bytes &b, const void *p, size_t n)
{
  const uint8_t *s = (const uint8_t *)p;
  b.insert(b.end(), s, s + n);
}
void put_i32(Bytes &b, int32_t v)
{
  put(b, &v, 4);
}
// Overwrites bytes that are already there; b must reach at least at + 4, because memcpy does not
// grow it.
void set_i32(Bytes &b, size_t at, int32_t v)
{
  memcpy(b.data() + at, &v, 4);
}
void align(Bytes &b, size_t a)
{
  while (b.size() % a) b.push_back(0);
}
// The size in front counts the content alone, not its own four bytes.
Bytes block(const Bytes &content)
{
  Bytes b;
  put_i32(b, (int32_t)content.size());
  put(b, content.data(), content.size());
  return b;
}
} // namespace

Bytes FontDumpWriter::fontData(const FontDumpFont &f) const
{
  Bytes d(608, 0);
  // A negative texCount means the number of textures the writer holds now, so they have to be
  // added before saving.
  const int tex_count = f.texCount >= 0 ? f.texCount : (int)textures.size();

  align(d, 8);
  const size_t g_ofs = d.size();
  put(d, f.glyphs.data(), f.glyphs.size() * sizeof(FontDumpGlyph));
  int32_t g_cnt = (int32_t)f.glyphs.size();

  // The table is indexed by hi itself, so it needs hi_max + 1 slots of 16 bytes: ranges with hi 0
  // and 4 give five slots, 80 bytes, three of them unfilled. Without ranges hi_max stays -1 and
  // the table is empty.
  int hi_max = -1;
  for (const FontDumpRange &r : f.ranges) hi_max = r.hi > hi_max ? r.hi : hi_max;
  align(d, 8);
  const size_t r_ofs = d.size();
  d.resize(d.size() + (hi_max + 1) * 16, 0);
  // An offset of -1 marks a slot that no range fills.
  for (int k = 0; k <= hi_max; k++) set_i32(d, r_ofs + k * 16, -1);
  for (const FontDumpRange &r : f.ranges)
  {
    align(d, 2);
    const size_t at = r_ofs + r.hi * 16;
    // The index table is appended next, so the present size is its offset. Two ranges with the
    // same hi would share a slot and the later one would win.
    set_i32(d, at, (int32_t)d.size());
    set_i32(d, at + 8, r.first);
    set_i32(d, at + 12, (int32_t)r.tab.size());
    std::vector<uint16_t> tab = r.tab;
    // Valid glyph indices end at g_cnt - 1, so g_cnt is the first one out of range. The change
    // goes into the copy and leaves the font description alone.
    if (broken == FontDumpBreak::glyphIndexPastCount && &r == &f.ranges[0] && !tab.empty()) tab[0] = (uint16_t)g_cnt;
    put(d, tab.data(), tab.size() * 2);
  }

  align(d, 8);
  const size_t t_ofs = d.size();
  d.resize(d.size() + tex_count * 16, 0);

  int32_t name_ofs = -1;
  if (f.hasName)
  {
    name_ofs = (int32_t)d.size();
    put(d, f.name.c_str(), f.name.size() + (broken == FontDumpBreak::nameWithoutNul ? 0 : 1));
  }

  if (broken == FontDumpBreak::badTexIdx && !f.glyphs.empty())
  {
    FontDumpGlyph g = f.glyphs.back();
    g.texIdx = (uint8_t)tex_count;
    memcpy(d.data() + g_ofs + (f.glyphs.size() - 1) * sizeof(FontDumpGlyph), &g, sizeof(g));
  }
  // The glyphs start 608 bytes in, so a count enlarged by as many as the whole block could hold
  // runs past its end.
  if (broken == FontDumpBreak::glyphsPastData) g_cnt += (int32_t)(d.size() / sizeof(FontDumpGlyph));

  set_i32(d, 0, (int32_t)g_ofs);
  set_i32(d, 4, g_cnt);
  set_i32(d, 16, broken == FontDumpBreak::rangeOffsetPastData ? (int32_t)d.size() : (int32_t)r_ofs);
  set_i32(d, 20, hi_max + 1);
  set_i32(d, 32, (int32_t)t_ofs);
  set_i32(d, 36, tex_count);
  set_i32(d, 52, f.ascent);
  set_i32(d, 56, f.descent);
  set_i32(d, 60, f.lineSpacing);
  set_i32(d, 64, f.originX);
  set_i32(d, 68, f.originY);
  memcpy(d.data() + 72, f.glyphIdx8, sizeof(f.glyphIdx8));
  set_i32(d, 584, name_ofs);
  set_i32(d, 600, f.texKindFlag);
  return d;
}

Bytes FontDumpWriter::save() const
{
  Bytes out;
  put(out, version == 7 ? "ZFz" : "ZFB", 3);
  out.push_back((uint8_t)version);
  put_i32(out, (int32_t)fonts.size());
  // Version 7 states the record count up here as 32 bits; version 6 puts it as 16 bits inside the
  // record block.
  if (version == 7) put_i32(out, (int32_t)records.size());

  for (size_t i = 0; i < fonts.size(); i++)
  {
    Bytes d = fontData(fonts[i]);
    Bytes sized;
    put_i32(sized, (int32_t)d.size() + (broken == FontDumpBreak::shortFontData && i == 0 ? 64 : 0));
    put(sized, d.data(), d.size());
    if (version == 7)
    {
      // The filler is packed along with the font but is not covered by the size in front of it.
      sized.resize(sized.size() + lzmaTail, 0x5A);
      Bytes packed = lzma_pack(sized, false);
      // Cut before block() measures it, so the outer size matches the shortened stream and just
      // the LZMA data is incomplete.
      if (broken == FontDumpBreak::shortLzma && i == 0) packed.resize(packed.size() / 2);
      Bytes b = block(packed);
      put(out, b.data(), b.size());
    }
    else
      put(out, sized.data(), sized.size());
  }

  Bytes texs;
  for (const Bytes &t : textures)
  {
    Bytes b = block(t);
    put(texs, b.data(), b.size());
  }
  // Each texture has its own size and the whole list one more, so a dump without textures still
  // holds a zero size here.
  Bytes tb = block(texs);
  put(out, tb.data(), tb.size());

  if (version == 6 || (version == 7 && !records.empty()))
  {
    Bytes rb;
    if (version == 6)
    {
      const uint16_t n = (uint16_t)records.size();
      put(rb, &n, 2);
    }
    for (const FontDumpRecord &r : records)
    {
      put_i32(rb, (int32_t)r.file.size());
      put(rb, r.file.data(), r.file.size());
      // Pads the name to a multiple of four: 5 bytes get 3 zeros, and the outer % 4 keeps 8 bytes
      // from getting 4. The size written before it leaves the padding out.
      rb.resize(rb.size() + (4 - r.file.size() % 4) % 4, 0);
      put(rb, &r.pixHt, 2);
      rb.push_back(r.flags);
      rb.push_back(r.extra);
    }
    Bytes b = block(rb);
    put(out, b.data(), b.size());
  }
  return out;
}

bool FontDumpWriter::saveTo(const std::string &path) const
{
  Bytes b = save();
  FILE *fp = fopen(path.c_str(), "wb");
  if (!fp) return false;
  const bool ok = fwrite(b.data(), 1, b.size(), fp) == b.size();
  // fclose comes first in the expression so that the file is closed even after a short write.
  return fclose(fp) == 0 && ok;
}

// Glyph 0 stays unmapped, glyph 1 is the space and letters follow from 2: two advances map A to 2
// and B to 3.
FontDumpFont simple_font(const std::string &name, const std::vector<int16_t> &advances, int ascent)
{
  FontDumpFont f;
  f.name = name;
  f.ascent = ascent;
  f.descent = ascent / 4;
  f.lineSpacing = ascent + ascent / 4;
  f.glyphs.resize(advances.size() + 2);
  f.glyphs[1].dx = 4; // space
  f.glyphIdx8[32] = 1;
  FontDumpRange r0;
  r0.first = 32;
  r0.tab.assign(1, 1);
  for (size_t i = 0; i < advances.size(); i++)
  {
    FontDumpGlyph &g = f.glyphs[i + 2];
    g.dx = advances[i];
    g.x1 = (uint8_t)advances[i];
    g.y1 = (uint8_t)ascent;
    f.glyphIdx8['A' + i] = (uint16_t)(i + 2);
  }
  // The letters start at entry 33, and entries 1 to 32 hold 0xFFFF for codes without a glyph.
  r0.tab.resize('A' - 32 + advances.size(), 0xFFFF);
  for (size_t i = 0; i < advances.size(); i++) r0.tab['A' - 32 + i] = (uint16_t)(i + 2);
  f.ranges.push_back(r0);
  return f;
}

FontDumpFont cell_font(const std::string &name, int16_t advance, uint8_t width, int ascent, int descent, uint8_t tex_idx)
{
  FontDumpFont f;
  f.name = name;
  f.ascent = ascent, f.descent = descent, f.lineSpacing = ascent + descent;
  f.originY = -ascent;
  f.glyphs.resize(1);
  FontDumpRange r;
  r.first = 32;
  r.tab.assign(127 - 32, 0xFFFF);
  for (int c = 32; c < 127; c++)
  {
    FontDumpGlyph g;
    g.u1 = g.v1 = 1;
    g.x1 = width, g.y1 = (uint8_t)ascent, g.dx = advance;
    g.texIdx = tex_idx;
    // The index is read before the push, so code 32 gets glyph 1 and code 126 gets glyph 95.
    f.glyphIdx8[c] = r.tab[c - 32] = (uint16_t)f.glyphs.size();
    f.glyphs.push_back(g);
  }
  f.ranges = {r};
  return f;
}
} // namespace testsupport
