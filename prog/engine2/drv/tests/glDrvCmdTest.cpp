// The driver core against the fake GL: secondary contexts on worker threads,
// multithreaded access and ownership, the query and information commands, and
// the start-up settings.
// gtest first: linux_main.h brings Xlib's macros (None, Bool, ...).
#include <gtest/gtest.h>

#include "support/fakeGl.h"

#include <glDrvCmd.h>
#include <linux_main.h>

#include <3d/drv3d.h>

#include <testSupport/assertRecorder.h>
#include <testSupport/logRecorder.h>
#include <testSupport/settingsBlock.h>

#include <semaphore>
#include <sstream>
#include <string.h>
#include <thread>

using namespace fakegl;
using testsupport::AssertRecorder;
using testsupport::LogRecorder;

namespace
{
// Makes a recognizable handle with no context behind it: k = 1 gives 0xC01. It is meant to be
// passed around and compared as text, not dereferenced.
GLXContext fake_context(int k)
{
  return (GLXContext)(uintptr_t)(0xC00 + k);
}

// Goes through a stream because the printed form of a pointer depends on the standard library; a
// literal such as "0xd15" would tie the tests to one of them.
std::string ptr_text(uintptr_t v)
{
  std::ostringstream o;
  o << (const void *)v;
  return o.str();
}

// One secondary context (the default "maxThreads" 2) over the fake GL.
struct DriverCore : testing::Test
{
  DriverOnThisThread onThisThread;
  FakeGl gl;
  AssertRecorder asserts;
  // The calls expected from a worker: taking secondary context 1 on display 0xD15 and window 119,
  // and letting go with neither a window nor a context. The values must agree with those set in
  // the constructor.
  const std::string makeCurrent1 = "glXMakeCurrent(" + ptr_text(0xD15) + ", 119, " + ptr_text(0xC01) + ")";
  const std::string makeCurrentNone = "glXMakeCurrent(" + ptr_text(0xD15) + ", 0, 0)";

  DriverCore()
  {
    gl.knowRequired();
    // Linking comes first, so the GL and GLX pointers lead to the fake before any test command can
    // switch a context.
    drv3d_gl3::link_gl(nullptr);
    drv3d_gl3::init_multi_threading();
    x11.display = (Display *)0xD15;
    x11.window = 119;
    drv3d_gl3::mainContext = fake_context(0);
    // Slot 0 is left empty because a secContextIdx of 0 means that the thread holds no secondary
    // context. Slot 1 is therefore the only one a worker can get.
    drv3d_gl3::secContexts[1] = fake_context(1);
  }
  // The driver state is global and outlives the fixture, so it is put back by hand. Some tests
  // enable multithreaded access and leave it on; the loop gives back the remaining counts until
  // needMtSync is 0. The made-up handles are cleared before multithreading is closed.
  ~DriverCore()
  {
    while (drv3d_gl3::needMtSync > 0) d3d::driver_command(DRV3D_COMMAND_DISABLE_MT);
    for (auto &c : drv3d_gl3::secContexts) c = nullptr;
    for (bool &u : drv3d_gl3::secContextInUse) u = false;
    drv3d_gl3::mainContext = nullptr;
    x11 = X11();
    drv3d_gl3::close_multi_threading();
  }

  // The context switches and clean-ups, without the render-state reset that follows a make-current.
  std::vector<std::string> contextCalls() const
  {
    std::vector<std::string> r;
    // rfind with position 0 is a prefix test: it can match only at the start of the string.
    for (const std::string &c : gl.calls())
      if (c.rfind("glX", 0) == 0 || c.rfind("glFinish", 0) == 0 || c.rfind("glBindBuffer", 0) == 0) r.push_back(c);
    return r;
  }

  // Runs f on a new thread and joins it before returning, so f may capture the test's locals by
  // reference. A new thread starts without a context. An ASSERT that fails inside f leaves only f,
  // and the test body goes on after the join.
  template<typename F> void onWorker(F f)
  {
    std::thread t(f);
    t.join();
  }
};
} // namespace

