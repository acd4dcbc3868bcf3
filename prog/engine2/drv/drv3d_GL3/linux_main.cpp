// Video start-up and release of the GL driver on X11: the display, XRandR,
// the framebuffer configuration, the main and secondary GL contexts, the
// window, every driver layer in order; presenting, vertical synchronisation,
// the GL debug output and the small device-reset helpers.
//
// Contents:
//   1. State and the X error handlers
//   2. Display, XRandR and window helpers
//   3. Unwinding (a failed start-up and the release share it)
//   4. d3d::init_driver, d3d::init_video
//   5. d3d::release_driver, presenting, vsync
//   6. GL debug output
//   7. Device-reset helpers
#include "linux_main.h"
#include "videoModesInternal.h"

#include <glBuffer.h>
#include <glDrvCmd.h>

#include <3d/drv3d.h>

#include <coreUtil/settings.h>
#include <ioSys/dataBlock.h>
#include <kernel/fatal.h>
#include <kernel/log.h>
#include <osApiWrappers/dll.h>
#include <osApiWrappers/process.h>
#include <startup/globals.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <malloc.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <vector>

// --- 1. State and the X error handlers ----------------------------------------------

namespace drv3d_gl3
{
// scr_wd and scr_ht are the back buffer's size, viewport_wd and viewport_ht the visible area's.
// They stay equal unless detect_fullscreen_viewport finds the CRTC running at another size.
int scr_wd = 640, scr_ht = 480, scr_bpp = 32;
int viewport_wd = 640, viewport_ht = 480;
bool driverInited = false;
bool vsyncEnabled = true;
Xrandr xrandr;
// Tried in this order by open_xrandr. The versioned name comes first because the plain one usually
// exists only where development packages are installed.
const char *xrandr_library_names[2] = {"libXrandr.so.2", "libXrandr.so"};
X11ErrorHandlers x11_handlers;

// Xlib's default handler ends the process. Logging and returning lets the code go on, and
// init_video depends on that: a refused 4.1 context must leave it alive to try 3.3. Xlib ignores
// the value returned.
int X11ErrorHandlers::xDisplayErrorHandler(Display *d, XErrorEvent *e)
{
  char text[512];
  XGetErrorText(d, e->error_code, text, sizeof(text));
  logerr("%s", (const char *)text);
  return 0;
}

// The connection is gone when Xlib calls this, so no further X request can work. Xlib ends the
// process itself if the handler returns.
int X11ErrorHandlers::xDisplayIOErrorHandler(Display *)
{
  ZAR_FATAL("IO fatal error occurred! Application will be terminated");
  return 0;
}

namespace
{
// Set by gl_debug::init together with synchronous output, and read by debug_callback.
bool dumpStackOnDebugMsg = false;
unsigned lastDebugMsgFrame = 0;
// The window's colormap, freed with the window.
Colormap colormap = 0;

// Callers can read the result without a check: with no settings or no such block they get the
// shared empty block, and their getBool defaults apply.
const DataBlock &settings_block(const char *name)
{
  const DataBlock *root = zgs_get_settings();
  const DataBlock *b = root ? root->getBlockByName(root->getNameId(name), -1, true) : nullptr;
  return b ? *b : DataBlock::emptyBlock;
}

// --- 2. Display, XRandR and window helpers -------------------------------------

void open_xrandr()
{
  for (const char *name : xrandr_library_names)
    if (name && (xrandr.lib = os_dll_load(name)) != nullptr) break;
  if (!xrandr.lib) return;
// The pointer's type is taken from the declaration in the XRandR header, so the signatures match
// without linking against the library.
#define DRV3D_XRANDR_RESOLVE(name) xrandr.name = reinterpret_cast<decltype(&::name)>(os_dll_get_symbol(xrandr.lib, #name));
  DRV3D_XRANDR_FUNCS(DRV3D_XRANDR_RESOLVE)
#undef DRV3D_XRANDR_RESOLVE
}

// Must follow XCloseDisplay. libXrandr registers hooks on the display that run when it closes, and
// they would be unmapped code if the library went first. Resetting the struct drops the stale
// function pointers and makes a second call harmless.
void close_xrandr()
{
  if (xrandr.lib) os_dll_close(xrandr.lib);
  xrandr = Xrandr();
}

// False means the atom is created if the server does not have it yet, so a name nobody has used
// still gives a valid atom. Needs an open display.
Atom atom(const char *name)
{
  return XInternAtom(x11.display, name, False);
}

// For format 32 Xlib reads an array of C longs, even where a long has 64 bits. Atom is an unsigned
// long, so the list goes in unconverted.
void set_atoms(const char *prop, Atom type, const Atom *list, int n)
{
  XChangeProperty(x11.display, x11.window, atom(prop), type, 32, PropModeReplace, (const unsigned char *)list, n);
}

// The value is a long and not an int because Xlib reads a whole long for an item of format 32.
void set_cardinal(const char *prop, long value)
{
  XChangeProperty(x11.display, x11.window, atom(prop), XA_CARDINAL, 32, PropModeReplace, (const unsigned char *)&value, 1);
}

// Predicate for XIfEvent. arg points to the window id; matching it leaves the map events of other
// windows, and all other kinds, in the queue.
Bool is_map_notify(Display *, XEvent *e, XPointer arg)
{
  return e->type == MapNotify && e->xmap.window == *(Window *)arg;
}

// The part of the screen windows may take: the window manager's
// _NET_WORKAREA of the current desktop (no panels), else the whole screen.
struct WorkArea
{
  int x, y, w, h;
};

// Reads exactly count items, starting at item first, and fails on a missing property, another type
// or a shorter list. out is written only on success, so a caller's default survives a failure.
bool read_cardinals(Window w, const char *prop, long *out, int count, int first = 0)
{
  Atom type = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char *data = nullptr;
  const bool ok = XGetWindowProperty(x11.display, w, atom(prop), first, count, False, XA_CARDINAL, &type, &format, &n, &after,
                                     &data) == Success &&
                  type == XA_CARDINAL && format == 32 && int(n) == count;
  // Items of format 32 come back as longs, hence sizeof(long) and not four bytes.
  if (ok) memcpy(out, data, sizeof(long) * size_t(count));
  // Xlib may hand back a buffer even when the type or the count is wrong, so it is freed apart
  // from the success test.
  if (data) XFree(data);
  return ok;
}

WorkArea work_area()
{
  Display *d = x11.display;
  const WorkArea screen = {0, 0, DisplayWidth(d, x11.screen), DisplayHeight(d, x11.screen)};
  long desktop = 0, a[4];
  if (!read_cardinals(x11.rootWindow, "_NET_CURRENT_DESKTOP", &desktop, 1)) desktop = 0;
  // The property holds four numbers for each desktop, so desktop 2 starts at item 8. A window
  // manager that lists one set only fails this read, and the second one takes the first set.
  if (!read_cardinals(x11.rootWindow, "_NET_WORKAREA", a, 4, int(desktop) * 4) &&
      !read_cardinals(x11.rootWindow, "_NET_WORKAREA", a, 4))
    return screen;
  // Clips the area to the screen. With a screen of 1920x1080 and an area of 0, 27, 1920, 1053, y
  // is 27 and h is min(1080, 1080) - 27 = 1053. If nothing is left after clipping, the whole
  // screen is used.
  const int x = std::max(0, int(a[0])), y = std::max(0, int(a[1]));
  const int w = std::min(int(a[0] + a[2]), screen.w) - x, h = std::min(int(a[1] + a[3]), screen.h) - y;
  return w > 0 && h > 0 ? WorkArea{x, y, w, h} : screen;
}

// Looks the atom up in the list the window manager keeps on the root window. The length of 4096
// counts 32-bit units, so at most the first 4096 atoms are seen. No such property means not
// supported.
bool wm_supports(const char *name)
{
  Atom type = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char *data = nullptr;
  bool found = false;
  const Atom wanted = atom(name);
  if (XGetWindowProperty(x11.display, x11.rootWindow, atom("_NET_SUPPORTED"), 0, 4096, False, XA_ATOM, &type, &format, &n, &after,
                         &data) == Success &&
      type == XA_ATOM && format == 32)
    for (unsigned long i = 0; i < n && !found; i++) found = ((Atom *)data)[i] == wanted;
  if (data) XFree(data);
  return found;
}

Bool is_frame_extents_notify(Display *, XEvent *e, XPointer arg)
{
  return e->type == PropertyNotify && e->xproperty.window == *(Window *)arg && e->xproperty.atom == atom("_NET_FRAME_EXTENTS");
}

// The frame (left, right, top, bottom) the window manager will put around the
// unmapped window, asked for as EWMH offers; none without a window manager
// that answers within half a second.
void frame_extents(long ext[4], long event_mask)
{
  ext[0] = ext[1] = ext[2] = ext[3] = 0;
  if (!wm_supports("_NET_REQUEST_FRAME_EXTENTS")) return;
  Display *d = x11.display;
  // XSelectInput replaces the whole mask, so the window's own events are passed again beside
  // PropertyChangeMask. The later call puts the plain mask back.
  XSelectInput(d, x11.window, event_mask | PropertyChangeMask);
  XEvent req = {};
  req.xclient.type = ClientMessage;
  req.xclient.window = x11.window;
  req.xclient.message_type = atom("_NET_REQUEST_FRAME_EXTENTS");
  req.xclient.format = 32;
  // The request goes to the root window with the substructure masks because that is where a window
  // manager listens for client messages.
  XSendEvent(d, x11.rootWindow, False, SubstructureRedirectMask | SubstructureNotifyMask, &req);
  XFlush(d);
  XEvent ev;
  // Polls at most 100 times with 5 ms between, which makes the half second. XCheckIfEvent takes
  // out the matching event only and leaves the rest for the event loop.
  for (int waited = 0; waited < 500 && !XCheckIfEvent(d, &ev, &is_frame_extents_notify, (XPointer)&x11.window); waited += 5)
    usleep(5000);
  XSelectInput(d, x11.window, event_mask);
  // The property is read after a timeout too. Negative extents are raised to 0, and if the read
  // fails ext keeps the zeros set at the top.
  long got[4];
  if (read_cardinals(x11.window, "_NET_FRAME_EXTENTS", got, 4))
    for (int i = 0; i < 4; i++) ext[i] = std::max(0L, got[i]);
}

// The mapped windows of this engine's class other than ours (other
// launchers), as boxes on the screen inside their frames: among the root's
// children and theirs, where a window manager's frames hold the clients.
void engine_windows(Window w, int depth, std::vector<WorkArea> &out)
{
  Display *d = x11.display;
  XClassHint cls = {};
  if (w != x11.window && XGetClassHint(d, w, &cls))
  {
    // The class must stay the same string init_window sets, or launchers no longer see one
    // another. The result is kept in a bool since both strings are freed next.
    const bool ours = cls.res_class && strcmp(cls.res_class, "zarvo2") == 0;
    if (cls.res_name) XFree(cls.res_name);
    if (cls.res_class) XFree(cls.res_class);
    XWindowAttributes a;
    // A client inside a frame has coordinates relative to that frame, so its origin is translated
    // to the root before it is stored.
    int ax = 0, ay = 0;
    Window child;
    if (ours && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable &&
        XTranslateCoordinates(d, w, x11.rootWindow, 0, 0, &ax, &ay, &child))
      out.push_back({ax, ay, a.width, a.height});
  }
  if (depth == 0) return;
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  if (XQueryTree(d, w, &root, &parent, &children, &n))
    for (unsigned i = 0; i < n; i++) engine_windows(children[i], depth - 1, out);
  if (children) XFree(children);
}

// The comparisons are strict, so boxes that merely touch do not overlap: one from x 0 with width
// 100 and one from x 100 leave 100 < 100 false.
bool overlaps(const WorkArea &a, const WorkArea &b)
{
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// Where the window's frame (outer_w x outer_h) goes in the work area: the
// centre, unless another launcher's window is in the way; then the first
// place free of them, row by row, else a step down and right from the
// centre for each window there, while it fits.
void place_window(const WorkArea &area, int outer_w, int outer_h, const long ext[4], int &x, int &y)
{
  // x and y are the frame's corner, not the client's. An area 1920 wide and a frame 1280 wide give
  // an offset of 320. The max keeps the corner inside the area when the frame is larger than it.
  x = area.x + std::max(0, (area.w - outer_w) / 2);
  y = area.y + std::max(0, (area.h - outer_h) / 2);
  std::vector<WorkArea> others;
  // These boxes are client areas, so they are grown by our extents below. With extents 1, 1, 30, 1
  // a client of 800x600 at 100, 130 becomes a frame of 802x631 at 99, 100.
  engine_windows(x11.rootWindow, 2, others);
  // The others' frames, taken to be as wide as ours.
  for (WorkArea &o : others) o = {o.x - int(ext[0]), o.y - int(ext[2]), o.w + int(ext[0] + ext[1]), o.h + int(ext[2] + ext[3])};
  auto free_at = [&](int fx, int fy)
  {
    for (const WorkArea &o : others)
      if (overlaps({fx, fy, outer_w, outer_h}, o)) return false;
    return true;
  };
  if (free_at(x, y)) return;
  const int GRID = 8;
  // The scan runs from the top left corner of the area and tests whole frames only, so a frame
  // larger than the area skips it. Steps of 8 pixels bound the work, and gaps that fit only
  // between grid points are missed.
  for (int fy = area.y; fy + outer_h <= area.y + area.h; fy += GRID)
    for (int fx = area.x; fx + outer_w <= area.x + area.w; fx += GRID)
      if (free_at(fx, fy))
      {
        x = fx;
        y = fy;
        return;
      }
  // A step is at least the height of the title bar, so the bar of the window beneath stays
  // visible.
  const int step = std::max(24, int(ext[2]));
  // x and y move inside the loop, so later windows are compared with the shifted place. With a
  // step of 30, a centre at 320, 200 and others at 320, 200 and then 350, 230, the result is 380,
  // 260. A step that would leave the area is not taken.
  for (const WorkArea &o : others)
    if (o.x <= x + 2 && o.y <= y + 2 && x + step + outer_w <= area.x + area.w && y + step + outer_h <= area.y + area.h)
    {
      x += step;
      y += step;
    }
}

// w and h go in as the wanted client size and come back as the size obtained. The function returns
// once the window is mapped, so the caller can make a context current on it.
void init_window(XVisualInfo *vi, const char *title, bool windowed, int &w, int &h)
{
  Display *d = x11.display;
  // The visual comes from the framebuffer configuration and may differ from the root's. Such a
  // window needs its own colormap and a border pixel, or XCreateWindow fails with BadMatch.
  colormap = XCreateColormap(d, x11.rootWindow, vi->visual, AllocNone);
  XSetWindowAttributes wa = {};
  wa.border_pixel = 0;
  wa.override_redirect = False;
  wa.colormap = colormap;
  // StructureNotifyMask is needed here: without it no MapNotify arrives and the wait at the end of
  // this function never returns.
  wa.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | LeaveWindowMask | PointerMotionMask |
                  ButtonMotionMask | KeymapStateMask | StructureNotifyMask | FocusChangeMask | ExposureMask;
  x11.window = XCreateWindow(d, x11.rootWindow, 0, 0, (unsigned)w, (unsigned)h, 0, vi->depth, InputOutput, vi->visual,
                             CWBorderPixel | CWOverrideRedirect | CWEventMask | CWColormap, &wa);
  // What is registered is the address of x11.window, not the id. close_display and
  // window_destroyed recognise the window by that address.
  win32_set_main_wnd(&x11.window);

  const char *t = title ? title : "";
  const DataBlock *root = zgs_get_settings();
  if (root && root->getBool("utf8mode", false))
    XChangeProperty(d, x11.window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace, (const unsigned char *)t,
                    (int)strlen(t));
  else
    XStoreName(d, x11.window, t);

  // A writable array because XClassHint takes non-const strings. It is also the class
  // engine_windows searches for.
  char name[] = "zarvo2";
  XClassHint cls = {name, name};
  XWMHints wm = {};
  wm.flags = InputHint;
  wm.input = True;
  // A window never opens larger than the work area, its frame included; it
  // takes what fits and opens centred there. The caller lays out for the
  // size it got.
  int x = 0, y = 0;
  if (windowed)
  {
    long ext[4];
    frame_extents(ext, wa.event_mask);
    const WorkArea area = work_area();
    const int outerW = int(ext[0] + ext[1]), outerH = int(ext[2] + ext[3]);
    // For a wanted 1920x1080, an area of 1920x1053 and extents 1, 1, 30, 1, the result is
    // 1918x1022. The lower bound of 1 is there because X refuses a window of zero size.
    const int fitW = std::max(1, std::min(w, area.w - outerW)), fitH = std::max(1, std::min(h, area.h - outerH));
    if (fitW != w || fitH != h)
    {
      debug("The window of %dx%d does not fit the work area of %dx%d with its frame: it opens at %dx%d", w, h, area.w, area.h,
            fitW, fitH);
      w = fitW;
      h = fitH;
      XResizeWindow(d, x11.window, (unsigned)w, (unsigned)h);
    }
    place_window(area, w + outerW, h + outerH, ext, x, y);
  }
  XSizeHints size = {};
  size.flags = USPosition;
  size.x = x;
  size.y = y;
  if (windowed)
  {
    // Equal minimum and maximum sizes tell the window manager that the window cannot be resized.
    size.flags |= PMinSize | PMaxSize;
    size.min_width = size.max_width = w;
    size.min_height = size.max_height = h;
  }
  // Also writes WM_CLIENT_MACHINE, which a window manager needs to make sense of _NET_WM_PID set
  // below.
  XSetWMProperties(d, x11.window, nullptr, nullptr, nullptr, 0, &size, &wm, &cls);

  set_cardinal("_NET_WM_PID", (long)getpid());
  Atom normal = atom("_NET_WM_WINDOW_TYPE_NORMAL");
  set_atoms("_NET_WM_WINDOW_TYPE", XA_ATOM, &normal, 1);
  set_cardinal("_NET_WM_BYPASS_COMPOSITOR", 1);
  x11.wmPingAtom = atom("_NET_WM_PING");
  x11.wmDeleteWindowAtom = atom("WM_DELETE_WINDOW");
  // Announcing WM_DELETE_WINDOW makes a close request arrive as a message. Without it the window
  // manager may cut the connection to the X server.
  Atom protocols[2] = {x11.wmPingAtom, x11.wmDeleteWindowAtom};
  XSetWMProtocols(d, x11.window, protocols, 2);
  // The protocol version is a plain number, held in an Atom because set_atoms hands Xlib
  // long-sized items.
  Atom xdnd_version = 5;
  set_atoms("XdndAware", XA_ATOM, &xdnd_version, 1);

  x11_open_input_context();

  // A windowed start asks for the focused state only; its fixed size hints
  // keep it at the back-buffer size.
  x11.fullscreen = !windowed;
  // Written before the window is mapped, since window managers read this property at mapping; a
  // mapped window has to ask by client message. The full-screen atom stands second so that a count
  // of 1 leaves it out.
  Atom state[2] = {atom("_NET_WM_STATE_FOCUSED"), atom("_NET_WM_STATE_FULLSCREEN")};
  set_atoms("_NET_WM_STATE", XA_ATOM, state, windowed ? 1 : 2);

  XFlush(d);
  XMapRaised(d, x11.window);
  XMoveWindow(d, x11.window, x, y);
  XEvent ev;
  // Blocks until the server reports the window as mapped. Other events stay queued for the normal
  // event loop.
  XIfEvent(d, &ev, &is_map_notify, (XPointer)&x11.window);
  XFlush(d);
}

// Full screen on a primary output whose CRTC runs another size than the back
// buffer: the visible area takes the CRTC's size.
void detect_fullscreen_viewport()
{
  // XRandR is optional. Without the library or one of these entry points the viewport keeps the
  // back buffer's size.
  if (!xrandr.XRRGetScreenResources || !xrandr.XRRGetOutputPrimary || !xrandr.XRRGetOutputInfo || !xrandr.XRRGetCrtcInfo) return;
  Display *d = x11.display;
  XRRScreenResources *res = xrandr.XRRGetScreenResources(d, x11.rootWindow);
  if (!res) return;
  // The grab keeps other clients from changing the outputs between the queries. While it lasts
  // they are all stalled, so every path from here must reach XUngrabServer.
  XGrabServer(d);
  RROutput primary = xrandr.XRRGetOutputPrimary(d, x11.rootWindow);
  for (int o = 0; o < res->noutput; o++)
  {
    if (res->outputs[o] != primary) continue;
    XRROutputInfo *out = xrandr.XRRGetOutputInfo(d, res, primary);
    if (!out) continue;
    if (out->crtc && out->connection != RR_Disconnected)
      for (int m = 0; m < out->nmode; m++)
      {
        const XRRModeInfo *mode = nullptr;
        for (int k = 0; k < res->nmode; k++)
          if (res->modes[k].id == out->modes[m]) mode = &res->modes[k];
        // The CRTC is looked at only when the output offers a mode of the back buffer's size. With
        // a back buffer of 1280x720, such a mode in the list and a CRTC at 1920x1080, the viewport
        // becomes 1920x1080.
        if (!mode || (int)mode->width != scr_wd || (int)mode->height != scr_ht) continue;
        if (XRRCrtcInfo *crtc = xrandr.XRRGetCrtcInfo(d, res, out->crtc))
        {
          if ((int)crtc->width != scr_wd || (int)crtc->height != scr_ht)
          {
            viewport_wd = (int)crtc->width;
            viewport_ht = (int)crtc->height;
          }
          xrandr.XRRFreeCrtcInfo(crtc);
        }
        break;
      }
    xrandr.XRRFreeOutputInfo(out);
  }
  XUngrabServer(d);
  xrandr.XRRFreeScreenResources(res);
}

// --- 3. Unwinding ---------------------------------------------------------------------

void destroy_contexts()
{
  if (!x11.display || !pglXDestroyContext) return;
  // A context that is still current is not destroyed until it is released, so the calling thread
  // lets go of it first. Cleared pointers make a second call harmless.
  if (pglXMakeCurrent) pglXMakeCurrent(x11.display, None, nullptr);
  for (GLXContext &c : secContexts)
  {
    if (c) pglXDestroyContext(x11.display, c);
    c = nullptr;
  }
  if (mainContext) pglXDestroyContext(x11.display, mainContext);
  mainContext = nullptr;
}

void close_display()
{
  if (!x11.display) return;
  // The input context belongs to the display connection, so it goes before XCloseDisplay.
  x11_close_input_context();
  if (win32_get_main_wnd() == &x11.window) win32_set_main_wnd(nullptr);
  XCloseDisplay(x11.display); // destroys the window and the colormap with it
  // Clears the display pointer, so a second call returns at once and destroy_contexts does
  // nothing.
  x11 = X11();
  colormap = 0;
}

void restore_error_handlers()
{
  // The flag is needed because a previous handler may itself be null, which means Xlib's default.
  // Restoring without it could replace handlers that were never ours.
  if (!x11_handlers.installed) return;
  XSetErrorHandler(x11_handlers.prevErrorHandler);
  XSetIOErrorHandler(x11_handlers.prevIOErrorHandler);
  x11_handlers = X11ErrorHandlers();
}

// What a failed start-up made, in reverse: contexts, window and display,
// entry points, the secondary-context lock, XRandR, the error handlers.
bool unwind_failed_start()
{
  destroy_contexts();
  close_display();
  unlink_gl();
  close_multi_threading();
  close_xrandr();
  restore_error_handlers();
  return false;
}
} // namespace
} // namespace drv3d_gl3

using namespace drv3d_gl3;

// --- 4. Start-up ------------------------------------------------------------------------

bool d3d::init_driver()
{
  if (driverInited) return DRV3D_ERROR("Driver is already created");
  mainThreadID = mainRenderThreadID = current_thread_id();
  return true;
}

// The order is forced by GLX: the framebuffer configuration gives the visual, the visual the
// window, and the window with the context makes GL calls possible. On failure false is returned
// after unwinding. On success mainwnd receives the address of x11.window.
bool d3d::init_video(void *, void *, bool &windowed, const char *, int, void *&mainwnd, void *, void *, const char *title,
                     Driver3dInitCallback *, void *)
{
  const DataBlock &gl_blk = settings_block("openGL");
  const bool debugGL = gl_blk.getBool("debugGL", true);

  // Mesa's software path takes its vertex output from the heap on every draw and frees it at
  // the flush; with glibc's default trim threshold the freed heap top goes back to the kernel
  // and is faulted in and cleared again each frame, a third of such a frame's CPU. Setting it
  // stops glibc's own raising of both thresholds, so both go to the ceilings it would raise
  // them to (32 MiB, twice that for trimming).
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);

