// The effects renderer on the recording fake driver over the test kit's
// effects dump: start-up and its refusals, shader selection, texture
// caching, flat particles as the quads land in the vertex ring, the
// back-to-front order and the per-frame ring accounting.
#include <libFx/effectsInterface.h>

#include "effectsInterfacePriv.h"

#include <3d/d3dResource.h>
#include <math/matrix.h>
#include <shaders/dynShaderRing.h>
#include <shaders/shaderBinDump.h>
#include <shaders/shaderGlobal.h>
#include <shaders/shaderVdecl.h>
#include <testSupport/assertRecorder.h>
#include <testSupport/fakeDrv3d.h>
#include <testSupport/fatalRecorder.h>
#include <testSupport/fxShaderDump.h>
#include <testSupport/logRecorder.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

using Lines = std::vector<std::string>;
namespace EI = EffectsInterface;
using EI::StdParticleVertex;

namespace
{
// Every test in this fixture begins with a reset fake driver, a loaded dump and the renderer not
// yet started. A test picks its buffer sizes or dump options first and then calls EI::startup()
// itself. The checks work on two records: the text of the driver calls and the vertices left in
// the ring.
class FxRenderer : public ::testing::Test
{
protected:
  // Held as a member so that the bytes handed to loadData as a raw pointer stay alive for the
  // whole test.
  testsupport::Bytes dump;
  // Shuts the renderer down before the dump under it is cleared, then builds and loads a new one.
  // It may therefore be called again inside a test, before EI::startup(). A failed ASSERT here
  // returns from load() alone, so a test that calls it runs on, while a failure during SetUp keeps
  // the test body from running.
  void load(const testsupport::FxShaderDumpOptions &o = {})
  {
    EI::shutdown();
    shaderbindump::shBinDump.clear();
    std::string err;
    ASSERT_TRUE(testsupport::build_fx_shader_dump(dump, o, &err)) << err;
    ASSERT_TRUE(shaderbindump::shBinDump.loadData(dump.data(), (int)dump.size(), true));
  }
  void SetUp() override
  {
    fake_d3d::reset();
    close_vdecl();
    // These sizes outlive the EI::shutdown() inside load(): the start-up test still gets rings
    // made from 4096 quads and 1024 faces. A test that wants other sizes calls this again before
    // EI::startup().
    EI::initDynamicBuffers(4096, 1024);
    load();
  }
  void TearDown() override
  {
    // Same order as in load(): the renderer goes first, then the shader dump, then the vertex
    // declarations.
    EI::shutdown();
    shaderbindump::shBinDump.clear();
    close_vdecl();
  }
  // The four vertices of each quad drawn since the calls were cleared, read
  // back from the ring at each draw's base vertex.
  std::vector<StdParticleVertex> drawn()
  {
    // An empty result also stands for a missing ring or a failed lock, so callers assert the size
    // before they index into it.
    std::vector<StdParticleVertex> out;
    RingDynamicVB *vb = fxpriv::ring_vb();
    void *p = nullptr;
    // Offset 0 and size 0 lock the whole buffer, which lets the base vertex of any draw index from
    // p. The vertices are read as they are now: had the ring wrapped over an earlier draw, that
    // draw would show the newer data. Tests that use this keep their output smaller than the ring.
    if (!vb || !vb->getVb()->lock(0, 0, &p, VBLOCK_READONLY) || !p) return out;
    for (const std::string &c : fake_d3d::calls_of("drawind("))
    {
      int prim, minv, numv, si, np, base, x;
      // A line counts only if all seven numbers parse. Just numv and base are used: the copy
      // starts at the base vertex and takes numv vertices.
      if (sscanf(c.c_str(), "drawind(%d, %d, %d, %d, %d, %d, %d)", &prim, &minv, &numv, &si, &np, &base, &x) != 7) continue;
      const StdParticleVertex *v = (const StdParticleVertex *)p + base;
      out.insert(out.end(), v, v + numv);
    }
    vb->getVb()->unlock();
    return out;
  }
};

// Builds a particle whose corners are easy to work out: the half axes are 1 along X and 2 along Y,
// so a centre of (10, 20, 30) spans x 9 to 11 and y 18 to 22. The sizes and UV steps are exact in
// binary, so the tests can compare floats with ==. A key of 0 makes the renderer skip the
// particle.
StandardFxParticle particle(Point3 c, float key, unsigned colour = 0xFF808080u)
{
  StandardFxParticle p{};
  p.pos = c;
  p.xAxis = {1, 0, 0};
  p.yAxis = {0, 2, 0};
  p.color.u = colour;
  p.dUx = 0.25f, p.dVx = 0;
  p.dUy = 0, p.dVy = 0.5f;
  p.u = 0.5f, p.v = 0.25f;
  p.w = 0.125f;
  p.sortKey = key;
  return p;
}
} // namespace

