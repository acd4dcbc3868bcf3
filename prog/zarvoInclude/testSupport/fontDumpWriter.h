// A writer of GUI font dumps for fixtures and fuzz seeds: the fonts' data
// (header, glyphs, ranges, texture placeholders, name), the texture block of
// DDSx textures and the outline-font records, as "ZFB" 5 or 6 or, with each
// font LZMA-packed, "ZFz" 7. Broken forms are named options.
#pragma once

#include <testSupport/bytes.h>

#include <stdint.h>
#include <string>
#include <vector>

namespace testsupport
{
struct FontDumpGlyph
{
  float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
  uint8_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int16_t dx = 0;
  uint8_t texIdx = 255; // 255: no texture, left to run time
  int8_t dynGrpIdx = 0; // 1-based outline record; 0: never generated
};

// Glyph indices for codes hi*256 + first + i.
struct FontDumpRange
{
  int hi = 0, first = 0;
  std::vector<uint16_t> tab;
};

struct FontDumpFont
{
  std::vector<FontDumpGlyph> glyphs;
  std::vector<FontDumpRange> ranges; // missing high bytes get a range without table
  int32_t ascent = 0, descent = 0, lineSpacing = 0, originX = 0, originY = 0;
  uint16_t glyphIdx8[256] = {};
  std::string name;
  bool hasName = true;
  int texCount = -1; // -1: the writer's texture count
  int32_t texKindFlag = 0;
};

struct FontDumpRecord
{
  std::string file;
  uint16_t pixHt = 0;
  uint8_t flags = 0, extra = 0;
};

enum class FontDumpBreak
{
  none,
  glyphsPastData, // the glyph slot's count runs past the data
  rangeOffsetPastData,
  nameWithoutNul,      // the name runs to the end of the data
  glyphIndexPastCount, // a range entry names a glyph beyond the array
  badTexIdx,           // a glyph names a texture the font lacks
  shortLzma,           // version 7: the first font's packed block cut short
  shortFontData,       // the first font states more data than follows
};

struct FontDumpWriter
{
  int version = 6;
  std::vector<FontDumpFont> fonts;
  std::vector<Bytes> textures; // whole DDSx textures (write_ddsx)
  std::vector<FontDumpRecord> records;
  FontDumpBreak broken = FontDumpBreak::none;
  int lzmaTail = 0; // version 7: bytes packed after each font's data, which the loader skips

  Bytes fontData(const FontDumpFont &f) const;
  Bytes save() const;
  bool saveTo(const std::string &path) const;
};

// A small font: glyph 0 empty, then one glyph per given advance for codes
// 'A', 'B', ... (8-bit table and range 0), all without texture.
FontDumpFont simple_font(const std::string &name, const std::vector<int16_t> &advances, int ascent = 10);
// Codes 32..126 as cells: each `advance` apart, `width` wide and `ascent`
// high from the ascent line (originY -ascent), over the whole of texture
// tex_idx (255: none, left to run time); line spacing ascent + descent.
FontDumpFont cell_font(const std::string &name, int16_t advance, uint8_t width, int ascent, int descent, uint8_t tex_idx = 255);
} // namespace testsupport

namespace testsupport
{
// A font from an outline font file, rasterised with FreeType at `pix_ht`
// pixels: the `stored` characters go into one 8-bit atlas of `atlas_size`
// texels (a DDSx appended to w.textures, their glyphs naming it), the
// `runtime` ones get metrics only, no texture and outline group 1, and
// w.records gets the record that names `record_file`. Glyph 0 is empty and
// every other code maps to it. False when FreeType cannot load the file or
// the atlas is too small.
bool rasterise_font(FontDumpWriter &w, FontDumpFont &out, const std::string &name, const std::string &ttf_path,
                    const std::string &record_file, int pix_ht, const std::u32string &stored, const std::u32string &runtime,
                    int atlas_size = 256);
// The system's DejaVu Sans (fonts-dejavu-core).
constexpr const char *DEJAVU_SANS_TTF = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
} // namespace testsupport
