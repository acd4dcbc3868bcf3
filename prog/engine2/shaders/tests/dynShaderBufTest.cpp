// The batching buffer of per-frame geometry on the recording driver: index
// rebasing, batches drawn once per element run, emptying and rewinding, the
// size limits; and the helper that makes an element by class name.
#include <shaders/dynShaderBuf.h>
#include <shaders/shaderBinDump.h>
#include <shaders/shaderVdecl.h>

#include <3d/d3dResource.h>

#include <testSupport/assertRecorder.h>
#include <testSupport/fakeDrv3d.h>
#include <testSupport/fatalRecorder.h>
#include <testSupport/logRecorder.h>

#include <gtest/gtest.h>

#include "shMatTestDump.h"

#include <string>
#include <vector>

namespace
{
// An element that records what the buffer asks of it.
struct RecElem final : ShaderElement
{
  std::string tag;
  // Points at the fixture's log. Elements share it, so the order of calls between two elements can
  // be checked as well.
  std::vector<std::string> *log;
  RecElem(const char *t, std::vector<std::string> *l) : tag(t), log(l) {}
  // The tests compare whole logs that contain no setStates entry, so a call from the buffer would
  // make them fail.
  bool setStates(int, bool) override { return log->push_back(tag + ".setStates"), true; }
  void render(int fv, int vc, int fi, int pc, int bv, int pt) override
  {
    log->push_back(tag + ".render(" + std::to_string(fv) + ", " + std::to_string(vc) + ", " + std::to_string(fi) + ", " +
                   std::to_string(pc) + ", " + std::to_string(bv) + ", " + std::to_string(pt) + ")");
  }
  void gatherUsedTex(FastIntList &) const override {}
  bool replaceTexture(TEXTUREID, TEXTUREID) override { return false; }
  bool hasTexture(TEXTUREID) const override { return false; }
  void acquireTexRefs() override {}
  void releaseTexRefs() override {}
  unsigned getFlags() const override { return 0; }
  // Matches POS below: one FLOAT3 is 12 bytes.
  int getVertexStride() const override { return 12; }
  GenSlice<const shaderbindump::ShaderChannelId> getChannels() const override { return {}; }
  void setVdeclWithAppendix(GenSlice<const unsigned long>) override {}
  void replaceVdecl(int vdecl) override { log->push_back(tag + ".vdecl(" + std::to_string(vdecl) + ")"); }
  int getEffectiveVDecl() override { return -1; }
};

const CompiledShaderChannelId POS[1] = {{SCTYPE_FLOAT3, SCUSAGE_POS, 0}};

class DynBuf : public ::testing::Test
{
protected:
  void SetUp() override
  {
    fake_d3d::reset();
    // Empties the declaration cache, which outlives a single test. A leftover entry would be
    // reused with its old handle, while the tests expect handle 0.
    close_vdecl();
  }
  // Copies the first n indices out under a read-only lock, so the tests see what was really
  // written to the buffer.
  std::vector<uint16_t> indices(DynamicShadersBuffer &b, int n)
  {
    void *p = nullptr;
    EXPECT_TRUE(b.getIndexBuffer()->lock(0, 0, &p, VBLOCK_READONLY));
    std::vector<uint16_t> v((uint16_t *)p, (uint16_t *)p + n);
    b.getIndexBuffer()->unlock();
    return v;
  }
  std::vector<std::string> log;
};
} // namespace

