// The key model: key names from the fixed table and the fake devices, the
// keyboard state with its virtual keys, and the joystick records with their
// virtual buttons, events and auto-repeat.
#include <testSupport/fakeInputDevices.h>
#include "guiTestEnv.h"

#include <zaGUI/accessKey.h>
#include <zaGUI/objScene.h>

#include <testSupport/assertRecorder.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using zagui::AccessKey;

namespace
{
// Registration goes through static AccessKey calls, so its result belongs to no test object.
// TearDown clears it while dev, the fake drivers' holder, is still alive, because gtest destroys
// the fixture after TearDown.
struct KeyNames : ::testing::Test
{
  void TearDown() override { AccessKey::clearDevices(); }
  // Registers one device of each kind. The joystick gets the standard button mapping and no
  // callback to change it.
  void registerAll()
  {
    zagui::register_device_keyboard();
    zagui::register_device_mouse();
    zagui::register_device_joystick(true, nullptr);
  }
  testsupport::FakeInputDevices dev;
};
} // namespace

TEST_F(KeyNames, FixedDeviceAndJoystickNamesResolveInAnyCase)
{
  registerAll();
  struct Row
  {
    const char *name;
    int id;
  };
  // An id is a device base plus a number within the device: F1 is 0x100 + 59 = 0x13B, M:MWDown is
  // 0x200 + 6, and j:dpad.right is 0x300 + 27, the last virtual button. Two names may share an id,
  // as J:LS and J:L.Thumb do.
  const Row rows[] = {
      {"Ctrl", 0x1F1},
      {"CTRL", 0x1F1},
      {"ctrl", 0x1F1},
      {"Return", 0x11C},
      {"NumDown", 0x150},
      {"Num2", 0x150},
      {"F1", 0x13B},
      {"MediaSelect", 0x1ED},
      {"A", 0x11E},
      {"q", 0x110},
      {"BackSlash", 0x12B},
      {" Less", 0x156},
      {"M:LMB", 0x200},
      {"m:lmb", 0x200},
      {"M:MWDown", 0x206},
      {"J:D.Up", 0x300},
      {"J:LS", 0x308},
      {"J:L.Thumb", 0x308},
      {"j:dpad.right", 0x31B},
      {"J:RS.Down", 0x317},
      // Not names: the blank-removed form of a leading blank, the device's own
      // name of a fixed code, and blanks inside names.
      {"Less", -1},
      {"Escape", -1},
      {"Back Slash", -1},
      {"", -1},
  };
  for (const Row &r : rows) EXPECT_EQ(AccessKey::getKeyId(r.name), r.id) << "'" << r.name << "'";
}

TEST_F(KeyNames, DeviceNameEqualToAFixedOneKeepsTheFixedCode)
{
  // The blank is dropped from a device name, so this one becomes Home and competes with the fixed
  // name. The fixed code 0x100 + 199 must win over 0x100 + 41, just as Ctrl below must not turn
  // into 0x100 + 43.
  dev.kbd.names[41] = "H ome";
  dev.kbd.names[43] = "Ctrl";
  zagui::register_device_keyboard();
  EXPECT_EQ(AccessKey::getKeyId("home"), 0x100 + 199);
  EXPECT_EQ(AccessKey::getKeyId("Ctrl"), 0x1F1);
  // Codes past the device's count are never asked.
  dev.kbd.names[238] = "Beyond";
  // Device names are read during registration, so the keyboard has to be registered anew after the
  // change above. Without that, the missing name would prove nothing about the count.
  AccessKey::clearDevices();
  zagui::register_device_keyboard();
  EXPECT_EQ(AccessKey::getKeyId("Beyond"), -1);
}

