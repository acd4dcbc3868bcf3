// Shortcut texts, their combinations and groups, and the routes that carry
// keys, shortcuts and access keys to behaviours.
#include <testSupport/fakeInputDevices.h>
#include "guiTestEnv.h"

#include "accessKeyScan.h"
#include <zaGUI/accessKey.h>
#include <zaGUI/objScene.h>
#include <zaGUI/object.h>

#include <testSupport/assertRecorder.h>

#include <gtest/gtest.h>

#include <stdio.h>
#include <string>
#include <vector>

using zagui::AccessKey;
using zagui::Object;
using zagui::ObjScene;

namespace
{
// Registers shortcut and access key texts on a scene and compares the stored combinations and
// group ids, then sends events into a small object tree and compares the order in which behaviours
// are called. Shortcuts reads a result back through groupText, which resolves a group id against
// one scene's combination table. In Routes, RouteBhv logs its hook calls in the global calls
// vector, and take() empties it between checks. Key names resolve only after devices are
// registered, and devices and groups are global, so both outlive a single scene. KeyScan compares
// two table scans on random data.
struct Messages final : ObjScene::IErrorHandler
{
  void onMessage(const char *text, ObjScene::MessageType t) override { list.push_back(std::to_string((int)t) + " " + text); }
  std::vector<std::string> list;
};

struct Shortcuts : guitest::GuiTest
{
  // The scene is used right after the base set-up, so the base must run first. Key names come from
  // the registered devices; without them even "F1" is reported as unrecognized.
  void SetUp() override
  {
    guitest::GuiTest::SetUp();
    scene->setErrorHandler(&msgs);
    zagui::register_device_keyboard();
    zagui::register_device_mouse();
    zagui::register_device_joystick(true, nullptr);
  }
  void TearDown() override
  {
    AccessKey::clearDevices();
    guitest::GuiTest::TearDown();
  }
  // The combinations of a shortcut group, "(1f1 13b)" each.
  static std::string groupText(const ObjScene &s, int group)
  {
    std::string out;
    const Tab<AccessKey> &t = s.getShortcutCombos();
    for (int i = 0; i < t.size(); i++)
    {
      if (!ObjScene::isShortcutInGroup(group, i)) continue;
      out += out.empty() ? "(" : " (";
      for (int k = 0; k < 4 && t[i].keys[k] != 0xFFFF; k++)
      {
        char b[8];
        // Key ids are 16 bits wide, so the longest piece is a space, four hex digits and the
        // terminator: six bytes.
        snprintf(b, sizeof(b), k ? " %x" : "%x", t[i].keys[k]);
        out += b;
      }
      out += ")";
    }
    return out;
  }
  testsupport::FakeInputDevices dev;
  Messages msgs;
};
} // namespace

