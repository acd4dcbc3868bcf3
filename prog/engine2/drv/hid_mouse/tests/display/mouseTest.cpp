// The X11 mouse on the fixture's Xvfb: xdotool moves the real pointer and
// clicks, the event loop turns that into window messages, and a logging
// client hears what the device makes of them. Messages the server cannot
// produce here (a press with the pointer outside the window) are sent to the
// window procedure directly; the cursor is read back through XFixes.
#include <gtest/gtest.h> // before Xlib, whose macros clash with it

#include "mouseDevice.h"

#include <humanInput/mouseDrv.h>
#include <osApiWrappers/process.h>
#include <osApiWrappers/x11Window.h>
#include <startup/globals.h>
#include <startup/inpDevDrv.h>
#include <startup/mainWndProc.h>
#include <util/restartProc.h>

#include <testSupport/fixtureDisplay.h>
#include <testSupport/logRecorder.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

using namespace HumanInput;
using namespace workcycle_internal;

namespace
{
struct Client : IGenMouseClient
{
  std::vector<std::string> log;
  void attached(IGenMouse *) override { log.push_back("attached"); }
  void detached(IGenMouse *) override { log.push_back("detached"); }
  void gmcMouseMove(IGenMouse *, float dx, float dy) override
  {
    log.push_back("move " + std::to_string((int)dx) + "," + std::to_string((int)dy));
  }
  void gmcMouseButtonDown(IGenMouse *, int b) override { log.push_back("down " + std::to_string(b)); }
  void gmcMouseButtonUp(IGenMouse *, int b) override { log.push_back("up " + std::to_string(b)); }
  void gmcMouseWheel(IGenMouse *, int s) override { log.push_back("wheel " + std::to_string(s)); }
  std::vector<std::string> take()
  {
    std::vector<std::string> l;
    l.swap(log);
    return l;
  }
};

void xdotool(const std::string &args)
{
  const std::string cmd = "xdotool " + args;
  ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
}

struct Pointer
{
  int x, y;
  bool operator==(const Pointer &o) const { return x == o.x && y == o.y; }
};
std::ostream &operator<<(std::ostream &o, const Pointer &p)
{
  return o << "(" << p.x << ", " << p.y << ")";
}

struct Mouse : testing::Test
{
  Display *d = nullptr;
  Window w = 0;
  Client client;
  IGenMouseClassDrv *drv = nullptr;
  WinMouseDevice *dev = nullptr;

  void SetUp() override { ASSERT_FALSE(testsupport::use_fixture_display().empty()) << "no display from the Xvfb fixture"; }
  // A main window at the root's origin, with the pointer put at (x, y) first.
  void open(int width, int height, int x, int y)
  {
    ASSERT_TRUE(x11_open_main_window("mouse test", width, height));
    d = get_root_display();
    w = *(Window *)win32_get_main_wnd();
    XWarpPointer(d, None, DefaultRootWindow(d), 0, 0, 0, 0, x, y);
    XSync(d, False);
    idle_loop();
    window_initing = false;
    application_active = zgs_app_active = true;
  }
  // The driver with our client. The deltas are measured from the position
  // of the last query, which the tests before this one left elsewhere: a
  // move message first makes it the pointer's, unless `fresh`.
  void create(bool fresh = false)
  {
    drv = createWinMouseClassDriver();
    dev = static_cast<WinMouseDevice *>(drv->getDevice(0));
    drv->useDefClient(&client);
    if (!fresh) main_window_proc(win32_get_main_wnd(), WM_MOUSE_MOVE, 0, 0);
    client.take();
  }
  void TearDown() override
  {
    if (drv) drv->destroy();
    global_cls_drv_mouse = nullptr;
    x11_close_main_window();
    stg_mouse = MouseSettings();
    raw_state_joy = JoystickRawState();
  }
  // Everything the server has for us, through the event loop.
  std::vector<std::string> pump()
  {
    XSync(d, False);
    idle_loop();
    return client.take();
  }
  Pointer pointer()
  {
    Window root, child;
    int rx, ry, wx, wy;
    unsigned mask;
    XQueryPointer(d, w, &root, &child, &rx, &ry, &wx, &wy, &mask);
    return {wx, wy};
  }
  Pointer position() const { return {(int)dev->getRawState().x, (int)dev->getRawState().y}; }
  // Whether the cursor shown now is fully transparent.
  bool cursorHidden()
  {
    XSync(d, False);
    XFixesCursorImage *img = XFixesGetCursorImage(d);
    bool transparent = img != nullptr;
    for (int i = 0; img && i < img->width * img->height; i++)
      if (img->pixels[i] >> 24) transparent = false;
    if (img) XFree(img);
    return transparent;
  }
  void sendFocus(int type)
  {
    XEvent ev = {};
    ev.xfocus.type = type;
    ev.xfocus.window = w;
    ev.xfocus.mode = NotifyNormal;
    ev.xfocus.detail = NotifyNonlinear;
    XSendEvent(d, w, False, 0, &ev);
  }
};
} // namespace