TEST_F(DriverCore, IdentityAndSwitches)
{
  int code = d3d::get_driver_code();
  // The fifth byte stays 0 and ends the string. The four characters are compared in memory order,
  // so the lowest byte of the code is 'G' on a little-endian machine.
  char bytes[5] = {};
  memcpy(bytes, &code, 4);
  EXPECT_STREQ(bytes, "GL33");
  EXPECT_STREQ(d3d::get_driver_name(), "OpenGL3");
  bool was = d3d::sRGB_is_on();
  // The setter returns the previous value. The setting is global, so the test restores it at the
  // end.
  EXPECT_EQ(d3d::set_sRGB_on(!was), was);
  EXPECT_EQ(d3d::sRGB_is_on(), !was);
  d3d::set_sRGB_on(was);
}

TEST_F(DriverCore, WorkerKeepsItsContextUntilTheLastRelease)
{
  // Without this, acquiring and releasing a context on a worker would report the needMtSync check.
  d3d::driver_command(DRV3D_COMMAND_ENABLE_MT);
  onWorker(
      [&]
      {
        EXPECT_EQ(d3d::driver_command(DRV3D_COMMAND_ACQUIRE_SEC_CONTEXT), 0);
        EXPECT_EQ(d3d::driver_command(DRV3D_COMMAND_ACQUIRE_SEC_CONTEXT), 0);
        EXPECT_EQ(drv3d_gl3::secContextIdx, 1);
        // The second acquire on the same thread only raises the count; the slot and the current
        // context stay as they are.
        EXPECT_EQ(drv3d_gl3::secContextRefCount, 2);
        EXPECT_EQ(drv3d_gl3::current_context(), 1);
        EXPECT_EQ(contextCalls(), std::vector<std::string>{makeCurrent1}) << "made current once";
        EXPECT_EQ(gl.countExact("glEnable(34383)"), 1) << "and its render state reset once (depth clamp on)";

        EXPECT_EQ(d3d::driver_command(DRV3D_COMMAND_RELEASE_SEC_CONTEXT), 0);
        EXPECT_EQ(drv3d_gl3::secContextIdx, 1);
        EXPECT_TRUE(drv3d_gl3::secContextInUse[1]);
        // The count drops from 1 to 0 here, and only now is the context given up and the slot
        // marked free.
        EXPECT_EQ(d3d::driver_command(DRV3D_COMMAND_RELEASE_SEC_CONTEXT), 0);
        EXPECT_EQ(drv3d_gl3::secContextIdx, 0);
        EXPECT_FALSE(drv3d_gl3::secContextInUse[1]);
      });
  // The last release also drops the thread's element binding (the vertex-array clean-up).
  EXPECT_EQ(contextCalls(),
            (std::vector<std::string>{makeCurrent1, "glFinish()", "glFinish()", "glBindBuffer(34963, 0)", makeCurrentNone}));

  // The slot is free again, here through the scoped form.
  gl.clearCalls();
  // Multithreaded access is still enabled from the start of the test. One scoped lock means one
  // release, so a single glFinish is expected where the two explicit releases above gave two.
  // 34963 is GL_ELEMENT_ARRAY_BUFFER, and it is unbound while the context is still current.
  onWorker(
      [&]
      {
        d3d::RenderThreadAutoLock lock;
        EXPECT_EQ(drv3d_gl3::secContextIdx, 1);
      });
  EXPECT_EQ(contextCalls(), (std::vector<std::string>{makeCurrent1, "glFinish()", "glBindBuffer(34963, 0)", makeCurrentNone}));
  EXPECT_TRUE(asserts.empty());
}