TEST_F(KeyNames, NoKeyboardDeviceLeavesAnEmptyMapForTheMouse)
{
  dev.kbdDrv.devices.clear();
  zagui::register_device_keyboard();
  // Registration without a device still creates the map but puts no names in it, not even fixed
  // ones such as Esc. The mouse names can then be added to that map.
  EXPECT_TRUE(AccessKey::hasKeyNames());
  EXPECT_EQ(AccessKey::getKeyId("Esc"), -1);
  zagui::register_device_mouse();
  EXPECT_EQ(AccessKey::getKeyId("M:RMB"), 0x201);
}

TEST_F(KeyNames, ClearDevicesForgetsAllThenMouseAloneComesBack)
{
  registerAll();
  EXPECT_EQ(AccessKey::getJoystickCount(), 1);
  AccessKey::clearDevices();
  EXPECT_FALSE(AccessKey::hasKeyNames());
  EXPECT_EQ(AccessKey::getJoystickCount(), 0);
  // After a clear there is no map at all, and registering the mouse has to create one by itself.
  // Keyboard and joystick names stay unknown until their own devices are registered again.
  zagui::register_device_mouse();
  EXPECT_TRUE(AccessKey::hasKeyNames());
  EXPECT_EQ(AccessKey::getKeyId("M:LMB"), 0x200);
  EXPECT_EQ(AccessKey::getKeyId("Esc"), -1);
  EXPECT_EQ(AccessKey::getKeyId("J:A"), -1);
}

TEST_F(KeyNames, TheLastMouseNamesWinAndNamelessButtonsAreSkipped)
{
  testsupport::FakeMouse left;
  // The position in the list is the button number. This second mouse therefore moves RMB to 0x200
  // and LMB to 0x201 and adds Extra as 0x203. Its empty third name replaces nothing, so MMB keeps
  // 0x202 from the first mouse.
  left.names = {"RMB", "LMB", "", "Extra"};
  dev.mouseDrv.devices.push_back(&left);
  zagui::register_device_mouse();
  EXPECT_EQ(AccessKey::getKeyId("M:LMB"), 0x201);
  EXPECT_EQ(AccessKey::getKeyId("M:RMB"), 0x200);
  EXPECT_EQ(AccessKey::getKeyId("M:Extra"), 0x203);
  EXPECT_EQ(AccessKey::getKeyId("M:MMB"), 0x202);
  EXPECT_EQ(AccessKey::getKeyId("M:"), -1);
}

TEST_F(KeyNames, NoJoystickMeansNoJoystickNames)
{
  dev.joyDrv.devices.clear();
  // The joystick is registered here too, but with no device in the driver it adds neither names
  // nor a record.
  registerAll();
  EXPECT_EQ(AccessKey::getKeyId("J:A"), -1);
  EXPECT_EQ(AccessKey::getJoystickCount(), 0);
}

// --- keyboard and mouse state ---

