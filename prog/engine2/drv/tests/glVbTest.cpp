// Vertex and index buffers, the pending draw state and the vertex-array
// cache against the fake GL: tables and their slots, range checks, what a
// destroyed buffer leaves behind, VAO hits and misses, the default VAO,
// releases from other threads and a thread's clean-up.
#include "support/pipelineFixture.h"

#include <testSupport/settingsBlock.h>

#include <algorithm>
#include <thread>

using namespace fakegl;
using drv3d_gl3::MyIbuffer;
using drv3d_gl3::MyVbuffer;
using drv3d_gl3::next_state;
using drv3d_gl3::VAOState;

namespace
{
// Holds one vertex and one pixel shader, so a test needs only a declaration to get a linked
// program. The members start at -1 and are filled in the constructor, before the test body runs.
struct Geometry : Pipeline
{
  int vs = -1, ps = -1;
  Geometry()
  {
    vs = drv3d_gl3::create_vertex_shader_glsl("void main() {}");
    ps = drv3d_gl3::create_pixel_shader_glsl("void main() {}");
  }
  // Selects a program linked for `vd`.
  void useProgramFor(int vd) { ASSERT_TRUE(d3d::set_program(d3d::create_program(vs, ps, vd))); }
  // Sums every recorded call that binds, creates or specifies vertex-array state, buffer binds
  // included. A result of 0 therefore means that a set-up was answered wholly from the cache; call
  // clearCalls() first, or earlier set-ups are counted too.
  static int vaoCalls(const FakeGl &gl)
  {
    int n = 0;
    for (const char *f : {"glBindVertexArray", "glEnableVertexAttribArray", "glDisableVertexAttribArray", "glVertexAttribPointer",
                          "glVertexAttribIPointer", "glVertexAttribDivisor", "glBindBuffer", "glGenVertexArrays"})
      n += gl.countCalls(f);
    return n;
  }
  // Two streams: position in stream 0, colour in stream 1.
  static int twoStreamDecl()
  {
    // Position takes 12 bytes and the colour 4, which is why the tests using this declaration give
    // stream 0 a stride of 12 and stream 1 a stride of 4.
    const unsigned long d[] = {VSD_STREAM(0), VSD_REG(VSDR_POS, VSDT_FLOAT3), VSD_STREAM(1), VSD_REG(VSDR_DIFF, VSDT_E3DCOLOR),
                               VSD_END};
    return d3d::create_vdecl(d);
  }
};
using Tables = Geometry;
using Vao = Geometry;
} // namespace

TEST_F(Tables, SlotsAreReusedFromTheTop)
{
  Vbuffer *vb[5];
  for (Vbuffer *&b : vb) b = d3d::create_vb(64, 0, "t");
  EXPECT_EQ(drv3d_gl3::vbuffers.capacity(), 32);
  // Slots 0 to 4 are taken, so this leaves 3 as the only hole below the top, and the next buffer
  // must land there instead of in slot 5.
  vb[3]->destroy();
  Vbuffer *again = d3d::create_vb(64, 0x860, "again");
  EXPECT_EQ(static_cast<MyVbuffer *>(again)->tabIdx, 3);
  EXPECT_EQ(static_cast<MyVbuffer *>(again)->vbo.usage, (GLenum)GL_DYNAMIC_DRAW) << "0x860 holds the dynamic bit";
  vb[1]->destroy();
  vb[2]->destroy();
  EXPECT_EQ(static_cast<MyVbuffer *>(d3d::create_vb(64, 0, "x"))->tabIdx, 2) << "the higher free slot";

  Ibuffer *ib16 = d3d::create_ib(300, 0), *ib32 = d3d::create_ib(100, SBCF_INDEX32);
  EXPECT_EQ(again->restype(), RES3D_VB);
  EXPECT_EQ(ib16->restype(), RES3D_IB);
  // The creation flags are not handed back: this buffer was made with 0x860 and still reports 0.
  // Of the three buffers asked here, only the 32-bit index buffer reports a flag.
  EXPECT_EQ(again->getFlags(), 0);
  EXPECT_EQ(ib16->getFlags(), 0);
  EXPECT_EQ(ib32->getFlags(), SBCF_INDEX32);
  // Destroyed buffers no longer count. The live vertex buffers are slots 0, 2, 3 and 4, so the sum
  // is 256 + 300 + 100 = 656 bytes.
  EXPECT_EQ(drv3d_gl3::get_ib_vb_mem_used(), 4u * 64 + 300 + 100);
  int nvb, nib, nvd;
  drv3d_gl3::get_stat_buffers(false, nvb, nib, nvd);
  // Slot 1 is still free and four vertex buffers are alive, yet 5 is reported: the figure spans
  // slots 0 to 4, hole included.
  EXPECT_EQ(nvb, 5);
  EXPECT_EQ(nib, 2);
}

