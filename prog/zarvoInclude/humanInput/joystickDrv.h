// The Linux joystick class driver: evdev joysticks found and followed by the
// udev watcher.
#pragma once

namespace HumanInput
{
class IGenJoystickClassDrv;
// A new evdev joystick class driver. With `remap_as_x360` the devices are
// built with the X360 layout request; with `exclude_x360` devices that end in
// that layout are dropped, and without `remap_as_x360` so are the others. The
// devices present are queued, so the driver reports a changed configuration
// and has none until refreshDeviceList. Null when libudev is missing or its
// monitor does not start.
IGenJoystickClassDrv *createJoystickClassDriver(bool exclude_x360, bool remap_as_x360);
} // namespace HumanInput