TEST_F(Shortcuts, TextsBecomeCombinations)
{
  const std::string long_name(300, 'F');
  struct Row
  {
    std::string text;
    const char *combos; // "" when nothing is stored (group -1)
  };
  // The bar needs a space before it: "F1 |" stores 13b, while "F1|" stores nothing. A doubled,
  // leading or trailing space also spoils the text here. An unknown name drops the combination it
  // stands in and leaves the others, so "Ctrl Foo | F2" keeps just (13c).
  const Row rows[] = {
      {"Ctrl F1 | F2", "(1f1 13b) (13c)"},
      {"ctrl f1", "(1f1 13b)"},
      {"Ctrl Esc|Home", "(1f1)"}, // "Esc", "|" and "H" skipped; "ome" is no name
      {"Ctrl Foo | F2", "(13c)"},
      {"Ctrl  F1", ""},
      {"F1 ", ""},
      {" F1", ""},
      {"F1 |", "(13b)"},
      {"F1|", ""},
      {"|", ""},
      {"Ctrl Shift Alt F1", "(1f1 1f2 1f3 13b)"},
      {"Ctrl Shift Alt F1 F2 | F3", "(13d)"}, // a fifth key drops its combination
      {long_name + " | F2", "(13c)"},
      {"F2 | " + long_name, "(13c)"},
      {"J:A\tM:LMB | Enter", "(304 200) (1f0)"},
      {"@hk | F6", "(13f) (140)"},
      {"@nothere | F6", "(140)"},
      {"@nothere @hk", ""},
      {"F1 @hk", "(13b 13f)"},
      {"F1@hk", ""}, // "F1F5"
      {"A@", ""},
  };
  for (const Row &r : rows)
  {
    // A fresh scene per row starts with an empty combination table, so indexes left by earlier
    // rows cannot mix into the result.
    ObjScene s(nullptr, 0x10000);
    // The constant is put into the text before names are read, so "F1 @hk" reads as "F1 F5" and
    // gives (13b 13f). "@nothere" has no constant and fails like an unknown name.
    s.addConstant("hk", "F5");
    const int g = s.regShortcut(r.text.c_str());
    EXPECT_EQ(g == -1, !*r.combos) << r.text;
    EXPECT_EQ(groupText(s, g), r.combos) << r.text;
  }
  EXPECT_EQ(msgs.list, std::vector<std::string>{});
  EXPECT_EQ(scene->regShortcut(nullptr), -1);
  EXPECT_EQ(scene->regShortcut(""), -1);
}

TEST_F(Shortcuts, CombinationsAndGroupsAreShared)
{
  const int g = scene->regShortcut("Ctrl F1 | F2");
  ASSERT_GE(g, 0);
  // Ctrl F1 took index 0 and F2 index 1. A group is the set {0, 1}, so the order of the
  // alternatives does not matter.
  EXPECT_EQ(scene->regShortcut("F2 | Ctrl F1"), g);
  EXPECT_EQ(scene->getShortcutCombos().size(), 2);
  // The combination is found again at index 0, yet the set {0} is another group than {0, 1}.
  const int one = scene->regShortcut("Ctrl F1");
  EXPECT_NE(one, g);
  EXPECT_EQ(scene->regShortcut("Ctrl F1"), one);
  EXPECT_EQ(scene->getShortcutCombos().size(), 2);
  EXPECT_EQ(ObjScene::getOneShortcutInGroup(g), 1); // the largest index
  EXPECT_TRUE(ObjScene::isShortcutInGroup(g, 0));
  EXPECT_FALSE(ObjScene::isShortcutInGroup(one, 1));

  // Groups are global: another scene's table with the same indexes shares them.
  ObjScene other(nullptr, 0x10000);
  // F3 and Esc take indexes 0 and 1 of the other table, the same set as before, so the same id
  // comes back. An id therefore has a meaning only together with the scene whose table it is read
  // against.
  EXPECT_EQ(other.regShortcut("F3 | Esc"), g);
  EXPECT_EQ(groupText(other, g), "(13d) (101)");

  // Access keys have a table and a store of their own.
  const int a = scene->regAccesskey("Alt F4");
  ASSERT_GE(a, 0);
  EXPECT_EQ(scene->getAccessKeyCombos().size(), 1);
  EXPECT_EQ(scene->getShortcutCombos().size(), 2);
  EXPECT_EQ(ObjScene::getOneAccesskeyInGroup(a), 0);
  EXPECT_TRUE(ObjScene::isAccesskeyInGroup(a, 0));
}

TEST_F(Shortcuts, QueriesOfNoGroupAndOfUnknownGroups)
{
  EXPECT_FALSE(ObjScene::isShortcutInGroup(-1, 0));
  EXPECT_EQ(ObjScene::getOneShortcutInGroup(-1), -1);
  EXPECT_FALSE(ObjScene::isAccesskeyInGroup(-1, 0));
  EXPECT_EQ(ObjScene::getOneAccesskeyInGroup(-1), -1);
  // The queries above take -1, the result of a failed registration, as a plain empty group. Other
  // ids outside the store trip the range check and then still return the empty answer.
  testsupport::AssertRecorder asserts;
  EXPECT_FALSE(ObjScene::isShortcutInGroup(1 << 20, 0));
  EXPECT_EQ(ObjScene::getOneAccesskeyInGroup(-5), -1);
  EXPECT_EQ(asserts.conds(), (std::vector<std::string>{"(group_id >= 0) && (group_id < groupLen.count())",
                                                       "(group_id >= 0) && (group_id < groupLen.count())"}));
}

