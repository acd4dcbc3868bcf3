// The mouse devices. The X11 device reads the window messages of the event
// loop and asks the X server where the pointer is; it works on the driver's
// display and the main window and keeps one piece of module state, the last
// known pointer position, from which motion deltas are taken.
//
//   1. The X11 calls
//   2. GenericMouseDevice
//   3. WinMouseDevice: construction, operations, window messages
//   4. Extended pointers
#include "mouseDevice.h"

#include <kernel/log.h>
#include <osApiWrappers/process.h>
#include <osApiWrappers/x11Window.h>
#include <startup/mainWndProc.h>

#include <X11/Xlib.h>

#include <stdlib.h>

using namespace HumanInput;

// --- 1. The X11 calls ---------------------------------------------------------

namespace
{
struct IPoint
{
  int x, y;
};
struct IRect
{
  int left, top, right, bottom;
};

// Where motion deltas are measured from; (-1, -1) until the first query.
IPoint last_pos = {-1, -1};

Display *display()
{
  return workcycle_internal::get_root_display();
}

Window main_window()
{
  void *w = win32_get_main_wnd();
  return w ? *(Window *)w : 0;
}

struct PointerQuery
{
  bool ok = false;
  int winX = 0, winY = 0, rootX = 0, rootY = 0;
};

PointerQuery query_pointer(Window w)
{
  PointerQuery q;
  Display *d = display();
  if (!d || !w) return q;
  Window root, child;
  unsigned mask;
  XQueryPointer(d, w, &root, &child, &q.rootX, &q.rootY, &q.winX, &q.winY, &mask);
  q.ok = true;
  return q;
}

// The window's visible rectangle in root coordinates: its rectangle cut to
// the root's and shrunk by the border width. Every pointer message needs it,
// so the geometry is kept until the window moves (its origin, which every
// pointer query gives for free, changes), is configured or the focus changes.
struct WindowRectCache
{
  Window window = 0;
  int originX = 0, originY = 0;
  IRect visible = {};
  bool valid = false;
} rect_cache;

void forget_window_rect()
{
  rect_cache.valid = false;
}

bool visible_rect(Window w, int origin_x, int origin_y, IRect &out)
{
  WindowRectCache &c = rect_cache;
  if (!c.valid || c.window != w || c.originX != origin_x || c.originY != origin_y)
  {
    Display *d = display();
    Window root;
    int x, y;
    unsigned width, height, border, depth;
    if (!d || !w || !XGetGeometry(d, w, &root, &x, &y, &width, &height, &border, &depth)) return false;
    const int screen = DefaultScreen(d);
    IRect r = {origin_x, origin_y, origin_x + (int)width, origin_y + (int)height};
    if (r.left < 0) r.left = 0;
    if (r.top < 0) r.top = 0;
    if (r.right > DisplayWidth(d, screen)) r.right = DisplayWidth(d, screen);
    if (r.bottom > DisplayHeight(d, screen)) r.bottom = DisplayHeight(d, screen);
    r.left += (int)border;
    r.top += (int)border;
    r.right -= (int)border;
    r.bottom -= (int)border;
    c = {w, origin_x, origin_y, r, true};
  }
  out = c.visible;
  return true;
}

// The pointer in window coordinates, and whether it lies in the window's
// visible rectangle; `rect` gets that rectangle in window coordinates. A
// query already made for the same message may be passed in.
bool x11_GetCursorPos(IPoint &pt, Window w, IRect *rect, const PointerQuery *made = nullptr)
{
  const PointerQuery q = made ? *made : query_pointer(w);
  pt = {q.winX, q.winY};
  IRect vis;
  if (!q.ok || !visible_rect(w, q.rootX - q.winX, q.rootY - q.winY, vis)) return false;
  if (rect)
  {
    const int ox = q.rootX - q.winX, oy = q.rootY - q.winY;
    *rect = {vis.left - ox, vis.top - oy, vis.right - ox, vis.bottom - oy};
  }
  if (q.rootX < vis.left || q.rootX >= vis.right) return false;
  return q.rootY >= vis.top && q.rootY < vis.bottom;
}

// The visible rectangle in root coordinates.
bool mouse_api_GetWindowRect(Window w, IRect *rect)
{
  if (!w || !rect) return false;
  PointerQuery q = query_pointer(w);
  return q.ok && visible_rect(w, q.rootX - q.winX, q.rootY - q.winY, *rect);
}

void mouse_api_SetCursorPosRel(Window w, IPoint pt)
{
  last_pos = pt;
  if (Display *d = display())
    if (w) XWarpPointer(d, None, w, 0, 0, 0, 0, pt.x, pt.y);
}

// The motion since the last known position, which becomes the queried one.
PointerQuery mouse_api_get_deltas(int &dx, int &dy)
{
  PointerQuery q = query_pointer(main_window());
  dx = dy = 0;
  if (!q.ok) return q;
  if (last_pos.x != -1 || last_pos.y != -1)
  {
    dx = q.winX - last_pos.x;
    dy = q.winY - last_pos.y;
  }
  last_pos = {q.winX, q.winY};
  return q;
}

// X11 cannot confine the pointer here; asking for a clip rectangle gives the
// main window the input focus, which only a viewable window may take (else
// the server answers BadMatch).
void mouse_api_ClipCursor(const IRect *rect)
{
  Display *d = display();
  Window w = main_window();
  if (!rect || !d || !w) return;
  XWindowAttributes attr;
  if (XGetWindowAttributes(d, w, &attr) && attr.map_state == IsViewable) XSetInputFocus(d, w, RevertToParent, CurrentTime);
}

// Hiding defines a fully transparent cursor on the window.
void mouse_api_hide_cursor(bool hide)
{
  Display *d = display();
  Window w = main_window();
  if (!d || !w) return;
  if (!hide)
  {
    XUndefineCursor(d, w);
    return;
  }
  Colormap cmap = DefaultColormap(d, DefaultScreen(d));
  XColor black, exact;
  const bool have_colour = XAllocNamedColor(d, cmap, "black", &black, &exact);
  if (!have_colour) black = {};
  static const char empty[8] = {};
  Pixmap bitmap = XCreateBitmapFromData(d, w, empty, 8, 8);
  Cursor cursor = XCreatePixmapCursor(d, bitmap, bitmap, &black, &black, 0, 0);
  XDefineCursor(d, w, cursor);
  XFreeCursor(d, cursor);
  XFreePixmap(d, bitmap);
  if (have_colour) XFreeColors(d, cmap, &black.pixel, 1, 0);
}
} // namespace