  x11_handlers.prevErrorHandler = XSetErrorHandler(&X11ErrorHandlers::xDisplayErrorHandler);
  x11_handlers.prevIOErrorHandler = XSetIOErrorHandler(&X11ErrorHandlers::xDisplayIOErrorHandler);
  x11_handlers.installed = true;
  x11 = X11();
  x11.display = x11_open_display();
  if (!x11.display)
  {
    ZAR_FATAL("cannot connect to X server");
    return unwind_failed_start();
  }
  Display *d = x11.display;
  x11.screen = DefaultScreen(d);
  x11.rootWindow = RootWindow(d, x11.screen);

  open_xrandr();
  if (!link_gl(nullptr)) return unwind_failed_start();

  int major = 0, minor = 0;
  pglXQueryVersion(d, &major, &minor);
  debug("X Window System: version %d.%d", major, minor);
  if (gl_version_code(major, minor) <= 0x10003)
  {
    DRV3D_ERROR("X Window System is supported starting with version 1.4!");
    return unwind_failed_start();
  }
  debug("GLX Server: vendor %s version %s", pglXQueryServerString(d, x11.screen, GLX_VENDOR),
        pglXQueryServerString(d, x11.screen, GLX_VERSION));
  debug("GLX Client: vendor %s version %s", pglXGetClientString(d, GLX_VENDOR), pglXGetClientString(d, GLX_VERSION));

