// The Steam controller joystick class driver: the controllers that the Steam
// client offers through its controller interface (indices 0..3), each a device
// with the fixed X360 layout of 28 named buttons and six axes, no hats, and
// rumble as haptic pulses on its two pads. The driver exists only while the
// program runs under Steam; its owner (the composite joystick) rebuilds the
// list when isDeviceConfigChanged() reports a controller came or went.
#pragma once

#include <startup/aux_/chainedJoystickClassDrv.h>

#include <string>

namespace HumanInput
{
class SteamGamepadDevice final : public IGenJoystick
{
public:
  enum
  {
    BUTTONS_NUM = 28,
    AXES_NUM = 6
  };
  static const char *const buttonName[BUTTONS_NUM];
  static const char *const axisName[AXES_NUM];

  SteamGamepadDevice(int controller, const char *name, int ordinal);
  // Tells the client `detached`.
  ~SteamGamepadDevice();
  SteamGamepadDevice(const SteamGamepadDevice &) = delete;
  SteamGamepadDevice &operator=(const SteamGamepadDevice &) = delete;

  const char *getName() const override { return name; }
  const char *getDeviceID() const override { return "steam"; }
  bool getDeviceDesc(DataBlock &desc) const override;
  uint16_t getUserId() const override { return controllerIdx; }
  const JoystickRawState &getRawState() const override { return state; }
  void setClient(IGenJoystickClient *cli) override;
  IGenJoystickClient *getClient() const override { return client; }
  int getButtonCount() const override { return BUTTONS_NUM; }
  const char *getButtonName(int idx) const override;
  int getAxisCount() const override { return AXES_NUM; }
  const char *getAxisName(int idx) const override;
  int getPovHatCount() const override { return 0; }
  const char *getPovHatName(int) const override { return nullptr; }
  // Exact names, letter case counts; -1 when none.
  int getButtonId(const char *name) const override;
  int getAxisId(const char *name) const override;
  int getPovHatId(const char *) const override { return -1; }
  // Sticks map -32000..32000 onto min..max, triggers 0..32000.
  void setAxisLimits(int axis_id, float min_val, float max_val) override;
  bool getButtonState(int btn_id) const override;
  float getAxisPos(int axis_id) const override;
  int getAxisPosRaw(int axis_id) const override;
  int getPovHatAngle(int) const override { return -1; }
  IJoyFfEffect *createConditionFx(int, const JoyFfCreateParams &) override { return nullptr; }
  IJoyFfEffect *createConstForceFx(const JoyFfCreateParams &, float) override { return nullptr; }
  IJoyFfEffect *createPeriodicFx(int, const JoyFfCreateParams &) override { return nullptr; }
  IJoyFfEffect *createRampForceFx(const JoyFfCreateParams &, float, float) override { return nullptr; }
  // Pulse lengths in microseconds (0..1 of 65535), sent by every update until doRumble(0, 0).
  void doRumble(float left, float right) override;
  void setLight(bool, uint8_t, uint8_t, uint8_t) override {}
  bool isConnected() override;

  // Sends the pulses and reads the controller: whether its buttons changed.
  // `check_presses` keeps the presses and releases of a non-default device in
  // JoystickRawState::btmp.
  bool updateState(int elapsed_ms, bool is_default, bool check_presses);

private:
  struct Axis
  {
    int32_t *field;
    float scale, offset;
  };

  uint16_t ordinal;
  uint16_t controllerIdx;
  uint32_t lastPacket = ~0u;
  IGenJoystickClient *client = nullptr;
  JoystickRawState state;
  const char *name;
  Axis axes[AXES_NUM];
  uint16_t leftPulse = 0, rightPulse = 0;
};

class SteamGamepadClassDriver final : public ChainedJoystickClassDrv
{
public:
  static const char *const gamepadName[4];

  SteamGamepadClassDriver();
  ~SteamGamepadClassDriver();
  // Starts the controller interface with the configuration file and makes the devices present.
  bool init(const char *config_file);

  void destroy() override;
  void refreshDeviceList() override;
  void updateDevices() override;

  // Deletes the devices and, while joysticks are enabled, shuts the controller
  // interface down (once: a later call finds it down).
  void destroyDevices();
  // Bit (3 - i) set when controller i answered at the last poll.
  int getConnectedMask() const { return connectedMask; }

private:
  int ownDeviceCount() const override { return deviceCount; }
  IGenJoystick *ownDevice(int idx) const override { return devices[idx]; }
  // A press on a pad that is not the default resets the idle timer only once a default exists.
  bool updateOwnDevice(int idx, int elapsed_ms, bool is_default) override
  {
    return devices[idx]->updateState(elapsed_ms, is_default, defaultJoystick != nullptr);
  }

  SteamGamepadDevice *devices[4] = {};
  int32_t connectedMask = 0;
  int32_t deviceCount = 0;
  // The controller interface is started, and the file it was started with
  // (a rebuild that shut it down starts it again).
  bool controllerUp = false;
  std::string configFile;
};

// A started driver for the Steam controllers, or null when the program does
// not run under Steam or the controller interface does not start.
IGenJoystickClassDrv *createSteamJoystickClassDriver(const char *config_file);
} // namespace HumanInput
