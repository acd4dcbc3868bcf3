// The Linux evdev joystick.
//
//   1. Layout tables
//   2. Construction: capabilities and layout
//   3. Refresh: axes, hats, buttons, derived X360 buttons, repeat and hold times
//   4. Queries
#include "joystickDevice.h"

#include "evdevIo.h"

#include <kernel/assertion.h>
#include <kernel/log.h>
#include <kernel/refTime.h>

#include <fcntl.h>
#include <linux/input.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

using namespace HumanInput;

// --- 1. Layout tables ------------------------------------------------------------

namespace
{
// One slot of the X360 layout: altCode is tried when the node lacks code, and deadZone is in
// normalised units, not in the node's own range.
struct X360Axis
{
  const char *name;
  int code, altCode, deadZone;
};
// The order is fixed: refresh copies these six by index into x, y, rx, ry, slider0 and slider1.
const X360Axis x360_axes[6] = {
    {"L.Thumb.h", ABS_X, ABS_MAX, 7849},  {"L.Thumb.v", ABS_Y, ABS_MAX, 7849},   {"R.Thumb.h", ABS_RX, ABS_MAX, 8689},
    {"R.Thumb.v", ABS_RY, ABS_MAX, 8689}, {"L.Trigger", ABS_Z, ABS_BRAKE, 3000}, {"R.Trigger", ABS_RZ, ABS_GAS, 3000},
};

struct X360Button
{
  const char *name;
  int code;
};
// An entry's index is its button id and its bit in state.buttons, so it must match the BIT_
// constants and x360_required_buttons. Entries with KEY_MAX have no key of their own; refresh
// derives those it can set.
const X360Button x360_buttons[28] = {
    {"D.Up", KEY_MAX},      {"D.Down", KEY_MAX},      {"D.Left", KEY_MAX},      {"D.Right", KEY_MAX},  {"Start", BTN_START},
    {"Select", BTN_SELECT}, {"L3", BTN_THUMBL},       {"R3", BTN_THUMBR},       {"L1", BTN_TL},        {"R1", BTN_TR},
    {"0x0400", KEY_MAX},    {"0x0800", KEY_MAX},      {"CROSS", BTN_A},         {"CIRCLE", BTN_B},     {"SQUARE", BTN_X},
    {"TRIANGLE", BTN_Y},    {"L2", KEY_MAX},          {"R2", KEY_MAX},          {"LS.Right", KEY_MAX}, {"LS.Left", KEY_MAX},
    {"LS.Up", KEY_MAX},     {"LS.Down", KEY_MAX},     {"RS.Right", KEY_MAX},    {"RS.Left", KEY_MAX},  {"RS.Up", KEY_MAX},
    {"RS.Down", KEY_MAX},   {"L3.Centered", KEY_MAX}, {"R3.Centered", KEY_MAX},
};
enum
{
  BIT_D_UP = 0,
  BIT_D_DOWN = 1,
  BIT_D_LEFT = 2,
  BIT_D_RIGHT = 3,
  BIT_L3 = 6,
  BIT_R3 = 7,
  BIT_L2 = 16,
  BIT_R2 = 17,
  // Stick bits run from here in pairs, positive direction first: 18 and 19 for x, 20 and 21 for y,
  // then 22 to 25 for the right stick.
  BIT_LS_RIGHT = 18,
  BIT_RS_RIGHT = 22,
  BIT_L3_CENTERED = 26,
  BIT_R3_CENTERED = 27,
};
// The buttons and axes without which a device is no X360 pad.
const int x360_required_buttons[] = {4, 5, 8, 9, 12, 13, 14, 15};
// A pad without a right stick still qualifies; those two axes then stay at 0.
const int x360_required_axes[] = {0, 1, 4, 5};

const char *const generic_axis_names[8] = {"X Axis", "Y Axis", "Z Axis", "Rx Axis", "Ry Axis", "Rz Axis", "Throttle", "Rudder"};

// One repeat timestamp (milliseconds) for all evdev devices.
int64_t repeat_timestamp = 0;

// Bit n lies in byte n / 8, lowest bit first: BTN_A, code 304, is bit 0 of byte 38.
bool test_bit(const uint8_t *bits, int n)
{
  return bits[n >> 3] & (1u << (n & 7));
}

bool read_abs(int fd, int code, HidJoystickDevice::AxisInfo &info)
{
  input_absinfo ai = {};
  if (evdev_io.ioctl(fd, EVIOCGABS(code), &ai) < 0) return false;
  info = {ai.value, ai.minimum, ai.maximum, ai.fuzz, ai.flat, ai.resolution};
  return true;
}

SimpleString format_name(const char *fmt, int n)
{
  char buf[32];
  snprintf(buf, sizeof(buf), fmt, n);
  return SimpleString(buf);
}

int sign(int v)
{
  return v > 0 ? 1 : v < 0 ? -1 : 0;
}
} // namespace

