// The driver's GL start-up against the bare loop a caller would otherwise
// write: link_gl + init_info + make_drv_desc (the required set twice, the
// optional set by its rules, the extension list, the limits, the GLSL check
// and the log lines into a log file) against glXGetProcAddress over the same
// 279 names and one glGetStringi pass over the extensions.
#include <gl_api.h>
#include <glDrvCmd.h>

#include <kernel/log.h>
#include <testSupport/fixtureDisplay.h>

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <stdio.h>
#include <string.h>
#include <unistd.h>
#include <vector>

extern "C" void (*glXGetProcAddress(const GLubyte *procname))(void);

namespace
{
const char *const LOG_PATH = "/tmp/zar_bench_drv_log.txt";

// Every name the driver resolves, once.
std::vector<const char *> all_names()
{
  std::vector<const char *> n;
#define N2(T, name) n.push_back(#name);
#define N3(T, ptr, name) n.push_back(#name);
#define N3P(T, ptr, name) n.push_back(#ptr);
#define N4(T, name, a, b) n.push_back(#name);
  DRV3D_GL_REQUIRED_GLX(N3)
  DRV3D_GL_REQUIRED_GL(N2)
  DRV3D_GL_OPTIONAL_MISC(N4)
  DRV3D_GL_OPTIONAL_DSA(N3P)
  DRV3D_GL_EXT_FORMS(N3P)
#undef N2
#undef N3
#undef N3P
#undef N4
  n.push_back("glXSwapIntervalEXT");
  return n;
}

int ignore_x_errors(Display *, XErrorEvent *)
{
  return 0;
}

// A window with a current core context, made through the driver's pointers.
struct GlContext
{
  Display *display = nullptr;
  bool ok = false;

  GlContext()
  {
    testsupport::use_fixture_display();
    display = XOpenDisplay(nullptr);
    if (!display || !drv3d_gl3::link_gl(nullptr)) return;
    XSetErrorHandler(&ignore_x_errors);
    const int fb[] = {GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_DOUBLEBUFFER, 1, 0};
    int n = 0;
    GLXFBConfig *configs = drv3d_gl3::pglXChooseFBConfig(display, DefaultScreen(display), fb, &n);
    if (!configs || n < 1) return;
    GLXFBConfig config = configs[0];
    XFree(configs);
    XVisualInfo *vi = (XVisualInfo *)drv3d_gl3::pglXGetVisualFromFBConfig(display, config);
    if (!vi) return;
    Window root = RootWindow(display, vi->screen);
    XSetWindowAttributes wa = {};
    wa.colormap = XCreateColormap(display, root, vi->visual, AllocNone);
    Window w = XCreateWindow(display, root, 0, 0, 64, 64, 0, vi->depth, InputOutput, vi->visual, CWColormap, &wa);
    XFree(vi);
    GLXContext ctx = nullptr;
    for (int v : {41, 33})
    {
      const int attrs[] = {
          GLX_CONTEXT_MAJOR_VERSION_ARB,          v / 10, GLX_CONTEXT_MINOR_VERSION_ARB, v % 10, GLX_CONTEXT_FLAGS_ARB,
          GLX_CONTEXT_FORWARD_COMPATIBLE_BIT_ARB, 0};
      if ((ctx = drv3d_gl3::pglXCreateContextAttribsARB(display, config, nullptr, True, attrs)) != nullptr) break;
    }
    ok = ctx && drv3d_gl3::pglXMakeCurrent(display, w, ctx);
    drv3d_gl3::mainThreadID = drv3d_gl3::mainRenderThreadID = drv3d_gl3::current_thread_id();
  }
};

GlContext &context()
{
  static GlContext c;
  return c;
}

void ours_setup(const benchmark::State &)
{
  init_main_thread_id();
  start_classic_debug_system(LOG_PATH);
}
void ours_teardown(const benchmark::State &)
{
  close_debug_files();
  start_classic_debug_system(nullptr);
  unlink(LOG_PATH);
}
} // namespace

static void BM_glStartUp_ours(benchmark::State &state)
{
  if (!context().ok) return state.SkipWithError("no GL context (run under scripts/xvfbFixture.sh, see bench.sh)");
  for (auto _ : state)
  {
    bool ok = drv3d_gl3::link_gl(nullptr) && drv3d_gl3::init_info(&drv3d_gl3::gl_info);
    drv3d_gl3::make_drv_desc(drv3d_gl3::drv_desc);
    if (!ok) return state.SkipWithError("init_info failed");
    benchmark::DoNotOptimize(drv3d_gl3::drv_desc);
  }
}

static void BM_glStartUp_peer(benchmark::State &state)
{
  if (!context().ok) return state.SkipWithError("no GL context (run under scripts/xvfbFixture.sh, see bench.sh)");
  const std::vector<const char *> names = all_names();
  std::vector<void (*)()> procs(names.size());
  for (auto _ : state)
  {
    for (size_t i = 0; i < names.size(); i++) procs[i] = glXGetProcAddress((const GLubyte *)names[i]);
    auto get_integerv = (PFNGLGETINTEGERVPROC)glXGetProcAddress((const GLubyte *)"glGetIntegerv");
    auto get_stringi = (PFNGLGETSTRINGIPROC)glXGetProcAddress((const GLubyte *)"glGetStringi");
    GLint n = 0;
    get_integerv(GL_NUM_EXTENSIONS, &n);
    size_t total = 0;
    for (GLint i = 0; i < n; i++) total += strlen((const char *)get_stringi(GL_EXTENSIONS, i));
    benchmark::DoNotOptimize(total);
    benchmark::DoNotOptimize(procs.data());
  }
}

BENCHMARK(BM_glStartUp_ours)->Setup(ours_setup)->Teardown(ours_teardown)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_glStartUp_peer)->Unit(benchmark::kMicrosecond);
