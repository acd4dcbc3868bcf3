// The Steam controller joystick class driver and its devices.
//
// The driver polls the four controller indices every act only to notice a
// controller coming or going (the owner then rebuilds the list); each device
// reads its controller through the Steam layer, which fills the X360 layout.
#include <humanInput/steamGamepadDrv.h>

#include <ioSys/dataBlock.h>
#include <kernel/assertion.h>
#include <kernel/log.h>
#include <kernel/refTime.h>
#include <memory/memAlloc.h>
#include <steam/steamapi.h>
#include <util/watchdog.h>

#include <new>
#include <string.h>

using namespace HumanInput;

namespace
{
// One timestamp serves every Steam pad, as one repeat timer.
int64_t repeat_timestamp = 0;

// Raises the assertion and also returns false, so callers can fall back to a neutral result where
// execution goes on after it.
bool valid_axis(int axis_id)
{
  if (axis_id >= 0 && axis_id < SteamGamepadDevice::AXES_NUM) return true;
  ZAR_ASSERT_FAIL("axis_id>=0 && axis_id<AXES_NUM");
  return false;
}

// Devices are built by placement new in inimem memory, so the destructor and the free are separate
// steps. Clearing the slot makes a second call do nothing.
void delete_device(SteamGamepadDevice *&d)
{
  if (!d) return;
  d->~SteamGamepadDevice();
  inimem->free(d);
  d = nullptr;
}
} // namespace

// --- Device ---------------------------------------------------------------------------------

const char *const SteamGamepadDevice::buttonName[BUTTONS_NUM] = {
    "D.Up",   "D.Down",  "D.Left",   "D.Right", "Start",  "Select",   "L3",          "R3",         "L1",       "R1",
    "0x0400", "0x0800",  "CROSS",    "CIRCLE",  "SQUARE", "TRIANGLE", "L2",          "R2",         "LS.Right", "LS.Left",
    "LS.Up",  "LS.Down", "RS.Right", "RS.Left", "RS.Up",  "RS.Down",  "L3.Centered", "R3.Centered"};

// Same order as the field list in the constructor: 0 to 3 are the sticks, 4 and 5 the triggers,
// and setAxisLimits() relies on that split.
const char *const SteamGamepadDevice::axisName[AXES_NUM] = {"L.Thumb.h", "L.Thumb.v", "R.Thumb.h",
                                                            "R.Thumb.v", "L.Trigger", "R.Trigger"};

SteamGamepadDevice::SteamGamepadDevice(int controller, const char *name, int ordinal)
    : ordinal((uint16_t)ordinal), controllerIdx((uint16_t)controller), name(name)
{
  memset(&state, 0, sizeof(state));
  for (int i = 0; i < JoystickRawState::MAX_POV_HATS; i++) state.povAngle[i] = state.povAnglePrev[i] = -1;
  int32_t *fields[AXES_NUM] = {&state.x, &state.y, &state.rx, &state.ry, &state.slider0, &state.slider1};
  // Each axis points into this object's own state, so a device must not be copied or moved in
  // memory. Scale 1 and offset 0 return raw values until limits are set.
  for (int i = 0; i < AXES_NUM; i++) axes[i] = Axis{fields[i], 1.f, 0.f};
  logmessage(LOGLEVEL_DEBUG, "inited gamepad %s", name);
}

SteamGamepadDevice::~SteamGamepadDevice()
{
  if (client) client->detached(this);
}

bool SteamGamepadDevice::getDeviceDesc(DataBlock &desc) const
{
  desc.clearData();
  desc.setBool("xinputDev", true);
  desc.setBool("steamDev", true);
  return true;
}

// Setting the same client again does nothing, so it gets no second attach. Otherwise the old
// client is told before the new one.
void SteamGamepadDevice::setClient(IGenJoystickClient *cli)
{
  if (cli == client) return;
  if (client) client->detached(this);
  client = cli;
  if (client) client->attached(this);
}

const char *SteamGamepadDevice::getButtonName(int idx) const
{
  return idx >= 0 && idx < BUTTONS_NUM ? buttonName[idx] : nullptr;
}

const char *SteamGamepadDevice::getAxisName(int idx) const
{
  return idx >= 0 && idx < AXES_NUM ? axisName[idx] : nullptr;
}

int SteamGamepadDevice::getButtonId(const char *n) const
{
  for (int i = 0; n && i < BUTTONS_NUM; i++)
    if (strcmp(buttonName[i], n) == 0) return i;
  return -1;
}

int SteamGamepadDevice::getAxisId(const char *n) const
{
  for (int i = 0; n && i < AXES_NUM; i++)
    if (strcmp(axisName[i], n) == 0) return i;
  return -1;
}

void SteamGamepadDevice::setAxisLimits(int axis_id, float min_val, float max_val)
{
  if (!valid_axis(axis_id)) return;
  Axis &a = axes[axis_id];
  // Sticks run from -32000 to 32000, triggers start at 0. For limits -1 to 1 a stick gets scale 2
  // / 64000 and offset -1 + 1 = 0, so raw 16000 reads 0.5.
  if (axis_id < 4)
  {
    a.scale = (max_val - min_val) / 64000.f;
    a.offset = min_val + 32000.f * a.scale;
  }
  else
  {
    a.scale = (max_val - min_val) / 32000.f;
    a.offset = min_val;
  }
}

