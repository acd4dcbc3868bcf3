// The key-name map shared by the key model's sources: names to key ids,
// case-insensitive, names copied on uimem; null until the first registration.
#pragma once

#include <util/fastNameMap.h>

#include <stdint.h>
#include <wchar.h>

namespace zagui::keymodel
{
typedef FastStrMapT<int64_t, -1> KeyNameMap;
extern KeyNameMap *devKeyMap;
KeyNameMap *ensure_key_map();
// Adds a copy of name unless it is there already; the id the name has afterwards.
int64_t add_key_name(const char *name, int64_t id);

// The held keys, the characters they typed and the pointer's button state,
// behind AccessKey's key-state calls. act's reader updates them through the
// inline forms below, once per input record, rather than by calls.
struct KeyState
{
  uint32_t kbdDown[8];
  wchar_t kbdChar[256];
  uint32_t mouse;
};
extern KeyState key_state;

inline void kbd_key_down(int code, wchar_t ch)
{
  code &= 0xFF;
  key_state.kbdDown[code >> 5] |= 1u << (code & 31);
  key_state.kbdChar[code] = ch;
}
inline void kbd_key_up(int code)
{
  code &= 0xFF;
  key_state.kbdDown[code >> 5] &= ~(1u << (code & 31));
}
inline int kbd_key_char(int code)
{
  return key_state.kbdChar[code & 0xFF];
}
inline void kbd_clr_symbol(int code)
{
  key_state.kbdChar[code & 0xFF] = 0;
}
inline void set_mouse_state(int mask)
{
  key_state.mouse = (uint32_t)mask;
}
} // namespace zagui::keymodel