TEST_F(DriverCore, SecondWorkerFindsNoContextLeft)
{
  d3d::driver_command(DRV3D_COMMAND_ENABLE_MT);
  // The semaphores fix the order: the first worker takes the only context and signals held, then
  // keeps it until done is released. Without them the second worker might run before the context
  // is taken or after it is returned.
  std::binary_semaphore held(0), done(0);
  std::thread first(
      [&]
      {
        d3d::driver_command(DRV3D_COMMAND_ACQUIRE_SEC_CONTEXT);
        held.release();
        done.acquire();
        d3d::driver_command(DRV3D_COMMAND_RELEASE_SEC_CONTEXT);
      });
  held.acquire();
  onWorker(
      [&]
      {
        // The command returns 0 here just as it does on success, so a caller has to look at
        // secContextIdx to learn that it got nothing.
        EXPECT_EQ(d3d::driver_command(DRV3D_COMMAND_ACQUIRE_SEC_CONTEXT), 0);
        EXPECT_EQ(drv3d_gl3::secContextIdx, 0);
        EXPECT_EQ(asserts.reports(), std::vector<std::string>{"0 | no sec context left, total=1 (max 15)"});
        // Removes the "no sec context left" report, so that the release below is judged by its own
        // report alone.
        asserts.clear();
        // Without a context the release is a failed context check and changes nothing.
        d3d::driver_command(DRV3D_COMMAND_RELEASE_SEC_CONTEXT);
        ASSERT_EQ(asserts.conds(),
                  std::vector<std::string>{"GetCurrentThreadId() == drv3d_gl3::mainThreadID || drv3d_gl3::secContextIdx"});
        // Only the beginning of the message is compared, because the thread id that follows
        // differs between runs.
        EXPECT_EQ(asserts.entries()[0].msg.rfind("GL context not set, secContextIdx=0; thread=", 0), 0u);
      });
  EXPECT_TRUE(drv3d_gl3::secContextInUse[1]) << "still the first worker's";
  // Must come before the join: the first worker is blocked on done and would not finish otherwise.
  done.release();
  first.join();
  EXPECT_FALSE(drv3d_gl3::secContextInUse[1]);
}

// Multithreaded access is off here, yet neither command reports it: on the main thread both return
// before the check, without a GL call.
TEST_F(DriverCore, ContextCommandsDoNothingOnTheMainThread)
{
  EXPECT_EQ(d3d::driver_command(DRV3D_COMMAND_ACQUIRE_SEC_CONTEXT), 0);
  EXPECT_EQ(d3d::driver_command(DRV3D_COMMAND_RELEASE_SEC_CONTEXT), 0);
  EXPECT_EQ(drv3d_gl3::secContextIdx, 0);
  EXPECT_TRUE(gl.calls().empty());
  EXPECT_TRUE(asserts.empty()) << "no access check on the main thread";
}

TEST_F(DriverCore, WorkerContextsNeedMultithreadedAccess)
{
  onWorker(
      [&]
      {
        d3d::driver_command(DRV3D_COMMAND_ACQUIRE_SEC_CONTEXT);
        // The recorder notes the failed check and lets the driver continue, so the worker still
        // gets context 1. The release makes the same check, which gives the second entry.
        EXPECT_EQ(asserts.conds(), std::vector<std::string>{"needMtSync"});
        EXPECT_EQ(drv3d_gl3::secContextIdx, 1) << "goes on when the check is declined";
        d3d::driver_command(DRV3D_COMMAND_RELEASE_SEC_CONTEXT);
        EXPECT_EQ(asserts.conds(), (std::vector<std::string>{"needMtSync", "needMtSync"}));
      });
}

