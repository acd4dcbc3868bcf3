// The window side of the driver: the X11 display and window (on the shared
// connection state of osApiWrappers/aux_/x11State.h), XRandR opened at run
// time, the GL contexts, video start-up and release, presenting, vertical
// synchronisation and the GL debug output.
#pragma once

#include <osApiWrappers/aux_/x11State.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

class DataBlock;

namespace drv3d_gl3
{
// Back-buffer size and colour bits; the visible area's size, which differs
// when full screen runs on a CRTC of another size.
extern int scr_wd, scr_ht, scr_bpp;
extern int viewport_wd, viewport_ht;

extern bool driverInited;
extern bool vsyncEnabled;

// XRandR entry points, all null while the library is not open. The type of
// each comes from the header; nothing of the library is linked.
#define DRV3D_XRANDR_FUNCS(X)                                                                                                    \
  X(XRRSizes)                                                                                                                    \
  X(XRRRootToScreen)                                                                                                             \
  X(XRRGetScreenInfo)                                                                                                            \
  X(XRRSetScreenConfig)                                                                                                          \
  X(XRRConfigCurrentConfiguration)                                                                                               \
  X(XRRFreeScreenConfigInfo)                                                                                                     \
  X(XRRGetCrtcInfo)                                                                                                              \
  X(XRRSetCrtcConfig)                                                                                                            \
  X(XRRGetScreenResources)                                                                                                       \
  X(XRRGetOutputInfo)                                                                                                            \
  X(XRRFreeScreenResources)                                                                                                      \
  X(XRRFreeOutputInfo)                                                                                                           \
  X(XRRFreeCrtcInfo)                                                                                                             \
  X(XRRGetCrtcGamma)                                                                                                             \
  X(XRRSetCrtcGamma)                                                                                                             \
  X(XRRAllocGamma)                                                                                                               \
  X(XRRFreeGamma)                                                                                                                \
  X(XRRGetPanning)                                                                                                               \
  X(XRRFreePanning)                                                                                                              \
  X(XRRSetPanning)                                                                                                               \
  X(XRRSetOutputPrimary)                                                                                                         \
  X(XRRGetOutputPrimary)                                                                                                         \
  X(XRRSetScreenSize)

struct Xrandr
{
  void *lib = nullptr;
#define DRV3D_XRANDR_PTR(name) decltype(&::name) name = nullptr;
  DRV3D_XRANDR_FUNCS(DRV3D_XRANDR_PTR)
#undef DRV3D_XRANDR_PTR
};
extern Xrandr xrandr;
// Tried in order; the unversioned name is only there with the -dev package.
// Tests point it elsewhere to start without XRandR.
extern const char *xrandr_library_names[2];

// The X error handlers the driver installs (and those they replaced).
struct X11ErrorHandlers
{
  XErrorHandler prevErrorHandler = nullptr;
  XIOErrorHandler prevIOErrorHandler = nullptr;
  bool installed = false;
  // Logs the error text and lets the program go on.
  static int xDisplayErrorHandler(Display *d, XErrorEvent *e);
  // The connection is gone: fatal.
  static int xDisplayIOErrorHandler(Display *d);
};
extern X11ErrorHandlers x11_handlers;
} // namespace drv3d_gl3

namespace gl_debug
{
// Routes GL debug messages into the log per the "openGL" block ("debugGL",
// "debugSync").
void init(const DataBlock &blk);
} // namespace gl_debug
