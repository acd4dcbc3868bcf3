// Word wrap of a 10,000-character paragraph at 400 pixels: the multi-line
// edit element laying out its lines (updateData, a line a time through
// addFline) with a DejaVu Sans font dump of real metrics, against Pango
// setting the same text and breaking it into lines (pango_layout_set_text,
// pango_layout_get_lines) with DejaVu Sans at the same pixel size through
// FreeType, no display. Both rows report their line count, and ours the
// peer's too; counts further apart than a few lines mean the two do not
// wrap the same paragraph, and ours stops with an error.
#include "guiBenchEnv.h"

#include <zaGUI/object.h>
#include <zaGUI/reMultiEdit.h>

#include <benchmark/benchmark.h>
#include <pango/pangoft2.h>

#include <stdlib.h>

namespace
{
const int PIX_HT = 16, WRAP_W = 400, CHARS = 10000;

// Words of 1 to 12 letters, now and then with a comma or a full stop after
// them, one space apart, seeded so both sides get the same paragraph.
const std::string &paragraph()
{
  static const std::string s = []
  {
    std::string t;
    uint32_t seed = 2024;
    auto next = [&seed](int n)
    {
      seed = seed * 1103515245 + 12345;
      return (int)(seed >> 16) % n;
    };
    while ((int)t.size() < CHARS)
    {
      const int len = 1 + next(12);
      for (int i = 0; i < len; i++) t += (char)(next(4) ? 'a' + next(26) : 'A' + next(26));
      const int p = next(10);
      if (p == 0)
        t += ',';
      else if (p == 1)
        t += '.';
      t += ' ';
    }
    t.resize(CHARS);
    return t;
  }();
  return s;
}

// The paragraph's own characters, and "A", which sizes an empty line.
std::u32string used_chars()
{
  std::u32string s = U"A";
  for (char c : paragraph())
    if (s.find((char32_t)c) == std::u32string::npos) s += (char32_t)c;
  return s;
}

// The bench environment with its cell font swapped for DejaVu Sans.
struct OurEdit
{
  benchenv::GuiBenchEnv env;
  zagui::ObjScene *scene = nullptr;
  zagui::Object *obj = nullptr;
  zagui::RendElemMultiEdit *re = nullptr;

  OurEdit()
  {
    testsupport::FontDumpWriter w;
    testsupport::FontDumpFont f;
    if (!testsupport::rasterise_font(w, f, "DejaVuSans", testsupport::DEJAVU_SANS_TTF, "DejaVuSans.ttf", PIX_HT, used_chars(),
                                     U""))
      return;
    w.fonts = {f};
    if (!w.saveTo(env.dir.file("dejavu.bin"))) return;
    StdGuiRender::close_fonts();
    const std::string text = "fontbins{f:t=\"" + env.dir.file("dejavu") + "\"}";
    DataBlock fb;
    fb.loadText(text.c_str(), (int)text.size());
    StdGuiRender::init_fonts(fb);
    if (StdGuiRender::fonts().size() != 1) return;

    DataBlock settings;
    settings.setInt("rootW", 1280);
    settings.setInt("rootH", 1024);
    scene = new zagui::ObjScene(&settings, 1 << 20);
    scene->createEmptyScene();
    obj = scene->createObject(scene->getRoot(), -1, -1);
    scene->addObject(scene->getRoot(), obj, -1);
    obj->finalProps.setProp(zagui::PROPID_SIZE, "400,400");
    obj->finalProps.setProp(zagui::PROPID_PADDING, "0");
    obj->finalProps.setProp(zagui::PROPID_TEXT, paragraph().c_str());
    obj->re = zagui::create_gui_rendelem(zagui::get_gui_rendelem_type("multiEdit"));
    if (!obj->re) return;
    re = static_cast<zagui::RendElemMultiEdit *>(obj->re);
    re->afterCreate(obj);
    re->update(obj);
  }
  ~OurEdit()
  {
    if (obj && obj->re) obj->re->delRef(), obj->re = nullptr;
    delete scene;
  }
  // The whole paragraph laid out again: a layout font unlike any font is
  // what a change of font or text leaves behind.
  int layout()
  {
    re->layoutFont = zagui::FontAttr{-2};
    re->updateData(obj);
    return re->lines.size();
  }
};

struct PeerLayout
{
  PangoFontMap *map = pango_ft2_font_map_new();
  PangoContext *ctx = pango_font_map_create_context(map);
  PangoLayout *layout = pango_layout_new(ctx);

  PeerLayout()
  {
    PangoFontDescription *d = pango_font_description_from_string("DejaVu Sans");
    pango_font_description_set_absolute_size(d, PIX_HT * PANGO_SCALE);
    pango_layout_set_font_description(layout, d);
    pango_font_description_free(d);
    pango_layout_set_width(layout, WRAP_W * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
  }
  ~PeerLayout()
  {
    g_object_unref(layout);
    g_object_unref(ctx);
    g_object_unref(map);
  }
  bool isDejaVu()
  {
    PangoFont *font = pango_font_map_load_font(map, ctx, pango_layout_get_font_description(layout));
    if (!font) return false;
    PangoFontDescription *d = pango_font_describe(font);
    const bool ok = !g_strcmp0(pango_font_description_get_family(d), "DejaVu Sans");
    pango_font_description_free(d);
    g_object_unref(font);
    return ok;
  }
  int layOut(const std::string &text)
  {
    pango_layout_set_text(layout, text.data(), (int)text.size());
    return (int)g_slist_length(pango_layout_get_lines(layout));
  }
};

void BM_Wrap_ours(benchmark::State &state)
{
  OurEdit e;
  if (!e.re)
  {
    state.SkipWithError("no DejaVu Sans dump or no multiEdit element");
    return;
  }
  const int lines = e.layout();
  int peer = 0;
  {
    PeerLayout p;
    peer = p.layOut(paragraph());
  }
  if (abs(lines - peer) > 2 + peer / 20)
  {
    state.SkipWithError("the line counts differ: not the same wrap");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(e.layout());
  state.counters["lines"] = lines;
  state.counters["peer_lines"] = peer;
  state.SetBytesProcessed(state.iterations() * (int64_t)CHARS);
}
BENCHMARK(BM_Wrap_ours)->Unit(benchmark::kMicrosecond);

void BM_Wrap_peer(benchmark::State &state)
{
  PeerLayout p;
  if (!p.isDejaVu())
  {
    state.SkipWithError("no DejaVu Sans for Pango");
    return;
  }
  const std::string &text = paragraph();
  const int lines = p.layOut(text);
  for (auto _ : state) benchmark::DoNotOptimize(p.layOut(text));
  state.counters["lines"] = lines;
  state.SetBytesProcessed(state.iterations() * (int64_t)CHARS);
}
BENCHMARK(BM_Wrap_peer)->Unit(benchmark::kMicrosecond);
} // namespace