  // Fallback for the size given to InitSetts. On several monitors these values usually span all of
  // them, so the first size XRandR lists is preferred. That array belongs to libXrandr and is not
  // freed here.
  int def_w = DisplayWidth(d, x11.screen), def_h = DisplayHeight(d, x11.screen);
  if (xrandr.XRRSizes && xrandr.XRRRootToScreen)
  {
    debug("XRRSizes present");
    int nsizes = 0;
    XRRScreenSize *sizes = xrandr.XRRSizes(d, xrandr.XRRRootToScreen(d, x11.rootWindow), &nsizes);
    if (sizes && nsizes > 0)
    {
      def_w = sizes[0].width;
      def_h = sizes[0].height;
      debug("screen size from xrandr %dx%d. nsizes %d", def_w, def_h, nsizes);
    }
  }

  InitSetts setts(def_w, def_h, windowed);
  max_contexts = setts.maxThreads;
  init_multi_threading();
  scr_bpp = 32;
  scr_wd = viewport_wd = setts.resolutionW;
  scr_ht = viewport_ht = setts.resolutionH;

  if (!pglXCreateContextAttribsARB) ZAR_ASSERT_FAIL("pglXCreateContextAttribsARB");
  if (!pglXCreateContextAttribsARB)
  {
    DRV3D_ERROR("error when creating of gl_context");
    return unwind_failed_start();
  }

