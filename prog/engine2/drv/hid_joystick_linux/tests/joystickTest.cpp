// The Linux joysticks on played nodes and a played libudev: the watcher's
// classing and descriptions, the evdev device's layouts, normalising, hats,
// derived buttons, repeat and hold times on a driven clock, and the class
// driver's queued hot-plug, default joystick and chain.
#include "support/fakeDevices.h"

#include "joystickClassDrv.h"
#include "joystickDevice.h"
#include "udevWatcher.h"

#include <humanInput/compositeJoystick.h>
#include <humanInput/joystickDrv.h>
#include <ioSys/dataBlock.h>
#include <startup/inpDevDrv.h>

#include <testSupport/assertRecorder.h>
#include <testSupport/drivenClock.h>
#include <testSupport/logRecorder.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <string.h>

#include <optional>
#include <string>
#include <vector>

using namespace HumanInput;

namespace
{
// Writes down each callback as a line of text, so a test can compare a whole sequence of events by
// value, with its order. Devices are recorded by name, which keeps the log readable after a device
// has been destroyed.
struct Client : IGenJoystickClient
{
  std::vector<std::string> log;
  void attached(IGenJoystick *j) override { log.push_back(std::string("attached ") + j->getName()); }
  void detached(IGenJoystick *j) override { log.push_back(std::string("detached ") + j->getName()); }
  void stateChanged(IGenJoystick *j, int ord) override
  {
    log.push_back(std::string("changed ") + j->getName() + " " + std::to_string(ord));
  }
  // Hands over the log and leaves it empty by swapping, so the next expectation sees just what
  // happened since this call.
  std::vector<std::string> take()
  {
    std::vector<std::string> l;
    l.swap(log);
    return l;
  }
};

// Describes a device without going through a watcher, for tests that build the device directly.
// The default vendor 0x45e and product 0x28e are what the device id "045E:028E" is later checked
// against.
UDev::Device desc_of(const char *node, const char *name = "Fake Pad", int vendor = 0x45e, int product = 0x28e)
{
  UDev::Device d;
  d.devnode = node;
  d.name = name;
  d.model = "Pad_Model";
  d.vendor = (uint16_t)vendor;
  d.product = (uint16_t)product;
  d.kind = UDev::JOYSTICK;
  return d;
}

// Fixture shared by the tests here: a cleared fake world, the hooks pointed at it, a clock that
// moves when told to, and default joystick settings. Devices built with make() belong to the test
// and have to go back through drop().
struct Joy : testing::Test
{
  fake::World &w = fake::world();
  Client client;
  // Optional so that the clock's lifetime can be tied to SetUp and TearDown: emplace() starts it
  // for one test and reset() ends it, instead of leaving that to the fixture's own construction
  // and destruction.
  std::optional<testsupport::DrivenClock> clock;
  void SetUp() override
  {
    // The world outlives a test, so nodes, descriptors and pending events of the previous one are
    // cleared before anything is opened. Clearing also prepares the pipe that plug() writes to.
    w.reset();
    fake::install();
    clock.emplace();
    // The settings are global and the class driver writes to them, for example the enabled flag
    // when it is enabled, so they go back to their defaults here.
    stg_joy = JoystickSettings();
  }
  void TearDown() override { clock.reset(); }
  // Stores a copy of the node, then builds the device on that path. Changing the passed node
  // afterwards has no effect on the device; a test that wants to press a key or move an axis goes
  // through node() instead.
  HidJoystickDevice *make(const char *node, const fake::Node &n, bool x360 = true)
  {
    // The node has to be in place before the constructor runs, since the device opens its path and
    // reads its buttons and axes while it is being constructed.
    w.nodes[node] = n;
    return new (defaultmem->alloc(sizeof(HidJoystickDevice))) HidJoystickDevice(desc_of(node), x360);
  }
  // Counterpart of make(): the memory came from defaultmem through placement new, so the
  // destructor is called by hand and the block is then given back to the engine's allocator. A
  // plain delete would not match that allocation.
  static void drop(HidJoystickDevice *d)
  {
    d->~HidJoystickDevice();
    memfree_anywhere(d);
  }
  // Gives the live node that the fake ioctl looks up again on every call, so a change made through
  // this reference is seen at the device's next update. An unknown path creates an empty node.
  fake::Node &node(const char *path) { return w.nodes[path]; }
};

// Collects names through pointers to members, so one helper serves axes and hats alike. A null
// name would break the string construction, so each index below the count needs a name.
std::vector<std::string> names(IGenJoystick *j, int (IGenJoystick::*count)() const, const char *(IGenJoystick::*name)(int) const)
{
  std::vector<std::string> n;
  for (int i = 0; i < (j->*count)(); i++) n.push_back((j->*name)(i));
  return n;
}
} // namespace

