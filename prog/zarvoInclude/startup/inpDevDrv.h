// The human input device model: for each class of device (mouse, keyboard,
// joystick) one class driver owns the devices of that class; each device keeps
// a raw state and delivers events to one client. A driver hands the default
// client given to useDefClient to every device it creates, also after a
// rebuild of its device list, so a client sees `detached` from the old device
// and `attached` from the new one.
//
// The drivers in use are reached through the global pointers below (null while
// a driver does not exist); the default devices mirror their states into the
// global raw states and settings records, which other code reads directly.
// Main thread only; nothing here is locked.
//
// Key codes are set-1 PC scan codes in the DirectInput numbering (extended
// keys at 0x80 + code), 0..255.
#pragma once

#include <stdint.h>
#include <wchar.h>

class DataBlock;

namespace HumanInput
{
// --- Raw states --------------------------------------------------------------

// One touch on a screen area.
struct TouchPoint
{
  float x, y;           // current position
  float dx, dy;         // whole pixels moved since the touch began or the last reset
  float startX, startY; // where the touch began
  bool active;
};

struct MouseRawState
{
  uint32_t buttons;     // bit i while button i is down
  float x, y;           // window pixels, inside the clip rectangle
  float deltaX, deltaY; // motion since the last reset
  float deltaZ;         // wheel steps since the last reset (+100 / -100 a notch)
  TouchPoint touch[32]; // one per screen area of MouseSettings::areas
};

struct KeyboardRawState
{
  uint32_t bitMask[8]; // key k in bit k % 32 of word k / 32
  uint32_t shifts;     // modifier bits (key_to_shift_bit); bit 31 follows other keys
  bool isKeyDown(int k) const { return bitMask[(k >> 5) & 7] & (1u << (k & 31)); }
  void setKeyDown(int k) { bitMask[(k >> 5) & 7] |= 1u << (k & 31); }
  void clrKeyDown(int k) { bitMask[(k >> 5) & 7] &= ~(1u << (k & 31)); }
};

// A set of 128 button flags: button i is bit i % 32 of word i / 32.
struct ButtonBits
{
  uint32_t word[4];

  bool get(int i) const { return (unsigned)i < 128 && (word[i >> 5] & (1u << (i & 31))); }
  void set(int i)
  {
    if ((unsigned)i < 128) word[i >> 5] |= 1u << (i & 31);
  }
  void clr(int i)
  {
    if ((unsigned)i < 128) word[i >> 5] &= ~(1u << (i & 31));
  }
  bool isAny() const { return word[0] | word[1] | word[2] | word[3]; }
  ButtonBits operator|(const ButtonBits &o) const
  {
    return {{word[0] | o.word[0], word[1] | o.word[1], word[2] | o.word[2], word[3] | o.word[3]}};
  }
  ButtonBits operator&(const ButtonBits &o) const
  {
    return {{word[0] & o.word[0], word[1] & o.word[1], word[2] & o.word[2], word[3] & o.word[3]}};
  }
  // The bits of this set that `o` does not have.
  ButtonBits andNot(const ButtonBits &o) const
  {
    return {{word[0] & ~o.word[0], word[1] & ~o.word[1], word[2] & ~o.word[2], word[3] & ~o.word[3]}};
  }
  bool operator==(const ButtonBits &o) const
  {
    return word[0] == o.word[0] && word[1] == o.word[1] && word[2] == o.word[2] && word[3] == o.word[3];
  }
  bool operator!=(const ButtonBits &o) const { return !(*this == o); }
  // Calls f(i) for each set bit in ascending order, skipping empty words and
  // the empty rest of a word at once.
  template<typename F> void iterate(F f) const
  {
    for (int w = 0; w < 4; w++)
      for (uint32_t bits = word[w]; bits; bits &= bits - 1) f(w * 32 + __builtin_ctz(bits));
  }

  static const ButtonBits ZERO;
};

struct JoystickRawState
{
  enum
  {
    MAX_POV_HATS = 4
  };
  int32_t x, y, z, rx, ry, rz, slider0, slider1; // on the filling driver's scale
  ButtonBits buttons;                            // down now
  ButtonBits buttonsPrev;                        // down at the previous update of this state
  int32_t povAngle[MAX_POV_HATS];                // hundredths of a degree clockwise from up; -1 centred
  int32_t povAnglePrev[MAX_POV_HATS];
  bool repeat;              // the key-repeat timer fired at this update while a button was held
  uint16_t holdTimeMs[128]; // per button, milliseconds since it went down (wraps)

