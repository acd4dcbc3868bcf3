// The Linux joystick class driver: owns the evdev devices, turns the udev
// watcher's adds and removes into devices when its list is refreshed,
// refreshes the devices once per act, picks the default joystick and mirrors
// it into raw_state_joy. Every operation also runs down the chain of
// secondary drivers.
#pragma once

#include "joystickDevice.h"
#include "udevWatcher.h"

#include <generic/zar_tab.h>
#include <startup/inpDevDrv.h>

namespace HumanInput
{
class HidJoystickClassDriver final : public IGenJoystickClassDrv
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

  void enable(bool en) override;
  void acquireDevices() override;
  void unacquireDevices() override;
  void destroy() override;
  void refreshDeviceList() override;
  int getDeviceCount() const override;
  void updateDevices() override;
  IGenJoystick *getDevice(int idx) const override;
  IGenJoystick *getDeviceByUserId(uint16_t user_id) const override;
  bool isDeviceConfigChanged() const override;
  void useDefClient(IGenJoystickClient *cli) override;
  IGenJoystick *getDefaultJoystick() override { return defaultJoystick; }
  void setDefaultJoystick(IGenJoystick *joy) override;
  void enableAutoDefaultJoystick(bool enable) override;
  IGenJoystickClassDrv *setSecondaryClassDrv(IGenJoystickClassDrv *drv) override;

  // Applies one action at once, as refreshDeviceList applies a queued one.
  void onDeviceAction(const UDev::Device &desc, UDev::Action action);
  // The watcher's callback: queues the action for every live driver.
  static void on_device_action(const UDev::Device &desc, UDev::Action action, void *user_data);
  // The watcher shared by all drivers.
  static UDev &udev();

private:
  HidJoystickDevice *findDevice(const UDev::Device &desc) const;
  void deleteDevices();

  Tab<HidJoystickDevice *> devices;
  IGenJoystickClient *defClient = nullptr;
  IGenJoystickClassDrv *secondary = nullptr;
  IGenJoystick *defaultJoystick = nullptr;
  int64_t lastUpdate = 0;
  bool enabled = false;
  bool configChanged = false;
  bool autoDefault = true;
  bool remapAsX360;
  bool excludeX360;
  Tab<UDevAction> pending;
};
} // namespace HumanInput