bool SteamGamepadDevice::getButtonState(int btn_id) const
{
  if (btn_id < 0 || btn_id >= BUTTONS_NUM)
  {
    ZAR_ASSERT_FAIL("btn_id>=0 && btn_id<BUTTONS_NUM");
    return false;
  }
  return state.buttons.get(btn_id);
}

float SteamGamepadDevice::getAxisPos(int axis_id) const
{
  if (!valid_axis(axis_id)) return 0.f;
  const Axis &a = axes[axis_id];
  return (float)*a.field * a.scale + a.offset;
}

int SteamGamepadDevice::getAxisPosRaw(int axis_id) const
{
  if (!valid_axis(axis_id)) return 0;
  return *axes[axis_id].field;
}

// Only stores the strengths as pulse lengths: 0.5 becomes 32767 microseconds. updateState() sends
// them on every update until they are set to 0.
void SteamGamepadDevice::doRumble(float left, float right)
{
  leftPulse = (uint16_t)(uint32_t)(int64_t)(left * 65535.f);
  rightPulse = (uint16_t)(uint32_t)(int64_t)(right * 65535.f);
}

bool SteamGamepadDevice::isConnected()
{
  // Without a state to fill, the call returns before it looks at packet numbers, so this check
  // cannot hide a packet from updateState().
  return steamapi::get_controller_state(controllerIdx, nullptr, nullptr);
}

// Reads the controller and works out presses, hold times and key repeat. Returns true only when
// the buttons changed. A stick movement reaches the client but returns false.
bool SteamGamepadDevice::updateState(int elapsed_ms, bool is_default, bool check_presses)
{
  if (leftPulse) steamapi::trigger_haptic_pulse(controllerIdx, steamapi::PAD_LEFT, leftPulse);
  if (rightPulse) steamapi::trigger_haptic_pulse(controllerIdx, steamapi::PAD_RIGHT, rightPulse);

  // The clock only when a button is down or goes down: an idle pad costs no time read.
  int64_t now = -1;
  auto clock = [&now]
  {
    if (now < 0) now = get_time_msec();
    return now;
  };
  bool repeat = false;
  if (state.buttons.isAny() && clock() > repeat_timestamp + stg_joy.repeatInterval)
  {
    repeat = true;
    repeat_timestamp = now;
  }

  const ButtonBits old_buttons = state.buttons;
  const uint32_t old_packet = lastPacket;
  // On failure the last state stays as it was, and neither the previous buttons nor the client
  // hear of this update.
  if (!steamapi::get_controller_state(controllerIdx, &state, &lastPacket)) return false;

  state.buttonsPrev = old_buttons;
  state.repeat = repeat;
  if (is_default)
  {
    raw_state_joy.buttonsPrev = old_buttons;
    raw_state_joy.repeat = repeat;
  }

  // An unchanged packet number means the state was not refilled, so the held buttons only grow
  // older. The client is not called.
  if (lastPacket == old_packet)
  {
    const int dt = elapsed_ms;
    state.buttonsPrev.iterate([this, dt](int i) { state.holdTimeMs[i] = uint16_t(state.holdTimeMs[i] + dt); });
    if (is_default) memcpy(raw_state_joy.holdTimeMs, state.holdTimeMs, sizeof(state.holdTimeMs));
    return false;
  }

  ButtonBits &pressed = JoystickRawState::btmp[0];
  pressed = state.buttons.andNot(state.buttonsPrev);
  // Set back by one interval so that the first repeat waits for the full delay. With a delay of
  // 500, an interval of 100 and a press at 1000 it becomes 1400, and the test above passes once
  // the clock is beyond 1500.
  if (pressed.isAny()) repeat_timestamp = clock() + stg_joy.repeatDelay - stg_joy.repeatInterval;
  pressed.iterate([this](int i) { state.holdTimeMs[i] = 0; });
  const int dt = elapsed_ms;
  state.buttonsPrev.iterate([this, dt](int i) { state.holdTimeMs[i] = uint16_t(state.holdTimeMs[i] + dt); });

  if (is_default)
  {
    raw_state_joy = state;
    if (client) client->stateChanged(this, ordinal);
    zarvo_demo_reset_idle_timer();
  }
  else
  {
    if (client) client->stateChanged(this, ordinal);
    if (check_presses)
    {
      JoystickRawState::btmp[1] = state.buttonsPrev.andNot(state.buttons);
      // Bits 18 and up are derived from the pads, so a stick direction on a pad that is not the
      // default does not count as activity here.
      const uint32_t low18 = (1u << 18) - 1;
      if ((JoystickRawState::btmp[0].word[0] | JoystickRawState::btmp[1].word[0]) & low18) zarvo_demo_reset_idle_timer();
    }
  }
  return state.buttons != state.buttonsPrev;
}

