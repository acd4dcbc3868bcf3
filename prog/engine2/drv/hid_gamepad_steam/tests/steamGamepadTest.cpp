// The Steam controllers through the scripted stand-in of the client library:
// the controller reads into the X360 layout (buttons, pads, triggers, centred
// clicks, unchanged packets), the devices' names, axis limits and rumble, the
// class driver's poll, device list, default joystick and hold times on a
// driven clock, and the driver inside the composite joystick.
#include "support/steamFixture.h"

#include <humanInput/compositeJoystick.h>
#include <humanInput/steamGamepadDrv.h>
#include <ioSys/dataBlock.h>
#include <memory/memAlloc.h>
#include <startup/inpDevDrv.h>

#include <testSupport/assertRecorder.h>
#include <testSupport/drivenClock.h>
#include <testSupport/logRecorder.h>

#include <optional>
#include <string>
#include <vector>

using namespace HumanInput;

namespace
{
// Keeps the notifications as lines of text in the order they arrive, so one comparison checks the
// kind of event, the device and the sequence together.
struct Client : IGenJoystickClient
{
  std::vector<std::string> log;
  void attached(IGenJoystick *j) override { log.push_back(std::string("attached ") + j->getName()); }
  void detached(IGenJoystick *j) override { log.push_back(std::string("detached ") + j->getName()); }
  // The number is the ordinal the device was constructed with, so a device made with ordinal 3
  // logs "changed Controller 1 3".
  void stateChanged(IGenJoystick *j, int ord) override
  {
    log.push_back(std::string("changed ") + j->getName() + " " + std::to_string(ord));
  }
  // Swapping with a fresh vector hands over the lines and empties the log, so each check sees just
  // what came in since the previous take.
  std::vector<std::string> take()
  {
    std::vector<std::string> l;
    l.swap(log);
    return l;
  }
};

// Controller button bits.
enum : uint64_t
{
  // These are positions in the controller's own button word, not in the X360 layout. The reader
  // translates them: C_A is bit 7 here and comes out as layout button 12.
  C_RT = 1u << 0,
  C_LT = 1u << 1,
  C_RB = 1u << 2,
  C_Y = 1u << 4,
  C_A = 1u << 7,
  C_MENU = 1u << 12,
  C_LCLICK = 1u << 17,
  C_RCLICK = 1u << 18,
  // The finger bits gate the pads: without them the reader reports zero coordinates, whatever the
  // packet holds.
  C_LFINGER = 1u << 19,
  C_RFINGER = 1u << 20,
};

// Turns the bit set into a list of indices, which a failed comparison can print. The expected
// lists are written in ascending order, so the comparison relies on iterate visiting the bits that
// way.
std::vector<int> bits(const ButtonBits &b)
{
  std::vector<int> out;
  b.iterate([&](int i) { out.push_back(i); });
  return out;
}

struct SteamPad : SteamTest
{
  // Optional so that the clock can be made after the base set-up and dropped before the base
  // tear-down, rather than living as long as the fixture object.
  std::optional<testsupport::DrivenClock> clock;
  void SetUp() override
  {
    SteamTest::SetUp();
    clock.emplace();
    // The joystick settings and the default joystick's mirror are globals. Both are reset here, or
    // an enabled flag or a pressed button from one test would show up in the next.
    stg_joy = JoystickSettings();
    memset(&raw_state_joy, 0, sizeof(raw_state_joy));
  }
  void TearDown() override
  {
    // Tear-down runs in the reverse order of SetUp: the clock goes first, then the base fixture.
    clock.reset();
    SteamTest::TearDown();
  }
  // Returns a reference into the script, so a change made through it is what the next read of that
  // controller sees.
  SteamDoubleScript::Pad &pad(int i) { return script().pads[i]; }
  // The next packet of controller i.
  void send(int i, uint64_t buttons, int16_t lx = 0, int16_t ly = 0, int16_t rx = 0, int16_t ry = 0)
  {
    SteamControllerState_t &s = pad(i).state;
    // The reader skips a packet whose number equals the last one it saw. Without this step the new
    // buttons and coordinates would be ignored as an unchanged packet.
    s.packetNum++;
    s.buttons = buttons;
    s.leftPadX = lx;
    s.leftPadY = ly;
    s.rightPadX = rx;
    s.rightPadY = ry;
  }
};

// The cast is unchecked, so it holds just for drivers made by createSteamJoystickClassDriver. The
// tests need it to reach getConnectedMask.
SteamGamepadClassDriver *as_steam(IGenJoystickClassDrv *d)
{
  return static_cast<SteamGamepadClassDriver *>(d);
}
} // namespace