// Only the signs of x and y matter. Up and right, x = 1 and y = 1, picks row 1, column 1: 4500, or
// 45 degrees.
int HumanInput::hat_angle(int x, int y)
{
  // Rows x = 0, +1, -1; columns y = 0, +1, -1 (up positive).
  static const int table[3][3] = {{-1, 0, 18000}, {9000, 4500, 13500}, {27000, 31500, 22500}};
  auto idx = [](int v) { return v > 0 ? 1 : v < 0 ? 2 : 0; };
  return table[idx(x)][idx(y)];
}

// --- 2. Construction ----------------------------------------------------------------

HidJoystickDevice::HidJoystickDevice(const UDev::Device &d, bool remap_as_x360) : buttons(midmem), axes(midmem), hats(midmem)
{
  desc = d;
  x360 = remap_as_x360;
  state.buttons = state.buttonsPrev = ButtonBits::ZERO;
  debug("added joystick: <%s> %04LX:%04LX (%s)", desc.name.str(), (int64_t)desc.vendor, (int64_t)desc.product,
        desc.devnode.str());
  snprintf(devId, sizeof(devId), "%04X:%04X", desc.vendor, desc.product);

  fd = evdev_io.open(desc.devnode.str(), O_RDONLY);
  if (fd < 0) ZAR_ASSERT_FAIL("jfd >= 0");

  uint8_t key_bits[96] = {}, abs_bits[8] = {};
  const bool have_caps = evdev_io.ioctl(fd, EVIOCGBIT(EV_KEY, sizeof(key_bits)), key_bits) >= 0 &&
                         evdev_io.ioctl(fd, EVIOCGBIT(EV_ABS, sizeof(abs_bits)), abs_bits) >= 0;
  // Without capabilities there are no controls, so no X360 layout either.
  if (!have_caps) x360 = false;
  if (have_caps)
  {
    // Hats come first because the X360 check below needs their count. Both codes of a pair must
    // exist, and numbering follows the hats found: a lone ABS_HAT1X pair is called POV1.
    for (int code = ABS_HAT0X; code <= ABS_HAT3X; code += 2)
    {
      AxisInfo info;
      if (!test_bit(abs_bits, code) || !test_bit(abs_bits, code + 1) || !read_abs(fd, code, info)) continue;
      const int n = (int)hats.size() + 1;
      PovHatData &h = hats.emplace_back();
      h.axisCode = code;
      h.info = info;
      h.minVal = -1.f;
      h.maxVal = 1.f;
      h.name = format_name("POV%d", n);
      h.present = true;
      h.axisName[0] = format_name("POV%d_H", n);
      h.axisName[1] = format_name("POV%d_V", n);
      debug("joystick has povHat '%s'. val: %d min: %d max: %d fuzz: %d flat: %d res: %d", h.name.str(), info.value, info.minimum,
            info.maximum, info.fuzz, info.flat, info.resolution);
    }

    if (x360)
    {
      for (const X360Axis &t : x360_axes)
      {
        AxisData &a = axes.emplace_back();
        a = AxisData{t.code, 0, {}, -1.f, 1.f, SimpleString(t.name), false};
        if (test_bit(abs_bits, t.code) && read_abs(fd, t.code, a.info))
          a.present = true;
        else
        {
          // The slot is kept even when neither code exists, so that the axes after it keep their
          // index.
          a.axisCode = t.altCode;
          a.info = {};
          a.present = test_bit(abs_bits, t.altCode) && read_abs(fd, t.altCode, a.info);
        }
      }
      for (const X360Button &t : x360_buttons)
        buttons.push_back(ButtonData{t.code, SimpleString(t.name), test_bit(key_bits, t.code)});
      // The layout stands only with a hat and every required control. Otherwise both tables are
      // emptied and the loops below lay out the whole node generically.
      bool stands = hats.size() > 0;
      for (int i : x360_required_axes) stands = stands && axes[i].present;
      for (int i : x360_required_buttons) stands = stands && buttons[i].present;
      if (!stands)
      {
        x360 = false;
        axes.clear();
        buttons.clear();
      }
    }

    for (int code = 0; code < ABS_MAX; code++)
    {
      if (code >= ABS_HAT0X && code <= ABS_HAT3Y) continue;
      // These codes belong to the six X360 slots and would be listed twice. Both codes of a
      // trigger are skipped, whichever one its slot took.
      if (x360 && (code <= ABS_RZ || code == ABS_GAS || code == ABS_BRAKE)) continue;
      AxisInfo info;
      if (!test_bit(abs_bits, code) || !read_abs(fd, code, info)) continue;
      const int n = (int)axes.size() + 1;
      AxisData &a = axes.emplace_back();
      a = AxisData{code, 0, info, -1.f, 1.f, code < 8 ? SimpleString(generic_axis_names[code]) : format_name("Axis%d", n), true};
      debug("joystick has axis '%s'. val: %d min: %d max: %d fuzz: %d flat: %d res: %d", a.name.str(), info.value, info.minimum,
            info.maximum, info.fuzz, info.flat, info.resolution);
    }

    // Starting at BTN_MISC leaves out the lower codes, ordinary keyboard keys among them. On an
    // X360 pad other keys follow the 28 layout entries, so the first extra is Button29 at index
    // 28.
    for (int code = BTN_MISC; code < KEY_MAX; code++)
    {
      if (!test_bit(key_bits, code)) continue;
      bool in_layout = false;
      if (x360)
        for (const X360Button &t : x360_buttons) in_layout = in_layout || t.code == code;
      if (in_layout) continue;
      buttons.push_back(ButtonData{code, format_name("Button%d", (int)buttons.size() + 1), true});
    }

    debug("joystick has %d axes", (int)axes.size());
    if (hats.size()) debug("joystick has %d pov hats", (int)hats.size());
    debug("joystick has %d buttons", (int)buttons.size());
  }

  uint8_t rel_bits[8] = {};
  if (evdev_io.ioctl(fd, EVIOCGBIT(EV_REL, sizeof(rel_bits)), rel_bits) >= 0)
    for (int code = 0; code < 15; code++)
      if (test_bit(rel_bits, code)) debug("joystick has relative axis %d", code);

  connected = true;
  client = nullptr;
  // From a zeroed state, buttons already held count as new presses in this first refresh. It runs
  // as non-default and without a client, so raw_state_joy is untouched and nobody is notified.
  memset(&state, 0, sizeof(state));
  refresh(0, false);
}