TEST_F(Shortcuts, WithoutKeyNamesEveryTextIsReported)
{
  AccessKey::clearDevices();
  EXPECT_EQ(scene->regShortcut("F1"), -1);
  EXPECT_EQ(scene->regAccesskey("@hk"), -1); // no constant: read as written
  // An empty text gives -1 without a message, so the list below holds two entries and not three.
  EXPECT_EQ(scene->regShortcut(""), -1);
  EXPECT_EQ(msgs.list, (std::vector<std::string>{"2 unrecognized hotkey: 'F1'", "2 unrecognized hotkey: '@hk'"}));
  EXPECT_EQ(scene->getShortcutCombos().size(), 0);
}

TEST_F(Shortcuts, ClearedStoresHandOutNewGroups)
{
  // Puts a group into the store first, so that id 0 after the clear shows that numbering has
  // started again.
  scene->regShortcut("F1");
  zagui::clear_shortcut_groups();
  EXPECT_EQ(scene->regShortcut("F9"), 0);
  EXPECT_EQ(scene->regAccesskey("F9"), 0);
}

// --- routes ---

namespace
{
std::vector<std::string> calls;

// Answers each hook with a set result and logs its calls by name.
struct RouteBhv final : zagui::IBehaviour
{
  // The mask goes into events, which selects what reaches this behaviour: one built with 0x1000
  // stays silent on a KEY_DOWN event.
  RouteBhv(const char *n, uint32_t mask, int res = 0) : name(n), result(res) { events = mask; }
  bool init() override { return true; }
  int kbdEvent(Object *o, int, int) override { return hit(o); }
  int processShortcut(Object *o, int, bool) override { return hit(o); }
  int processAccessKeys(Object *o, int, bool) override { return hit(o); }
  // The name is logged first, so the call shows even when the object goes away. After delObject
  // just the behaviour's own members are used, because o may be gone by then.
  int hit(Object *o)
  {
    calls.push_back(name);
    if (capture) o->scene->setCaptureRequest(capture);
    if (deleteSelf) o->scene->delObject(o->parent, o, true);
    return result;
  }
  const char *name;
  int result;
  Object *capture = nullptr;
  bool deleteSelf = false;
};

const int KEY_DOWN = 0x2000;

struct Routes : guitest::GuiTest
{
  // calls is global and may hold names from the test before. edit is placed inside window, which
  // gives upward routes the path edit, window, root.
  void SetUp() override
  {
    guitest::GuiTest::SetUp();
    calls.clear();
    window = add();
    edit = add(window);
  }
  std::vector<std::string> take()
  {
    std::vector<std::string> out;
    out.swap(calls);
    return out;
  }
  Object *window = nullptr, *edit = nullptr;
};

using V = std::vector<std::string>;
} // namespace