TEST_F(DriverCore, MultithreadedAccessIsCounted)
{
  LogRecorder log;
  // A disable without a matching enable is reported and leaves the count at 0, not at -1.
  d3d::driver_command(DRV3D_COMMAND_DISABLE_MT);
  EXPECT_EQ(log.texts(LOGLEVEL_ERR), std::vector<std::string>{"incorrect needMtSync refcount=0"});
  EXPECT_EQ(asserts.conds(), std::vector<std::string>{"0"});
  EXPECT_EQ(drv3d_gl3::needMtSync, 0);

  log.clear();
  d3d::driver_command(DRV3D_COMMAND_ENABLE_MT);
  d3d::driver_command(DRV3D_COMMAND_ENABLE_MT);
  EXPECT_EQ(drv3d_gl3::needMtSync, 2);
  d3d::driver_command(DRV3D_COMMAND_DISABLE_MT);
  EXPECT_EQ(drv3d_gl3::needMtSync, 1);
  d3d::driver_command(DRV3D_COMMAND_DISABLE_MT);
  EXPECT_EQ(drv3d_gl3::needMtSync, 0);
  // Two enables and two disables give just two lines, for the steps from 0 to 1 and from 1 to 0.
  // Both are logged at error level although nothing failed.
  EXPECT_EQ(log.texts(LOGLEVEL_ERR),
            (std::vector<std::string>{"multithreaded D3D access enabled", "multithreaded D3D access disabled"}));
}

TEST_F(DriverCore, OwnershipFollowsTheAcquiringThread)
{
  // Kept for comparison, since mainRenderThreadID moves between threads below.
  intptr_t main = drv3d_gl3::mainThreadID;
  // Access off: taking and giving back only name the main thread the render thread.
  drv3d_gl3::mainRenderThreadID = 0;
  d3d::driver_command(DRV3D_COMMAND_ACQUIRE_OWNERSHIP);
  EXPECT_EQ(drv3d_gl3::mainRenderThreadID, main);

  d3d::driver_command(DRV3D_COMMAND_ENABLE_MT);
  intptr_t worker = 0;
  onWorker(
      [&]
      {
        // The worker needs a context before it may take ownership, so the lock is held around both
        // ownership commands.
        d3d::RenderThreadAutoLock context;
        worker = drv3d_gl3::current_thread_id();
        d3d::driver_command(DRV3D_COMMAND_ACQUIRE_OWNERSHIP);
        EXPECT_EQ(drv3d_gl3::mainRenderThreadID, worker);
        d3d::driver_command(DRV3D_COMMAND_RELEASE_OWNERSHIP);
        EXPECT_EQ(drv3d_gl3::mainRenderThreadID, worker) << "giving back keeps the render thread";
      });
  EXPECT_TRUE(asserts.empty());

  // A worker without a context may not own the driver.
  onWorker(
      [&]
      {
        d3d::driver_command(DRV3D_COMMAND_ACQUIRE_OWNERSHIP);
        d3d::driver_command(DRV3D_COMMAND_RELEASE_OWNERSHIP);
      });
  // Only the acquire reports the missing context; the release that follows adds no second entry.
  ASSERT_EQ(asserts.entries().size(), 1u);
  EXPECT_EQ(asserts.entries()[0].cond, "secContextIdx && \"maybe d3d::RenderThreadAutoLock was not used for this thread?\"");
  EXPECT_EQ(asserts.entries()[0].func, "acquireD3dOwnership");

  // A forced release gives back every level and says how many there were.
  d3d::driver_command(DRV3D_COMMAND_ACQUIRE_OWNERSHIP);
  d3d::driver_command(DRV3D_COMMAND_ACQUIRE_OWNERSHIP);
  LogRecorder log;
  int one = 1;
  // The third parameter asks for the forced release. The return value is the number of levels
  // given back, 2 for the two acquires above.
  EXPECT_EQ(d3d::driver_command(DRV3D_COMMAND_RELEASE_OWNERSHIP, nullptr, nullptr, &one), 2);
  EXPECT_TRUE(log.hasText("FORCED! release"));
  EXPECT_EQ(drv3d_gl3::mainRenderThreadID, main);
  // leaveD3dOwnership returns how many levels the thread held. The restore with that same count,
  // 0, completes the pair.
  EXPECT_EQ(drv3d_gl3::leaveD3dOwnership(), 0) << "nothing left held";
  drv3d_gl3::restoreD3dOwnership(0);
}

