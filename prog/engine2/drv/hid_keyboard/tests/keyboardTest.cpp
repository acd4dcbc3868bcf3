// The X11 keyboard without a display: the keycode tables and names, and the
// driver and its device fed with window messages directly. With no display
// the device only switches layout and lock tracking off; keys still work.
#include "keyTables.h"
#include "keyboardDevice.h"

#include <humanInput/keyboardDrv.h>
#include <startup/inpDevDrv.h>
#include <startup/mainWndProc.h>
#include <util/restartProc.h>

#include <testSupport/logRecorder.h>

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

using namespace HumanInput;
using namespace workcycle_internal;

namespace
{
// Checks the key tables and the layout list as plain functions, then feeds messages straight to
// the main window procedure and compares what the client logged, attaching and detaching included.
// The display-less tests first remove DISPLAY, so the device cannot reach an X server. One of them
// makes the driver through the factory and destroys it itself; the other leaves both to the
// restart procedure and follows the global driver pointer.
struct Client : IGenKeyboardClient
{
  std::vector<std::string> log;
  void attached(IGenKeyboard *) override { log.push_back("attached"); }
  void detached(IGenKeyboard *) override { log.push_back("detached"); }
  void gkcButtonDown(IGenKeyboard *, int key, bool repeat, wchar_t wc) override
  {
    log.push_back("down " + std::to_string(key) + (repeat ? " repeat" : "") + " " + std::to_string((int)wc));
  }
  void gkcButtonUp(IGenKeyboard *, int key) override { log.push_back("up " + std::to_string(key)); }
  void gkcLayoutChanged(IGenKeyboard *, const char *layout) override { log.push_back(std::string("layout ") + layout); }
  void gkcLocksChanged(IGenKeyboard *, unsigned locks) override { log.push_back("locks " + std::to_string(locks)); }
  void gkcMagicCtrlAltEnd() override {}
  void gkcMagicCtrlAltF() override {}
  std::vector<std::string> take()
  {
    // Swapping with an empty vector returns the log and clears it in one step, so the next
    // comparison starts from nothing.
    std::vector<std::string> l;
    l.swap(log);
    return l;
  }
};

void send(unsigned msg, uintptr_t w, intptr_t l = 0)
{
  main_window_proc(nullptr, msg, w, l);
}

struct NoDisplay : testing::Test
{
  // The variable is not restored, so it stays unset for whatever runs later in this process.
  void SetUp() override { unsetenv("DISPLAY"); }
};
} // namespace

TEST(KeyTables, KeycodesAndNames)
{
  init_unix_key_tables();
  struct Case
  {
    int keycode, key;
    const char *name;
  };
  // A K name is built from the keycode, not from the key: keycode 8 gets key 95 and the name K008.
  // Keycodes 0 and 255 share key 255.
  const Case cases[] = {
      {38, 30, "A"},     {113, 203, "Left"},  {9, 1, "Esc"},         {0, 255, "Section-\xC2\xA7"},
      {36, 28, "Enter"}, {127, 197, "Pause"}, {135, 221, "AppMenu"}, {92, 92, "K092"}, // free on both sides: itself
      {1, 0, "K001"},    {2, 84, "K002"},     {8, 95, "K008"},       {255, 255, "Section-\xC2\xA7"},
  };
  for (const Case &c : cases)
  {
    EXPECT_EQ(unix_hid_key_to_scancode[c.keycode], c.key) << "keycode " << c.keycode;
    EXPECT_STREQ(key_name[c.key], c.name) << "key " << c.key;
  }
  // The keycodes below the main block take the lowest free key codes.
  const int low_keys[] = {0, 84, 85, 86, 89, 90, 91, 95};
  // The list jumps from 86 to 89 because keys 87 and 88 are already taken. The reverse table must
  // lead back to the same keycode.
  for (int i = 1; i <= 8; i++)
  {
    EXPECT_EQ(unix_hid_key_to_scancode[i], low_keys[i - 1]) << "keycode " << i;
    EXPECT_EQ(unix_hid_scancode_to_key[low_keys[i - 1]], i);
  }
  for (int k = 0; k < 256; k++) ASSERT_NE(key_name[k], nullptr);

  // A rebuild gives the same tables.
  uint8_t before[256];
  memcpy(before, unix_hid_key_to_scancode, sizeof(before));
  // Each new driver builds the tables again, so key codes handed out by an earlier build must not
  // count as taken, or the low keycodes would move.
  init_unix_key_tables();
  EXPECT_EQ(memcmp(before, unix_hid_key_to_scancode, sizeof(before)), 0);
}

