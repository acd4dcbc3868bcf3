// The device model's shared pieces: the helpers that act on every device at
// once, and the key events every keyboard applies to its state and the mirror.
#include <startup/globals.h>
#include <startup/inpDevDrv.h>

#include <ioSys/dataBlock.h>

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

using namespace HumanInput;

namespace
{
// Shared log of the fakes below. Tests clear it before the step they check, and compare the order
// of entries as well as their content.
std::vector<std::string> calls;

// Device and client in one object, so that a client callback can look at the state of the device
// that called it.
struct Kbd : IGenKeyboard, IGenKeyboardClient
{
  KeyboardRawState st{};
  // When false, getClient() returns null, as for a keyboard nobody listens to.
  bool withClient = true;
  const char *getName() const override { return "kbd"; }
  const KeyboardRawState &getRawState() const override { return st; }
  void setClient(IGenKeyboardClient *) override {}
  IGenKeyboardClient *getClient() const override { return withClient ? (IGenKeyboardClient *)this : nullptr; }
  void resetKeys() override {}
  int getKeyCount() const override { return 256; }
  const char *getKeyName(int) const override { return ""; }

  void attached(IGenKeyboard *) override {}
  void detached(IGenKeyboard *) override {}
  void gkcButtonDown(IGenKeyboard *, int key, bool repeat, wchar_t wc) override
  {
    // Key, repeat mark and character code: a repeated key 29 without a character gives
    // "down29r/0", and key 30 with L'a' gives "down30/97".
    calls.push_back("down" + std::to_string(key) + (repeat ? "r" : "") + "/" + std::to_string((int)wc));
  }
  // A "!" in the log means the bit was still set, so the plain "up48" and "up255" expected below
  // check the order of clearing and reporting too.
  void gkcButtonUp(IGenKeyboard *, int key) override
  {
    // The key's bit is already clear when the client hears of it.
    calls.push_back("up" + std::to_string(key) + (st.isKeyDown(key) ? "!" : ""));
  }
  void gkcMagicCtrlAltEnd() override {}
  void gkcMagicCtrlAltF() override {}
};

// Also its own client, but only button releases reach the log; the other client calls leave no
// trace.
struct Mouse : IGenMouse, IGenMouseClient
{
  MouseRawState st{};
  const char *getName() const override { return "mouse"; }
  const MouseRawState &getRawState() const override { return st; }
  void setClient(IGenMouseClient *) override {}
  IGenMouseClient *getClient() const override { return (IGenMouseClient *)this; }
  // Zero, although the reset test expects releases of buttons 0 and 2: those come from the bits of
  // the raw state, not from this count.
  int getBtnCount() const override { return 0; }
  const char *getBtnName(int) const override { return nullptr; }
  void setRelativeMovementMode(bool) override {}
  bool getRelativeMovementMode() override { return false; }
  void setClipRect(int, int, int, int) override {}
  void setPosition(int, int) override {}
  void setMouseCapture(void *) override {}
  void releaseMouseCapture() override {}
  bool isPointerOverWindow() override { return true; }
  bool isMouseCursorHidden() override { return false; }
  bool isLeftHanded() const override { return false; }

  void attached(IGenMouse *) override {}
  void detached(IGenMouse *) override {}
  void gmcMouseMove(IGenMouse *, float, float) override {}
  void gmcMouseButtonDown(IGenMouse *, int) override {}
  void gmcMouseButtonUp(IGenMouse *, int b) override { calls.push_back("btn" + std::to_string(b)); }
  void gmcMouseWheel(IGenMouse *, int) override {}
};

// One fake driver for both device classes. Only acquiring and destroying are logged, with the
// device kind as suffix. The devices belong to the test, and destroy() does not free them.
template<class Base, class Dev, class Client> struct Drv : Base
{
  std::vector<Dev *> devs;
  // Only the pointer is kept, so the text must outlive the driver; the tests pass literals.
  const char *what;
  explicit Drv(const char *w) : what(w) {}
  void enable(bool) override {}
  void acquireDevices() override { calls.push_back(std::string("acq-") + what); }
  void unacquireDevices() override {}
  void destroy() override { calls.push_back(std::string("destroy-") + what); }
  void refreshDeviceList() override {}
  int getDeviceCount() const override { return (int)devs.size(); }
  void updateDevices() override {}
  // No range check: the index must be below getDeviceCount().
  Dev *getDevice(int i) const override { return devs[i]; }
  void useDefClient(Client *) override {}
};
// The keyboard interface has one method more than the template covers, so it needs a type of its
// own where the mouse makes do with an alias.
struct KbdDrv : Drv<IGenKeyboardClassDrv, IGenKeyboard, IGenKeyboardClient>
{
  KbdDrv() : Drv("kbd") {}
  bool isDeviceConfigChanged() const override { return false; }
};
using MouseDrv = Drv<IGenMouseClassDrv, IGenMouse, IGenMouseClient>;
} // namespace

