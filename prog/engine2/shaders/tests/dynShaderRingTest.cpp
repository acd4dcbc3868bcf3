// The ring-buffer batchers on the recording driver: quads in runs of 8192,
// rings starting over, strips joined, mesh indices rebased, the shared quad
// index buffer's lifetime and the size limits.
#include <shaders/dynShaderRing.h>
#include <shaders/shaderVdecl.h>

#include <3d/d3dResource.h>

#include <testSupport/assertRecorder.h>
#include <testSupport/fakeDrv3d.h>
#include <testSupport/fatalRecorder.h>
#include <testSupport/logRecorder.h>

#include <gtest/gtest.h>

#include <string.h>
#include <string>
#include <vector>

using Lines = std::vector<std::string>;

namespace
{
// Stands in for a material's element, so a batcher can be flushed without a shader dump: setStates
// only counts and reports success, and the stride of 12 matches the single float3 channel in POS.
struct RecElem final : ShaderElement
{
  int states = 0;
  bool setStates(int, bool) override { return states++, true; }
  void render(int, int, int, int, int, int) override {}
  void gatherUsedTex(FastIntList &) const override {}
  bool replaceTexture(TEXTUREID, TEXTUREID) override { return false; }
  bool hasTexture(TEXTUREID) const override { return false; }
  void acquireTexRefs() override {}
  void releaseTexRefs() override {}
  unsigned getFlags() const override { return 0; }
  int getVertexStride() const override { return 12; }
  GenSlice<const shaderbindump::ShaderChannelId> getChannels() const override { return {}; }
  void setVdeclWithAppendix(GenSlice<const unsigned long>) override {}
  void replaceVdecl(int) override {}
  int getEffectiveVDecl() override { return -1; }
};

const CompiledShaderChannelId POS[1] = {{SCTYPE_FLOAT3, SCUSAGE_POS, 0}}; // 12 bytes
const ShaderChannelSlice CH(POS, 1);

class Batchers : public ::testing::Test
{
protected:
  // The recorded calls and the vertex declarations are global, so both are cleared before each
  // test. The index buffer test counts create_ib calls without clearing the list itself and relies
  // on this.
  void SetUp() override
  {
    fake_d3d::reset();
    close_vdecl();
    elem = new RecElem;
  }
  ZPtr<RecElem> elem;
};
} // namespace

// Follows the ring position through four uploads: 32772 vertices, a wrap to 4000, one quad to
// 4004, then 8 vertices written directly.
TEST_F(Batchers, QuadsDrawInRunsOf8192AndRingsStartOver)
{
  // Room for 36000 vertices: the 8193 quads fit once, but 1000 more do not fit behind them.
  RingDynamicVB *ring = RingDynamicVB::create(9000 * 4, 12, "ring");
  ASSERT_NE(ring, nullptr);
  {
    DynShaderQuadBuf q;
    q.setRingBuf(ring);
    q.init(CH, 8193);
    q.setCurrentShader(elem.get());
    // Each quad is 4 corners of 3 floats, hence 12 floats.
    std::vector<float> quads(8193 * 12, 1.f);
    q.addQuads(quads.data(), 8193);
    // Clearing just before the flush leaves only that flush's own calls to compare.
    fake_d3d::calls.clear();
    q.flush();
    // A full run is 8192 * 4 = 32768 vertices and 16384 triangles. The remaining quad starts from
    // index 0 again with base vertex 32768, so the same 16-bit indices serve both runs.
    EXPECT_EQ(fake_d3d::calls_of("draw"), (Lines{"drawind(4, 0, 32768, 0, 16384, 0, 0)", "drawind(4, 0, 4, 0, 2, 32768, 0)"}));
    // One lock covers both runs: 32772 vertices * 12 bytes = 393264.
    EXPECT_EQ(fake_d3d::calls_of("ring.lock"), (Lines{"ring.lock(0, 393264, 0x1c)"}));
    EXPECT_EQ(ring->pos, 8193 * 4);
    // States are set once for the flush, not once per run.
    EXPECT_EQ(elem->states, 1);

    // 1000 more quads do not fit behind the position: from 0 again, wrap + 1.
    q.addQuads(quads.data(), 1000);
    fake_d3d::calls.clear();
    q.flush();
    // 32772 + 4000 = 36772 is past 36000, so the upload goes to the start and the draw's base
    // vertex is 0.
    EXPECT_EQ(ring->wrapCount, 1);
    EXPECT_EQ(fake_d3d::calls_of("draw"), (Lines{"drawind(4, 0, 4000, 0, 2000, 0, 0)"}));
    q.addQuads(quads.data(), 1);
    fake_d3d::calls.clear();
    q.flush();
    // The position is 4000 after the wrap, so the quad lands at byte 4000 * 12 = 48000. The lock
    // flag differs from that of the first lock at offset 0.
    EXPECT_EQ(fake_d3d::calls_of("ring.lock"), (Lines{"ring.lock(48000, 48, 0x2c)"})) << "appended, contents kept";

    // Written straight into the ring: staged quads are dropped.
    q.addQuads(quads.data(), 5);
    void *p = q.lockData(2);
    ASSERT_NE(p, nullptr);
    fake_d3d::calls.clear();
    q.unlockDataAndFlush(2);
    // Only the 2 quads from lockData are drawn, at base 4004, right behind the single quad. The 5
    // staged ones never show up, and the later flush with a count of 0 adds no draw.
    EXPECT_EQ(fake_d3d::calls_of("draw"), (Lines{"drawind(4, 0, 8, 0, 4, 4004, 0)"}));
    EXPECT_EQ(q.getCount(), 0);
    q.flush();
    EXPECT_EQ(fake_d3d::calls_of("draw").size(), 1u);
    q.close();
  }
  // The batcher held its own reference to the ring and close gave it back, leaving the one from
  // create.
  EXPECT_EQ(ring->refCount, 1);
  ring->delRef();
}

