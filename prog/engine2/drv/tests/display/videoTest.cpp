// Video start-up on the fixture's Xvfb with Mesa: the window as other clients
// see it (xprop), a frame cleared through the GL pointers and read back, the
// secondary contexts per setting, the GL debug output's throttling, start-ups
// that fail and leave nothing behind, a restart in the same process, and the
// close request. ctest runs the start-up again under
// MESA_GL_VERSION_OVERRIDE=3.3, where the 4.1 context is refused and the
// driver falls back to 3.3.
#include <gtest/gtest.h> // before Xlib, whose macros clash with it

#include <glDrvCmd.h>
#include <linux_main.h>

#include <3d/drv3d.h>
#include <osApiWrappers/process.h>
#include <osApiWrappers/x11Window.h>
#include <startup/globals.h>
#include <testSupport/fixtureDisplay.h>
#include <testSupport/logRecorder.h>
#include <testSupport/settingsBlock.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

using testsupport::LogRecorder;

namespace
{
// Returns what the command prints to stdout, or an empty string if it can't be started; stderr is
// not captured.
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

const char *const SETTINGS_800 = "video{resolution:t=\"800 x 600\";}";

// Starts driver and video in a window and returns false at the first step that fails, leaving the
// reason in d3d::get_last_error(). The settings block must exist before the call, as the
// resolution and GL options are read from it.
bool start_video(const char *title = "zarvo video test")
{
  void *main_wnd = nullptr;
  bool windowed = true;
  if (!d3d::init_driver()) return false;
  bool ok = d3d::init_video(nullptr, nullptr, windowed, "ignored", 0, main_wnd, nullptr, nullptr, title, nullptr);
  if (ok)
  {
    // The handle given out is the address of x11.window, not the X window id itself;
    // win32_get_main_wnd() returns the same pointer.
    EXPECT_EQ(main_wnd, (void *)&x11.window);
    // Keeps Mesa's driver mapped after the display closes, so its globals'
    // blocks stay reachable for the leak check.
    testsupport::pin_loaded_libraries();
  }
  return ok;
}

// Counts the filled slots of secContexts; the main context is held elsewhere and is not included.
int secondary_contexts()
{
  int n = 0;
  for (GLXContext c : drv3d_gl3::secContexts) n += c != nullptr;
  return n;
}

// The windows of this process on the server (by _NET_WM_PID: the 3.3 run may
// share the Xvfb), seen from another client.
int zarvo_windows()
{
  // A connection of its own, so the answer comes from the server and still works after the driver
  // has closed its display.
  Display *d = XOpenDisplay(nullptr);
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  int found = 0;
  Atom pid_atom = XInternAtom(d, "_NET_WM_PID", False);
  // Looks at direct children of the root only. That finds top-level windows here because the
  // fixture's Xvfb has no window manager to put them inside frames.
  XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n);
  for (unsigned i = 0; i < n; i++)
  {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, left = 0;
    unsigned char *data = nullptr;
    // Asks for one 32-bit item. Xlib hands format 32 data over as an array of long, whatever the
    // size of long, hence the cast below. Windows without the property give items == 0 and are
    // passed over.
    if (XGetWindowProperty(d, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &left, &data) == Success &&
        data && items == 1)
      found += *(long *)data == (long)getpid();
    if (data) XFree(data);
  }
  if (children) XFree(children);
  XCloseDisplay(d);
  return found;
}

// The last driver error's message, after its "file, line: " prefix.
std::string last_error()
{
  std::string e = d3d::get_last_error();
  size_t colon = e.find(": ");
  // Cuts at the first ": ", so later colons in the message survive; text without a prefix is
  // returned whole.
  return colon == std::string::npos ? e : e.substr(colon + 2);
}

// At namespace scope because the swap callback is a lambda without captures. The test sets it to 0
// before each use.
int swaps = 0;

// Makes sure there is a display but starts no video: each test first sets up its own settings.
// TearDown releases the driver when a failed ASSERT has left a test early, and clears the
// callback, a global that would outlast the test.
struct Video : testing::Test
{
  void SetUp() override
  {
    ASSERT_FALSE(testsupport::use_fixture_display().empty()) << "no display from the Xvfb fixture (ZARVO_XVFB_STATE)";
  }
  void TearDown() override
  {
    if (d3d::is_inited()) d3d::release_driver();
    zgs_on_swap_callback = nullptr;
  }
};

// True only for the exact value "3.3"; unset or any other text means that the 4.1 context is
// expected.
bool fallback_expected()
{
  const char *v = getenv("MESA_GL_VERSION_OVERRIDE");
  return v && strcmp(v, "3.3") == 0;
}
} // namespace

