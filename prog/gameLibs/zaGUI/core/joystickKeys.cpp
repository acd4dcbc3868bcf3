// The joystick half of the key model: every registered joystick maps its 128
// real button bits onto 28 virtual buttons with fixed names, so shortcut texts
// name gamepad buttons whatever the device numbers them. State changes become
// queued press and release events, with an optional auto-repeat of held
// buttons.
#include <zaGUI/accessKey.h>
#include <zaGUI/objScene.h>

#include "keyModel.h"

#include <kernel/assertion.h>
#include <memory/memAlloc.h>

#include <string.h>

namespace zagui
{
using HumanInput::ButtonBits;

namespace
{
// Keeps one record per joystick, whose index in the table is the joystick number used by the other
// calls. Registration rebuilds the table and fills each record's map from virtual buttons to real
// bits, taken from a mapping callback or the standard layout. Two views of the buttons then live
// side by side: onJoyKeyDown and onJoyKeyUp maintain the bits that pressed-state queries read,
// while onJoystickStateChanged compares raw device state with the last state sent and emits
// events. Auto-repeat works by altering that last state, so it does not touch the queried bits.
struct VirtualButton
{
  // The second name is an alias or null. Both lead to the same key id.
  const char *names[2];
  int8_t bits[2]; // standard gamepad bits, -1 unused
};
// Standard bits: 0..3 pad up, down, left, right; 4 start; 5 back; 6, 7 stick
// clicks; 8, 9 shoulders; 12..15 A, B, X, Y; 16, 17 triggers; 18..21 left
// stick right, left, up, down; 22..25 the same for the right stick.
const VirtualButton virtual_buttons[AccessKey::JOY_VIRTUAL_BTN__COUNT] = {
    {{"J:D.Up", nullptr}, {0, 20}},
    {{"J:D.Down", nullptr}, {1, 21}},
    {{"J:D.Left", nullptr}, {2, 19}},
    {{"J:D.Right", nullptr}, {3, 18}},
    {{"J:A", nullptr}, {12, -1}},
    {{"J:B", nullptr}, {13, -1}},
    {{"J:Start", nullptr}, {4, -1}},
    {{"J:Back", nullptr}, {5, -1}},
    {{"J:L.Thumb", "J:LS"}, {6, 26}},
    {{"J:R.Thumb", "J:RS"}, {7, 27}},
    {{"J:L.Shoulder", "J:LB"}, {8, -1}},
    {{"J:R.Shoulder", "J:RB"}, {9, -1}},
    {{"J:X", nullptr}, {14, -1}},
    {{"J:Y", nullptr}, {15, -1}},
    {{"J:L.Trigger", "J:LT"}, {16, -1}},
    {{"J:R.Trigger", "J:RT"}, {17, -1}},
    {{"J:L.Thumb.Right", "J:LS.Right"}, {18, -1}},
    {{"J:L.Thumb.Left", "J:LS.Left"}, {19, -1}},
    {{"J:L.Thumb.Up", "J:LS.Up"}, {20, -1}},
    {{"J:L.Thumb.Down", "J:LS.Down"}, {21, -1}},
    {{"J:R.Thumb.Right", "J:RS.Right"}, {22, -1}},
    {{"J:R.Thumb.Left", "J:RS.Left"}, {23, -1}},
    {{"J:R.Thumb.Up", "J:RS.Up"}, {24, -1}},
    {{"J:R.Thumb.Down", "J:RS.Down"}, {25, -1}},
    {{"J:Dpad.Up", nullptr}, {0, -1}},
    {{"J:Dpad.Down", nullptr}, {1, -1}},
    {{"J:Dpad.Left", nullptr}, {2, -1}},
    {{"J:Dpad.Right", nullptr}, {3, -1}},
};

struct JoystickData
{
  // For each virtual button, the set of real bits that trigger it. Any one of them being down
  // counts as pressed.
  ButtonBits virtualKeys[AccessKey::JOY_VIRTUAL_BTN__COUNT];
  HumanInput::IGenJoystick *joy;
  ButtonBits prevButtons; // last turned into events
  ButtonBits keys;        // seen pressed by the frame pass, not yet released
  // Hold time in milliseconds at which the button last repeated, 0 while it has not repeated in
  // the current hold.
  uint16_t repeatStamp[128];
};

Tab<JoystickData> &joysticks()
{
  static Tab<JoystickData> table(uimem);
  return table;
}

// With no repeat buttons chosen, as at start, nothing repeats whatever the two times are.
uint16_t repeatDelay = 0, repeatInterval = 0;
ButtonBits repeatButtons = {};
JoystickStateFilter stateFilter = nullptr;
} // namespace

void AccessKey::regJoystick(bool use_standard_mapping, JoystickMappingCb mapping)
{
  HumanInput::IGenJoystickClassDrv *drv = global_cls_drv_joy;
  // Without a driver or devices the existing table and names stay as they are.
  if (!drv || drv->getDeviceCount() <= 0) return;
  keymodel::ensure_key_map();
  clearJoysticks();
  for (int v = 0; v < JOY_VIRTUAL_BTN__COUNT; v++)
    for (const char *name : virtual_buttons[v].names)
      if (name) keymodel::add_key_name(name, 0x300 + v);
  for (int i = 0, n = drv->getDeviceCount(); i < n; i++) onJoystickAdd(drv->getDevice(i), i, use_standard_mapping, mapping);
}

void AccessKey::onJoystickAdd(HumanInput::IGenJoystick *joy, int joy_n, bool use_standard_mapping, JoystickMappingCb mapping)
{
  Tab<JoystickData> &table = joysticks();
  // Records are found by position, so joysticks have to be added in number order, starting from an
  // empty table.
  if (table.size() != joy_n) ZAR_ASSERT_FAIL("joystick.count() == i");
  JoystickData &d = table.emplace_back();
  memset((void *)&d, 0, sizeof(d));
  d.joy = joy;

  // A list from the callback takes precedence over use_standard_mapping. A null list falls through
  // to the standard layout below.
  const GenSlice<IPoint3> *list = mapping && joy ? mapping(joy) : nullptr;
  if (list)
  {
    for (int v = 0; v < JOY_VIRTUAL_BTN__COUNT; v++)
      for (int s : virtual_buttons[v].bits)
      {
        if (s < 0) continue;
        // A list shorter than the standard layout is allowed: bits past its end map to themselves.
        if (s >= list->size())
        {
          d.virtualKeys[v].set(s);
          continue;
        }
        const IPoint3 &e = (*list)[s];
        // x replaces the standard bit, or keeps it when negative, while y and z add further bits.
        // For "J:A", standard bit 12, an entry of (0, -1, -1) gives bit 0 alone, and (-1, 5, -1)
        // gives bits 12 and 5.
        d.virtualKeys[v].set(e.x < 0 ? s : e.x);
        if (e.y >= 0) d.virtualKeys[v].set(e.y);
        if (e.z >= 0) d.virtualKeys[v].set(e.z);
      }
    return;
  }
  // The record is kept even when no bits are mapped, so later joysticks keep their numbers. Its
  // virtual buttons then read as not pressed.
  if (!joy || joy->getButtonCount() <= 0 || !use_standard_mapping) return;
  for (int v = 0; v < JOY_VIRTUAL_BTN__COUNT; v++)
    for (int s : virtual_buttons[v].bits)
      if (s >= 0) d.virtualKeys[v].set(s);
}

void AccessKey::clearJoysticks()
{
  joysticks().clear();
}

int AccessKey::getJoystickCount()
{
  return joysticks().size();
}

int AccessKey::findJoystick(const HumanInput::IGenJoystick *joy)
{
  const Tab<JoystickData> &table = joysticks();
  for (int i = table.size() - 1; i >= 0; i--)
    if (table[i].joy == joy) return i;
  return -1;
}

// A number past the end gives the empty set quietly, and only a negative one asserts. The
// reference points into the table, so do not hold it while joysticks are cleared or added.
const ButtonBits &AccessKey::getKeys(int joy_n)
{
  if (joy_n < 0)
  {
    ZAR_ASSERT_FAIL("joy_n >= 0");
    return ButtonBits::ZERO;
  }
  const Tab<JoystickData> &table = joysticks();
  return joy_n < table.size() ? table[joy_n].keys : ButtonBits::ZERO;
}

// The record of joy_n and a valid virtual button, or null after the assertion.
static const JoystickData *virtual_btn_record(int joy_n, int virtual_btn)
{
  if (joy_n < 0)
  {
    ZAR_ASSERT_FAIL("joy_n >= 0");
    return nullptr;
  }
  if (virtual_btn < 0 || virtual_btn >= AccessKey::JOY_VIRTUAL_BTN__COUNT)
  {
    ZAR_ASSERT_FAIL("virtual_btn_id < zagui::AccessKey::JOY_VIRTUAL_BTN__COUNT");
    return nullptr;
  }
  const Tab<JoystickData> &table = joysticks();
  return joy_n < table.size() ? &table[joy_n] : nullptr;
}

const ButtonBits &AccessKey::getJoyRealKeys(int joy_n, int virtual_btn)
{
  const JoystickData *d = virtual_btn_record(joy_n, virtual_btn);
  return d ? d->virtualKeys[virtual_btn] : ButtonBits::ZERO;
}

bool AccessKey::isJoyVirtualKeyPressed(int joy_n, int virtual_btn)
{
  const JoystickData *d = virtual_btn_record(joy_n, virtual_btn);
  return d && (d->virtualKeys[virtual_btn] & d->keys).isAny();
}

static JoystickData *key_record(int joy_n)
{
  Tab<JoystickData> &table = joysticks();
  // Stricter than the read calls: a number past the end asserts here as well, and the key change
  // is then dropped.
  if (joy_n < 0 || joy_n >= table.size())
  {
    ZAR_ASSERT_FAIL("(joy_n >= 0) && (joy_n < joystick.count())");
    return nullptr;
  }
  return &table[joy_n];
}

void AccessKey::onJoyKeyDown(int joy_n, int button)
{
  if (JoystickData *d = key_record(joy_n)) d->keys.set(button);
}

void AccessKey::onJoyKeyUp(int joy_n, int button)
{
  if (JoystickData *d = key_record(joy_n)) d->keys.clr(button);
}

void register_device_joystick(bool use_standard_mapping, JoystickMappingCb mapping)
{
  AccessKey::regJoystick(use_standard_mapping, mapping);
}

void set_joystick_autorepeat(uint16_t delay_ms, uint16_t interval_ms, uint32_t buttons)
{
  repeatDelay = delay_ms;
  repeatInterval = interval_ms;
  // The mask fills the first word only, so buttons 0 to 31 can repeat and higher ones cannot.
  repeatButtons = ButtonBits{{buttons, 0, 0, 0}};
  // Clearing the stamps makes a button that is held right now start over with the initial delay.
  for (JoystickData &d : joysticks()) memset(d.repeatStamp, 0, sizeof(d.repeatStamp));
}

JoystickStateFilter set_joystick_state_filter(JoystickStateFilter filter)
{
  JoystickStateFilter prev = stateFilter;
  stateFilter = filter;
  return prev;
}

bool ObjScene::onJoystickStateChanged(HumanInput::IGenJoystick *joy)
{
  const int joy_n = AccessKey::findJoystick(joy);
  if (joy_n < 0) return false;
  JoystickData &d = joysticks()[joy_n];

  HumanInput::JoystickRawState st = joy->getRawState();
  // Runs before both auto-repeat and the comparison, so events follow the state the filter leaves.
  if (stateFilter) stateFilter(st);
  const ButtonBits &b = st.buttons;

  // A repeat flips the remembered bit, so the held button reads as pressed
  // anew below: one more press, no release.
  repeatButtons.iterate(
      [&](int n)
      {
        uint16_t &t = d.repeatStamp[n];
        if (!b.get(n))
        {
          t = 0;
          return;
        }
        const uint16_t h = st.holdTimeMs[n];
        // A hold time that has not grown past the stamp belongs to a new press, so the longer
        // first delay applies again.
        if (h <= t)
        {
          t = 0;
          return;
        }
        // With a delay of 500 and an interval of 100, a hold time of 510 repeats and is stamped.
        // The next repeat needs more than 100 beyond it, so 600 does nothing and 620 repeats.
        const int period = t == 0 ? repeatDelay : repeatInterval;
        if (h - t > period)
        {
          d.prevButtons.word[n >> 5] ^= 1u << (n & 31);
          t = h;
        }
      });

  if (b == d.prevButtons) return true;
  const ButtonBits changed = b.andNot(d.prevButtons) | d.prevButtons.andNot(b);
  // Stored before any event goes out, so a handler that leads back here does not see the same
  // changes again. The record is not used after this point, as a handler may replace the table.
  d.prevButtons = b;
  const bool def = global_cls_drv_joy && global_cls_drv_joy->getDefaultJoystick() == joy;
  // The queue copies the state, and handlers may register joysticks again.
  const ButtonBits held = b;
  changed.iterate(
      [&](int n)
      {
        int event = held.get(n) ? INPUT_JOY_PRESS : INPUT_JOY_RELEASE;
        // The default joystick reports through its own pair of event codes, two above the general
        // ones.
        if (def) event += 2;
        onJoystickBtnEvent(joy, (InputEvent)event, n, joy_n, held);
      });
  return true;
}
} // namespace zagui
