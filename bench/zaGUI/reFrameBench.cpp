// One frame of 2,000 render elements, 1,000 text elements and 1,000
// picture elements in a grid: each element styled (update), sized and
// placed (updateData, updatePos) and drawn into the standard GUI context on
// the recording fake driver (its call log off), against Dear ImGui emitting
// the same 1,000 text and 1,000 image widgets into its draw lists (CPU
// only), and against litehtml laying out and drawing an HTML document of
// the same 1,000 text cells and 1,000 images in the same grid (styled once
// when it is made, as a retained engine keeps it), its container writing a
// quad a glyph and a quad a picture into memory. All draw onto a 1280 x 4000
// target so that none clips a widget away. The launcher's frame budget asks
// for ours under 1 ms.
#include "guiBenchEnv.h"
#include "litehtmlBench.h"

#include <zaGUI/object.h>
#include <zaGUI/reText.h>

#include <benchmark/benchmark.h>

namespace
{
const int PAIRS = 1000, COLS = 20, CELL_W = 64, CELL_H = 40, TARGET_W = 1280, TARGET_H = 4000;

using benchenv::label;

struct OurScene
{
  benchenv::GuiBenchEnv env;
  zagui::ObjScene *scene = nullptr;
  std::vector<zagui::Object *> objs;
  std::vector<IPoint2> at;

  OurScene()
  {
    DataBlock settings;
    settings.setInt("rootW", TARGET_W);
    settings.setInt("rootH", TARGET_H);
    scene = new zagui::ObjScene(&settings, 1 << 20);
    scene->createEmptyScene();
    const int text_type = zagui::get_gui_rendelem_type("text"), root_type = zagui::get_gui_rendelem_type("root");
    for (int i = 0; i < 2 * PAIRS; i++)
    {
      zagui::Object *o = scene->createObject(scene->getRoot(), -1, -1);
      scene->addObject(scene->getRoot(), o, -1);
      zagui::ObjDynProps &f = o->finalProps;
      if (i % 2 == 0)
      {
        f.setProp(zagui::PROPID_TEXT, label(i / 2).c_str());
        f.setProp(zagui::PROPID_COLOR, "#FFE0E0E0");
        o->re = zagui::create_gui_rendelem(text_type);
      }
      else
      {
        f.setProp(zagui::PROPID_SIZE, "32,32");
        f.setProp(zagui::PROPID_BG_IMG, "bench_tile");
        f.setProp(zagui::PROPID_BG_COLOR, "#FFFFFFFF");
        o->re = zagui::create_gui_rendelem(root_type);
      }
      o->re->afterCreate(o);
      objs.push_back(o);
      at.push_back(IPoint2{(i % COLS) * CELL_W, (i / COLS) * CELL_H});
    }
  }
  ~OurScene() { delete scene; }
  void frame()
  {
    for (size_t i = 0; i < objs.size(); i++)
    {
      zagui::Object *o = objs[i];
      o->re->update(o);
      o->re->updateData(o);
      o->re->updatePos(at[i], o, -1, -1);
    }
    StdGuiRender::reset_per_frame_dynamic_buffer_pos();
    StdGuiRender::start_render(TARGET_W, TARGET_H);
    for (zagui::Object *o : objs) o->re->render(100);
    StdGuiRender::flush_data();
    StdGuiRender::end_render();
  }
};

void BM_ReFrame_ours(benchmark::State &state)
{
  OurScene s;
  s.frame();
  for (auto _ : state) s.frame();
  benchmark::DoNotOptimize(s.objs.back()->re->pos);
  state.SetItemsProcessed(state.iterations() * 2 * PAIRS);
}
BENCHMARK(BM_ReFrame_ours)->Unit(benchmark::kMicrosecond);

void BM_ReFrame_peer(benchmark::State &state)
{
  ImGuiIO &io = benchenv::open_imgui(TARGET_W, TARGET_H);
  std::vector<std::string> labels;
  for (int i = 0; i < PAIRS; i++) labels.push_back(label(i));
  auto frame = [&]
  {
    benchenv::begin_imgui_frame(io);
    for (int i = 0; i < PAIRS; i++)
    {
      if (i % (COLS / 2)) ImGui::SameLine();
      ImGui::TextUnformatted(labels[i].c_str());
      ImGui::SameLine();
      ImGui::Image((ImTextureID)(intptr_t)2, ImVec2(32, 32));
    }
    ImGui::End();
    ImGui::Render();
  };
  frame();
  for (auto _ : state) frame();
  benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
  state.SetItemsProcessed(state.iterations() * 2 * PAIRS);
  ImGui::DestroyContext();
}
BENCHMARK(BM_ReFrame_peer)->Unit(benchmark::kMicrosecond);

// Draws as a GUI renderer's batcher takes it: a textured quad a glyph (a
// cell of a 16 x 16 atlas by its code), a quad a picture or filled box.
struct QuadContainer final : benchenv::QuietContainer
{
  struct Vertex
  {
    float x, y, u, v;
    uint32_t color;
  };
  std::vector<Vertex> quads;
  void quad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1, uint32_t c)
  {
    quads.push_back(Vertex{x0, y0, u0, v0, c});
    quads.push_back(Vertex{x1, y0, u1, v0, c});
    quads.push_back(Vertex{x1, y1, u1, v1, c});
    quads.push_back(Vertex{x0, y1, u0, v1, c});
  }
  static uint32_t argb(const litehtml::web_color &c)
  {
    return uint32_t(c.alpha) << 24 | uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | c.blue;
  }
  void draw_text(litehtml::uint_ptr, const litehtml::tchar_t *text, litehtml::uint_ptr, litehtml::web_color color,
                 const litehtml::position &pos) override
  {
    float x = (float)pos.x;
    for (const unsigned char *p = (const unsigned char *)text; *p; p++, x += 8)
    {
      const float u = (*p % 16) / 16.f, v = (*p / 16 % 16) / 16.f;
      quad(x, (float)pos.y, x + 8, (float)(pos.y + pos.height), u, v, u + 1 / 16.f, v + 1 / 16.f, argb(color));
    }
  }
  void draw_background(litehtml::uint_ptr, const litehtml::background_paint &bg) override
  {
    if (bg.image.empty() && bg.color.alpha == 0) return;
    const litehtml::position &b = bg.image.empty() ? bg.border_box : bg.origin_box;
    quad((float)b.x, (float)b.y, (float)(b.x + b.width), (float)(b.y + b.height), 0, 0, 1, 1,
         bg.image.empty() ? argb(bg.color) : 0xFFFFFFFFu);
  }
  void get_image_size(const litehtml::tchar_t *, const litehtml::tchar_t *, litehtml::size &sz) override
  {
    sz.width = sz.height = 32;
  }
};