  // Name and value pairs ended by 0. The sizes are minimums, and glXChooseFBConfig sorts deeper
  // colour first, so asking for 4 bits still tends to give 8 or more in the first entry.
  const int fb_attrs[] = {GLX_RENDER_TYPE,
                          GLX_RGBA_BIT,
                          GLX_DRAWABLE_TYPE,
                          GLX_WINDOW_BIT,
                          GLX_DOUBLEBUFFER,
                          1,
                          GLX_RED_SIZE,
                          4,
                          GLX_GREEN_SIZE,
                          4,
                          GLX_BLUE_SIZE,
                          4,
                          GLX_ALPHA_SIZE,
                          8,
                          GLX_DEPTH_SIZE,
                          24,
                          GLX_STENCIL_SIZE,
                          8,
                          0};
  int nconfigs = 0;
  GLXFBConfig *configs = pglXChooseFBConfig(d, x11.screen, fb_attrs, &nconfigs);
  if (!configs || nconfigs < 1)
  {
    if (configs) XFree(configs);
    DRV3D_ERROR("no appropriate frame buffer config found");
    return unwind_failed_start();
  }
  // The configuration is a handle, so it stays valid after the array is freed. The visual info
  // below is a separate allocation, freed on the failure path or after init_window.
  GLXFBConfig config = configs[0];
  XFree(configs);
  XVisualInfo *vi = (XVisualInfo *)pglXGetVisualFromFBConfig(d, config);
  if (!vi)
  {
    DRV3D_ERROR("no appropriate frame buffer config found");
    return unwind_failed_start();
  }

