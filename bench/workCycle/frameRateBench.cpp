// The work cycle's frame at 30 frames a second against a bare GLX loop doing
// the same frame at the same rate. Each iteration is one presented frame; the
// time reported is the process's CPU time spent on it (UseManualTime), so the
// ratio reads as CPU per frame. Counters: frames a second over the run and
// the CPU share of one core.
#include <benchmark/benchmark.h> // before Xlib, whose macros clash with it

#include <workCycle/gameScene.h>
#include <workCycle/videoInit.h>
#include <workCycle/workCycle.h>

#include <testSupport/fixtureDisplay.h>
#include <testSupport/settingsBlock.h>

#include <3d/drv3d.h>
#include <kernel/log.h>
#include <startup/globals.h>
#include <util/restartProc.h>

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <errno.h>
#include <time.h>

namespace
{
enum
{
  WIDTH = 1280,
  HEIGHT = 800,
  FPS = 30,
  FRAMES = 90,
};

double clock_sec(clockid_t id)
{
  timespec ts;
  clock_gettime(id, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// Times each frame's CPU and reports the run's rate and CPU share.
struct FrameMeter
{
  benchmark::State &state;
  double wall0 = clock_sec(CLOCK_MONOTONIC), cpu0 = clock_sec(CLOCK_PROCESS_CPUTIME_ID);
  double frameCpu = cpu0;

  void frameDone()
  {
    double cpu = clock_sec(CLOCK_PROCESS_CPUTIME_ID);
    state.SetIterationTime(cpu - frameCpu);
    frameCpu = cpu;
  }
  ~FrameMeter()
  {
    double wall = clock_sec(CLOCK_MONOTONIC) - wall0, cpu = clock_sec(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
    if (wall <= 0) return;
    state.counters["fps"] = benchmark::Counter(state.iterations() / wall);
    state.counters["cpu_share_%"] = benchmark::Counter(100 * cpu / wall);
  }
};

// The engine's video, started once through its restart procedures as the
// launcher starts it.
bool video_started()
{
  static const bool ok = []
  {
    if (testsupport::use_fixture_display().empty()) return false;
    init_main_thread_id();
    static testsupport::SettingsBlock settings("video{resolution:t=\"1280 x 800\";} workcycle{act_rate:i=-30;} "
                                               "graphics{limitfps:b=yes;}");
    zarvo_init_video("zarvoBench", 0, nullptr, "workCycle bench", 1);
    zarvo_common_startup();
    return d3d::is_inited();
  }();
  return ok;
}

// The bare program's window and context, made once, on the same display.
struct BareGlx
{
  Display *dpy = nullptr;
  Window win = 0;
  GLXContext ctx = nullptr;

  BareGlx()
  {
    dpy = XOpenDisplay(nullptr);
    if (!dpy) return;
    // clang-format off
    int attrs[] = {GLX_RGBA, GLX_DOUBLEBUFFER,
                   GLX_RED_SIZE, 8, GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, GLX_ALPHA_SIZE, 8,
                   GLX_DEPTH_SIZE, 24, GLX_STENCIL_SIZE, 8, None};
    // clang-format on
    XVisualInfo *vi = glXChooseVisual(dpy, DefaultScreen(dpy), attrs);
    if (!vi) return;
    const Window root = RootWindow(dpy, vi->screen);
    XSetWindowAttributes swa = {};
    swa.colormap = XCreateColormap(dpy, root, vi->visual, AllocNone);
    swa.event_mask = StructureNotifyMask;
    win = XCreateWindow(dpy, root, 0, 0, WIDTH, HEIGHT, 0, vi->depth, InputOutput, vi->visual, CWColormap | CWEventMask, &swa);
    XMapWindow(dpy, win);
    for (XEvent e;;)
    {
      XNextEvent(dpy, &e);
      if (e.type == MapNotify) break;
    }
    ctx = glXCreateContext(dpy, vi, nullptr, True);
    XFree(vi);
  }
};
} // namespace

static void BM_Frame30_ours(benchmark::State &state)
{
  if (!video_started()) return state.SkipWithError("no GL video (run under scripts/xvfbFixture.sh, see bench.sh)");
  int w = 0, h = 0;
  d3d::get_target_size(w, h);
  state.counters["width"] = w, state.counters["height"] = h;
  zarvo_select_game_scene(nullptr);
  zarvo_reset_spent_work_time();
  FrameMeter meter{state};
  for (auto _ : state)
  {
    const unsigned frame = zarvo_frame_no;
    while (zarvo_frame_no == frame) zarvo_work_cycle();
    meter.frameDone();
  }
}

static void BM_Frame30_peer(benchmark::State &state)
{
  static BareGlx glx;
  if (!glx.ctx) return state.SkipWithError("no GLX context on the display (run under scripts/xvfbFixture.sh, see bench.sh)");
  // Put the driver's context back afterwards, when the driver runs.
  Display *prevDpy = glXGetCurrentDisplay();
  GLXDrawable prevDraw = glXGetCurrentDrawable();
  GLXContext prevCtx = glXGetCurrentContext();
  glXMakeCurrent(glx.dpy, glx.win, glx.ctx);
  glViewport(0, 0, WIDTH, HEIGHT);
  glClearColor(0, 0, 0, 1);
  state.counters["width"] = WIDTH, state.counters["height"] = HEIGHT;
  const long period_ns = 1000000000L / FPS;
  timespec due;
  clock_gettime(CLOCK_MONOTONIC, &due);
  FrameMeter meter{state};
  for (auto _ : state)
  {
    due.tv_nsec += period_ns;
    if (due.tv_nsec >= 1000000000L) due.tv_sec++, due.tv_nsec -= 1000000000L;
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR)
    {
    }
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glXSwapBuffers(glx.dpy, glx.win);
    meter.frameDone();
  }
  if (prevCtx) glXMakeCurrent(prevDpy, prevDraw, prevCtx);
}

BENCHMARK(BM_Frame30_ours)->UseManualTime()->Iterations(FRAMES)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Frame30_peer)->UseManualTime()->Iterations(FRAMES)->Unit(benchmark::kMillisecond);