TEST_F(Batchers, SharedQuadIndexBufferLivesWhileAQuadBatcherHoldsIt)
{
  RingDynamicVB *ring = RingDynamicVB::create(64, 12, "ring");
  DynShaderQuadBuf a, b;
  a.setRingBuf(ring);
  Ibuffer *ib = DynShaderQuadBuf::sharedQuadIb();
  ASSERT_NE(ib, nullptr);
  void *p = nullptr;
  ASSERT_TRUE(ib->lock(0, 0, &p, VBLOCK_READONLY));
  const uint16_t *ix = (const uint16_t *)p;
  // These six are the second quad's indices: the first quad's pattern 0 1 3, 1 2 3 moved up by 4.
  // Corners therefore go around the quad, which is split along corners 1 and 3.
  EXPECT_EQ(Lines(1, std::to_string(ix[6]) + " " + std::to_string(ix[7]) + " " + std::to_string(ix[8]) + " " +
                         std::to_string(ix[9]) + " " + std::to_string(ix[10]) + " " + std::to_string(ix[11])),
            Lines{"4 5 7 5 6 7"});
  ib->unlock();
  b.setRingBuf(ring);
  EXPECT_EQ(DynShaderQuadBuf::sharedQuadIb(), ib);
  EXPECT_EQ(fake_d3d::calls_of("create_ib").size(), 1u);
  // Closing one holder must not free the buffer while b still draws through it; detaching b's ring
  // below drops the last hold and the pointer becomes null.
  a.close();
  EXPECT_EQ(DynShaderQuadBuf::sharedQuadIb(), ib);
  b.setRingBuf(nullptr);
  EXPECT_EQ(DynShaderQuadBuf::sharedQuadIb(), nullptr);
  EXPECT_EQ(ring->refCount, 1);
  ring->delRef();
}