TEST_F(Tables, NamesAreCutAt128)
{
  std::string longName(200, 'n');
  MyVbuffer *b = static_cast<MyVbuffer *>(d3d::create_vb(16, 0, longName.c_str()));
  // The string is built with an explicit length because a name that fills all 128 bytes leaves no
  // room for a terminator. Code that reads statName must bound its reads by the array size.
  EXPECT_EQ(std::string(b->statName, sizeof(b->statName)), longName.substr(0, 128));
  MyVbuffer *s = static_cast<MyVbuffer *>(d3d::create_vb(16, 0, "short"));
  EXPECT_STREQ(s->statName, "short");
}

TEST_F(Tables, UpdatesAndLocksStayInsideTheBuffer)
{
  Vbuffer *vb = d3d::create_vb(64, 0, "range");
  Ibuffer *ib = d3d::create_ib(32, 0);
  unsigned char data[65];
  for (int i = 0; i < 65; i++) data[i] = (unsigned char)i;
  // The range ends exactly at the buffer's end, 60 + 4 = 64, and is allowed. One byte more, 60 + 5
  // = 65, is refused with a false result and an assertion, as is 0 + 33 on the 32-byte index
  // buffer.
  EXPECT_TRUE(vb->updateData(60, 4, data, 0));
  EXPECT_TRUE(asserts.empty());
  EXPECT_FALSE(vb->updateData(60, 5, data, 0));
  EXPECT_FALSE(ib->updateData(0, 33, data, 0));
  EXPECT_EQ(asserts.conds(), (std::vector<std::string>{"size_bytes+ofs_bytes<=size", "size_bytes+ofs_bytes<=size"}));
  const auto &storage = gl.bufferStorage[static_cast<MyVbuffer *>(vb)->vbo.id];
  ASSERT_EQ(storage.size(), 64u) << "nothing written past the buffer";
  // Bytes 60 to 63 received data[0] to data[3], so the last byte holds 3.
  EXPECT_EQ(storage[63], 3);

  // Starts as a non-null value so that the check below can tell a pointer cleared by the failed
  // lock from one left untouched. The lock fails because 32 + 33 = 65 exceeds 64.
  void *p = (void *)1;
  EXPECT_FALSE(vb->lock(32, 33, &p, VBLOCK_WRITEONLY));
  EXPECT_EQ(p, nullptr);
  // A size of 0 at offset 0 is a valid lock and still yields a pointer. It has to be paired with
  // unlock().
  EXPECT_TRUE(vb->lock(0, 0, &p, VBLOCK_WRITEONLY));
  EXPECT_NE(p, nullptr);
  EXPECT_TRUE(vb->unlock());
}