// Runs first: no driver has touched the joystick mirror yet.
TEST(InpDev, JoystickMirrorStartsWithNoButtonsAndCentredHats)
{
  EXPECT_FALSE(raw_state_joy.buttons.isAny());
  EXPECT_FALSE(raw_state_joy.buttonsPrev.isAny());
  for (int i = 0; i < JoystickRawState::MAX_POV_HATS; i++)
  {
    // The resting value of a hat is -1, not 0, so a mirror that was merely zero-filled would fail
    // here.
    EXPECT_EQ(raw_state_joy.povAngle[i], -1);
    EXPECT_EQ(raw_state_joy.povAnglePrev[i], -1);
  }
  EXPECT_EQ(stg_joy.repeatDelay, 500);
  EXPECT_EQ(stg_joy.repeatInterval, 200);
}

TEST(InpDev, ButtonBitsSetOperationsAndAscendingVisit)
{
  ButtonBits a = ButtonBits::ZERO, b = ButtonBits::ZERO;
  // Bits at the edges of the 32-bit words: 31 ends word 0, 32 starts word 1, 64 starts word 2 and
  // 127 ends word 3. They are set out of order, so the ascending visit must come from iterate().
  for (int i : {127, 3, 64, 31, 32}) a.set(i);
  a.set(128); // out of range: ignored
  a.set(-1);
  b.set(3);
  b.set(100);
  std::vector<int> seen;
  a.iterate([&](int i) { seen.push_back(i); });
  EXPECT_EQ(seen, (std::vector<int>{3, 31, 32, 64, 127}));
  // Bit 3 goes because b has it too, while bit 100 is only in b and changes nothing here.
  EXPECT_EQ(a.andNot(b), (ButtonBits{{1u << 31, 1u, 1u, 1u << 31}}));
  EXPECT_EQ(a & b, (ButtonBits{{1u << 3, 0, 0, 0}}));
  // Bit 100 lies in word 3 as bit 4, since 100 - 3 * 32 = 4.
  EXPECT_EQ((a | b).word[3], (1u << 31) | (1u << 4));
  EXPECT_TRUE(a.get(127));
  EXPECT_FALSE(a.get(128));
  a.clr(127);
  EXPECT_FALSE(a.get(127));
  EXPECT_NE(a, b);
  EXPECT_FALSE(ButtonBits::ZERO.isAny());
}

TEST(InpDev, ScreenKeyboardGoesThroughTheRegisteredProvider)
{
  // Static, so that the lambdas can count without capturing anything.
  static int provided = 0, done = 0;
  DataBlock params;
  auto on_done = [](void *, const char *, int) { done++; };
  EXPECT_FALSE(isImeAvailable());
  // With no provider the call must fail without running the callback; the single count checked
  // further down covers this too.
  EXPECT_FALSE(showScreenKeyboard_IME(params, on_done, nullptr));
  reg_cb_show_ime_steam(
      [](const DataBlock &, ScreenKeyboardDone cb, void *ud)
      {
        provided++;
        // The callback runs before the provider returns, so the count is already 1 when
        // showScreenKeyboard_IME comes back.
        cb(ud, "text", 1);
        return true;
      });
  EXPECT_TRUE(isImeAvailable());
  EXPECT_TRUE(showScreenKeyboard_IME(params, on_done, nullptr));
  EXPECT_EQ(provided, 1);
  EXPECT_EQ(done, 1);
  // The registration is global and would otherwise stay in force for later tests.
  reg_cb_show_ime_steam(nullptr);
  EXPECT_FALSE(isImeAvailable());
}

