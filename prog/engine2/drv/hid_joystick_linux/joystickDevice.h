// One Linux joystick: an evdev node that the udev watcher classed as a
// joystick. Nothing is read from the node as events: every refresh polls the
// current axis values and key states. The controls are laid out either as an
// X360 pad (six named axes, 28 buttons at fixed bits, dead zones, derived
// stick, trigger and d-pad buttons) or generically (every hat, axis and
// button the node reports, in code order).
#pragma once

#include "udevWatcher.h"

#include <generic/zar_tab.h>
#include <startup/inpDevDrv.h>
#include <util/simpleString.h>

namespace HumanInput
{
class HidJoystickDevice final : public IGenJoystick
{
public:
  struct ButtonData
  {
    int keyCode; // KEY_MAX: no key, never pressed
    SimpleString name;
    bool present;
  };
  struct AxisInfo
  {
    int value, minimum, maximum, fuzz, flat, resolution;
  };
  struct AxisData
  {
    int axisCode; // ABS_MAX: no axis, never queried
    int value;    // -32000..32000, or 0..32000 for the X360 triggers
    AxisInfo info;
    float minVal, maxVal; // output limits of getAxisPos
    SimpleString name;
    bool present;
  };
  struct PovHatData
  {
    int axisCode; // the X code of the hat's pair
    AxisInfo info;
    float minVal, maxVal;
    SimpleString name;
    bool present;
    SimpleString axisName[2]; // its horizontal and vertical virtual axes
  };

  // Reads the node's capabilities, lays out the controls and refreshes once; ends connected.
  HidJoystickDevice(const UDev::Device &desc, bool remap_as_x360);
  ~HidJoystickDevice();
  HidJoystickDevice(const HidJoystickDevice &) = delete;
  HidJoystickDevice &operator=(const HidJoystickDevice &) = delete;

  const char *getName() const override { return desc.name.str(); }
  const char *getDeviceID() const override { return devId; }
  bool getDeviceDesc(DataBlock &) const override { return false; }
  uint16_t getUserId() const override { return 0; }
  const JoystickRawState &getRawState() const override { return state; }
  void setClient(IGenJoystickClient *cli) override;
  IGenJoystickClient *getClient() const override { return client; }
  int getButtonCount() const override { return (int)buttons.size(); }
  const char *getButtonName(int idx) const override;
  int getAxisCount() const override { return (int)axes.size() + 2 * (int)hats.size(); }
  const char *getAxisName(int idx) const override;
  int getPovHatCount() const override { return (int)hats.size(); }
  const char *getPovHatName(int idx) const override;
  int getButtonId(const char *name) const override;
  int getAxisId(const char *name) const override;
  int getPovHatId(const char *name) const override;
  void setAxisLimits(int axis_id, float min_val, float max_val) override;
  bool getButtonState(int btn_id) const override { return state.buttons.get(btn_id); }
  float getAxisPos(int axis_id) const override;
  int getAxisPosRaw(int axis_id) const override;
  int getPovHatAngle(int hat_id) const override;
  IJoyFfEffect *createConditionFx(int, const JoyFfCreateParams &) override { return nullptr; }
  IJoyFfEffect *createConstForceFx(const JoyFfCreateParams &, float) override { return nullptr; }
  IJoyFfEffect *createPeriodicFx(int, const JoyFfCreateParams &) override { return nullptr; }
  IJoyFfEffect *createRampForceFx(const JoyFfCreateParams &, float, float) override { return nullptr; }
  void doRumble(float, float) override {}
  void setLight(bool, uint8_t, uint8_t, uint8_t) override {}
  bool isConnected() override { return connected; }

  // Takes a new description; the layout stays.
  void updateDevice(const UDev::Device &d);
  // True opens a closed node (staying disconnected when it does not open); false closes it.
  void setConnected(bool on);
  bool isRemappedAsX360() const { return x360; }
  // Refreshes a connected device: whether its buttons changed.
  bool updateState(int elapsed_ms, bool is_default);
  // A hat's direction as a virtual axis: 0 horizontal, 1 vertical; 0 when centred.
  int getVirtualPOVAxis(int hat_id, int axis) const;
  const UDev::Device &getDesc() const { return desc; }

private:
  bool refresh(int elapsed_ms, bool is_default);
  int normalise(const AxisData &a, int v, int lo, int hi) const;

  UDev::Device desc;
  IGenJoystickClient *client = nullptr;
  JoystickRawState state = {};
  bool connected = false;
  bool x360 = false;
  Tab<ButtonData> buttons;
  Tab<AxisData> axes;
  Tab<PovHatData> hats;
  int fd = -1;
  char devId[10] = {};
};

// The hat angle in hundredths of a degree clockwise from up for hat values x
// and y (y up positive); -1 when centred.
int hat_angle(int x, int y);
} // namespace HumanInput
