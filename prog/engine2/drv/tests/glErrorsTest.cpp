// The driver's error path: per-thread last-error texts, GL error names and
// draining, and the two entry checks.
#include "support/fakeGl.h"

#include <glErrors.h>

#include <3d/drv3d.h>

#include <testSupport/assertRecorder.h>
#include <testSupport/logRecorder.h>

#include <gtest/gtest.h>

#include <barrier>
#include <string>
#include <thread>

using namespace fakegl;
using testsupport::AssertRecorder;
using testsupport::LogRecorder;

namespace
{
// Members are built in this order and destroyed in reverse, so the driver is bound to the thread
// before the fake GL exists, and stays bound until the fake is gone. The constructor body runs
// last and links the driver to a fake that already knows the required functions.
struct DriverErrors : testing::Test
{
  DriverOnThisThread onThisThread;
  FakeGl gl;
  AssertRecorder asserts;
  DriverErrors()
  {
    gl.knowRequired();
    drv3d_gl3::link_gl(nullptr);
  }
};
} // namespace

TEST_F(DriverErrors, EachThreadKeepsItsOwnLastError)
{
  DRV3D_ERROR("main thread error");
  const std::string mine = d3d::get_last_error();
  // Two waits a round: the first makes both threads report together, the second holds both reads
  // until both texts are written. With one shared text, a thread would then read the other's
  // message. Worker 1 in round 3 must see "worker.cpp, 101: worker 1 round 3".
  std::barrier sync(2);
  std::string seen[2];
  auto worker = [&](int i)
  {
    for (int round = 0; round < 50; round++)
    {
      sync.arrive_and_wait(); // both report at once
      // error_context returns true so that the && goes on to error_base, whose false becomes the
      // result of the whole expression.
      EXPECT_FALSE(drv3d_gl3::error_context("worker.cpp", 100 + i) && drv3d_gl3::error_base("worker %d round %d", i, round));
      sync.arrive_and_wait();
      seen[i] = d3d::get_last_error();
      EXPECT_EQ(seen[i],
                "worker.cpp, " + std::to_string(100 + i) + ": worker " + std::to_string(i) + " round " + std::to_string(round));
    }
  };
  std::thread a(worker, 0), b(worker, 1);
  a.join();
  b.join();
  EXPECT_EQ(d3d::get_last_error(), mine);
  // Searched in two pieces, which leaves the line number between them open.
  EXPECT_NE(mine.find("glErrorsTest.cpp, "), std::string::npos);
  EXPECT_NE(mine.find(": main thread error"), std::string::npos);
  EXPECT_TRUE(asserts.empty()) << "plain reports need no GL context";
}

TEST_F(DriverErrors, GlErrorsAreNamedReportedAndDrained)
{
  struct Case
  {
    GLenum code;
    const char *name;
  } cases[] = {
      {0x0500, "GL_INVALID_ENUM"},
      {0x0501, "GL_INVALID_VALUE"},
      {0x0502, "GL_INVALID_OPERATION"},
      {0x0505, "GL_OUT_OF_MEMORY"},
      {0x0506, "GL_INVALID_FRAMEBUFFER_OPERATION"},
      {0x0503, "unrecognized"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    // Three errors are pending but only the first is named. The other two must vanish without a
    // report of their own.
    gl.errors = {c.code, 0x0500, 0x0501};
    LogRecorder log;
    EXPECT_FALSE(drv3d_gl3::error_context("f.cpp", 5) && drv3d_gl3::check_error_base("upload %s", "tex"));
    char code[16];
    snprintf(code, sizeof(code), "0x%X", c.code);
    const std::string text = std::string("f.cpp, 5: upload tex ") + c.name + "(code " + code + ")";
    EXPECT_EQ(d3d::get_last_error(), text);
    auto reports = log.withFmt("error: %s thread=%08X");
    ASSERT_EQ(reports.size(), 1u);
    // A prefix test, since the thread id after it differs from run to run.
    EXPECT_EQ(reports[0].text.rfind("error: " + text + " thread=", 0), 0u);
    EXPECT_TRUE(gl.errors.empty()) << "the pending errors are drained";
    // A code outside the name table is still reported, as "unrecognized", and gets an extra log
    // line with its value.
    if (c.code == 0x0503)
      EXPECT_TRUE(log.hasText("Unrecognied GL error 0x00000503"));
    else
      EXPECT_TRUE(log.withFmt("Unrecognied GL error 0x%08x").empty());
  }
  EXPECT_TRUE(DRV3D_CHECK_GL_ERROR("nothing pending"));

  // The form with a code checks no context and logs without the thread.
  EXPECT_TRUE(drv3d_gl3::error_base(0u, "ok"));
  LogRecorder log;
  EXPECT_FALSE(drv3d_gl3::error_context("g.cpp", 9) && drv3d_gl3::error_base(0x0505u, "alloc %d", 64));
  EXPECT_STREQ(d3d::get_last_error(), "g.cpp, 9: alloc 64 GL_OUT_OF_MEMORY(code 0x505)");
  EXPECT_EQ(log.withFmt("error: %s").size(), 1u);
  EXPECT_TRUE(asserts.empty());
}

TEST_F(DriverErrors, ClearErrorsGivesUpAfterAHundred)
{
  LogRecorder log;
  // Of 150 pending errors 100 are fetched, which leaves 50 and one message. Three are used up long
  // before the limit, so nothing is logged.
  gl.errors.assign(150, 0x0505);
  drv3d_gl3::clear_errors();
  EXPECT_EQ(gl.errors.size(), 50u);
  EXPECT_EQ(log.texts(LOGLEVEL_ERR), std::vector<std::string>{"can't clear errors"});

  log.clear();
  gl.errors.assign(3, 0x0501);
  drv3d_gl3::clear_errors();
  EXPECT_TRUE(gl.errors.empty());
  EXPECT_TRUE(log.texts(LOGLEVEL_ERR).empty());

  // A context that reports errors forever does not hang the check either.
  gl.errors.clear();
  gl.endlessError = 0x0505;
  EXPECT_FALSE(DRV3D_CHECK_GL_ERROR("lost"));
  // The log had no error-level text just above, so this message comes from the endless case.
  EXPECT_TRUE(log.hasText("can't clear errors"));
}

TEST_F(DriverErrors, ChecksNameTheThreadThatMayNotCall)
{
  // Joined at once, so the captured references stay valid. A failing ASSERT inside leaves only the
  // lambda.
  std::thread(
      [&]
      {
        EXPECT_TRUE(DRV3D_CHECK_GL_ERROR("from a worker")) << "goes on when the check is declined";
        ASSERT_EQ(asserts.entries().size(), 1u);
        auto e = asserts.entries()[0];
        EXPECT_EQ(e.cond, "GetCurrentThreadId() == drv3d_gl3::mainThreadID || drv3d_gl3::secContextIdx");
        EXPECT_EQ(e.fmt, "GL context not set, secContextIdx=%d; thread=%X (main=%X)");
        asserts.clear();

        LogRecorder log;
        DRV3D_CHECK_RENDER_THREAD();
        EXPECT_EQ(asserts.conds(), std::vector<std::string>{"GetCurrentThreadId() == drv3d_gl3::mainRenderThreadID"});
        EXPECT_EQ(log.withFmt("mainRenderThreadID = %X != currentThreadID = %X").size(), 1u);
      })
      .join();
  // Back on the fixture's own thread, both checks must pass silently.
  asserts.clear();
  DRV3D_CHECK_CONTEXT();
  DRV3D_CHECK_RENDER_THREAD();
  EXPECT_TRUE(asserts.empty());
}