  int ctx_attrs[] = {GLX_CONTEXT_MAJOR_VERSION_ARB,
                     4,
                     GLX_CONTEXT_MINOR_VERSION_ARB,
                     1,
                     GLX_CONTEXT_FLAGS_ARB,
                     GLX_CONTEXT_FORWARD_COMPATIBLE_BIT_ARB | (debugGL ? GLX_CONTEXT_DEBUG_BIT_ARB : 0),
                     0};
  debug("Init using pglXCreateContextAttribsARB, debug is %d", (int)debugGL);
  mainContext = pglXCreateContextAttribsARB(d, config, nullptr, True, ctx_attrs);
  // XSync waits until the server has answered, so a refusal reaches the error handler before the
  // result is tested.
  XSync(d, False); // a refusal arrives as an X error
  if (!mainContext)
  {
    debug("4.1 context is not supported! Fallback to 3.3");
    // Entries 1 and 3 hold the major and minor version, so the list now asks for 3.3 and keeps its
    // flags. The secondary contexts use the same list and get the version that worked.
    ctx_attrs[1] = 3;
    ctx_attrs[3] = 3;
    mainContext = pglXCreateContextAttribsARB(d, config, nullptr, True, ctx_attrs);
    XSync(d, False);
  }
  // Secondary contexts share objects with the main one. Slots start at 1, so maxThreads of 4 makes
  // three of them and 1 makes none.
  if (mainContext)
    for (int k = 1; k < setts.maxThreads; k++)
      secContexts[k] = pglXCreateContextAttribsARB(d, config, mainContext, True, ctx_attrs); // a failed one stays empty
  if (!mainContext)
  {
    XFree(vi);
    DRV3D_ERROR("error when creating of gl_context");
    return unwind_failed_start();
  }