TEST_F(KeyNames, VirtualKeysFollowTheirPairAndTheTypedCharacter)
{
  zagui::register_device_keyboard();
  EXPECT_FALSE(AccessKey::isKbdKeyDown(AccessKey::KBD_INS));
  AccessKey::onKbdKeyDown(210, 0, 0); // Insert
  EXPECT_TRUE(AccessKey::isKbdKeyDown(AccessKey::KBD_INS));
  AccessKey::onKbdKeyUp(210, 0);
  EXPECT_FALSE(AccessKey::isKbdKeyDown(AccessKey::KBD_INS));

  // Scan code 82 counts as the virtual Ins key unless its press typed a character. With '0'
  // stored, just the physical key reads as down; the next press stores 0 and makes the virtual key
  // read as down as well.
  AccessKey::onKbdKeyDown(82, 0, L'0'); // Num0 typing
  EXPECT_TRUE(AccessKey::isKbdKeyDown(82));
  EXPECT_FALSE(AccessKey::isKbdKeyDown(AccessKey::KBD_INS));
  AccessKey::onKbdKeyDown(82, 0, 0); // Num0 with NumLock off
  EXPECT_TRUE(AccessKey::isKbdKeyDown(AccessKey::KBD_INS));
  AccessKey::onKbdKeyUp(82, 0);

  // This compares a wanted key with a scan code and ignores whether the key is held. The virtual
  // Enter stands for both 28 and 156.
  EXPECT_TRUE(AccessKey::cmpKbdKeyInternal(AccessKey::KBD_ENTER, 28));
  EXPECT_TRUE(AccessKey::cmpKbdKeyInternal(AccessKey::KBD_ENTER, 156));
  AccessKey::onKbdKeyDown(28, 0, L'\r');
  EXPECT_EQ(AccessKey::getKeyChar(28), L'\r');
  // The stored character now blocks the virtual match. Releasing the key does not lift that; the
  // match returns once onbKdClrSymbol has cleared the character.
  EXPECT_FALSE(AccessKey::cmpKbdKeyInternal(AccessKey::KBD_ENTER, 28));
  AccessKey::onKbdKeyUp(28, 0);
  EXPECT_EQ(AccessKey::getKeyChar(28), L'\r'); // kept until cleared
  AccessKey::onKbdClrSymbol(28);
  EXPECT_TRUE(AccessKey::cmpKbdKeyInternal(AccessKey::KBD_ENTER, 28));
  // A physical code matches nothing but itself, so 28 does not accept 156 although both belong to
  // the virtual Enter.
  EXPECT_FALSE(AccessKey::cmpKbdKeyInternal(28, 156));
  EXPECT_TRUE(AccessKey::cmpKbdKeyInternal(28, 28));
  EXPECT_FALSE(AccessKey::cmpKbdKeyInternal(AccessKey::KBD_CTRL, 28));
  EXPECT_FALSE(AccessKey::isKbdKeyDown(250)); // names no key

  // Registering the keyboard again forgets held keys and characters.
  AccessKey::onKbdKeyDown(29, 0, L'x');
  zagui::register_device_keyboard();
  EXPECT_FALSE(AccessKey::isKbdKeyDown(AccessKey::KBD_CTRL));
  EXPECT_EQ(AccessKey::getKeyChar(29), 0);
}

TEST_F(KeyNames, MouseButtonsReadTheStateModulo32)
{
  AccessKey::setMouseState(0x5);
  EXPECT_EQ(AccessKey::getMouseState(), 0x5);
  EXPECT_TRUE(AccessKey::isMouseBtnDown(0));
  EXPECT_FALSE(AccessKey::isMouseBtnDown(1));
  // The button number wraps at 32: 34 becomes 2, and bit 2 is set in 0x5.
  EXPECT_TRUE(AccessKey::isMouseBtnDown(34));
  AccessKey::setMouseState(0);
}

// --- joysticks ---

namespace
{
// Collects the physical buttons behind one virtual button. They arrive in ascending order, so
// expected lists have to be written that way too.
std::vector<int> real_bits(int joy_n, int vbtn)
{
  std::vector<int> out;
  AccessKey::getJoyRealKeys(joy_n, vbtn).iterate([&](int b) { out.push_back(b); });
  return out;
}

// The callback hands out a pointer, so the entries and the slice are static and outlive the call.
// In an entry, -1 means no button. Entry 0 puts button 5 in the place of button 0.
const GenSlice<IPoint3> *short_list(HumanInput::IGenJoystick *)
{
  static IPoint3 entries[4] = {{5, -1, -1}, {-1, -1, -1}, {-1, -1, -1}, {-1, -1, -1}};
  static GenSlice<IPoint3> list(entries, 4);
  return &list;
}

// The list is indexed by the button of the standard mapping. Entry 12 therefore concerns virtual
// button 4, whose standard button is 12, and the result is 7, 9 and 12 together.
const GenSlice<IPoint3> *a_list(HumanInput::IGenJoystick *)
{
  static IPoint3 entries[13];
  for (IPoint3 &e : entries) e = {-1, -1, -1};
  entries[12] = {-1, 7, 9};
  static GenSlice<IPoint3> list(entries, 13);
  return &list;
}

const GenSlice<IPoint3> *no_list(HumanInput::IGenJoystick *)
{
  return nullptr;
}
} // namespace

