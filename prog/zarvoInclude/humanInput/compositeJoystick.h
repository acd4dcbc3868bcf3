// The composite joystick: a class driver that owns no hardware, holds up to
// four other joystick class drivers and merges all their devices into one
// virtual joystick, its only device and always its default. Its buttons, axes
// and hats are the real devices' in a row, named after the device they come
// from ("J1:Button3", "J2:Controller 2:Axis1"), and its state is the merge of
// theirs.
//
// Every real device seen keeps an entry, also once unplugged, whose counts
// keep reserving its index ranges. On each rebuild a present device takes the
// first free entry with its device id or, when both come from drivers marked
// interchangeable, the first free such entry: a returning device of a plain
// driver gets its old indices back, and interchangeable devices fill the
// entries from the first on, so the first pad present is always J1.
#pragma once

#include <generic/zar_tab.h>
#include <startup/inpDevDrv.h>

namespace HumanInput
{
// Localises the composite's names: kind 1 a device name, 2 an axis, 3 a hat, 4 a button.
class ICompositeLocalization
{
public:
  virtual const char *localize(int kind, const char *text) = 0;

protected:
  ~ICompositeLocalization() = default;
};

// One entry of the composite: a real device, present or not.
struct Device
{
  IGenJoystick *joy = nullptr; // null while absent
  bool interchangeable = false;
  char *name = nullptr;  // getName() when last added, null when empty (strmem)
  char *devId = nullptr; // getDeviceID(), likewise
  int btnCnt = 0, povCnt = 0, axesCnt = 0;
};

class CompositeJoystickDevice final : public IGenJoystick
{
public:
  CompositeJoystickDevice();
  ~CompositeJoystickDevice();
  CompositeJoystickDevice(const CompositeJoystickDevice &) = delete;
  CompositeJoystickDevice &operator=(const CompositeJoystickDevice &) = delete;

  const char *getName() const override { return "CompositeJoystick"; }
  const char *getDeviceID() const override { return "composite"; }
  bool getDeviceDesc(DataBlock &) const override { return false; }
  uint16_t getUserId() const override { return 0; }
  const JoystickRawState &getRawState() const override { return state; }
  void setClient(IGenJoystickClient *cli) override;
  IGenJoystickClient *getClient() const override { return client; }
  int getButtonCount() const override { return buttonCount; }
  // "?" outside the stored names.
  const char *getButtonName(int idx) const override;
  int getAxisCount() const override { return axisCount; }
  const char *getAxisName(int idx) const override;
  int getPovHatCount() const override { return hatCount; }
  const char *getPovHatName(int idx) const override;
  // Letter case ignored; -1 when none.
  int getButtonId(const char *name) const override;
  int getAxisId(const char *name) const override;
  int getPovHatId(const char *name) const override;
  void setAxisLimits(int axis_id, float min_val, float max_val) override;
  bool getButtonState(int btn_id) const override;
  float getAxisPos(int axis_id) const override;
  int getAxisPosRaw(int axis_id) const override;
  int getPovHatAngle(int hat_id) const override;
  IJoyFfEffect *createConditionFx(int, const JoyFfCreateParams &) override { return nullptr; }
  IJoyFfEffect *createConstForceFx(const JoyFfCreateParams &, float) override { return nullptr; }
  IJoyFfEffect *createPeriodicFx(int, const JoyFfCreateParams &) override { return nullptr; }
  IJoyFfEffect *createRampForceFx(const JoyFfCreateParams &, float, float) override { return nullptr; }
  // To the rumble target's device, or every present device when it is negative.
  void doRumble(float left, float right) override;
  void setLight(bool set, uint8_t r, uint8_t g, uint8_t b) override;
  bool isConnected() override;