TEST(LayoutList, EntryOfTheActiveGroup)
{
  struct Case
  {
    const char *list;
    int group;
    bool found;
    const char *code;
  };
  // A code is at most the first two letters of an entry, so "gb(extd)" gives gb and "deutsch"
  // gives de. Empty entries count: in "us,,ru" group 2 is ru. An empty entry is found with an
  // empty code, while a group past the end is not found.
  const Case cases[] = {
      {"us,ru", 0, true, "us"},       {"us,ru", 1, true, "ru"},  {"us,ru", 2, false, ""},
      {"gb(extd),de", 0, true, "gb"}, {"us,b", 1, true, "b"},    {"", 0, true, ""},
      {",ru", 0, true, ""},           {"us,,ru", 2, true, "ru"}, {"us", 7, false, ""},
      {"deutsch,fr", 0, true, "de"},
  };
  for (const Case &c : cases)
  {
    // The filler shows that the code is written, as an empty string, even when the group is not
    // found.
    char code[3] = "xx";
    EXPECT_EQ(layout_code_of_group(c.list, c.group, code), c.found) << c.list << " " << c.group;
    EXPECT_STREQ(code, c.code) << c.list << " " << c.group;
  }
}

TEST_F(NoDisplay, KeysStillWorkWithTrackingOff)
{
  testsupport::LogRecorder log({LOGLEVEL_DEBUG});
  Client client;
  IGenKeyboardClassDrv *drv = createWinKeyboardClassDriver();
  ASSERT_NE(drv, nullptr);
  EXPECT_EQ(log.withFmt("Can't open display. Layout/locks handlers disabled").size(), 1u);
  EXPECT_TRUE(zgs_inpdev_rawinput_kbd_inited);
  EXPECT_TRUE(stg_kbd.present && stg_kbd.enabled);
  ASSERT_EQ(drv->getDeviceCount(), 1);
  EXPECT_EQ(drv->getDevice(1), nullptr);
  EXPECT_FALSE(drv->isDeviceConfigChanged());
  IGenKeyboard *kbd = drv->getDevice(0);
  EXPECT_STREQ(kbd->getName(), "Keyboard@RawInput");
  EXPECT_EQ(kbd->getKeyCount(), 238);
  // Key numbers wrap at 256: 300 - 256 = 44.
  EXPECT_STREQ(kbd->getKeyName(300), kbd->getKeyName(44));
  EXPECT_STREQ(kbd->getKeyName(44), "Z");
  EXPECT_TRUE(kbd->isImeEnabled());
  EXPECT_FALSE(kbd->isImeActive());

  drv->useDefClient(&client);
  kbd->enableLayoutChangeTracking(true);
  kbd->enableLocksChangeTracking(true);
  // With a display, switching tracking on reports at once; here both calls must stay silent.
  EXPECT_EQ(client.take(), (std::vector<std::string>{"attached"}));

  send(WM_KEY_DOWN, 38, 'a');
  send(WM_KEY_DOWN, 38, 'a');
  send(WM_KEY_DOWN, 36, '\r');  // Enter: no character
  send(WM_KEY_DOWN, 22, 127);   // BackSpace's DEL: no character
  send(WM_KEY_DOWN, 50, 0);     // L.Shift
  send(WM_KEY_DOWN, 300, 0x44); // the keycode is taken modulo 256: 44 -> key 36 "J"
  send(WM_KEY_UP, 38);
  send(WM_CHAR, 0x416);
  send(WM_CHAR, 10);
  // WM_CHAR names no key and is logged as key 0. 0x416 is 1046; the second one counts as a repeat
  // since key 0 was never released, and its control character 10 becomes 0.
  EXPECT_EQ(client.take(), (std::vector<std::string>{"down 30 97", "down 30 repeat 97", "down 28 0", "down 14 0", "down 42 0",
                                                     "down 36 68", "up 30", "down 0 1046", "down 0 repeat 0"}));
  EXPECT_TRUE(kbd->getRawState().isKeyDown(42));
  EXPECT_EQ(kbd->getRawState().shifts, (1u << 0) | (1u << 31));
  // The device's own state and the global raw state must stay equal byte for byte.
  EXPECT_EQ(memcmp(&kbd->getRawState(), &raw_state_kbd, sizeof(raw_state_kbd)), 0);

  // Losing the focus releases Tab and the Alts that are down, in that order, and nothing else.
  send(WM_KEY_DOWN, 108, 0); // R.Alt
  send(WM_KEY_DOWN, 23, '\t');
  client.take();
  send(WM_ACTIVATE, 0);
  // R.Alt went down before Tab, so the order of release is fixed by the device and does not follow
  // the order of pressing.
  EXPECT_EQ(client.take(), (std::vector<std::string>{"up 15", "up 184"}));
  send(WM_ACTIVATE, 0);
  EXPECT_TRUE(client.take().empty());
  send(WM_ACTIVATE, 1);
  EXPECT_TRUE(client.take().empty()) << "no tracking without a display";

  // Unlike a loss of focus, a reset clears the held keys without telling the client.
  kbd->resetKeys();
  EXPECT_TRUE(client.take().empty());
  EXPECT_FALSE(kbd->getRawState().isKeyDown(42));
  EXPECT_EQ(raw_state_kbd.shifts, 0u);

  drv->destroy();
  EXPECT_EQ(client.take(), (std::vector<std::string>{"detached"}));
  EXPECT_FALSE(stg_kbd.present);
  send(WM_KEY_DOWN, 38, 'a'); // the component is gone
  EXPECT_TRUE(client.log.empty());
}

