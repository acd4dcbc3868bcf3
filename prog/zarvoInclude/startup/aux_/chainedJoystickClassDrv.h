// What every joystick class driver with a secondary driver chained behind it
// does alike: counts add up and indices go on into the secondary's; enabling,
// acquiring, the default client, the default joystick and auto default pass
// down the chain. The per-act update hands the driver's own devices the
// milliseconds since the last update; while auto default is on and no
// default is set, the first device whose buttons change becomes the default
// and its client is told; then the secondary updates and lends its default
// when there is none. A driver says which devices it owns and how one of
// them updates.
#pragma once

#include <startup/inpDevDrv.h>

namespace HumanInput
{
class ChainedJoystickClassDrv : public IGenJoystickClassDrv
{
public:
  void enable(bool en) override;
  void acquireDevices() override;
  void unacquireDevices() override;
  int getDeviceCount() const override;
  IGenJoystick *getDevice(int idx) const override;
  IGenJoystick *getDeviceByUserId(uint16_t user_id) const override;
  bool isDeviceConfigChanged() const override;
  void useDefClient(IGenJoystickClient *cli) override;
  IGenJoystick *getDefaultJoystick() override { return defaultJoystick; }
  void setDefaultJoystick(IGenJoystick *joy) override;
  void enableAutoDefaultJoystick(bool enable) override;
  IGenJoystickClassDrv *setSecondaryClassDrv(IGenJoystickClassDrv *drv) override;

protected:
  explicit ChainedJoystickClassDrv(bool auto_default);
  ~ChainedJoystickClassDrv() = default;

  virtual int ownDeviceCount() const = 0;
  virtual IGenJoystick *ownDevice(int idx) const = 0;
  // Updates own device `idx`; whether its buttons changed.
  virtual bool updateOwnDevice(int idx, int elapsed_ms, bool is_default) = 0;

  // The milliseconds since the last update or enable; the clock restarts now.
  int takeElapsedMs();
  // The update of the own devices with auto default, then of the chain behind.
  void updateChain(int elapsed_ms);
  // Marks joysticks absent and destroys the chain behind this driver.
  void destroyChain();

  IGenJoystickClient *defClient = nullptr;
  IGenJoystickClassDrv *secondary = nullptr;
  IGenJoystick *defaultJoystick = nullptr;
  int64_t lastUpdate;
  bool enabled = false;
  bool configChanged = false;
  bool autoDefault;
};
} // namespace HumanInput
