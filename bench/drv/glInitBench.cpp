// The driver's GL start-up against the plain code a caller would otherwise
// write: link_gl + init_info + make_drv_desc (the required set twice, the
// optional set by its rules, the extension list, the limits, the pixel-format
// table with its render-target and blend probes, the GLSL check and the log
// lines into a log file) against glXGetProcAddress over the same 279 names,
// one glGetStringi pass over the extensions, the same probes of the same
// colour formats and the same "#version 150" pixel shader compile.
#include <gl_api.h>
#include <glDrvCmd.h>

#include <kernel/log.h>
#include <testSupport/fixtureDisplay.h>

#include <benchmark/benchmark.h>
#include <benchTemp.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <stdio.h>
#include <string.h>
#include <unistd.h>
#include <vector>

// Times a full start-up of the driver's GL layer against a hand-written equivalent, both in one GL
// context that is created once and stays current. The first benchmark to run builds that context
// through context(), and both skip with an error if it failed. Ours repeats link_gl, init_info and
// make_drv_desc in each iteration. The peer resolves the name list, walks the extensions, builds a
// PlainGl, probes the rows of color_formats inside one framebuffer object and compiles a shader.
// Setup and teardown around ours point the log at a temporary file and remove it afterwards.
extern "C" void (*glXGetProcAddress(const GLubyte *procname))(void);

namespace
{
// The log file of our start-up's lines, made once for the whole run.
const std::string &log_path()
{
  // The static keeps one path for the whole process, so teardown unlinks the same file that setup
  // opened.
  static const std::string path = bench::temp_file("zarDrvBenchLog");
  return path;
}

// Every name the driver resolves, once.
std::vector<const char *> all_names()
{
  std::vector<const char *> n;
// The DRV3D_GL lists apply the macro they are given to each entry, and these turn the entry into a
// string. N3 pushes the third argument and N3P the second, so swapping them for a list would look
// up different names.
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

// Xlib's default handler ends the process on a protocol error. With this one a refused context
// version just comes back as null, and the loop in GlContext can try the next.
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
    // This has to come before XOpenDisplay, which with a null name takes the display from the
    // DISPLAY variable.
    testsupport::use_fixture_display();
    display = XOpenDisplay(nullptr);
    // The pglX pointers used below belong to the driver, so link_gl must succeed first. As with
    // each early return here, ok stays false and the benchmarks skip.
    if (!display || !drv3d_gl3::link_gl(nullptr)) return;
    XSetErrorHandler(&ignore_x_errors);
    // GLX reads name and value pairs up to the closing 0 and sorts the matches by preference, so
    // the first config is the one to take.
    const int fb[] = {GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_DOUBLEBUFFER, 1, 0};
    int n = 0;
    GLXFBConfig *configs = drv3d_gl3::pglXChooseFBConfig(display, DefaultScreen(display), fb, &n);
    if (!configs || n < 1) return;
    GLXFBConfig config = configs[0];
    // This frees only the array; the config handle copied out of it stays valid.
    XFree(configs);
    XVisualInfo *vi = (XVisualInfo *)drv3d_gl3::pglXGetVisualFromFBConfig(display, config);
    if (!vi) return;
    Window root = RootWindow(display, vi->screen);
    XSetWindowAttributes wa = {};
    // A window whose visual differs from its parent's cannot inherit the parent's colormap, and
    // XCreateWindow would fail with BadMatch without one made for this visual.
    wa.colormap = XCreateColormap(display, root, vi->visual, AllocNone);
    Window w = XCreateWindow(display, root, 0, 0, 64, 64, 0, vi->depth, InputOutput, vi->visual, CWColormap, &wa);
    XFree(vi);
    GLXContext ctx = nullptr;
    // Each number holds a version in decimal: 41 / 10 = 4 and 41 % 10 = 1 ask for 4.1, and 33 then
    // asks for 3.3. The first success ends the loop, and ctx stays null if both are refused.
    for (int v : {41, 33})
    {
      // No profile mask is given, which for versions from 3.2 up means the core profile.
      const int attrs[] = {
          GLX_CONTEXT_MAJOR_VERSION_ARB,          v / 10, GLX_CONTEXT_MINOR_VERSION_ARB, v % 10, GLX_CONTEXT_FLAGS_ARB,
          GLX_CONTEXT_FORWARD_COMPATIBLE_BIT_ARB, 0};
      if ((ctx = drv3d_gl3::pglXCreateContextAttribsARB(display, config, nullptr, True, attrs)) != nullptr) break;
    }
    ok = ctx && drv3d_gl3::pglXMakeCurrent(display, w, ctx);
    // A GL context is current on one thread only, so the thread that builds it is recorded as both
    // the main and the render thread. The benchmarks must run on that same thread.
    drv3d_gl3::mainThreadID = drv3d_gl3::mainRenderThreadID = drv3d_gl3::current_thread_id();
  }
};

