// The window side of the driver. The window start-up and release that fill
// and clear this state come with the X11 window.
#include "linux_main.h"

namespace drv3d_gl3
{
int scr_wd = 640, scr_ht = 480, scr_bpp = 32;
int viewport_wd = 640, viewport_ht = 480;
} // namespace drv3d_gl3

constinit X11 x11;
