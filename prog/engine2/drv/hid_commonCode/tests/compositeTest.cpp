// The composite joystick over scripted class drivers and devices: entries
// kept for absent devices, interchangeable rearrangement and return by id,
// names and offsets, the merged state, rumble targets and the driver limit.
#include <humanInput/compositeJoystick.h>

#include <ioSys/dataBlock.h>
#include <kernel/log.h>
#include <startup/inpDevDrv.h>

#include <testSupport/assertRecorder.h>
#include <testSupport/logRecorder.h>

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

using namespace HumanInput;

namespace
{
// Shared log of the calls that reach the fake drivers and pads, in order. The fixture's
// constructor empties it before each test body, so expected lists start from nothing.
std::vector<std::string> calls;

// A scripted joystick: the test sets its counts, raw state and connection. Its axis getters ignore
// `st` and compute their answer from the axis number, which tells a value asked of the pad from
// one taken out of the merged state.
struct Pad : IGenJoystick
{
  std::string name, id;
  int btns, axes, hats;
  JoystickRawState st = {};
  bool connected = true;
  Pad(const char *n, const char *i, int b = 4, int a = 2, int h = 1) : name(n), id(i), btns(b), axes(a), hats(h)
  {
    // Zero is a real hat angle, so the zeroed state needs -1 here to mean that the hat is not
    // pressed.
    for (int32_t &p : st.povAngle) p = -1;
  }
  const char *getName() const override { return name.c_str(); }
  const char *getDeviceID() const override { return id.c_str(); }
  bool getDeviceDesc(DataBlock &desc) const override
  {
    desc.setStr("own", name.c_str());
    return true;
  }
  uint16_t getUserId() const override { return 0; }
  const JoystickRawState &getRawState() const override { return st; }
  void setClient(IGenJoystickClient *) override {}
  IGenJoystickClient *getClient() const override { return nullptr; }
  int getButtonCount() const override { return btns; }
  // Button 0 has a name of its own, so a lookup by composite number shows whether it was turned
  // into the pad's own numbering.
  const char *getButtonName(int i) const override { return i == 0 ? "native0" : "nativeN"; }
  int getAxisCount() const override { return axes; }
  const char *getAxisName(int) const override { return "nativeAxis"; }
  int getPovHatCount() const override { return hats; }
  const char *getPovHatName(int) const override { return "nativePov"; }
  int getButtonId(const char *) const override { return -1; }
  int getAxisId(const char *) const override { return -1; }
  int getPovHatId(const char *) const override { return -1; }
  // Logs the axis number as the pad receives it, after the composite has taken off the offset.
  void setAxisLimits(int a, float, float) override { calls.push_back(name + " limits " + std::to_string(a)); }
  bool getButtonState(int b) const override { return st.buttons.get(b); }
  float getAxisPos(int a) const override { return (float)(a + 1) * 0.5f; }
  int getAxisPosRaw(int a) const override { return a + 100; }
  int getPovHatAngle(int h) const override { return st.povAngle[h]; }
  IJoyFfEffect *createConditionFx(int, const JoyFfCreateParams &) override { return nullptr; }
  IJoyFfEffect *createConstForceFx(const JoyFfCreateParams &, float) override { return nullptr; }
  IJoyFfEffect *createPeriodicFx(int, const JoyFfCreateParams &) override { return nullptr; }
  IJoyFfEffect *createRampForceFx(const JoyFfCreateParams &, float, float) override { return nullptr; }
  void doRumble(float, float) override { calls.push_back(name + " rumble"); }
  void setLight(bool, uint8_t, uint8_t, uint8_t) override { calls.push_back(name + " light"); }
  bool isConnected() override { return connected; }
};

// A class driver whose device list the test sets; it reports a changed
// configuration until refreshed.
struct Drv : IGenJoystickClassDrv
{
  std::string tag;
  std::vector<Pad *> devs, next;
  bool changed = false;
  explicit Drv(const char *t) : tag(t) {}
  // Only stages the new list. getDevice() goes on returning the old pads until refreshDeviceList()
  // runs, so the composite has to notice the changed flag and refresh.
  void plug(std::vector<Pad *> d)
  {
    next = d;
    changed = true;
  }
  void enable(bool en) override { calls.push_back(tag + (en ? " enable" : " disable")); }
  void acquireDevices() override {}
  void unacquireDevices() override {}
  void destroy() override { calls.push_back(tag + " destroy"); }
  void refreshDeviceList() override
  {
    devs = next;
    changed = false;
  }
  int getDeviceCount() const override { return (int)devs.size(); }
  // A held driver with a default of its own mirrors it into the global state.
  bool mirrorsItsDefault = false;
  void updateDevices() override
  {
    if (!mirrorsItsDefault || devs.empty()) return;
    // Values that no pad in these tests reports, so a leak into the global state shows at once.
    raw_state_joy.repeat = true;
    raw_state_joy.x = 999;
  }
  IGenJoystick *getDevice(int i) const override { return i >= 0 && i < (int)devs.size() ? devs[i] : nullptr; }
  IGenJoystick *getDeviceByUserId(uint16_t) const override { return nullptr; }
  bool isDeviceConfigChanged() const override { return changed; }
  void useDefClient(IGenJoystickClient *) override {}
  IGenJoystick *getDefaultJoystick() override { return nullptr; }
  void setDefaultJoystick(IGenJoystick *) override {}
  void enableAutoDefaultJoystick(bool) override {}
  IGenJoystickClassDrv *setSecondaryClassDrv(IGenJoystickClassDrv *) override { return nullptr; }
};

// Counts state reports. The ordinal must be 0, because the composite presents itself as a single
// device however many pads it merges.
struct Client : IGenJoystickClient
{
  int changes = 0;
  void attached(IGenJoystick *) override {}
  void detached(IGenJoystick *) override {}
  void stateChanged(IGenJoystick *, int ord) override
  {
    EXPECT_EQ(ord, 0);
    changes++;
  }
};

// Two drivers with one pad each: the Steam pad has the default 4 buttons, 2 axes and 1 hat, the
// evdev pad 28, 8 and 1. The drivers are members, so they outlive the composite, which is
// destroyed in the destructor's body.
struct Composite : testing::Test
{
  CompositeJoystickClassDriver *cmp = CompositeJoystickClassDriver::create();
  CompositeJoystickDevice *dev = cmp->getCompositeDevice();
  Drv steam{"steam"}, evdev{"evdev"};
  Pad steamPad{"Controller 1", "steam:1"}, evdevPad{"X360 Pad", "045E:028E", 28, 8, 1};
  Composite() { calls.clear(); }
  ~Composite()
  {
    // Pads of the test bodies are gone by now: the drivers forget them before
    // the composite's last rebuild.
    steam.devs.clear();
    evdev.devs.clear();
    // This calls destroy() on the drivers still held. They are members and not heap objects, which
    // works because Drv::destroy() only logs.
    cmp->destroy();
  }
  void act() { cmp->updateDevices(); }
};
} // namespace