// Runs first: the deltas start from no known position.
TEST_F(Mouse, FirstMoveReportsZeroDeltasThenTheMotion)
{
  open(200, 150, 20, 20);
  create(true);
  EXPECT_EQ(position(), (Pointer{20, 20}));
  EXPECT_EQ(raw_state_mouse.x, 20.f);
  xdotool("mousemove 50 40");
  EXPECT_EQ(pump(), (std::vector<std::string>{"move 0,0"}));
  xdotool("mousemove 60 45");
  EXPECT_EQ(pump(), (std::vector<std::string>{"move 10,5"}));
  EXPECT_EQ(position(), (Pointer{60, 45}));
  EXPECT_EQ(raw_state_mouse.x, 60.f);
  EXPECT_EQ(raw_state_mouse.y, 45.f);
  EXPECT_EQ(raw_state_mouse.deltaX, 10.f);
  EXPECT_EQ(raw_state_mouse.deltaY, 5.f);
  EXPECT_TRUE(dev->isPointerOverWindow());
}

TEST_F(Mouse, ClicksAndWheelNotches)
{
  open(200, 150, 30, 30);
  create();
  xdotool("mousedown 1");
  EXPECT_EQ(pump(), (std::vector<std::string>{"down 0"}));
  EXPECT_EQ(raw_state_mouse.buttons, 1u);
  EXPECT_EQ(dev->getRawState().buttons, 1u);
  xdotool("mouseup 1 click 3 click 2");
  EXPECT_EQ(pump(), (std::vector<std::string>{"up 0", "down 1", "up 1", "down 2", "up 2"}));
  EXPECT_EQ(raw_state_mouse.buttons, 0u);
  // A notch passes the threshold of 10 at once; its release is no button's.
  xdotool("click 4 click 5 click 5");
  EXPECT_EQ(pump(), (std::vector<std::string>{"wheel 100", "wheel -100", "wheel -100"}));
  EXPECT_EQ(raw_state_mouse.deltaZ, -100.f);
  EXPECT_EQ(dev->getRawState().deltaZ, -100.f);
  // So a notch in the middle of a drag leaves the left button held.
  xdotool("mousedown 1 click 4");
  EXPECT_EQ(pump(), (std::vector<std::string>{"down 0", "wheel 100"}));
  EXPECT_EQ(raw_state_mouse.buttons, 1u);
  EXPECT_EQ(dev->getRawState().buttons, 1u);
  xdotool("mouseup 1");
  EXPECT_EQ(pump(), (std::vector<std::string>{"up 0"}));
  EXPECT_EQ(raw_state_mouse.buttons, 0u);
  // X numbers buttons up to 255; those past the 32-bit word are reported but not held in it.
  main_window_proc(win32_get_main_wnd(), WM_BUTTON_DOWN, 40, 0);
  main_window_proc(win32_get_main_wnd(), WM_BUTTON_UP, 40, 0);
  EXPECT_EQ(client.take(), (std::vector<std::string>{"down 40", "up 40"}));
  EXPECT_EQ(raw_state_mouse.buttons, 0u);
}

// The window's rectangle is kept between pointer messages; growing the
// window in place (its origin unchanged) must still be seen at once.
TEST_F(Mouse, AResizeThatKeepsTheOriginIsSeenAtOnce)
{
  open(200, 150, 30, 30);
  create();
  xdotool("mousemove 250 200");
  pump();
  EXPECT_FALSE(dev->isPointerOverWindow());
  XResizeWindow(d, w, 300, 250);
  XSync(d, False); // resized before the pointer moves
  xdotool("mousemove 251 201");
  pump();
  EXPECT_TRUE(dev->isPointerOverWindow());
  EXPECT_EQ(position(), (Pointer{251, 201}));
}