void BM_ReFrame_litehtml(benchmark::State &state)
{
  QuadContainer container;
  container.w = TARGET_W, container.h = TARGET_H;
  litehtml::context ctx;
  char sheet[320];
  snprintf(sheet, sizeof(sheet),
           "html, body { display: block; } body { margin: 0; }"
           " span { display: inline-block; width: %dpx; height: %dpx; vertical-align: top; white-space: nowrap;"
           " color: #E0E0E0; }"
           " img { display: inline-block; width: 32px; height: 32px; margin: 0 %dpx %dpx 0; vertical-align: top; }",
           CELL_W, CELL_H, CELL_W - 32, CELL_H - 32);
  ctx.load_master_stylesheet(sheet);
  std::string html = "<html><body>";
  for (int i = 0; i < PAIRS; i++) html += "<span>" + label(i) + "</span><img src=\"bench_tile\">";
  html += "</body></html>";
  litehtml::document::ptr doc = litehtml::document::createFromString(html.c_str(), &container, &ctx);
  const litehtml::position clip(0, 0, TARGET_W, TARGET_H);
  auto frame = [&]
  {
    container.quads.clear();
    doc->render(TARGET_W);
    doc->draw(0, 0, 0, &clip);
  };
  frame();
  // The grid as ours: 20 cells a row, 40 pixels a row, every picture drawn.
  if (doc->height() != 2 * PAIRS / COLS * CELL_H || container.quads.size() / 4 < (size_t)PAIRS * 2)
    return state.SkipWithError("the document is not laid out as ours");
  for (auto _ : state) frame();
  benchmark::DoNotOptimize(container.quads.data());
  state.counters["quads"] = (double)(container.quads.size() / 4);
  state.SetItemsProcessed(state.iterations() * 2 * PAIRS);
}
BENCHMARK(BM_ReFrame_litehtml)->Unit(benchmark::kMicrosecond);
} // namespace
