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

struct JoystickRawState
{
  uint32_t buttons[4]; // 128 buttons
  uint8_t axes[364];
};
static_assert(sizeof(JoystickRawState) == 380, "joystick raw state layout");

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
  virtual void stateChanged(IGenJoystick *joy, int joy_ord_id) = 0;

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

class IGenJoystick
{
public:
  virtual IGenJoystickClient *getClient() const = 0;
  virtual JoystickRawState &getRawState() = 0;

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

class IGenJoystickClassDrv : public IGenHidClassDrv
{
public:
  virtual IGenJoystick *getDevice(int idx) const = 0;
};

// --- Globals ---------------------------------------------------------------------------

extern MouseRawState raw_state_mouse;
extern KeyboardRawState raw_state_kbd;
extern JoystickRawState raw_state_joy;
extern MouseSettings stg_mouse;
extern KeyboardSettings stg_kbd;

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
} // namespace HumanInput

extern HumanInput::IGenKeyboardClassDrv *global_cls_drv_kbd;
extern HumanInput::IGenMouseClassDrv *global_cls_drv_mouse;
extern HumanInput::IGenJoystickClassDrv *global_cls_drv_joy;

// Set once the X11 mouse or keyboard device has been created.
extern bool zgs_inpdev_rawinput_mouse_inited;
extern bool zgs_inpdev_rawinput_kbd_inited;
