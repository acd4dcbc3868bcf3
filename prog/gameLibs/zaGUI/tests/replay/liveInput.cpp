// zagui_replay's live window and input drivers.
#include "liveInput.h"

#include <humanInput/keyboardDrv.h>
#include <humanInput/mouseDrv.h>
#include <osApiWrappers/process.h>
#include <osApiWrappers/x11Window.h>
#include <startup/globals.h>
#include <startup/inpDevDrv.h>

#include <X11/Xlib.h> // last: its macros clash with the engine's names

using namespace workcycle_internal;

namespace liveinput
{
namespace
{
using namespace HumanInput;

// One object serves as client of both devices and passes their events to the sink. Mouse events
// take their position from the device's raw state, not from the event's arguments.
struct Clients final : IGenMouseClient, IGenKeyboardClient
{
  Sink *sink = nullptr;
  IGenMouse *mouse = nullptr;

  int x() const { return mouse ? (int)mouse->getRawState().x : 0; }
  int y() const { return mouse ? (int)mouse->getRawState().y : 0; }

  void attached(IGenMouse *m) override { mouse = m; }
  void detached(IGenMouse *m) override
  {
    // The check keeps the current mouse when a different one is detached.
    if (mouse == m) mouse = nullptr;
  }
  void gmcMouseMove(IGenMouse *, float, float) override { sink->move(x(), y()); }
  void gmcMouseButtonDown(IGenMouse *, int btn) override { sink->button(btn, true, x(), y()); }
  void gmcMouseButtonUp(IGenMouse *, int btn) override { sink->button(btn, false, x(), y()); }
  // Integer division: a scroll of 250 gives 2, and less than 100 gives 0.
  void gmcMouseWheel(IGenMouse *, int scroll) override { sink->wheel(scroll / 100, x(), y()); }

  void attached(IGenKeyboard *) override {}
  void detached(IGenKeyboard *) override {}
  void gkcButtonDown(IGenKeyboard *, int key, bool, wchar_t wc) override { sink->key(key, true, wc); }
  void gkcButtonUp(IGenKeyboard *, int key) override { sink->key(key, false, 0); }
  void gkcMagicCtrlAltEnd() override {}
  void gkcMagicCtrlAltF() override {}
} clients;

IGenMouseClassDrv *mouse_drv = nullptr;
IGenKeyboardClassDrv *kbd_drv = nullptr;
} // namespace

bool open(const char *title, int width, int height, Sink *sink)
{
  if (!x11_open_main_window(title, width, height)) return false;
  Display *d = get_root_display();
  Window w = *(Window *)win32_get_main_wnd();
  // Waits until the server has handled the window's requests, because setting the focus to a
  // window that is not yet viewable is an X error.
  XSync(d, False);
  XSetInputFocus(d, w, RevertToParent, CurrentTime);
  XSync(d, False);
  idle_loop();
  window_initing = false;
  application_active = zgs_app_active = true;
  // Set before the drivers get their client, since the handlers use the sink without a null check.
  clients.sink = sink;
  mouse_drv = createWinMouseClassDriver();
  kbd_drv = createWinKeyboardClassDriver();
  if (!mouse_drv || !kbd_drv)
  {
    // One driver may exist without the other; close() destroys whichever was made.
    close();
    return false;
  }
  if (IGenMouse *m = mouse_drv->getDevice(0)) clients.mouse = m;
  mouse_drv->useDefClient(&clients);
  kbd_drv->useDefClient(&clients);
  return true;
}

void pump()
{
  // The round trip brings in events the server has already sent, so this idle_loop can handle
  // them.
  XSync(get_root_display(), False);
  idle_loop();
}

void close()
{
  // The null checks let this run on a partly opened state. The drivers go before the window does.
  if (mouse_drv) mouse_drv->destroy();
  if (kbd_drv) kbd_drv->destroy();
  mouse_drv = nullptr;
  kbd_drv = nullptr;
  // Cleared so that the engine's globals do not keep pointing at destroyed drivers.
  global_cls_drv_mouse = nullptr;
  global_cls_drv_kbd = nullptr;
  clients.mouse = nullptr;
  x11_close_main_window();
}
} // namespace liveinput