TEST_F(KeyNames, StandardMappingSeparatesPadAndStick)
{
  zagui::register_device_joystick(true, nullptr);
  // Virtual button 0 gathers pad bit 0 and left stick bit 20. Virtual buttons 18 and 24 each
  // follow one of the two, which lets the checks below tell stick from pad.
  EXPECT_EQ(real_bits(0, 0), (std::vector<int>{0, 20}));
  AccessKey::onJoyKeyDown(0, 20);                         // left stick up
  EXPECT_TRUE(AccessKey::isJoyVirtualKeyPressed(0, 0));   // D.Up
  EXPECT_TRUE(AccessKey::isJoyVirtualKeyPressed(0, 18));  // LS.Up
  EXPECT_FALSE(AccessKey::isJoyVirtualKeyPressed(0, 24)); // Dpad.Up
  AccessKey::onJoyKeyUp(0, 20);
  AccessKey::onJoyKeyDown(0, 0); // pad up
  EXPECT_TRUE(AccessKey::isJoyVirtualKeyPressed(0, 0));
  EXPECT_TRUE(AccessKey::isJoyVirtualKeyPressed(0, 24));
  EXPECT_FALSE(AccessKey::isJoyVirtualKeyPressed(0, 18));
  // getKeys reports physical buttons, not virtual ones.
  EXPECT_TRUE(AccessKey::getKeys(0).get(0));
  AccessKey::onJoyKeyUp(0, 0);
  EXPECT_FALSE(AccessKey::getKeys(0).isAny());
}

TEST_F(KeyNames, MappingCallbackListsAndMissingMappings)
{
  struct Case
  {
    const char *what;
    bool standard;
    zagui::JoystickMappingCb cb;
    int buttons;
    int vbtn;
    std::vector<int> bits;
  };
  const Case cases[] = {
      {"short list: entry 0 taken, bit 20 beyond it", false, short_list, 26, 0, {5, 20}},
      {"short list: Dpad.Up", false, short_list, 26, 24, {5}},
      {"short list: beyond the list stays standard", false, short_list, 26, 4, {12}},
      {"entry 12 = (-1, 7, 9)", true, a_list, 26, 4, {7, 9, 12}},
      {"callback without a list, no standard mapping", false, no_list, 26, 4, {}},
      {"no callback, no standard mapping", false, nullptr, 26, 0, {}},
      {"standard mapping of a device without buttons", true, nullptr, 0, 0, {}},
      {"callback without a list falls back to standard", true, no_list, 26, 8, {6, 26}},
  };
  for (const Case &c : cases)
  {
    // The button count has to be set before the joystick is registered, because the mapping is
    // made there. Each registration also replaces the mapping of the previous row.
    dev.pad.buttonCount = c.buttons;
    zagui::register_device_joystick(c.standard, c.cb);
    EXPECT_EQ(real_bits(0, c.vbtn), c.bits) << c.what;
  }
  // Unmapped buttons reach no virtual button, however they are held.
  zagui::register_device_joystick(false, nullptr);
  for (int b = 0; b < 28; b++) AccessKey::onJoyKeyDown(0, b);
  for (int v = 0; v < AccessKey::JOY_VIRTUAL_BTN__COUNT; v++) EXPECT_FALSE(AccessKey::isJoyVirtualKeyPressed(0, v));
}