TEST_F(NoDisplay, RestartProcedureCreatesAndDestroysTheDriver)
{
  Client client;
  zarvo_init_keyboard_win();
  zarvo_init_keyboard_win(); // registered once
  // Registering creates nothing; the driver appears when the start-up runs the procedure.
  startup_game(0x3FFFFFFF);
  ASSERT_NE(global_cls_drv_kbd, nullptr);
  global_cls_drv_kbd->useDefClient(&client);
  global_cls_drv_kbd->useDefClient(&client); // the same client again: nothing
  global_cls_drv_kbd->refreshDeviceList();
  // The first entry comes from useDefClient(). The refresh adds the other two: it detaches the
  // client and attaches it again without being handed it anew.
  EXPECT_EQ(client.take(), (std::vector<std::string>{"attached", "detached", "attached"}));
  EXPECT_TRUE(stg_kbd.enabled);

  // A restart rebuilds the driver; the new one starts without a client.
  shutdown_game(0x3FFFFFFF);
  EXPECT_EQ(global_cls_drv_kbd, nullptr);
  EXPECT_FALSE(stg_kbd.present);
  EXPECT_EQ(client.take(), (std::vector<std::string>{"detached"}));
  startup_game(0x3FFFFFFF);
  ASSERT_NE(global_cls_drv_kbd, nullptr);
  // The default client belongs to the driver object and is lost with it, so it has to be set again
  // after a restart.
  EXPECT_EQ(global_cls_drv_kbd->getDevice(0)->getClient(), nullptr);
  global_cls_drv_kbd->useDefClient(&client);
  EXPECT_EQ(client.take(), (std::vector<std::string>{"attached"}));

  // The client is a local variable, so the driver must let go of it before the test returns.
  shutdown_game(0x3FFFFFFF | RESTART_REMOVE_SHUT_DOWN);
  EXPECT_EQ(global_cls_drv_kbd, nullptr);
  EXPECT_EQ(client.take(), (std::vector<std::string>{"detached"}));
}