TEST_F(FxRenderer, StartupMakesTheRingsAndBatchersAndSelectsShaderZero)
{
  ASSERT_TRUE(EI::startup());
  // Four vertices for each of the 4096 quads and two for each of the 1024 faces give 16384 + 2048
  // = 18432 vertices, and 18432 * 28 = 516096 bytes. The index ring holds three 16-bit indices per
  // face: 1024 * 3 * 2 = 6144 bytes.
  EXPECT_EQ(fake_d3d::calls_of("create_vb"), (Lines{"create_vb(516096, 0x20, fxMeshVB) -> fxMeshVB"}))
      << "18432 vertices of 28 bytes";
  EXPECT_EQ(fake_d3d::calls_of("create_ib(6144"), (Lines{"create_ib(6144, 0x20) -> ib#1"})) << "3072 indices";
  EXPECT_EQ(EI::getCurrentShaderId(), 0);
  EXPECT_EQ(EI::getMaxQuadCount(), 1000);
  // Registering a name that already exists returns its id, so the position in this list must equal
  // the id: the particle shaders come first, then the 2d ones from 5 on.
  for (int i = 0; i < EI::STD_SHADER_COUNT; i++)
    EXPECT_EQ(
        EI::registerStdParticleCustomShader((const char *[]){"ablend_particles", "additive_trails", "addsmooth_particles",
                                                             "atest_particles", "premultalpha_particles", "ablend_2d",
                                                             "additive_2d", "addsmooth_2d", "atest_2d", "premultalpha_2d"}[i],
                                            false),
        i);
  EXPECT_EQ(EI::registerStdParticleCustomShader("ablend_2d", true), 5) << "a known name finds its id";

  // The triangle batcher takes 2 min(F, 2000) vertices and min(F, 2000) faces per batch.
  for (int faces : {1024, 2500})
  {
    // 1024 faces stay under the cap, giving f = 1024 and 2048 vertices; 2500 are cut to f = 2000
    // and 4000 vertices.
    SCOPED_TRACE(faces);
    EI::shutdown();
    EI::initDynamicBuffers(4096, faces);
    ASSERT_TRUE(EI::startup());
    const int f = std::min(faces, 2000);
    void *v = nullptr;
    uint16_t *ix = nullptr;
    int base = 0;
    DynShaderMeshBuf *mb = EI::getStdRenderBuffer();
    EXPECT_TRUE(mb->fillRawFaces(&v, 2 * f, &ix, f, base));
    // Empties the full batch, so the refusals below come from the size of the request and not from
    // vertices still waiting.
    mb->flush(true);
    // Larger requests are refused with an error line each.
    testsupport::FatalRecorder fatal;
    testsupport::LogRecorder errors({LOGLEVEL_ERR});
    // Each request breaks one limit and keeps well within the other: first one vertex too many
    // with a single face, then one face too many with three vertices.
    EXPECT_FALSE(mb->fillRawFaces(&v, 2 * f + 1, &ix, 1, base));
    EXPECT_FALSE(mb->fillRawFaces(&v, 3, &ix, f + 1, base));
    EXPECT_TRUE(fatal.empty());
    EXPECT_EQ(errors.texts(LOGLEVEL_ERR).size(), 2u);
  }
}