TEST_F(KeyNames, OutOfRangeJoysticksAndButtonsAnswerEmpty)
{
  zagui::register_device_joystick(true, nullptr);
  // Records failed assertions so that the calls below can return their empty answers and the
  // reports can be compared afterwards.
  testsupport::AssertRecorder asserts;
  EXPECT_FALSE(AccessKey::getJoyRealKeys(-1, 0).isAny());
  EXPECT_FALSE(AccessKey::getJoyRealKeys(0, 28).isAny());
  EXPECT_FALSE(AccessKey::isJoyVirtualKeyPressed(0, 28));
  EXPECT_FALSE(AccessKey::getJoyRealKeys(1, 0).isAny()); // past the table: no report
  AccessKey::onJoyKeyDown(3, 1);
  AccessKey::onJoyKeyUp(-1, 1);
  EXPECT_FALSE(AccessKey::getKeys(3).isAny());
  // The conditions are listed in call order. Reading joystick 1 adds no entry, and the three calls
  // after it, with joysticks 3, -1 and 3, add two between them.
  EXPECT_EQ(asserts.conds(), (std::vector<std::string>{"joy_n >= 0", "virtual_btn_id < zagui::AccessKey::JOY_VIRTUAL_BTN__COUNT",
                                                       "virtual_btn_id < zagui::AccessKey::JOY_VIRTUAL_BTN__COUNT",
                                                       "(joy_n >= 0) && (joy_n < joystick.count())",
                                                       "(joy_n >= 0) && (joy_n < joystick.count())"}));
}

namespace
{
// Joystick events as the scene's frame pass hands them on.
struct JoyLog final : zagui::ObjScene::IInputCallback
{
  void onMouseCallback(zagui::InputEvent, int, short, short, int) override {}
  void onKbdCallback(zagui::InputEvent, int, int, wchar_t) override {}
  void onJoystickCallback(HumanInput::IGenJoystick *, int joy_n, int event, int button, const HumanInput::ButtonBits &,
                          bool def) override
  {
    // Event 9 is written as a press and every other kind as a release. The suffix shows the flag
    // for the default joystick.
    events.push_back(std::to_string(joy_n) + (event == 9 ? " press " : " release ") + std::to_string(button) +
                     (def ? " def" : ""));
  }
  // Swapping empties the log, so each call returns just the events since the previous one.
  std::vector<std::string> take()
  {
    std::vector<std::string> out;
    out.swap(events);
    return out;
  }
  std::vector<std::string> events;
};

struct JoyEvents : guitest::GuiTest
{
  // The base set-up comes first because it creates the scene that the callback is attached to.
  void SetUp() override
  {
    guitest::GuiTest::SetUp();
    scene->setInputCallback(&log);
    zagui::register_device_joystick(true, nullptr);
  }
  void TearDown() override
  {
    // Auto-repeat and the state filter are set through free functions, not on the scene, so
    // deleting the scene is not relied on to undo them. The base TearDown runs last, and the log
    // member outlives the scene that points to it.
    zagui::set_joystick_autorepeat(0, 0, 0);
    zagui::set_joystick_state_filter(nullptr);
    AccessKey::clearDevices();
    guitest::GuiTest::TearDown();
  }
  // Runs one full round: the scene compares the pad with its last known state and queues events,
  // act delivers them to the log, and the log is emptied. A true result means the joystick is
  // known, not that something changed.
  std::vector<std::string> change()
  {
    EXPECT_TRUE(scene->onJoystickStateChanged(&dev.pad));
    scene->act(0.01f);
    return log.take();
  }
  testsupport::FakeInputDevices dev;
  JoyLog log;
};

using V = std::vector<std::string>;
} // namespace

TEST_F(JoyEvents, ChangesBecomeEventsLowestBitFirst)
{
  dev.pad.press(13);
  dev.pad.press(4);
  // Button 13 was pressed first, yet 4 is reported first: the order comes from the bit number, not
  // from the order of presses.
  EXPECT_EQ(change(), (V{"0 press 4 def", "0 press 13 def"}));
  EXPECT_TRUE(AccessKey::getKeys(0).get(13));
  EXPECT_EQ(change(), V{}); // unchanged
  dev.pad.release(4);
  dev.pad.press(100);
  EXPECT_EQ(change(), (V{"0 release 4 def", "0 press 100 def"}));

  // Not the default joystick: the plain kinds.
  dev.joyDrv.defaultJoy = nullptr;
  dev.pad.release(13);
  EXPECT_EQ(change(), (V{"0 release 13"}));
}