GlContext &context()
{
  // A failed attempt is kept too: later calls return the same object with ok false and do not try
  // again.
  static GlContext c;
  return c;
}

// The colour formats the driver's table probes as render targets: internal
// format, upload format and type, the render-target fallback (0: none) and
// whether blending into it is tried.
struct ColorFormat
{
  GLenum internal, format, type, fallback;
  bool blend;
};
// Upload format and type must suit the internal format, or glTexImage2D raises an error; the UI
// formats therefore need GL_RGBA_INTEGER. Each row costs one whole probe, even where an internal
// format repeats, so adding or removing rows changes the peer's time.
const ColorFormat color_formats[] = {
    {GL_R32F, GL_RED, GL_FLOAT, 0, true},
    {GL_RG32F, GL_RG, GL_FLOAT, 0, true},
    {GL_RGBA32F, GL_RGBA, GL_FLOAT, 0, true},
    {GL_R16F, GL_RED, GL_HALF_FLOAT, 0, true},
    {GL_RG16F, GL_RG, GL_HALF_FLOAT, 0, true},
    {GL_RG16, GL_RG, GL_UNSIGNED_SHORT, 0, true},
    {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 0, true},
    {GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 0, true},
    {GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, 0, true},
    {GL_RGB8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, 0, true},
    {GL_RGB5, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, GL_RGB8, true},
    {GL_RGB5, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 0, true},
    {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, 0, true},
    {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 0, true},
    {GL_R3_G3_B2, GL_RGB, GL_UNSIGNED_BYTE_3_3_2, 0, true},
    {GL_RGB4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, 0, true},
    {GL_RGB10_A2, GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV, 0, true},
    {GL_RGB8, GL_RGBA, GL_UNSIGNED_INT_8_8_8_8_REV, 0, true},
    {GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, 0, true},
    {GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, 0, true},
    {GL_RGBA16_SNORM, GL_RGBA, GL_SHORT, 0, true},
    {GL_RGBA16UI, GL_RGBA_INTEGER, GL_UNSIGNED_SHORT, GL_RGBA16UI, true},
    {GL_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT, GL_RGBA32UI, true},
    {GL_R11F_G11F_B10F, GL_RGB, GL_UNSIGNED_INT_10F_11F_11F_REV, 0, true},
    {GL_R8, GL_RED, GL_UNSIGNED_BYTE, 0, true},
    {GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 0, true},
    {GL_RGB8, GL_BGR, GL_UNSIGNED_BYTE, 0, true},
    {GL_RGB5, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 0, true},
    {GL_RGB8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, 0, true},
    {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 0, true},
    {GL_R16, GL_RED, GL_UNSIGNED_SHORT, 0, true},
};