TEST_F(FxRenderer, AMissingRequiredClassOrRingLeavesTheRendererOff)
{
  struct Case
  {
    const char *omit, *failCall;
  };
  // Three ways to fail: a shader class start-up insists on, the vertex ring and the index ring.
  // Each has to give exactly one error line and no fatal.
  for (const Case c : {Case{"additive_2d", nullptr}, Case{nullptr, "create_vb"}, Case{nullptr, "create_ib"}})
  {
    SCOPED_TRACE(c.omit ? c.omit : c.failCall);
    testsupport::FxShaderDumpOptions o;
    if (c.omit) o.omit = {c.omit};
    load(o);
    // Comes after load() and before fail_next, so the armed failure meets the calls of
    // EI::startup() and not those of the setup.
    fake_d3d::reset();
    if (c.failCall) fake_d3d::fail_next(c.failCall);
    testsupport::LogRecorder log({LOGLEVEL_ERR});
    testsupport::FatalRecorder fatal;
    EXPECT_FALSE(EI::startup());
    EXPECT_FALSE(EI::isStarted());
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(fatal.empty());
    // From here the whole drawing sequence runs on a renderer that is off. It must neither draw
    // nor try again to create its buffers.
    fake_d3d::calls.clear();
    StandardFxParticle p = particle({0, 0, 0}, 1);
    EI::setStdParticleShader(2);
    EI::setStdParticleTexture(3, 0);
    EI::startStdRender();
    EI::renderStdFlatParticles(&p, 1, nullptr);
    EI::endStdRender();
    EXPECT_TRUE(fake_d3d::calls_of("draw").empty());
    EXPECT_TRUE(fake_d3d::calls_of("create_").empty());
  }
}

TEST_F(FxRenderer, ShaderSelectionTakesOnlyTheStandardRanges)
{
  ASSERT_TRUE(EI::startup());
  // Id 5 exists, as ablend_2d, but lies outside the five particle shaders, so the call leaves the
  // selection alone. In the same way -1 must not slip through the 2d offset as 5 - 1 = 4.
  EI::setStdParticleShader(5);
  EXPECT_EQ(EI::getCurrentShaderId(), 0);
  EI::setStd2dParticleShader(-1);
  EXPECT_EQ(EI::getCurrentShaderId(), 0);
  // The 2d setter counts from the first 2d shader: 5 + 2 = 7.
  EI::setStd2dParticleShader(2);
  EXPECT_EQ(EI::getCurrentShaderId(), 7) << "addsmooth_2d";
  EI::setStdParticleShader(3);
  EXPECT_EQ(EI::getCurrentShaderId(), 3);
  const int custom = EI::registerStdParticleCustomShader("additive_2d", false);
  EXPECT_EQ(custom, 6);
  testsupport::AssertRecorder asserts;
  // The custom setter accepts ids up to the number of registered shaders. Above that it asserts
  // and keeps the old id, here 3.
  EI::setStdParticleCustomShader(EI::STD_SHADER_COUNT + 5);
  EXPECT_EQ(asserts.conds(), (Lines{"currentShaderId>=0 && currentShaderId < ::shaders.count()"}));
  EXPECT_EQ(EI::getCurrentShaderId(), 3);
}

