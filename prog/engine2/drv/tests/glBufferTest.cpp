// GL buffer objects against the fake GL: lock flags as access bits, mutable
// storage and its mappings, persistent rings of one to three frames behind
// fences (the GPU's progress and the clock driven by the fake), uploads into
// the current frame, and the array-binding cache.
#include "support/pipelineFixture.h"

#include <glBuffer.h>

#include <testSupport/drivenClock.h>

#include <sstream>

using namespace fakegl;
using drv3d_gl3::GlArrayVBO;
using drv3d_gl3::GlElementVBO;
using testsupport::LogRecorder;

namespace
{
using Buffers = Pipeline;

// Each bounded wait of a discard takes 3 ms of the driven clock.
void slow_gpu(GLbitfield flags, GLuint64)
{
  if (flags & GL_SYNC_FLUSH_COMMANDS_BIT) testsupport::DrivenClock::advanceMs(3);
}
} // namespace

TEST(LockFlags, MapToAccessBits)
{
  const std::pair<int, unsigned> cases[] = {{0, 0x3},  {2, 0x1},   {4, 0x2},   {6, 0x1},   {8, 0x23}, {16, 0xA},
                                            {20, 0xA}, {32, 0x22}, {36, 0x22}, {48, 0x2A}, {18, 0x8}};
  for (auto [flags, access] : cases) EXPECT_EQ(drv3d_gl3::lock_flags_to_access(flags), access) << flags;
}

TEST_F(Buffers, MutableStorageMapsEveryLock)
{
  withBufferStorage();
  GlArrayVBO stat;
  stat.create(256, false);
  EXPECT_EQ(stat.usage, (GLenum)GL_STATIC_DRAW);
  EXPECT_EQ(stat.frameCount, 0) << "static buffers never get persistent storage";
  drv3d_gl3::glBufferStorage = nullptr;
  GlArrayVBO dyn;
  dyn.create(256, true);
  EXPECT_EQ(dyn.frameCount, 0);
  EXPECT_EQ(gl.countExact("glBufferData(34962, 256, 35048)"), 1);

  gl.clearCalls();
  ASSERT_NE(dyn.map(0, 0, 256, VBLOCK_WRITEONLY | VBLOCK_DISCARD), nullptr);
  EXPECT_EQ(gl.countExact("glMapBufferRange(" + std::to_string(dyn.id) + ", 0, 256, 10)"), 1) << "size 0: the whole buffer";
  EXPECT_TRUE(dyn.unmap());
  EXPECT_EQ(gl.countExact("glUnmapBuffer(34962)"), 1);
  EXPECT_NE(dyn.map(64, 16, 256, VBLOCK_NOOVERWRITE | VBLOCK_WRITEONLY), nullptr);
  EXPECT_EQ(Stat3D::g_draw_stat.bufferLocks, 2);

  // Past the end: refused before GL is asked.
  gl.clearCalls();
  EXPECT_EQ(dyn.map(200, 57, 256, 0), nullptr);
  EXPECT_EQ(dyn.map(1, 0, 256, 0), nullptr);
  EXPECT_EQ(gl.countCalls("glMapBufferRange"), 0);
  EXPECT_EQ(Stat3D::g_draw_stat.bufferLocks, 2);
  stat.close();
  dyn.close();
}

TEST_F(Buffers, DynamicBuffersGetFramesBySize)
{
  withBufferStorage();
  GlArrayVBO small, large;
  small.create(8191, true);
  large.create(8192, true);
  EXPECT_EQ(small.frameCount, 2);
  EXPECT_EQ(large.frameCount, 1);
  EXPECT_EQ(gl.countExact("glBufferStorage(34962, 16382, 194)"), 1);

  // Without discard a lock writes the current frame; unmap makes no GL call.
  gl.clearCalls();
  uint8_t *p = small.map(10, 4, 8191, VBLOCK_WRITEONLY);
  EXPECT_EQ(p, small.persistentPtr + 10);
  EXPECT_TRUE(small.unmap());
  EXPECT_TRUE(gl.calls().empty());
  EXPECT_EQ(small.map(10, 4, 8191, VBLOCK_WRITEONLY | VBLOCK_DISCARD), small.persistentPtr + 8191 + 10);
  EXPECT_EQ(small.getPersistentOffset(), 1);
  const uint32_t word = 0xA5A5F00Du;
  EXPECT_TRUE(small.updateData(100, 4, &word, 0, 8191));
  EXPECT_EQ(memcmp(small.persistentPtr + 8191 + 100, &word, 4), 0) << "frame x size + ofs";
  EXPECT_EQ(gl.countCalls("glMapBufferRange"), 0);
  small.close();
  large.close();
  EXPECT_EQ(gl.countCalls("glDeleteSync"), 1) << "the fence of frame 0";
}