TEST_F(Mouse, OutsideTheWindowPressesAndWheelWaitButReleasesGoThrough)
{
  open(200, 150, 30, 30);
  create();
  xdotool("mousemove 300 300"); // the leave event tells the device
  EXPECT_EQ(pump(), (std::vector<std::string>{"move 270,270"}));
  EXPECT_FALSE(dev->isPointerOverWindow());
  main_window_proc(win32_get_main_wnd(), WM_BUTTON_DOWN, 0, 0);
  main_window_proc(win32_get_main_wnd(), WM_WHEEL, 100, 0);
  main_window_proc(win32_get_main_wnd(), WM_WHEEL, 100, 0);
  EXPECT_EQ(client.take(), (std::vector<std::string>{}));
  EXPECT_EQ(raw_state_mouse.buttons, 1u) << "the state still follows the button";
  main_window_proc(win32_get_main_wnd(), WM_BUTTON_UP, 0, 0);
  EXPECT_EQ(client.take(), (std::vector<std::string>{"up 0"}));

  // Back over the window the held steps come out with the next notch.
  xdotool("mousemove 40 40");
  pump();
  main_window_proc(win32_get_main_wnd(), WM_WHEEL, 100, 0);
  EXPECT_EQ(client.take(), (std::vector<std::string>{"wheel 300"}));
  EXPECT_EQ(raw_state_mouse.deltaZ, 300.f);
}

TEST_F(Mouse, RelativeModeWrapsThePointerInsideTheWindow)
{
  open(200, 150, 100, 70);
  create();
  dev->setRelativeMovementMode(true);
  XWindowAttributes attr;
  XGetWindowAttributes(d, w, &attr);
  ASSERT_EQ(attr.map_state, IsViewable);
  Window focus;
  int revert;
  XGetInputFocus(d, &focus, &revert);
  EXPECT_EQ(focus, w) << "relative mode gives the window the focus";

  // The wrap area is 5..193 by 5..143: W = 189, H = 139.
  struct Case
  {
    int toX, toY;    // where xdotool puts the pointer
    int dx, dy;      // the raw motion the client hears
    Pointer wrapped; // where the device puts it
  };
  const Case cases[] = {
      {2, 70, -98, 0, {191, 70}},   // left+2 -> x + W
      {181, 70, -10, 0, {181, 70}}, // the warp target is where the next delta starts
      {196, 70, 15, 0, {7, 70}},    // past right-5
      {7, 148, 0, 78, {7, 9}},      // past bottom-5
      {7, 1, 0, -8, {7, 140}},      // above top+5
  };
  for (const Case &c : cases)
  {
    xdotool("mousemove " + std::to_string(c.toX) + " " + std::to_string(c.toY));
    std::vector<std::string> heard = {"move " + std::to_string(c.dx) + "," + std::to_string(c.dy)};
    if (!(c.wrapped == Pointer{c.toX, c.toY})) heard.push_back("move 0,0"); // the warp's own motion event
    EXPECT_EQ(pump(), heard) << "to " << c.toX << "," << c.toY;
    EXPECT_EQ(pointer(), c.wrapped);
    EXPECT_EQ(position(), c.wrapped);
  }
  EXPECT_TRUE(dev->isPointerOverWindow());
  EXPECT_TRUE(dev->getRelativeMovementMode());

  // Outside relative mode the pointer stays where it went.
  dev->setRelativeMovementMode(false);
  xdotool("mousemove 2 70");
  pump();
  EXPECT_EQ(pointer(), (Pointer{2, 70}));
}

TEST_F(Mouse, RelativeModeOnAnUnmappedWindowLeavesTheFocusAlone)
{
  open(200, 150, 50, 50);
  create();
  XUnmapWindow(d, w);
  XSync(d, False);
  // Focus on a window that is not viewable is a BadMatch, which Xlib's default handler ends the process for.
  dev->setRelativeMovementMode(true);
  main_window_proc(win32_get_main_wnd(), WM_ACTIVATE, 1, 0);
  XSync(d, False);
  Window focus;
  int revert;
  XGetInputFocus(d, &focus, &revert);
  EXPECT_NE(focus, w);
  EXPECT_TRUE(dev->getRelativeMovementMode());
}