TEST_F(Composite, InterchangeablePadsFillTheFirstEntries)
{
  // The order in which the drivers are added decides the first arrangement: Steam's pad is J1 and
  // evdev's J2.
  steam.plug({&steamPad});
  evdev.plug({&evdevPad});
  cmp->addClassDrv(&steam, true);
  cmp->addClassDrv(&evdev, true);
  cmp->addClassDrv(&steam, true); // held already
  cmp->addClassDrv(nullptr, true);
  act();
  EXPECT_TRUE(cmp->isDeviceConfigChanged());
  // Adding steam a second time and adding null leave no trace: each driver is enabled once.
  EXPECT_EQ(calls, (std::vector<std::string>{"steam enable", "evdev enable"}));
  EXPECT_STREQ(dev->getButtonName(0), "J1:Button1");
  EXPECT_STREQ(dev->getAxisName(0), "J1:Controller 1:Axis1");
  // Entry 0 takes buttons 0 to 3 and axes 0 to 1, so J2 starts at button 4 and axis 2. Axis names
  // carry the device's name, button names do not.
  EXPECT_STREQ(dev->getButtonName(4), "J2:Button1");
  EXPECT_STREQ(dev->getAxisName(2), "J2:X360 Pad:Axis1");
  EXPECT_STREQ(dev->getPovHatName(1), "J2:POV1");
  EXPECT_EQ(dev->getButtonCount(), 32);
  EXPECT_EQ(dev->getButtonId("j2:button1"), 4) << "letter case ignored";
  EXPECT_EQ(cmp->getRealDeviceCount(true), 2);

  // The Steam pad goes: the evdev pad becomes J1; entry 1 stays, absent, with its counts.
  steam.plug({});
  act();
  EXPECT_STREQ(dev->getButtonName(0), "J1:Button1");
  EXPECT_STREQ(dev->getAxisName(0), "J1:X360 Pad:Axis1");
  EXPECT_STREQ(cmp->getRealDeviceName(0), "X360 Pad");
  EXPECT_STREQ(cmp->getRealDeviceName(1), "X360 Pad") << "the absent entry keeps the name it had last";
  // With true the count includes entries whose device is absent, with false only those present.
  EXPECT_EQ(cmp->getRealDeviceCount(true), 2);
  EXPECT_EQ(cmp->getRealDeviceCount(false), 1);
  DataBlock desc;
  EXPECT_TRUE(cmp->getRealDeviceDesc(1, desc));
  EXPECT_TRUE(desc.getBool("disconnected", false));
  // The evdev pad now fills entry 0 with buttons 0 to 27, so the absent entry begins at 28. Its
  // own count of 28 also comes from the evdev pad, the last device it held.
  EXPECT_EQ(desc.getInt("btnOfs", -1), 28);
  EXPECT_EQ(desc.getInt("btnCnt", -1), 28);
  EXPECT_STREQ(desc.getStr("devId", ""), "045E:028E");
  DataBlock present;
  EXPECT_TRUE(cmp->getRealDeviceDesc(0, present));
  EXPECT_FALSE(present.getBool("disconnected", false));
  EXPECT_STREQ(present.getStr("own", ""), "X360 Pad") << "a present device writes its own description first";

  // Back again: the first arrangement.
  steam.plug({&steamPad});
  act();
  EXPECT_STREQ(dev->getAxisName(0), "J1:Controller 1:Axis1");
  EXPECT_STREQ(cmp->getRealDeviceID(1), "045E:028E");
  // The flag stays up after the act that rebuilt the list, so that a user can see it, and drops in
  // the next act without a change.
  EXPECT_TRUE(cmp->isDeviceConfigChanged());
  act();
  EXPECT_FALSE(cmp->isDeviceConfigChanged());
}