TEST_F(Routes, KeyboardEventsBubbleUntilAnObjectAnswers)
{
  // Behaviours of one object are asked from the last attached to the first. edit.last answers 0x2,
  // which stops the event at once, so neither edit.first nor window is asked.
  RouteBhv first("edit.first", KEY_DOWN), last("edit.last", KEY_DOWN, 0x2), win("window", KEY_DOWN, 0x4);
  RouteBhv other("edit.other", 0x1000);
  guitest::attach(edit, &first);
  guitest::attach(edit, &other);
  guitest::attach(edit, &last);
  guitest::attach(window, &win);
  EXPECT_EQ(scene->kbdEvent(KEY_DOWN, 30, edit, false), 0x2);
  EXPECT_EQ(take(), V{"edit.last"});

  // A non-zero answer ends the bubbling after the object's other behaviours.
  last.result = 0x1;
  first.result = 0x10;
  // 0x1 lets the object's other behaviours run, so the answers are ORed, 0x1 | 0x10 = 0x11. The
  // sum is not zero, so window is left out.
  EXPECT_EQ(scene->kbdEvent(KEY_DOWN, 30, edit, false), 0x11);
  EXPECT_EQ(take(), (V{"edit.last", "edit.first"}));

  last.result = first.result = 0;
  EXPECT_EQ(scene->kbdEvent(KEY_DOWN, 30, edit, false), 0x4);
  EXPECT_EQ(take(), (V{"edit.last", "edit.first", "window"}));

  // A hidden parent ends the route; a hidden start takes nothing.
  window->stProps.bits |= zagui::ObjStProps::BIT_HIDDEN;
  EXPECT_EQ(scene->kbdEvent(KEY_DOWN, 30, edit, false), 0);
  EXPECT_EQ(take(), (V{"edit.last", "edit.first"}));
  edit->stProps.bits |= zagui::ObjStProps::BIT_NONE;
  EXPECT_EQ(scene->kbdEvent(KEY_DOWN, 30, edit, false), 0);
  EXPECT_EQ(take(), V{});
}

TEST_F(Routes, CaptureRequestsTakeEffectUnlessTheKeyWasStopped)
{
  RouteBhv win("window", KEY_DOWN, 0x1), ed("edit", KEY_DOWN, 0);
  guitest::attach(window, &win);
  guitest::attach(edit, &ed);
  ed.capture = edit;
  // Starting from no capture, finding edit there afterwards shows that the request was carried
  // out: edit answered 0 and window 0x1, and neither stops the key.
  scene->setCapture(nullptr);
  EXPECT_EQ(scene->kbdEvent(KEY_DOWN, 1, edit, false), 0x1);
  EXPECT_EQ(scene->getCapture(), edit);

  scene->setCapture(nullptr);
  // The earlier request is dropped too, so the one still pending at the end must come from the
  // second event, which 0x8 stops.
  scene->setCaptureRequest(nullptr);
  ed.result = 0x8;
  EXPECT_EQ(scene->kbdEvent(KEY_DOWN, 1, edit, false), 0x8);
  EXPECT_EQ(scene->getCapture(), nullptr);
  EXPECT_EQ(scene->getCaptureRequest(), edit);
}