TEST_F(Video, OpensTheWindowDrawsAFrameAndStartsAgainInTheSameProcess)
{
  testsupport::SettingsBlock settings(SETTINGS_800);
  // The second round repeats every check after a full release, so state left over from the first
  // would show up here.
  for (int round = 0; round < 2; round++)
  {
    SCOPED_TRACE(round);
    LogRecorder log;
    ASSERT_TRUE(start_video()) << d3d::get_last_error();
    EXPECT_TRUE(d3d::is_inited());
    EXPECT_EQ(drv3d_gl3::scr_wd, 800);
    EXPECT_EQ(drv3d_gl3::scr_ht, 600);
    // One secondary context is what a start-up gives when the settings don't name maxThreads.
    EXPECT_EQ(secondary_contexts(), 1);
    EXPECT_EQ(win32_get_main_wnd(), (void *)&x11.window);
    EXPECT_EQ(workcycle_internal::get_root_display(), x11.display);
    EXPECT_TRUE(log.hasText("XRRSizes present"));
    // The fallback must be logged exactly once in the 3.3 run and not at all otherwise; the
    // version string below has to agree.
    EXPECT_EQ(log.withFmt("4.1 context is not supported! Fallback to 3.3").size(), fallback_expected() ? 1u : 0u);
    const char *version = (const char *)drv3d_gl3::glGetString(GL_VERSION);
    EXPECT_EQ(strncmp(version, "3.3", 3) == 0, fallback_expected()) << version;

    // The window as another client sees it.
    char id[32];
    snprintf(id, sizeof(id), "0x%lx", (unsigned long)x11.window);
    workcycle_internal::set_title("title from set_title", false);
    // xprop runs as a separate client, so the title change must have reached the server before it
    // is started.
    XSync(x11.display, False);
    std::string props = run(std::string("xprop -id ") + id);
    EXPECT_NE(props.find("WM_CLASS(STRING) = \"zarvo2\", \"zarvo2\""), std::string::npos) << props;
    EXPECT_NE(props.find("_NET_WM_PID(CARDINAL) = " + std::to_string(getpid())), std::string::npos) << props;
    // Equal minimum and maximum sizes tell a window manager that the window can't be resized.
    EXPECT_NE(props.find("program specified minimum size: 800 by 600"), std::string::npos) << props;
    EXPECT_NE(props.find("program specified maximum size: 800 by 600"), std::string::npos) << props;
    EXPECT_NE(props.find("WM_NAME(STRING) = \"title from set_title\""), std::string::npos) << props;
    EXPECT_NE(props.find("_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_NORMAL"), std::string::npos) << props;
    EXPECT_NE(props.find("WM_PROTOCOLS(ATOM): protocols  _NET_WM_PING, WM_DELETE_WINDOW"), std::string::npos) << props;
    // With true the title is taken as UTF-8 and must show in _NET_WM_NAME; the bytes C3 BC are one
    // character, a u with umlaut.
    workcycle_internal::set_title("\xC3\xBC title", true);
    XSync(x11.display, False);
    EXPECT_NE(run(std::string("xprop -id ") + id + " _NET_WM_NAME").find("_NET_WM_NAME(UTF8_STRING) = \"\xC3\xBC title\""),
              std::string::npos);

    // A frame through the GL pointers, read back and presented.
    using namespace drv3d_gl3;
    glViewport(0, 0, 800, 600);
    glClearColor(0.25f, 0.5f, 0.75f, 1.f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    unsigned char px[4] = {};
    glReadPixels(400, 300, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    // 0.25 * 255 = 63.75, 0.5 * 255 = 127.5 and 0.75 * 255 = 191.25. The tolerance of 1 lets GL
    // round the half either way.
    EXPECT_NEAR(px[0], 64, 1);
    EXPECT_NEAR(px[1], 128, 1);
    EXPECT_NEAR(px[2], 191, 1);
    EXPECT_EQ(px[3], 255);
    swaps = 0;
    zgs_on_swap_callback = [] { swaps++; };
    EXPECT_FALSE(d3d::update_screen(false));
    EXPECT_TRUE(d3d::update_screen(true));
    // Two update_screen() calls but one swap: the callback must not run for both.
    EXPECT_EQ(swaps, 1);
    EXPECT_TRUE(DRV3D_CHECK_GL_ERROR("video test frame"));

    EXPECT_TRUE(d3d::enable_vsync(false));
    EXPECT_FALSE(d3d::get_vsync_enabled());

    // A second init_driver() while one is running must be refused with its own message and leave
    // the running driver able to release normally below.
    EXPECT_FALSE(d3d::init_driver());
    EXPECT_EQ(last_error(), "Driver is already created");

    d3d::release_driver();
    EXPECT_FALSE(d3d::is_inited());
    // These globals must be back to null, as the next round starts from them.
    EXPECT_EQ(x11.display, nullptr);
    EXPECT_EQ(secondary_contexts(), 0);
    EXPECT_EQ(drv3d_gl3::mainContext, nullptr);
  }
}

TEST_F(Video, MaxThreadsGivesTheSecondaryContexts)
{
  // Pairs of maxThreads and expected secondary contexts. The main context serves one thread, so 2
  // gives 1 and 1 gives none; 40 would give 39 but is held at 15.
  const int cases[][2] = {{1, 0}, {2, 1}, {40, 15}};
  for (auto [threads, contexts] : cases)
  {
    testsupport::SettingsBlock settings(std::string(SETTINGS_800) + "openGL{maxThreads:i=" + std::to_string(threads) + ";}");
    ASSERT_TRUE(start_video()) << d3d::get_last_error();
    EXPECT_EQ(secondary_contexts(), contexts) << threads;
    d3d::release_driver();
  }
}

TEST_F(Video, WithoutXrandrTheScreenSizeIsTheDefault)
{
  testsupport::SettingsBlock settings("");
  // The library names are globals shared by all tests, so they are saved here and put back
  // straight after the start-up.
  const char *saved[2] = {drv3d_gl3::xrandr_library_names[0], drv3d_gl3::xrandr_library_names[1]};
  drv3d_gl3::xrandr_library_names[0] = "libNoSuchXrandr.so.9";
  drv3d_gl3::xrandr_library_names[1] = nullptr;
  LogRecorder log;
  bool ok = start_video();
  // Restored before the ASSERT below: a failing ASSERT returns from the test, and later start-ups
  // would then look for the library that doesn't exist.
  drv3d_gl3::xrandr_library_names[0] = saved[0];
  drv3d_gl3::xrandr_library_names[1] = saved[1];
  ASSERT_TRUE(ok) << d3d::get_last_error();
  EXPECT_EQ(drv3d_gl3::xrandr.XRRSizes, nullptr);
  EXPECT_FALSE(log.hasText("XRRSizes present"));
  // With empty settings and no XRandR, the size can come only from the X screen.
  EXPECT_EQ(drv3d_gl3::scr_wd, DisplayWidth(x11.display, x11.screen));
  EXPECT_EQ(drv3d_gl3::scr_ht, DisplayHeight(x11.display, x11.screen));
  d3d::release_driver();

  // With XRandR the first of its sizes is the default: the same on Xvfb.
  log.clear();
  ASSERT_TRUE(start_video());
  // Matches the format string, not the finished text, so the check doesn't depend on how many
  // sizes the server lists.
  EXPECT_EQ(log.withFmt("screen size from xrandr %dx%d. nsizes %d").size(), 1u);
  EXPECT_EQ(drv3d_gl3::scr_wd, 1024);
}

// A window opens centred on the screen and never larger than it (the
// fixture's 1024x768 Xvfb has no window manager, so no work area or frame):
// a bigger one takes the screen's size, and the back buffer with it.
TEST_F(Video, TheWindowOpensCentredAndNoLargerThanTheScreen)
{
  // Centring gives (1024 - 800) / 2 = 112 and (768 - 600) / 2 = 84. Each axis is limited by
  // itself: 1280 x 600 becomes 1024 wide, so x is 0, but keeps its height and with it y = 84.
  struct Case
  {
    const char *resolution;
    int w, h, x, y;
  } cases[] = {
      {"800 x 600", 800, 600, 112, 84},
      {"1600 x 1000", 1024, 768, 0, 0},
      {"1280 x 600", 1024, 600, 0, 84},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.resolution);
    testsupport::SettingsBlock settings(std::string("video{resolution:t=\"") + c.resolution + "\";}");
    ASSERT_TRUE(start_video()) << d3d::get_last_error();
    EXPECT_EQ(drv3d_gl3::scr_wd, c.w);
    EXPECT_EQ(drv3d_gl3::scr_ht, c.h);
    int w = 0, h = 0;
    d3d::get_target_size(w, h);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
    XSync(x11.display, False);
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(x11.display, x11.window, &a));
    EXPECT_EQ(a.width, c.w);
    EXPECT_EQ(a.height, c.h);
    int x = -1, y = -1;
    Window child;
    // Translates the window's origin to root coordinates; x and y from the attributes would be
    // relative to the parent, whatever that is.
    XTranslateCoordinates(x11.display, x11.window, x11.rootWindow, 0, 0, &x, &y, &child);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
    d3d::release_driver();
  }
}