HidJoystickDevice::~HidJoystickDevice()
{
  if (fd >= 0) evdev_io.close(fd);
}

void HidJoystickDevice::setClient(IGenJoystickClient *cli)
{
  set_device_client(this, client, cli);
}

// An open node is left alone; the new devnode is used at the next open, so on a reconnect this
// must run before setConnected(true).
void HidJoystickDevice::updateDevice(const UDev::Device &d)
{
  desc = d;
}

void HidJoystickDevice::setConnected(bool on)
{
  connected = on;
  if (on)
  {
    if (fd >= 0) return;
    fd = evdev_io.open(desc.devnode.str(), O_RDONLY);
    if (fd < 0)
    {
      debug("failed to open joystick device %s", desc.devnode.str());
      connected = false;
    }
    return;
  }
  if (fd >= 0) evdev_io.close(fd);
  // Marks the node closed, so that the destructor does not close it twice and a later connect
  // reopens it.
  fd = -1;
}

// --- 3. Refresh -----------------------------------------------------------------------

int HidJoystickDevice::normalise(const AxisData &a, int v, int lo, int hi) const
{
  // evdev Y axes grow downwards. Swapping the bounds leads to the reversed branch, so up becomes
  // positive: with a range of 0 to 255, a raw 0 yields 32000. The generic layout keeps the node's
  // direction.
  if (x360 && (a.axisCode == ABS_Y || a.axisCode == ABS_RY))
  {
    const int t = lo;
    lo = hi;
    hi = t;
  }
  // In the X360 layout ABS_Z and ABS_RZ start at 0 instead of -32000: raw 128 of 0 to 255 gives
  // 32000 * 128 / 255, cut to 16062.
  const int low = x360 && (a.axisCode == ABS_Z || a.axisCode == ABS_RZ) ? 0 : -32000, high = 32000;
  long double r;
  if (lo <= hi)
  {
    // The end checks come before the division: when lo equals hi one of them returns, so the
    // divisor is never zero.
    if (v <= lo) return low;
    if (v >= hi) return high;
    r = low + (long double)(high - low) * (v - lo) / ((long double)hi - lo);
  }
  else
  {
    const int m = hi, M = lo;
    if (v <= m) return high;
    if (v >= M) return low;
    r = high - (long double)(high - low) * (v - m) / ((long double)M - m);
  }
  return (int)(float)r;
}