TEST_F(DriverCore, QueriesAnswerWhetherTheirResultIsReady)
{
  GLuint id = 0;
  // Takes the address of the id and writes the new query's name there. 35092 is GL_SAMPLES_PASSED.
  d3d::driver_command(DRV3D_COMMAND_GETVISIBILITYBEGIN, &id);
  EXPECT_EQ(id, 7u);
  EXPECT_EQ(gl.calls(), (std::vector<std::string>{"glGenQueries(1)", "glBeginQuery(35092, 7)"}));

  // The commands that read a result take the query name itself in the pointer argument, while the
  // begin and release commands take the address of the variable.
  void *byValue = (void *)(uintptr_t)id;
  gl.queryAvailable = 0;
  gl.queryResult = 42;
  EXPECT_EQ(d3d::driver_command(DRV3D_COMMAND_GETVISIBILITYCOUNT, byValue), -1) << "0xFFFFFFFF: not ready";
  int wait = 1;
  // With the wait flag set the result is returned although the fake still says that it is not
  // available. Without the flag the same state gives -1. A null query gives 0, which looks the
  // same as no visible samples.
  EXPECT_EQ(d3d::driver_command(DRV3D_COMMAND_GETVISIBILITYCOUNT, byValue, &wait), 42);
  EXPECT_EQ(d3d::driver_command(DRV3D_COMMAND_GETVISIBILITYCOUNT, nullptr), 0);

  // A marker value that shows whether the command wrote to the result.
  uint64_t result = 123;
  gl.timestamp = 999;
  EXPECT_EQ(d3d::driver_command(DRV3D_COMMAND_TIMESTAMPGET, byValue, &result), 0);
  EXPECT_EQ(result, 123u) << "untouched while not ready";
  gl.queryAvailable = 1;
  EXPECT_EQ(d3d::driver_command(DRV3D_COMMAND_TIMESTAMPGET, byValue, &result), 1);
  EXPECT_EQ(result, 999u);
  EXPECT_EQ(d3d::driver_command(DRV3D_COMMAND_TIMESTAMPGET, byValue, nullptr), 0);

  uint64_t freq = 0;
  // One billion ticks per second, since GL timestamps count nanoseconds.
  EXPECT_EQ(d3d::driver_command(DRV3D_COMMAND_TIMESTAMPFREQ, &freq), 1);
  EXPECT_EQ(freq, 1000000000u);

  // Releasing the active query ends it first.
  gl.currentQuery = 7;
  gl.clearCalls();
  d3d::driver_command(DRV3D_COMMAND_RELEASE_QUERY, &id);
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(gl.calls(), (std::vector<std::string>{"glEndQuery(35092)", "glDeleteQueries(1, 7)"}));
  EXPECT_TRUE(asserts.empty());

  // Beginning while another query is active is misuse.
  d3d::driver_command(DRV3D_COMMAND_GETVISIBILITYBEGIN, &id);
  EXPECT_EQ(asserts.conds(), std::vector<std::string>{"current == 0"});
}

