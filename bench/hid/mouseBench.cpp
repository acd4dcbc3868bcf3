// One pointer motion message through the mouse device (the pointer query for
// the deltas, the window's visible rectangle, the clip and the client's move)
// against the one XQueryPointer a caller would otherwise make on the same
// window to learn where the pointer is.
#include "mouseDevice.h"

#include <humanInput/mouseDrv.h>
#include <osApiWrappers/process.h>
#include <osApiWrappers/x11Window.h>
#include <startup/mainWndProc.h>
#include <testSupport/fixtureDisplay.h>

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>

using namespace HumanInput;

namespace
{
// A client that counts the motion messages reaching it and ignores the rest. The count shows the
// compiler that the delivered moves are used.
struct Counter : IGenMouseClient
{
  int moves = 0;
  void attached(IGenMouse *) override {}
  void detached(IGenMouse *) override {}
  void gmcMouseMove(IGenMouse *, float, float) override { moves++; }
  void gmcMouseButtonDown(IGenMouse *, int) override {}
  void gmcMouseButtonUp(IGenMouse *, int) override {}
  void gmcMouseWheel(IGenMouse *, int) override {}
};

struct Setup
{
  bool ok = false;
  Window window = 0;
  // ok is set on the last line, so an early return leaves it false and both benchmarks skip.
  Setup()
  {
    if (testsupport::use_fixture_display().empty() || !x11_open_main_window("mouse bench", 400, 300)) return;
    Display *d = workcycle_internal::get_root_display();
    window = *(Window *)win32_get_main_wnd();
    // The pointer goes to (100, 100), inside the 400 by 300 window. XSync waits until the server
    // has handled the warp, and idle_loop then lets the program take in pending messages before
    // anything is timed.
    XWarpPointer(d, None, window, 0, 0, 0, 0, 100, 100);
    XSync(d, False);
    workcycle_internal::idle_loop();
    ok = true;
  }
  ~Setup() { x11_close_main_window(); }
};

Setup &setup()
{
  // Whichever benchmark runs first opens the window. Both share it, and it is closed at program
  // exit.
  static Setup s;
  return s;
}

void BM_mouseMove_ours(benchmark::State &state)
{
  Setup &s = setup();
  if (!s.ok) return state.SkipWithError("no display from the Xvfb fixture (ZARVO_XVFB_STATE)");
  IGenMouseClassDrv *drv = createWinMouseClassDriver();
  // The cast is unchecked and relies on the driver's device 0 being a WinMouseDevice.
  WinMouseDevice *dev = static_cast<WinMouseDevice *>(drv->getDevice(0));
  Counter client;
  drv->useDefClient(&client);
  intptr_t result = 0;
  for (auto _ : state) dev->process(win32_get_main_wnd(), workcycle_internal::WM_MOUSE_MOVE, 0, 0, result);
  benchmark::DoNotOptimize(client.moves);
  // The driver is destroyed while client, which it was given, is still alive.
  drv->destroy();
}

void BM_mouseMove_peer(benchmark::State &state)
{
  Setup &s = setup();
  if (!s.ok) return state.SkipWithError("no display from the Xvfb fixture (ZARVO_XVFB_STATE)");
  Display *d = workcycle_internal::get_root_display();
  for (auto _ : state)
  {
    Window root, child;
    int rx, ry, wx, wy;
    unsigned mask;
    // This is a round trip: the call blocks until the server replies. wx and wy are relative to
    // the window.
    XQueryPointer(d, s.window, &root, &child, &rx, &ry, &wx, &wy, &mask);
    benchmark::DoNotOptimize(wx);
    benchmark::DoNotOptimize(wy);
  }
}
} // namespace

BENCHMARK(BM_mouseMove_ours);
BENCHMARK(BM_mouseMove_peer);
