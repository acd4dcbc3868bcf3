// zagui::AccessKey: a key combination of four 16-bit key ids (device in the
// high byte: 1 keyboard, 2 mouse, 3 joystick; 0xFFFF where there is no key)
// and, in its statics, the process-wide key state that the scene's frame pass
// feeds as it reads input.
//
// The key model keeps no state yet: the frame pass already calls it where
// the key state changes, so the model slots in behind these calls.
#pragma once

#include <startup/inpDevDrv.h>

#include <stdint.h>
#include <wchar.h>

namespace zagui
{
struct AccessKey
{
  uint16_t key[4] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};

  static void onKbdKeyDown(int code, int modifiers, wchar_t ch);
  static void onKbdKeyUp(int code, int modifiers);
  static void onKbdClrSymbol(int code);
  static int getKeyChar(int code);
  static void setMouseState(int mask);
  static int getMouseState();
  static void onJoyKeyDown(int joy_n, int button);
  static void onJoyKeyUp(int joy_n, int button);
  // The buttons of a joystick seen pressed and not yet released.
  static const HumanInput::ButtonBits &getKeys(int joy_n);
  static void clearDevices();
};
} // namespace zagui