// Another window of the engine's class (a second launcher) at the centred
// place: the new one takes the first place free of it, else steps down and
// right from it while it fits, else opens centred over it.
TEST_F(Video, ASecondWindowOpensBesideTheFirst)
{
  // The first window is made over a separate connection, so to the driver it looks like one from
  // another client.
  Display *d = XOpenDisplay(nullptr);
  ASSERT_NE(d, nullptr);
  // 300 x 200 sits at (362, 284) and leaves the corner (0, 0) free. Two 800 x 600 windows can't
  // avoid each other, so the new one moves 24 right and down from (112, 84) to (136, 108), where
  // 936 and 708 still fit. At full screen size no step fits, so it opens at (0, 0).
  struct Case
  {
    const char *resolution;
    int w, h; // of both, the first at the centre of the 1024x768 screen
    int x, y;
  } cases[] = {{"300 x 200", 300, 200, 0, 0}, {"800 x 600", 800, 600, 136, 108}, {"1024 x 768", 1024, 768, 0, 0}};
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.resolution);
    Window first = XCreateSimpleWindow(d, DefaultRootWindow(d), (1024 - c.w) / 2, (768 - c.h) / 2, c.w, c.h, 0, 0, 0);
    char name[] = "zarvo2";
    XClassHint cls = {name, name};
    // The class is what marks this window as one of the engine's, so it is set before the window
    // is mapped, and the sync below makes the server know both before the driver starts.
    XSetClassHint(d, first, &cls);
    XMapWindow(d, first);
    XSync(d, False);
    testsupport::SettingsBlock settings(std::string("video{resolution:t=\"") + c.resolution + "\";}");
    ASSERT_TRUE(start_video()) << d3d::get_last_error();
    XSync(x11.display, False);
    int x = -1, y = -1;
    Window child;
    XTranslateCoordinates(x11.display, x11.window, x11.rootWindow, 0, 0, &x, &y, &child);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
    d3d::release_driver();
    // Must go before the next case, or that start-up would find two windows in its way.
    XDestroyWindow(d, first);
    XSync(d, False);
  }
  XCloseDisplay(d);
}