// --- Controller reads ---------------------------------------------------------------------------

TEST_F(SteamPad, ReadsMapOntoTheX360Layout)
{
  start();
  pad(0).connected = true;
  // Each row pairs a raw packet with the full expected result. The trailing underscore in rx_ and
  // ry_ separates the expected axes from the raw rx and ry above them.
  struct Case
  {
    const char *what;
    uint64_t buttons;
    int16_t lx, ly, rx, ry;
    // Layout indices. Buttons 18 to 21 are left pad right, left, up and down, and 22 to 25 the
    // same for the right pad. The left pad needs half deflection: 16384 gives 18 while 16383 gives
    // nothing. On the right pad a coordinate of 1 is enough for 22.
    std::vector<int> expect;
    // A pressed trigger shows up twice, as a button and as 128 on its slider: the left one as
    // button 16 and slider0, the right one as button 17 and slider1.
    int32_t x, y, rx_, ry_, slider0, slider1;
  } cases[] = {
      {"right trigger", C_RT, 0, 0, 0, 0, {17}, 0, 0, 0, 0, 0, 128},
      {"left trigger and bumper", C_LT | C_RB, 0, 0, 0, 0, {9, 16}, 0, 0, 0, 0, 128, 0},
      {"menu only", C_MENU, 0, 0, 0, 0, {4}, 0, 0, 0, 0, 0, 0},
      {"A and Y", C_A | C_Y, 0, 0, 0, 0, {12, 15}, 0, 0, 0, 0, 0, 0},
      {"left pad short of half", C_LFINGER, 16383, -16383, 0, 0, {}, 16383, -16383, 0, 0, 0, 0},
      {"left pad at half", C_LFINGER, 16384, -16384, 0, 0, {18, 21}, 16384, -16384, 0, 0, 0, 0},
      {"left pad left up", C_LFINGER, -20000, 20000, 0, 0, {19, 20}, -20000, 20000, 0, 0, 0, 0},
      {"right pad just right", C_RFINGER, 0, 0, 1, 0, {22}, 0, 0, 1, 0, 0, 0},
      {"right pad left down", C_RFINGER, 0, 0, -1, -1, {23, 25}, 0, 0, -1, -1, 0, 0},
      {"right pad just up", C_RFINGER, 0, 0, 0, 1, {24}, 0, 0, 0, 1, 0, 0},
      {"coordinates without a finger", 0, 30000, 30000, 30000, 30000, {}, 0, 0, 0, 0, 0, 0},
      {"high word ignored", 1ull << 40, 0, 0, 0, 0, {}, 0, 0, 0, 0, 0, 0},
  };
  for (const Case &c : cases)
  {
    // A zeroed state for each row also clears buttonsPrev, so no result depends on the row before.
    JoystickRawState st = {};
    st.z = 77; // not the reader's
    // A value that matches none of the packet numbers sent here, so the read takes the packet as
    // new.
    uint32_t last = ~0u;
    send(0, c.buttons, c.lx, c.ly, c.rx, c.ry);
    ASSERT_TRUE(steamapi::get_controller_state(0, &st, &last)) << c.what;
    EXPECT_EQ(last, pad(0).state.packetNum);
    EXPECT_EQ(bits(st.buttons), c.expect) << c.what;
    EXPECT_EQ(st.x, c.x) << c.what;
    EXPECT_EQ(st.y, c.y) << c.what;
    EXPECT_EQ(st.rx, c.rx_) << c.what;
    EXPECT_EQ(st.ry, c.ry_) << c.what;
    EXPECT_EQ(st.slider0, c.slider0) << c.what;
    EXPECT_EQ(st.slider1, c.slider1) << c.what;
    // The reader fills in its own fields and leaves the rest of the caller's state alone.
    EXPECT_EQ(st.z, 77);
  }
}