TEST_F(Composite, PlainDriversGetTheirEntriesBackById)
{
  Pad a{"A", "aaaa:0001", 2, 1, 0}, b{"B", "bbbb:0002", 3, 1, 0};
  evdev.plug({&a, &b});
  // With false the pads are not interchangeable: each entry belongs to a device id, and a pad that
  // goes leaves a gap instead of moving the others up.
  cmp->addClassDrv(&evdev, false);
  act();
  evdev.plug({&b});
  act();
  // A's 2 buttons still take up numbers 0 and 1, so B stays at 2 to 4 and bindings to it hold.
  EXPECT_STREQ(dev->getButtonName(2), "J2:Button1") << "B keeps entry 1";
  int entry;
  EXPECT_EQ(cmp->remapAbsButtonId(0, entry), 0);
  EXPECT_EQ(entry, 0) << "A's range stays reserved";
  EXPECT_FALSE(dev->getButtonState(0));
  // Native names come from the device itself, so an absent entry has none, although its numbers
  // still remap.
  EXPECT_EQ(cmp->getNativeButtonName(0), nullptr) << "absent";
  EXPECT_STREQ(cmp->getNativeButtonName(2), "native0");
  Pad a2{"A again", "AAAA:0001", 2, 1, 0}; // the id matches without regard to case
  // The returning pad is another object, with a new name, and is listed last. Only its id can
  // bring it back to entry 0.
  evdev.plug({&b, &a2});
  act();
  EXPECT_STREQ(cmp->getRealDeviceName(0), "A again");
  // The second argument is the entry: button 1 of entry 1 is 2 + 1 = 3, and there is no entry 2.
  EXPECT_EQ(cmp->remapRelButtonId(1, 1), 3);
  EXPECT_EQ(cmp->remapRelButtonId(1, 2), -1);
  // The two entries cover 2 + 3 = 5 buttons, so 5 is the first number past the end, and the entry
  // is set to -1 as well.
  EXPECT_EQ(cmp->remapAbsButtonId(5, entry), -1);
  EXPECT_EQ(entry, -1);

  // Forgetting the entries numbers the devices in the order the driver reports them.
  cmp->resetDevicesList();
  EXPECT_STREQ(cmp->getRealDeviceName(0), "B");
}