TEST_F(DriverCore, InformationCommandsAndUnhandledCodes)
{
  // Marker values: the size is written only if both pointers are given, so the first call must
  // leave w at -5.
  int w = -5, h = -5;
  EXPECT_EQ(d3d::driver_command(DRV3D_COMMAND_GET_SCREEN_SIZE, &w, nullptr), 0);
  EXPECT_EQ(w, -5) << "nothing written";
  EXPECT_EQ(d3d::driver_command(DRV3D_COMMAND_GET_SCREEN_SIZE, nullptr, &h), 0);
  EXPECT_EQ(d3d::driver_command(DRV3D_COMMAND_GET_SCREEN_SIZE, &w, &h), 1);
  EXPECT_EQ(w, drv3d_gl3::scr_wd);
  EXPECT_EQ(h, drv3d_gl3::scr_ht);

  drv3d_gl3::gl_info.vendor = D3D_VENDOR_MESA;
  const char *renderer = nullptr, *version = nullptr;
  const int *numbers = nullptr;
  EXPECT_EQ(d3d::driver_command(DRV3D_COMMAND_GET_VENDOR, &renderer, &numbers, &version), D3D_VENDOR_MESA);
  // This compares addresses: the caller receives a pointer into gl_info and not a copy of the
  // numbers. The output arguments are optional, as the call without any shows.
  EXPECT_EQ(numbers, drv3d_gl3::gl_info.driver_version);
  EXPECT_EQ(d3d::driver_command(DRV3D_COMMAND_GET_VENDOR), D3D_VENDOR_MESA);

  EXPECT_EQ(d3d::driver_command(DRV3D_COMMAND_IS_IN_FATAL), 0);
  // Done before clearCalls, so that the pending state's GL calls do not mix with the single
  // glFlush expected next.
  EXPECT_EQ(d3d::driver_command(DRV3D_COMMAND_FLUSH_STATES), 1); // brings the pending state to GL
  gl.clearCalls();
  EXPECT_EQ(d3d::driver_command(DRV3D_COMMAND_GL_FLUSH), 1);
  EXPECT_EQ(gl.calls(), std::vector<std::string>{"glFlush()"});

  // Codes the driver does not handle return 0, leave their arguments alone (11 + 22 + 33 = 66) and
  // make no GL call; the one call still recorded afterwards is the earlier glFlush.
  for (int code : {0, 1, 2, 7, 8, 13, 14, 15, 17, 18, 21, 28, 31, 34, 41, 42, 1000, -1})
  {
    int64_t a = 11, b = 22, c = 33;
    EXPECT_EQ(d3d::driver_command(code, &a, &b, &c), 0) << code;
    EXPECT_EQ(a + b + c, 66) << code;
  }
  EXPECT_EQ(gl.calls().size(), 1u);
  EXPECT_TRUE(asserts.empty());
}

// --- start-up settings ---