TEST(InpDev, ResetReportsPressedKeysAndClearsStates)
{
  Kbd k0, k1;
  // Key 5 is held on the keyboard that has no client. Its bit must be cleared, but no "up5" may
  // appear in the log.
  k0.st.bitMask[0] = 1u << 5;
  k1.st.bitMask[7] = 1u << 31; // key 255
  k1.st.shifts = 3;
  k0.withClient = false;
  Mouse m;
  // Bits 0 and 2, which become "btn0" and "btn2" on reset.
  m.st.buttons = 0x5;
  m.st.x = 10;
  m.st.deltaX = 3;
  m.st.deltaZ = 7;
  // The numbers are distinct and not zero, so the checks below can tell a cleared field from a
  // kept one: x is 1 and startY is 6.
  m.st.touch[3] = {1, 2, 3, 4, 5, 6, true};
  KbdDrv kd;
  kd.devs = {&k0, &k1};
  MouseDrv md("mouse");
  md.devs = {&m};
  // The globals now point at objects on this stack frame. destroy_all_inpdev() at the end sets
  // both back to null before those objects go.
  global_cls_drv_kbd = &kd;
  global_cls_drv_mouse = &md;
  // The mirrors get values that no device holds, which shows that they are reset themselves and
  // not just along with a device.
  raw_state_kbd.bitMask[2] = 1;
  raw_state_mouse.deltaY = 4;
  raw_state_mouse.y = 9;
  raw_state_mouse.touch[0].dx = 2;

  calls.clear();
  acquire_all_inpdev();
  reset_all_inpdev(true);
  // Keyboards come before mice. Key 255 is word 7, bit 31: 7 * 32 + 31.
  EXPECT_EQ(calls, (std::vector<std::string>{"acq-kbd", "acq-mouse", "up255", "btn0", "btn2"}));
  EXPECT_EQ(k0.st.bitMask[0], 0u);
  EXPECT_EQ(k1.st.shifts, 0u);
  EXPECT_EQ(raw_state_kbd.bitMask[2], 0u);
  EXPECT_EQ(m.st.buttons, 0u);
  EXPECT_EQ(m.st.deltaX, 0.f);
  EXPECT_EQ(m.st.deltaZ, 0.f);
  EXPECT_EQ(m.st.x, 10.f); // the pointer stays
  // A touch keeps its positions and state, only its movement goes.
  const TouchPoint &t = m.st.touch[3];
  EXPECT_EQ(t.dx, 0.f);
  EXPECT_EQ(t.dy, 0.f);
  EXPECT_EQ(t.x, 1.f);
  EXPECT_EQ(t.startY, 6.f);
  EXPECT_TRUE(t.active);
  EXPECT_EQ(raw_state_mouse.deltaY, 0.f);
  EXPECT_EQ(raw_state_mouse.touch[0].dx, 0.f);
  EXPECT_EQ(raw_state_mouse.y, 9.f);

  calls.clear();
  k1.st.bitMask[0] = 1;
  // With false the reset is silent: key 0 is down and k1 has a client, yet only the state changes.
  reset_all_inpdev(false);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(k1.st.bitMask[0], 0u);

  destroy_all_inpdev();
  // The log was still empty after the silent reset, so it holds nothing but the destroy calls.
  EXPECT_EQ(calls, (std::vector<std::string>{"destroy-kbd", "destroy-mouse"}));
  EXPECT_EQ(global_cls_drv_kbd, nullptr);
  EXPECT_EQ(global_cls_drv_mouse, nullptr);
  acquire_all_inpdev(); // no drivers: nothing to call
}

TEST(InpDev, KeyEventsTrackRepeatAndModifierBitsInStateAndMirror)
{
  // Fills the key table. Keys 42 and 184 get low bits of their own, while the ordinary key 30 gets
  // bit 31, which key 48 shares.
  init_key_to_shift_bit();
  EXPECT_EQ(key_to_shift_bit[42], 0);
  EXPECT_EQ(key_to_shift_bit[184], 5);
  EXPECT_EQ(key_to_shift_bit[30], 31);

  Kbd k;
  // The mirror is global and may hold bits from an earlier test. The memcmp below compares whole
  // structures, so both must start from zero.
  memset(&raw_state_kbd, 0, sizeof(raw_state_kbd));
  calls.clear();
  kbd_key_down(&k, k.st, 29, 0); // L.Ctrl
  // A second press without a release between is what makes a repeat, logged with "r".
  kbd_key_down(&k, k.st, 29, 0);
  EXPECT_EQ(k.st.shifts, 1u << 2) << "a repeated modifier stays set";
  kbd_key_down(&k, k.st, 30, L'a');
  kbd_key_down(&k, k.st, 48, L'b');
  EXPECT_EQ(k.st.shifts, (1u << 2) | (1u << 31));
  // Bit 31 follows the last non-modifier key: releasing B clears it while A is held.
  kbd_key_up(&k, k.st, 48);
  EXPECT_EQ(k.st.shifts, 1u << 2);
  EXPECT_TRUE(k.st.isKeyDown(30));
  EXPECT_FALSE(k.st.isKeyDown(48));
  EXPECT_EQ(memcmp(&k.st, &raw_state_kbd, sizeof(k.st)), 0) << "the mirror follows the device";
  EXPECT_EQ(calls, (std::vector<std::string>{"down29/0", "down29r/0", "down30/97", "down48/98", "up48"}));

  k.withClient = false;
  // Without a client the release is not reported, so the log stays at five entries, but state and
  // mirror still follow.
  kbd_key_up(&k, k.st, 30);
  EXPECT_EQ(calls.size(), 5u);
  EXPECT_FALSE(raw_state_kbd.isKeyDown(30));
}
