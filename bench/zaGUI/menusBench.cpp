// A frame with a 500-row grid taking a Shift-range click, a three-level
// menu sliding and 50 overflowing lines scrolling: act, beforeRender and
// render on the recording fake driver (its call log off), against Dear
// ImGui drawing a 500-row BeginTable with a range selection, a three-level
// menu of selectables and 50 clipped scrolling lines into its draw lists,
// CPU only.
#include "guiBenchEnv.h"

#include <startup/inpDevDrv.h>
#include <zaGUI/accessKey.h>
#include <zaGUI/objScene.h>
#include <zaGUI/object.h>

#include <testSupport/fakeInputDevices.h>

#include "menuBhv.h"
#include "overflowScroller.h"

#include <imgui_internal.h>

#include <benchmark/benchmark.h>

namespace
{
// The grid's "300,10000" and the rows' "300,20" below repeat ROWS * ROW_H and ROW_H as text, so
// change them together. At 20 pixels a row, the 1024-high target reaches row 51; the clicked rows
// 30 and 40 must stay within it.
const int ROWS = 500, ROW_H = 20, LINES = 50, MENU_ITEMS = 10, TARGET_W = 1280, TARGET_H = 1024;
const int KEY_LSHIFT = 42, KEY_RIGHT = 205;

// A null `pos` leaves the object to its parent's layout, and a null `text` leaves out the text
// element. Callers set behaviours on the returned object afterwards, before the constructor runs
// its first frame.
zagui::Object *add(zagui::ObjScene *scene, zagui::Object *parent, const char *pos, const char *size, const char *text = nullptr)
{
  zagui::Object *o = scene->createObject(parent, -1, -1);
  if (pos)
  {
    o->props.setAnyProp(zagui::PROPID_POSITION, "absolute");
    o->props.setProp(zagui::PROPID_POS, pos);
  }
  o->props.setProp(zagui::PROPID_SIZE, size);
  if (text)
  {
    o->props.setProp(zagui::PROPID_RE_TYPE, "text");
    o->props.setProp(zagui::PROPID_TEXT, text);
    o->props.setProp(zagui::PROPID_COLOR, "#FFE0E0E0");
  }
  scene->addObject(parent, o, -1);
  return o;
}

// The constructor leaves the scene ready to measure: two submenus opened, row 0 clicked as the
// anchor, Shift held. The destructor undoes the global state this touches, since the benchmark
// function can run several times in one process.
struct OurScene
{
  // `env` and `devices` are declared first, so they outlive the destructor's body, which deletes
  // the scene.
  benchenv::GuiBenchEnv env;
  testsupport::FakeInputDevices devices;
  zagui::ObjScene *scene = nullptr;
  zagui::Object *grid = nullptr, *menu = nullptr;
  // Half clicks so far. An even count makes the next one a press; the benchmark also picks its row
  // from this.
  int clicks = 0;