TEST_F(DynBuf, IndicesRebasedAndBatchesDrawnOncePerElement)
{
  // Room for 100 vertices and 50 faces, so nothing in this test is drawn for lack of space.
  DynamicShadersBuffer buf(POS, 1, 100, 50);
  ZPtr<RecElem> a = new RecElem("a", &log), b = new RecElem("b", &log);
  const float tri[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  const int idx[3] = {0, 1, 2};
  buf.setCurrentShader(a.get());
  fake_d3d::calls.clear();
  buf.addFaces(tri, 3, idx, 1);
  buf.addFaces(tri, 3, idx, 1);
  // The second triangle starts at vertex 3, so its indices 0, 1, 2 become 3, 4, 5.
  EXPECT_EQ(indices(buf, 6), (std::vector<uint16_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(fake_d3d::calls_of("dynShaderBuf.lock"), (std::vector<std::string>{"dynShaderBuf.lock(0, 0, 0x1c)"}))
      << "one lock, discarding, for both writes";

  buf.flush(false);
  buf.flush(false); // nothing new: no second draw
  buf.addFaces(tri, 3, idx, 1);
  // Flushing without a rewind keeps the write position: the third triangle takes vertices 6 to 8,
  // and its last index is 8.
  EXPECT_EQ(indices(buf, 9)[8], 8);
  buf.setCurrentShader(b.get()); // pending triangle drawn with a first
  buf.setCurrentShader(b.get()); // the same element: nothing
  buf.flush(true);
  // The arguments are first vertex, vertex count, first index, face count, base vertex and
  // primitive type. The first draw covers both early triangles (6 vertices, 2 faces); the second
  // starts at vertex 6 and index 6 with one face.
  EXPECT_EQ(log,
            (std::vector<std::string>{"a.vdecl(0)", "a.render(0, 6, 0, 2, 0, 4)", "a.render(6, 3, 6, 1, 0, 4)", "b.vdecl(0)"}));
  EXPECT_EQ(buf.getNumVerts(), 0) << "everything was drawn, and flush(true) still rewinds";

  // After emptying, the next write discards the whole buffer again.
  log.clear();
  buf.addFaces(tri, 3, idx, 1);
  buf.flush(true);
  // The rewind is visible here: the draw starts at vertex 0 and index 0 again. No vdecl entry
  // appears, because b was already current.
  EXPECT_EQ(log, (std::vector<std::string>{"b.render(0, 3, 0, 1, 0, 4)"}));
  EXPECT_EQ(buf.getNumVerts(), 0);
  fake_d3d::calls.clear();
  buf.addFaces(tri, 3, idx, 1);
  EXPECT_EQ(indices(buf, 3), (std::vector<uint16_t>{0, 1, 2}));
  EXPECT_EQ(fake_d3d::calls_of("dynShaderBuf.lock"), (std::vector<std::string>{"dynShaderBuf.lock(0, 0, 0x1c)"}));
  buf.close();
}

TEST_F(DynBuf, RawFacesFullBuffersAndLimits)
{
  // Exactly two triangles fit, so the third request has to make room.
  DynamicShadersBuffer buf(POS, 1, 6, 2);
  ZPtr<RecElem> a = new RecElem("a", &log);
  buf.setCurrentShader(a.get());
  void *v = nullptr;
  uint16_t *ix = nullptr;
  int start = -1;
  // The return value is the first vertex of the reserved range, 0 in an empty buffer.
  EXPECT_EQ(buf.fillRawFaces(&v, 3, &ix, 1, start), 0);
  ASSERT_TRUE(v && ix);
  ix[0] = 0, ix[1] = 1, ix[2] = 2;
  EXPECT_EQ(buf.fillRawFaces(&v, 3, &ix, 1, start), 3);
  // The first request took three vertices and three indices, so the return value and start are
  // both 3.
  EXPECT_EQ(start, 3);
  // Full: the next request draws and empties first, then starts at 0.
  EXPECT_EQ(buf.fillRawFaces(&v, 3, &ix, 1, start), 0);
  // Both reserved triangles go out in one draw of 6 vertices and 2 faces.
  EXPECT_EQ(log, (std::vector<std::string>{"a.vdecl(0)", "a.render(0, 6, 0, 2, 0, 4)"}));

  // Requests larger than the whole buffer are error lines, never fatal.
  testsupport::FatalRecorder fatals;
  testsupport::AssertRecorder asserts;
  testsupport::LogRecorder errors({LOGLEVEL_ERR});
  const float big[21 * 3] = {};
  // Holds the indices of one face only, so the three-face request below also depends on being
  // refused before the indices are read.
  const int idx[3] = {0, 1, 2};
  // Three refusals: 7 vertices exceed 6, 3 faces exceed 2, and 0 vertices fail an assertion
  // instead of writing an error line.
  buf.addFaces(big, 7, idx, 1);
  buf.addFaces(big, 3, idx, 3);
  buf.addFaces(big, 0, idx, 1);
  // Cleared first, so that the check below shows a refused request hands out no pointers.
  v = ix = nullptr;
  EXPECT_EQ(buf.fillRawFaces(&v, 7, &ix, 1, start), -1);
  EXPECT_TRUE(!v && !ix);
  EXPECT_TRUE(fatals.empty());
  EXPECT_EQ(errors.texts(LOGLEVEL_ERR),
            (std::vector<std::string>{"num_verts > maxVerts!\nnum_verts=7 maxVerts=6 num_faces=1 maxFaces=2",
                                      "num_faces > maxFaces!\nnum_verts=3 maxVerts=6 num_faces=3 maxFaces=2",
                                      "num_verts > maxVerts!\nnum_verts=7 maxVerts=6 num_faces=1 maxFaces=2"}));
  EXPECT_EQ(asserts.conds(), (std::vector<std::string>{"num_verts && num_faces"}));
  // The 3 vertices come from the request that followed the automatic draw; 3 more still fit, as
  // the next call shows.
  EXPECT_EQ(buf.getNumVerts(), 3) << "refused requests change nothing";
  EXPECT_EQ(buf.fillRawFaces(&v, 3, &ix, 1, start), 3) << "the buffer goes on";
  buf.close();
}

TEST(DynHelper, MakesTheElementOfAClassByName)
{
  fake_d3d::reset();
  std::vector<uint8_t> image = testsupport::shdump::build(shtest::material_shape());
  // Everything below needs the dump, so a failed load ends the test here.
  ASSERT_TRUE(shaderbindump::shBinDump.loadData(image.data(), (int)image.size(), true));
  {
    // The inner scope destroys the helper before the dump is cleared, because its material and
    // element come from that dump.
    DynamicShaderHelper h;
    EXPECT_TRUE(h.init("tex_quad", nullptr, 0, "test"));
    EXPECT_TRUE(h.material && h.shader);
    // The last argument marks the class as optional. A failed init also drops the material left
    // from the successful one before it.
    EXPECT_FALSE(h.init("absent", nullptr, 0, "test", true));
    EXPECT_FALSE(h.material);
    testsupport::FatalRecorder fatals;
    testsupport::LogRecorder errors({LOGLEVEL_ERR});
    // A class the dump lacks is an error line, also when not optional.
    EXPECT_FALSE(h.init("absent", nullptr, 0, "test"));
    EXPECT_TRUE(fatals.empty());
    EXPECT_TRUE(errors.hasText("No shader for class = absent"));
    // The class exists, but a lone position channel does not satisfy it. This case is fatal,
    // unlike a missing class, and the message begins with the name the caller passed.
    EXPECT_FALSE(h.init("tex_quad", POS, 1, "FxInterface"));
    EXPECT_EQ(fatals.messages(), (std::vector<std::string>{"FxInterface - invalid channels for shader 'tex_quad'!"}));
    EXPECT_FALSE(h.material);
    h.close();
  }
  shaderbindump::shBinDump.clear();
}