  init_window(vi, title, setts.windowed, scr_wd, scr_ht);
  // init_window may have shrunk scr_wd and scr_ht to the work area, so the viewport is copied
  // again. This must come before detect_fullscreen_viewport, which may set it to the CRTC's size.
  viewport_wd = scr_wd;
  viewport_ht = scr_ht;
  XFree(vi);
  mainwnd = &x11.window;

  if (!pglXMakeCurrent(d, x11.window, mainContext))
  {
    DRV3D_ERROR("Can't make GL context current");
    return unwind_failed_start();
  }
  // Comes after glXMakeCurrent because GL can be queried only with a current context.
  if (!init_info(&gl_info))
  {
    DRV3D_ERROR("init_info() failed");
    return unwind_failed_start();
  }
  debug("X direct rendering: %d", pglXIsDirect(d, mainContext));

  if (!setts.windowed) detect_fullscreen_viewport();
  if (glXSwapIntervalEXT)
  {
    vsyncEnabled = setts.vsync;
    glXSwapIntervalEXT(d, x11.window, vsyncEnabled ? 1 : 0);
  }

  make_drv_desc(drv_desc);
  DEBUG_CP();
  // Rows are taken as tightly packed. GL's default alignment of 4 would read a row of three RGB8
  // pixels, 9 bytes, as 12 and shift the rows after it.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);