// The GL entry points of the probes and the shader check, looked up by name.
struct PlainGl
{
// The lookups are member initializers, so each new PlainGl resolves the list again, and the peer
// builds one per iteration. Inside the struct the member hides any global function of the same
// name.
#define PLAIN_GL(T, name) T name = (T)glXGetProcAddress((const GLubyte *)#name);
  PLAIN_GL(PFNGLGETERRORPROC, glGetError)
  PLAIN_GL(PFNGLENABLEPROC, glEnable)
  PLAIN_GL(PFNGLDISABLEPROC, glDisable)
  PLAIN_GL(PFNGLCLEARPROC, glClear)
  PLAIN_GL(PFNGLDRAWBUFFERSPROC, glDrawBuffers)
  PLAIN_GL(PFNGLGENTEXTURESPROC, glGenTextures)
  PLAIN_GL(PFNGLBINDTEXTUREPROC, glBindTexture)
  PLAIN_GL(PFNGLDELETETEXTURESPROC, glDeleteTextures)
  PLAIN_GL(PFNGLTEXIMAGE2DPROC, glTexImage2D)
  PLAIN_GL(PFNGLTEXPARAMETERIPROC, glTexParameteri)
  PLAIN_GL(PFNGLGENFRAMEBUFFERSPROC, glGenFramebuffers)
  PLAIN_GL(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer)
  PLAIN_GL(PFNGLDELETEFRAMEBUFFERSPROC, glDeleteFramebuffers)
  PLAIN_GL(PFNGLFRAMEBUFFERTEXTURE2DPROC, glFramebufferTexture2D)
  PLAIN_GL(PFNGLCHECKFRAMEBUFFERSTATUSPROC, glCheckFramebufferStatus)
  PLAIN_GL(PFNGLGENRENDERBUFFERSPROC, glGenRenderbuffers)
  PLAIN_GL(PFNGLBINDRENDERBUFFERPROC, glBindRenderbuffer)
  PLAIN_GL(PFNGLDELETERENDERBUFFERSPROC, glDeleteRenderbuffers)
  PLAIN_GL(PFNGLRENDERBUFFERSTORAGEPROC, glRenderbufferStorage)
  PLAIN_GL(PFNGLFRAMEBUFFERRENDERBUFFERPROC, glFramebufferRenderbuffer)
  PLAIN_GL(PFNGLCREATESHADERPROC, glCreateShader)
  PLAIN_GL(PFNGLSHADERSOURCEPROC, glShaderSource)
  PLAIN_GL(PFNGLCOMPILESHADERPROC, glCompileShader)
  PLAIN_GL(PFNGLGETSHADERIVPROC, glGetShaderiv)
  PLAIN_GL(PFNGLDELETESHADERPROC, glDeleteShader)
#undef PLAIN_GL

  void specify(const ColorFormat &f, GLenum internal)
  {
    glTexImage2D(GL_TEXTURE_2D, 0, (GLint)internal, 16, 16, 0, f.format, f.type, nullptr);
    // The default minification filter expects a mipmap chain. With GL_NEAREST level 0 alone makes
    // the texture complete, and integer formats allow no linear filtering.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  }
  // The status speaks for tex alone only while nothing else is attached, which is why probe
  // detaches its renderbuffer and texture before it returns.
  bool attach(GLuint tex)
  {
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  }
  // Renders into the format (or its fallback) at all, and blends into it
  // beside a depth-stencil buffer.
  int probe(const ColorFormat &f)
  {
    const GLenum attachment = GL_COLOR_ATTACHMENT0;
    // glGetError hands back one recorded error per call, so the loop runs until none is left. An
    // old GL_INVALID_FRAMEBUFFER_OPERATION would otherwise count as this format failing the blend
    // test.
    while (glGetError() != GL_NO_ERROR)
    {
    }
    // A probe that got as far as the blend test leaves blending on, so the next one turns it off
    // first.
    glDisable(GL_BLEND);
    // GL_COLOR_ATTACHMENT0 is a legal draw buffer only while a framebuffer object is bound, so the
    // caller must bind one before probing.
    glDrawBuffers(1, &attachment);
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    specify(f, f.internal);
    bool rt = attach(tex);
    // If the GL_RGB5 row with the GL_RGB8 fallback is refused, the same texture is detached,
    // specified again as GL_RGB8 with unchanged upload format and type, and attached once more.
    if (!rt && f.fallback)
    {
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
      specify(f, f.fallback);
      rt = attach(tex);
    }
    bool blends = false;
    if (rt && f.blend)
    {
      GLuint rb = 0;
      glGenRenderbuffers(1, &rb);
      glBindRenderbuffer(GL_RENDERBUFFER, rb);
      glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, 16, 16);
      // One packed buffer, the same 16x16 size as the texture, serves as both depth and stencil
      // attachment.
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, rb);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, rb);
      glEnable(GL_BLEND);
      glClear(GL_COLOR_BUFFER_BIT);
      // Clearing an incomplete framebuffer raises GL_INVALID_FRAMEBUFFER_OPERATION, so any other
      // result means that the colour and depth-stencil combination was accepted.
      blends = glGetError() != GL_INVALID_FRAMEBUFFER_OPERATION;
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
      glBindRenderbuffer(GL_RENDERBUFFER, 0);
      glDeleteRenderbuffers(1, &rb);
    }
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &tex);
    // Bit 0 means renderable and bit 1 blendable. Blending is tried only after rendering succeeds,
    // so the result is 0, 1 or 3.
    return (rt ? 1 : 0) | (blends ? 2 : 0);
  }
  bool glsl150_compiles()
  {
    static const char *const source = "#version 150\nvoid main() {}\n";
    GLuint shader = glCreateShader(GL_FRAGMENT_SHADER);
    if (!shader) return false;
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    // Starting from GL_FALSE makes a status query that writes nothing count as a failed compile.
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    glDeleteShader(shader);
    return ok == GL_TRUE;
  }
};

