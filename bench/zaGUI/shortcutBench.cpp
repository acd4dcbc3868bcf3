// Shortcuts: a scene's 200 four-key combinations tested for 1 M key events
// the way the dispatcher does (the key model's state tests, the shortcut
// choice), against a flat loop over a plain array of the same combinations
// with a plain held-key bitset, the least any matcher does. Shortcut texts:
// 1,000 texts registered with a scene, against libxkbcommon looking up the
// same key names case-insensitively.
#include <zaGUI/accessKey.h>
#include <zaGUI/zar_guiApi.h>

#include <testSupport/fakeInputDevices.h>

#include <benchmark/benchmark.h>
#include <xkbcommon/xkbcommon.h>

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

using zagui::AccessKey;

namespace
{
const int kCombos = 200, kEvents = 1000000;

// Key names the texts are made of: modifiers first, then keys of the fixed
// table and of the fake keyboard's layout.
const char *const kModifiers[] = {"Ctrl", "Shift", "Alt", "LCtrl", "RShift"};
const char *const kKeys[] = {"F1", "F2",   "F3",  "F4", "F5",   "F6",   "F7",    "F8",  "F9",  "F10",   "F11",  "F12",  "A",
                             "S",  "D",    "F",   "G",  "H",    "J",    "K",     "L",   "Q",   "W",     "E",    "R",    "T",
                             "Y",  "Home", "End", "Up", "Down", "Left", "Right", "Esc", "Tab", "Space", "Num1", "Num2", "Num3"};
const int kModCount = int(sizeof(kModifiers) / sizeof(kModifiers[0])), kKeyCount = int(sizeof(kKeys) / sizeof(kKeys[0]));

// The i-th four-key text: three modifiers or keys and a key.
std::string combo_text(int i)
{
  std::string t = kModifiers[i % kModCount];
  t += ' ';
  t += kModifiers[(i / kModCount + 1 + i % kModCount) % kModCount];
  t += ' ';
  t += kKeys[(i * 7) % kKeyCount];
  t += ' ';
  t += kKeys[(i * 13 + 5) % kKeyCount];
  return t;
}

struct Names
{
  Names()
  {
    zagui::init_prop_names();
    zagui::register_device_keyboard();
    zagui::register_device_mouse();
    zagui::register_device_joystick(true, nullptr);
  }
  ~Names() { AccessKey::clearDevices(); }
  testsupport::FakeInputDevices devices;
};

// The event stream: press and release of keys the combinations use, with a
// modifier held around every fourth key.
struct Event
{
  int code;
  bool release;
};
std::vector<Event> make_events(const std::vector<int> &codes)
{
  std::vector<Event> ev;
  ev.reserve(kEvents);
  for (int i = 0; (int)ev.size() < kEvents; i++)
  {
    const int key = codes[(i * 11) % codes.size()];
    const bool mod = (i & 3) == 0;
    if (mod) ev.push_back({29, false});
    ev.push_back({key, false});
    ev.push_back({key, true});
    if (mod) ev.push_back({29, true});
  }
  ev.resize(kEvents);
  return ev;
}

void BM_Shortcuts_ours(benchmark::State &state)
{
  Names names;
  zagui::ObjScene *scene = new zagui::ObjScene(nullptr, 0x10000);
  for (int i = 0; scene->getShortcutCombos().size() < kCombos; i++) scene->regShortcut(combo_text(i).c_str());
  const Tab<AccessKey> &combos = scene->getShortcutCombos();
  std::vector<int> codes;
  for (const AccessKey &k : combos)
    if ((k.keys[3] >> 8) == AccessKey::DEV_KBD) codes.push_back(k.keys[3] & 0xFF);
  const std::vector<Event> events = make_events(codes);
  const GenSlice<const AccessKey> table(combos.data(), combos.size());
  int64_t hits = 0;
  for (auto _ : state)
    for (const Event &e : events)
    {
      // As the frame pass does: the key state first, then the test.
      if (e.release)
        AccessKey::onKbdKeyUp(e.code, 0);
      else
        AccessKey::onKbdKeyDown(e.code, 0, 0);
      bool by_release;
      hits += AccessKey::chooseShortcut(table, AccessKey::DEV_KBD, e.code, e.release, 3, by_release) >= 0;
    }
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(state.iterations() * kEvents);
  delete scene;
}

void BM_Shortcuts_peer(benchmark::State &state)
{
  Names names;
  zagui::ObjScene *scene = new zagui::ObjScene(nullptr, 0x10000);
  for (int i = 0; scene->getShortcutCombos().size() < kCombos; i++) scene->regShortcut(combo_text(i).c_str());
  // The same combinations as plain codes; virtual keys as codes of their own.
  uint16_t plain[kCombos][4];
  std::vector<int> codes;
  for (int i = 0; i < kCombos; i++)
  {
    memcpy(plain[i], scene->getShortcutCombos()[i].keys, sizeof(plain[i]));
    if ((plain[i][3] >> 8) == 1) codes.push_back(plain[i][3] & 0xFF);
  }
  delete scene;
  const std::vector<Event> events = make_events(codes);
  uint32_t held[8] = {};
  auto set = [&](int c, bool on)
  {
    if (on)
      held[c >> 5] |= 1u << (c & 31);
    else
      held[c >> 5] &= ~(1u << (c & 31));
  };
  int64_t hits = 0;
  for (auto _ : state)
    for (const Event &e : events)
    {
      set(e.code, !e.release);
      if (e.code == 29) set(241, !e.release);
      int found = -1;
      for (int i = kCombos - 1; i >= 0 && found < 0; i--)
      {
        bool matched = false, ok = true;
        for (int k = 0; k < 4 && ok; k++)
        {
          const int c = plain[i][k] & 0xFF;
          if (c == e.code)
            matched = true;
          else
            ok = held[c >> 5] & (1u << (c & 31));
        }
        if (ok && matched) found = i;
      }
      hits += found >= 0;
    }
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(state.iterations() * kEvents);
}

const int kTexts = 1000;

std::vector<std::string> parse_texts()
{
  std::vector<std::string> t;
  for (int i = 0; i < kTexts; i++) t.push_back(i % 3 ? combo_text(i) : combo_text(i) + " | " + kKeys[i % kKeyCount]);
  return t;
}

void BM_ShortcutParse_ours(benchmark::State &state)
{
  Names names;
  const std::vector<std::string> texts = parse_texts();
  int64_t groups = 0;
  for (auto _ : state)
  {
    zagui::ObjScene *scene = new zagui::ObjScene(nullptr, 0x10000);
    for (const std::string &t : texts) groups += scene->regShortcut(t.c_str());
    state.PauseTiming();
    delete scene;
    zagui::clear_shortcut_groups();
    state.ResumeTiming();
  }
  benchmark::DoNotOptimize(groups);
  state.SetItemsProcessed(state.iterations() * kTexts);
}

void BM_ShortcutParse_peer(benchmark::State &state)
{
  const std::vector<std::string> texts = parse_texts();
  // The same names, split as the texts are.
  std::vector<std::vector<std::string>> names;
  for (const std::string &t : texts)
  {
    names.emplace_back();
    for (size_t at = 0; at < t.size();)
    {
      size_t end = t.find(' ', at);
      if (end == std::string::npos) end = t.size();
      if (t.compare(at, end - at, "|") != 0) names.back().push_back(t.substr(at, end - at));
      at = end + 1;
    }
  }
  int64_t sum = 0;
  for (auto _ : state)
    for (const auto &text : names)
      for (const std::string &n : text) sum += xkb_keysym_from_name(n.c_str(), XKB_KEYSYM_CASE_INSENSITIVE);
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * kTexts);
}
} // namespace

BENCHMARK(BM_Shortcuts_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Shortcuts_peer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShortcutParse_ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ShortcutParse_peer)->Unit(benchmark::kMicrosecond);
