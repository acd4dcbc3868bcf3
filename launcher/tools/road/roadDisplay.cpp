#include "roadDisplay.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string.h>
#include <unistd.h>

namespace
{
// A window that goes away between two calls is no error of the road's.
int ignore_x_errors(Display *, XErrorEvent *)
{
  return 0;
}

Display *as_display(void *p)
{
  return static_cast<Display *>(p);
}

// The process that says it owns the window (_NET_WM_PID), or 0.
long window_pid(Display *dpy, Window w)
{
  Atom type = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char *data = nullptr;
  long pid = 0;
  if (XGetWindowProperty(dpy, w, XInternAtom(dpy, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type, &format, &n, &after,
                         &data) == Success &&
      type == XA_CARDINAL && format == 32 && n == 1)
    pid = *(long *)data;
  if (data) XFree(data);
  return pid;
}

// The window's caption: its UTF-8 "_NET_WM_NAME" when it has one (a program
// in UTF-8 mode sets only that), else its WM_NAME.
bool caption_of(Display *dpy, Window w, std::string &out)
{
  Atom type = 0;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char *data = nullptr;
  const Atom net = XInternAtom(dpy, "_NET_WM_NAME", False), utf8 = XInternAtom(dpy, "UTF8_STRING", False);
  if (XGetWindowProperty(dpy, w, net, 0, 1024, False, utf8, &type, &format, &n, &after, &data) == Success && data)
  {
    const bool ok = type == utf8 && format == 8;
    if (ok) out.assign(reinterpret_cast<const char *>(data), n);
    XFree(data);
    if (ok) return true;
  }
  char *name = nullptr;
  if (!XFetchName(dpy, w, &name) || !name) return false;
  out = name;
  XFree(name);
  return true;
}

Window find_in(Display *dpy, Window w, const std::string &caption, long pid, int depth)
{
  std::string name;
  if (caption_of(dpy, w, name) && name == caption)
  {
    const bool match = pid <= 0 || window_pid(dpy, w) == pid;
    XWindowAttributes a;
    if (match && XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable) return w;
  }
  if (depth == 0) return 0;
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  Window found = 0;
  if (XQueryTree(dpy, w, &root, &parent, &children, &n))
    for (unsigned i = 0; i < n && !found; i++) found = find_in(dpy, children[i], caption, pid, depth - 1);
  if (children) XFree(children);
  return found;
}

// A channel of the pixel by its mask, scaled to 8 bits.
uint8_t channel(unsigned long pixel, unsigned long mask)
{
  if (!mask) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) shift++;
  const unsigned long max = mask >> shift;
  return uint8_t(((pixel & mask) >> shift) * 255 / max);
}
} // namespace

RoadDisplay::~RoadDisplay()
{
  close();
}

void RoadDisplay::close()
{
  if (dpy) XCloseDisplay(as_display(dpy));
  dpy = nullptr;
}

bool RoadDisplay::open(const std::string &name)
{
  close();
  XSetErrorHandler(&ignore_x_errors);
  dpy = XOpenDisplay(name.c_str());
  return dpy != nullptr;
}

unsigned long RoadDisplay::find(const std::string &caption, long pid)
{
  Display *d = as_display(dpy);
  return d ? find_in(d, DefaultRootWindow(d), caption, pid, 2) : 0;
}

bool RoadDisplay::grab(unsigned long window, Shot &shot, std::string &why)
{
  Display *d = as_display(dpy);
  XWindowAttributes a;
  if (!d || !XGetWindowAttributes(d, window, &a) || a.map_state != IsViewable)
  {
    why = "the launcher's window is not shown";
    return false;
  }
  // A window another one covers reads back the other's pixels (two roads on
  // one display): it is raised first, as a pager would, and given the time
  // of a frame or two to draw itself again.
  XEvent ev = {};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = window;
  ev.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = 2;
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  XRaiseWindow(d, window);
  XSync(d, False);
  usleep(100000);
  XImage *img = XGetImage(d, window, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
  if (!img)
  {
    why = "XGetImage of the launcher's window failed";
    return false;
  }
  shot.width = a.width;
  shot.height = a.height;
  shot.rgb.resize(size_t(a.width) * size_t(a.height) * 3);
  uint8_t *p = shot.rgb.data();
  for (int y = 0; y < a.height; y++)
    for (int x = 0; x < a.width; x++)
    {
      const unsigned long px = XGetPixel(img, x, y);
      *p++ = channel(px, img->red_mask);
      *p++ = channel(px, img->green_mask);
      *p++ = channel(px, img->blue_mask);
    }
  XDestroyImage(img);
  return true;
}

bool RoadDisplay::requestClose(unsigned long window)
{
  Display *d = as_display(dpy);
  if (!d || !window) return false;
  XEvent e;
  memset(&e, 0, sizeof(e));
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  const bool sent = XSendEvent(d, window, False, NoEventMask, &e) != 0;
  XSync(d, False);
  return sent;
}
