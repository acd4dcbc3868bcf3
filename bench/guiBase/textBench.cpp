// Measuring text: the advance box of 1,000 strings from a font dump against
// HarfBuzz shaping the same strings with the same outline font and size.
// Run-time glyphs: 2,000 characters a dump left to run time, rendered into
// the dynamic font atlas, against FreeType rendering them into a buffer.
#include <gui/guiFonts.h>
#include <ioSys/memIo.h>

#include <testSupport/fakeDrv3d.h>
#include <testSupport/fontDumpWriter.h>

#include <benchmark/benchmark.h>
#include <hb.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <string.h>

#include <string>
#include <vector>

namespace
{
const int PIX_HT = 16;

// Both text benchmarks draw on this one list. The generator starts from a fixed seed and the list
// is static, so each run and each benchmark measures the same 1,000 texts, and building them stays
// outside the loop of the benchmark that first asks for them before timing.
std::vector<std::u32string> &strings()
{
  static std::vector<std::u32string> s = []
  {
    std::vector<std::u32string> v;
    uint32_t seed = 12345;
    for (int i = 0; i < 1000; i++)
    {
      std::u32string t;
      seed = seed * 1103515245 + 12345;
      // The shift leaves 16 bits, so the cast cannot turn negative and the length falls in 10 to
      // 40 characters.
      const int n = 10 + (int)(seed >> 16) % 31;
      for (int j = 0; j < n; j++)
      {
        seed = seed * 1103515245 + 12345;
        const int r = (int)(seed >> 16) % 60;
        // r is 0 to 59: below 10 gives a space (about one in six), 10 to 34 give 'a' to 'y', 35 to
        // 59 give 'A' to 'Y'. For example r = 12 gives 'c' and r = 40 gives 'F'. The letters z and
        // Z do not occur.
        t += r < 10 ? U' ' : (char32_t)(r < 35 ? U'a' + (r - 10) : U'A' + (r - 35));
      }
      v.push_back(t);
    }
    return v;
  }();
  return s;
}

// Printable ASCII, 32 to 126. It covers each character that strings() can produce, so the font
// dump built from it has a glyph for all of the measured text.
std::u32string latin()
{
  std::u32string s;
  for (char32_t c = 32; c < 127; c++) s += c;
  return s;
}

void BM_StrBBox_ours(benchmark::State &state)
{
  fake_d3d::reset();
  fake_d3d::recording = false;
  testsupport::FontDumpWriter w;
  testsupport::FontDumpFont f;
  if (!testsupport::rasterise_font(w, f, "DejaVuSans", testsupport::DEJAVU_SANS_TTF, "DejaVuSans.ttf", PIX_HT, latin(), U""))
  {
    state.SkipWithError("no DejaVu Sans");
    return;
  }
  w.fonts = {f};
  const testsupport::Bytes dump = w.save();
  std::vector<ZarvoFontBinDump> fonts;
  MemGeneralLoadCB crd(dump.data(), (int)dump.size());
  ZarvoFontBinDump::loadFontsStream(crd, fonts, "bench/font", false);
  StdGuiFontContext ctx{&fonts[0], 0};
  std::vector<std::wstring> text;
  // The texts are widened to wchar_t before timing, one element for one character, so the loop
  // pays for measuring and not for conversion.
  for (const std::u32string &s : strings()) text.emplace_back(s.begin(), s.end());
  for (auto _ : state)
  {
    float sum = 0;
    // lim[1].x is the right edge of the box. Summing it and handing the sum to DoNotOptimize keeps
    // the compiler from dropping the calls.
    for (const std::wstring &s : text) sum += StdGuiRender::get_str_bbox_u(s.c_str(), (int)s.size(), ctx).lim[1].x;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * (int64_t)text.size());
  fonts[0].clear();
}
BENCHMARK(BM_StrBBox_ours);

void BM_StrBBox_peer(benchmark::State &state)
{
  hb_blob_t *blob = hb_blob_create_from_file_or_fail(testsupport::DEJAVU_SANS_TTF);
  if (!blob)
  {
    state.SkipWithError("no DejaVu Sans");
    return;
  }
  hb_face_t *face = hb_face_create(blob, 0);
  hb_font_t *font = hb_font_create(face);
  // The scale makes HarfBuzz report positions in 1/64 pixel: 16 * 64 = 1024 units an em, so an
  // advance of 512 is 8 pixels. The sum is therefore 64 times larger in unit than a sum in pixels,
  // which matters to nobody as it is not compared.
  hb_font_set_scale(font, PIX_HT * 64, PIX_HT * 64);
  hb_buffer_t *buf = hb_buffer_create();
  for (auto _ : state)
  {
    int64_t sum = 0;
    for (const std::u32string &s : strings())
    {
      // Clearing keeps the buffer object for reuse but drops the script, direction and language
      // along with the text. They must be guessed again after the new text is added and before
      // hb_shape, which needs them.
      hb_buffer_clear_contents(buf);
      hb_buffer_add_utf32(buf, (const uint32_t *)s.data(), (int)s.size(), 0, (int)s.size());
      hb_buffer_guess_segment_properties(buf);
      hb_shape(font, buf, nullptr, 0);
      unsigned n = 0;
      const hb_glyph_position_t *pos = hb_buffer_get_glyph_positions(buf, &n);
      for (unsigned i = 0; i < n; i++) sum += pos[i].x_advance;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * (int64_t)strings().size());
  hb_buffer_destroy(buf);
  hb_font_destroy(font);
  hb_face_destroy(face);
  hb_blob_destroy(blob);
}
BENCHMARK(BM_StrBBox_peer);

// The first 2,000 characters from U+0021 on that DejaVu Sans has.
std::u32string gen_chars()
{
  // FreeType calls return zero on success. If the library or the font cannot be opened the string
  // stays empty, and both glyph benchmarks take fewer than 2,000 characters as the sign to skip.
  std::u32string s;
  FT_Library lib;
  FT_Face face;
  if (FT_Init_FreeType(&lib)) return s;
  if (!FT_New_Face(lib, testsupport::DEJAVU_SANS_TTF, 0, &face))
  {
    for (char32_t c = 0x21; c < 0x10000 && s.size() < 2000; c++)
      if (FT_Get_Char_Index(face, c)) s += c;
    FT_Done_Face(face);
  }
  FT_Done_FreeType(lib);
  return s;
}

void BM_GlyphGen_ours(benchmark::State &state)
{
  fake_d3d::reset();
  fake_d3d::recording = false;
  const std::u32string chars = gen_chars();
  testsupport::FontDumpWriter w;
  testsupport::FontDumpFont f;
  // The font is rasterised with just "A" as ready-made text, while chars goes in as the set left
  // to run time.
  if (chars.size() < 2000 ||
      !testsupport::rasterise_font(w, f, "DejaVuSans", testsupport::DEJAVU_SANS_TTF, "DejaVuSans.ttf", PIX_HT, U"A", chars))
  {
    state.SkipWithError("no DejaVu Sans");
    return;
  }
  w.fonts = {f};
  const testsupport::Bytes dump = w.save();
  ZarvoFontBinDump::initDynFonts(1, 1024, "/usr/share/fonts/truetype/dejavu");
  std::vector<ZarvoFontBinDump> fonts;
  MemGeneralLoadCB crd(dump.data(), (int)dump.size());
  ZarvoFontBinDump::loadFontsStream(crd, fonts, "bench/font", false);
  ZarvoFontBinDump &font = fonts[0];
  int64_t made = 0;
  for (auto _ : state)
  {
    // Each pass must start with no glyph made and an empty atlas, or later passes would ask for
    // characters that are already there. The resetting is kept out of the measured time.
    state.PauseTiming();
    font.resetGen();
    ZarvoFontBinDump::clearDynFontAtlases();
    state.ResumeTiming();
    for (char32_t c : chars) font.reqCharGen(c);
    font.updateGen();
    // A reset request after updateGen means the atlas could not hold the whole set, so the time
    // would not stand for 2,000 finished glyphs.
    if (ZarvoFontBinDump::reqCharGenReset) state.SkipWithError("the atlas ran out of room");
    made += (int64_t)chars.size();
  }
  state.SetItemsProcessed(made);
  fonts[0].clear();
  ZarvoFontBinDump::termDynFonts();
}
BENCHMARK(BM_GlyphGen_ours)->Unit(benchmark::kMillisecond);

void BM_GlyphGen_peer(benchmark::State &state)
{
  const std::u32string chars = gen_chars();
  FT_Library lib;
  FT_Face face;
  if (chars.size() < 2000 || FT_Init_FreeType(&lib) || FT_New_Face(lib, testsupport::DEJAVU_SANS_TTF, 0, &face))
  {
    state.SkipWithError("no DejaVu Sans");
    return;
  }
  // A width of 0 means the same as the height, so the em is 16 by 16 pixels.
  FT_Set_Pixel_Sizes(face, 0, PIX_HT);
  static uint8_t buf[256 * 256];
  int64_t made = 0;
  for (auto _ : state)
  {
    for (char32_t c : chars)
    {
      if (FT_Load_Char(face, c, FT_LOAD_DEFAULT) || FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL)) continue;
      const FT_Bitmap &b = face->glyph->bitmap;
      // Clamping both sides to 256 keeps the copy inside buf: the last row of the largest glyph
      // ends at 255 * 256 + 256 = 65,536, exactly its size.
      const unsigned bw = b.width < 256 ? b.width : 256, bh = b.rows < 256 ? b.rows : 256;
      // Rows are packed at bw bytes in buf, while the source steps by its pitch, which may exceed
      // the width. The cast to ptrdiff_t keeps the product signed, so a negative pitch would also
      // step correctly.
      for (unsigned y = 0; y < bh; y++) memcpy(buf + y * bw, b.buffer + (ptrdiff_t)y * b.pitch, bw);
    }
    benchmark::DoNotOptimize(buf);
    made += (int64_t)chars.size();
  }
  state.SetItemsProcessed(made);
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
}
BENCHMARK(BM_GlyphGen_peer)->Unit(benchmark::kMillisecond);
} // namespace
