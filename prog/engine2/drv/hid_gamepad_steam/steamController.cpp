// The Steam layer's controller operations: the client's controller interface
// read into the X360 layout that the evdev pads report too (28 buttons, sticks
// in x/y and rx/ry, triggers in slider0/slider1), so both kinds of pad look the
// same to their users.
#include <steam/steamapi.h>

#include "steamClientApi.h"

#include <startup/inpDevDrv.h>

using HumanInput::JoystickRawState;

namespace
{
// The controller's button bit that sets each state bit 0..17; the bits 18..27
// are derived, never read from the controller.
constexpr uint8_t button_source[18] = {
    8,  // 0 D.Up: pad up
    11, // 1 D.Down
    10, // 2 D.Left
    9,  // 3 D.Right
    12, // 4 Start: menu
    14, // 5 Select: escape
    17, // 6 L3: left pad clicked
    18, // 7 R3
    3,  // 8 L1: left bumper
    2,  // 9 R1
    15, // 10 left back
    16, // 11 right back
    7,  // 12 CROSS: A
    5,  // 13 CIRCLE: B
    6,  // 14 SQUARE: X
    4,  // 15 TRIANGLE: Y
    1,  // 16 L2: left trigger
    0,  // 17 R2: right trigger
};

// The state bits that each byte value of the controller's low three button bytes sets.
struct ByteMap
{
  uint32_t bits[3][256];
};
constexpr ByteMap make_byte_map()
{
  ByteMap m = {};
  for (int i = 0; i < 18; i++)
    for (int v = 0; v < 256; v++)
      if (v & (1 << (button_source[i] & 7))) m.bits[button_source[i] >> 3][v] |= 1u << i;
  return m;
}
constexpr ByteMap byte_map = make_byte_map();

enum
{
  CTRL_RIGHT_TRIGGER = 1u << 0,
  CTRL_LEFT_TRIGGER = 1u << 1,
  CTRL_LEFT_FINGER = 1u << 19,
  CTRL_RIGHT_FINGER = 1u << 20,

  BIT_L3 = 6,
  BIT_R3 = 7,
  BIT_LS_RIGHT = 18,
  BIT_RS_RIGHT = 22,
  BIT_L3_CENTERED = 26,
  BIT_R3_CENTERED = 27,
};

ISteamController *controller_api()
{
  return steamapi::is_running() ? steamapi::SteamController() : nullptr;
}
} // namespace

bool steamapi::init_controller(const char *config_file)
{
  ISteamController *c = controller_api();
  return c && c->Init(config_file);
}

bool steamapi::shutdown_controller()
{
  ISteamController *c = controller_api();
  return c && c->Shutdown();
}

void steamapi::trigger_haptic_pulse(uint32_t controller, SteamControllerPad pad, uint16_t duration_usec)
{
  if (ISteamController *c = controller_api()) c->TriggerHapticPulse(controller, pad == PAD_RIGHT ? 1 : 0, duration_usec);
}

bool steamapi::get_controller_state(uint32_t controller, JoystickRawState *state, uint32_t *last_packet)
{
  ISteamController *c = controller_api();
  if (!c) return false;
  SteamControllerState_t rec = {};
  const bool ok = c->GetControllerState(controller, &rec);
  if (!ok || !state) return ok;
  if (last_packet)
  {
    if (rec.packetNum == *last_packet) return true;
    *last_packet = rec.packetNum;
  }

  const uint32_t bits = (uint32_t)rec.buttons;
  HumanInput::ButtonBits &b = state->buttons;
  b = HumanInput::ButtonBits::ZERO;
  b.word[0] = byte_map.bits[0][bits & 0xFF] | byte_map.bits[1][(bits >> 8) & 0xFF] | byte_map.bits[2][(bits >> 16) & 0xFF];

  // The left pad needs half its range for a direction, the right pad none.
  const float T = 16383.5f;
  if (bits & CTRL_LEFT_FINGER)
  {
    state->x = rec.leftPadX;
    state->y = rec.leftPadY;
    if (state->x > T) b.set(BIT_LS_RIGHT);
    if (state->x < -T) b.set(BIT_LS_RIGHT + 1);
    if (state->y > T) b.set(BIT_LS_RIGHT + 2);
    if (state->y < -T) b.set(BIT_LS_RIGHT + 3);
  }
  else
    state->x = state->y = 0;
  if (bits & CTRL_RIGHT_FINGER)
  {
    state->rx = rec.rightPadX;
    state->ry = rec.rightPadY;
    if (state->rx > 0) b.set(BIT_RS_RIGHT);
    if (state->rx < 0) b.set(BIT_RS_RIGHT + 1);
    if (state->ry > 0) b.set(BIT_RS_RIGHT + 2);
    if (state->ry < 0) b.set(BIT_RS_RIGHT + 3);
  }
  else
    state->rx = state->ry = 0;
  const bool left_centred = !(b.word[0] & (0xFu << BIT_LS_RIGHT));
  const bool right_centred = !(b.word[0] & (0xFu << BIT_RS_RIGHT));

  // The triggers are digital on this pad.
  state->slider1 = (bits & CTRL_RIGHT_TRIGGER) ? 128 : 0;
  state->slider0 = (bits & CTRL_LEFT_TRIGGER) ? 128 : 0;

  // A click that began with the finger centred reports the centred button while it is held.
  const HumanInput::ButtonBits &prev = state->buttonsPrev;
  if (b.get(BIT_L3) && ((left_centred && !prev.get(BIT_L3)) || prev.get(BIT_L3_CENTERED)))
  {
    b.clr(BIT_L3);
    b.set(BIT_L3_CENTERED);
  }
  if (b.get(BIT_R3) && ((right_centred && !prev.get(BIT_R3)) || prev.get(BIT_R3_CENTERED)))
  {
    b.clr(BIT_R3);
    b.set(BIT_R3_CENTERED);
  }
  return true;
}
