// Fake input devices for the key model: a keyboard of 238 codes with the key
// names of a layout, a seven-button mouse and gamepads whose buttons and hold
// times a test sets, each behind a class driver that FakeInputDevices puts in
// the global driver slots for its lifetime.
#pragma once

#include <startup/inpDevDrv.h>

#include <map>
#include <string>
#include <string.h>
#include <vector>

namespace testsupport
{
// Key state is public and set directly by the test. Clients are dropped rather than kept, so a
// change in `state` is seen only by code that polls getRawState; no key event is ever sent.
struct FakeKeyboard final : HumanInput::IGenKeyboard
{
  FakeKeyboard()
  {
    memset(&state, 0, sizeof(state));
    // A "us" layout's names of the keys the fixed names leave out.
    static const char *const row1 = "1234567890-=";
    // Codes run on from 2 in the order of the string: "1" is 2, "0" is 11 and "=" is 13. The loop
    // stops at the string's terminating zero.
    for (int i = 0; row1[i]; i++) names[2 + i] = std::string(1, row1[i]);
    static const char *const letters[] = {"Q", "W", "E", "R", "T", "Y", "U", "I", "O", "P"};
    // Q is 16 and P is 25, which leaves 26 and 27 for the brackets set below.
    for (int i = 0; i < 10; i++) names[16 + i] = letters[i];
    static const char *const home[] = {"A", "S", "D", "F", "G", "H", "J", "K", "L", ";", "'"};
    // A is 30 and the apostrophe is 40; 41 is the backquote below.
    for (int i = 0; i < 11; i++) names[30 + i] = home[i];
    static const char *const low[] = {"Z", "X", "C", "V", "B", "N", "M", ",", ".", "/"};
    // Z is 44 and the slash is 53.
    for (int i = 0; i < 10; i++) names[44 + i] = low[i];
    names[26] = "[";
    names[27] = "]";
    names[41] = "`";
    names[43] = "Back Slash"; // blanks go: "BackSlash"
    names[86] = " Less";      // a leading blank stays
    names[1] = "Escape";      // named by the fixed table: never asked
  }

  const char *getName() const override { return "fake keyboard"; }
  const HumanInput::KeyboardRawState &getRawState() const override { return state; }
  void setClient(HumanInput::IGenKeyboardClient *) override {}
  HumanInput::IGenKeyboardClient *getClient() const override { return nullptr; }
  // Lets go of all keys at once; the names and the key count stay as the test left them.
  void resetKeys() override { memset(&state, 0, sizeof(state)); }
  int getKeyCount() const override { return keyCount; }
  const char *getKeyName(int key) const override
  {
    // Looked up with find, since operator[] would add an empty name for an unknown key and cannot
    // be used in a const method. The key is not checked against keyCount.
    auto it = names.find(key);
    // The text belongs to the map's string, so the pointer holds only until that entry is changed
    // or erased.
    return it == names.end() ? nullptr : it->second.c_str();
  }

  HumanInput::KeyboardRawState state;
  std::map<int, std::string> names;
  // Codes 0 to 237. It is independent of `names`, so most codes within the count have no name and
  // give null.
  int keyCount = 238;
};

// The button count follows `names`, so a test changes the number of buttons by resizing that list.
// Pointer calls such as setPosition and setClipRect have no effect on `state`.
struct FakeMouse final : HumanInput::IGenMouse
{
  FakeMouse() { memset(&state, 0, sizeof(state)); }

