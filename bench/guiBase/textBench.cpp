// Measuring text: the advance box of 1,000 strings from a font dump against
// HarfBuzz shaping the same strings with the same outline font and size.
#include <gui/guiFonts.h>
#include <ioSys/memIo.h>

#include <testSupport/fakeDrv3d.h>
#include <testSupport/fontDumpWriter.h>

#include <benchmark/benchmark.h>
#include <hb.h>

#include <string>
#include <vector>

namespace
{
const int PIX_HT = 16;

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
      const int n = 10 + (int)(seed >> 16) % 31;
      for (int j = 0; j < n; j++)
      {
        seed = seed * 1103515245 + 12345;
        const int r = (int)(seed >> 16) % 60;
        t += r < 10 ? U' ' : (char32_t)(r < 35 ? U'a' + (r - 10) : U'A' + (r - 35));
      }
      v.push_back(t);
    }
    return v;
  }();
  return s;
}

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
  for (const std::u32string &s : strings()) text.emplace_back(s.begin(), s.end());
  for (auto _ : state)
  {
    float sum = 0;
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
  hb_font_set_scale(font, PIX_HT * 64, PIX_HT * 64);
  hb_buffer_t *buf = hb_buffer_create();
  for (auto _ : state)
  {
    int64_t sum = 0;
    for (const std::u32string &s : strings())
    {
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
} // namespace