TEST_F(FxRenderer, AMissingOptionalShaderIsRefusedAndItsDrawsSkipped)
{
  testsupport::FxShaderDumpOptions o;
  // Unlike additive_2d, these two may be absent and start-up still succeeds.
  o.omit = {"premultalpha_particles", "premultalpha_2d"};
  load(o);
  ASSERT_TRUE(EI::startup());
  EI::setStdParticleShader(2);
  StandardFxParticle p = particle({0, 0, 0}, 1);
  testsupport::LogRecorder log({LOGLEVEL_ERR});
  fake_d3d::calls.clear();
  // Two rounds, to show that the error is logged once and not per frame. The id stays 2, yet the
  // draw is dropped: a refused selection blocks drawing until a usable shader is set, even if that
  // is the same shader 2 as before.
  for (int frame = 0; frame < 2; frame++)
  {
    EI::setStdParticleShader(4);
    EXPECT_EQ(EI::getCurrentShaderId(), 2) << "the previous shader stays";
    EI::renderStdFlatParticles(&p, 1, nullptr);
  }
  EXPECT_TRUE(fake_d3d::calls_of("draw").empty());
  EXPECT_EQ(log.lines().size(), 1u) << "one error for the missing shader";
  EI::setStdParticleShader(2);
  EI::renderStdFlatParticles(&p, 1, nullptr);
  EXPECT_EQ(fake_d3d::calls_of("draw").size(), 1u) << "a usable shader draws again";
}

TEST_F(FxRenderer, FlatParticlesBecomeQuadsWithTheirCornersAndUVs)
{
  ASSERT_TRUE(EI::startup());
  StandardFxParticle parts[3] = {particle({10, 20, 30}, 1, 0xFF112233u), particle({5, 5, 5}, 0),
                                 particle({-1, 0, 0}, 2, 0x80FFFFFFu)};
  parts[2].xAxis = {0, 0, 1};
  fake_d3d::calls.clear();
  EI::renderStdFlatParticles(parts, 3, nullptr);
  const std::vector<StdParticleVertex> v = drawn();
  ASSERT_EQ(v.size(), 8u) << "the particle whose key is 0 is skipped";
  // Corners run centre - X - Y, + X - Y, + X + Y, - X + Y. For corner 2 that is x = 10 + 1, y = 20
  // + 2, u = 0.5 + 0.25 and v = 0.25 + 0.5.
  const float want[4][5] = {
      {9, 18, 30, 0.5f, 0.25f}, {11, 18, 30, 0.75f, 0.25f}, {11, 22, 30, 0.75f, 0.75f}, {9, 22, 30, 0.5f, 0.75f}};
  for (int i = 0; i < 4; i++)
  {
    SCOPED_TRACE(i);
    EXPECT_EQ(v[i].pos.x, want[i][0]);
    EXPECT_EQ(v[i].pos.y, want[i][1]);
    EXPECT_EQ(v[i].pos.z, want[i][2]);
    EXPECT_EQ(v[i].u, want[i][3]);
    EXPECT_EQ(v[i].v, want[i][4]);
    EXPECT_EQ(v[i].w, 0.125f);
    EXPECT_EQ(v[i].color.u, 0xFF112233u);
  }
  // The skipped particle leaves no gap, so vertex 4 begins the quad of the third one. Its X axis
  // points along z, which puts corners 0 and 1 at z = -1 and z = 1.
  EXPECT_EQ(v[4].pos.z, -1.f);
  EXPECT_EQ(v[5].pos.z, 1.f) << "second particle's corner 1 along its own X";
  EXPECT_EQ(v[4].color.u, 0x80FFFFFFu);
  EXPECT_EQ(fake_d3d::calls_of("settm").size(), 1u) << "world matrix set to identity";
}