TEST_F(Composite, MergedStateNamesAndLimits)
{
  Pad big{"Big", "big", 20, 2, 0};
  Pad filler{"Filler", "filler", 120, 2, 1};
  evdev.plug({&filler, &big});
  cmp->addClassDrv(&evdev, false);
  Client client;
  cmp->useDefClient(&client);
  act();
  // 20 buttons at offset 120: counted up to 140, named and merged only below 128.
  EXPECT_EQ(dev->getButtonCount(), 140);
  // 127 - 120 = 7, the eighth button of the second pad.
  EXPECT_STREQ(dev->getButtonName(127), "J2:Button8");
  EXPECT_STREQ(dev->getButtonName(128), "?");
  EXPECT_STREQ(dev->getButtonName(-1), "?");
  // Buttons 7 and 8 of this pad fall on 127 and 128, one on each side of the merged state's limit.
  big.st.buttons.set(7);
  big.st.buttons.set(8);
  filler.st.x = 100;
  big.st.x = 23;
  filler.st.povAngle[0] = 9000;
  const int before = client.changes;
  act();
  EXPECT_EQ(client.changes, before + 1);
  const JoystickRawState &m = dev->getRawState();
  EXPECT_TRUE(m.buttons.get(127));
  // Button 128 is dropped and does not wrap round to a low bit.
  EXPECT_EQ(m.buttons.word[0] | m.buttons.word[1] | m.buttons.word[2], 0u);
  EXPECT_EQ(m.x, 123) << "axes are summed";
  EXPECT_EQ(m.povAngle[0], 9000);
  EXPECT_EQ(m.povAngle[1], -1);
  EXPECT_EQ(raw_state_joy.x, 123) << "the merged state is mirrored";
  // Axis 2 is the second pad's axis 0, which answers 0 + 100, while the merged x would give 123.
  EXPECT_EQ(dev->getAxisPosRaw(2), 100) << "one pad's own value";
  EXPECT_FLOAT_EQ(dev->getAxisPos(1), 1.f);
  // Axis 3 less the first pad's 2 axes is axis 1 of the second pad.
  dev->setAxisLimits(3, 0, 1);
  EXPECT_EQ(calls.back(), "Big limits 1");
  EXPECT_FALSE(cmp->isAxisDigital(2));
  EXPECT_TRUE(cmp->isAxisDigital(1)) << "the filler's two axes are its hat's";
  act();
  EXPECT_EQ(client.changes, before + 1) << "no change, no report";

  // Records failed assertions so the calls below can go on to their fallback results. The list
  // must match in number and order, one for each call.
  testsupport::AssertRecorder asserts;
  EXPECT_EQ(dev->getPovHatAngle(4), -1);
  EXPECT_EQ(cmp->getDeviceByUserId(3), dev);
  EXPECT_EQ(cmp->setSecondaryClassDrv(&steam), nullptr);
  EXPECT_EQ(asserts.conds(),
            (std::vector<std::string>{"axis_id >= 0 && axis_id < JoystickRawState::MAX_POV_HATS", "userId == 0", "0"}));
}

// Only the composite's merged state reaches the global state, also in an
// act where it did not change.
TEST_F(Composite, HeldDriversDefaultsNeverWriteTheGlobalState)
{
  evdev.plug({&evdevPad});
  cmp->addClassDrv(&evdev, false);
  // Set before the first act, so that the merge there puts 50 into the global state and gives the
  // later check a known value.
  evdevPad.st.x = 50;
  act();
  ASSERT_EQ(raw_state_joy.x, 50);
  evdev.mirrorsItsDefault = true;
  act(); // nothing changed: no merge
  EXPECT_FALSE(raw_state_joy.repeat) << "the held driver's write is undone";
  EXPECT_EQ(raw_state_joy.x, 50);
}

TEST_F(Composite, RumbleTargetsAndTheDriverLimit)
{
  Pad second{"Second", "two"};
  evdev.plug({&evdevPad, &second});
  cmp->addClassDrv(&evdev, true);
  act();
  calls.clear();
  // With no target chosen, rumble goes to the first entry.
  dev->doRumble(1, 1);
  cmp->setRumbleTargetRealDevIdx(1);
  dev->setLight(true, 1, 2, 3);
  // There is no entry 7, so the next rumble reaches no pad and the log ends at three calls.
  cmp->setRumbleTargetRealDevIdx(7);
  dev->doRumble(1, 1);
  EXPECT_EQ(calls, (std::vector<std::string>{"X360 Pad rumble", "Second rumble", "Second light"}));
  // One connected pad is enough for the composite to count as connected.
  second.connected = evdevPad.connected = false;
  EXPECT_FALSE(dev->isConnected());
  second.connected = true;
  EXPECT_TRUE(dev->isConnected());

  testsupport::LogRecorder log({LOGLEVEL_DEBUG});
  // With evdev held already, steam, d3 and d4 make four. The fifth is refused with a single error.
  Drv d3{"d3"}, d4{"d4"}, d5{"d5"};
  cmp->addClassDrv(&steam, true);
  cmp->addClassDrv(&d3, true);
  cmp->addClassDrv(&d4, true);
  cmp->addClassDrv(&d5, true);
  EXPECT_EQ(log.withFmt("[ERROR] CompositeJoystickClassDriver: Too many class drivers.").size(), 1u);
  calls.clear();
  // Destroyed here while d3 to d5 still exist, since they go at the end of this body, before the
  // fixture's destructor runs.
  cmp->destroy();
  cmp = CompositeJoystickClassDriver::create(); // for the fixture's own destroy
  EXPECT_EQ(calls, (std::vector<std::string>{"evdev destroy", "steam destroy", "d3 destroy", "d4 destroy"}))
      << "the fifth was never held";
  EXPECT_FALSE(stg_joy.present);
}
