// The translation between X11 keycodes and the engine's key codes, and the
// names of the keys, rebuilt with every keyboard driver.
#pragma once

#include <stdint.h>

namespace HumanInput
{
extern uint8_t unix_hid_key_to_scancode[256]; // X11 keycode -> key code
extern uint8_t unix_hid_scancode_to_key[256]; // key code -> X11 keycode

// One entry of the built-in table: X11 keycode, key code, name.
struct KbdMappedName
{
  uint8_t id, hid_id;
  const char *name;
};
extern const KbdMappedName kbdMappedNames[105];

// Builds both tables from the built-in one, maps what it leaves out (codes
// free on both sides map to themselves, then each remaining keycode takes the
// lowest free key code) and points key_name at the names: the built-in ones,
// "K%03d" with the X11 keycode for the rest.
void init_unix_key_tables();
} // namespace HumanInput
