// Input dispatch: a pointer move, a click (press and release) and a key
// press offered to a scene of 1,000 drawn input objects and 200 shortcuts,
// against a flat loop that hit-tests the same 1,000 rectangles topmost
// first, keeping each one's inside and hovered state, and compares the key
// with the 200 combinations, the least any dispatcher that keeps per-object
// pointer states does.
#include <zaGUI/accessKey.h>
#include <zaGUI/guiRegistry.h>
#include <zaGUI/objScene.h>
#include <zaGUI/object.h>
#include <zaGUI/renderElem.h>
#include <zaGUI/zar_guiApi.h>

#include <ioSys/dataBlock.h>
#include <memory/memAlloc.h>
#include <testSupport/fakeInputDevices.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <new>
#include <string>
#include <vector>

using zagui::AccessKey;
using zagui::Object;
using zagui::ObjScene;

namespace
{
const int kObjects = 1000, kShortcuts = 200, kCols = 40;
const char *const kMods[] = {"Ctrl", "Shift", "Alt"};
const char *const kKeys[] = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10",
                             "A",  "S",  "D",  "F",  "G",  "H",  "J",  "K",  "L",  "Q"};

struct Bhv final : zagui::IBehaviour
{
  Bhv() { events = 0x1 | 0x4; }
  bool init() override { return true; }
};

struct Rect
{
  int x, y, w, h;
};

struct Setup
{
  Setup()
  {
    zagui::init_prop_names();
    zagui::init_scene_events();
    zagui::add_std_rendelem_creator_factory();
    zagui::register_device_keyboard();
    zagui::register_device_mouse();
    DataBlock settings;
    DataBlock *gs = settings.addBlock("gui-settings");
    gs->setInt("rootW", 1280);
    gs->setInt("rootH", 720);
    scene = new ObjScene(gs, 0x200000);
    scene->createEmptyScene();
    for (int i = 0; i < kObjects; i++)
    {
      Object *o = scene->createObject(scene->getRoot(), -1, -1);
      scene->addObject(scene->getRoot(), o, -1);
      o->re = new (uimem) zagui::IRenderElem;
      o->re->addRef();
      const Rect r{(i % kCols) * 32, (i / kCols) * 28, 30, 26};
      o->re->pos = IPoint2{r.x, r.y};
      o->re->size = IPoint2{r.w, r.h};
      rects.push_back(r);
      o->bhv.push_back(&bhv);
      o->updateBhvCommonMask();
      scene->addRendObj(o);
    }
    for (int i = 0; i < kShortcuts; i++)
    {
      std::string t =
          std::string(kMods[i % 3]) + " " + kMods[(i / 3 + 1 + i % 3) % 3] + " " + kKeys[i % 20] + " " + kKeys[(i / 20 + 3) % 20];
      scene->regShortcut(t.c_str());
    }
    const Tab<AccessKey> &combos = scene->getShortcutCombos();
    for (int i = 0; i < combos.size(); i++) plain.push_back(combos[i]);
    scene->selectTrg(scene->getRoot()->child[kObjects / 2], true, true);
  }
  ~Setup()
  {
    for (Object *o : scene->getRoot()->child) o->bhv.clear();
    delete scene;
    AccessKey::clearDevices();
  }
  testsupport::FakeInputDevices devices;
  Bhv bhv;
  ObjScene *scene = nullptr;
  std::vector<Rect> rects;
  std::vector<uint8_t> states = std::vector<uint8_t>(kObjects, 0);
  std::vector<AccessKey> plain;
};

// A point somewhere on the grid for step i.
void point(int i, short &x, short &y)
{
  x = short((i * 37) % 1280);
  y = short((i * 53) % 700);
}

void BM_Dispatch_ours(benchmark::State &state)
{
  Setup s;
  int i = 0;
  for (auto _ : state)
  {
    short x, y;
    point(i++, x, y);
    benchmark::DoNotOptimize(s.scene->mouseEventStart(x, y, 4, -1, 0, false));
    benchmark::DoNotOptimize(s.scene->mouseEventStart(x, y, 1, 0, 1, false));
    benchmark::DoNotOptimize(s.scene->mouseEventStart(x, y, 1, 0, 0, true));
    benchmark::DoNotOptimize(s.scene->kbdEventStart(8192, 59));
  }
}

void BM_Dispatch_peer(benchmark::State &state)
{
  Setup s;
  int i = 0;
  for (auto _ : state)
  {
    short x, y;
    point(i++, x, y);
    // Three pointer events, each hit-testing topmost first. Every object
    // keeps its inside and hovered state (hovered: inside and not covered by
    // a hit above), as the scene's objects do, so the loop visits all of
    // them rather than stopping at the first hit.
    for (int e = 0; e < 3; e++)
    {
      int hit = -1, changed = 0;
      for (int k = (int)s.rects.size() - 1; k >= 0; k--)
      {
        const Rect &r = s.rects[k];
        const bool inside = x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
        const uint8_t st = inside ? (hit < 0 ? 3 : 1) : 0;
        if (inside && hit < 0) hit = k;
        if (s.states[k] != st)
        {
          s.states[k] = st;
          changed++;
        }
      }
      benchmark::DoNotOptimize(hit);
      benchmark::DoNotOptimize(changed);
    }
    int found = -1;
    for (int k = (int)s.plain.size() - 1; k >= 0 && found < 0; k--)
      for (int c = 0; c < 4; c++)
        if (s.plain[k].keys[c] == 0x100 + 59) found = k;
    benchmark::DoNotOptimize(found);
  }
}
} // namespace

BENCHMARK(BM_Dispatch_ours);
BENCHMARK(BM_Dispatch_peer);