// Runs first: the shared watcher of the class drivers has not started yet.
TEST_F(Joy, WithoutLibudevTheDriverIsNotCreated)
{
  testsupport::LogRecorder log({LOGLEVEL_DEBUG});
  // Replaces the hook that SetUp installed. Nothing has to be restored here, because the next
  // test's SetUp installs the fake again.
  udev_lib_open = [](const char *) -> void * { return nullptr; };
  EXPECT_EQ(createJoystickClassDriver(false, true), nullptr);
  EXPECT_EQ(log.withFmt("UDEV library not-found in system. joystick disabled").size(), 1u);
  // A library that lacks an entry point is no libudev either.
  udev_lib_open = [](const char *) -> void * { return dlopen("libm.so.6", RTLD_LAZY); };
  UDev watcher([](const UDev::Device &, UDev::Action, void *) {}, nullptr);
  // The math library opens without trouble but has no udev functions, so init() has to fail on the
  // missing symbols and not on the handle. It reports the same message, which brings the count to
  // two.
  EXPECT_FALSE(watcher.init());
  EXPECT_EQ(log.withFmt("UDEV library not-found in system. joystick disabled").size(), 2u);
}

// --- The watcher ------------------------------------------------------------------------

TEST_F(Joy, WatcherClassesAndDescribesDevices)
{
  struct Seen
  {
    std::string name, node, model;
    int kind, action, vendor;
  };
  // The callback captures nothing, so it reaches this list through static storage. That storage
  // survives the test, hence the clear() before use in case the test is repeated in one process.
  static std::vector<Seen> seen;
  seen.clear();
  UDev watcher(
      [](const UDev::Device &d, UDev::Action a, void *) {
        seen.push_back({d.name.str(), d.devnode.str(), d.model.str(), d.kind, (int)a, d.vendor});
      },
      nullptr);
  // The first init() opens the library and starts the watcher, the second succeeds without
  // starting again, and loadLibrary() answers false because there is nothing left to load.
  ASSERT_TRUE(watcher.init());
  EXPECT_TRUE(watcher.init()) << "started once";
  EXPECT_FALSE(watcher.loadLibrary()) << "the library is open";

  fake::Node axes;
  axes.axis(ABS_X, 0, 100);
  w.nodes["/dev/input/event1"] = axes; // a touchpad: not a joystick by udev, but it has axes
  w.nodes["/dev/input/event2"] = fake::Node();
  w.nodes["/dev/input/event3"] = fake::Node();
  w.nodes["/dev/input/event4"] = fake::Node();
  w.nodes["/dev/input/event4"].nameFails = true;
  w.nodes["/dev/input/event5"] = fake::Node();
  w.nodes["/dev/input/event5"].nameFails = true;
  fake::UdevDevice touchpad = w.joystick("/dev/input/event1", "Touchpad");
  touchpad.props = {{"ID_INPUT_JOYSTICK", "0"}, {"ID_MODEL", "Touchpad"}};
  // joystick() returned a copy of what it enumerated, so the edited properties have to be written
  // back to be seen by the enumeration. The copies named both and gone are kept for the hot-plug
  // events further down.
  w.present[0] = touchpad;
  fake::UdevDevice both = w.joystick("/dev/input/event2", "Both");
  // Changes the enumerated entry alone; the copy in both keeps its single joystick property. With
  // two classes set, the joystick one has to win.
  w.present[1].props["ID_INPUT_MOUSE"] = "1";
  fake::UdevDevice plain = w.joystick("/dev/input/event3", "Plain");
  w.present[2].props = {{"ID_MODEL", "Plain"}}; // no class, no axes: ignored
  w.joystick("/dev/input/event4", "Encoded");
  w.present[3].props["ID_MODEL_ENC"] = "Encoded\\x20Name";
  w.joystick("/dev/input/event5", "Nameless");
  fake::UdevDevice gone = w.joystick("/dev/input/event9", "Gone", false); // no node
  fake::UdevDevice keyboard = w.joystick("/dev/input/event6", "Kbd", false);
  // This device is not enumerated, so editing the local copy is enough: plug() takes its
  // properties from it when the event is queued.
  keyboard.props = {{"ID_INPUT_KEYBOARD", "1"}, {"ID_MODEL", "Kbd"}};
  w.nodes["/dev/input/event6"] = fake::Node();

  testsupport::LogRecorder log({LOGLEVEL_DEBUG});
  // Reports three of the five present devices: the touchpad for its axes, Both, and Encoded. Plain
  // has neither class nor axes, and Nameless has no name and no encoded model to fall back on,
  // which gives the one logged failure.
  watcher.enumerateDevices();
  w.plug(gone, "add");    // the node vanished before we looked
  w.plug(both, "change"); // neither add nor remove
  w.plug(keyboard, "add");
  w.plug(both, "remove");
  w.plug(gone, "remove"); // its properties class it: reported though the node is gone
  // A single poll has to work through all five queued events. Three are reported: the keyboard's
  // add and the two removals. With the three from the enumeration that makes six.
  EXPECT_GT(watcher.poll(), -1);
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[0].node, "/dev/input/event1");
  EXPECT_EQ(seen[0].kind, UDev::JOYSTICK);
  EXPECT_EQ(seen[0].name, "Fake Pad");
  EXPECT_EQ(seen[0].vendor, 0x45e);
  EXPECT_EQ(seen[1].kind, UDev::JOYSTICK) << "joystick before mouse";
  EXPECT_EQ(seen[2].name, "Encoded\\x20Name") << "the encoded model stands in for a missing name";
  EXPECT_EQ(seen[3].kind, UDev::KEYBOARD);
  EXPECT_EQ(seen[4].action, UDev::REMOVE);
  EXPECT_EQ(seen[4].name, "") << "a removal has no name and no id";
  EXPECT_EQ(seen[4].vendor, 0);
  EXPECT_EQ(seen[4].model, "Both");
  EXPECT_EQ(seen[5].node, "/dev/input/event9");
  EXPECT_EQ(seen[5].action, UDev::REMOVE);
  EXPECT_EQ(log.withFmt("[UDEV] failed to get device name %s").size(), 1u);
  // The fake counts device objects up when it hands them out and down when they are unreferenced.
  // Zero therefore also covers the devices that were ignored or rejected, not just the reported
  // ones.
  EXPECT_EQ(w.liveObjects, 0) << "every udev device is released";
  EXPECT_EQ(watcher.poll(), 0) << "nothing left: the readiness test says so";
  (void)plain;
}