TEST_F(Video, DebugMessage131154IsLoggedOnlyForTheSecondOfAFrame)
{
  testsupport::SettingsBlock settings(std::string(SETTINGS_800) + "openGL{debugGL:b=yes;}");
  ASSERT_TRUE(start_video()) << d3d::get_last_error();
  auto insert = reinterpret_cast<PFNGLDEBUGMESSAGEINSERTPROC>(drv3d_gl3::gl_lookup("glDebugMessageInsert"));
  ASSERT_NE(insert, nullptr);
  // A length of -1 tells GL that the text ends at its null character.
  auto say = [&](GLuint id, GLenum severity, const char *text)
  { insert(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_OTHER, id, severity, -1, text); };

  LogRecorder log;
  // The frame number drives the throttling. Id 131154 is silent the first time in frame 41 and
  // logged the second time; frame 42 starts the count anew, so its first one is silent too. Id
  // 131139 is dropped even at high severity, and id 7 passes, which leaves two lines.
  zarvo_frame_no = 41;
  say(131154, GL_DEBUG_SEVERITY_LOW, "first of frame 41");
  say(131154, GL_DEBUG_SEVERITY_LOW, "second of frame 41");
  say(131139, GL_DEBUG_SEVERITY_HIGH, "never shown");
  zarvo_frame_no = 42;
  say(131154, GL_DEBUG_SEVERITY_LOW, "first of frame 42");
  say(7, GL_DEBUG_SEVERITY_HIGH, "an error");
  // Has GL complete the work so far before the recorded log is examined.
  drv3d_gl3::glFinish();
  std::vector<LogRecorder::Line> lines = log.withFmt("source <%s>, type = <%s>, severity = <%s>, id = %d, message =<%s>");
  ASSERT_EQ(lines.size(), 2u);
  // Severity decides the log level: low goes out as debug, high as an error.
  EXPECT_EQ(lines[0].level, LOGLEVEL_DEBUG);
  EXPECT_EQ(lines[0].text, "source <application>, type = <other>, severity = <low>, id = 131154, message =<second of frame 41>");
  EXPECT_EQ(lines[1].level, LOGLEVEL_ERR);
  EXPECT_EQ(lines[1].text, "source <application>, type = <other>, severity = <high>, id = 7, message =<an error>");
  zarvo_frame_no = 0;
}