TEST_F(Mouse, RelativeModeLeavesAWindowTooSmallToWrapAlone)
{
  open(10, 10, 5, 5);
  create();
  dev->setRelativeMovementMode(true);
  xdotool("mousemove 3 3");
  EXPECT_EQ(pump(), (std::vector<std::string>{"move -2,-2"}));
  EXPECT_EQ(pointer(), (Pointer{3, 3}));
  xdotool("mousemove 8 1");
  EXPECT_EQ(pump(), (std::vector<std::string>{"move 5,-2"}));
  EXPECT_EQ(pointer(), (Pointer{8, 1}));
}

TEST_F(Mouse, ClipRectClampsAndWarpsThePointer)
{
  open(200, 150, 150, 50);
  create();
  EXPECT_EQ(position(), (Pointer{150, 50}));
  dev->setClipRect(0, 0, 100, 100);
  EXPECT_EQ(client.take(), (std::vector<std::string>{"move 0,0"}));
  EXPECT_EQ(pointer(), (Pointer{100, 50}));
  EXPECT_EQ(pump(), (std::vector<std::string>{"move 0,0"})) << "the warp's motion event brings no delta";
  EXPECT_EQ(position(), (Pointer{100, 50}));
  EXPECT_EQ(raw_state_mouse.x, 100.f);
  // Inside the rectangle nothing moves.
  dev->setClipRect(0, 0, 120, 120);
  EXPECT_TRUE(client.take().empty());
  // Motion over the window is clamped into the rectangle, and the deltas stay raw.
  xdotool("mousemove 180 130");
  EXPECT_EQ(pump(), (std::vector<std::string>{"move 80,80"}));
  EXPECT_EQ(position(), (Pointer{120, 120}));

  dev->setPosition(30, 40);
  EXPECT_EQ(client.take(), (std::vector<std::string>{"move 0,0"}));
  EXPECT_EQ(pointer(), (Pointer{30, 40}));
  EXPECT_EQ(pump(), (std::vector<std::string>{"move 0,0"}));
  xdotool("mousemove 33 40");
  EXPECT_EQ(pump(), (std::vector<std::string>{"move 3,0"})) << "the warp target is the new origin of the deltas";
}

TEST_F(Mouse, CursorIsHiddenInsideTheWindowAndFollowsFocus)
{
  open(200, 150, 50, 50);
  create();
  EXPECT_TRUE(dev->isMouseCursorHidden());
  EXPECT_TRUE(cursorHidden());

  // Xvfb has no window manager: the focus events come from XSendEvent.
  sendFocus(FocusOut);
  pump();
  EXPECT_FALSE(cursorHidden()) << "shown on focus loss";

  dev->setRelativeMovementMode(true);
  XSetInputFocus(d, PointerRoot, RevertToPointerRoot, CurrentTime);
  sendFocus(FocusIn);
  pump();
  EXPECT_TRUE(cursorHidden()) << "the wish applies again on focus gain";
  Window focus;
  int revert;
  XGetInputFocus(d, &focus, &revert);
  EXPECT_EQ(focus, w) << "relative mode applies again on focus gain";

  dev->hideMouseCursor(false);
  EXPECT_FALSE(dev->isMouseCursorHidden());
  EXPECT_FALSE(cursorHidden());
  sendFocus(FocusIn);
  pump();
  EXPECT_FALSE(cursorHidden());
}

TEST_F(Mouse, JoystickR2ActsAsButtonZero)
{
  open(200, 150, 50, 50);
  create();
  raw_state_joy.buttons.word[0] = 1u << 17;
  drv->updateDevices();
  drv->updateDevices();
  EXPECT_EQ(client.take(), (std::vector<std::string>{"down 0"}));
  EXPECT_EQ(raw_state_mouse.buttons, 1u);
  EXPECT_EQ(dev->getRawState().buttons, 0u) << "the device's buttons are the pointer's";
  raw_state_joy.buttons.word[0] |= 1u << 3; // another button: no mouse event
  drv->updateDevices();
  raw_state_joy.buttons.word[0] = 0;
  drv->updateDevices();
  EXPECT_EQ(client.take(), (std::vector<std::string>{"up 0"}));

  raw_state_joy.buttons.word[0] = 1u << 17;
  drv->updateDevices();
  stg_mouse.joyR2AsLeftButton = false; // turned off while held: released at the next act
  drv->updateDevices();
  drv->updateDevices();
  EXPECT_EQ(client.take(), (std::vector<std::string>{"down 0", "up 0"}));
  EXPECT_EQ(raw_state_mouse.buttons, 0u);
}