TEST_F(Tables, DestroyedBuffersLeaveThePendingState)
{
  Vbuffer *a = d3d::create_vb(64, 0, "a"), *b = d3d::create_vb(64, 0, "b");
  Ibuffer *ib = d3d::create_ib(64, 0);
  d3d::setvsrc_ex(0, a, 0, 16);
  d3d::setvsrc_ex(2, b, 0, 16);
  d3d::setind(ib);
  // The pending state holds plain pointers to the buffers. If destroy() left them there, the next
  // set-up would use a buffer that is gone. Only the slots naming this buffer are cleared; stream
  // 0 keeps its own.
  b->destroy();
  EXPECT_EQ(next_state.vsrc[2], nullptr);
  EXPECT_EQ(next_state.vsrc[0], a);
  ib->destroy();
  EXPECT_EQ(next_state.ib, nullptr);
}

TEST_F(Vao, StreamRangeFollowsTheSetters)
{
  Vbuffer *vb = d3d::create_vb(64, 0, "s");
  d3d::setvsrc_ex(0, vb, 0, 16);
  d3d::setvsrc_ex(2, vb, 0, 16);
  // The maximum is the highest stream with a buffer, and a gap below it is allowed: stream 1 is
  // empty here. Clearing stream 2 thus drops the maximum past the gap, straight to 0.
  EXPECT_EQ(next_state.maxStream, 2);
  d3d::setvsrc_ex(2, nullptr, 0, 0);
  EXPECT_EQ(next_state.maxStream, 0);
  d3d::setvsrc_ex(0, nullptr, 0, 0);
  // With no stream set the range is 0 to -1, so a loop from minStream to maxStream runs zero
  // times.
  EXPECT_EQ(next_state.maxStream, -1);
  EXPECT_EQ(next_state.minStream, 0);
  EXPECT_FALSE(d3d::setvsrc_ex(16, vb, 0, 16));

  // The first call stores 7 as the instance count, the second stores 2 as the divisor of stream 1,
  // so neither overwrites the other. A call with 0 for both values resets the two together.
  d3d::setStreamFreq(1, 0x40000000, 7);
  d3d::setStreamFreq(1, (int)0x80000000u, 2);
  EXPECT_EQ(next_state.numInstances, 7u);
  EXPECT_EQ(next_state.divisors[1], 2u);
  d3d::setStreamFreq(1, 0, 0);
  EXPECT_EQ(next_state.numInstances, 0u);
  EXPECT_EQ(next_state.divisors[1], 0u);
}

TEST_F(Vao, NoStreamUsesTheDefaultVaoWithADummyAttribute)
{
  const int vd = posDecl();
  useProgramFor(vd);
  // Without a declaration the set-up returns null even though a program is selected, so callers
  // must check the result before drawing.
  d3d::setvdecl(-1);
  EXPECT_EQ(drv3d_gl3::update_vbuf_vdecl(false), nullptr) << "no declaration selected";
  d3d::setvdecl(vd);
  gl.clearCalls();
  VAOState *vao = drv3d_gl3::update_vbuf_vdecl(false);
  ASSERT_EQ(vao, &drv3d_gl3::default_vao[0]);
  EXPECT_EQ(gl.countExact("glEnableVertexAttribArray(0)"), 1);
  // With no stream to read from, attribute 0 is still enabled and given a format: two integer
  // components with a stride of 4.
  EXPECT_EQ(gl.countExact("glVertexAttribIPointer(0, 2, 5122, 4, 0)"), 1);
  EXPECT_EQ(vao->enabledMask, 1u);
}

