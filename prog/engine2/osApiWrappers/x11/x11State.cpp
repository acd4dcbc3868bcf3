// The shared X11 connection state, and Xlib's thread support switched on
// before anything in the process talks to X.
#include <osApiWrappers/aux_/x11State.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <stdio.h>
#include <stdlib.h>

constinit X11 x11;
int (*x11_utf8_lookup)(XIC, XKeyPressedEvent *, char *, int, KeySym *, Status *) = &Xutf8LookupString;

// Xlib must be made thread-safe before its first call anywhere in the process
// (FLTK's message boxes included), and worker threads holding a secondary GL
// context make GLX calls. A constructor of the holder's own object runs before
// main in every program that links the event loop, the clipboard or the driver.
__attribute__((constructor(101))) static void x11_init_threads()
{
  XInitThreads();
}

Display *x11_open_display()
{
  if (Display *d = XOpenDisplay(nullptr)) return d;
  const char *name = getenv("DISPLAY");
  if (name && *name)
    fprintf(stderr, "cannot connect to X server at DISPLAY=\"%s\"\n", name);
  else
    fprintf(stderr, "cannot connect to X server: DISPLAY is not set\n");
  return nullptr;
}

void x11_open_input_context()
{
  XSetLocaleModifiers("");
  x11.inputMethod = XOpenIM(x11.display, nullptr, nullptr, nullptr);
  if (!x11.inputMethod) return;
  x11.inputContext = XCreateIC(x11.inputMethod, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, x11.window,
                               XNFocusWindow, x11.window, nullptr);
}

void x11_close_input_context()
{
  if (x11.inputContext) XDestroyIC(x11.inputContext);
  if (x11.inputMethod) XCloseIM(x11.inputMethod);
  x11.inputContext = nullptr;
  x11.inputMethod = nullptr;
}