TEST_F(Mouse, ExtendedPointersTouchAreasOrActAsButtons)
{
  open(200, 150, 50, 50);
  create();
  stg_mouse.areas[2] = {10, 10, 50, 50, true, 0};
  EXPECT_FALSE(dev->testScreenJoyHit(51, 20, 7));
  EXPECT_TRUE(dev->testScreenJoyHit(50, 50, 7)); // bounds are inclusive
  EXPECT_FALSE(dev->testScreenJoyHit(20, 20, 8)) << "the area is taken";
  EXPECT_EQ(stg_mouse.areas[2].pointerId, 7);
  dev->mouseMoveExt(55, 47, 7);
  const TouchPoint &t = raw_state_mouse.touch[2];
  EXPECT_TRUE(t.active);
  EXPECT_EQ(t.dx, 5.f);
  EXPECT_EQ(t.dy, -3.f);
  EXPECT_EQ(t.startX, 50.f);
  dev->mouseExtBtn(7, true); // the pointer holds the area: a press does nothing
  dev->mouseExtBtn(7, false);
  EXPECT_FALSE(raw_state_mouse.touch[2].active);
  EXPECT_TRUE(client.take().empty());

  // Other pointers are buttons 1 and up, in the order they went down.
  dev->mouseExtBtn(3, true);
  dev->mouseExtBtn(4, true);
  EXPECT_EQ(raw_state_mouse.buttons, 0x6u);
  dev->mouseExtBtn(3, false);
  dev->mouseExtBtn(9, false); // not down: ignored
  dev->mouseExtBtn(4, false); // the last: dropped with the free entry before it
  dev->mouseExtBtn(5, true);
  EXPECT_EQ(client.take(), (std::vector<std::string>{"down 1", "down 2", "up 1", "up 2", "down 1"}));
  EXPECT_EQ(dev->getRawState().buttons, 0x2u);
}

TEST_F(Mouse, RestartProcedureAndDeviceContract)
{
  open(200, 150, 50, 50);
  testsupport::LogRecorder log({LOGLEVEL_DEBUG});
  zarvo_init_mouse_win();
  startup_game(0x3FFFFFFF);
  ASSERT_NE(global_cls_drv_mouse, nullptr);
  EXPECT_TRUE(zgs_inpdev_rawinput_mouse_inited);
  EXPECT_TRUE(stg_mouse.present && stg_mouse.enabled);
  EXPECT_EQ(log.withFmt("init start").size(), 1u);
  EXPECT_EQ(log.withFmt("init done").size(), 1u);
  IGenMouseClassDrv *g = global_cls_drv_mouse;
  EXPECT_EQ(g->getDeviceCount(), 1);
  EXPECT_EQ(g->getDevice(1), nullptr);
  EXPECT_EQ(g->getDevice(-1), nullptr);
  IGenMouse *m = g->getDevice(0);
  EXPECT_STREQ(m->getName(), "Mouse@RawInput");
  EXPECT_EQ(m->getBtnCount(), 7);
  const char *names[] = {"LMB", "RMB", "MMB", "M4B", "M5B", "MWUp", "MWDown"};
  for (int i = 0; i < 7; i++) EXPECT_STREQ(m->getBtnName(i), names[i]);
  EXPECT_EQ(m->getBtnName(7), nullptr);
  EXPECT_EQ(m->getBtnName(-1), nullptr);
  EXPECT_FALSE(m->isLeftHanded());

  g->useDefClient(&client);
  m->setClient(&client); // the same client again: nothing
  g->refreshDeviceList();
  EXPECT_EQ(client.take(), (std::vector<std::string>{"attached", "detached", "attached"}));
  EXPECT_TRUE(stg_mouse.enabled) << "a rebuild keeps the enable state";
  g->enable(false);
  EXPECT_FALSE(stg_mouse.enabled);

  shutdown_game(0x3FFFFFFF);
  EXPECT_EQ(global_cls_drv_mouse, nullptr);
  EXPECT_FALSE(stg_mouse.present);
  EXPECT_EQ(client.take(), (std::vector<std::string>{"detached"}));
  startup_game(0x3FFFFFFF);
  ASSERT_NE(global_cls_drv_mouse, nullptr);
  global_cls_drv_mouse->useDefClient(&client);
  EXPECT_EQ(client.take(), (std::vector<std::string>{"attached"}));
  shutdown_game(0x3FFFFFFF | RESTART_REMOVE_SHUT_DOWN);
  EXPECT_EQ(client.take(), (std::vector<std::string>{"detached"}));
}