TEST_F(Vao, IdenticalIndexedSetUpMakesNoVertexArrayCall)
{
  useProgramFor(posColDecl());
  Vbuffer *vb = d3d::create_vb(1024, 0, "v");
  Ibuffer *ib = d3d::create_ib(256, 0);
  d3d::setvsrc_ex(0, vb, 0, 16);
  d3d::setind(ib);
  gl.clearCalls();
  VAOState *vao = drv3d_gl3::update_vbuf_vdecl(true);
  // Where a set-up is cached depends on its kind: an indexed one lives in the index buffer, an
  // unindexed one with a single stream in the vertex buffer, and an unindexed one with several
  // streams in the context's default VAO.
  ASSERT_EQ(vao, &static_cast<MyIbuffer *>(ib)->vao);
  EXPECT_EQ(gl.countCalls("glVertexAttribPointer"), 2);
  EXPECT_EQ(VAOState::vao_thread_cnt_ib[0], 1);
  gl.clearCalls();
  EXPECT_EQ(drv3d_gl3::update_vbuf_vdecl(true), vao);
  // Not even a bind is issued, because the VAO from the previous set-up is still the current one.
  EXPECT_EQ(vaoCalls(gl), 0);

  // Another offset: that stream is specified again, in the same VAO.
  d3d::setvsrc_ex(0, vb, 64, 16);
  EXPECT_EQ(drv3d_gl3::update_vbuf_vdecl(true), vao);
  // The stream offset is added to that of each attribute: position at 64 + 0 and colour at 64 + 12
  // = 76. In these strings 5126 is GL_FLOAT, 5121 is GL_UNSIGNED_BYTE and 32993 is GL_BGRA, given
  // in place of a component count.
  const std::vector<std::string> expected = {"glVertexAttribPointer(0, 3, 5126, 0, 16, 64)",
                                             "glVertexAttribPointer(3, 32993, 5121, 1, 16, 76)"};
  std::vector<std::string> pointers;
  for (const std::string &c : gl.calls())
    if (c.rfind("glVertexAttribPointer", 0) == 0) pointers.push_back(c);
  EXPECT_EQ(pointers, expected);
  // The enabled attributes are part of the VAO's own state, so a changed offset needs new pointers
  // only.
  EXPECT_EQ(gl.countCalls("glEnableVertexAttribArray"), 0);
  EXPECT_EQ(gl.countCalls("glGenVertexArrays"), 0);
}

TEST_F(Vao, AReusedDeclarationSlotMisses)
{
  const int vd = posColDecl();
  useProgramFor(vd);
  const int prog = drv3d_gl3::current_program;
  Vbuffer *vb = d3d::create_vb(1024, 0, "v");
  d3d::setvsrc_ex(0, vb, 0, 16);
  VAOState *vao = drv3d_gl3::update_vbuf_vdecl(false);
  ASSERT_EQ(vao, &static_cast<MyVbuffer *>(vb)->vao);

  // The same id, another declaration: the record's version no longer matches.
  d3d::delete_vdecl(vd);
  ASSERT_EQ(posColDecl(), vd);
  // Nothing refers to the program linked for the deleted declaration any more, so another one is
  // created and selected before the next set-up.
  ASSERT_EQ(drv3d_gl3::program[prog].refCnt, 0);
  useProgramFor(vd);
  gl.clearCalls();
  // The VAO is the same object, since it belongs to the vertex buffer, but both of its attributes
  // are specified afresh.
  EXPECT_EQ(drv3d_gl3::update_vbuf_vdecl(false), vao);
  EXPECT_EQ(gl.countCalls("glVertexAttribPointer"), 2);
}

TEST_F(Vao, AUsedStreamWithoutABufferFailsTheSetUp)
{
  const unsigned long three[] = {
      VSD_STREAM(0), VSD_REG(VSDR_POS, VSDT_FLOAT3),   VSD_STREAM(1), VSD_REG(VSDR_DIFF, VSDT_E3DCOLOR),
      VSD_STREAM(2), VSD_REG(VSDR_TEXC0, VSDT_FLOAT1), VSD_END};
  useProgramFor(d3d::create_vdecl(three));
  Vbuffer *vb = d3d::create_vb(1024, 0, "v");
  d3d::setvsrc_ex(0, vb, 0, 12);
  d3d::setvsrc_ex(2, vb, 0, 4); // stream 1 left empty, between two used ones
  EXPECT_EQ(drv3d_gl3::update_vbuf_vdecl(false), nullptr);
  EXPECT_EQ(lastError(), "stream 1 of vdecl 1 has no vertex buffer");
  d3d::setvsrc_ex(1, vb, 512, 4);
  // Three streams and no index buffer: this set-up goes to the default VAO, not to the one inside
  // the vertex buffer.
  EXPECT_EQ(drv3d_gl3::update_vbuf_vdecl(false), &drv3d_gl3::default_vao[0]);
}