TEST_F(Buffers, BusyDiscardsGrowTheRingToThreeThenWait)
{
  withBufferStorage();
  testsupport::DrivenClock clock(0);
  gl.onWait = &slow_gpu;
  LogRecorder log;
  GlArrayVBO vbo;
  vbo.create(10000, true);
  ASSERT_EQ(vbo.frameCount, 1);

  // One frame: the discard finds its own fence busy.
  gl.waitResults = {GL_TIMEOUT_EXPIRED, GL_TIMEOUT_EXPIRED};
  unsigned first = vbo.id;
  uint8_t *p = vbo.map(0, 0, 10000, VBLOCK_DISCARD | VBLOCK_WRITEONLY);
  EXPECT_EQ(vbo.frameCount, 2);
  EXPECT_NE(vbo.id, first) << "immutable storage is re-created";
  EXPECT_EQ(p, vbo.persistentPtr);
  EXPECT_EQ(vbo.getPersistentOffset(), 0);

  EXPECT_EQ(vbo.map(0, 0, 10000, VBLOCK_DISCARD), vbo.persistentPtr + 10000) << "frame 1 had no fence";
  gl.waitResults = {GL_TIMEOUT_EXPIRED, GL_TIMEOUT_EXPIRED};
  vbo.map(0, 0, 10000, VBLOCK_DISCARD);
  EXPECT_EQ(vbo.frameCount, 3);
  EXPECT_TRUE(log.withFmt("discard of buffer being used, at %d, requested %d bytes, buffer size %d! persistentOffset=%d, "
                          "stalled for %dusec")
                  .empty());

  // Three frames: the discard only waits, and a stall past 2 ms is logged.
  vbo.map(0, 0, 10000, VBLOCK_DISCARD);
  vbo.map(0, 0, 10000, VBLOCK_DISCARD);
  gl.waitResults = {GL_TIMEOUT_EXPIRED, GL_CONDITION_SATISFIED};
  gl.clearCalls();
  EXPECT_EQ(vbo.map(8, 16, 10000, VBLOCK_DISCARD), vbo.persistentPtr + 8);
  EXPECT_EQ(vbo.frameCount, 3);
  EXPECT_EQ(gl.countCalls("glBufferStorage"), 0);
  EXPECT_EQ(gl.countCalls("glClientWaitSync"), 2);
  EXPECT_EQ(gl.countCalls("glDeleteSync"), 1);
  auto stall = log.withFmt("discard of buffer being used, at %d, requested %d bytes, buffer size %d! persistentOffset=%d, "
                           "stalled for %dusec");
  ASSERT_EQ(stall.size(), 1u);
  EXPECT_EQ(stall[0].text, "discard of buffer being used, at 8, requested 16 bytes, buffer size 10000! persistentOffset=0, "
                           "stalled for 3000usec");
  vbo.close();
}

TEST_F(Buffers, FailedPersistentStorageFallsBackToMutable)
{
  withBufferStorage();
  LogRecorder log;
  gl.mapFails = true;
  GlArrayVBO vbo;
  vbo.create(4096, true);
  EXPECT_EQ(vbo.frameCount, 0);
  EXPECT_EQ(log.withFmt("Not enough memory for gl storage count=%d size=%d total=%d").size(), 1u);
  EXPECT_EQ(gl.countCalls("glDeleteBuffers"), 1);
  EXPECT_EQ(gl.countCalls("glBufferData"), 1) << "a fresh name with mutable storage";
  vbo.close();
}

TEST_F(Buffers, ArrayBindingsAreCachedElementBindingsNot)
{
  GlArrayVBO vb;
  GlElementVBO ib;
  vb.create(64, false);
  ib.create(64, false);
  gl.clearCalls();
  EXPECT_TRUE(vb.bind());
  EXPECT_TRUE(vb.bind());
  EXPECT_TRUE(ib.bind());
  EXPECT_TRUE(ib.bind());
  EXPECT_EQ(gl.countCalls("glBindBuffer"), 2);
  vb.unbind();
  vb.unbind();
  EXPECT_EQ(gl.countExact("glBindBuffer(34962, 0)"), 1);
  vb.close();
  ib.close();
}

// After a present the rings end their frame with the present's fence, so a
// discard before any draw makes no fence (which would flush the queued clear
// apart from the frame); the shared fence goes once, with its last holder.
TEST_F(Buffers, DiscardsBeforeAnyDrawShareThePresentsFence)
{
  withBufferStorage();
  GlArrayVBO vb, ib;
  vb.create(4096, true);
  ib.create(4096, true);
  ASSERT_EQ(vb.frameCount, 2);
  gl.clearCalls();
  drv3d_gl3::gl_fence_presented_frame();
  ASSERT_EQ(gl.countCalls("glFenceSync"), 1);
  vb.map(0, 0, 4096, VBLOCK_DISCARD);
  ib.map(0, 0, 4096, VBLOCK_DISCARD);
  EXPECT_EQ(gl.countCalls("glFenceSync"), 1) << "both rings hold the present's fence";
  const GLsync shared = vb.frameFences[0];
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(ib.frameFences[0], shared);

  // A draw after the present: the next discard needs a fence of its own, and
  // its wait on the shared one leaves that to the other holder.
  drv3d_gl3::gl_draw_serial++;
  vb.map(0, 0, 4096, VBLOCK_DISCARD);
  EXPECT_EQ(gl.countCalls("glFenceSync"), 2);
  EXPECT_NE(vb.frameFences[1], nullptr);
  EXPECT_NE(vb.frameFences[1], shared);
  EXPECT_EQ(vb.frameFences[0], nullptr);

  drv3d_gl3::gl_fence_presented_frame();
  EXPECT_EQ(gl.countCalls("glDeleteSync"), 0) << "the retired fence is still held";
  vb.close();
  EXPECT_EQ(gl.countCalls("glDeleteSync"), 1) << "the ring's own fence";
  ib.close();
  std::ostringstream sharedDelete;
  sharedDelete << "glDeleteSync(" << (const void *)shared << ")";
  EXPECT_EQ(gl.countExact(sharedDelete.str()), 1) << "the shared fence, once";
  EXPECT_EQ(gl.countCalls("glDeleteSync"), 2);
  drv3d_gl3::gl_release_frame_fence();
  EXPECT_EQ(gl.countCalls("glDeleteSync"), 3) << "the last present's, held by none";
}