// --- The device ---------------------------------------------------------------------------

TEST_F(Joy, X360PadLayoutAndNormalising)
{
  HidJoystickDevice *pad = make("/dev/input/js0", fake::x360_pad());
  ASSERT_TRUE(pad->isRemappedAsX360());
  EXPECT_STREQ(pad->getDeviceID(), "045E:028E");
  EXPECT_EQ(names(pad, &IGenJoystick::getAxisCount, &IGenJoystick::getAxisName),
            (std::vector<std::string>{"L.Thumb.h", "L.Thumb.v", "R.Thumb.h", "R.Thumb.v", "L.Trigger", "R.Trigger", "POV1_H",
                                      "POV1_V"}));
  // The X360 layout fills 28 buttons, 0 to 27, including the ones derived from triggers, sticks
  // and hats. The pad's BTN_MODE has no place in it and is appended as index 28, whose generic
  // name counts from one.
  ASSERT_EQ(pad->getButtonCount(), 29);
  EXPECT_STREQ(pad->getButtonName(12), "CROSS");
  EXPECT_STREQ(pad->getButtonName(26), "L3.Centered");
  EXPECT_STREQ(pad->getButtonName(28), "Button29") << "BTN_MODE comes after the layout";
  EXPECT_EQ(pad->getButtonName(29), nullptr);
  EXPECT_EQ(pad->getAxisId("R.Trigger"), 5);
  EXPECT_EQ(pad->getAxisId("POV1_V"), 7);
  EXPECT_EQ(pad->getButtonId("cross"), -1) << "case counts";
  // Indices past the end are answered instead of asserted: a button reads as released, and a hat
  // gives -1, the same value as a centred hat.
  EXPECT_FALSE(pad->getButtonState(200));
  EXPECT_EQ(pad->getPovHatAngle(5), -1);
  EXPECT_EQ(pad->getPovHatAngle(0), -1);

  struct Case
  {
    int code, raw, axis, value;
  };
  // The full range maps to -32000..32000 for sticks. Raw -20000 is 12768 steps above the minimum:
  // 12768 * 64000 / 65535 = 12468.9, less 32000 gives -19531.06, so -19531. Truncating before the
  // subtraction would give -19532. A trigger at 128 gives 128 * 32000 / 255 = 16062.7, so 16062.
  const Case cases[] = {
      {ABS_X, 20000, 0, 19532},   {ABS_X, -20000, 0, -19531}, // truncated toward zero
      {ABS_Y, -20000, 1, 19531},  {ABS_Y, 32767, 1, -32000},  // inverted: up is positive
      {ABS_RX, 12345, 2, 12056},  {ABS_Z, 128, 4, 16062},     // triggers 0..32000
      {ABS_Z, 1, 4, 0},           {ABS_RZ, 255, 5, 32000},    // 125 lies in the trigger's dead zone
      {ABS_RY, -32768, 3, 32000},
  };
  fake::Node &n = node("/dev/input/js0");
  for (const Case &c : cases)
  {
    n.abs[c.code].value = c.raw;
    pad->updateState(0, false);
    EXPECT_EQ(pad->getAxisPosRaw(c.axis), c.value) << "code " << c.code << " raw " << c.raw;
  }
  // Dead zone of the left stick: on a -32000..32000 range the value passes unchanged.
  n.axis(ABS_X, -32000, 32000, 7848);
  // The new range counts without reopening the node, because the limits arrive with each axis
  // query. Under the former range the 7849 used next would come out as 7665, inside the dead zone,
  // and read 0.
  pad->updateState(0, false);
  EXPECT_EQ(pad->getAxisPosRaw(0), 0);
  n.abs[ABS_X].value = 7849;
  pad->updateState(0, false);
  EXPECT_EQ(pad->getAxisPosRaw(0), 7849);
  EXPECT_EQ(pad->getRawState().x, 7849);
  // The raw value is placed linearly between the axis limits, which start as -1 and 1: 39849 /
  // 64000 is about 0.623 of the way, so the position is about 0.245.
  EXPECT_FLOAT_EQ(pad->getAxisPos(0), -1.f + 2.f * (7849 + 32000) / 64000.f);
  // Limits affect the scaled position and leave the raw value alone, so full deflection now has to
  // give exactly the upper limit.
  pad->setAxisLimits(0, 0.f, 10.f);
  n.abs[ABS_X].value = 32000;
  pad->updateState(0, false);
  EXPECT_EQ(pad->getAxisPos(0), 10.f);
  // A failed axis query keeps the old value.
  n.absFails.insert(ABS_X);
  n.abs[ABS_X].value = 0;
  pad->updateState(0, false);
  EXPECT_EQ(pad->getAxisPosRaw(0), 32000);
  drop(pad);
}