TEST_F(SteamPad, CentredClicksAndUnchangedPackets)
{
  start();
  pad(0).connected = true;
  JoystickRawState st = {};
  uint32_t last = ~0u;
  // A right-pad click with the finger off centre is the plain click.
  send(0, C_RCLICK | C_RFINGER, 0, 0, 1, 0);
  ASSERT_TRUE(steamapi::get_controller_state(0, &st, &last));
  // Button 7 is the plain right click. The x coordinate of 1 already counts as off centre and also
  // sets 22, the right direction.
  EXPECT_EQ(bits(st.buttons), (std::vector<int>{7, 22}));

  // A left-pad click in the centre is the centred click, and stays so while the finger moves.
  st.buttonsPrev = ButtonBits::ZERO;
  // An x of 100 is far below the half-deflection limit of 16384, so no direction is set and the
  // click counts as centred: 26 appears instead of the plain 6.
  send(0, C_LCLICK | C_LFINGER, 100, 0);
  ASSERT_TRUE(steamapi::get_controller_state(0, &st, &last));
  EXPECT_EQ(bits(st.buttons), (std::vector<int>{26}));
  // The reader looks at buttonsPrev to tell a click that goes on from one that begins, so its
  // caller has to carry the buttons over between reads.
  st.buttonsPrev = st.buttons;
  send(0, C_LCLICK | C_LFINGER, 30000, 0);
  ASSERT_TRUE(steamapi::get_controller_state(0, &st, &last));
  // At 30000 the finger is past half, so 18 joins in, yet 26 stays because it was set in the
  // previous buttons.
  EXPECT_EQ(bits(st.buttons), (std::vector<int>{18, 26}));
  // A click that began off centre stays the plain click.
  st.buttonsPrev = ButtonBits::ZERO;
  // Button 6 in the previous state marks a plain click in progress. It holds even though the next
  // packet puts the finger at the exact centre.
  st.buttonsPrev.set(6);
  send(0, C_LCLICK | C_LFINGER, 0, 0);
  ASSERT_TRUE(steamapi::get_controller_state(0, &st, &last));
  EXPECT_EQ(bits(st.buttons), (std::vector<int>{6}));

  // The same packet again: true, nothing touched.
  JoystickRawState before = st;
  // The buttons change but the packet number does not. A reader that ignored the number would
  // report button 12 and fail the byte comparison below.
  pad(0).state.buttons = C_A;
  ASSERT_TRUE(steamapi::get_controller_state(0, &st, &last));
  EXPECT_EQ(memcmp(&before, &st, sizeof(st)), 0);
  // A controller that does not answer: false, nothing touched.
  pad(0).connected = false;
  // This packet has a new number, so the false below can come just from the missing controller and
  // not from an unchanged packet.
  send(0, C_A);
  EXPECT_FALSE(steamapi::get_controller_state(0, &st, &last));
  EXPECT_EQ(memcmp(&before, &st, sizeof(st)), 0);
  // Only asking.
  EXPECT_FALSE(steamapi::get_controller_state(0, nullptr, nullptr));
  pad(0).connected = true;
  // With null for both the state and the packet number the call is a pure presence test, and its
  // answer follows the connection.
  EXPECT_TRUE(steamapi::get_controller_state(0, nullptr, nullptr));
}

// --- Devices --------------------------------------------------------------------------------------