  const char *getName() const override { return "fake mouse"; }
  const HumanInput::MouseRawState &getRawState() const override { return state; }
  void setClient(HumanInput::IGenMouseClient *) override {}
  HumanInput::IGenMouseClient *getClient() const override { return nullptr; }
  int getBtnCount() const override { return (int)names.size(); }
  const char *getBtnName(int idx) const override
  {
    // An empty name stands for a button without one: with names[3] set to "" the count is still 7,
    // but getBtnName(3) gives null, as an index of -1 or 7 does.
    return idx >= 0 && idx < (int)names.size() && !names[idx].empty() ? names[idx].c_str() : nullptr;
  }
  void setRelativeMovementMode(bool) override {}
  bool getRelativeMovementMode() override { return false; }
  void setClipRect(int, int, int, int) override {}
  void setPosition(int, int) override {}
  void setMouseCapture(void *) override {}
  void releaseMouseCapture() override {}
  bool isPointerOverWindow() override { return true; }
  bool isMouseCursorHidden() override { return false; }
  bool isLeftHanded() const override { return false; }

  HumanInput::MouseRawState state;
  std::vector<std::string> names = {"LMB", "RMB", "MMB", "M4B", "M5B", "MWUp", "MWDown"};
};

struct FakeGamepad final : HumanInput::IGenJoystick
{
  FakeGamepad()
  {
    memset(&state, 0, sizeof(state));
    // Has to come after the memset, which would leave the angles at 0; -1 is also what
    // getPovHatAngle answers.
    for (int &a : state.povAngle) a = -1;
    for (int &a : state.povAnglePrev) a = -1;
  }

  // Holds or releases a button; a held button's hold time is set apart.
  void press(int b, uint16_t hold_ms = 0)
  {
    state.buttons.set(b);
    state.holdTimeMs[b] = hold_ms;
  }
  void release(int b)
  {
    state.buttons.clr(b);
    // Cleared along with the bit, so that a released button does not keep its old hold time.
    state.holdTimeMs[b] = 0;
  }

  const char *getName() const override { return "fake gamepad"; }
  const char *getDeviceID() const override { return "fake:0001"; }
  bool getDeviceDesc(DataBlock &) const override { return false; }
  uint16_t getUserId() const override { return 0; }
  const HumanInput::JoystickRawState &getRawState() const override { return state; }
  void setClient(HumanInput::IGenJoystickClient *) override {}
  HumanInput::IGenJoystickClient *getClient() const override { return nullptr; }
  int getButtonCount() const override { return buttonCount; }
  const char *getButtonName(int) const override { return nullptr; }
  int getAxisCount() const override { return 0; }
  const char *getAxisName(int) const override { return nullptr; }
  int getPovHatCount() const override { return 0; }
  const char *getPovHatName(int) const override { return nullptr; }
  int getButtonId(const char *) const override { return -1; }
  int getAxisId(const char *) const override { return -1; }
  int getPovHatId(const char *) const override { return -1; }
  void setAxisLimits(int, float, float) override {}
  bool getButtonState(int b) const override { return state.buttons.get(b); }
  float getAxisPos(int) const override { return 0; }
  int getAxisPosRaw(int) const override { return 0; }
  int getPovHatAngle(int) const override { return -1; }
  HumanInput::IJoyFfEffect *createConditionFx(int, const HumanInput::JoyFfCreateParams &) override { return nullptr; }
  HumanInput::IJoyFfEffect *createConstForceFx(const HumanInput::JoyFfCreateParams &, float) override { return nullptr; }
  HumanInput::IJoyFfEffect *createPeriodicFx(int, const HumanInput::JoyFfCreateParams &) override { return nullptr; }
  HumanInput::IJoyFfEffect *createRampForceFx(const HumanInput::JoyFfCreateParams &, float, float) override { return nullptr; }
  void doRumble(float, float) override {}
  void setLight(bool, uint8_t, uint8_t, uint8_t) override {}
  bool isConnected() override { return true; }