  if (!init_vbuffers())
  {
    DRV3D_ERROR("can't init buffers");
    return unwind_failed_start();
  }
  init_textures();
  init_fb_shaders();

  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  d3d::setzfunc(CMPF_GREATEREQUAL);
  if (scr_bpp > 23)
    glDisable(GL_DITHER);
  else
    glEnable(GL_DITHER);
  DEBUG_CP();
  init_default_states();
  init_states();
  init_common_zbuf(setts.nonaaZbufMax, setts.aaZbufMax);
  // debug_callback is registered here, near the end, so it does not receive messages from the
  // earlier steps.
  gl_debug::init(gl_blk);

  driverInited = true;
  return true;
}

// --- 5. Release, presenting, vsync -----------------------------------------------

void d3d::release_driver()
{
  // Needs the render thread, where the context is current: GL objects can be deleted only through
  // a current context, so textures and buffers go before destroy_contexts.
  DRV3D_CHECK_RENDER_THREAD();
  unload_textures_on_shutdown();
  disableResEntryRealloc = 0;
  release_capture_buffer();
  close_vprogs();
  close_vbuffers();
  close_textures();
  gl_release_frame_fence();

  // No CRTC configuration is changed by this driver, only gamma ramps: those go back.
  restore_gammas();

  destroy_contexts();
  unlink_gl();
  close_multi_threading();
  close_display();
  close_xrandr();
  driverInited = false;
}

bool d3d::is_inited()
{
  return driverInited;
}

// Returns true only when a frame was presented. The fence is placed after the swap, so it covers
// the commands of the frame just finished.
bool d3d::update_screen(bool present)
{
  if (!present) return false;
  clear_binded_textures();
  pglXSwapBuffers(x11.display, x11.window);
  gl_fence_presented_frame();
  if (zgs_on_swap_callback) zgs_on_swap_callback();
  end_frame_textures();
  return true;
}

void d3d::window_destroyed(void *wnd)
{
  if (wnd == &x11.window && x11.display) XDestroyWindow(x11.display, x11.window);
}

bool d3d::get_vsync_enabled()
{
  return vsyncEnabled;
}

// Without the swap-control extension nothing changes and false is returned. The interval belongs
// to the window's drawable, so the window must exist.
bool d3d::enable_vsync(bool on)
{
  if (!glXSwapIntervalEXT) return false;
  vsyncEnabled = on;
  glXSwapIntervalEXT(x11.display, x11.window, on ? 1 : 0);
  return true;
}

// --- 6. GL debug output ----------------------------------------------------------

