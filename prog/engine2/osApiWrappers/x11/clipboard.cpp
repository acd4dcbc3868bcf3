// The text clipboard. Our own text is a copy in process memory while the main
// window owns CLIPBOARD or PRIMARY; the event loop answers other clients from
// it and tells us when a selection is taken from us. Another owner's text is
// converted into "ZAR_SEL_PROP" of the main window.
#include <osApiWrappers/clipboard.h>
#include <osApiWrappers/x11Window.h>

#include <osApiWrappers/aux_/x11State.h>

#include <kernel/refTime.h>
#include <memory/memAlloc.h>
#include <osApiWrappers/interlocked.h>
#include <osApiWrappers/process.h>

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

// The text we serve, and which of the two selections are still ours.
struct OwnedText
{
  char *text = nullptr;
  int len = 0;
  bool clipboard = false, primary = false;

  void set(const char *t)
  {
    release();
    len = (int)strlen(t);
    text = (char *)strmem->alloc(len + 1);
    memcpy(text, t, len + 1);
  }
  void release()
  {
    if (text) strmem->free(text);
    text = nullptr;
    len = 0;
    clipboard = primary = false;
  }
  ~OwnedText() { release(); }
};
OwnedText owned;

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

const char *clipboard_private::owned_utf8_text(unsigned long selection, int &len)
{
  Display *d = x11.display;
  bool ours =
      d && ((selection == XA_PRIMARY && owned.primary) || (selection == XInternAtom(d, "CLIPBOARD", False) && owned.clipboard));
  len = ours ? owned.len : 0;
  return ours ? owned.text : nullptr;
}

void clipboard_private::selection_lost(unsigned long selection)
{
  if (!x11.display) return;
  if (selection == XA_PRIMARY) owned.primary = false;
  if (selection == XInternAtom(x11.display, "CLIPBOARD", False)) owned.clipboard = false;
  if (!owned.primary && !owned.clipboard) owned.release();
}

void clipboard_private::release_owned_text()
{
  owned.release();
}

bool clipboard::set_clipboard_utf8_text(const char *text)
{
  Display *d = workcycle_internal::get_root_display();
  Window w = main_window();
  if (!d || !w) return true;
  Atom clip = XInternAtom(d, "CLIPBOARD", False);
  owned.set(text ? text : "");
  XSetSelectionOwner(d, clip, w, CurrentTime);
  XSetSelectionOwner(d, XA_PRIMARY, w, CurrentTime);
  owned.clipboard = XGetSelectionOwner(d, clip) == w;
  owned.primary = XGetSelectionOwner(d, XA_PRIMARY) == w;
  if (!owned.clipboard && !owned.primary) owned.release();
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

  if (owner == w)
  {
    int len = 0;
    const char *text = clipboard_private::owned_utf8_text(clip, len);
    if (!text) return false;
    int n = len < size - 1 ? len : size - 1;
    memcpy(buf, text, n);
    buf[n] = 0;
    return true;
  }

  // No owner: what an older client may have left in the root's cut buffer.
  Window src = DefaultRootWindow(d);
  Atom prop = XA_CUT_BUFFER0;
  bool via_selection = owner != None;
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
