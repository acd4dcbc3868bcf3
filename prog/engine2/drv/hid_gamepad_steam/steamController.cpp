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
// The controller's button bit that sets each state bit; 0 for the derived bits 18..27.
const uint32_t button_masks[28] = {
    1u << 8,  // 0 D.Up: pad up
    1u << 11, // 1 D.Down
    1u << 10, // 2 D.Left
    1u << 9,  // 3 D.Right
    1u << 12, // 4 Start: menu
    1u << 14, // 5 Select: escape
    1u << 17, // 6 L3: left pad clicked
    1u << 18, // 7 R3
    1u << 3,  // 8 L1: left bumper
    1u << 2,  // 9 R1
    1u << 15, // 10 left back
    1u << 16, // 11 right back
    1u << 7,  // 12 CROSS: A
    1u << 5,  // 13 CIRCLE: B
    1u << 6,  // 14 SQUARE: X
    1u << 4,  // 15 TRIANGLE: Y
    1u << 1,  // 16 L2: left trigger
    1u << 0,  // 17 R2: right trigger
};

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
  for (int i = 0; i < 28; i++)
    if (button_masks[i] & bits) b.word[0] |= 1u << i;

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
