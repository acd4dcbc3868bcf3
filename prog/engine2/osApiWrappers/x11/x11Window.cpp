// The display connection, the main window and its event pump. Key, pointer,
// focus and map events go to the window-procedure components; selection
// requests are answered from the root window's CUT_BUFFER0.
#include <osApiWrappers/clipboard.h>
#include <osApiWrappers/x11Window.h>

#include <kernel/fatal.h>
#include <kernel/log.h>
#include <osApiWrappers/process.h>
#include <osApiWrappers/wndProc.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{
Display *display = nullptr;
Window main_window = 0;
Atom wm_delete = 0;

void answer_selection_request(const XSelectionRequestEvent &req)
{
  Atom targets = XInternAtom(display, "TARGETS", False);
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  XSelectionEvent ev = {};
  ev.type = SelectionNotify;
  ev.display = req.display;
  ev.requestor = req.requestor;
  ev.selection = req.selection;
  ev.target = req.target;
  ev.time = req.time;
  ev.property = req.property != None ? req.property : req.target; // obsolete clients name no property
  if (req.target == targets)
  {
    Atom list[2] = {targets, utf8};
    XChangeProperty(display, req.requestor, ev.property, XA_ATOM, 32, PropModeReplace, (unsigned char *)list, 2);
  }
  else
  {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char *data = nullptr;
    bool stored = false;
    if (XGetWindowProperty(display, DefaultRootWindow(display), XA_CUT_BUFFER0, 0, 0x1FFFFFFF, False, AnyPropertyType, &type,
                           &format, &count, &left, &data) == Success &&
        type == req.target)
    {
      XChangeProperty(display, req.requestor, ev.property, type, format, PropModeReplace, data, (int)count);
      stored = true;
    }
    if (data) XFree(data);
    // A refusal names no property, so the requestor does not read a stale one.
    if (!stored) ev.property = None;
  }
  XSendEvent(display, req.requestor, False, 0, (XEvent *)&ev);
  XSync(display, False);
}
} // namespace

namespace workcycle_internal
{
Display *get_root_display()
{
  return display;
}

void idle_loop()
{
  if (!display) return;
  while (XPending(display))
  {
    XEvent ev;
    XNextEvent(display, &ev);
    switch (ev.type)
    {
      case KeyPress:
      case KeyRelease:
      case ButtonPress:
      case ButtonRelease:
      case MotionNotify:
      case FocusIn:
      case FocusOut:
      case MapNotify:
      case UnmapNotify:
      {
        intptr_t result = 0;
        perform_wnd_proc_components(&main_window, (unsigned)ev.type, 0, (intptr_t)&ev, result);
        break;
      }
      case ClientMessage:
        if ((Atom)ev.xclient.data.l[0] == wm_delete)
        {
          debug("main window close signal received!");
          x11_close_main_window();
          quit_game(0, false);
        }
        break;
      case SelectionNotify:
        clipboard_private::set_selection_ready();
        break;
      case SelectionRequest:
        answer_selection_request(ev.xselectionrequest);
        break;
      default:
        break;
    }
  }
}
} // namespace workcycle_internal

bool x11_open_main_window(const char *title, int width, int height)
{
  if (display) return true;
  display = XOpenDisplay(nullptr);
  if (!display) return false;
  int scr = DefaultScreen(display);
  main_window = XCreateSimpleWindow(display, RootWindow(display, scr), 0, 0, (unsigned)width, (unsigned)height, 0,
                                    BlackPixel(display, scr), BlackPixel(display, scr));
  XSelectInput(display, main_window,
               KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | FocusChangeMask |
                   StructureNotifyMask | PropertyChangeMask);
  wm_delete = XInternAtom(display, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(display, main_window, &wm_delete, 1);
  if (title) XStoreName(display, main_window, title);
  XMapWindow(display, main_window);
  XFlush(display);
  win32_set_main_wnd(&main_window);
  return true;
}

void x11_close_main_window()
{
  if (!display) return;
  win32_set_main_wnd(nullptr);
  XDestroyWindow(display, main_window);
  XCloseDisplay(display);
  display = nullptr;
  main_window = 0;
}
