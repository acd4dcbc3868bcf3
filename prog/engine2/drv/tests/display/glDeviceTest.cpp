// The device description on a real GL context: Mesa on the fixture's Xvfb.
// The test makes its own window and core context through the driver's GLX
// pointers (nothing else of GL is linked), runs init_info and make_drv_desc,
// and compares what they read with what glxinfo reports for the same server
// and environment (ctest runs it again under MESA_GL_VERSION_OVERRIDE=3.3).
#include <gtest/gtest.h>

#include <gl_api.h>
#include <glDrvCmd.h>
#include <texUtils.h>

#include <3d/drv3d.h>
#include <testSupport/fixtureDisplay.h>
#include <testSupport/logRecorder.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <map>
#include <set>
#include <sstream>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <vector>

namespace
{
// What glxinfo says of the core profile.
struct GlxInfo
{
  std::string vendor, renderer, version;
  std::set<std::string> extensions;
  std::map<std::string, int> limits;
};

// Returns whatever the command printed. The exit status is dropped, so a command that can't start
// or is not installed gives an empty string, which the caller has to check for.
std::string run(const std::string &cmd)
{
  std::string out;
  if (FILE *p = popen(cmd.c_str(), "r"))
  {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// With 0 as its position rfind tries only the start of the line, so this is a starts-with test
// that returns the rest. An empty result means either another line or no value, and callers skip
// both.
std::string after(const std::string &line, const std::string &prefix)
{
  return line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : std::string();
}

// Reads the listing in one pass: single values by their prefix, and indented lines by the heading
// last seen above them. If glxinfo gave nothing the fields stay empty, and the test stops on the
// empty version.
GlxInfo read_glxinfo()
{
  GlxInfo gi;
  std::istringstream in(run("glxinfo -l 2>/dev/null"));
  std::string line, section;
  while (std::getline(in, line))
  {
    if (std::string v = after(line, "OpenGL vendor string: "); !v.empty()) gi.vendor = v;
    if (std::string v = after(line, "OpenGL renderer string: "); !v.empty()) gi.renderer = v;
    if (std::string v = after(line, "OpenGL core profile version string: "); !v.empty()) gi.version = v;
    // Value lines that begin with OpenGL land here too. That does no harm, as only the two exact
    // headings are compared below, and it ends the section before.
    if (line.rfind("OpenGL", 0) == 0) section = line;
    if (line.rfind("    ", 0) != 0) continue;
    if (section == "OpenGL core profile extensions:")
    {
      std::istringstream words(line);
      std::string w;
      while (words >> w)
      {
        // Names are listed as "GL_A, GL_B", so the comma sticks to the word. The stream yields no
        // empty words, so back() has a character to look at.
        if (w.back() == ',') w.pop_back();
        gi.extensions.insert(w);
      }
    }
    else if (section == "OpenGL core profile limits:")
    {
      size_t eq = line.find(" = ");
      // For "    GL_MAX_TEXTURE_SIZE = 16384" eq is 23: the name is the 19 characters from 4 on,
      // and the number starts at 26, past the " = ". atoi stops at the first non-digit, so of a
      // limit with several values only the first is kept.
      if (eq != std::string::npos) gi.limits.emplace(line.substr(4, eq - 4), atoi(line.c_str() + eq + 3));
    }
  }
  return gi;
}

int ignore_x_errors(Display *, XErrorEvent *)
{
  return 0; // a refused context version is an X error; the caller tries the next
}

// A window with a current 4.1 (else 3.3) core forward-compatible context.
struct GlWindow
{
  // Null or zero until open() has made the thing, so the destructor can tell how far a failed
  // open() got.
  Display *display = nullptr;
  Window window = 0;
  Colormap colormap = 0;
  GLXContext context = nullptr;
  int major = 0, minor = 0;

  // Makes the connection, window and context in that order and returns false at the first step
  // that fails, leaving the earlier ones to the destructor. XOpenDisplay(nullptr) takes the
  // display from the environment, so the fixture's must have been chosen before. On success the
  // context is current on the calling thread, as the GL calls of the test need.
  bool open()
  {
    display = XOpenDisplay(nullptr);
    if (!display || !drv3d_gl3::link_gl(nullptr)) return false;
    XSetErrorHandler(&ignore_x_errors);
    // Pairs of attribute and value, ended by 0. The sizes are minimums, so a config with 8 bits of
    // red also matches the 4 asked for.
    const int fb_attrs[] = {GLX_RENDER_TYPE,
                            GLX_RGBA_BIT,
                            GLX_DRAWABLE_TYPE,
                            GLX_WINDOW_BIT,
                            GLX_DOUBLEBUFFER,
                            1,
                            GLX_RED_SIZE,
                            4,
                            GLX_GREEN_SIZE,
                            4,
                            GLX_BLUE_SIZE,
                            4,
                            GLX_ALPHA_SIZE,
                            8,
                            GLX_DEPTH_SIZE,
                            24,
                            GLX_STENCIL_SIZE,
                            8,
                            0};
    int n = 0;
    GLXFBConfig *configs = drv3d_gl3::pglXChooseFBConfig(display, DefaultScreen(display), fb_attrs, &n);
    if (!configs || n < 1) return false;
    // GLX sorts the matches best first. XFree releases only the array, so the handle is copied out
    // before it.
    GLXFBConfig config = configs[0];
    XFree(configs);
    XVisualInfo *vi = (XVisualInfo *)drv3d_gl3::pglXGetVisualFromFBConfig(display, config);
    if (!vi) return false;
    Window root = RootWindow(display, vi->screen);
    // The chosen visual may differ from the root window's in depth. A window of another depth
    // can't inherit colormap and border from its parent (BadMatch), so both are given explicitly,
    // the border pixel as the 0 from wa = {}.
    colormap = XCreateColormap(display, root, vi->visual, AllocNone);
    XSetWindowAttributes wa = {};
    wa.colormap = colormap;
    window = XCreateWindow(display, root, 0, 0, 64, 64, 0, vi->depth, InputOutput, vi->visual, CWBorderPixel | CWColormap, &wa);
    XFree(vi);
    // Tens are the major version and units the minor: 41 asks for 4.1, 33 for 3.3.
    for (int v : {41, 33})
    {
      const int ctx_attrs[] = {
          GLX_CONTEXT_MAJOR_VERSION_ARB,          v / 10, GLX_CONTEXT_MINOR_VERSION_ARB, v % 10, GLX_CONTEXT_FLAGS_ARB,
          GLX_CONTEXT_FORWARD_COMPATIBLE_BIT_ARB, 0};
      context = drv3d_gl3::pglXCreateContextAttribsARB(display, config, nullptr, True, ctx_attrs);
      // X errors arrive asynchronously. Waiting for the server here delivers the error of a
      // refused version before the next one is tried.
      XSync(display, False);
      if (context)
      {
        major = v / 10, minor = v % 10;
        break;
      }
    }
    if (!context || !drv3d_gl3::pglXMakeCurrent(display, window, context)) return false;
    // Mesa unloads its driver with the last display; what the driver's globals
    // hold would then read as leaked, with no module left to suppress it by.
    testsupport::pin_loaded_libraries();
    return true;
  }
  // Undoes open() backwards. The context is released first, because GLX puts off destroying one
  // that is still current, and the connection closes last, because the other calls go through it.
  ~GlWindow()
  {
    if (!display) return;
    if (context)
    {
      drv3d_gl3::pglXMakeCurrent(display, None, nullptr);
      drv3d_gl3::pglXDestroyContext(display, context);
    }
    if (window) XDestroyWindow(display, window);
    if (colormap) XFreeColormap(display, colormap);
    XCloseDisplay(display);
  }
};

// Packs major and minor into one number that compares in version order: "4.5 (Core Profile) Mesa
// 22.3.6" gives 4 * 65536 + 5, or 0x00040005. Text after the minor number is ignored, and text
// without a leading number gives 0, below every real version.
int version_code(const std::string &text)
{
  int major = 0, minor = 0;
  sscanf(text.c_str(), "%d.%d", &major, &minor);
  return major * 65536 + minor;
}
} // namespace

TEST(GlDevice, DescribesTheFixturesMesaLikeGlxinfo)
{
  ASSERT_FALSE(testsupport::use_fixture_display().empty()) << "no display from the Xvfb fixture (ZARVO_XVFB_STATE)";
  // glxinfo is a child process with this one's environment, so it sees the same display and
  // version override as the context below.
  GlxInfo gi = read_glxinfo();
  ASSERT_FALSE(gi.version.empty()) << "glxinfo gave no core profile (is mesa-utils installed?)";
  const char *override_env = getenv("MESA_GL_VERSION_OVERRIDE");
  printf("glxinfo: vendor \"%s\", renderer \"%s\", core version \"%s\", %d extensions%s%s\n", gi.vendor.c_str(),
         gi.renderer.c_str(), gi.version.c_str(), (int)gi.extensions.size(), override_env ? ", MESA_GL_VERSION_OVERRIDE=" : "",
         override_env ? override_env : "");

  GlWindow gl;
  ASSERT_TRUE(gl.open());
  printf("context asked for: %d.%d core\n", gl.major, gl.minor);
  // The test doesn't go through d3d::init_video, so it names its own thread as both main and
  // render thread before calling into the driver.
  drv3d_gl3::mainThreadID = drv3d_gl3::mainRenderThreadID = drv3d_gl3::current_thread_id();

  // Has to exist before init_info, whose messages are checked further down.
  testsupport::LogRecorder log;
  ASSERT_TRUE(drv3d_gl3::init_info(&drv3d_gl3::gl_info)) << d3d::get_last_error();
  drv3d_gl3::make_drv_desc(drv3d_gl3::drv_desc);
  const drv3d_gl3::DeviceDesc &info = drv3d_gl3::gl_info;
  const Driver3dDesc &desc = d3d::get_driver_desc();

  // Vendor, version and driver version, as glxinfo has them.
  ASSERT_NE(gi.vendor.find("Mesa"), std::string::npos);
  EXPECT_EQ(info.vendor, D3D_VENDOR_MESA);
  EXPECT_EQ(info.renderer, gi.renderer);
  EXPECT_EQ(d3d::get_device_name(), gi.renderer);
  EXPECT_EQ(info.gl_version_text, gi.version);
  const std::string driver = gi.version.substr(gi.version.rfind(' ') + 1); // "... Mesa 22.3.6"
  EXPECT_STREQ(d3d::get_device_driver_version(), driver.c_str());
  // Parts the text lacks stay 0: "22.3.6" gives {22, 3, 6, 0}.
  int dv[4] = {};
  sscanf(driver.c_str(), "%d.%d.%d.%d", &dv[0], &dv[1], &dv[2], &dv[3]);
  EXPECT_EQ(std::vector<int>(info.driver_version, info.driver_version + 4), std::vector<int>(dv, dv + 4));
  char line[256];
  snprintf(line, sizeof(line), "glversion = %s -> %08x : %s(%d.%d.%d.%d)", gi.version.c_str(), version_code(gi.version),
           driver.c_str(), dv[0], dv[1], dv[2], dv[3]);
  EXPECT_TRUE(log.hasText(line)) << line;
  printf("read: vendor %d, %s\n", info.vendor, line);
  const int *numbers = nullptr;
  EXPECT_EQ(d3d::driver_command(DRV3D_COMMAND_GET_VENDOR, nullptr, &numbers), D3D_VENDOR_MESA);
  // Compares addresses, not numbers: the command must hand out the driver's own array.
  EXPECT_EQ(numbers, info.driver_version);

  // Extensions: the flags of the known ones, and the capability bits they give.
  auto has = [&](const char *e) { return gi.extensions.count(e) != 0; };
  // Direct state access is core from 4.5, so from there on the flag is expected even if glxinfo
  // doesn't list the extension. Under an override of 3.3 the list alone decides.
  const bool core45 = version_code(gi.version) >= drv3d_gl3::gl_version_code(4, 5);
  EXPECT_EQ(info.ext[drv3d_gl3::GL_EXT_IDX_EXT_TEXTURE_FILTER_ANISOTROPIC], has("GL_EXT_texture_filter_anisotropic"));
  EXPECT_EQ(info.ext[drv3d_gl3::GL_EXT_IDX_ARB_TEXTURE_GATHER], has("GL_ARB_texture_gather"));
  EXPECT_EQ(info.ext[drv3d_gl3::GL_EXT_IDX_ARB_DIRECT_STATE_ACCESS], core45 || has("GL_ARB_direct_state_access"));
  EXPECT_EQ(info.ext[drv3d_gl3::GL_EXT_IDX_EXT_DIRECT_STATE_ACCESS], has("GL_EXT_direct_state_access"));
  // The two values differ by 0x80000008, the bits that come with the anisotropy extension.
  unsigned capsA = has("GL_EXT_texture_filter_anisotropic") ? 0xE8000749 : 0x68000741;
  // The fixed part is 0x4AFE8D0B; with both extensions present the result is 0x5AFF8D0B.
  unsigned capsB =
      0x42FE8D0B | 0x8000000 | (has("GL_ARB_texture_gather") ? 0x10000000 : 0) | (has("GL_EXT_depth_bounds_test") ? 0x10000 : 0);
  EXPECT_EQ(desc.capsA, capsA);
  EXPECT_EQ(desc.capsB, capsB);
  printf("capsA 0x%08X, capsB 0x%08X\n", desc.capsA, desc.capsB);

  // Limits, and the vertex samplers that start at unit 12 on every vendor but NVIDIA.
  EXPECT_EQ(desc.maxTexWidth, gi.limits["GL_MAX_TEXTURE_SIZE"]);
  // A name glxinfo didn't print reads as 0 through operator[], so a missing limit shows up as a
  // mismatch here.
  EXPECT_EQ(desc.maxVolSize, gi.limits["GL_MAX_3D_TEXTURE_SIZE"]);
  EXPECT_EQ(desc.maxColorAttachments, gi.limits["GL_MAX_COLOR_ATTACHMENTS"]);
  EXPECT_EQ(desc.maxPixelStages, gi.limits["GL_MAX_TEXTURE_IMAGE_UNITS"]);
  // GL counts single components and the driver vectors of four: 16384 components make 4096
  // constants.
  EXPECT_EQ(desc.maxVsConsts, gi.limits["GL_MAX_VERTEX_UNIFORM_COMPONENTS"] / 4);
  EXPECT_EQ(drv3d_gl3::start_vs_samplers, 12);
  EXPECT_EQ(desc.maxVertexStages, 4);
  if (has("GL_EXT_texture_filter_anisotropic"))
  {
    EXPECT_EQ(info.max_anisotropy, gi.limits["GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT"]);
  }

  // Optional entry points by the version's rules: core direct state access
  // from 4.5 (or with the ARB extension), the EXT forms then through adapters.
  if (info.ext[drv3d_gl3::GL_EXT_IDX_ARB_DIRECT_STATE_ACCESS])
  {
    EXPECT_NE(drv3d_gl3::glCreateTextures, nullptr);
    if (!info.ext[drv3d_gl3::GL_EXT_IDX_EXT_DIRECT_STATE_ACCESS])
    {
      EXPECT_EQ(drv3d_gl3::glTextureParameteriEXT, &drv3d_gl3::glTextureParameteriEXT_ARB);
    }
  }
  EXPECT_NE(drv3d_gl3::glXSwapIntervalEXT, nullptr);
  EXPECT_TRUE(info.glx_arb_create_context);
  EXPECT_TRUE(log.withFmt("lack of proper shaders support, init failed").empty());

  // The pixel-format table as llvmpipe's framebuffer tests leave it: every
  // colour format with GL data attaches as it is and blends; nothing failed.
  using FD = drv3d_gl3::FormatDescEntry;
  ASSERT_NE(info.formats, nullptr);
  int native = 0;
  for (int i = 0; i < drv3d_gl3::FORMAT_TABLE_ROWS; i++)
  {
    const FD &r = info.formats[i];
    if (!r.glInternalFormat || (r.flags & (FD::depth | FD::stencil | FD::blockCompressed))) continue;
    SCOPED_TRACE(drv3d_gl3::debug_d3dformat(r.d3dFormat));
    EXPECT_TRUE(r.has(FD::nativeRenderTarget));
    EXPECT_EQ(r.rtInternal, r.glInternalFormat);
    native++;
  }
  // Counts the rows that got past the filter, whether or not their checks held, so an empty or
  // shortened table can't pass unnoticed.
  EXPECT_EQ(native, 31);
  EXPECT_TRUE(info.formats[24].canRenderTo() && info.formats[24].has(FD::blendable)); // PIXFMT_A8R8G8B8
  EXPECT_TRUE(info.formats[43].canRenderTo());                                        // PIXFMT_R11G11B10F
  EXPECT_TRUE(log.withFmt("Format %s rtInternal format is not supported as FBO color attachment.").empty());
  EXPECT_TRUE(log.withFmt("Format %s with rendertarget flag is not supported as FBO color attachment, and no fallback "
                          "specified.")
                  .empty());
  // The streamed part is evaluated only if the expectation fails, so [0] is not reached while the
  // list is empty.
  EXPECT_TRUE(log.withFmt("error: %s").empty()) << log.withFmt("error: %s")[0].text;
  // Drops the messages of the start, so that the exact list below holds only those of the four
  // lookups.
  log.clear();
  // The first two lookups find their rows without a message. The last two fall back to row 0: 118
  // has a name but no row and logs one error, while BC70 is unknown as a format too and logs two.
  // Its number is the four characters with the first one lowest, 0x30374342 = 808928066.
  EXPECT_EQ(drv3d_gl3::getFormatDescEntry(34, &info), &info.formats[19]);
  EXPECT_EQ(drv3d_gl3::getFormatDescEntry(make_fourcc('D', 'X', 'T', '5'), &info), &info.formats[7]);
  EXPECT_EQ(drv3d_gl3::getFormatDescEntry(118, &info), &info.formats[0]);
  EXPECT_EQ(drv3d_gl3::getFormatDescEntry(make_fourcc('B', 'C', '7', '0'), &info), &info.formats[0]);
  EXPECT_EQ(log.texts(LOGLEVEL_ERR), (std::vector<std::string>{"Can't find format PIXFMT_A1(118) in the format lookup table",
                                                               "Unrecognized 808928066 (as fourcc: BC70) WINED3DFORMAT!",
                                                               "Can't find format unrecognized(808928066) in the format "
                                                               "lookup table"}));

  // The real GL works through the pointers: a query's timestamp round trip.
  GLuint query = 0;
  d3d::driver_command(DRV3D_COMMAND_TIMESTAMPISSUE, &query);
  EXPECT_NE(query, 0u);
  uint64_t stamp = 0;
  // Waits until GL has carried out the query, so that the single get below finds its result ready.
  drv3d_gl3::glFinish();
  // Here the query name itself travels in the pointer argument, while issue and release take its
  // address, as they write to it.
  EXPECT_EQ(d3d::driver_command(DRV3D_COMMAND_TIMESTAMPGET, (void *)(uintptr_t)query, &stamp), 1);
  d3d::driver_command(DRV3D_COMMAND_RELEASE_QUERY, &query);
  EXPECT_EQ(query, 0u);
  EXPECT_TRUE(DRV3D_CHECK_GL_ERROR("device test"));
}
