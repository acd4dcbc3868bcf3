// The keyboard devices. Key messages come through the main window procedure
// from the driver's connection; the device's own connection serves only the
// keyboard-state queries (active group, lock indicators), and the layout list
// comes from libxkbfile's reading of the root window's rules property.
#include "keyboardDevice.h"

#include "keyTables.h"

#include <kernel/log.h>
#include <osApiWrappers/dll.h>
#include <startup/mainWndProc.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XKBrules.h>

#include <stdlib.h>
#include <string.h>

using namespace HumanInput;

namespace
{
// Translates window messages into key events and reports layout and lock changes to the client.
// process maps keycodes through the shared tables, so init_unix_key_tables must have run first.
// When tracking is on, a key release or a window activation also queries the X server, and the
// client hears only of differences from the remembered code and lock word. Enabling tracking
// reports the current values at once.
typedef Bool (*GetNamesPropFn)(Display *, char **, XkbRF_VarDefsPtr);

const char *const default_xkbfile_names[] = {"libxkbfile.so", "libxkbfile.so.1", nullptr};
// The two letters of the current layout.
char layout_code[3] = "";

// Control characters become 0, meaning no character: 13 (Enter) gives 0, while 65 gives 'A'.
wchar_t printable(intptr_t c)
{
  return c < 32 || c == 127 ? 0 : (wchar_t)c;
}
} // namespace

const char *const *HumanInput::xkbfile_lib_names = default_xkbfile_names;

// Skips one comma per group, then copies up to two characters before the next comma. For "us,,de",
// group 1 is an empty code with a true result; group 3 is false, with the code emptied as well.
bool HumanInput::layout_code_of_group(const char *list, int group, char code[3])
{
  const char *cur = list;
  for (int g = group; g > 0 && cur; g--)
    if ((cur = strchr(cur, ',')) != nullptr) cur++;
  code[0] = 0;
  if (!cur) return false;
  const size_t len = strcspn(cur, ",");
  memcpy(code, cur, len < 2 ? len : 2);
  code[len < 2 ? len : 2] = 0;
  return true;
}

// --- GenericKeyboardDevice ------------------------------------------------------------

GenericKeyboardDevice::~GenericKeyboardDevice()
{
  // The derived part is already destroyed here, so the client must not call back into functions
  // that only the derived class implements.
  if (client) client->detached(this);
}

void GenericKeyboardDevice::setClient(IGenKeyboardClient *cli)
{
  set_device_client(this, client, cli);
}

// Clears this device's state and the global copy together, so that they don't disagree. The client
// gets no key-up for keys that were held.
void GenericKeyboardDevice::resetKeys()
{
  memset(state.bitMask, 0, sizeof(state.bitMask));
  state.shifts = 0;
  raw_state_kbd = KeyboardRawState();
}

// --- WinKeyboardDevice -------------------------------------------------------------------

WinKeyboardDevice::WinKeyboardDevice()
{
  add_wnd_proc_component(this);
  __log_set_ctx("kbd_device_win", 39, LOGLEVEL_DEBUG);
  debug("init start");
  display = XOpenDisplay(nullptr);
  if (!display)
    debug("Can't open display. Layout/locks handlers disabled");
  else
  {
    for (const char *const *name = xkbfile_lib_names; *name && !xkbfileLib; name++) xkbfileLib = os_dll_load(*name);
    if (!xkbfileLib)
      debug("Library libxkbfile.so not found. Layout/locks handlers disabled");
    else
    {
      // A library without this function is dropped, so a non-null getNamesProp implies an open
      // display and library; updateLayout relies on that and checks nothing else. The display
      // stays open, so lock tracking still works.
      getNamesProp = os_dll_get_symbol(xkbfileLib, "XkbRF_GetNamesProp");
      if (!getNamesProp)
      {
        debug("Function XkbRF_GetNamesProp not found. Layout/locks handlers disabled");
        os_dll_close(xkbfileLib);
        xkbfileLib = nullptr;
      }
    }
  }
  zgs_inpdev_rawinput_kbd_inited = true;
  __log_set_ctx("kbd_device_win", 99, LOGLEVEL_DEBUG);
  debug("init done");
}