TEST_F(Joy, TriggersReportedAsBrakeAndGasRestAtTheBottom)
{
  fake::Node n = fake::x360_pad();
  // Clears just the two capability bits, since other axes such as ABS_X share the same byte. Brake
  // and gas then have to take over as the analogue triggers for the pad to keep its X360 layout.
  n.absBits[ABS_Z / 8] &= ~(1 << (ABS_Z % 8));
  n.absBits[ABS_RZ / 8] &= ~(1 << (ABS_RZ % 8));
  n.axis(ABS_BRAKE, 0, 255).axis(ABS_GAS, 0, 255);
  HidJoystickDevice *pad = make("/dev/input/js0", n);
  ASSERT_TRUE(pad->isRemappedAsX360());
  // These axes use the full signed range, unlike ABS_Z and ABS_RZ: raw 0 of 0..255 is -32000 and
  // not 0. Code that reads a trigger has to allow for both resting values.
  EXPECT_EQ(pad->getAxisPosRaw(4), -32000);
  EXPECT_EQ(pad->getRawState().slider1, -32000);
  EXPECT_FALSE(pad->getButtonState(17)) << "R2 is not held at rest";
  drop(pad);
}

TEST_F(Joy, HatsAndDerivedButtons)
{
  struct Angle
  {
    int x, y, angle;
  };
  const Angle angles[] = {{0, 0, -1},      {0, 1, 0},      {1, 1, 4500},   {1, 0, 9000}, {1, -1, 13500}, {0, -1, 18000},
                          {-1, -1, 22500}, {-1, 0, 27000}, {-1, 1, 31500}, {5, 0, 9000}}; // values map by their sign
  // The angle is in hundredths of a degree, clockwise from up, with positive y meaning up. So (1,
  // -1), right and down, is 13500, and a centred hat is -1 because 0 already means up.
  for (const Angle &a : angles) EXPECT_EQ(hat_angle(a.x, a.y), a.angle) << a.x << "," << a.y;

  HidJoystickDevice *pad = make("/dev/input/js0", fake::x360_pad());
  fake::Node &n = node("/dev/input/js0");
  // The device flips the sign of the vertical hat axis before it uses it: raw -1 becomes angle 0,
  // the D.Up button and +32000 on the virtual axis.
  n.abs[ABS_HAT0Y].value = -1; // evdev's up
  pad->updateState(0, false);
  EXPECT_TRUE(pad->getButtonState(0)) << "D.Up";
  EXPECT_EQ(pad->getPovHatAngle(0), 0);
  EXPECT_EQ(pad->getAxisPosRaw(7), 32000) << "the hat's vertical virtual axis";
  EXPECT_EQ(pad->getAxisPosRaw(6), 0);
  n.abs[ABS_HAT0Y].value = 0;
  n.abs[ABS_HAT0X].value = 1;
  pad->updateState(0, false);
  EXPECT_TRUE(pad->getButtonState(3)) << "D.Right";
  EXPECT_FALSE(pad->getButtonState(0));
  n.abs[ABS_HAT0X].value = 0;

  // L3 pressed with the stick centred reads as L3.Centered while held, even once the stick moves.
  n.press(BTN_THUMBL);
  // Button 26 takes the place of button 6 and does not come on top of it, so one press is never
  // seen as both. Which of the two it is gets decided at the moment of the press.
  pad->updateState(0, false);
  EXPECT_TRUE(pad->getButtonState(26));
  EXPECT_FALSE(pad->getButtonState(6));
  n.abs[ABS_X].value = 30000;
  pad->updateState(0, false);
  EXPECT_TRUE(pad->getButtonState(26));
  EXPECT_TRUE(pad->getButtonState(18)) << "LS.Right";
  n.press(BTN_THUMBL, false);
  // This update with the button up is needed: it ends the earlier press, so that the next one is
  // judged anew with the stick at 30000.
  pad->updateState(0, false);
  // Pressed with the stick pushed it stays L3.
  n.press(BTN_THUMBL);
  pad->updateState(0, false);
  EXPECT_TRUE(pad->getButtonState(6));
  EXPECT_FALSE(pad->getButtonState(26));
  // Raw 200 of 255 is 25098 on the trigger's 0..32000 scale, above the middle at 16000.
  n.abs[ABS_Z].value = 200;
  n.abs[ABS_RY].value = 30000; // pushed down
  pad->updateState(0, false);
  EXPECT_TRUE(pad->getButtonState(16)) << "L2 above half the trigger";
  EXPECT_TRUE(pad->getButtonState(25)) << "RS.Down";
  drop(pad);
}