TEST_F(SteamPad, DeviceNamesLimitsAndOutOfRangeIndices)
{
  start();
  pad(0).connected = true;
  // The arguments are the controller index, the device name and the ordinal that is passed on in
  // change notifications.
  SteamGamepadDevice dev(0, SteamGamepadClassDriver::gamepadName[0], 0);
  EXPECT_STREQ(dev.getDeviceID(), "steam");
  // Indices 0 to 27, the last two being the centred clicks 26 and 27.
  EXPECT_EQ(dev.getButtonCount(), 28);
  EXPECT_EQ(dev.getAxisCount(), 6);
  EXPECT_EQ(dev.getPovHatCount(), 0);
  EXPECT_EQ(dev.getButtonId("L1"), 8);
  // Names are matched with case, and an unknown name gives -1.
  EXPECT_EQ(dev.getButtonId("l1"), -1);
  EXPECT_EQ(dev.getButtonId("R3.Centered"), 27);
  EXPECT_EQ(dev.getAxisId("R.Trigger"), 5);
  EXPECT_EQ(dev.getAxisId("r.trigger"), -1);
  EXPECT_EQ(dev.getPovHatId("POV"), -1);
  // Button 10 has no name of its own and is shown by its mask: 1 << 10 is 0x0400.
  EXPECT_STREQ(dev.getButtonName(10), "0x0400");
  EXPECT_STREQ(dev.getAxisName(2), "R.Thumb.h");
  EXPECT_EQ(dev.getPovHatAngle(0), -1);
  DataBlock desc;
  // A leftover parameter shows that the description replaces the block's contents: two parameters
  // remain afterwards, not three.
  desc.setInt("old", 1);
  EXPECT_TRUE(dev.getDeviceDesc(desc));
  EXPECT_EQ(desc.paramCount(), 2);
  EXPECT_TRUE(desc.getBool("xinputDev", false));
  EXPECT_TRUE(desc.getBool("steamDev", false));

  // Sticks map -32000..32000 onto the limits, triggers 0..32000; raw values before any limits.
  send(0, C_LFINGER | C_LT, 16000, 32000);
  // The arguments are the elapsed milliseconds, whether the device is the default joystick, and
  // whether presses and releases are to be worked out.
  ASSERT_TRUE(dev.updateState(0, false, false));
  EXPECT_EQ(dev.getAxisPos(0), 16000.f);
  EXPECT_EQ(dev.getAxisPosRaw(4), 128);
  dev.setAxisLimits(0, -1, 1);
  dev.setAxisLimits(1, -1, 1);
  dev.setAxisLimits(4, 0, 1);
  // 16000 lies three quarters of the way from -32000 to 32000, and three quarters of the way from
  // -1 to 1 is 0.5.
  EXPECT_FLOAT_EQ(dev.getAxisPos(0), 0.5f);
  EXPECT_FLOAT_EQ(dev.getAxisPos(1), 1.f);
  EXPECT_FLOAT_EQ(dev.getAxisPos(2), 0.f) << "unlimited, raw 0";
  EXPECT_FLOAT_EQ(dev.getAxisPos(4), 128.f / 32000.f);
  send(0, 0);
  EXPECT_TRUE(dev.updateState(0, false, false));
  EXPECT_FLOAT_EQ(dev.getAxisPos(0), 0.f) << "a released stick reads the middle of the limits";

  // From here on the indices are out of range. The recorder collects the failed assertions so that
  // the fallback return values can be checked as well.
  testsupport::AssertRecorder asserts;
  EXPECT_EQ(dev.getButtonName(28), nullptr);
  EXPECT_EQ(dev.getButtonName(-1), nullptr);
  EXPECT_EQ(dev.getAxisName(6), nullptr);
  EXPECT_EQ(dev.getPovHatName(0), nullptr);
  EXPECT_FALSE(dev.getButtonState(28));
  EXPECT_EQ(dev.getAxisPos(6), 0.f);
  EXPECT_EQ(dev.getAxisPosRaw(-1), 0);
  dev.setAxisLimits(9, 0, 1);
  // Four entries for eight calls: the name lookups return null without asserting, while
  // getButtonState, getAxisPos, getAxisPosRaw and setAxisLimits each assert once, in that order.
  EXPECT_EQ(asserts.conds(), (std::vector<std::string>{"btn_id>=0 && btn_id<BUTTONS_NUM", "axis_id>=0 && axis_id<AXES_NUM",
                                                       "axis_id>=0 && axis_id<AXES_NUM", "axis_id>=0 && axis_id<AXES_NUM"}));
}

TEST_F(SteamPad, RumblePulsesAtEveryUpdate)
{
  start();
  pad(1).connected = true;
  SteamGamepadDevice dev(1, SteamGamepadClassDriver::gamepadName[1], 0);
  // The call stores the strengths and sends nothing itself; each update sends the pulse again,
  // hence two equal entries for two updates.
  dev.doRumble(0.5f, 0);
  dev.updateState(16, false, false);
  dev.updateState(16, false, false);
  // The entry reads controller, pad, duration. A strength of 0.5 gives 0.5 * 65535 = 32767.5, cut
  // to 32767. The second motor has strength 0 and gets no pulse.
  EXPECT_EQ(script().callsOf("TriggerHapticPulse"),
            (std::vector<std::string>{"TriggerHapticPulse 1 0 32767", "TriggerHapticPulse 1 0 32767"}));
  script().calls.clear();
  dev.doRumble(0, 1);
  dev.updateState(16, false, false);
  // The second strength drives pad 1, and full strength is the whole 65535.
  EXPECT_EQ(script().callsOf("TriggerHapticPulse"), (std::vector<std::string>{"TriggerHapticPulse 1 1 65535"}));
  script().calls.clear();
  dev.doRumble(0, 0);
  dev.updateState(16, false, false);
  EXPECT_TRUE(script().callsOf("TriggerHapticPulse").empty());
  // Pulses go out also while the controller does not answer.
  pad(1).connected = false;
  dev.doRumble(1, 0);
  // The update reports false because there is no state to read, but the stored rumble is sent all
  // the same.
  EXPECT_FALSE(dev.updateState(16, false, false));
  EXPECT_EQ(script().callsOf("TriggerHapticPulse").size(), 1u);
  EXPECT_FALSE(dev.isConnected());
}