// Corners and texture coordinates to the bit, on values whose sums round:
// centre - X - Y, + X - Y, + X + Y, - X + Y, and u + dUx (+ dUy), v + dVx (+ dVy).
TEST_F(FxRenderer, QuadCornersRoundAsTheirSums)
{
  ASSERT_TRUE(EI::startup());
  std::vector<StandardFxParticle> parts(37);
  uint32_t seed = 12345;
  auto rnd = [&seed]
  {
    // A fixed seed gives the same values in each run. Results lie between about -10.92 and 10.92,
    // and the division leaves fractions that seldom fit a float exactly, so the corner sums have
    // to round.
    seed = seed * 1103515245u + 12345u;
    return ((float)((seed >> 8) & 0xFFFF) - 32768.f) / 3000.7f;
  };
  for (StandardFxParticle &q : parts)
  {
    float *f = &q.pos.x;
    // Fills 18 consecutive floats starting at pos.x, which relies on the field layout of
    // StandardFxParticle. Colour and key are assigned afterwards so that the loop cannot decide
    // them; a key of 1 keeps the particle from being skipped.
    for (int i = 0; i < 18; i++) f[i] = rnd();
    q.color.u = seed;
    q.sortKey = 1;
  }
  // Colours whose bits read as signalling and quiet NaNs, and negative
  // zeros, pass through to the bit.
  const uint32_t odd[] = {0xFF800001u, 0x7F800001u, 0xFFC00000u, 0x80000000u};
  for (int i = 0; i < 4; i++)
  {
    parts[i].color.u = odd[i];
    parts[i].w = -0.f;
    // Corner 3 adds -0 to -0, which stays -0. A stray +0 in the sum would turn it into +0, and the
    // byte comparison would show it.
    parts[i].u = parts[i].dUy = -0.f;
  }
  fake_d3d::calls.clear();
  EI::renderStdFlatParticles(parts.data(), (int)parts.size(), nullptr);
  const std::vector<StdParticleVertex> v = drawn();
  ASSERT_EQ(v.size(), 4 * parts.size());
  for (size_t i = 0; i < parts.size(); i++)
  {
    const StandardFxParticle &q = parts[i];
    const Point3 P = q.pos, X = q.xAxis, Y = q.yAxis;
    // The terms are added strictly from left to right. Float addition is not associative, so a
    // renderer that formed X + Y first could differ in the last bit.
    const StdParticleVertex want[4] = {{P - X - Y, q.color, q.u, q.v, q.w},
                                       {P + X - Y, q.color, q.u + q.dUx, q.v + q.dVx, q.w},
                                       {P + X + Y, q.color, q.u + q.dUx + q.dUy, q.v + q.dVx + q.dVy, q.w},
                                       {P - X + Y, q.color, q.u + q.dUy, q.v + q.dVy, q.w}};
    // Bytes are compared because == treats -0 and +0 as equal. This works without padding trouble,
    // as the seven 4-byte fields fill the 28-byte vertex.
    ASSERT_EQ(memcmp(want, &v[4 * i], sizeof(want)), 0) << i;
  }
}

TEST_F(FxRenderer, AnOrderListIsCompactedAndDrawnGreatestKeyFirst)
{
  ASSERT_TRUE(EI::startup());
  std::vector<StandardFxParticle> parts;
  const float keys[] = {3, 0, 7, 0, 5, 1};
  for (int i = 0; i < 6; i++) parts.push_back(particle({(float)i, 0, 0}, keys[i]));
  int order[6] = {0, 1, 2, 3, 4, 5};
  fake_d3d::calls.clear();
  EI::renderStdFlatParticles(parts.data(), 6, order);
  // Indices 0, 2, 4 and 5 have nonzero keys 3, 7, 5 and 1, so by falling key they become 2, 4, 0,
  // 5. Only these first four entries of the list are checked, the rest carry no promise.
  std::vector<int> first(order, order + 4);
  EXPECT_EQ(first, (std::vector<int>{2, 4, 0, 5}));
  const std::vector<StdParticleVertex> v = drawn();
  ASSERT_EQ(v.size(), 16u);
  std::vector<float> xs;
  // Corner 0 lies 1 to the left of the centre, and each centre's x is the particle's index, so
  // adding 1 recovers which particle was drawn.
  for (int q = 0; q < 4; q++) xs.push_back(v[q * 4].pos.x + 1);
  EXPECT_EQ(xs, (std::vector<float>{2, 4, 0, 5}));

  // Nothing drawable: no draw, only the flush of what was batched before.
  for (auto &p : parts) p.sortKey = 0;
  StdParticleVertex *q = nullptr;
  ASSERT_TRUE(EI::beginQuads(&q, 1));
  for (int i = 0; i < 4; i++) q[i] = {{0, 0, 0}, {0xFFFFFFFFu}, 0, 0, 0};
  fake_d3d::calls.clear();
  EI::renderStdFlatParticles(parts.data(), 6, order);
  EXPECT_EQ(fake_d3d::calls_of("draw").size(), 1u) << "the pending quad flushed";
  fake_d3d::calls.clear();
  EI::renderStdFlatParticles(parts.data(), 6, order);
  EXPECT_TRUE(fake_d3d::calls_of("draw").empty());
}