TEST_F(Routes, ShortcutsPassOverDisabledAndModalObjects)
{
  RouteBhv root("root", zagui::BHV_EV_SHORTCUT, 0x1), win("window", zagui::BHV_EV_SHORTCUT, 0x1),
      ed("edit", zagui::BHV_EV_SHORTCUT | KEY_DOWN, 0), ed2("edit.2", zagui::BHV_EV_SHORTCUT, 0x100);
  guitest::attach(scene->getRoot(), &root);
  guitest::attach(window, &win);
  guitest::attach(edit, &ed);
  int out = 0;
  EXPECT_TRUE(scene->sendShortcutToBhv(edit, 0, true, &out));
  EXPECT_EQ(take(), (V{"edit", "window"}));
  EXPECT_EQ(out, 0x1);

  // A disabled object on the way is skipped and does not end the climb: root is asked in its
  // place. A modal count above zero does the same below.
  window->stProps.bits |= zagui::ObjStProps::BIT_PARENT_DISABLED;
  out = 0;
  EXPECT_TRUE(scene->sendShortcutToBhv(edit, 0, true, &out));
  EXPECT_EQ(take(), (V{"edit", "root"}));
  window->stProps.bits &= ~zagui::ObjStProps::BIT_PARENT_DISABLED;
  window->modalDisableCount = 1;
  EXPECT_TRUE(scene->sendShortcutToBhv(edit, 0, true, nullptr));
  EXPECT_EQ(take(), (V{"edit", "root"}));
  window->modalDisableCount = 0;

  // A behaviour whose shortcut switch is off is passed over, until it is on again.
  edit->setBhvShortcuts(&ed, false);
  EXPECT_TRUE(scene->sendShortcutToBhv(edit, 0, true, nullptr));
  EXPECT_EQ(take(), V{"window"});
  edit->setBhvShortcuts(&ed, true);
  EXPECT_TRUE(scene->sendShortcutToBhv(edit, 0, true, nullptr));
  EXPECT_EQ(take(), (V{"edit", "window"}));

  // 0x100 stops it before the object's other behaviours.
  guitest::attach(edit, &ed2);
  out = 0;
  EXPECT_TRUE(scene->sendShortcutToBhv(edit, 0, true, &out));
  EXPECT_EQ(take(), V{"edit.2"});
  EXPECT_EQ(out, 0x100);

  // Nobody answers: false, nothing ORed in.
  ed2.result = root.result = win.result = 0;
  out = 0;
  EXPECT_FALSE(scene->sendShortcutToBhv(edit, 0, true, &out));
  EXPECT_EQ(out, 0);
  take();

  // The keyboard route does not pass over a disabled object.
  edit->stProps.bits |= zagui::ObjStProps::BIT_DISABLED;
  EXPECT_EQ(scene->kbdEvent(KEY_DOWN, 1, edit, false), 0);
  EXPECT_EQ(take(), V{"edit"});
  EXPECT_FALSE(scene->sendShortcutToBhv(edit, 0, true, nullptr));
  EXPECT_EQ(take(), (V{"window", "root"}));

  testsupport::AssertRecorder asserts;
  EXPECT_FALSE(scene->sendShortcutToBhv(nullptr, 0, true, nullptr));
  EXPECT_FALSE(scene->sendAccessKeyToBhvUp(nullptr, 0, true, nullptr));
  EXPECT_EQ(asserts.conds(), (V{"obj", "obj"}));
}

TEST_F(Routes, AccessKeysReachTheLaterSubtreeFirst)
{
  // The panels become later children of the root than window, and the key goes through children
  // from the last to the first. Children come before their parent, so panelB is not reached once
  // btnB.1 answers.
  Object *panelA = add(), *panelB = add();
  Object *btnA = add(panelA), *btnB = add(panelB);
  RouteBhv a("btnA", zagui::BHV_EV_ACCESS_KEYS, 0x1), b1("btnB.1", zagui::BHV_EV_ACCESS_KEYS, 0x1),
      b2("btnB.2", zagui::BHV_EV_ACCESS_KEYS, 0), pb("panelB", zagui::BHV_EV_ACCESS_KEYS, 0x1);
  guitest::attach(btnA, &a);
  guitest::attach(btnB, &b1);
  guitest::attach(btnB, &b2);
  guitest::attach(panelB, &pb);
  int out = 0;
  EXPECT_TRUE(scene->sendAccessKeyToBhvUp(scene->getRoot(), 3, true, &out));
  EXPECT_EQ(take(), (V{"btnB.2", "btnB.1"}));
  EXPECT_EQ(out, 0x1);

  // Hidden objects get it; a disabled subtree does not; a modal-disabled
  // object's children still do.
  panelB->stProps.bits |= zagui::ObjStProps::BIT_HIDDEN;
  btnB->stProps.bits |= zagui::ObjStProps::BIT_DISABLED;
  EXPECT_TRUE(scene->sendAccessKeyToBhvUp(scene->getRoot(), 3, true, nullptr));
  EXPECT_EQ(take(), V{"panelB"});
  // Now panelB is skipped as well and btnB is still disabled, so the key goes on to the earlier
  // sibling panelA and finds btnA.
  panelB->modalDisableCount = 1;
  EXPECT_TRUE(scene->sendAccessKeyToBhvUp(scene->getRoot(), 3, true, nullptr));
  EXPECT_EQ(take(), V{"btnA"});
  btnB->stProps.bits &= ~zagui::ObjStProps::BIT_DISABLED;
  EXPECT_TRUE(scene->sendAccessKeyToBhvUp(scene->getRoot(), 3, true, nullptr));
  EXPECT_EQ(take(), (V{"btnB.2", "btnB.1"}));
  btnB->stProps.bits |= zagui::ObjStProps::BIT_DISABLED;
  // This takes btnA out too, without a bit on btnA itself, so no object is left to answer.
  panelA->stProps.bits |= zagui::ObjStProps::BIT_DISABLED;
  EXPECT_FALSE(scene->sendAccessKeyToBhvUp(scene->getRoot(), 3, true, nullptr));
  EXPECT_EQ(take(), V{});

  // With no start the key goes to the subtree only; with one, up first.
  panelA->stProps.bits &= ~zagui::ObjStProps::BIT_DISABLED;
  RouteBhv ed("edit", zagui::BHV_EV_ACCESS_KEYS, 0), win("window", zagui::BHV_EV_ACCESS_KEYS, 0x1);
  guitest::attach(edit, &ed);
  guitest::attach(window, &win);
  EXPECT_TRUE(scene->sendAccessKeyToBhv(nullptr, panelA, 3, true, nullptr));
  EXPECT_EQ(take(), V{"btnA"});
  // The climb from edit comes before the search below panelA. window's 0x1 ends it there; once
  // window answers 0, btnA gets the key as well.
  EXPECT_TRUE(scene->sendAccessKeyToBhv(edit, panelA, 3, true, nullptr));
  EXPECT_EQ(take(), (V{"edit", "window"}));
  win.result = 0;
  EXPECT_TRUE(scene->sendAccessKeyToBhv(edit, panelA, 3, true, nullptr));
  EXPECT_EQ(take(), (V{"edit", "window", "btnA"}));
}