namespace
{
const char *debug_source_name(GLenum s)
{
  switch (s)
  {
    case GL_DEBUG_SOURCE_API:
      return "api";
    case GL_DEBUG_SOURCE_WINDOW_SYSTEM:
      return "window";
    case GL_DEBUG_SOURCE_SHADER_COMPILER:
      return "shader_compiler";
    case GL_DEBUG_SOURCE_THIRD_PARTY:
      return "third_party";
    case GL_DEBUG_SOURCE_APPLICATION:
      return "application";
    case GL_DEBUG_SOURCE_OTHER:
      return "other";
  }
  return "unknown";
}

const char *debug_type_name(GLenum t)
{
  switch (t)
  {
    case GL_DEBUG_TYPE_ERROR:
      return "error";
    case GL_DEBUG_TYPE_DEPRECATED_BEHAVIOR:
      return "deprecated";
    case GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR:
      return "undefined";
    case GL_DEBUG_TYPE_PORTABILITY:
      return "portability";
    case GL_DEBUG_TYPE_PERFORMANCE:
      return "perfomance";
    case GL_DEBUG_TYPE_OTHER:
      return "other";
  }
  return "unknown";
}

// APIENTRY gives the calling convention GL expects. Unless output is synchronous, the driver may
// call this from another thread and some time after the call that caused the message.
void APIENTRY debug_callback(GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei, const GLchar *message, const void *)
{
  if (id == 131139 || id == 131184) return;
  // Two ids Mesa and others repeat every frame: the first of a frame is dropped.
  if ((id == 0 || id == 131154) && zarvo_frame_no != lastDebugMsgFrame)
  {
    // Both ids share this one mark. If the last mark is frame 9, the first such message in frame
    // 10 is dropped and sets it to 10; further ones in frame 10 are logged.
    lastDebugMsgFrame = zarvo_frame_no;
    return;
  }
  // A severity outside the three cases keeps the name "unknown" and the error level.
  const char *sev = "unknown";
  int level = LOGLEVEL_ERR;
  switch (severity)
  {
    case GL_DEBUG_SEVERITY_HIGH:
      sev = "high", level = LOGLEVEL_ERR;
      break;
    case GL_DEBUG_SEVERITY_MEDIUM:
      sev = "medium", level = LOGLEVEL_WARN;
      break;
    case GL_DEBUG_SEVERITY_LOW:
      sev = "low", level = LOGLEVEL_DEBUG;
      break;
  }
  logmessage(level, "source <%s>, type = <%s>, severity = <%s>, id = %d, message =<%s>", debug_source_name(source),
             debug_type_name(type), sev, (int)id, message ? message : "");
  // The stack is useful because the flag goes with synchronous output, where the callback runs
  // inside the GL call that caused the message.
  if (dumpStackOnDebugMsg) debug_dump_stack();
}
} // namespace

void gl_debug::init(const DataBlock &blk)
{
  if (blk.getBool("debugSync", false))
  {
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    debug("opengl debug sync");
    dumpStackOnDebugMsg = true;
  }
  if (glDebugMessageCallback && blk.getBool("debugGL", false))
  {
    // Enables everything first, then silences two ids; the other way round this call would turn
    // them on again. GL accepts a list of ids only with a definite source and type and with any
    // severity, which is why the second call names both.
    glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_TRUE);
    const GLuint quiet[2] = {131185, 131204};
    glDebugMessageControl(GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_OTHER, GL_DONT_CARE, 2, quiet, GL_FALSE);
    glDebugMessageCallback(&debug_callback, nullptr);
  }
}

// --- 7. Device-reset helpers ----------------------------------------------------

namespace
{
IDrv3DResetCB *reset_cb = nullptr;
}
IDrv3DDeviceLostCB *ext_drv3d_device_lost_handler = nullptr;

void d3derr_in_device_reset(const char *msg)
{
  logerr("%s:\n%s (device reset)", msg, d3d::get_last_error());
}

bool zarvo_d3d_force_driver_reset = false;

// No loss is ever reported here, so callers never enter a reset through this function. can_reset
// may be null.
bool d3d::device_lost(bool *can_reset)
{
  if (can_reset) *can_reset = false;
  return false;
}

// Background texture loading is stopped before the callback runs, so the callback can release
// resources without loads still going on.
void before_reset_3d_device(bool full_reset)
{
  if (texmgr_internal::stop_bkg_tex_loading) texmgr_internal::stop_bkg_tex_loading(true);
  if (reset_cb) reset_cb->beforeReset(full_reset);
}

void after_reset_3d_device(bool full_reset)
{
  // The callback comes first, so its resources are back before the redraw requested below.
  if (reset_cb) reset_cb->afterReset(full_reset);
  workcycle_internal::redraw_requested = true;
}

void change_video_mode_request(bool &requested)
{
  requested = false;
}

// Holds one callback, without ownership: a new one replaces the old, and null removes it. The
// object must outlive its registration.
void set_3d_device_reset_callback(IDrv3DResetCB *cb)
{
  reset_cb = cb;
}

void set_3d_device_lost_callback(IDrv3DDeviceLostCB *cb)
{
  ext_drv3d_device_lost_handler = cb;
}