// --- 2. GenericMouseDevice ----------------------------------------------------------

GenericMouseDevice::~GenericMouseDevice()
{
  if (client) client->detached(this);
}

void GenericMouseDevice::setClient(IGenMouseClient *cli)
{
  set_device_client(this, client, cli);
}

const char *GenericMouseDevice::getBtnName(int idx) const
{
  static const char *const names[7] = {"LMB", "RMB", "MMB", "M4B", "M5B", "MWUp", "MWDown"};
  if (idx < 0 || idx >= 7) return nullptr;
  if (leftHanded && idx < 2) idx = 1 - idx;
  return names[idx];
}

void GenericMouseDevice::clampToClip()
{
  if (state.x < clipLeft) state.x = (float)clipLeft;
  if (state.x > clipRight) state.x = (float)clipRight;
  if (state.y < clipTop) state.y = (float)clipTop;
  if (state.y > clipBottom) state.y = (float)clipBottom;
}

void GenericMouseDevice::setClipRect(int l, int t, int r, int b)
{
  clipLeft = l;
  clipTop = t;
  clipRight = r;
  clipBottom = b;
  const float x = state.x, y = state.y;
  clampToClip();
  if (state.x != x || state.y != y) setPosition((int)state.x, (int)state.y);
}

// --- 3. WinMouseDevice -------------------------------------------------------------------

WinMouseDevice::WinMouseDevice() : extPointerIds(midmem)
{
  add_wnd_proc_component(this);
  __log_set_ctx("ms_device_win", 178, LOGLEVEL_DEBUG);
  debug("init start");
  zgs_inpdev_rawinput_mouse_inited = true;
  __log_set_ctx("ms_device_win", 246, LOGLEVEL_DEBUG);
  debug("init done");

  forget_window_rect();
  IPoint pt;
  pointerOverWindow = x11_GetCursorPos(pt, main_window(), nullptr);
  state.x = raw_state_mouse.x = (float)pt.x;
  state.y = raw_state_mouse.y = (float)pt.y;
  mouse_api_hide_cursor(mouseCursorHidden);
  if (relativeMovementMode) setRelativeMovementMode(true);
}