  HumanInput::JoystickRawState state;
  // Only what getButtonCount reports; press and release do not look at it.
  int buttonCount = 26;
};

// The slots every class driver has, over a list of fake devices.
template<class Drv, class Dev> struct FakeClassDrv : Drv
{
  void enable(bool) override {}
  void acquireDevices() override {}
  void unacquireDevices() override {}
  // Nothing to free: the driver does not own its devices, and here the drivers are themselves
  // members of FakeInputDevices.
  void destroy() override {}
  void refreshDeviceList() override {}
  int getDeviceCount() const override { return (int)devices.size(); }
  void updateDevices() override {}
  Dev *getDevice(int idx) const override { return idx >= 0 && idx < (int)devices.size() ? devices[idx] : nullptr; }
  // Not owned; each device must outlive its use through the driver.
  std::vector<Dev *> devices;
};

struct FakeKbdDrv final : FakeClassDrv<HumanInput::IGenKeyboardClassDrv, HumanInput::IGenKeyboard>
{
  bool isDeviceConfigChanged() const override { return false; }
  void useDefClient(HumanInput::IGenKeyboardClient *) override {}
};

struct FakeMouseDrv final : FakeClassDrv<HumanInput::IGenMouseClassDrv, HumanInput::IGenMouse>
{
  void useDefClient(HumanInput::IGenMouseClient *) override {}
};

// The default joystick is kept apart from the device list: setDefaultJoystick takes any pointer,
// null included, without looking for it in `devices`.
struct FakeJoyDrv final : FakeClassDrv<HumanInput::IGenJoystickClassDrv, HumanInput::IGenJoystick>
{
  // Null for every id, even 0, which the fake gamepad reports as its own.
  HumanInput::IGenJoystick *getDeviceByUserId(uint16_t) const override { return nullptr; }
  bool isDeviceConfigChanged() const override { return false; }
  void useDefClient(HumanInput::IGenJoystickClient *) override {}
  HumanInput::IGenJoystick *getDefaultJoystick() override { return defaultJoy; }
  void setDefaultJoystick(HumanInput::IGenJoystick *joy) override { defaultJoy = joy; }
  void enableAutoDefaultJoystick(bool) override {}
  HumanInput::IGenJoystickClassDrv *setSecondaryClassDrv(HumanInput::IGenJoystickClassDrv *) override { return nullptr; }
  HumanInput::IGenJoystick *defaultJoy = nullptr;
};

// One keyboard, one mouse and one gamepad (the default joystick) in the
// global driver slots; the previous drivers come back at the end.
struct FakeInputDevices
{
  FakeInputDevices()
  {
    kbdDrv.devices.push_back(&kbd);
    mouseDrv.devices.push_back(&mouse);
    joyDrv.devices.push_back(&pad);
    joyDrv.defaultJoy = &pad;
    // The old drivers are saved before the slots are overwritten. Objects that overlap must end in
    // reverse order of creation, or a slot gets back a driver that is already gone.
    prevKbd = global_cls_drv_kbd;
    prevMouse = global_cls_drv_mouse;
    prevJoy = global_cls_drv_joy;
    global_cls_drv_kbd = &kbdDrv;
    global_cls_drv_mouse = &mouseDrv;
    global_cls_drv_joy = &joyDrv;
  }
  ~FakeInputDevices()
  {
    // The destructor body runs before the members are destroyed, so the slots stop pointing at the
    // fake drivers while those still exist.
    global_cls_drv_kbd = prevKbd;
    global_cls_drv_mouse = prevMouse;
    global_cls_drv_joy = prevJoy;
  }
  // A copy's drivers would point at the original's devices, and its destructor would write the
  // slots a second time.
  FakeInputDevices(const FakeInputDevices &) = delete;
  FakeInputDevices &operator=(const FakeInputDevices &) = delete;

  // Public, so that a test sets keys, buttons and names here while the code under test reads them
  // through the global slots.
  FakeKeyboard kbd;
  FakeMouse mouse;
  FakeGamepad pad;
  FakeKbdDrv kbdDrv;
  FakeMouseDrv mouseDrv;
  FakeJoyDrv joyDrv;

private:
  HumanInput::IGenKeyboardClassDrv *prevKbd;
  HumanInput::IGenMouseClassDrv *prevMouse;
  HumanInput::IGenJoystickClassDrv *prevJoy;
};
} // namespace testsupport