TEST_F(Routes, ABehaviourDeletingItsObjectEndsTheAccessKeyRoute)
{
  RouteBhv ed("edit", zagui::BHV_EV_ACCESS_KEYS, 0), before("edit.first", zagui::BHV_EV_ACCESS_KEYS, 0),
      win("window", zagui::BHV_EV_ACCESS_KEYS, 0x1);
  guitest::attach(edit, &before);
  guitest::attach(edit, &ed);
  guitest::attach(window, &win);
  ed.deleteSelf = true;
  int out = 0;
  // ed was attached last and runs first. It deletes edit, so the route must not go on to
  // edit.first or climb from an object that is gone. It reports the key as taken although the
  // answer was 0.
  EXPECT_TRUE(scene->sendAccessKeyToBhvDown(edit, 0, true, &out));
  EXPECT_EQ(take(), V{"edit"});
  EXPECT_EQ(out, 0);
  EXPECT_EQ(window->childrenCount(), 0);

  // In a subtree: the deleted object's siblings and parent still get their
  // turn. (Inserting children restarts the parent's behaviours.)
  Object *a = add(window), *b = add(window);
  guitest::attach(window, &win);
  RouteBhv bb("b", zagui::BHV_EV_ACCESS_KEYS, 0), aa("a", zagui::BHV_EV_ACCESS_KEYS, 0);
  bb.deleteSelf = true;
  guitest::attach(a, &aa);
  guitest::attach(b, &bb);
  // b removes itself in the middle of the walk over window's children, and the walk must still
  // find a and then window.
  EXPECT_TRUE(scene->sendAccessKeyToBhvUp(window, 0, true, nullptr));
  EXPECT_EQ(take(), (V{"b", "a", "window"}));
  EXPECT_EQ(window->childrenCount(), 1);

  // A shortcut behaviour deleting its object took the shortcut.
  RouteBhv sc("a.shortcut", zagui::BHV_EV_SHORTCUT, 0), wsc("window.shortcut", zagui::BHV_EV_SHORTCUT, 0x1);
  sc.deleteSelf = true;
  guitest::attach(a, &sc);
  guitest::attach(window, &wsc);
  // The shortcut counts as taken in spite of the answer 0, so window.shortcut, which would have
  // answered 0x1, is not asked.
  EXPECT_TRUE(scene->sendShortcutToBhv(a, 0, true, nullptr));
  EXPECT_EQ(take(), V{"a.shortcut"});
}