WinKeyboardDevice::~WinKeyboardDevice()
{
  // The pointers are cleared while the component is still registered; updateLayout and checkLocks
  // do nothing once they are null.
  if (display) XCloseDisplay(display);
  if (xkbfileLib) os_dll_close(xkbfileLib);
  display = nullptr;
  xkbfileLib = nullptr;
  getNamesProp = nullptr;
  del_wnd_proc_component(this);
}

void WinKeyboardDevice::enableLayoutChangeTracking(bool enable)
{
  layoutChangeTracking = enable;
  if (enable && getNamesProp) updateLayout(true);
}

// Reports the lock word even when it is unchanged, so the client starts from a known value;
// checkLocks later reports only changes.
void WinKeyboardDevice::enableLocksChangeTracking(bool enable)
{
  locksChangeTracking = enable;
  if (!enable || !display) return;
  unsigned st = 0;
  XkbGetIndicatorState(display, XkbUseCoreKbd, &st);
  locks = st;
  if (client) client->gkcLocksChanged(this, locks);
}

void WinKeyboardDevice::notifyLayout()
{
  if (client) client->gkcLayoutChanged(this, layout);
}

void WinKeyboardDevice::updateLayout(bool force)
{
  if (!getNamesProp) return;
  char *rules = nullptr;
  // Zeroed so that, if the property can't be read, the layout is null and the frees at the end do
  // nothing.
  XkbRF_VarDefsRec defs = {};
  ((GetNamesPropFn)getNamesProp)(display, &rules, &defs);
  if (defs.layout)
  {
    XkbStateRec xkb = {};
    // The active group is the index into the comma-separated layout list.
    XkbGetState(display, XkbUseCoreKbd, &xkb);
    char code[3];
    if (layout_code_of_group(defs.layout, xkb.group, code))
    {
      const bool changed = strcmp(code, layout_code) != 0;
      if (changed) memcpy(layout_code, code, sizeof(layout_code));
      // The code is kept across devices: a new device takes it even when it
      // did not change, or a forced report would name no layout.
      layout = layout_code;
      if (changed || force) notifyLayout();
    }
  }
  // XkbRF_GetNamesProp hands these strings over to the caller, so they are freed on every path,
  // also when no layout was found.
  free(rules);
  free(defs.model);
  free(defs.layout);
  free(defs.variant);
  free(defs.options);
}

void WinKeyboardDevice::checkLocks()
{
  if (!display) return;
  unsigned st = 0;
  XkbGetIndicatorState(display, XkbUseCoreKbd, &st);
  if (st == locks) return;
  locks = st;
  if (client) client->gkcLocksChanged(this, locks);
}

// Returns PASS_ON for every message, so handling a key here doesn't consume it.
IWndProcComponent::RetCode WinKeyboardDevice::process(void *, unsigned msg, uintptr_t w, intptr_t l, intptr_t &)
{
  using namespace workcycle_internal;
  switch (msg)
  {
    case WM_KEY_DOWN:
      // The mask keeps the index inside the 256-entry table. Keycode 38 gives key code 30, "A".
      kbd_key_down(this, state, unix_hid_key_to_scancode[w & 0xFF], printable(l));
      break;
    case WM_KEY_UP:
      kbd_key_up(this, state, unix_hid_key_to_scancode[w & 0xFF]);
      // Once tracking is on, layout and locks are checked only here and on activation, so a change
      // made by other means shows up at the next of these.
      if (layoutChangeTracking) updateLayout(false);
      if (locksChangeTracking) checkLocks();
      break;
    case WM_CHAR:
      // This message carries a character but no key, hence key code 0.
      kbd_key_down(this, state, 0, printable((intptr_t)w));
      break;
    case WM_ACTIVATE:
      if (w != 0)
      {
        if (layoutChangeTracking) updateLayout(false);
        if (locksChangeTracking) checkLocks();
        break;
      }
      // Switching windows away (Alt+Tab) sends no releases to this window.
      {
        static const int released_on_focus_loss[] = {15, 56, 184}; // Tab, L.Alt, R.Alt
        // Without this the keys would stay down in the state after the window is left. The check
        // avoids a key-up for a key that wasn't held.
        for (int key : released_on_focus_loss)
          if (state.isKeyDown(key)) kbd_key_up(this, state, key);
      }
      break;
    default:
      break;
  }
  return PASS_ON;
}