TEST_F(Vao, BuffersDestroyedWhileOtherRecordsNameThem)
{
  useProgramFor(twoStreamDecl());
  Vbuffer *a = d3d::create_vb(1024, 0, "a"), *b = d3d::create_vb(1024, 0, "b");
  Ibuffer *ib = d3d::create_ib(64, 0);
  d3d::setvsrc_ex(0, a, 0, 12);
  d3d::setvsrc_ex(1, b, 0, 4);
  d3d::setind(ib);
  VAOState *indexed = drv3d_gl3::update_vbuf_vdecl(true);
  ASSERT_EQ(indexed, &static_cast<MyIbuffer *>(ib)->vao);
  ASSERT_EQ(drv3d_gl3::update_vbuf_vdecl(false), &drv3d_gl3::default_vao[0]);
  // Both VAOs have records naming b. They are dropped with it, as a record left behind could match
  // a later buffer that happens to get the same address.
  b->destroy();
  EXPECT_EQ(indexed->id, 0u) << "its record named b";
  EXPECT_EQ(drv3d_gl3::default_vao[0].id, 0u);
  Vbuffer *c = d3d::create_vb(1024, 0, "c");
  d3d::setvsrc_ex(1, c, 0, 4);
  EXPECT_NE(drv3d_gl3::update_vbuf_vdecl(true), nullptr);
  // This takes stream 0 out of the pending range and leaves only stream 1. The declaration still
  // uses stream 0, but an empty stream outside the range does not fail the set-up, unlike one
  // between two used streams.
  a->destroy();
  EXPECT_NE(drv3d_gl3::update_vbuf_vdecl(false), nullptr) << "stream 0 is empty now: one stream in range, no buffer";
}

TEST_F(Vao, ReleasesFromOtherThreadsAreDeletedByTheOwner)
{
  useProgramFor(posColDecl());
  Vbuffer *vb = d3d::create_vb(1024, 0, "v");
  d3d::setvsrc_ex(0, vb, 0, 16);
  VAOState *vao = drv3d_gl3::update_vbuf_vdecl(false);
  // Copied now because the VAO record lies inside the vertex buffer and must not be read once that
  // is destroyed.
  const unsigned name = vao->id;
  std::thread(
      [&]
      {
        // The index is set inside the thread because each thread has its own. OpenGL does not
        // share VAOs between contexts, so this worker cannot delete one made under context 0; it
        // can only queue it in deadVaos[0].
        drv3d_gl3::secContextIdx = 1; // a worker holding secondary context 1
        vb->destroy();
      })
      .join();
  EXPECT_EQ(gl.countCalls("glDeleteVertexArrays"), 0);
  ASSERT_EQ(drv3d_gl3::deadVaos[0].size(), 1);
  gl.clearCalls();
  // Runs on the main thread, whose index is 0, and so empties queue 0 with the real GL delete.
  drv3d_gl3::kill_delayed_vaos();
  EXPECT_EQ(gl.countExact("glDeleteVertexArrays(1, " + std::to_string(name) + ")"), 1);
  EXPECT_EQ(drv3d_gl3::liveVaos[0].size(), 0);

  // One made on the worker and closed here goes back to the worker's context.
  Vbuffer *w = d3d::create_vb(1024, 0, "w");
  d3d::setvsrc_ex(0, w, 0, 16);
  std::thread(
      [&]
      {
        drv3d_gl3::secContextIdx = 1;
        // ASSERT_NE returns from the lambda only; the test body goes on after the join.
        ASSERT_NE(drv3d_gl3::update_vbuf_vdecl(false), nullptr);
      })
      .join();
  w->destroy();
  EXPECT_EQ(drv3d_gl3::deadVaos[1].size(), 1);
  // A new thread, but with the same context index. Ownership follows the index and not the thread
  // that made the VAO.
  std::thread(
      [&]
      {
        drv3d_gl3::secContextIdx = 1;
        drv3d_gl3::kill_delayed_vaos();
      })
      .join();
  EXPECT_EQ(drv3d_gl3::deadVaos[1].size(), 0);
  EXPECT_EQ(drv3d_gl3::liveVaos[1].size(), 0);
}