  OurScene()
  {
    scene = benchenv::new_scene(TARGET_W, TARGET_H);
    zagui::ObjScene::setTimeSource(clock);
    zagui::register_device_keyboard();
    zagui::register_device_mouse();
    zagui::Object *root = scene->getRoot();
    char buf[64];

    grid = add(scene, root, "0,0", "300,10000");
    grid->props.setAnyProp(zagui::PROPID_BEHAVIOUR, "grid");
    grid->props.setProp(zagui::PROPID_MULTIPLE, "yes");
    for (int r = 0; r < ROWS; r++)
    {
      snprintf(buf, sizeof(buf), "0,%d", r * ROW_H);
      zagui::Object *row = add(scene, grid, buf, "300,20");
      add(scene, row, "0,0", "150,20", benchenv::label(r).c_str());
      add(scene, row, "150,0", "150,20", benchenv::label(r + ROWS).c_str());
    }

    menu = add(scene, root, "400,0", "300,400");
    menu->props.setAnyProp(zagui::PROPID_BEHAVIOUR, "menu");
    // Slow rates keep the levels spreading and collapsing for the whole run.
    menu->props.setProp(zagui::add_prop_name_id("expand-rate"), "0.001");
    menu->props.setProp(zagui::add_prop_name_id("hide-rate"), "0.001");
    zagui::Object *level = menu;
    // Each pass hangs ten items under the first item of the level before, so only first items have
    // children: 30 items in a chain three deep.
    for (int depth = 0; depth < 3; depth++)
    {
      zagui::Object *first = nullptr;
      for (int i = 0; i < MENU_ITEMS; i++)
      {
        zagui::Object *it = add(scene, level, nullptr, "80,20", benchenv::label(depth * 100 + i).c_str());
        if (!first) first = it;
      }
      level = first;
    }

    for (int i = 0; i < LINES; i++)
    {
      snprintf(buf, sizeof(buf), "%d,%d", 800 + (i % 4) * 110, (i / 4) * 24);
      zagui::Object *clip = add(scene, root, buf, "100,20");
      // 400 pixels of line in a 100-pixel box leave 300 to scroll, the same span the peer wraps
      // its shift at.
      zagui::Object *line = add(scene, clip, nullptr, "400,20", "a line of text far too long for its box");
      line->props.setAnyProp(zagui::PROPID_BEHAVIOUR, "OverflowScroller");
      line->props.setProp(zagui::add_prop_name_id("move-pixel-per-sec"), "1");
      line->props.setProp(zagui::add_prop_name_id("move-delay-time"), "0");
      line->props.setProp(zagui::add_prop_name_id("move-sleep-time"), "1000000");
    }
    // `click` reads positions from the render elements, so a frame has to run before the first
    // one.
    frame();
    // Two levels down, so three are on screen.
    scene->selectTrg(menu, false, false);
    for (int k = 0; k < 2; k++)
    {
      scene->onKbdEvent(zagui::INPUT_KEY_PRESS, KEY_RIGHT, 0, 0);
      frame();
      scene->onKbdEvent(zagui::INPUT_KEY_RELEASE, KEY_RIGHT, 0, 0);
      frame();
    }
    // The anchor: a plain click on the first row.
    click(0);
    frame();
    click(0);
    frame();
    // Only now, as Shift during the two calls above would make them range clicks instead of
    // setting the anchor. It stays down until the destructor.
    HumanInput::raw_state_kbd.setKeyDown(KEY_LSHIFT);
  }
  ~OurScene()
  {
    HumanInput::raw_state_kbd.clrKeyDown(KEY_LSHIFT);
    delete scene;
    zagui::AccessKey::clearDevices();
    zagui::ObjScene::setTimeSource(nullptr);
  }
  // A second between clicks, so that none counts as a double click.
  static int &now()
  {
    // Shared by all scenes and not reset, so the clock keeps going forward when a later run builds
    // a new one. The very first press comes at 2000.
    static int t = 1000;
    return t;
  }
  static int clock() { return now(); }
  // Half a click: the press or the release (each runs the selection).
  void click(int row)
  {
    // Aims 5 pixels inside the row's first cell, where the last frame placed it.
    const IPoint2 p = grid->getChild(row)->getChild(0)->re->pos;
    const bool press = clicks % 2 == 0;
    // Only a press moves the clock, so a release carries the same time as its press.
    if (press) now() += 1000;
    scene->onMouseEvent(press ? zagui::INPUT_MOUSE_PRESS : zagui::INPUT_MOUSE_RELEASE, 0, short(p.x + 5), short(p.y + 5),
                        press ? 1 : 0);
    clicks++;
  }
  void frame() { benchenv::scene_frame(scene, TARGET_W, TARGET_H); }
  int selectedRows() const
  {
    int n = 0;
    for (zagui::Object *r : grid->child) n += (r->stProps.pathBits & 0x10000000u) ? 1 : 0;
    return n;
  }
};

void BM_MenusFrame_ours(benchmark::State &state)
{
  OurScene s;
  zagui::MenuBhv::Menu *m = zagui::menuBhv_obj.getMenu(s.menu);
  for (auto _ : state)
  {
    // The constructor leaves `clicks` at 2, so the timed frames go press 40, release 40, press 30,
    // release 30. Both halves of a click hit the same row, and the range keeps changing between 41
    // and 31 rows.
    s.click(s.clicks % 4 < 2 ? 30 : 40);
    s.frame();
  }
  // Tested after the loop, so a menu that finished spreading or a line that stopped during the run
  // also fails it. 31 is the smaller range, rows 0 to 30.
  if (!m || m->stack.size() != 2 || m->st.spread >= 65536 || zagui::overflowScroller_obj.activeScrolls != LINES ||
      s.selectedRows() < 31)
  {
    state.SkipWithError("the scene is not in the measured state");
    return;
  }
  state.counters["rangeRows"] = s.selectedRows();
}
BENCHMARK(BM_MenusFrame_ours)->Unit(benchmark::kMicrosecond);

void BM_MenusFrame_peer(benchmark::State &state)
{
  benchenv::GuiBenchEnv env;
  ImGuiIO &io = benchenv::open_imgui(TARGET_W, TARGET_H);
  std::vector<std::string> cells, items;
  // The first 500 labels fill column 0, the next 500 column 1. They are made up front to keep
  // string building out of the timing.
  for (int r = 0; r < 2 * ROWS; r++) cells.push_back(benchenv::label(r));
  for (int i = 0; i < 3 * MENU_ITEMS; i++) items.push_back(benchenv::label(i));
  std::vector<bool> selected(ROWS, false);
  int frame_no = 0, range_rows = 0;
  auto frame = [&]
  {
    benchenv::begin_imgui_frame(io);
    // The Shift-range click: anchor row 0 to the clicked row.
    const int hit = frame_no % 2 ? 30 : 40;
    range_rows = 0;
    // All 500 flags are rewritten every frame, so the cost of selecting the range is measured and
    // a toggle by the `Selectable` below lasts only until the next frame.
    for (int r = 0; r < ROWS; r++)
    {
      selected[r] = r <= hit;
      range_rows += selected[r];
    }
    ImGui::SetCursorPos(ImVec2(0, 0));
    if (ImGui::BeginTable("grid", 2, 0, ImVec2(300, 0)))
    {
      for (int r = 0; r < ROWS; r++)
      {
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        ImGui::PushID(r);
        if (ImGui::Selectable(cells[r].c_str(), selected[r], ImGuiSelectableFlags_SpanAllColumns)) selected[r] = !selected[r];
        ImGui::TableSetColumnIndex(1);
        ImGui::TextUnformatted(cells[r + ROWS].c_str());
        ImGui::PopID();
      }
      ImGui::EndTable();
    }
    // Three menu levels, the deeper ones sliding in.
    for (int depth = 0; depth < 3; depth++)
      for (int i = 0; i < MENU_ITEMS; i++)
      {
        // Each level moves at its own speed and wraps at 70: in frame 50 the shifts are 50, 30 and
        // 10.
        const float slide = (float)((frame_no * (depth + 1)) % 70);
        ImGui::SetCursorPos(ImVec2(400 + depth * 100 + slide, (float)(i * ROW_H)));
        ImGui::PushID(depth * MENU_ITEMS + i);
        ImGui::Selectable(items[depth * MENU_ITEMS + i].c_str(), i == 0, 0, ImVec2(80, 18));
        ImGui::PopID();
      }
    // Clipped lines shifted by their scroll.
    for (int i = 0; i < LINES; i++)
    {
      const float x = 800.f + (i % 4) * 110, y = (float)((i / 4) * 24);
      // Clip rectangles are in screen coordinates but `SetCursorPos` is relative to the window, so
      // the two match only while the window sits unscrolled at the screen's origin.
      ImGui::PushClipRect(ImVec2(x, y), ImVec2(x + 100, y + 20), true);
      ImGui::SetCursorPos(ImVec2(x - (float)(frame_no % 300), y));
      ImGui::TextUnformatted("a line of text far too long for its box");
      ImGui::PopClipRect();
    }
    ImGui::End();
    ImGui::Render();
    frame_no++;
  };
  // An untimed first frame lets ImGui create its window and table state and grow its buffers.
  frame();
  for (auto _ : state) frame();
  benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
  state.counters["rangeRows"] = range_rows;
  // Comes last, because the draw data read above belongs to the context.
  ImGui::DestroyContext();
}
BENCHMARK(BM_MenusFrame_peer)->Unit(benchmark::kMicrosecond);
} // namespace
