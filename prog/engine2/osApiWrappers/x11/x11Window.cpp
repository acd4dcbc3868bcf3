// The X11 event loop of the main window, its title, and a plain main window
// for programs without the 3D driver (which opens its own on the same state).
//
// The loop turns X events into the engine's window messages (startup/mainWndProc.h),
// answers other clients' requests for the clipboard text we own, notices the
// answers to our own requests, answers the window manager's pings and ends the
// program when the window is closed. It keeps no state between calls.
#include <osApiWrappers/x11Window.h>

#include <osApiWrappers/aux_/x11State.h>
#include <osApiWrappers/clipboard.h>

#include <generic/zar_tab.h>
#include <kernel/fatal.h>
#include <kernel/log.h>
#include <memory/frameMem.h>
#include <osApiWrappers/process.h>
#include <startup/globals.h>
#include <startup/mainWndProc.h>
#include <util/unicodeConv.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string.h>

using namespace workcycle_internal;

namespace
{
void send(unsigned msg, uintptr_t w, intptr_t l = 0)
{
  main_window_proc(&x11.window, msg, w, l);
}

// Button index of an X button: 1 left 0, 3 right 1, 2 middle 2, the
// horizontal wheel 6 and 7 as 0, then 8 on as 3 on.
uintptr_t button_index(unsigned b)
{
  switch (b)
  {
    case 1:
      return 0;
    case 3:
      return 1;
    case 2:
      return 2;
    case 6:
    case 7:
      return 0;
  }
  return b > 7 ? b - 5 : 0;
}

// The first character (a whole code point: keyboards send wchar_t, 32 bits
// here, so characters above U+FFFF are not cut to a surrogate) of the text a
// key press produced, 0 for none. An input method may commit more than the
// first buffer holds: then the lookup is repeated with the size it asked for.
intptr_t key_text_char(XKeyEvent &ev)
{
  char small[32];
  char *buf = small;
  Tab<char> big(framemem_ptr());
  KeySym sym = 0;
  int len;
  if (x11.inputContext)
  {
    Status status = 0;
    len = x11_utf8_lookup(x11.inputContext, &ev, buf, sizeof(small), &sym, &status);
    if (status == XBufferOverflow && len > 0)
    {
      big.resize(len + 1);
      buf = big.data();
      len = x11_utf8_lookup(x11.inputContext, &ev, buf, len + 1, &sym, &status);
    }
    if (status != XLookupChars && status != XLookupBoth) len = 0;
  }
  else // no input method: Latin-1 text, which is Unicode byte for character
  {
    len = XLookupString(&ev, small, sizeof(small), &sym, nullptr);
    return len > 0 ? (intptr_t)(unsigned char)small[0] : 0;
  }
  if (len <= 0) return 0;
  // An ASCII first byte is the first character whatever follows.
  if ((unsigned char)buf[0] < 0x80) return (intptr_t)buf[0];
  const uint8_t *from = (const uint8_t *)buf;
  uint32_t c = 0, *to = &c;
  // One character out; ill-formed text reads as U+FFFD.
  const ConversionResult r = cvt_UTF8toUTF32(&from, from + len, &to, to + 1, lenientConversion);
  return to != &c && (r == conversionOK || r == targetExhausted) ? (intptr_t)c : 0;
}

bool focus_change_counts(const XFocusChangeEvent &ev)
{
  return ev.mode != NotifyGrab && ev.mode != NotifyUngrab && ev.detail != NotifyInferior;
}

void close_window_and_quit()
{
  debug("main window close signal received!");
  win32_set_main_wnd(nullptr);
  XDestroyWindow(x11.display, x11.window);
  quit_game(0, false);
}

// Serves the UTF-8 text we own; anything we cannot serve gets a refusal
// (property None), so the requestor never waits for an answer that does not come.
void answer_selection_request(const XSelectionRequestEvent &req)
{
  Display *d = x11.display;
  XSelectionEvent reply = {};
  reply.type = SelectionNotify;
  reply.display = d;
  reply.requestor = req.requestor;
  reply.selection = req.selection;
  reply.target = req.target;
  reply.time = req.time;
  reply.property = None;
  Atom targets = XInternAtom(d, "TARGETS", False);
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  // A requestor that names no property is an obsolete client: use the target's name.
  Atom prop = req.property != None ? req.property : req.target;
  if (req.target == targets)
  {
    Atom list[2] = {targets, utf8};
    XChangeProperty(d, req.requestor, prop, XA_ATOM, 32, PropModeReplace, (unsigned char *)list, 2);
    reply.property = prop;
  }
  else if (req.target == utf8)
  {
    int len = 0;
    if (const char *text = clipboard_private::owned_utf8_text((unsigned long)req.selection, len))
    {
      XChangeProperty(d, req.requestor, prop, utf8, 8, PropModeReplace, (const unsigned char *)text, len);
      reply.property = prop;
    }
  }
  XSendEvent(d, req.requestor, False, 0, (XEvent *)&reply);
  XSync(d, False);
}

void handle(XEvent &ev)
{
  switch (ev.type)
  {
    case KeyPress:
      send(WM_KEY_DOWN, ev.xkey.keycode, key_text_char(ev.xkey));
      break;
    case KeyRelease:
      send(WM_KEY_UP, ev.xkey.keycode);
      break;
    case ButtonPress:
      if (ev.xbutton.button == 4 || ev.xbutton.button == 5)
        send(WM_WHEEL, ev.xbutton.button == 4 ? 100 : (uintptr_t)-100);
      else
        send(WM_BUTTON_DOWN, button_index(ev.xbutton.button));
      break;
    case ButtonRelease:
      // A wheel notch is whole at its press; a release sent as button 0
      // would end a drag of the left button.
      if (ev.xbutton.button != 4 && ev.xbutton.button != 5) send(WM_BUTTON_UP, button_index(ev.xbutton.button));
      break;
    case ConfigureNotify:
      redraw_requested = true;
      send(WM_GEOMETRY, 0);
      break;
    case Expose:
    case MapNotify:
      // Without a compositor the server keeps nothing of a covered window.
      redraw_requested = true;
      break;
    case MotionNotify:
    case LeaveNotify:
      if (application_active) send(WM_MOUSE_MOVE, 0);
      break;
    case FocusIn:
      if (!focus_change_counts(ev.xfocus)) break;
      if (x11.inputContext) XSetICFocus(x11.inputContext);
      redraw_requested = true;
      send(WM_ACTIVATE, 1);
      break;
    case FocusOut:
      if (!focus_change_counts(ev.xfocus)) break;
      if (x11.inputContext) XUnsetICFocus(x11.inputContext);
      if (x11.fullscreen) XIconifyWindow(x11.display, x11.window, x11.screen);
      redraw_requested = true;
      send(WM_ACTIVATE, 0);
      break;
    case KeymapNotify:
    case MappingNotify:
      XRefreshKeyboardMapping(&ev.xmapping);
      break;
    case DestroyNotify:
      close_window_and_quit();
      break;
    case ClientMessage:
      if ((Atom)ev.xclient.data.l[0] == x11.wmDeleteWindowAtom)
      {
        if (zarvo_gui_manager && !zarvo_gui_manager->canCloseNow()) break;
        close_window_and_quit();
      }
      else if ((Atom)ev.xclient.data.l[0] == x11.wmPingAtom)
      {
        ev.xclient.window = x11.rootWindow;
        XSendEvent(x11.display, x11.rootWindow, False, SubstructureNotifyMask | SubstructureRedirectMask, &ev);
      }
      break;
    case SelectionRequest:
      answer_selection_request(ev.xselectionrequest);
      break;
    case SelectionClear:
      clipboard_private::selection_lost((unsigned long)ev.xselectionclear.selection);
      break;
    case SelectionNotify:
      clipboard_private::set_selection_ready();
      break;
    default:
      break;
  }
}
} // namespace

