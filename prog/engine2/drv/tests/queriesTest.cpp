// Event queries, the resource counters and the refusing entries on the fake
// GL; the capture's allocation failure. The capture itself is read back from
// Mesa in display/captureTest.cpp.
#include "support/pipelineFixture.h"

#include <linux_main.h>

#include <3d/drv3dQueries.h>

using namespace fakegl;
using testsupport::LogRecorder;

// A huge malloc comes back null under the address sanitizer too, as it does
// in a plain build, so the capture's allocation failure is the path tested.
extern "C" const char *__asan_default_options()
{
  // The sanitizer runtime looks this hook up by its C name while it starts, hence the extern "C";
  // a plain build just never calls it.
  return "allocator_may_return_null=1";
}

namespace
{
using Queries = Pipeline;

// Writes a fence handle the way the fake's log does, where a pointer is streamed as const void *:
// 16 becomes 0x10. Meant for nonzero handles, since null prints differently in the two.
std::string fence(uintptr_t f)
{
  char b[32];
  snprintf(b, sizeof(b), "%p", (const void *)f);
  return b;
}

TEST_F(Queries, FencesAreIssuedReplacedAndPolled)
{
  D3dEventQuery *q = d3d::create_event_query();
  ASSERT_NE(q, nullptr);
  EXPECT_TRUE(d3d::get_event_query_status(q, false)) << "never issued: done";
  EXPECT_EQ(gl.countCalls("glClientWaitSync"), 0);

  // Read before the first issue: the fake counts fences up by one, so the two issues get first and
  // first + 1.
  const uintptr_t first = gl.nextFence;
  ASSERT_TRUE(d3d::issue_event_query(q));
  ASSERT_TRUE(d3d::issue_event_query(q));
  EXPECT_EQ(gl.countExact("glDeleteSync(" + fence(first) + ")"), 1) << "the second issue replaces the first fence";

  // One answer is used up per wait, in order: the timeout reads as not done, the other two as
  // done.
  gl.waitResults = {GL_TIMEOUT_EXPIRED, GL_CONDITION_SATISFIED, GL_ALREADY_SIGNALED};
  EXPECT_FALSE(d3d::get_event_query_status(q, false));
  EXPECT_TRUE(d3d::get_event_query_status(q, true));
  EXPECT_TRUE(d3d::get_event_query_status(q, false));
  // Polling never waits; a flushing call waits at most one second.
  EXPECT_EQ(gl.countExact("glClientWaitSync(" + fence(first + 1) + ", 0, 0)"), 2);
  // The 1 is GL's flush bit and the timeout is in nanoseconds. Of the three waits above, the
  // middle one asked for a flush.
  EXPECT_EQ(gl.countExact("glClientWaitSync(" + fence(first + 1) + ", 1, 1000000000)"), 1);

  {
    LogRecorder log;
    gl.waitResults = {GL_WAIT_FAILED};
    // Served by the next glGetError, so the failed wait has an error code to go with it.
    gl.errors = {GL_INVALID_VALUE};
    EXPECT_FALSE(d3d::get_event_query_status(q, false));
    EXPECT_NE(std::string(d3d::get_last_error()).find("gl event wait failed"), std::string::npos) << d3d::get_last_error();
  }

  // Empties the log so that the delete counted next can only come from the release.
  gl.clearCalls();
  d3d::release_event_query(q);
  EXPECT_EQ(gl.countExact("glDeleteSync(" + fence(first + 1) + ")"), 1);
  // A null query is accepted throughout: release does nothing visible, issue fails, and status
  // says done so that no caller loops on it.
  d3d::release_event_query(nullptr);
  EXPECT_FALSE(d3d::issue_event_query(nullptr));
  EXPECT_TRUE(d3d::get_event_query_status(nullptr, true));
}

TEST_F(Queries, AFailedFenceIsReported)
{
  LogRecorder log;
  auto realFence = drv3d_gl3::glFenceSync;
  // The driver calls GL through this global pointer, so a lambda without captures can stand in for
  // one entry.
  drv3d_gl3::glFenceSync = [](GLenum, GLbitfield) -> GLsync { return nullptr; };
  D3dEventQuery *q = d3d::create_event_query();
  EXPECT_FALSE(d3d::issue_event_query(q));
  EXPECT_TRUE(log.hasText("issue event query fails"));
  // The checks above are EXPECTs, which carry on after a failure, so this restore is reached
  // either way.
  drv3d_gl3::glFenceSync = realFence;
  d3d::release_event_query(q);
}

TEST_F(Queries, CountersReservationAndFixedAnswers)
{
  // a and b start at 7 to prove that the call writes the zeros.
  int a = 7, vs, ps, vd, vb, ib, b = 7;
  d3d::get_cur_used_res_entries(a, vs, ps, vd, vb, ib, b);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 0);
  const int vdBefore = vd;
  EXPECT_GE(posDecl(), 0);
  d3d::get_cur_used_res_entries(a, vs, ps, vd, vb, ib, b);
  EXPECT_EQ(vd, vdBefore + 1);