TEST_F(Joy, WithoutAHatThePadIsGeneric)
{
  fake::Node n = fake::x360_pad();
  // Codes 0x10 to 0x17 share this byte, so zeroing it removes both ABS_HAT0X and ABS_HAT0Y.
  // ABS_MISC, added next, has no axis name of its own and shows up by its position, as Axis8.
  n.absBits[ABS_HAT0X / 8] = 0;
  n.axis(ABS_THROTTLE, 0, 10).axis(ABS_MISC, 0, 10);
  HidJoystickDevice *pad = make("/dev/input/js0", n);
  EXPECT_FALSE(pad->isRemappedAsX360());
  EXPECT_EQ(names(pad, &IGenJoystick::getAxisCount, &IGenJoystick::getAxisName),
            (std::vector<std::string>{"X Axis", "Y Axis", "Z Axis", "Rx Axis", "Ry Axis", "Rz Axis", "Throttle", "Axis8"}));
  // Without the layout just the 11 keys the node declares are left; no derived buttons are added.
  EXPECT_EQ(pad->getButtonCount(), 11);
  EXPECT_STREQ(pad->getButtonName(0), "Button1");
  // The generic layout leaves the state's axis fields alone.
  node("/dev/input/js0").abs[ABS_X].value = 32767;
  pad->updateState(0, false);
  EXPECT_EQ(pad->getRawState().x, 0);
  EXPECT_EQ(pad->getAxisPosRaw(0), 32000);
  drop(pad);
}

TEST_F(Joy, TwoHatsGiveFourVirtualAxes)
{
  fake::Node n;
  n.key(BTN_TRIGGER)
      .axis(ABS_X, -100, 100)
      .axis(ABS_HAT0X, -1, 1)
      .axis(ABS_HAT0Y, -1, 1)
      .axis(ABS_HAT1X, -1, 1)
      .axis(ABS_HAT1Y, -1, 1);
  n.abs[ABS_HAT0X].value = 1;
  n.abs[ABS_HAT1Y].value = -1; // up in either layout
  HidJoystickDevice *stick = make("/dev/input/js1", n);
  EXPECT_FALSE(stick->isRemappedAsX360());
  // One real axis comes first, then a horizontal and a vertical axis for each hat: 1 and 2 for the
  // first hat, 3 and 4 for the second.
  EXPECT_EQ(stick->getAxisCount(), 5);
  EXPECT_EQ(names(stick, &IGenJoystick::getPovHatCount, &IGenJoystick::getPovHatName),
            (std::vector<std::string>{"POV1", "POV2"}));
  EXPECT_STREQ(stick->getAxisName(3), "POV2_H");
  // Virtual hat axes skip the limits that real axes go through, so the position equals the raw
  // value even with the default -1 to 1 range.
  EXPECT_EQ(stick->getAxisPos(1), 32000.f) << "not scaled into the limits";
  EXPECT_EQ(stick->getPovHatAngle(0), 9000);
  EXPECT_EQ(stick->getPovHatAngle(1), 0);
  EXPECT_EQ(stick->getAxisPosRaw(4), 32000);
  drop(stick);
}

TEST_F(Joy, UnopenableNodeGivesADeviceWithoutControls)
{
  testsupport::AssertRecorder asserts;
  fake::Node n = fake::x360_pad();
  n.openable = false;
  HidJoystickDevice *pad = make("/dev/input/js0", n);
  // The failed open is asserted in the constructor, yet construction goes on and leaves an object
  // that can be queried and dropped like any other.
  EXPECT_EQ(asserts.conds(), (std::vector<std::string>{"jfd >= 0"}));
  EXPECT_EQ(pad->getButtonCount(), 0);
  EXPECT_EQ(pad->getAxisCount(), 0);
  EXPECT_FALSE(pad->isRemappedAsX360());
  // Reconnecting a node that still does not open keeps it disconnected.
  testsupport::LogRecorder log({LOGLEVEL_DEBUG});
  pad->setConnected(false);
  // Connecting opens the node again, and the connected state follows the result of that open and
  // not the argument.
  pad->setConnected(true);
  EXPECT_FALSE(pad->isConnected());
  EXPECT_EQ(log.withFmt("failed to open joystick device %s").size(), 1u);
  EXPECT_FALSE(pad->updateState(10, false));
  drop(pad);
}