TEST_F(Batchers, StripsJoinAndMeshIndicesRebase)
{
  RingDynamicVB *ring = RingDynamicVB::create(100, 12, "ring");
  RingDynamicIB *iring = RingDynamicIB::create(100);
  {
    DynShaderStripBuf s;
    s.setRingBuf(ring);
    s.init(CH, 10);
    s.setCurrentShader(elem.get());
    const float pairs[12] = {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3};
    s.addVertPairs(pairs, 2, true); // empty: no joining pair
    EXPECT_EQ(s.getCount(), 2);
    s.addVertPairs(pairs, 2, true); // joined: one pair more
    // 2 pairs + 1 joining pair + 2 pairs = 5. That is 10 vertices, which as one strip give 10 - 2
    // = 8 triangles in a single draw.
    EXPECT_EQ(s.getCount(), 5);
    fake_d3d::calls.clear();
    s.flush();
    EXPECT_EQ(fake_d3d::calls_of("draw"), (Lines{"draw(5, 0, 8, 0)"}));
    s.close();
  }
  {
    DynShaderMeshBuf m;
    m.setRingBuf(ring, iring);
    m.init(CH, 20, 10);
    m.setCurrentShader(elem.get());
    std::vector<float> v(10 * 3);
    const uint16_t idx[9] = {0, 1, 2, 2, 1, 3, 4, 5, 6};
    m.addFaces(v.data(), 10, idx, 3);
    m.addFaces(v.data(), 3, idx, 1);
    // The second mesh starts at staged vertex 10, so its indices 0, 1, 2 become 10, 11, 12.
    EXPECT_EQ(std::vector<uint16_t>(m.getStagedIndices() + 9, m.getStagedIndices() + 12), (std::vector<uint16_t>{10, 11, 12}));
    fake_d3d::calls.clear();
    m.flush(false);
    m.flush(true); // the same staged data appended again behind it
    // The strip left the vertex ring at 10, so the first base is 10 and the second 10 + 13 = 23.
    // The index start moves by 4 faces * 3 = 12. Passing false keeps the staged data for the
    // second flush.
    EXPECT_EQ(fake_d3d::calls_of("draw"), (Lines{"drawind(4, 0, 13, 0, 4, 10, 0)", "drawind(4, 0, 13, 12, 4, 23, 0)"}));
    // Repeats the draw of the range appended last, with the same index start and base vertex.
    m.render(13, 12);
    EXPECT_EQ(fake_d3d::calls_of("draw").back(), "drawind(4, 0, 13, 12, 4, 23, 0)");
    EXPECT_EQ(m.getNumVerts(), 0);

    // A mesh larger than the staging area is an error line, never fatal, and changes nothing.
    testsupport::FatalRecorder fatals;
    testsupport::AssertRecorder asserts;
    testsupport::LogRecorder errors({LOGLEVEL_ERR});
    std::vector<float> big(21 * 3);
    m.addFaces(big.data(), 3, idx, 1);
    m.addFaces(big.data(), 21, idx, 1);
    // idx holds just 9 indices, so a request for 11 faces has to be turned down before any index
    // is read.
    m.addFaces(big.data(), 3, idx, 11);
    m.addFaces(big.data(), 0, idx, 1);
    EXPECT_TRUE(fatals.empty());
    EXPECT_EQ(errors.texts(LOGLEVEL_ERR), (Lines{"too many verts: 21, max=20", "too many faces: 11, max=10"}));
    EXPECT_EQ(asserts.conds(), (Lines{"num_v && num_f"}));
    // Only the first, valid mesh of 3 vertices was staged.
    EXPECT_EQ(m.getNumVerts(), 3);
    m.close();
  }
  {
    // Raw faces take staging room until it runs out; then what is staged is drawn first.
    DynShaderMeshBuf m;
    m.setRingBuf(ring, iring);
    m.init(CH, 8, 4);
    m.setCurrentShader(elem.get());
    void *v = nullptr;
    uint16_t *ix = nullptr;
    int base = -1;
    fake_d3d::calls.clear();
    // The caller gets pointers into the staging area and the base to add to its own indices; the
    // second request continues 4 vertices and 6 indices further on.
    ASSERT_TRUE(m.fillRawFaces(&v, 4, &ix, 2, base));
    EXPECT_EQ(base, 0);
    uint16_t *first = ix;
    ASSERT_TRUE(m.fillRawFaces(&v, 4, &ix, 2, base));
    EXPECT_EQ(base, 4);
    EXPECT_EQ(ix, first + 6);
    EXPECT_EQ(m.getNumVerts(), 8);
    EXPECT_TRUE(fake_d3d::calls_of("draw").empty());
    // The indices are the caller's to write. They are filled here because the next request draws
    // them.
    memset(first, 0, 12 * sizeof(uint16_t));
    // Both limits are reached at 8 vertices and 4 faces, so one more forces a flush and staging
    // begins again at its start.
    ASSERT_TRUE(m.fillRawFaces(&v, 1, &ix, 1, base));
    EXPECT_EQ(base, 0);
    EXPECT_EQ(ix, first);
    EXPECT_EQ(fake_d3d::calls_of("draw").size(), 1u);
    EXPECT_EQ(m.getNumVerts(), 1);

    testsupport::FatalRecorder fatals;
    testsupport::AssertRecorder asserts;
    testsupport::LogRecorder errors({LOGLEVEL_ERR});
    EXPECT_FALSE(m.fillRawFaces(&v, 0, &ix, 1, base));
    EXPECT_FALSE(m.fillRawFaces(&v, 9, &ix, 1, base));
    // 0x40000000 * 3 does not fit a 32-bit int, so the face count itself must be compared with the
    // limit before it is multiplied.
    EXPECT_FALSE(m.fillRawFaces(&v, 1, &ix, 0x40000000, base)) << "no overflow of the index count";
    EXPECT_EQ(asserts.conds(), (Lines{"num_v && num_f"}));
    EXPECT_TRUE(fatals.empty());
    EXPECT_EQ(errors.texts(LOGLEVEL_ERR), (Lines{"too many verts: 9, max=8", "too many faces: 1073741824, max=4"}));
    // The refused requests also flushed nothing: the vertex staged earlier is still there.
    EXPECT_EQ(m.getNumVerts(), 1);
    m.close();
  }
  {
    DynShaderQuadBuf q;
    q.setRingBuf(ring);
    q.init(CH, 2);
    testsupport::FatalRecorder fatals;
    void *p;
    EXPECT_FALSE(q.fillRawQuads(&p, 3));
    // Unlike the mesh batcher's error line, asking for too many raw quads is fatal; the recorder
    // catches it so that the false result can be checked.
    EXPECT_EQ(fatals.messages(), (Lines{"too many quads: 3, max=2"}));
    q.close();
  }
  EXPECT_EQ(ring->refCount, 1);
  EXPECT_EQ(iring->refCount, 1);
  ring->delRef(), iring->delRef();
  EXPECT_EQ(fake_d3d::calls_of("ring.destroy").size(), 1u);
}