TEST_F(SteamPad, UpdatesNotifyChangesAndAdvanceHoldTimes)
{
  start();
  pad(0).connected = true;
  // Declared before the device, so it is destroyed after it and stays valid for as long as the
  // device can hold the pointer.
  Client client;
  SteamGamepadDevice dev(0, SteamGamepadClassDriver::gamepadName[0], 3);
  dev.setClient(&client);
  // Setting the client announces the device at once, without waiting for an update.
  EXPECT_EQ(client.take(), (std::vector<std::string>{"attached Controller 1"}));

  send(0, C_A);
  EXPECT_TRUE(dev.updateState(10, true, false));
  EXPECT_EQ(client.take(), (std::vector<std::string>{"changed Controller 1 3"}));
  EXPECT_TRUE(raw_state_joy.buttons.get(12)) << "the default mirrors its state";
  // The update that first sees the press starts the hold time at 0; its own 10 ms are not counted.
  EXPECT_EQ(dev.getRawState().holdTimeMs[12], 0);

  // The same packet: no change, nobody told, but the held button ages.
  EXPECT_FALSE(dev.updateState(20, true, false));
  EXPECT_FALSE(dev.updateState(30, true, false));
  EXPECT_TRUE(client.take().empty());
  // 20 + 30 from the two updates since the press.
  EXPECT_EQ(dev.getRawState().holdTimeMs[12], 50);
  EXPECT_EQ(raw_state_joy.holdTimeMs[12], 50);
  // An update without a new packet still moves the current buttons into buttonsPrev, so a held
  // button stops looking like a new press.
  EXPECT_TRUE(dev.getRawState().buttonsPrev.get(12));

  // Repeat: after the delay from the press, then at every interval while held.
  clock->advanceMs(stg_joy.repeatDelay + 1);
  // Repeat follows the clock and not the elapsed time argument, which is 0 here. The clock has not
  // moved since the press, so one millisecond past the delay is enough.
  dev.updateState(0, true, false);
  EXPECT_TRUE(dev.getRawState().repeat);
  dev.updateState(0, true, false);
  // The flag lasts for a single update and comes back once the interval has run out.
  EXPECT_FALSE(dev.getRawState().repeat);
  clock->advanceMs(stg_joy.repeatInterval + 1);
  dev.updateState(0, true, false);
  EXPECT_TRUE(dev.getRawState().repeat);
  EXPECT_TRUE(raw_state_joy.repeat);

  // A release seen by a device that is not the default, with presses checked.
  send(0, C_Y);
  EXPECT_TRUE(dev.updateState(5, false, true));
  // btmp[0] receives the new presses and btmp[1] the releases. Both belong to the type and not to
  // one state, so read them before another device is updated with the check on.
  EXPECT_EQ(bits(JoystickRawState::btmp[0]), (std::vector<int>{15}));
  EXPECT_EQ(bits(JoystickRawState::btmp[1]), (std::vector<int>{12}));
  EXPECT_EQ(client.take(), (std::vector<std::string>{"changed Controller 1 3"}));
  EXPECT_FALSE(raw_state_joy.buttons.get(15)) << "not the default: no mirror";
}

// --- The class driver ------------------------------------------------------------------------------