TEST_F(JoyEvents, AnUnknownJoystickQueuesNothing)
{
  // This pad is not in the driver's list, so the scene turns its state away and act has nothing to
  // deliver.
  testsupport::FakeGamepad other;
  other.press(1);
  EXPECT_FALSE(scene->onJoystickStateChanged(&other));
  scene->act(0.01f);
  EXPECT_EQ(log.take(), V{});
}

TEST_F(JoyEvents, HeldButtonsRepeatAfterTheDelayThenByTheInterval)
{
  // The delay is 500, the interval 100, and the mask allows button 12 alone. A hold of exactly 500
  // is not enough and 501 repeats; 600 is 99 later and stays silent, while 602 repeats.
  zagui::set_joystick_autorepeat(500, 100, 1u << 12);
  const struct
  {
    int hold; // -1: released
    V events;
  } steps[] = {
      {0, {"0 press 12 def"}},
      {300, {}},
      {500, {}},
      {501, {"0 press 12 def"}},
      {600, {}},
      {602, {"0 press 12 def"}},
      {650, {}},
      {703, {"0 press 12 def"}},
      {-1, {"0 release 12 def"}},
      {-1, {}},
      // Pressed anew: the delay counts again.
      {10, {"0 press 12 def"}},
      {400, {}},
      {520, {"0 press 12 def"}},
  };
  for (const auto &s : steps)
  {
    // Repeats are timed by the hold value the pad reports. The time given to act is 0.01 at each
    // step, far too little to reach the delay.
    if (s.hold < 0)
      dev.pad.release(12);
    else
      dev.pad.press(12, (uint16_t)s.hold);
    EXPECT_EQ(change(), s.events) << "hold " << s.hold;
  }
  // A button outside the mask never repeats.
  dev.pad.release(12);
  dev.pad.press(13, 0);
  EXPECT_EQ(change(), (V{"0 release 12 def", "0 press 13 def"}));
  dev.pad.press(13, 5000);
  EXPECT_EQ(change(), V{});
}

TEST_F(JoyEvents, TheStateFilterRewritesTheCopyOnly)
{
  // The old value of button 12 is read before it is cleared, then carried over to 13. The lambda
  // captures nothing, so it converts to the plain function pointer that the setter takes.
  auto swap_ab = [](HumanInput::JoystickRawState &st)
  {
    bool a = st.buttons.get(12);
    st.buttons.clr(12);
    if (a) st.buttons.set(13);
  };
  EXPECT_EQ(zagui::set_joystick_state_filter(swap_ab), nullptr);
  dev.pad.press(12);
  EXPECT_EQ(change(), (V{"0 press 13 def"}));
  EXPECT_TRUE(dev.pad.state.buttons.get(12));
  // Setting a filter returns the previous one. The unary plus turns the lambda into a function
  // pointer so the two can be compared.
  EXPECT_EQ(zagui::set_joystick_state_filter(nullptr), +swap_ab);
}

// --- matching events against combinations ---

namespace
{
// Fills the slots from the front and leaves the rest as AccessKey initialises them. The list must
// not be longer than the keys array.
AccessKey combo(std::initializer_list<int> ids)
{
  AccessKey k;
  int n = 0;
  for (int id : ids) k.keys[n++] = (uint16_t)id;
  return k;
}
} // namespace