TEST_F(FxRenderer, TheSortOrdersManyKeysLikeAReferenceSort)
{
  std::vector<StandardFxParticle> parts(5000);
  unsigned s = 12345;
  for (auto &p : parts)
  {
    s = s * 1103515245u + 12345u;
    // 5000 particles share at most 1024 key values, so ties are certain.
    p.sortKey = (float)((s >> 16) & 0x3FF); // many equal keys
  }
  std::vector<int> idx(parts.size());
  for (int i = 0; i < (int)idx.size(); i++) idx[i] = i;
  // The sort finds the keys through this static pointer, so it must be set before the call and the
  // array must stay alive during it. The renderer need not be started.
  StandardFxParticleCompare::array = parts.data();
  EI::sortByKeyDescending(idx.data(), (int)idx.size());
  std::vector<float> got, want;
  // Compares keys and not indices, since the order among equal keys is left open. The permutation
  // check below then catches an index that was lost or doubled.
  for (int i : idx) got.push_back(parts[i].sortKey);
  for (auto &p : parts) want.push_back(p.sortKey);
  std::sort(want.begin(), want.end(), [](float a, float b) { return a > b; });
  EXPECT_EQ(got, want);
  std::sort(idx.begin(), idx.end());
  for (int i = 0; i < (int)idx.size(); i++) ASSERT_EQ(idx[i], i) << "a permutation";
}

TEST_F(FxRenderer, ShaderAndTextureChangesFlushOnce)
{
  ASSERT_TRUE(EI::startup());
  StandardFxParticle p = particle({0, 0, 0}, 1);
  // Staged but not drawn, so a draw recorded after the clear must come from a state change.
  EI::renderBatchFlatParticles(&p, 1, nullptr);
  fake_d3d::calls.clear();
  EI::setStdParticleTexture(5, 0);
  EI::setStdParticleTexture(5, 0);
  EXPECT_EQ(fake_d3d::calls_of("draw").size(), 1u) << "same texture twice: one flush";
  // Ignored, and the particle is staged anew so that the shader change has something to flush.
  EI::setStdParticleTexture(5, 4); // no such slot
  EI::renderBatchFlatParticles(&p, 1, nullptr);
  fake_d3d::calls.clear();
  EI::setStdParticleShader(1);
  EI::setStdParticleShader(1);
  EXPECT_EQ(fake_d3d::calls_of("draw").size(), 1u) << "a shader change flushes the batch once";
  fake_d3d::calls.clear();
  EI::setStdParticleTexture(5, 0);
  EXPECT_TRUE(fake_d3d::calls_of("draw").empty()) << "the new shader's cache was cleared, nothing pending";

  // Lighting goes into the current material.
  EI::setLightingParams(0.5f, 0.25f, 2);
  EXPECT_TRUE(fake_d3d::calls_of("settex").empty()) << "no texture register: the material takes the texture";
}

TEST_F(FxRenderer, ATextureRegisterBindsDirectly)
{
  testsupport::FxShaderDumpOptions o;
  // The register number comes from the dump, not from the slot: slot 2 is set below and register 3
  // is bound.
  o.texRegister = 3;
  load(o);
  ASSERT_TRUE(EI::startup());
  fake_d3d::calls.clear();
  EI::setStdParticleTexture(0x10000, 2); // no managed id: bound as none
  EI::setStdParticleTexture(-1, 1);      // none goes through the material
  EXPECT_EQ(fake_d3d::calls_of("settex"), (Lines{"settex(3, null)"}));
}