WinMouseDevice::~WinMouseDevice()
{
  del_wnd_proc_component(this);
  extPointerIds.reset();
}

void WinMouseDevice::setRelativeMovementMode(bool enable)
{
  relativeMovementMode = enable;
  if (!enable) return;
  IRect r;
  if (!mouse_api_GetWindowRect(main_window(), &r)) return;
  const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  const IRect square = {cx - 1, cy - 1, cx + 1, cy + 1};
  mouse_api_ClipCursor(&square);
}

void WinMouseDevice::setPointerOver(bool over)
{
  if (over == pointerOverWindow) return;
  pointerOverWindow = over;
  // Outside the window the window's cursor is not shown anyway.
  mouse_api_hide_cursor(over && mouseCursorHidden);
}

void WinMouseDevice::setPosition(int x, int y)
{
  state.x = (float)x;
  state.y = (float)y;
  clampToClip();
  raw_state_mouse.x = state.x;
  raw_state_mouse.y = state.y;
  const Window w = main_window();
  mouse_api_SetCursorPosRel(w, {x, y});
  IPoint pt;
  setPointerOver(x11_GetCursorPos(pt, w, nullptr));
  state.x = raw_state_mouse.x = (float)pt.x;
  state.y = raw_state_mouse.y = (float)pt.y;
  if (client) client->gmcMouseMove(this, 0, 0);
}

void WinMouseDevice::hideMouseCursor(bool hide)
{
  mouse_api_hide_cursor(hide);
  mouseCursorHidden = hide;
}

void WinMouseDevice::onMove(bool is_move_msg)
{
  int dx, dy;
  const PointerQuery q = mouse_api_get_deltas(dx, dy);
  if (!is_move_msg && dx == 0 && dy == 0) return;
  raw_state_mouse.deltaX += (float)dx;
  raw_state_mouse.deltaY += (float)dy;

  const Window w = main_window();
  IPoint pt;
  IRect r = {};
  const bool over = x11_GetCursorPos(pt, w, &r, &q);
  const int left = r.left + 5, top = r.top + 5;
  // The wrap area runs from left+5 to right-6; a window too small for one
  // (under 12 pixels) is not wrapped.
  const int width = (r.right - 6) - left, height = (r.bottom - 6) - top;
  const bool outside = pt.x < left || pt.x >= r.right - 5 || pt.y < top || pt.y >= r.bottom - 5;
  if (relativeMovementMode && !stg_mouse.touchScreen && outside && width >= 1 && height >= 1)
  {
    if (pt.x < left) pt.x += width * ((left - pt.x + width - 1) / width);
    if (pt.y < top) pt.y += height * ((top - pt.y + height - 1) / height);
    pt.x = left + (pt.x - left) % width;
    pt.y = top + (pt.y - top) % height;
    mouse_api_SetCursorPosRel(w, pt);
    IPoint again;
    setPointerOver(x11_GetCursorPos(again, w, nullptr));
  }
  else
    pointerOverWindow = over;
  state.x = (float)pt.x;
  state.y = (float)pt.y;
  if (pointerOverWindow) clampToClip();
  raw_state_mouse.x = state.x;
  raw_state_mouse.y = state.y;
  if (client) client->gmcMouseMove(this, (float)dx, (float)dy);
}