TEST_F(Shortcuts, ManyTextsKeepOneEntryPerCombinationAndGroup)
{
  // Enough distinct combinations and groups to grow the look-up tables a few times.
  static const char *const keys[] = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "A", "S", "D", "Q", "W", "E", "R"};
  std::vector<std::string> texts;
  for (const char *a : keys)
    for (const char *b : keys) texts.push_back(std::string("Ctrl ") + a + " " + b + " | Alt " + b);
  std::vector<int> groups;
  for (const std::string &t : texts) groups.push_back(scene->regShortcut(t.c_str()));
  const int stored = scene->getShortcutCombos().size();
  // Key order counts, so Ctrl F1 F2 and Ctrl F2 F1 are two entries, and Ctrl F1 F1 is one too: 225
  // with Ctrl. The Alt part depends on b alone and adds 15, which makes 240.
  EXPECT_EQ(stored, 15 * 15 + 15);
  for (size_t i = 0; i < texts.size(); i++)
  {
    EXPECT_EQ(scene->regShortcut(texts[i].c_str()), groups[i]) << texts[i];
    for (size_t j = 0; j < i; j++) ASSERT_NE(groups[i], groups[j]) << texts[i] << " / " << texts[j];
  }
  EXPECT_EQ(scene->getShortcutCombos().size(), stored);
  const Tab<AccessKey> &t = scene->getShortcutCombos();
  for (int i = 0; i < t.size(); i++)
    for (int j = 0; j < i; j++) ASSERT_FALSE(t[i] == t[j]) << i << " " << j;
}

// The table filter's two forms walk the same indices on random tables whose
// ids come from a small set, so that hits, misses and every lane position
// occur, with one wanted id and with two.
TEST(KeyScan, BothFormsVisitTheSameCombinations)
{
  // NO_KEY stands first, so the wanted ids below leave it out by starting at index 1, while table
  // slots may hold it anywhere.
  const uint16_t ids[] = {AccessKey::NO_KEY, 0x100 + 30, 0x100 + 31, 0x100 + 240, 0x200 + 0, 0x200 + 1, 0x300 + 30};
  uint32_t r = 2024;
  auto next = [&r](uint32_t n)
  {
    r = r * 1103515245u + 12345u;
    // The low bits of such a generator repeat after short periods, so the lowest eight are
    // dropped.
    return (r >> 8) % n;
  };
  int visited = 0;
  for (int round = 0; round < 2000; round++)
  {
    std::vector<AccessKey> table(next(40));
    for (AccessKey &k : table)
      for (uint16_t &id : k.keys) id = ids[next(sizeof(ids) / sizeof(ids[0]))];
    const uint16_t w0 = ids[1 + next(6)], w1 = next(2) ? w0 : ids[1 + next(6)];
    // The scan goes down from this index, which ranges from -1 to the last entry. -1 means that
    // there is nothing to scan and is the only choice for an empty table.
    const int from = table.empty() ? -1 : (int)next((uint32_t)table.size() + 1) - 1;
    std::vector<int> tuned, plain;
    // Each hit is followed by a scan from the index below it, so a hit at 0 leads to a start of
    // -1, which must end the walk.
    for (int i = zagui::key_scan_tuned(table.data(), from, w0, w1); i >= 0;
         i = zagui::key_scan_tuned(table.data(), i - 1, w0, w1))
      tuned.push_back(i);
    for (int i = zagui::key_scan_plain(table.data(), from, w0, w1); i >= 0;
         i = zagui::key_scan_plain(table.data(), i - 1, w0, w1))
      plain.push_back(i);
    ASSERT_EQ(tuned, plain) << "round " << round;
    visited += (int)plain.size();
  }
  // Two empty lists are equal too, so this makes sure that the rounds had hits, more than 2.5 each
  // on average.
  EXPECT_GT(visited, 5000);
}