// --- Class driver ------------------------------------------------------------------------------

const char *const SteamGamepadClassDriver::gamepadName[4] = {"Controller 1", "Controller 2", "Controller 3", "Controller 4"};

SteamGamepadClassDriver::SteamGamepadClassDriver() : ChainedJoystickClassDrv(false) {}

SteamGamepadClassDriver::~SteamGamepadClassDriver()
{
  destroyDevices();
}

bool SteamGamepadClassDriver::init(const char *config_file)
{
  // Cleared first so that destroyDevices(), called by the refresh below, does not shut down the
  // controller interface just opened.
  stg_joy.enabled = false;
  if (!steamapi::is_running()) return false;
  if (!steamapi::init_controller(config_file)) return false;
  controllerUp = true;
  configFile = config_file ? config_file : "";
  refreshDeviceList();
  if (getDeviceCount() > 0) enable(true);
  return true;
}

void SteamGamepadClassDriver::destroyDevices()
{
  // The default goes first, so that it does not point at a device freed by the next line.
  setDefaultJoystick(nullptr);
  for (SteamGamepadDevice *&d : devices) delete_device(d);
  deviceCount = 0;
  if (stg_joy.enabled && controllerUp)
  {
    steamapi::shutdown_controller();
    controllerUp = false;
  }
}

void SteamGamepadClassDriver::destroy()
{
  destroyDevices();
  destroyChain();
  // The destructor calls destroyDevices() again, which finds the slots already empty. Nothing may
  // use the driver after this.
  this->~SteamGamepadClassDriver();
  inimem->free(this);
}

void SteamGamepadClassDriver::refreshDeviceList()
{
  destroyDevices();
  // destroyDevices() may have shut the interface down, and controllers can be read only once it is
  // open again.
  if (!controllerUp) controllerUp = steamapi::init_controller(configFile.c_str());
  const bool was_enabled = enabled;
  enable(false);
  logmessage(LOGLEVEL_DEBUG, "SteamGamepadClassDriver::refreshDeviceList");

  connectedMask = 0;
  for (int i = 0; i < 4; i++)
  {
    // Controller 0 ends up in the highest bit: controllers 0 and 2 give binary 1010, or 10.
    // updateDevices() must build its mask the same way, or it would see a change where there is
    // none.
    connectedMask <<= 1;
    if (!steamapi::get_controller_state(i, nullptr, nullptr)) continue;
    // The list has no gaps while the controller index is kept: controllers 0 and 2 become devices
    // 0 and 1, named "Controller 1" and "Controller 3".
    devices[deviceCount] = new (inimem->alloc(sizeof(SteamGamepadDevice))) SteamGamepadDevice(i, gamepadName[i], deviceCount);
    connectedMask |= 1;
    deviceCount++;
  }
  logmessage(LOGLEVEL_DEBUG, "deviceNum=%d", deviceCount);

  if (secondary)
  {
    secondary->refreshDeviceList();
    secondary->setDefaultJoystick(defaultJoystick);
  }
  if (getDeviceCount() > 0)
  {
    stg_joy.present = true;
    enable(was_enabled);
  }
  else
  {
    stg_joy.present = false;
    stg_joy.enabled = false;
  }
  useDefClient(defClient);

  lastUpdate = ref_time_ticks();
  // A first read with 0 ms elapsed, so the new devices have a current state without the rebuild
  // adding to hold times.
  for (int i = 0; i < deviceCount; i++) devices[i]->updateState(0, devices[i] == defaultJoystick, defaultJoystick != nullptr);
  configChanged = false;
}

void SteamGamepadClassDriver::updateDevices()
{
  // Controller reads go through the Steam client, which may stall; that is no hang of ours.
  const int64_t threshold = watchdog_set_option(WATCHDOG_OPTION_TRIG_THRESHOLD, 0, 1);

  const int elapsed = takeElapsedMs();
  int mask = 0;
  for (int i = 0; i < 4; i++) mask = 2 * mask + (steamapi::get_controller_state(i, nullptr, nullptr) ? 1 : 0);
  if (mask != connectedMask)
  {
    // The flag stays set until refreshDeviceList(), even if the controller is back by the next
    // poll. The list is not rebuilt here.
    configChanged = true;
    connectedMask = mask;
  }

  updateChain(elapsed);
  // The former threshold returns only after updateChain(), so the whole update runs under the
  // changed one.
  watchdog_set_option(WATCHDOG_OPTION_TRIG_THRESHOLD, threshold, 1);
}

IGenJoystickClassDrv *HumanInput::createSteamJoystickClassDriver(const char *config_file)
{
  SteamGamepadClassDriver *drv = new (inimem->alloc(sizeof(SteamGamepadClassDriver))) SteamGamepadClassDriver();
  if (!drv->init(config_file))
  {
    // A driver that failed to start was not handed to anyone, so it is taken apart here in the
    // same two steps as in destroy().
    drv->~SteamGamepadClassDriver();
    inimem->free(drv);
    return nullptr;
  }
  return drv;
}
