// The text clipboard. Our own text lives in the root window's CUT_BUFFER0 and
// the main window owns CLIPBOARD and PRIMARY, answering others from the event
// pump; another owner's text is converted into "ZAR_SEL_PROP" of the main window.
#include <osApiWrappers/clipboard.h>
#include <osApiWrappers/x11Window.h>

#include <osApiWrappers/interlocked.h>
#include <osApiWrappers/process.h>
#include <kernel/refTime.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <string.h>

namespace
{
volatile int selection_ready = 0;

enum
{
  CONVERSION_WAIT_MS = 1000,
};

Window main_window()
{
  Window *w = (Window *)win32_get_main_wnd();
  return w ? *w : 0;
}
} // namespace

void clipboard_private::set_selection_ready()
{
  interlocked_release_store(selection_ready, 1);
}

bool clipboard::set_clipboard_utf8_text(const char *text)
{
  Display *d = workcycle_internal::get_root_display();
  Window w = main_window();
  if (!d || !w) return true;
  Atom clip = XInternAtom(d, "CLIPBOARD", False);
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  const char *t = text ? text : "";
  XChangeProperty(d, DefaultRootWindow(d), XA_CUT_BUFFER0, utf8, 8, PropModeReplace, (const unsigned char *)t, (int)strlen(t));
  if (XGetSelectionOwner(d, clip) != w) XSetSelectionOwner(d, clip, w, CurrentTime);
  if (XGetSelectionOwner(d, XA_PRIMARY) != w) XSetSelectionOwner(d, XA_PRIMARY, w, CurrentTime);
  XFlush(d);
  return true;
}

bool clipboard::get_clipboard_utf8_text(char *buf, int size)
{
  Display *d = workcycle_internal::get_root_display();
  Window w = main_window();
  if (!d || !w || !buf || size <= 0) return false;
  Atom clip = XInternAtom(d, "CLIPBOARD", False);
  if (clip == None) return false;
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Window owner = XGetSelectionOwner(d, clip);

  Window src = DefaultRootWindow(d);
  Atom prop = XA_CUT_BUFFER0;
  bool via_selection = owner != None && owner != w;
  if (via_selection)
  {
    prop = XInternAtom(d, "ZAR_SEL_PROP", False);
    src = w;
    interlocked_release_store(selection_ready, 0);
    XConvertSelection(d, clip, utf8, prop, w, CurrentTime);
    XFlush(d);
    int t0 = get_time_msec();
    while (!interlocked_acquire_load(selection_ready))
    {
      workcycle_internal::idle_loop();
      if (interlocked_acquire_load(selection_ready)) break;
      // The owner stays the owner: a silent one costs this read, not the content.
      if (get_time_msec() - t0 > CONVERSION_WAIT_MS) return false;
      sleep_msec(1);
    }
  }

  Atom type = None;
  int format = 0;
  unsigned long count = 0, left = 0;
  unsigned char *data = nullptr;
  bool ok = false;
  if (XGetWindowProperty(d, src, prop, 0, 0x1FFFFFFF, False, AnyPropertyType, &type, &format, &count, &left, &data) == Success &&
      type == utf8)
  {
    size_t n = count < (unsigned long)(size - 1) ? count : (size_t)(size - 1);
    memcpy(buf, data, n);
    buf[n] = 0;
    ok = true;
  }
  if (data) XFree(data);
  if (via_selection) XDeleteProperty(d, w, prop);
  XFlush(d);
  return ok;
}

bool clipboard::get_clipboard_ansi_text(char *, int)
{
  return false;
}
bool clipboard::set_clipboard_ansi_text(const char *)
{
  return false;
}
bool clipboard::set_clipboard_bmp_image(const void *, int, int, int)
{
  return false;
}