TEST_F(FxRenderer, RingUseIsCountedPerFrameAcrossWraps)
{
  EI::initDynamicBuffers(300, 0); // 1200 vertices, no index ring
  ASSERT_TRUE(EI::startup());
  EXPECT_EQ(fxpriv::ring_ib(), nullptr);
  EXPECT_EQ(EI::resetPerFrameDynamicBufferPos(), 0);
  std::vector<StandardFxParticle> parts(250, particle({0, 0, 0}, 1));
  testsupport::LogRecorder log({LOGLEVEL_DEBUG});
  // Each call writes 1000 of the 1200 vertices. The first fits; the other three find 200 left,
  // skip them and start over at 0, which makes three wraps.
  for (int i = 0; i < 4; i++) EI::renderStdFlatParticles(parts.data(), 250, nullptr); // 1000 quads, wraps
  EXPECT_EQ(fxpriv::ring_vb()->wrapCount, 3);
  // Counted in quads: 200 skipped vertices are 50 quads per wrap, so 1000 + 150 = 1150, which is
  // the 4600 vertices in the log line.
  EXPECT_EQ(EI::resetPerFrameDynamicBufferPos(), 1000 + 50 * 3) << "the tails skipped at each wrap count as used";
  EXPECT_EQ(log.texts(LOGLEVEL_DEBUG), (Lines{"insufficient fxMeshVB size: 4600 used, 1200 available"}));
  EXPECT_EQ(fxpriv::ring_vb()->wrapCount, 0);
  // The reset clears the counters but not the write position, which stays at 1000. The 200 skipped
  // and 400 written vertices make 600, or 150 quads.
  EI::renderStdFlatParticles(parts.data(), 100, nullptr); // 400 vertices past the 200 left: wraps again
  EXPECT_EQ(EI::resetPerFrameDynamicBufferPos(), 150);
}

// Runs drawn by one flush are written straight into the ring: what reaches
// the driver must be what staging them and flushing gives.
TEST_F(FxRenderer, QuadsWrittenIntoTheRingMatchStagedOnes)
{
  std::vector<StandardFxParticle> parts;
  size_t keyed = 0;
  for (int i = 0; i < 2500; i++)
  {
    // Position and colour both carry the index i, so a swapped or lost particle shows up in the
    // vertices. Multiples of 7 or 13 get key 0, which leaves 1977 quads: more than one batch of
    // 1000, yet only 7908 vertices, so the ring does not wrap.
    parts.push_back(particle({float(i), 1, 2}, i % 7 ? float(i % 13) : 0.f, 0xFF000000u | i));
    keyed += parts.back().sortKey != 0;
  }
  // Each start-up makes its buffers and programs anew, under new names.
  auto unnamed = [](const Lines &l)
  {
    Lines out;
    // Drops the lines that create objects and blanks the numbers in object names and set_program
    // calls, so two separate start-ups can be compared line by line.
    for (const std::string &c : l)
      if (c.rfind("create_", 0) != 0 && c.rfind("driver_command", 0) != 0)
        out.push_back(std::regex_replace(c, std::regex("#[0-9]+|set_program\\([0-9]+"), "#"));
    return out;
  };
  for (bool sorted : {false, true})
  {
    std::vector<Lines> calls;
    std::vector<std::vector<StdParticleVertex>> verts;
    for (bool staged : {false, true})
    {
      ASSERT_TRUE(EI::startup());
      fake_d3d::calls.clear();
      // Made anew for each run, because drawing with an order list rewrites it.
      std::vector<int> order(parts.size());
      for (int i = 0; i < (int)order.size(); i++) order[i] = i;
      if (staged)
      {
        EI::renderBatchFlatParticles(parts.data(), (int)parts.size(), sorted ? order.data() : nullptr);
        EI::endQuads();
      }
      else
        EI::renderStdFlatParticles(parts.data(), (int)parts.size(), sorted ? order.data() : nullptr);
      // The calls are copied before drawn() locks the ring, and the vertices are read before
      // shutdown releases it.
      calls.push_back(unnamed(fake_d3d::calls));
      verts.push_back(drawn());
      EI::shutdown();
    }
    EXPECT_EQ(calls[0], calls[1]) << "sorted " << sorted;
    ASSERT_EQ(verts[0].size(), verts[1].size());
    EXPECT_EQ(verts[0].size(), 4 * keyed) << "keys of 0 are not drawn";
    EXPECT_EQ(memcmp(verts[0].data(), verts[1].data(), verts[0].size() * sizeof(StdParticleVertex)), 0);
  }
}