namespace workcycle_internal
{
Display *get_root_display()
{
  return x11.display;
}

void idle_loop()
{
  if (!x11.display) return;
  // Events already read come first; XPending (a flush and a socket read)
  // only when the queue is empty.
  while (XQLength(x11.display) > 0 || XPending(x11.display))
  {
    XEvent ev;
    XNextEvent(x11.display, &ev);
    handle(ev);
  }
}

void set_title(const char *title, bool utf8)
{
  if (!x11.display || !x11.window) return;
  if (utf8)
    XChangeProperty(x11.display, x11.window, XInternAtom(x11.display, "_NET_WM_NAME", False),
                    XInternAtom(x11.display, "UTF8_STRING", False), 8, PropModeReplace, (const unsigned char *)title,
                    (int)strlen(title));
  else
    XStoreName(x11.display, x11.window, title);
}
} // namespace workcycle_internal

bool x11_open_main_window(const char *title, int width, int height)
{
  if (x11.display) return true;
  Display *d = x11_open_display();
  if (!d) return false;
  x11.display = d;
  x11.screen = DefaultScreen(d);
  x11.rootWindow = RootWindow(d, x11.screen);
  x11.fullscreen = false;
  x11.window = XCreateSimpleWindow(d, x11.rootWindow, 0, 0, (unsigned)width, (unsigned)height, 0, BlackPixel(d, x11.screen),
                                   BlackPixel(d, x11.screen));
  XSelectInput(d, x11.window,
               KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | LeaveWindowMask | PointerMotionMask |
                   KeymapStateMask | StructureNotifyMask | FocusChangeMask);
  x11.wmDeleteWindowAtom = XInternAtom(d, "WM_DELETE_WINDOW", False);
  x11.wmPingAtom = XInternAtom(d, "_NET_WM_PING", False);
  Atom protocols[2] = {x11.wmPingAtom, x11.wmDeleteWindowAtom};
  XSetWMProtocols(d, x11.window, protocols, 2);
  if (title) XStoreName(d, x11.window, title);
  x11_open_input_context();
  XMapWindow(d, x11.window);
  XFlush(d);
  win32_set_main_wnd(&x11.window);
  return true;
}

void x11_close_main_window()
{
  if (!x11.display) return;
  win32_set_main_wnd(nullptr);
  clipboard_private::release_owned_text();
  x11_close_input_context();
  XDestroyWindow(x11.display, x11.window);
  XCloseDisplay(x11.display);
  x11.display = nullptr;
  x11.window = 0;
}