// The library calls setup and teardown outside the timed loop, so opening and deleting the log
// file is not measured, while writing its lines is.
void ours_setup(const benchmark::State &)
{
  init_main_thread_id();
  start_classic_debug_system(log_path().c_str());
}
void ours_teardown(const benchmark::State &)
{
  // The files are closed before the path is unlinked, so the removal comes last.
  close_debug_files();
  start_classic_debug_system(nullptr);
  unlink(log_path().c_str());
}
} // namespace

static void BM_glStartUp_ours(benchmark::State &state)
{
  if (!context().ok) return state.SkipWithError("no GL context (run under scripts/xvfbFixture.sh, see bench.sh)");
  for (auto _ : state)
  {
    // The && keeps init_info from running when link_gl has failed. Each iteration fills the same
    // gl_info and drv_desc again.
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
  // Both vectors are made before the loop, so the timing covers the lookups and not the
  // allocations.
  std::vector<void (*)()> procs(names.size());
  for (auto _ : state)
  {
    for (size_t i = 0; i < names.size(); i++) procs[i] = glXGetProcAddress((const GLubyte *)names[i]);
    auto get_integerv = (PFNGLGETINTEGERVPROC)glXGetProcAddress((const GLubyte *)"glGetIntegerv");
    auto get_stringi = (PFNGLGETSTRINGIPROC)glXGetProcAddress((const GLubyte *)"glGetStringi");
    GLint n = 0;
    get_integerv(GL_NUM_EXTENSIONS, &n);
    size_t total = 0;
    // Taking strlen makes the peer read each extension string in full; the sum goes to
    // DoNotOptimize below so that the work is kept.
    for (GLint i = 0; i < n; i++) total += strlen((const char *)get_stringi(GL_EXTENSIONS, i));
    PlainGl gl;
    GLuint fbo = 0;
    gl.glGenFramebuffers(1, &fbo);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    int caps = 0;
    // One framebuffer object serves all the probes. The sum has no meaning of its own and only
    // keeps the results in use.
    for (const ColorFormat &f : color_formats) caps += gl.probe(f);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.glDeleteFramebuffers(1, &fbo);
    if (!gl.glsl150_compiles()) return state.SkipWithError("no GLSL 150");
    benchmark::DoNotOptimize(total);
    benchmark::DoNotOptimize(caps);
    benchmark::DoNotOptimize(procs.data());
  }
}

// Only ours gets the setup and teardown, as the peer writes no log.
BENCHMARK(BM_glStartUp_ours)->Setup(ours_setup)->Teardown(ours_teardown)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_glStartUp_peer)->Unit(benchmark::kMicrosecond);