TEST_F(Joy, FailedKeyQueryReleasesEveryButton)
{
  HidJoystickDevice *pad = make("/dev/input/js0", fake::x360_pad());
  fake::Node &n = node("/dev/input/js0");
  n.press(BTN_A);
  EXPECT_TRUE(pad->updateState(0, false));
  EXPECT_TRUE(pad->getButtonState(12));
  n.keyStateFails = true;
  // Unlike an axis, which keeps its last value when its query fails, the buttons fall back to
  // released, so a lost pad can't leave one stuck. The release counts as a change, hence the true
  // result.
  EXPECT_TRUE(pad->updateState(0, false));
  EXPECT_FALSE(pad->getButtonState(12));
  drop(pad);
}

TEST_F(Joy, RepeatAndHoldTimesOnADrivenClock)
{
  HidJoystickDevice *a = make("/dev/input/js0", fake::x360_pad());
  HidJoystickDevice *b = make("/dev/input/js1", fake::x360_pad());
  fake::Node &na = node("/dev/input/js0");
  na.press(BTN_A);
  // Passing true marks this pad as the default, which makes it copy its state into the global
  // raw_state_joy. The other pad passes false below and leaves that mirror alone.
  a->updateState(0, true);
  EXPECT_TRUE(JoystickRawState::btmp[0].get(12)) << "the new press";
  EXPECT_EQ(raw_state_joy.buttons, a->getRawState().buttons) << "the default's state is mirrored";
  // Repeats come strictly after 500 ms, then strictly after every 200 ms.
  struct Step
  {
    int ms;
    bool repeat;
    int hold;
  };
  // Hold is the total time since the press. The first repeat comes at 501 ms, the next at 702,
  // which is 201 ms after it; at exactly 500 and 701 nothing repeats yet.
  const Step steps[] = {{499, false, 499}, {1, false, 500}, {1, true, 501}, {200, false, 701}, {1, true, 702}};
  for (const Step &s : steps)
  {
    clock->advanceMs(s.ms);
    a->updateState(s.ms, true);
    EXPECT_EQ(a->getRawState().repeat, s.repeat) << "after " << s.ms;
    EXPECT_EQ(raw_state_joy.repeat, s.repeat);
    EXPECT_EQ(a->getRawState().holdTimeMs[12], s.hold);
    EXPECT_EQ(raw_state_joy.holdTimeMs[12], s.hold) << "hold times reach the mirror without a change";
  }
  // A press on the other pad restarts the timing for both.
  clock->advanceMs(150);
  // Now at 852 ms, where the other pad's press sets the shared timestamp. 400 ms later is still
  // within the initial 500 ms, although 550 ms have passed since this pad's last repeat; another
  // 101 ms makes 501 and repeats.
  a->updateState(150, true);
  node("/dev/input/js1").press(BTN_B);
  b->updateState(0, false);
  clock->advanceMs(400);
  a->updateState(400, true);
  EXPECT_FALSE(a->getRawState().repeat) << "the shared timestamp moved with the other pad's press";
  clock->advanceMs(101);
  a->updateState(101, true);
  EXPECT_TRUE(a->getRawState().repeat);
  // Hold times are 16 bits wide.
  a->updateState(65535 - a->getRawState().holdTimeMs[12] + 5, true);
  EXPECT_EQ(a->getRawState().holdTimeMs[12], 4);
  drop(a);
  drop(b);
}

// --- The class driver -----------------------------------------------------------------------

