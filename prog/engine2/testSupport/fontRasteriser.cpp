// Font dumps from real outline fonts: FreeType renders the stored glyphs into
// an 8-bit atlas packed in shelves; the metrics of every glyph come from the
// same face, so stored and run-time glyphs line up.
#include <testSupport/ddsxWriter.h>
#include <testSupport/fontDumpWriter.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <map>

namespace testsupport
{
namespace
{
// Renders two sets of characters from one font face, fills a FontDumpFont with their metrics and
// adds an atlas texture to the writer. Rendered carries the results from the first half, which
// needs the open face, to the second, which runs after FreeType is shut down. Stored glyphs bring
// pixels and get a place in the atlas, while run-time ones bring metrics alone. The writer is
// changed at the very end, so a failure leaves it as it was, though out may already be
// overwritten.
struct Rendered
{
  uint32_t code;
  int left, top, w, h, adv;
  Bytes pix;
  bool stored;
};
} // namespace

bool rasterise_font(FontDumpWriter &w, FontDumpFont &out, const std::string &name, const std::string &ttf_path,
                    const std::string &record_file, int pix_ht, const std::u32string &stored, const std::u32string &runtime,
                    int atlas_size)
{
  FT_Library lib;
  if (FT_Init_FreeType(&lib)) return false;
  FT_Face face;
  if (FT_New_Face(lib, ttf_path.c_str(), 0, &face))
  {
    FT_Done_FreeType(lib);
    return false;
  }
  FT_Set_Pixel_Sizes(face, 0, pix_ht);

  std::vector<Rendered> glyphs;
  auto render = [&](char32_t c, bool keep)
  {
    if (FT_Load_Glyph(face, FT_Get_Char_Index(face, c), FT_LOAD_RENDER)) return false;
    // FreeType reuses this slot for the next glyph it loads, so metrics and pixels are copied out
    // before returning.
    const FT_GlyphSlot s = face->glyph;
    Rendered r{
        (uint32_t)c, s->bitmap_left, s->bitmap_top, (int)s->bitmap.width, (int)s->bitmap.rows, (int)(s->advance.x >> 6), {},
        keep};
    // Copied row by row because pitch, the distance between rows in the buffer, can be larger than
    // the width.
    if (keep)
      for (int y = 0; y < r.h; y++)
        r.pix.insert(r.pix.end(), s->bitmap.buffer + y * s->bitmap.pitch, s->bitmap.buffer + y * s->bitmap.pitch + r.w);
    glyphs.push_back(r);
    return true;
  };
  bool ok = true;
  // After one failure the remaining characters are skipped, but control still reaches the release
  // of face and library below.
  for (char32_t c : stored) ok = ok && render(c, true);
  for (char32_t c : runtime) ok = ok && render(c, false);

  out = FontDumpFont();
  out.name = name;
  out.ascent = (int)(face->size->metrics.ascender >> 6);
  // FreeType gives the descender as negative below the baseline, in 1/64 pixel: -320 becomes 5.
  out.descent = (int)(-face->size->metrics.descender >> 6);
  out.lineSpacing = (int)(face->size->metrics.height >> 6);
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  if (!ok) return false;

  int ox = 0, oy = 0;
  // Finds the smallest left and top edge, with y growing downwards. Subtracting them below keeps
  // the coordinates from going negative in their uint8_t fields: with ox -2, a glyph whose left is
  // -2 gets x0 0.
  for (const Rendered &r : glyphs) ox = std::min(ox, r.left), oy = std::min(oy, -r.top);
  out.originX = ox;
  out.originY = oy;

  // Shelves of the tallest glyph's height, one free texel around each glyph.
  const int tex_idx = (int)w.textures.size();
  Bytes atlas((size_t)atlas_size * atlas_size, 0);
  int px = 1, py = 1, shelf = 0;
  out.glyphs.assign(1, FontDumpGlyph());
  std::map<uint32_t, uint16_t> index;
  for (const Rendered &r : glyphs)
  {
    FontDumpGlyph g;
    g.x0 = (uint8_t)(r.left - ox);
    g.x1 = (uint8_t)(r.left - ox + r.w);
    g.y0 = (uint8_t)(-r.top - oy);
    g.y1 = (uint8_t)(-r.top - oy + r.h);
    g.dx = (int16_t)r.adv;
    if (r.stored)
    {
      // The extra 1 keeps a free column on the right: in a 64-wide atlas at px 50, a width of 13
      // still fits and 14 starts a new shelf.
      if (px + r.w + 1 > atlas_size) px = 1, py += shelf + 1, shelf = 0;
      if (py + r.h + 1 > atlas_size || r.w + 2 > atlas_size) return false;
      for (int y = 0; y < r.h; y++)
        std::copy_n(r.pix.begin() + (size_t)y * r.w, r.w, atlas.begin() + (size_t)(py + y) * atlas_size + px);
      const float s = 1.f / atlas_size;
      g.u0 = px * s, g.v0 = py * s, g.u1 = (px + r.w) * s, g.v1 = (py + r.h) * s;
      g.texIdx = (uint8_t)tex_idx;
      px += r.w + 1;
      shelf = std::max(shelf, r.h);
    }
    else
      g.dynGrpIdx = 1;
    // A character in both sets ends up mapped to its run-time glyph, as that one is added later.
    index[r.code] = (uint16_t)out.glyphs.size();
    out.glyphs.push_back(g);
  }

  std::map<int, FontDumpRange> ranges;
  for (const auto &[code, gi] : index)
  {
    if (code < 256) out.glyphIdx8[code] = gi;
    if (code > 0xFFFF) continue;
    FontDumpRange &r = ranges[code >> 8];
    const int lo = code & 0xFF;
    // index is walked in rising code order, so the first code seen for a hi is its lowest and the
    // table just grows. Codes 0x41 and 0x43 give first 0x41 and three entries, the middle one
    // 0xFFFF.
    if (r.tab.empty()) r.hi = code >> 8, r.first = lo;
    r.tab.resize(lo - r.first + 1, 0xFFFF);
    r.tab[lo - r.first] = gi;
  }
  for (auto &[hi, r] : ranges) out.ranges.push_back(r);

  DdsxDesc d;
  d.format = 50; // L8
  d.bitsPerPixel = 8;
  d.w = d.h = (uint16_t)atlas_size;
  w.textures.push_back(write_ddsx(d, atlas));
  if (!runtime.empty()) w.records.push_back({record_file, (uint16_t)pix_ht, 0, 0});
  return true;
}
} // namespace testsupport