namespace
{
// Takes the parameters of glXCreateContextAttribsARB, because the driver calls it through a
// pointer of that type; null is how GLX reports that no context was made.
GLXContext refuse_context(Display *, GLXFBConfig, GLXContext, int, const int *)
{
  return nullptr;
}
// Stands in for glXMakeCurrent, where 0 means failure.
int refuse_current(Display *, GLXDrawable, GLXContext)
{
  return 0;
}
drv3d_gl3::GlProc (*refused_name_fake)(const char *) = nullptr;
const char *refused_name = nullptr;
// Replaces the single function called refused_name and passes all other names to the real lookup,
// so a start-up runs normally up to that call. refused_name must be set before this is installed,
// as strcmp needs a string.
drv3d_gl3::GlProc refusing_lookup(const char *name)
{
  if (strcmp(name, refused_name) == 0) return refused_name_fake(name);
  return drv3d_gl3::glx_get_proc_address(name);
}
// Only its address matters: the test checks that this same handler is in place again after a
// failed start-up.
int test_error_handler(Display *, XErrorEvent *)
{
  return 0;
}
} // namespace

// Each case makes start-up fail at a different depth, before a context exists or after, and then
// checks that display, window, contexts and error handler are all undone. A normal start-up at the
// end shows that failing has not blocked later ones.
TEST_F(Video, AFailedStartUpLeavesNothingBehind)
{
  testsupport::SettingsBlock settings(std::string(SETTINGS_800) + "openGL{maxThreads:i=4;}");
  struct Case
  {
    const char *name;
    drv3d_gl3::GlProc fake;
    const char *error;
  } cases[] = {
      {"glXCreateContextAttribsARB", (drv3d_gl3::GlProc)&refuse_context, "error when creating of gl_context"},
      {"glXMakeCurrent", (drv3d_gl3::GlProc)&refuse_current, "Can't make GL context current"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    XSetErrorHandler(&test_error_handler);
    refused_name = c.name;
    // Static so that the lambda below can use it without a capture. An initialiser would run only
    // for the first case, hence the separate assignment.
    static drv3d_gl3::GlProc fake;
    fake = c.fake;
    refused_name_fake = [](const char *) { return fake; };
    drv3d_gl3::gl_get_proc_address = &refusing_lookup;
    EXPECT_FALSE(start_video());
    // The real lookup returns before any check, so the cases that follow and later tests don't get
    // the fake.
    drv3d_gl3::gl_get_proc_address = &drv3d_gl3::glx_get_proc_address;
    EXPECT_EQ(last_error(), c.error);
    EXPECT_FALSE(d3d::is_inited());
    EXPECT_EQ(x11.display, nullptr);
    EXPECT_EQ(x11.window, 0u);
    EXPECT_EQ(win32_get_main_wnd(), nullptr);
    EXPECT_EQ(drv3d_gl3::mainContext, nullptr);
    EXPECT_EQ(secondary_contexts(), 0);
    EXPECT_EQ(zarvo_windows(), 0);
    // XSetErrorHandler returns the handler it replaces, which makes this both the check and the
    // clean-up; null brings back Xlib's default.
    EXPECT_EQ(XSetErrorHandler(nullptr), &test_error_handler) << "the handler from before the start-up is back";
  }
  // And the next start-up works.
  ASSERT_TRUE(start_video()) << d3d::get_last_error();
  // maxThreads is 4, so 3 secondary contexts besides the main one.
  EXPECT_EQ(secondary_contexts(), 3);
  EXPECT_EQ(zarvo_windows(), 1);
}

TEST_F(Video, CloseRequestEndsTheProgram)
{
  // In this style the child process runs the test binary afresh up to the statement below, and
  // doesn't go on from a fork of a process that may have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  testsupport::SettingsBlock settings(SETTINGS_800);
  // The child sends itself, from a second connection, the message a window manager sends for the
  // close button. The event mask of 0 delivers it to the client that created the window. The idle
  // loop has no exit of its own, so code 0 can come only from handling the request; a failed
  // start-up ends with 3 instead.
  EXPECT_EXIT(
      {
        if (!start_video()) exit(3);
        Display *other = XOpenDisplay(nullptr);
        XEvent ev = {};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = x11.window;
        ev.xclient.message_type = XInternAtom(other, "WM_PROTOCOLS", False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = (long)XInternAtom(other, "WM_DELETE_WINDOW", False);
        XSendEvent(other, x11.window, False, 0, &ev);
        XSync(other, False);
        for (;;) workcycle_internal::idle_loop();
      },
      testing::ExitedWithCode(0), "");
}