TEST_F(Vao, AThreadGivingBackItsContextDropsItsVaos)
{
  useProgramFor(posColDecl());
  Vbuffer *vb = d3d::create_vb(1024, 0, "v");
  Ibuffer *ib = d3d::create_ib(64, 0);
  std::thread(
      [&]
      {
        drv3d_gl3::secContextIdx = 1;
        d3d::setvsrc_ex(0, vb, 0, 16);
        d3d::setind(ib);
        ASSERT_NE(drv3d_gl3::update_vbuf_vdecl(true), nullptr);
        ASSERT_NE(drv3d_gl3::update_vbuf_vdecl(false), nullptr);
        // The context now has VAOs in the index buffer and in the vertex buffer. Emptying the
        // stream makes the next unindexed set-up create the third kind, the default VAO of context
        // 1.
        d3d::setvsrc_ex(0, nullptr, 0, 0);
        ASSERT_EQ(drv3d_gl3::update_vbuf_vdecl(false), &drv3d_gl3::default_vao[1]);
        EXPECT_EQ(VAOState::vao_thread_cnt_ib[1], 1);
        EXPECT_EQ(VAOState::vao_thread_cnt_vb[1], 1);
        // Has to run while the thread still holds its context, since the VAOs can be deleted only
        // there.
        drv3d_gl3::thread_removed_vao((long)drv3d_gl3::current_thread_id());
        EXPECT_EQ(VAOState::vao_thread_cnt_ib[1], 0);
        EXPECT_EQ(VAOState::vao_thread_cnt_vb[1], 0);
        EXPECT_EQ(drv3d_gl3::default_vao[1].id, 0u);
        EXPECT_EQ(drv3d_gl3::liveVaos[1].size(), 0);
      })
      .join();
  // The buffers outlive the thread. Their ids must be back at 0, or a later set-up would take a
  // deleted VAO for a valid one.
  EXPECT_EQ(static_cast<MyVbuffer *>(vb)->vao.id, 0u);
  EXPECT_EQ(static_cast<MyIbuffer *>(ib)->vao.id, 0u);
  EXPECT_TRUE(asserts.empty());
}

TEST_F(Vao, StartUpMakesTheImmediateBuffers)
{
  testsupport::LogRecorder log;
  {
    // The settings are needed only while init_vbuffers() runs, hence the inner scope.
    testsupport::SettingsBlock settings("openGL{immVbSize:i=0;immIbSize:i=4096;}");
    ASSERT_TRUE(drv3d_gl3::init_vbuffers());
  }
  ASSERT_NE(drv3d_gl3::genImmediateVB, nullptr);
  // A configured size of 0 still gives a buffer object, just an empty one without its log line, so
  // genImmediateVB can be used without a null check after start-up.
  EXPECT_EQ(drv3d_gl3::genImmediateVB->ressize(), 0);
  EXPECT_STREQ(drv3d_gl3::genImmediateVB->statName, "genImmediateVB");
  EXPECT_EQ(drv3d_gl3::genImmediateIB->ressize(), 4096);
  EXPECT_TRUE(log.withFmt("created vertex buffer for immediate render: %d").empty());
  EXPECT_EQ(log.withFmt("created  index buffer for immediate render: %d").size(), 1u);
  EXPECT_EQ(drv3d_gl3::vdecl.size(), 1);
  drv3d_gl3::close_vbuffers();
  EXPECT_EQ(drv3d_gl3::vbuffers.size(), 0);
  EXPECT_EQ(drv3d_gl3::genImmediateVB, nullptr);
}