  // The five sizes differ, so a mix-up such as vs with ps fails below: 200 is not at least 300.
  // They are lower bounds, as a pool may already be larger.
  d3d::reserve_res_entries(false, 0, 300, 200, 100, 500, 400, 0);
  a = b = 7;
  d3d::get_max_used_res_entries(a, vs, ps, vd, vb, ib, b);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 0);
  EXPECT_GE(vs, 300);
  EXPECT_GE(ps, 200);
  EXPECT_GE(vd, 100);
  EXPECT_GE(vb, 500);
  EXPECT_GE(ib, 400);
  EXPECT_EQ(drv3d_gl3::disableResEntryRealloc, 0);
  d3d::reserve_res_entries(true, 0, 0, 0, 0, 0, 0, 0);
  EXPECT_NE(drv3d_gl3::disableResEntryRealloc, 0);
  // The flag is a global that outlives the test, so it is put back by hand.
  drv3d_gl3::disableResEntryRealloc = 0;

  drv3d_gl3::scr_wd = 1280, drv3d_gl3::scr_ht = 720;
  EXPECT_FLOAT_EQ(d3d::get_screen_aspect_ratio(), 1.7777778f);
  drv3d_gl3::scr_wd = 640, drv3d_gl3::scr_ht = 480;
  EXPECT_FLOAT_EQ(d3d::get_pixel_aspect_ratio(false), 1.0f);
  EXPECT_TRUE(d3d::isVcolRgba());
  EXPECT_EQ(d3d::get_device(), nullptr);
  gl.clearCalls();
  d3d::beginEvent("frame");
  d3d::endEvent();
  EXPECT_TRUE(gl.calls().empty()) << "no GPU debug markers";
}

TEST_F(Queries, PredicatesAreRefused)
{
  EXPECT_EQ(d3d::create_predicate(), -1);
  EXPECT_FALSE(d3d::begin_survey(0));
  d3d::end_survey(3);
  d3d::free_predicate(-1);
  d3d::begin_conditional_render(1);
  d3d::end_conditional_render(2);
  // Five calls after the create take an id and each reports once; the create itself reports
  // nothing.
  const auto failed = asserts.reports();
  ASSERT_EQ(failed.size(), 5u);
  EXPECT_EQ(failed[0], "false | invalid predicate id:0");
  EXPECT_EQ(failed[1], "false | invalid predicate id:3");
  EXPECT_EQ(failed[2], "false | invalid predicate id:-1");
}

TEST_F(Queries, CaptureWithoutMemoryGivesNull)
{
  // 2^20 by 2^20 pixels of 4 bytes is 2^42 bytes, 4 TiB, which malloc refuses, while the stride of
  // 4194304 still fits an int.
  drv3d_gl3::scr_wd = 1 << 20, drv3d_gl3::scr_ht = 1 << 20;
  int w = 0, h = 0, stride = 0;
  EXPECT_EQ(d3d::capture_screen(w, h, stride), nullptr);
  EXPECT_EQ(stride, (1 << 20) * 4);
  EXPECT_NE(std::string(d3d::get_last_error()).find("Not enough memory"), std::string::npos) << d3d::get_last_error();
  EXPECT_EQ(gl.countCalls("glReadPixels"), 0);
  drv3d_gl3::scr_wd = 640, drv3d_gl3::scr_ht = 480;

  // On the fake: row by row from the last GL row, each into the next row of the buffer.
  static std::vector<std::pair<int, const void *>> reads;
  // The vector is static so that the captureless lambda can reach it, and is therefore emptied in
  // case the test runs again in one process.
  reads.clear();
  auto realRead = drv3d_gl3::glReadPixels;
  drv3d_gl3::glReadPixels = [](GLint, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void *to)
  {
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 1);
    EXPECT_EQ(format, (GLenum)GL_BGRA);
    EXPECT_EQ(type, (GLenum)GL_UNSIGNED_BYTE);
    reads.push_back({y, to});
  };
  unsigned char *pixels = d3d::capture_screen(w, h, stride);
  drv3d_gl3::glReadPixels = realRead;
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(stride, 2560);
  ASSERT_EQ(reads.size(), 480u);
  for (int row = 0; row < 480; row++)
  {
    // GL counts rows from the bottom: row 0 of the image is GL row 479, and row 479 is GL row 0 at
    // byte 1226240.
    EXPECT_EQ(reads[row].first, 479 - row);
    EXPECT_EQ(reads[row].second, pixels + row * 2560);
  }
  // The log was not cleared in between, so this also shows that the failed capture never got as
  // far as glFinish.
  EXPECT_EQ(gl.countExact("glFinish()"), 1);
  d3d::release_capture_buffer();
}
} // namespace
