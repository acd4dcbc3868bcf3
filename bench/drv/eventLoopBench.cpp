// The event loop draining 10,000 key and motion events (idle_loop: XPending,
// XNextEvent, Xutf8LookupString, the UTF-16 unit and the window procedure)
// against the bare loop a caller would otherwise write on the same events:
// XNextEvent and Xutf8LookupString. A second client sends the events while
// the clock is stopped; only the draining is timed.
#include <osApiWrappers/aux_/x11State.h>
#include <osApiWrappers/x11Window.h>

#include <osApiWrappers/wndProc.h>
#include <startup/globals.h>
#include <testSupport/fixtureDisplay.h>

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace
{
enum
{
  EVENTS = 10000,
};

struct Counter : IWndProcComponent
{
  int n = 0;
  RetCode process(void *, unsigned, uintptr_t, intptr_t, intptr_t &) override
  {
    n++;
    return PASS_ON;
  }
};

// The window, and the other client that fills its queue.
struct Setup
{
  Display *other = nullptr;
  bool ok = false;
  Setup()
  {
    if (testsupport::use_fixture_display().empty() || !x11_open_main_window("event bench")) return;
    other = XOpenDisplay(nullptr);
    XSync(x11.display, False);
    workcycle_internal::idle_loop();
    workcycle_internal::application_active = true; // motion counts only while active
    ok = other != nullptr;
  }
  ~Setup()
  {
    if (other) XCloseDisplay(other);
    x11_close_main_window();
  }
  // Half key presses with text, half pointer motion.
  void send()
  {
    XEvent key = {};
    key.xkey.type = KeyPress;
    key.xkey.window = x11.window;
    key.xkey.root = DefaultRootWindow(other);
    key.xkey.keycode = XKeysymToKeycode(other, XK_a);
    key.xkey.same_screen = True;
    XEvent motion = {};
    motion.xmotion.type = MotionNotify;
    motion.xmotion.window = x11.window;
    motion.xmotion.same_screen = True;
    for (int i = 0; i < EVENTS; i++) XSendEvent(other, x11.window, False, 0, i % 2 ? &motion : &key);
    XSync(other, False);
  }
};

Setup &setup()
{
  static Setup s;
  return s;
}

void BM_drainKeyAndMotionEvents_ours(benchmark::State &state)
{
  Setup &s = setup();
  if (!s.ok) return state.SkipWithError("no display from the Xvfb fixture (ZARVO_XVFB_STATE)");
  Counter counter;
  add_wnd_proc_component(&counter);
  for (auto _ : state)
  {
    state.PauseTiming();
    counter.n = 0;
    s.send();
    state.ResumeTiming();
    while (counter.n < EVENTS) workcycle_internal::idle_loop();
  }
  del_wnd_proc_component(&counter);
  state.SetItemsProcessed(state.iterations() * EVENTS);
}

void BM_drainKeyAndMotionEvents_peer(benchmark::State &state)
{
  Setup &s = setup();
  if (!s.ok) return state.SkipWithError("no display from the Xvfb fixture (ZARVO_XVFB_STATE)");
  for (auto _ : state)
  {
    state.PauseTiming();
    s.send();
    state.ResumeTiming();
    int n = 0;
    while (n < EVENTS)
    {
      XEvent ev;
      XNextEvent(x11.display, &ev);
      if (ev.type == KeyPress)
      {
        char buf[32];
        KeySym sym;
        Status status;
        int len = Xutf8LookupString(x11.inputContext, &ev.xkey, buf, sizeof(buf), &sym, &status);
        benchmark::DoNotOptimize(len);
        benchmark::DoNotOptimize(buf[0]);
        n++;
      }
      else if (ev.type == MotionNotify)
        n++;
    }
  }
  state.SetItemsProcessed(state.iterations() * EVENTS);
}

BENCHMARK(BM_drainKeyAndMotionEvents_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_drainKeyAndMotionEvents_peer)->Unit(benchmark::kMillisecond);
} // namespace