IWndProcComponent::RetCode WinMouseDevice::process(void *, unsigned msg, uintptr_t w, intptr_t, intptr_t &)
{
  using namespace workcycle_internal;
  if (msg >= WM_MOUSE_MOVE && msg <= WM_WHEEL) onMove(msg == WM_MOUSE_MOVE);
  switch (msg)
  {
    case WM_MOUSE_MOVE:
      raw_state_mouse.buttons = state.buttons;
      break;
    case WM_BUTTON_DOWN:
      // The button word holds 32 buttons; X11 numbers up to 255.
      if (w < 32) state.buttons |= 1u << w;
      raw_state_mouse.buttons = state.buttons;
      if (client && pointerOverWindow) client->gmcMouseButtonDown(this, (int)w);
      break;
    case WM_BUTTON_UP:
      if (w < 32) state.buttons &= ~(1u << w);
      raw_state_mouse.buttons = state.buttons;
      if (client) client->gmcMouseButtonUp(this, (int)w);
      break;
    case WM_WHEEL:
    {
      raw_state_mouse.buttons = state.buttons;
      wheelAccum += (int32_t)(intptr_t)w;
      const int16_t steps = (int16_t)(w & 0xFFFF);
      state.deltaZ += steps;
      raw_state_mouse.deltaZ += steps;
      if (abs(wheelAccum) < 10) break;
      if (!client)
        wheelAccum = 0;
      else if (pointerOverWindow) // outside the window the steps wait for the next notch over it
      {
        client->gmcMouseWheel(this, wheelAccum);
        wheelAccum = 0;
      }
      break;
    }
    case WM_GEOMETRY:
      // A resize that keeps the origin is not seen by the pointer queries.
      forget_window_rect();
      break;
    case WM_ACTIVATE:
      forget_window_rect();
      if (w == 1 || w == 2)
      {
        setRelativeMovementMode(relativeMovementMode);
        mouse_api_hide_cursor(mouseCursorHidden);
      }
      else
      {
        mouse_api_ClipCursor(nullptr);
        mouse_api_hide_cursor(false);
      }
      break;
    default:
      break;
  }
  return PASS_ON;
}

// --- 4. Extended pointers ------------------------------------------------------------------

bool WinMouseDevice::testScreenJoyHit(int x, int y, int pointer_id)
{
  for (int i = 0; i < 32; i++)
  {
    ScreenJoyArea &a = stg_mouse.areas[i];
    if (!a.active || state.touch[i].active) continue;
    if (x < a.left || x > a.right || y < a.top || y > a.bottom) continue;
    state.touch[i] = {(float)x, (float)y, 0, 0, (float)x, (float)y, true};
    raw_state_mouse.touch[i] = state.touch[i];
    a.pointerId = (int16_t)pointer_id;
    return true;
  }
  return false;
}

void WinMouseDevice::mouseMoveExt(int x, int y, int pointer_id)
{
  for (int i = 0; i < 32; i++)
  {
    const ScreenJoyArea &a = stg_mouse.areas[i];
    if (!a.active || a.pointerId != pointer_id || !raw_state_mouse.touch[i].active) continue;
    TouchPoint &t = state.touch[i];
    t.dx += (float)(int)((float)x - t.x);
    t.dy += (float)(int)((float)y - t.y);
    t.x = (float)x;
    t.y = (float)y;
    raw_state_mouse.touch[i] = t;
  }
}

void WinMouseDevice::mouseExtBtn(int pointer_id, bool down)
{
  for (int i = 0; i < 32; i++)
  {
    const ScreenJoyArea &a = stg_mouse.areas[i];
    if (!a.active || a.pointerId != pointer_id || !state.touch[i].active) continue;
    if (!down)
    {
      state.touch[i].active = false;
      raw_state_mouse.touch[i] = state.touch[i];
    }
    return;
  }

  const int16_t FREE = -32768;
  if (down)
  {
    const int idx = extPointerIds.push_back((int16_t)pointer_id);
    const uint32_t bit = 1u << ((idx + 1) % 32);
    state.buttons |= bit;
    raw_state_mouse.buttons |= bit;
    if (client) client->gmcMouseButtonDown(this, idx + 1);
    return;
  }
  int idx = -1;
  for (int i = 0; i < (int)extPointerIds.size() && idx < 0; i++)
    if (extPointerIds[i] == pointer_id) idx = i;
  if (idx < 0) return;
  if (idx == (int)extPointerIds.size() - 1)
  {
    extPointerIds.pop_back();
    while (extPointerIds.size() > 0 && extPointerIds.back() == FREE) extPointerIds.pop_back();
  }
  else
    extPointerIds[idx] = FREE;
  const uint32_t bit = 1u << ((idx + 1) % 32);
  state.buttons &= ~bit;
  raw_state_mouse.buttons &= ~bit;
  if (client) client->gmcMouseButtonUp(this, idx + 1);
}

void WinMouseDevice::deviceSetPosition(int x, int y)
{
  const Window w = main_window();
  mouse_api_SetCursorPosRel(w, {x, y});
  IPoint pt;
  setPointerOver(x11_GetCursorPos(pt, w, nullptr));
  state.x = raw_state_mouse.x = (float)pt.x;
  state.y = raw_state_mouse.y = (float)pt.y;
}