TEST_F(Joy, ClassDriverQueuesHotPlugUntilRefresh)
{
  w.nodes["/dev/input/event1"] = fake::x360_pad();
  w.nodes["/dev/input/event2"] = fake::x360_pad();
  w.nodes["/dev/input/event2"].name = "Second Pad";
  fake::Node stick;
  stick.key(BTN_TRIGGER).axis(ABS_X, -100, 100);
  w.nodes["/dev/input/event3"] = stick; // no X360 layout: dropped by (false, true)
  fake::UdevDevice first = w.joystick("/dev/input/event1", "Pad");
  fake::UdevDevice second = w.joystick("/dev/input/event2", "Pad");
  w.joystick("/dev/input/event3", "Stick");
  fake::UdevDevice mouse = w.joystick("/dev/input/event4", "Mouse", true);
  w.present.back().props = {{"ID_INPUT_MOUSE", "1"}, {"ID_MODEL", "Mouse"}};
  w.nodes["/dev/input/event4"] = fake::Node();

  IGenJoystickClassDrv *drv = createJoystickClassDriver(false, true);
  ASSERT_NE(drv, nullptr);
  // Creation only queues the devices it found. The list stays empty and the change flag set until
  // refreshDeviceList() applies the queue, so callers have to refresh before they use any index.
  EXPECT_EQ(drv->getDeviceCount(), 0);
  EXPECT_TRUE(drv->isDeviceConfigChanged());
  drv->refreshDeviceList();
  EXPECT_FALSE(drv->isDeviceConfigChanged());
  ASSERT_EQ(drv->getDeviceCount(), 2);
  EXPECT_STREQ(drv->getDevice(1)->getName(), "Second Pad");
  // The client is set after the devices exist and hears of them on enable(), in list order.
  drv->useDefClient(&client);
  drv->enable(true);
  EXPECT_TRUE(stg_joy.enabled);
  EXPECT_EQ(client.take(), (std::vector<std::string>{"attached Fake Pad", "attached Second Pad"}));

  // Auto default: the first pad whose buttons change, told with its index.
  w.nodes["/dev/input/event2"].press(BTN_A);
  clock->advanceMs(16);
  drv->updateDevices();
  EXPECT_EQ(drv->getDefaultJoystick(), drv->getDevice(1));
  EXPECT_TRUE(raw_state_joy.buttons.get(12));
  std::vector<std::string> heard = client.take();
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.back(), "changed Second Pad 1");

  // Unplug the default, then unplug and replug the first pad, all before a refresh.
  testsupport::LogRecorder log({LOGLEVEL_DEBUG});
  // The order matters: the first pad's removal and return are both still queued when the refresh
  // runs, so it has to replace that device and not treat the add as a reconnect.
  w.plug(second, "remove");
  w.plug(first, "remove");
  w.plug(first, "add");
  drv->updateDevices();
  EXPECT_TRUE(drv->isDeviceConfigChanged());
  EXPECT_FALSE(drv->getDevice(1)->isConnected()) << "disconnected at once";
  EXPECT_EQ(drv->getDeviceCount(), 2);
  drv->refreshDeviceList();
  // Both old devices are removed, the replugged one included, and one new device is created, which
  // leaves a count of one.
  EXPECT_EQ(log.withFmt("joystick %s removed").size(), 2u);
  ASSERT_EQ(drv->getDeviceCount(), 1);
  EXPECT_TRUE(drv->getDevice(0)->isConnected()) << "a fresh device for the replugged pad";
  EXPECT_EQ(drv->getDevice(0)->getClient(), nullptr) << "the default client is not given here";
  EXPECT_EQ(drv->getDefaultJoystick(), nullptr) << "the removed default is forgotten";
  EXPECT_FALSE(raw_state_joy.buttons.isAny());
  w.nodes["/dev/input/event1"].press(BTN_B);
  drv->updateDevices();
  EXPECT_EQ(drv->getDefaultJoystick(), drv->getDevice(0)) << "auto default takes the next pad";

  // An add for a held node reconnects that device.
  HidJoystickDevice *held = static_cast<HidJoystickDevice *>(drv->getDevice(0));
  // Simulates a lost connection without a queued removal. The add that follows finds a device
  // already held for its node, so the same object must survive the refresh and pointers to it stay
  // valid.
  held->setConnected(false);
  w.plug(first, "add");
  drv->updateDevices();
  drv->refreshDeviceList();
  EXPECT_EQ(drv->getDeviceCount(), 1);
  EXPECT_EQ(drv->getDevice(0), held);
  EXPECT_TRUE(held->isConnected());
  (void)mouse;
  drv->destroy();
  EXPECT_FALSE(stg_joy.present);
}

namespace
{
// A secondary driver of two scripted devices.
struct Secondary : IGenJoystickClassDrv
{
  // Borrowed from the test, which creates both devices and drops them after the driver is gone.
  IGenJoystick *devs[2];
  IGenJoystick *def = nullptr;
  // Records the forwarded calls by name and order, so the test can tell that each was passed on
  // once.
  std::vector<std::string> calls;
  void enable(bool en) override { calls.push_back(en ? "enable" : "disable"); }
  void acquireDevices() override {}
  void unacquireDevices() override {}
  void destroy() override { calls.push_back("destroy"); }
  void refreshDeviceList() override {}
  int getDeviceCount() const override { return 2; }
  void updateDevices() override { calls.push_back("update"); }
  IGenJoystick *getDevice(int i) const override { return i >= 0 && i < 2 ? devs[i] : nullptr; }
  // Answers any id with the second device, so a lookup that gives the primary's own device shows
  // that the primary searched its own list first.
  IGenJoystick *getDeviceByUserId(uint16_t) const override { return devs[1]; }
  bool isDeviceConfigChanged() const override { return false; }
  void useDefClient(IGenJoystickClient *) override { calls.push_back("client"); }
  IGenJoystick *getDefaultJoystick() override { return def; }
  void setDefaultJoystick(IGenJoystick *j) override { def = j; }
  void enableAutoDefaultJoystick(bool) override {}
  IGenJoystickClassDrv *setSecondaryClassDrv(IGenJoystickClassDrv *) override { return nullptr; }
};
} // namespace