TEST_F(KeyNames, CombinationsMatchHeldKeysAndTheEventsOwnKey)
{
  zagui::register_device_keyboard();
  zagui::register_device_joystick(true, nullptr);
  const int KBD = AccessKey::DEV_KBD, MOUSE = AccessKey::DEV_MOUSE, JOY = AccessKey::DEV_JOY;
  // 0x1F1 is the virtual Ctrl, 0x13B is F1, 0x200 the left mouse button, and 0x304 virtual button
  // 4, held through physical button 12. 0x43B lies past the 0x300 joystick range.
  const AccessKey ctrl_f1 = combo({0x1F1, 0x13B}), f1 = combo({0x13B}), lmb_a = combo({0x200, 0x304}),
                  bad = combo({0x13B, 0x43B});

  EXPECT_EQ(ctrl_f1.matchEvent(KBD, 59, false, 3), 0); // Ctrl not held
  AccessKey::onKbdKeyDown(157, 0, 0);                  // RCtrl
  AccessKey::onKbdKeyDown(59, 0, 0);
  EXPECT_EQ(ctrl_f1.matchEvent(KBD, 59, false, 3), AccessKey::MATCH_APPLIES);
  EXPECT_EQ(ctrl_f1.matchEvent(KBD, 157, false, 3), AccessKey::MATCH_APPLIES); // through the virtual Ctrl
  EXPECT_EQ(ctrl_f1.matchEvent(KBD, 60, false, 3), 0);                         // all held, none the event's
  EXPECT_EQ(bad.matchEvent(KBD, 59, false, 3), 0);                             // a key of no device
  AccessKey::onKbdKeyUp(59, 0);
  // F1 is already up here. The key named by a release event still counts as held, and the result
  // is marked as a match by release.
  EXPECT_EQ(ctrl_f1.matchEvent(KBD, 59, true, 3), AccessKey::MATCH_APPLIES | AccessKey::MATCH_BY_RELEASE);
  EXPECT_EQ(f1.matchEvent(MOUSE, 0, false, 3), 0);

  // The longer Ctrl F1 wins while Ctrl is held, on the press and on the release.
  const AccessKey table[] = {f1, ctrl_f1};
  // Starts as true so that the check for false proves chooseShortcut writes the flag.
  bool rel = true;
  AccessKey::onKbdKeyDown(59, 0, 0);
  EXPECT_EQ(AccessKey::chooseShortcut(GenSlice<const AccessKey>(table, 2), KBD, 59, false, 3, rel), 1);
  EXPECT_FALSE(rel);
  AccessKey::onKbdKeyUp(59, 0);
  EXPECT_EQ(AccessKey::chooseShortcut(GenSlice<const AccessKey>(table, 2), KBD, 59, true, 3, rel), 1);
  EXPECT_TRUE(rel);
  AccessKey::onKbdKeyUp(157, 0);
  EXPECT_EQ(AccessKey::chooseShortcut(GenSlice<const AccessKey>(table, 2), KBD, 59, true, 3, rel), 0);
  EXPECT_EQ(AccessKey::chooseShortcut(GenSlice<const AccessKey>(table, 2), KBD, 60, false, 3, rel), -1);

  // A mouse button with a gamepad button: each side matches its own device's event.
  AccessKey::setMouseState(1);
  EXPECT_EQ(lmb_a.matchEvent(MOUSE, 0, false, 0), 0); // A not held
  AccessKey::onJoyKeyDown(0, 12);
  EXPECT_EQ(lmb_a.matchEvent(MOUSE, 0, false, 0), AccessKey::MATCH_APPLIES);
  // Joystick events carry the physical button, 12, while the combination stores virtual button 4;
  // the mapping links the two.
  EXPECT_EQ(lmb_a.matchEvent(JOY, 12, false, 0), AccessKey::MATCH_APPLIES);
  EXPECT_EQ(lmb_a.matchEvent(JOY, 13, false, 0), 0);
  AccessKey::onJoyKeyUp(0, 12);
  EXPECT_EQ(lmb_a.matchEvent(JOY, 12, true, 0), AccessKey::MATCH_APPLIES | AccessKey::MATCH_BY_RELEASE);
  AccessKey::setMouseState(0);
}