  // Puts a real device into the first matching free entry, or a new one, and names its controls.
  void addDevice(IGenJoystick *joy, bool interchangeable, ICompositeLocalization *loc);
  int getNumDevices() const { return (int)entries.size(); }
  const Device &getEntry(int idx) const { return entries[idx]; }
  // Marks every entry absent and the counts 0, before the drivers report their devices again.
  void clearPresence();
  // Forgets every entry.
  void forgetEntries();
  int buttonOffset(int entry) const;
  int axisOffset(int entry) const;
  int hatOffset(int entry) const;
  // The entry holding composite control `id` and the device's own index there; entry -1 and -1 when none.
  int remapButton(int id, int &entry) const;
  int remapAxis(int id, int &entry) const;
  int remapHat(int id, int &entry) const;
  // Merges the present devices' states; true when the merged state changed.
  bool mergeStates(int elapsed_ms);
  int rumbleTarget = -1; // entry that gets doRumble and setLight; negative: every entry

private:
  void setName(char *&buf, const char *text);

  Tab<Device> entries;
  JoystickRawState state = {};
  IGenJoystickClient *client = nullptr;
  char *buttonNames[128];
  char *axisNames[64];
  char *hatNames[4];
  int buttonCount = 0, axisCount = 0, hatCount = 0;
};

class CompositeJoystickClassDriver final : public IGenJoystickClassDrv
{
public:
  // A new empty driver; never null.
  static CompositeJoystickClassDriver *create();
  bool init() { return true; }

  // Holds a driver (at most four; null or a held one is ignored) and rebuilds the list.
  void addClassDrv(IGenJoystickClassDrv *drv, bool interchangeable);
  void setLocClient(ICompositeLocalization *loc, bool refresh);
  void refreshCompositeDevicesList();
  // Forgets the entries and numbers the devices again in the order the drivers report them.
  void resetDevicesList();
  void destroyDevices() { unacquireDevices(); }

  int getRealDeviceCount(bool include_absent) const;
  const char *getRealDeviceName(int idx) const;
  const char *getRealDeviceID(int idx) const;
  bool getRealDeviceDesc(int idx, DataBlock &desc) const;
  const char *getNativeButtonName(int btn_id) const;
  const char *getNativeAxisName(int axis_id) const;
  // Whether the axis is one of the two per hat that a device derives from its hats.
  bool isAxisDigital(int axis_id) const;
  int remapAbsButtonId(int btn_id, int &entry) const;
  int remapAbsAxisId(int axis_id, int &entry) const;
  int remapAbsPovHatId(int hat_id, int &entry) const;
  int remapRelButtonId(int btn_id, int entry) const;
  int remapRelAxisId(int axis_id, int entry) const;
  int remapRelPovHatId(int hat_id, int entry) const;
  void setRumbleTargetRealDevIdx(int entry);
  CompositeJoystickDevice *getCompositeDevice() const { return compositeDevice; }

  void enable(bool en) override;
  void acquireDevices() override;
  void unacquireDevices() override;
  void destroy() override;
  void refreshDeviceList() override {}
  int getDeviceCount() const override { return 1; }
  void updateDevices() override;
  IGenJoystick *getDevice(int idx) const override { return idx == 0 ? compositeDevice : nullptr; }
  IGenJoystick *getDeviceByUserId(uint16_t user_id) const override;
  bool isDeviceConfigChanged() const override { return configChanged; }
  void useDefClient(IGenJoystickClient *cli) override;
  IGenJoystick *getDefaultJoystick() override { return compositeDevice; }
  void setDefaultJoystick(IGenJoystick *) override {}
  void enableAutoDefaultJoystick(bool) override {}
  // Not supported.
  IGenJoystickClassDrv *setSecondaryClassDrv(IGenJoystickClassDrv *drv) override;

private:
  CompositeJoystickClassDriver();
  ~CompositeJoystickClassDriver();
  bool validEntry(int idx) const;

  struct Held
  {
    IGenJoystickClassDrv *drv;
    bool interchangeable;
  };
  Held classDrv[4] = {};
  IGenJoystickClient *defClient = nullptr;
  CompositeJoystickDevice *compositeDevice = nullptr;
  int64_t lastUpdate = 0;
  bool enabled = false;
  bool configChanged = false;
  ICompositeLocalization *locClient = nullptr;
};
} // namespace HumanInput