bool HidJoystickDevice::updateState(int elapsed_ms, bool is_default)
{
  if (!connected) return false;
  return refresh(elapsed_ms, is_default);
}

bool HidJoystickDevice::refresh(int dt, bool is_default)
{
  const int64_t now = get_time_msec();
  // state.buttons still holds the previous refresh here, so a repeat needs a button that was
  // already held. As the timestamp is shared, a press or repeat on one device also shifts the
  // others' repeats.
  state.repeat = state.buttons.isAny() && now > repeat_timestamp + stg_joy.repeatInterval;
  if (state.repeat) repeat_timestamp = now;
  // Copied on its own because a button held without any change does not reach the full copy into
  // raw_state_joy below.
  if (is_default) raw_state_joy.repeat = state.repeat;

  const int32_t axes_before[8] = {state.x, state.y, state.z, state.rx, state.ry, state.rz, state.slider0, state.slider1};
  const ButtonBits buttons_before = state.buttons;
  const uint32_t prev_before[2] = {state.buttonsPrev.word[0], state.buttonsPrev.word[1]};
  bool changed = false;

  for (int i = 0; i < (int)axes.size(); i++)
  {
    AxisData &a = axes[i];
    if (a.axisCode == ABS_MAX) continue;
    input_absinfo ai = {};
    if (evdev_io.ioctl(fd, EVIOCGABS(a.axisCode), &ai) < 0) continue;
    int v = normalise(a, ai.value, ai.minimum, ai.maximum);
    // The dead zone cuts without rescaling: on the left stick 7848 becomes 0 while 7849 stays
    // 7849.
    if (x360 && i < 6 && v > -x360_axes[i].deadZone && v < x360_axes[i].deadZone) v = 0;
    if (v != a.value)
    {
      a.value = v;
      // Generic axes and an X360 pad's extra ones are not copied into state, so this flag is the
      // only sign that they moved.
      changed = true;
    }
  }

  // evdev hats report -1 for up: the angle and the d-pad take up as positive in either layout.
  int hat_x = 0, hat_y = 0;
  // Hats past MAX_POV_HATS are not polled. Both halves are read before anything is stored, so a
  // failed read leaves that hat's angle as it was. Only hat 0 feeds the d-pad bits.
  for (int k = 0; k < (int)hats.size() && k < JoystickRawState::MAX_POV_HATS; k++)
  {
    input_absinfo ax = {}, ay = {};
    if (evdev_io.ioctl(fd, EVIOCGABS(hats[k].axisCode), &ax) < 0) continue;
    if (evdev_io.ioctl(fd, EVIOCGABS(hats[k].axisCode + 1), &ay) < 0) continue;
    const int x = sign(ax.value), y = -sign(ay.value);
    if (k == 0)
    {
      hat_x = x;
      hat_y = y;
    }
    const int angle = hat_angle(x, y);
    state.povAnglePrev[k] = state.povAngle[k];
    state.povAngle[k] = angle;
    if (state.povAnglePrev[k] != angle) changed = true;
  }

  // The old bits must be saved before they are cleared. Derived bits are rebuilt from nothing in
  // each refresh, so none outlasts its cause.
  state.buttonsPrev = state.buttons;
  state.buttons = ButtonBits::ZERO;
  uint8_t keys[96] = {};
  if (evdev_io.ioctl(fd, EVIOCGKEY(sizeof(keys)), keys) >= 0)
    for (int j = 0; j < (int)buttons.size() && j < 128; j++)
      if (buttons[j].keyCode != KEY_MAX && test_bit(keys, buttons[j].keyCode)) state.buttons.set(j);

  if (x360)
  {
    state.x = axes[0].value;
    state.y = axes[1].value;
    state.rx = axes[2].value;
    state.ry = axes[3].value;
    state.slider0 = axes[4].value;
    state.slider1 = axes[5].value;
    // Beyond this value triggers and sticks count as buttons. On an ABS_Z trigger of 0 to 255, raw
    // 130 gives 16313 and stays off, while raw 131 gives 16439 and sets L2.
    const float T = 16383.5f;
    if (state.slider0 > T) state.buttons.set(BIT_L2);
    if (state.slider1 > T) state.buttons.set(BIT_R2);
    const int32_t sticks[4] = {state.x, state.y, state.rx, state.ry};
    // Per axis: the bit for the positive then the negative direction.
    for (int i = 0; i < 4; i++)
    {
      if (sticks[i] > T) state.buttons.set(BIT_LS_RIGHT + 2 * i);
      if (sticks[i] < -T) state.buttons.set(BIT_LS_RIGHT + 2 * i + 1);
    }
    const bool left_centred = !(state.buttons.word[0] & (0xFu << BIT_LS_RIGHT));
    const bool right_centred = !(state.buttons.word[0] & (0xFu << BIT_RS_RIGHT));
    // A click that began centred reports the centred button while it is held.
    const struct
    {
      int click, centred;
      bool stick_centred;
    } clicks[2] = {{BIT_L3, BIT_L3_CENTERED, left_centred}, {BIT_R3, BIT_R3_CENTERED, right_centred}};
    // The previous centred bit carries the click on when the stick moves, until release. A press
    // begun off centre stays L3 even if the stick returns, because buttonsPrev already has the
    // click.
    for (const auto &c : clicks)
      if (state.buttons.get(c.click) &&
          ((c.stick_centred && !state.buttonsPrev.get(c.click)) || state.buttonsPrev.get(c.centred)))
      {
        state.buttons.clr(c.click);
        state.buttons.set(c.centred);
      }
    if (hat_x > 0) state.buttons.set(BIT_D_RIGHT);
    if (hat_x < 0) state.buttons.set(BIT_D_LEFT);
    if (hat_y > 0) state.buttons.set(BIT_D_UP);
    if (hat_y < 0) state.buttons.set(BIT_D_DOWN);
  }

  ButtonBits &pressed = JoystickRawState::btmp[0];
  pressed = state.buttons.andNot(state.buttonsPrev);
  // Makes the first repeat wait for repeatDelay. With a delay of 500 and an interval of 100, a
  // press at 1000 stores 1400, so the check passes once now exceeds 1500; later repeats follow the
  // interval.
  if (pressed.isAny()) repeat_timestamp = now + stg_joy.repeatDelay - stg_joy.repeatInterval;

  if (state.buttons != state.buttonsPrev)
  {
    // Clearing comes before the addition below, which runs over the previously held buttons: a new
    // press shows 0 now and first gains dt at the next refresh.
    pressed.iterate([this](int i) { state.holdTimeMs[i] = 0; });
    changed = true;
  }
  state.buttonsPrev.iterate([this, dt](int i) { state.holdTimeMs[i] = uint16_t(state.holdTimeMs[i] + dt); });

  const int32_t axes_now[8] = {state.x, state.y, state.z, state.rx, state.ry, state.rz, state.slider0, state.slider1};
  // buttonsPrev is compared too: in the refresh after a press the buttons are equal, but
  // buttonsPrev has just caught up. Without this, raw_state_joy would keep showing the press as
  // new.
  if (changed || memcmp(axes_before, axes_now, sizeof(axes_now)) != 0 || buttons_before != state.buttons ||
      prev_before[0] != state.buttonsPrev.word[0] || prev_before[1] != state.buttonsPrev.word[1])
  {
    if (is_default) raw_state_joy = state;
    if (client) client->stateChanged(this, 0);
  }
  else if (is_default)
    memcpy(raw_state_joy.holdTimeMs, state.holdTimeMs, sizeof(state.holdTimeMs));
  return state.buttons != state.buttonsPrev;
}