  // Scratch of the last update of any device: the buttons that went down and up.
  static ButtonBits btmp[2];
};

// --- Settings records ----------------------------------------------------------

// A screen area registered by a touch-area behaviour (inclusive window pixels).
struct ScreenJoyArea
{
  int32_t left, top, right, bottom;
  bool active;       // the slot is in use
  int16_t pointerId; // the extended pointer holding the area
};

struct MouseSettings
{
  bool present = false; // a mouse device exists
  bool enabled = false; // the mouse class driver's enable flag
  bool touchScreen = false;
  bool joyR2AsLeftButton = true; // the default joystick's button 17 acts as mouse button 0
  float reservedScale[3] = {1.f, 1.f, 1.f};
  int32_t longPressMsec = 2000;
  int32_t moveThresholdPx = 8; // movement below which a press still counts as a click
  int32_t tapReleaseMsec = 100;
  float reservedTouch[3] = {100.f, 300.f, 0.2f};
  ScreenJoyArea areas[32] = {};
};

struct KeyboardSettings
{
  bool present = false; // a keyboard device exists
  bool enabled = false; // the keyboard class driver's enable flag
  bool reserved = true;
};

struct JoystickSettings
{
  bool present = false;         // the last device-list refresh found a joystick
  bool enabled = false;         // written by every joystick class driver's enable()
  int32_t repeatInterval = 200; // milliseconds between repeats of a held button
  int32_t repeatDelay = 500;    // milliseconds from a press to its first repeat
  bool sortById = false;        // the evdev driver sorts its devices by device id
};

// --- Devices and their clients ---------------------------------------------------

class IGenMouse;
class IGenKeyboard;
class IGenJoystick;

class IGenMouseClient
{
public:
  virtual void attached(IGenMouse *mouse) = 0;
  virtual void detached(IGenMouse *mouse) = 0;
  virtual void gmcMouseMove(IGenMouse *mouse, float dx, float dy) = 0;
  virtual void gmcMouseButtonDown(IGenMouse *mouse, int btn) = 0;
  virtual void gmcMouseButtonUp(IGenMouse *mouse, int btn) = 0;
  virtual void gmcMouseWheel(IGenMouse *mouse, int scroll) = 0;

protected:
  ~IGenMouseClient() = default;
};

class IGenKeyboardClient
{
public:
  virtual void attached(IGenKeyboard *kbd) = 0;
  virtual void detached(IGenKeyboard *kbd) = 0;
  virtual void gkcButtonDown(IGenKeyboard *kbd, int key, bool repeat, wchar_t wc) = 0;
  virtual void gkcButtonUp(IGenKeyboard *kbd, int key) = 0;
  // Two letters of the current layout ("us"), when layout tracking is on.
  virtual void gkcLayoutChanged(IGenKeyboard *, const char * /*layout*/) {}
  // The keyboard's lock-indicator word, when lock tracking is on.
  virtual void gkcLocksChanged(IGenKeyboard *, unsigned /*locks*/) {}
  virtual void gkcMagicCtrlAltEnd() = 0;
  virtual void gkcMagicCtrlAltF() = 0;

protected:
  ~IGenKeyboardClient() = default;
};

class IGenJoystickClient
{
public:
  virtual void attached(IGenJoystick *joy) = 0;
  virtual void detached(IGenJoystick *joy) = 0;
  // After an update in which joy's state changed; `ordinal` is the driver's number for the device.
  virtual void stateChanged(IGenJoystick *joy, int ordinal) = 0;

protected:
  ~IGenJoystickClient() = default;
};

class IGenMouse
{
public:
  virtual const char *getName() const = 0;
  virtual const MouseRawState &getRawState() const = 0;
  // The old client gets `detached`, the new one `attached`; the same client again: nothing.
  virtual void setClient(IGenMouseClient *cli) = 0;
  virtual IGenMouseClient *getClient() const = 0;
  virtual int getBtnCount() const = 0;
  // Null for an index out of range.
  virtual const char *getBtnName(int idx) const = 0;
  virtual void setRelativeMovementMode(bool enable) = 0;
  virtual bool getRelativeMovementMode() = 0;
  virtual void setClipRect(int l, int t, int r, int b) = 0;
  virtual void setPosition(int x, int y) = 0;
  virtual void setMouseCapture(void *wnd) = 0;
  virtual void releaseMouseCapture() = 0;
  virtual bool isPointerOverWindow() = 0;
  virtual void hideMouseCursor(bool) {}
  virtual bool isMouseCursorHidden() = 0;
  virtual bool isLeftHanded() const = 0;

protected:
  ~IGenMouse() = default;
};

class IGenKeyboard
{
public:
  virtual const char *getName() const = 0;
  virtual const KeyboardRawState &getRawState() const = 0;
  virtual void setClient(IGenKeyboardClient *cli) = 0;
  virtual IGenKeyboardClient *getClient() const = 0;
  virtual void enableIme(bool) {}
  virtual bool isImeEnabled() const { return true; }
  virtual bool isImeActive() const { return false; }
  virtual void enableLayoutChangeTracking(bool) {}
  virtual void enableLocksChangeTracking(bool) {}
  // Clears the device's keys and the global mirror; the client is not told.
  virtual void resetKeys() = 0;
  virtual int getKeyCount() const = 0;
  virtual const char *getKeyName(int key) const = 0;

protected:
  ~IGenKeyboard() = default;
};

// What a device's setClient does: the device takes the new client, then the
// old one is told `detached` and the new one `attached`; the same client
// again changes nothing.
template<class Device, class Client> void set_device_client(Device *dev, Client *&held, Client *cli)
{
  if (cli == held) return;
  Client *old = held;
  held = cli;
  if (old) old->detached(dev);
  if (cli) cli->attached(dev);
}

// Force feedback: no driver of this system creates effects or reads the parameters.
struct JoyFfCreateParams
{
};
class IJoyFfEffect;

class IGenJoystick
{
public:
  virtual const char *getName() const = 0;
  // The kind of device, by which it is recognised when it comes back.
  virtual const char *getDeviceID() const = 0;
  virtual bool getDeviceDesc(DataBlock &desc) const = 0;
  virtual uint16_t getUserId() const = 0;
  // The live state, not a copy.
  virtual const JoystickRawState &getRawState() const = 0;
  virtual void setClient(IGenJoystickClient *cli) = 0;
  virtual IGenJoystickClient *getClient() const = 0;
  virtual int getButtonCount() const = 0;
  virtual const char *getButtonName(int idx) const = 0;
  virtual int getAxisCount() const = 0;
  virtual const char *getAxisName(int idx) const = 0;
  virtual int getPovHatCount() const = 0;
  virtual const char *getPovHatName(int idx) const = 0;
  virtual int getButtonId(const char *name) const = 0;
  virtual int getAxisId(const char *name) const = 0;
  virtual int getPovHatId(const char *name) const = 0;
  virtual void setAxisLimits(int axis_id, float min_val, float max_val) = 0;
  virtual bool getButtonState(int btn_id) const = 0;
  virtual float getAxisPos(int axis_id) const = 0;
  virtual int getAxisPosRaw(int axis_id) const = 0;
  virtual int getPovHatAngle(int hat_id) const = 0;
  virtual IJoyFfEffect *createConditionFx(int kind, const JoyFfCreateParams &p) = 0;
  virtual IJoyFfEffect *createConstForceFx(const JoyFfCreateParams &p, float force) = 0;
  virtual IJoyFfEffect *createPeriodicFx(int kind, const JoyFfCreateParams &p) = 0;
  virtual IJoyFfEffect *createRampForceFx(const JoyFfCreateParams &p, float start_force, float end_force) = 0;
  virtual void doRumble(float left, float right) = 0;
  virtual void setLight(bool set, uint8_t r, uint8_t g, uint8_t b) = 0;
  virtual bool isConnected() = 0;

protected:
  ~IGenJoystick() = default;
};

// --- Class drivers -------------------------------------------------------------------

// A driver is deleted through destroy(), which takes its devices with it.
class IGenHidClassDrv
{
public:
  virtual void enable(bool en) = 0;
  virtual void acquireDevices() = 0;
  virtual void unacquireDevices() = 0;
  virtual void destroy() = 0;
  virtual void refreshDeviceList() = 0;
  virtual int getDeviceCount() const = 0;
  // Per-act polling.
  virtual void updateDevices() = 0;

protected:
  ~IGenHidClassDrv() = default;
};

class IGenMouseClassDrv : public IGenHidClassDrv
{
public:
  // Null when out of range.
  virtual IGenMouse *getDevice(int idx) const = 0;
  virtual void useDefClient(IGenMouseClient *cli) = 0;
};

class IGenKeyboardClassDrv : public IGenHidClassDrv
{
public:
  virtual IGenKeyboard *getDevice(int idx) const = 0;
  virtual bool isDeviceConfigChanged() const = 0;
  virtual void useDefClient(IGenKeyboardClient *cli) = 0;
};

// A driver with a secondary driver chained behind it acts as one with it:
// counts add up, indices continue into the secondary's, and the default
// joystick, enable state, default client and auto default pass down the chain.
class IGenJoystickClassDrv : public IGenHidClassDrv
{
public:
  // Null outside 0..getDeviceCount()-1.
  virtual IGenJoystick *getDevice(int idx) const = 0;
  virtual IGenJoystick *getDeviceByUserId(uint16_t user_id) const = 0;
  // The set of devices changed since the driver last rebuilt its list.
  virtual bool isDeviceConfigChanged() const = 0;
  virtual void useDefClient(IGenJoystickClient *cli) = 0;
  // The device mirrored into raw_state_joy; may be null.
  virtual IGenJoystick *getDefaultJoystick() = 0;
  virtual void setDefaultJoystick(IGenJoystick *joy) = 0;
  // While on and no default is set, the first device whose buttons change becomes the default.
  virtual void enableAutoDefaultJoystick(bool enable) = 0;
  // Returns the driver chained before.
  virtual IGenJoystickClassDrv *setSecondaryClassDrv(IGenJoystickClassDrv *drv) = 0;
};

// --- Globals ---------------------------------------------------------------------------

extern MouseRawState raw_state_mouse;
extern KeyboardRawState raw_state_kbd;
// At start all zero but the hats, which read -1 (centred).
extern JoystickRawState raw_state_joy;
extern MouseSettings stg_mouse;
extern KeyboardSettings stg_kbd;
extern JoystickSettings stg_joy;

// The modifier bit of each key: L.Shift 0, R.Shift 1, L.Ctrl 2, R.Ctrl 3,
// L.Alt 4, R.Alt 5, every other key 31 (filled by init_key_to_shift_bit).
extern uint8_t key_to_shift_bit[256];
// The name of each key (filled by the keyboard driver; null before).
extern const char *key_name[256];
void init_key_to_shift_bit();

// Key events as every keyboard device applies them, to its own state and then
// to the global mirror: a key already down is a repeat.
void kbd_key_down(IGenKeyboard *kbd, KeyboardRawState &state, int key, wchar_t wc);
void kbd_key_up(IGenKeyboard *kbd, KeyboardRawState &state, int key);

// The on-screen keyboard: an outside provider (the Steam layer) registers the
// function that shows one; edit fields ask through it. The provider calls
// on_done(user_data, text, status) when the keyboard closes.
typedef void (*ScreenKeyboardDone)(void *user_data, const char *text, int status);
typedef bool (*ScreenKeyboardProvider)(const DataBlock &params, ScreenKeyboardDone on_done, void *user_data);
// Null empties the slot.
void reg_cb_show_ime_steam(ScreenKeyboardProvider provider);
bool isImeAvailable();
// False without a provider, and on_done is not called.
bool showScreenKeyboard_IME(const DataBlock &params, ScreenKeyboardDone on_done, void *user_data);

class CompositeJoystickClassDriver;
} // namespace HumanInput

extern HumanInput::IGenKeyboardClassDrv *global_cls_drv_kbd;
extern HumanInput::IGenMouseClassDrv *global_cls_drv_mouse;
extern HumanInput::IGenJoystickClassDrv *global_cls_drv_joy;
// The composite driver, when the application built one.
extern HumanInput::CompositeJoystickClassDriver *global_cls_composite_drv_joy;

// Set once the X11 mouse or keyboard device has been created.
extern bool zgs_inpdev_rawinput_mouse_inited;
extern bool zgs_inpdev_rawinput_kbd_inited;