TEST(InitSetts, ReadsTheVideoAndOpenGLBlocks)
{
  struct Case
  {
    const char *blk;
    int defW, defH;
    // Expected size and thread count. testResolution wins over resolution, and max_resolution
    // limits the axes separately: 1280 x 720 under 1024 x 768 gives 1024 x 720. Text that is not
    // two numbers, such as "1920" or "1 2 3", keeps the default size. maxThreads is capped, so 40
    // becomes 16.
    int w, h, maxThreads;
    // Normally the resolution, but min_target_size raises both axes: 800 x 600 with 1024 gives
    // 1024 x 1024. An explicit aa_zbuf_max is not raised and stays 64 x 32.
    IPoint2 zbuf;
    // For vsync the openGL block overrides the video block. Turning retina off takes effect at
    // 1920 x 1080 but not at 1024 x 768. Rows with verifyFails still produce the size listed; the
    // failed verify is reported in addition.
    bool vsync, retina, verifyFails;
  } cases[] = {
      {"", 1920, 1080, 1920, 1080, 2, {1920, 1080}, false, true, false},
      {"video{testResolution:t=\"1280 x 720\"; resolution:t=\"800 x 600\"; max_resolution:t=\"1024 x 768\";}",
       1920,
       1080,
       1024,
       720,
       2,
       {1024, 720},
       false,
       true,
       true},
      {"video{resolution:t=\"1280x720\";}", 1920, 1080, 1280, 720, 2, {1280, 720}, false, true, false},
      {"video{resolution:t=\"1920\";}", 800, 600, 800, 600, 2, {800, 600}, false, true, false},
      {"video{resolution:t=\"1 2 3\";}", 800, 600, 800, 600, 2, {800, 600}, false, true, false},
      {"video{resolution:t=\"0 x 600\";}", 800, 600, 0, 600, 2, {0, 600}, false, true, true},
      {"video{max_resolution:t=\"none\"; resolution:t=\"9000 x 9000\";}",
       800,
       600,
       9000,
       9000,
       2,
       {9000, 9000},
       false,
       true,
       false},
      {"openGL{maxThreads:i=40;}", 800, 600, 800, 600, 16, {800, 600}, false, true, false},
      {"openGL{maxThreads:i=1;}", 800, 600, 800, 600, 1, {800, 600}, false, true, false},
      {"video{vsync:b=yes;}", 800, 600, 800, 600, 2, {800, 600}, true, true, false},
      {"video{vsync:b=yes;} openGL{vsync:b=no;}", 800, 600, 800, 600, 2, {800, 600}, false, true, false},
      {"video{min_target_size:i=1024; aa_zbuf_max:ip2=64, 32;}", 800, 600, 800, 600, 2, {1024, 1024}, false, true, false},
      {"video{allowRetinaRes:b=no;}", 1920, 1080, 1920, 1080, 2, {1920, 1080}, false, false, false},
      {"video{allowRetinaRes:b=no;}", 1024, 768, 1024, 768, 2, {1024, 768}, false, true, false},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.blk);
    // Must exist before InitSetts is constructed, because the constructor reads the settings.
    testsupport::SettingsBlock s(c.blk);
    AssertRecorder asserts;
    drv3d_gl3::InitSetts st(c.defW, c.defH, true);
    EXPECT_EQ(st.resolutionW, c.w);
    EXPECT_EQ(st.resolutionH, c.h);
    EXPECT_EQ(st.maxThreads, c.maxThreads);
    // Constructing InitSetts also writes the global max_contexts, which is why both settings tests
    // set it back to 2 at the end.
    EXPECT_EQ(drv3d_gl3::max_contexts, c.maxThreads);
    EXPECT_EQ(st.nonaaZbufMax, c.zbuf);
    if (strstr(c.blk, "aa_zbuf_max"))
      EXPECT_EQ(st.aaZbufMax, (IPoint2{64, 32}));
    else
      EXPECT_EQ(st.aaZbufMax, c.zbuf);
    EXPECT_EQ(st.vsync, c.vsync);
    EXPECT_EQ(st.allowRetinaRes, c.retina);
    EXPECT_TRUE(st.windowed);
    EXPECT_FALSE(st.mpGLEngine);
    if (c.verifyFails)
    {
      // An ASSERT, because the next lines index the first entry. The condition is compared as
      // source text, so renaming an argument of that call in the driver changes the expected
      // string.
      ASSERT_EQ(asserts.entries().size(), 1u);
      EXPECT_TRUE(asserts.entries()[0].verify);
      EXPECT_EQ(asserts.entries()[0].cond, "get_settings_resolution(fscr_w, fscr_h, fscr_w, fscr_h, isAutoResoultion)");
    }
    else
      EXPECT_TRUE(asserts.empty());
  }
  drv3d_gl3::max_contexts = 2;
}

TEST(InitSetts, SrgbFromVideoThenOpenGLThenTheCurrentValue)
{
  struct Case
  {
    const char *blk;
    // The video block wins over the openGL block here, the opposite of vsync: yes in video and no
    // in openGL gives true. With neither set, the value from before is kept.
    bool before, after;
  } cases[] = {
      {"", true, true},
      {"", false, false},
      {"openGL{sRGBrw:b=no;}", true, false},
      {"video{sRGBrw:b=yes;} openGL{sRGBrw:b=no;}", false, true},
      {"video{mpGLEngine:b=yes;}", false, false},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.blk);
    testsupport::SettingsBlock s(c.blk);
    // Set before the constructor runs, since the current value is the fallback when no block names
    // sRGBrw.
    drv3d_gl3::d3d_use_srgb = c.before;
    drv3d_gl3::InitSetts st(800, 600, false);
    EXPECT_EQ(drv3d_gl3::d3d_use_srgb, c.after);
    EXPECT_EQ(st.mpGLEngine, strstr(c.blk, "mpGLEngine") != nullptr);
    EXPECT_FALSE(st.windowed);
  }
  // These globals outlive the test, and the last row leaves sRGB off.
  drv3d_gl3::d3d_use_srgb = true;
  drv3d_gl3::max_contexts = 2;
}
