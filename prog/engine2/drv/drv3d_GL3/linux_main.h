// The window side of the driver: the X11 state and the back-buffer globals.
// The window start-up fills them; until it runs, the display is null and the
// sizes keep their initial values.
#pragma once

#include <X11/Xlib.h>

namespace drv3d_gl3
{
// Back-buffer size and colour bits; the visible area's size, which differs
// when full screen runs on a CRTC of another size.
extern int scr_wd, scr_ht, scr_bpp;
extern int viewport_wd, viewport_ht;
} // namespace drv3d_gl3

// The window-system state. Constant-initialised: nothing here needs the
// allocators before main.
struct X11
{
  Display *display = nullptr;
  int screen = 0;
  Window rootWindow = 0;
  Window window = 0;
};
extern X11 x11;
