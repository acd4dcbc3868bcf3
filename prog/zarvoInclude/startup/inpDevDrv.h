// The input class drivers as the start-up helpers reach them: driver globals
// (null while a driver does not exist) and the devices' raw states. The input
// subsystem provides the drivers; this is the part that start-up relies on.
#pragma once

#include <stdint.h>

namespace HumanInput
{
struct KeyboardRawState
{
  uint32_t bitMask[8]; // key code k in bit k % 32 of word k / 32
  uint32_t shifts;
  bool isKeyDown(int k) const { return bitMask[k >> 5] & (1u << (k & 31)); }
  void clrKeyDown(int k) { bitMask[k >> 5] &= ~(1u << (k & 31)); }
};

struct PointingRawState
{
  struct Button
  {
    int32_t x, y, tick, v[4];
  };
  uint32_t buttons;
  int32_t x, y;
  int32_t deltaX, deltaY;
  int32_t deltaZ;
  Button button[32];
};

struct JoystickRawState
{
  uint32_t buttons[4]; // 128 buttons
  uint8_t axes[364];
};
static_assert(sizeof(JoystickRawState) == 380, "joystick raw state layout");

class IGenKeyboard;
class IGenMouse;
class IGenJoystick;

class IGenKeyboardClient
{
public:
  virtual void gkcButtonUp(IGenKeyboard *kbd, int key) = 0;

protected:
  ~IGenKeyboardClient() = default;
};
class IGenMouseClient
{
public:
  virtual void gmcMouseButtonUp(IGenMouse *mouse, int btn) = 0;

protected:
  ~IGenMouseClient() = default;
};
class IGenJoystickClient
{
public:
  virtual void stateChanged(IGenJoystick *joy, int joy_ord_id) = 0;

protected:
  ~IGenJoystickClient() = default;
};

class IGenKeyboard
{
public:
  virtual IGenKeyboardClient *getClient() const = 0;
  virtual KeyboardRawState &getRawState() = 0;

protected:
  ~IGenKeyboard() = default;
};
class IGenMouse
{
public:
  virtual IGenMouseClient *getClient() const = 0;
  virtual PointingRawState &getRawState() = 0;

protected:
  ~IGenMouse() = default;
};
class IGenJoystick
{
public:
  virtual IGenJoystickClient *getClient() const = 0;
  virtual JoystickRawState &getRawState() = 0;

protected:
  ~IGenJoystick() = default;
};

class IGenHidClassDrv
{
public:
  virtual void acquireDevices() = 0;
  virtual void destroy() = 0;
  virtual int getDeviceCount() const = 0;

protected:
  ~IGenHidClassDrv() = default;
};
class IGenKeyboardClassDrv : public IGenHidClassDrv
{
public:
  virtual IGenKeyboard *getDevice(int idx) const = 0;
};
class IGenMouseClassDrv : public IGenHidClassDrv
{
public:
  virtual IGenMouse *getDevice(int idx) const = 0;
};
class IGenJoystickClassDrv : public IGenHidClassDrv
{
public:
  virtual IGenJoystick *getDevice(int idx) const = 0;
};

extern KeyboardRawState raw_state_kbd;
extern PointingRawState raw_state_mouse;
} // namespace HumanInput

extern HumanInput::IGenKeyboardClassDrv *global_cls_drv_kbd;
extern HumanInput::IGenMouseClassDrv *global_cls_drv_mouse;
extern HumanInput::IGenJoystickClassDrv *global_cls_drv_joy;
