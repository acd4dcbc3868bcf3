// The Linux joystick class driver: owns the evdev devices, turns the udev
// watcher's adds and removes into devices when its list is refreshed,
// refreshes the devices once per act, picks the default joystick and mirrors
// it into raw_state_joy. Every operation also runs down the chain of
// secondary drivers (ChainedJoystickClassDrv).
#pragma once

#include "joystickDevice.h"
#include "udevWatcher.h"

#include <generic/zar_tab.h>
#include <startup/aux_/chainedJoystickClassDrv.h>

namespace HumanInput
{
class HidJoystickClassDriver final : public ChainedJoystickClassDrv
{
public:
  struct UDevAction
  {
    UDev::Device desc;
    UDev::Action action;
  };

  HidJoystickClassDriver(bool exclude_x360, bool remap_as_x360);
  ~HidJoystickClassDriver();

  // Starts the shared watcher and queues the devices present; false when it does not start.
  bool init();

  void destroy() override;
  void refreshDeviceList() override;
  void updateDevices() override;

  // Applies one action at once, as refreshDeviceList applies a queued one.
  void onDeviceAction(const UDev::Device &desc, UDev::Action action);
  // The watcher's callback: queues the action for every live driver.
  static void on_device_action(const UDev::Device &desc, UDev::Action action, void *user_data);
  // The watcher shared by all drivers.
  static UDev &udev();

private:
  int ownDeviceCount() const override { return (int)devices.size(); }
  IGenJoystick *ownDevice(int idx) const override { return devices[idx]; }
  bool updateOwnDevice(int idx, int elapsed_ms, bool is_default) override
  {
    return devices[idx]->updateState(elapsed_ms, is_default);
  }
  HidJoystickDevice *findDevice(const UDev::Device &desc) const;
  void deleteDevices();

  Tab<HidJoystickDevice *> devices;
  bool remapAsX360;
  bool excludeX360;
  Tab<UDevAction> pending;
};
} // namespace HumanInput