// --- 4. Queries -------------------------------------------------------------------------

const char *HidJoystickDevice::getButtonName(int idx) const
{
  return idx >= 0 && idx < (int)buttons.size() ? buttons[idx].name.str() : nullptr;
}

// Ids past the real axes are the hats' virtual ones, two per hat: with 6 axes and one hat, 6 is
// POV1_H and 7 is POV1_V. getAxisPosRaw and getAxisPos split ids the same way.
const char *HidJoystickDevice::getAxisName(int idx) const
{
  if (idx < 0) return nullptr;
  if (idx < (int)axes.size()) return axes[idx].name.str();
  idx -= (int)axes.size();
  return idx < 2 * (int)hats.size() ? hats[idx / 2].axisName[idx % 2].str() : nullptr;
}

const char *HidJoystickDevice::getPovHatName(int idx) const
{
  return idx >= 0 && idx < (int)hats.size() ? hats[idx].name.str() : nullptr;
}

// A null name skips the loop and gives -1; of equal names the lowest index wins.
int HidJoystickDevice::getButtonId(const char *name) const
{
  for (int i = 0; name && i < (int)buttons.size(); i++)
    if (strcmp(buttons[i].name.str(), name) == 0) return i;
  return -1;
}

int HidJoystickDevice::getAxisId(const char *name) const
{
  for (int i = 0; name && i < getAxisCount(); i++)
    if (strcmp(getAxisName(i), name) == 0) return i;
  return -1;
}