TEST_F(Joy, ClassDriverChainsASecondary)
{
  w.nodes["/dev/input/event1"] = fake::x360_pad();
  w.joystick("/dev/input/event1", "Pad");
  IGenJoystickClassDrv *drv = createJoystickClassDriver(false, true);
  ASSERT_NE(drv, nullptr);
  drv->refreshDeviceList();
  HidJoystickDevice *s0 = make("/dev/input/s0", fake::x360_pad());
  HidJoystickDevice *s1 = make("/dev/input/s1", fake::x360_pad());
  Secondary sec;
  sec.devs[0] = s0;
  sec.devs[1] = s1;
  IGenJoystick *own = drv->getDevice(0);
  drv->setDefaultJoystick(own);
  // Returns the secondary that was set before, none at this point. The later call with the same
  // pointer gives it back.
  EXPECT_EQ(drv->setSecondaryClassDrv(&sec), nullptr);
  EXPECT_EQ(sec.def, own) << "the new secondary gets the default";
  // Indices run through the driver's own devices first and then the secondary's, so index 1 here
  // is the secondary's device 0.
  EXPECT_EQ(drv->getDeviceCount(), 3);
  EXPECT_EQ(drv->getDevice(1), s0);
  EXPECT_EQ(drv->getDevice(2), s1);
  EXPECT_EQ(drv->getDevice(3), nullptr);
  EXPECT_EQ(drv->getDevice(-1), nullptr);
  EXPECT_EQ(drv->getDeviceByUserId(0), own);
  drv->enable(true);
  drv->useDefClient(&client);
  drv->updateDevices();
  EXPECT_EQ(sec.calls, (std::vector<std::string>{"enable", "client", "update"}));
  // Without an own default the secondary's is adopted.
  drv->setDefaultJoystick(nullptr);
  // Set after the primary's default was cleared, so nothing that call may pass down can overwrite
  // it.
  sec.def = s1;
  drv->updateDevices();
  EXPECT_EQ(drv->getDefaultJoystick(), s1);
  EXPECT_EQ(drv->setSecondaryClassDrv(&sec), &sec);
  // Unlinks the secondary, a local object of this test, before the driver is destroyed and its two
  // devices are dropped.
  drv->setSecondaryClassDrv(nullptr);
  drv->destroy();
  drop(s0);
  drop(s1);
}

TEST_F(Joy, CompositeOverTheDriverFollowsHotPlug)
{
  w.nodes["/dev/input/event1"] = fake::x360_pad();
  w.nodes["/dev/input/event1"].name = "Pad One";
  w.nodes["/dev/input/event2"] = fake::x360_pad();
  w.nodes["/dev/input/event2"].name = "Pad Two";
  fake::UdevDevice one = w.joystick("/dev/input/event1", "Pad");
  w.joystick("/dev/input/event2", "Pad");
  IGenJoystickClassDrv *evdev = createJoystickClassDriver(false, true);
  ASSERT_NE(evdev, nullptr);
  CompositeJoystickClassDriver *cmp = CompositeJoystickClassDriver::create();
  cmp->addClassDrv(evdev, true);
  cmp->useDefClient(&client);
  cmp->enable(true);
  cmp->updateDevices();
  IGenJoystick *joy = cmp->getDefaultJoystick();
  EXPECT_STREQ(joy->getAxisName(0), "J1:Pad One:Axis1");
  // Each pad contributes its 8 axes and 29 buttons in driver order, so the second pad starts at
  // axis 8 and the composite has 58 buttons.
  EXPECT_STREQ(joy->getAxisName(8), "J2:Pad Two:Axis1");
  EXPECT_EQ(joy->getButtonCount(), 58);

  // Pad one is the driver's default when it goes.
  w.nodes["/dev/input/event1"].press(BTN_A);
  cmp->updateDevices();
  EXPECT_TRUE(joy->getRawState().buttons.get(12));
  EXPECT_STREQ(evdev->getDefaultJoystick()->getName(), "Pad One");
  w.plug(one, "remove");
  // One composite update carries the removal through: the driver's poll, its list refresh and the
  // composite's rebuilt axis table, in which the remaining pad moves up to J1.
  cmp->updateDevices();
  EXPECT_EQ(evdev->getDefaultJoystick(), nullptr) << "no default left pointing at the removed pad";
  EXPECT_STREQ(joy->getAxisName(0), "J1:Pad Two:Axis1");
  // With true the count still includes the removed pad. It is listed after the connected one, at
  // index 1, and marked as disconnected.
  EXPECT_EQ(cmp->getRealDeviceCount(true), 2);
  DataBlock desc;
  cmp->getRealDeviceDesc(1, desc);
  EXPECT_TRUE(desc.getBool("disconnected", false));
  EXPECT_FALSE(joy->getRawState().buttons.isAny());
  w.nodes["/dev/input/event2"].press(BTN_B);
  cmp->updateDevices();
  // Button 13 is the remaining pad's own index for BTN_B. As the second of two pads its buttons
  // had started at 29.
  EXPECT_TRUE(joy->getRawState().buttons.get(13)) << "the remaining pad drives the composite";
  EXPECT_STREQ(evdev->getDefaultJoystick()->getName(), "Pad Two");
  cmp->destroy();
}
