// The process's one X11 connection and main window, shared by the event loop,
// the clipboard and whoever opens the window: the 3D driver, or
// x11_open_main_window in programs without it. Main thread only.
#pragma once

#include <X11/Xlib.h>

struct X11
{
  Display *display = nullptr;
  int screen = 0;
  Window rootWindow = 0;
  Window window = 0; // its address is the engine's main-window handle
  Atom wmDeleteWindowAtom = 0;
  Atom wmPingAtom = 0;
  XIM inputMethod = nullptr;
  XIC inputContext = nullptr; // of the window; null when no input method opened
  bool fullscreen = false;    // the window was made for full screen
};
extern X11 x11;

// The event loop's key-text lookup: Xutf8LookupString, replaced only by tests
// that need an input method committing more text than a key gives.
extern int (*x11_utf8_lookup)(XIC ic, XKeyPressedEvent *ev, char *buf, int bytes, KeySym *sym, Status *status);

// XOpenDisplay of the display DISPLAY names. When none opens, says why on
// stderr first: the fatal exit that usually follows writes only to the log,
// which a program started by hand without a display may never have opened.
Display *x11_open_display();

// Opens the input method and the window's input context into x11 (none when
// the input method does not open).
void x11_open_input_context();
// Destroys the input context and closes the input method.
void x11_close_input_context();
