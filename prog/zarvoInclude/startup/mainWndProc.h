// The engine's main window procedure: every window message of the event loop
// goes through it. Main thread only.
#pragma once

#include <stdint.h>

namespace workcycle_internal
{
// Window messages of the event loop (the window is the address of the X11
// window id; unused arguments are 0).
enum
{
  WM_ACTIVATE = 1,    // w: 1 activated, 0 deactivated
  WM_MOUSE_MOVE = 3,  // the pointer moved (sent only while active)
  WM_BUTTON_DOWN = 4, // w: button index (0 left, 1 right, 2 middle, ...)
  WM_BUTTON_UP = 5,   // w: button index (the wheel buttons send no release)
  WM_WHEEL = 6,       // w: +100 up, -100 down
  WM_KEY_DOWN = 7,    // w: X key code, l: first character (code point) of its text or 0
  WM_KEY_UP = 8,      // w: X key code
  WM_CHAR = 9,        // w: a character without a key (not sent on X11)
  WM_GEOMETRY = 10,   // the window moved or changed size
};

// Offers the message to the registered window-procedure components first and
// returns the result of one that handles it. Activation acquires the input
// devices (w 1 or 2) or resets them (w 0), and outside the video start-up
// marks the application active or inactive, logging "activate" and "activate-".
intptr_t main_window_proc(void *wnd, unsigned msg, uintptr_t w, intptr_t l);
} // namespace workcycle_internal