TEST_F(KeyNames, ShortcutChoiceAgreesWithAPlainRanking)
{
  // Tables of every length up to 41, odd ones too, from a small pool of
  // ids: keys and virtual keys, mouse buttons, a gamepad key, an id of no
  // device and blanks; some keys held, one of them maybe typing a
  // character, and events of the keyboard, the mouse and the gamepad.
  zagui::register_device_keyboard();
  zagui::register_device_joystick(true, nullptr);
  const int KBD = AccessKey::DEV_KBD, MOUSE = AccessKey::DEV_MOUSE, JOY = AccessKey::DEV_JOY;
  const int pool[] = {0x13B, 0x13C, 0x11D, 0x19D, 0x11C, 0x1F1, 0x1F0, 0x200, 0x201, 0x20A, 0x304, 0x43B, 0xFFFF, 0x12A};
  const int keys[] = {59, 60, 29, 157, 28, 156, 42};
  const int codes[3][4] = {{59, 60, 157, 156}, {0, 1, 10, 300}, {12, 13, 0, 1}};
  unsigned r = 7;
  // The seed is fixed, so every run plays the same rounds. Unsigned overflow wraps by definition,
  // and the shift drops the low bits, which repeat with short periods in this kind of generator.
  auto next = [&r](unsigned n)
  {
    r = r * 1103515245u + 12345u;
    return (r >> 8) % n;
  };
  int found = 0;
  for (int round = 0; round < 2000; round++)
  {
    // Gives 0 to 41 entries, so the empty table is covered as well.
    std::vector<AccessKey> table(next(42));
    for (AccessKey &k : table)
      for (int c = 0, n = 1 + next(4); c < n; c++) k.keys[c] = (uint16_t)pool[next(sizeof(pool) / sizeof(pool[0]))];
    // Every listed key is set either down or up in each round, so no held key carries over from
    // the round before.
    for (int key : keys)
      if (next(2))
        AccessKey::onKbdKeyDown(key, 0, key == 156 && next(2) ? L'\r' : 0);
      else
        AccessKey::onKbdKeyUp(key, 0);
    AccessKey::setMouseState((int)next(4));
    // Here dev is the device number of the event and hides the fixture's member of the same name.
    const int ev = (int)next(3), dev = ev == 0 ? KBD : ev == 1 ? MOUSE : JOY, code = codes[ev][next(4)];
    const bool release = next(2);

    int want = -1, want_len = 0;
    bool want_rel = false;
    // The scan runs from the end, so among equal matches the later entry wins. A longer match
    // replaces the current one, and so does a first match by release even when shorter. After
    // that, a longer plain match can still take over, so the direction of the scan is part of the
    // expected result.
    for (int i = (int)table.size() - 1; i >= 0; i--)
    {
      const int m = table[i].matchEvent(dev, code, release, dev == JOY ? 0 : 3);
      if (!m) continue;
      const int len = table[i].keyCount();
      const bool rel = m & AccessKey::MATCH_BY_RELEASE;
      if (want < 0 || len > want_len || (rel && !want_rel))
      {
        want = i;
        want_len = len;
        want_rel = rel;
      }
    }
    // Starts as the opposite of the expected value, so chooseShortcut has to write it in every
    // round, also when nothing matches.
    bool rel = !want_rel;
    SCOPED_TRACE(round);
    ASSERT_EQ(AccessKey::chooseShortcut(GenSlice<const AccessKey>(table.data(), (int)table.size()), dev, code, release,
                                        dev == JOY ? 0 : 3, rel),
              want);
    ASSERT_EQ(rel, want_rel);
    found += want >= 0;
  }
  // A good share of the rounds choose one.
  EXPECT_GT(found, 300);
  // Leaves no key or mouse button held after the last random round.
  for (int key : keys) AccessKey::onKbdKeyUp(key, 0);
  AccessKey::setMouseState(0);
}