TEST_F(SteamPad, DriverNeedsSteamAndAStartedControllerInterface)
{
  // The creation comes before start() on purpose: the driver does not start the client layer
  // itself.
  EXPECT_EQ(createSteamJoystickClassDriver("launcher_steam_controller.vdf"), nullptr) << "not running";
  start();
  script().controllerInitOk = false;
  EXPECT_EQ(createSteamJoystickClassDriver("launcher_steam_controller.vdf"), nullptr);
  script().noController = true;
  // Initialisation is allowed again, so the missing controller interface alone accounts for the
  // null below.
  script().controllerInitOk = true;
  EXPECT_EQ(createSteamJoystickClassDriver("launcher_steam_controller.vdf"), nullptr);
  // An interface that did not start must not be shut down either.
  EXPECT_TRUE(script().callsOf("Controller.Shutdown").empty());

  // Without controllers the driver stands, disabled.
  script().noController = false;
  IGenJoystickClassDrv *drv = createSteamJoystickClassDriver("launcher_steam_controller.vdf");
  ASSERT_NE(drv, nullptr);
  EXPECT_EQ(drv->getDeviceCount(), 0);
  EXPECT_FALSE(stg_joy.present);
  EXPECT_FALSE(stg_joy.enabled);
  drv->destroy();
  EXPECT_TRUE(script().callsOf("Controller.Shutdown").empty()) << "joysticks were never enabled";
}

TEST_F(SteamPad, DriverMakesADeviceForEachAnsweringController)
{
  start();
  // Leaving a gap at controller 1 makes list position and controller index differ, which the
  // lookups below depend on.
  pad(0).connected = pad(2).connected = true;
  testsupport::LogRecorder log({LOGLEVEL_DEBUG});
  IGenJoystickClassDrv *drv = createSteamJoystickClassDriver("launcher_steam_controller.vdf");
  ASSERT_NE(drv, nullptr);
  EXPECT_EQ(script().calls[0], "Controller.Init launcher_steam_controller.vdf");
  EXPECT_TRUE(log.hasText("inited gamepad Controller 3"));
  EXPECT_TRUE(log.hasText("deviceNum=2"));
  // The first controller sits in the higher bit: controller index 0 adds 8 and index 2 adds 2.
  // Once index 0 is gone the mask is 2.
  EXPECT_EQ(as_steam(drv)->getConnectedMask(), 10);
  ASSERT_EQ(drv->getDeviceCount(), 2);
  EXPECT_STREQ(drv->getDevice(0)->getName(), "Controller 1");
  EXPECT_STREQ(drv->getDevice(1)->getName(), "Controller 3");
  EXPECT_EQ(drv->getDevice(2), nullptr);
  // The user id is the controller index and not the list position: id 2 finds the device at
  // position 1, and id 1 finds nothing.
  EXPECT_EQ(drv->getDeviceByUserId(2), drv->getDevice(1));
  EXPECT_EQ(drv->getDeviceByUserId(1), nullptr);
  EXPECT_TRUE(stg_joy.present);
  EXPECT_TRUE(stg_joy.enabled);

  Client client;
  drv->useDefClient(&client);
  // Devices that already exist are announced to a client that is set later, in list order.
  EXPECT_EQ(client.take(), (std::vector<std::string>{"attached Controller 1", "attached Controller 3"}));
  send(2, C_A);
  drv->updateDevices();
  EXPECT_EQ(client.take(), (std::vector<std::string>{"changed Controller 3 1"})) << "ordinal = position";
  EXPECT_EQ(drv->getDefaultJoystick(), nullptr) << "auto default is off";
  EXPECT_FALSE(drv->isDeviceConfigChanged());

  // Controller 1 goes: the poll notices, the owner's rebuild removes its device.
  pad(0).connected = false;
  // The poll merely raises the changed flag. Rebuilding is left to the owner, so the device list
  // does not shift in the middle of an update.
  drv->updateDevices();
  EXPECT_TRUE(drv->isDeviceConfigChanged());
  EXPECT_EQ(drv->getDeviceCount(), 2) << "the list changes only at the rebuild";
  drv->refreshDeviceList();
  EXPECT_FALSE(drv->isDeviceConfigChanged());
  EXPECT_EQ(as_steam(drv)->getConnectedMask(), 2);
  ASSERT_EQ(drv->getDeviceCount(), 1);
  EXPECT_STREQ(drv->getDevice(0)->getName(), "Controller 3");
  EXPECT_EQ(script().callsOf("Controller.Shutdown").size(), 1u) << "a rebuild while enabled restarts the interface";
  EXPECT_EQ(script().callsOf("Controller.Init launcher_steam_controller.vdf").size(), 2u) << "with the same file";
  std::vector<std::string> l = client.take();
  // The rebuild detaches the whole old list before it attaches the new one, so a controller that
  // stayed is also reported as gone and back.
  EXPECT_EQ(l[0], "detached Controller 1");
  EXPECT_EQ(l[1], "detached Controller 3");
  EXPECT_EQ(l[2], "attached Controller 3");
  drv->destroy();
  EXPECT_FALSE(stg_joy.present);
  EXPECT_EQ(client.take(), (std::vector<std::string>{"detached Controller 3"}));
  // The count covers the whole test: one shutdown from the rebuild and one from destroy.
  EXPECT_EQ(script().callsOf("Controller.Shutdown").size(), 2u) << "the restarted interface, shut down once";
}