// Quads already staged stay first: the particles join them in one draw.
TEST_F(FxRenderer, StagedQuadsAreDrawnWithTheNextParticles)
{
  ASSERT_TRUE(EI::startup());
  std::vector<StandardFxParticle> parts{particle({1, 0, 0}, 1), particle({2, 0, 0}, 1), particle({3, 0, 0}, 1)};
  fake_d3d::calls.clear();
  EI::renderBatchFlatParticles(parts.data(), 2, nullptr);
  EXPECT_TRUE(fake_d3d::calls_of("drawind(").empty());
  EI::renderStdFlatParticles(parts.data(), 3, nullptr);
  ASSERT_EQ(fake_d3d::calls_of("drawind(").size(), 1u);
  const std::vector<StdParticleVertex> v = drawn();
  ASSERT_EQ(v.size(), 20u);
  const float centres[5] = {1, 2, 1, 2, 3};
  // Corners 0 and 2 are opposite, so their midpoint is the centre whatever the axes are. The two
  // staged quads come first, then the three new ones.
  for (int q = 0; q < 5; q++) EXPECT_FLOAT_EQ((v[4 * q].pos.x + v[4 * q + 2].pos.x) / 2, centres[q]) << q;
}

// Quads that beginQuads puts straight into the ring are drawn, intact and in
// order, before the next quads or the mesh batcher use the ring.
TEST_F(FxRenderer, QuadsBegunIntoTheRingAreDrawnBeforeTheRingIsUsedAgain)
{
  ASSERT_TRUE(EI::startup());
  fake_d3d::calls.clear();
  EI::startStdRender();
  auto quads = [](float x0, int n)
  {
    // The pointer is filled at once, before anything else asks for ring space. A failed ASSERT
    // leaves only this lambda.
    StdParticleVertex *q = nullptr;
    ASSERT_TRUE(EI::beginQuads(&q, n));
    for (int i = 0; i < 4 * n; i++) q[i] = {{x0 + i, 0, 0}, {0xFFFFFFFFu}, 0, 0, 0};
  };
  // Eight vertices with x from 0 to 7. The next call must draw them before it takes its own space.
  quads(0, 2);
  EXPECT_EQ(fxpriv::quad_buf()->getCount(), 0) << "written into the ring, not staged";
  quads(100, 1);
  DynShaderMeshBuf *mesh = EI::getStdRenderBuffer();
  ASSERT_NE(mesh, nullptr);
  void *vp = nullptr;
  uint16_t *ip = nullptr;
  int base = 0;
  ASSERT_TRUE(mesh->fillRawFaces(&vp, 3, &ip, 1, base));
  for (int i = 0; i < 3; i++) ((StdParticleVertex *)vp)[i] = {{200.f + i, 0, 0}, {0xFFFFFFFFu}, 0, 0, 0};
  // The indices are offset by the base that fillRawFaces returned, since the batch may already
  // hold other vertices.
  ip[0] = uint16_t(base), ip[1] = uint16_t(base + 1), ip[2] = uint16_t(base + 2);
  EI::endStdRender();

  const std::vector<StdParticleVertex> v = drawn();
  std::vector<float> xs;
  for (const StdParticleVertex &p : v) xs.push_back(p.pos.x);
  // Draws of 8, 4 and 3 vertices in the order they were requested; endStdRender sends the last
  // one, the triangle.
  EXPECT_EQ(xs, (std::vector<float>{0, 1, 2, 3, 4, 5, 6, 7, 100, 101, 102, 103, 200, 201, 202}));
  EXPECT_EQ(fake_d3d::calls_of("drawind(").size(), 3u);
}