int HidJoystickDevice::getPovHatId(const char *name) const
{
  for (int i = 0; name && i < (int)hats.size(); i++)
    if (strcmp(hats[i].name.str(), name) == 0) return i;
  return -1;
}

void HidJoystickDevice::setAxisLimits(int axis_id, float min_val, float max_val)
{
  if (axis_id < 0 || axis_id >= (int)axes.size()) return;
  axes[axis_id].minVal = min_val;
  axes[axis_id].maxVal = max_val;
}

int HidJoystickDevice::getPovHatAngle(int hat_id) const
{
  return hat_id >= 0 && hat_id < (int)hats.size() && hat_id < JoystickRawState::MAX_POV_HATS ? state.povAngle[hat_id] : -1;
}

int HidJoystickDevice::getVirtualPOVAxis(int hat_id, int axis) const
{
  if (axis < 0 || axis > 1) return 0;
  const int a = getPovHatAngle(hat_id);
  if (a < 0) return 0;
  // Turns clockwise from up into counter-clockwise from right. An angle of 9000 gives 0, so the
  // horizontal axis is 32000; 4500 gives a quarter of pi and 22627 on both axes.
  const float r = (float)M_PI / 2 - (float)a * ((float)M_PI / 18000.f);
  return (int)(float)((axis == 0 ? cosf(r) : sinf(r)) * 32000.f);
}

int HidJoystickDevice::getAxisPosRaw(int axis_id) const
{
  if (axis_id < 0) return 0;
  if (axis_id < (int)axes.size()) return axes[axis_id].value;
  const int v = axis_id - (int)axes.size();
  return v < 2 * (int)hats.size() ? getVirtualPOVAxis(v / 2, v % 2) : 0;
}

float HidJoystickDevice::getAxisPos(int axis_id) const
{
  if (axis_id < 0) return 0.f;
  if (axis_id < (int)axes.size())
  {
    const AxisData &a = axes[axis_id];
    if (a.value <= -32000) return a.minVal;
    if (a.value >= 32000) return a.maxVal;
    // With the default limits of -1 and 1, a value of 0 gives 0 and 16000 gives 0.5.
    return a.minVal + (a.maxVal - a.minVal) * (float)(a.value + 32000) / 64000.f;
  }
  const int v = axis_id - (int)axes.size();
  return v < 2 * (int)hats.size() ? (float)getVirtualPOVAxis(v / 2, v % 2) : 0.f;
}