TEST_F(SteamPad, AutoDefaultPicksTheFirstPadWhoseButtonsChange)
{
  start();
  pad(0).connected = pad(1).connected = true;
  IGenJoystickClassDrv *drv = createSteamJoystickClassDriver("launcher_steam_controller.vdf");
  ASSERT_NE(drv, nullptr);
  Client client;
  drv->useDefClient(&client);
  // Drops the two attach lines so that the checks below see changes alone.
  client.take();
  drv->enableAutoDefaultJoystick(true);
  drv->updateDevices();
  // Being connected is not enough to be picked; no button has changed yet.
  EXPECT_EQ(drv->getDefaultJoystick(), nullptr);

  send(1, C_MENU);
  drv->updateDevices();
  ASSERT_EQ(drv->getDefaultJoystick(), drv->getDevice(1));
  // In the poll that makes it the default the pad reports its change twice. The mirror is filled
  // in that same poll.
  EXPECT_EQ(client.take(), (std::vector<std::string>{"changed Controller 2 1", "changed Controller 2 1"}));
  EXPECT_TRUE(raw_state_joy.buttons.get(4));

  // Now the default mirrors its updates; the other pad does not reach the mirror.
  send(0, C_A);
  send(1, 0);
  drv->updateDevices();
  EXPECT_FALSE(raw_state_joy.buttons.get(4));
  EXPECT_FALSE(raw_state_joy.buttons.get(12));
  EXPECT_TRUE(raw_state_joy.buttonsPrev.get(4));
  drv->setDefaultJoystick(nullptr);
  EXPECT_FALSE(raw_state_joy.buttonsPrev.isAny()) << "no default: the mirror is cleared";
  drv->destroy();
  EXPECT_EQ(script().callsOf("Controller.Shutdown").size(), 1u) << "enabled joysticks: the interface is shut down, once";
}

TEST_F(SteamPad, ElapsedTimeComesFromTheDriversClock)
{
  start();
  pad(0).connected = true;
  IGenJoystickClassDrv *drv = createSteamJoystickClassDriver("launcher_steam_controller.vdf");
  ASSERT_NE(drv, nullptr);
  send(0, C_A);
  clock->advanceMs(5);
  drv->updateDevices();
  clock->advanceMs(40);
  drv->updateDevices();
  clock->advanceMs(25);
  drv->updateDevices();
  // 40 + 25. The first 5 ms passed before the poll that saw the press, so they do not count.
  // updateDevices takes no time argument and measures the gaps between polls itself.
  EXPECT_EQ(drv->getDevice(0)->getRawState().holdTimeMs[12], 65);
  drv->destroy();
}

TEST_F(SteamPad, CompositeShowsTheSteamPadsAsJoysticks)
{
  start();
  pad(0).connected = true;
  IGenJoystickClassDrv *drv = createSteamJoystickClassDriver("launcher_steam_controller.vdf");
  ASSERT_NE(drv, nullptr);
  CompositeJoystickClassDriver *cmp = CompositeJoystickClassDriver::create();
  cmp->addClassDrv(drv, true);
  // Fetched before the packet is sent: the same pointer must show the new state after the
  // composite's update.
  IGenJoystick *joy = cmp->getDevice(0);
  ASSERT_NE(joy, nullptr);
  EXPECT_EQ(joy->getButtonCount(), 28);
  EXPECT_EQ(joy->getAxisCount(), 6);
  send(0, C_RT);
  cmp->updateDevices();
  // With one pad, buttons and axes keep their own indices in the composite: the right trigger is
  // still button 17 and axis 5.
  EXPECT_TRUE(joy->getButtonState(17));
  EXPECT_EQ(joy->getAxisPosRaw(5), 128);
  // The Steam driver was handed over with addClassDrv, and from then on the test destroys the
  // composite alone.
  cmp->destroy();
}
