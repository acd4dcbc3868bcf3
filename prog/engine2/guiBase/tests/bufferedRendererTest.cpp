// The buffered renderer on the recording fake driver: the quad cache keeps
// painter's order with fewer draws, big batches go in pieces of 512, a full
// buffer drops a batch with a rate-limited warning, replay skips repeated
// states, and a 17th shader is refused.
#include <gui/bufferedRenderer.h>

#include <startup/globals.h>
#include <testSupport/fakeDrv3d.h>
#include <testSupport/logRecorder.h>

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace StdGuiRender;
using Lines = std::vector<std::string>;

namespace
{
// Records every setStates and cleanup with its flags into the driver's call log.
struct TestShader final : GuiShader
{
  std::string name;
  explicit TestShader(const char *n) : name(n) {}
  void channels(const CompiledShaderChannelId *&ch, int &count) override { ch = GuiVertex::channels, count = 4; }
  void link() override {}
  void cleanup() override { fake_d3d::calls.push_back(name + ".cleanup"); }
  void setStates(const float vp[5], const GuiState &s, const ExtState *, bool v, bool g, bool e, IGuiMaterial *o) override
  {
    char b[160];
    snprintf(b, sizeof(b), "%s.setStates(vp %g %g %g %g, tex %d, %d%d%d%s)", name.c_str(), vp[0], vp[1], vp[2], vp[3],
             s.params.texId, v, g, e, o ? ", override" : "");
    fake_d3d::calls.push_back(b);
  }
};

struct Renderer : testing::Test
{
  BufferedRenderer r;
  TestShader sh{"sh"};
  std::string ib;
  void SetUp() override
  {
    fake_d3d::reset();
    ASSERT_TRUE(r.createBuffer(0, GuiVertex::channels, 4, 2048, 0, "gui"));
    const std::vector<std::string> made = fake_d3d::calls_of("create_ib(");
    ib = made.back().substr(made.back().find(" -> ") + 4);
    r.resetBuffers();
    r.beginChunk();
    r.setBufAndShader(0, &sh);
    r.pushViewport(0, 0, 1280, 720);
    r.extStates.push_back(ExtState{});
    GuiState s;
    s.params.reset(false);
    s.fontAttr.reset();
    r.pushGuiState(s);
  }
  void TearDown() override
  {
    if (r.isInChunk) r.endChunk();
  }
  static LayerParams params(int tex)
  {
    LayerParams p;
    p.reset(false);
    p.texId = tex;
    return p;
  }
};

// A batch of axis-aligned quads in quarter pixels, all of one texture id.
struct Batch
{
  int tex;
  std::vector<GuiVertex> v = {};
  void add(int x0, int y0, int x1, int y1)
  {
    const int16_t p[4][2] = {
        {(int16_t)x0, (int16_t)y0}, {(int16_t)x1, (int16_t)y0}, {(int16_t)x1, (int16_t)y1}, {(int16_t)x0, (int16_t)y1}};
    for (auto &c : p) v.push_back(GuiVertex{c[0], c[1], E3DCOLOR{(uint32_t)tex}, 0, 0, 0, 0});
  }
};

enum
{
  W = 64,
  H = 64,
};
void fill(std::vector<int> &img, const GuiVertex *q, int id)
{
  for (int y = q[0].py; y < q[2].py; y++)
    for (int x = q[0].px; x < q[2].px; x++) img[y * W + x] = id;
}
} // namespace

TEST_F(Renderer, QuadCacheKeepsPaintersOrderWithFewerDraws)
{
  std::mt19937 rng(53);
  std::vector<Batch> batches;
  for (int i = 0; i < 300; i++)
  {
    Batch b{(int)(rng() % 4), {}};
    for (int q = 0, n = 1 + (int)(rng() % 3); q < n; q++)
    {
      const int x = (int)(rng() % (W - 8)), y = (int)(rng() % (H - 8));
      b.add(x, y, x + 1 + (int)(rng() % 8), y + 1 + (int)(rng() % 8));
    }
    batches.push_back(b);
  }
  std::vector<int> painter(W * H, -1), replayed(W * H, -1);
  for (const Batch &b : batches)
  {
    for (size_t q = 0; q < b.v.size(); q += 4) fill(painter, &b.v[q], b.tex);
    r.qCache.addQuads(params(b.tex), b.v.data(), (int)b.v.size() / 4);
  }
  r.qCache.flush();
  r.endChunk();

  // Read back what the elements cover, in element order, each in its state's texture.
  const GuiVertexData &buf = r.buffers[0];
  int draws = 0, wrongIndices = 0;
  uint32_t nextVertex = 0;
  for (const DrawElem &e : r.elems)
  {
    ASSERT_EQ(e.command, DrawElem::DRAW_QUADS);
    draws++;
    for (uint32_t q = 0; q < e.primCount; q++)
    {
      const uint32_t *ix = buf.indices + e.startIndex + q * 6, first = ix[0];
      // Two triangles over the quad's four vertices, which follow the previous quad's.
      wrongIndices += ix[1] != first + 1 || ix[2] != first + 2 || ix[3] != first + 3 || ix[4] != first || ix[5] != first + 2 ||
                      first != nextVertex;
      nextVertex = first + 4;
      fill(replayed, (const GuiVertex *)buf.vertices + first, r.guiStates[e.guiStateIdx].params.texId);
    }
  }
  EXPECT_EQ(wrongIndices, 0);
  EXPECT_EQ(replayed, painter);
  EXPECT_LT(draws, 300);
  EXPECT_GT(draws, 4);
}

// The layer rule written plainly (every box of every layer above scanned),
// against the cache's tiled search: the same layers, in the same order, with
// the same merged parameters and quad counts. Boxes spread over negative
// coordinates, past the tile hash's wrap and over many tiles; parameters of
// a combined shader, whose equality is not transitive, so merges matter.
TEST_F(Renderer, QuadCacheLayersFollowThePlainScanRule)
{
  struct RefLayer
  {
    LayerParams p;
    std::vector<IBBox2> boxes;
    int quads;
  };
  auto overlaps = [](const IBBox2 &n, const IBBox2 &o)
  {
    return !n.isempty() && n.lim[0].x < o.lim[1].x && n.lim[0].y < o.lim[1].y && n.lim[1].x > o.lim[0].x &&
           n.lim[1].y > o.lim[0].y;
  };
  for (bool combined : {true, false})
  {
    SCOPED_TRACE(combined);
    r.qCache.clear();
    std::vector<RefLayer> ref;
    std::mt19937 rng(4153);
    for (int i = 0; i < 400; i++)
    {
      LayerParams p;
      p.reset(combined);
      p.texId = (int)(rng() % 3) - 1;
      p.blendMode = (int)(rng() % 2);
      p.fontTexId = rng() % 4 == 0 ? 7 : -1;
      // Now and then a mask or a text effect, which the comparison takes apart.
      if (rng() % 8 == 0) p.maskTexId = 5, p.maskMatrix[0][2] = (float)(rng() % 2);
      if (rng() % 8 == 0) p.fontFxActive = true, p.fontFxType = 1 + (int)(rng() % 2);
      const bool big = rng() % 20 == 0;
      // Dense near the origin, and as often one hash wrap away (8192 across, 4096 down): aliases that never overlap.
      const int alias = (int)(rng() % 3) - 1;
      const int x = (int)(rng() % 2000) - 1000 + alias * 8192, y = (int)(rng() % 2000) - 1000 + alias * 4096;
      const int w = big ? 3000 : 1 + (int)(rng() % 300), h = big ? 2000 : 1 + (int)(rng() % 300);
      Batch b{p.texId, {}};
      b.add(x, y, x + w, y + h);
      const IBBox2 box = {{{x, y}, {x + w, y + h}}};

      int target = -1;
      if (!ref.empty() && ref.back().p.cmpEq(p))
        target = (int)ref.size() - 1;
      else
        for (int l = (int)ref.size() - 1; l >= 0; l--)
        {
          if (ref[l].p.cmpEq(p)) target = l;
          bool hit = false;
          for (const IBBox2 &o : ref[l].boxes) hit = hit || overlaps(box, o);
          if (hit) break;
        }
      if (target < 0)
      {
        ref.push_back(RefLayer{p, {}, 0});
        target = (int)ref.size() - 1;
      }
      else
        ref[target].p.mergeEqLayer(p);
      ref[target].boxes.push_back(box);
      ref[target].quads++;
      r.qCache.addQuads(p, b.v.data(), 1);
    }
    ASSERT_EQ(r.qCache.layers.size(), (int)ref.size());
    for (int l = 0; l < (int)ref.size(); l++)
    {
      const LayerParams &got = r.qCache.layers[l].params;
      EXPECT_EQ(got.texId, ref[l].p.texId) << l;
      EXPECT_EQ(got.fontTexId, ref[l].p.fontTexId) << l;
      EXPECT_EQ(got.blendMode, ref[l].p.blendMode) << l;
      EXPECT_EQ(r.qCache.layers[l].qb->used, ref[l].quads) << l;
    }
    EXPECT_LT(ref.size(), 300u);
    // Without overlaps a combined shader would need two layers here, another twelve.
    EXPECT_GT(ref.size(), combined ? 8u : 40u) << "overlaps, not only parameters, make layers";
  }
}

// Every batch's layer, by the rule written plainly, against the cache, on
// scenes of the shapes that reach it: rows of cells whose batches of one
// state join layers below the top and whose row-end batch spans the row
// (layers pile up, a bucket's entries out of layer order), and scattered
// boxes over one tile or many. States differ in one compared field at a
// time, some with a mask or a text effect (two masks that differ only in
// their matrix); each batch's quads carry its number, so the layers'
// contents are checked batch by batch, in order.
TEST_F(Renderer, QuadCacheTakesEachBatchWhereThePlainRulePutsIt)
{
  auto overlaps = [](const IBBox2 &n, const IBBox2 &o)
  {
    return !n.isempty() && n.lim[0].x < o.lim[1].x && n.lim[0].y < o.lim[1].y && n.lim[1].x > o.lim[0].x &&
           n.lim[1].y > o.lim[0].y;
  };
  // Each state one field away from the plain one; the last two masks differ in their matrix alone.
  std::vector<LayerParams> states(8, params(-1));
  states[1].texId = 3;
  states[2].fontTexId = 3;
  states[3].texId2 = 3;
  states[4].blendMode = 2;
  states[5].maskTexId = 3;
  states[6].fontFxActive = true, states[6].fontFxType = 3;
  states[7].maskTexId = 3, states[7].maskMatrix[1][2] = 0.5f;
  struct Scene
  {
    const char *name;
    bool grid;
    int states, seed;
  };
  for (const Scene &sc : {Scene{"grid of three states", true, 3, 1}, Scene{"grid of all states", true, 8, 2},
                          Scene{"scattered", false, 8, 3}, Scene{"scattered, two states", false, 2, 4}})
  {
    SCOPED_TRACE(sc.name);
    r.qCache.clear();
    std::mt19937 rng(sc.seed);
    std::vector<std::vector<int>> ref; // per layer, its batches in order
    std::vector<std::vector<IBBox2>> refBoxes;
    std::vector<int> refState;
    int batch = 0;
    auto add = [&](int st, int x0, int y0, int x1, int y1)
    {
      const IBBox2 box = {{{x0, y0}, {x1, y1}}};
      int target = -1;
      const int n = (int)ref.size();
      if (n && refState[n - 1] == st)
        target = n - 1;
      else
        for (int l = n - 1; l >= 0; l--)
        {
          if (refState[l] == st) target = l;
          bool hit = false;
          for (const IBBox2 &o : refBoxes[l]) hit = hit || overlaps(box, o);
          if (hit) break;
        }
      if (target < 0)
      {
        ref.emplace_back(), refBoxes.emplace_back(), refState.push_back(st);
        target = (int)ref.size() - 1;
      }
      ref[target].push_back(batch);
      refBoxes[target].push_back(box);
      Batch b{batch++, {}};
      b.add(x0, y0, x1, y1);
      r.qCache.addQuads(states[st], b.v.data(), 1);
    };
    if (sc.grid)
      for (int row = 0; row < 30; row++)
      {
        const int y = row * 96;
        for (int col = 0; col < 40; col++)
        {
          const int x = col * 128;
          for (int k = 0, m = 1 + (int)(rng() % 3); k < m; k++)
          {
            const int w = 20 + (int)(rng() % 100), h = 20 + (int)(rng() % 60);
            add((int)(rng() % sc.states), x + (int)(rng() % 20), y + (int)(rng() % 20), x + w, y + h);
          }
        }
        add(0, 0, y, 5120, y + 96 + 80); // from the row's end into the next row
      }
    else
      for (int i = 0; i < 1500; i++)
      {
        const int x = (int)(rng() % 6000) - 1000, y = (int)(rng() % 4000) - 1000;
        const int w = rng() % 10 == 0 ? (int)(rng() % 4000) : (int)(rng() % 200), h = (int)(rng() % 300);
        add((int)(rng() % sc.states), x, y, x + w, y + h);
      }
    ASSERT_TRUE(r.elems.empty()) << "no layer filled up: the rule above knows no flush";
    ASSERT_EQ(r.qCache.layers.size(), (int)ref.size());
    for (int l = 0; l < (int)ref.size(); l++)
    {
      const QuadCache::QuadBuffer &qb = *r.qCache.layers[l].qb;
      std::vector<int> got;
      for (int q = 0; q < qb.used; q++) got.push_back((int)qb.quads[q * 4].color.u);
      ASSERT_EQ(got, ref[l]) << "layer " << l;
    }
    EXPECT_GT(ref.size(), sc.grid ? 60u : 20u);
  }
}

TEST_F(Renderer, NonOverlappingBatchesOfOneStateShareADraw)
{
  Batch a{1, {}}, b{2, {}}, c{1, {}}, d{1, {}};
  a.add(0, 0, 10, 10);
  b.add(20, 0, 30, 10);
  c.add(40, 0, 50, 10); // clear of b: joins a
  d.add(22, 2, 28, 8);  // over b: a layer of its own above it
  for (Batch *x : {&a, &b, &c, &d}) r.qCache.addQuads(params(x->tex), x->v.data(), 1);
  ASSERT_EQ(r.qCache.layers.size(), 3);
  r.qCache.flush();
  ASSERT_EQ(r.elems.size(), 3);
  EXPECT_EQ(r.elems[0].primCount, 2u);
  EXPECT_EQ(r.elems[1].primCount, 1u);
  EXPECT_EQ(r.elems[2].primCount, 1u);
  EXPECT_EQ(r.guiStates[r.elems[2].guiStateIdx].params.texId, 1);
}

// Batches of every small size (copied in registers) and past it (copied by
// the library) reach the vertex buffer vertex for vertex, in order.
TEST_F(Renderer, BatchesReachTheBufferAsTheyCame)
{
  std::mt19937 rng(3);
  std::vector<GuiVertex> all;
  const LayerParams p = params(3);
  for (int round = 0; round < 3; round++)
    for (int quads : {1, 2, 3, 4, 5, 9, 15, 16, 17, 40})
    {
      std::vector<GuiVertex> v(quads * 4);
      for (GuiVertex &x : v)
        x = GuiVertex{(int16_t)(rng() % 4000), (int16_t)(rng() % 4000), {(uint32_t)rng()}, (int16_t)rng(),
                      (int16_t)rng(),          (int16_t)rng(),          (int16_t)rng()};
      r.qCache.addQuads(p, v.data(), quads);
      all.insert(all.end(), v.begin(), v.end());
    }
  ASSERT_EQ(r.qCache.layers.size(), 1);
  r.qCache.flush();
  ASSERT_EQ(r.buffers[0].usedVertices, (int)all.size());
  EXPECT_EQ(std::string((const char *)r.buffers[0].vertices, all.size() * sizeof(GuiVertex)),
            std::string((const char *)all.data(), all.size() * sizeof(GuiVertex)));
}

TEST_F(Renderer, BigBatchesGoWholeOrInPiecesOf512)
{
  std::vector<GuiVertex> quads(1025 * 4, GuiVertex{0, 0, {0}, 0, 0, 0, 0});
  for (size_t i = 0; i < quads.size(); i++) quads[i].px = (int16_t)(i % 4 == 1 || i % 4 == 2 ? 4 : 0);
  const LayerParams p = params(3);
  r.qCache.addQuads(p, quads.data(), 10);
  r.qCache.addQuads(p, quads.data(), 512); // no room beside the 10: the 10 go, the 512 in a fresh layer
  ASSERT_EQ(r.elems.size(), 1u);
  EXPECT_EQ(r.elems[0].primCount, 10u);
  r.qCache.flush();
  ASSERT_EQ(r.elems.size(), 2u);
  EXPECT_EQ(r.elems[1].primCount, 512u);

  r.qCache.addQuads(p, quads.data(), 513); // one piece of 512, then 1
  r.qCache.flush();
  ASSERT_EQ(r.elems.size(), 4u);
  EXPECT_EQ(r.elems[2].primCount, 512u);
  EXPECT_EQ(r.elems[3].primCount, 1u);
  EXPECT_EQ(r.buffers[0].usedVertices, (10 + 512 + 513) * 4);
}

TEST_F(Renderer, AFullBufferDropsTheBatchWithOneWarningPer60Frames)
{
  r.endChunk();
  ASSERT_TRUE(r.createBuffer(1, GuiVertex::channels, 4, 8, 0, "small"));
  r.beginChunk();
  r.setBufAndShader(1, &sh);
  std::vector<GuiVertex> quads(8 * 4, GuiVertex{0, 0, {0}, 0, 0, 0, 0});
  testsupport::LogRecorder log;
  zarvo_frame_no = 1000;
  EXPECT_TRUE(r.copyQuads(quads.data(), 6));
  r.drawPrims(DrawElem::DRAW_QUADS, 6);
  EXPECT_FALSE(r.copyQuads(quads.data(), 3)) << "dropped whole, not split";
  EXPECT_FALSE(r.copyQuads(quads.data(), 3));
  EXPECT_TRUE(r.copyQuads(quads.data(), 2)) << "what fits still goes";
  r.drawPrims(DrawElem::DRAW_QUADS, 2);
  const auto warned = log.withFmt("StdGuiRender: vertex buffer fullfilled v:%d i:%d +v:%d +i:%d");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_EQ(warned[0].text, "StdGuiRender: vertex buffer fullfilled v:24 i:36 +v:12 +i:0");
  zarvo_frame_no = 1059;
  EXPECT_FALSE(r.copyQuads(quads.data(), 1));
  EXPECT_EQ(log.withFmt("StdGuiRender: vertex buffer fullfilled v:%d i:%d +v:%d +i:%d").size(), 1u);
  zarvo_frame_no = 1060;
  EXPECT_FALSE(r.copyQuads(quads.data(), 1));
  EXPECT_EQ(log.withFmt("StdGuiRender: vertex buffer fullfilled v:%d i:%d +v:%d +i:%d").size(), 2u);
  ASSERT_EQ(r.elems.size(), 2u);
  EXPECT_EQ(r.elems[1].startVertex, 24u);
  EXPECT_EQ(r.elems[1].primCount, 2u);
}

TEST_F(Renderer, ReplaySkipsRepeatedStatesAndRestartsAfterACommand)
{
  TestShader other{"other"};
  std::vector<GuiVertex> quads(4, GuiVertex{0, 0, {0}, 0, 0, 0, 0});
  auto quad = [&]
  {
    EXPECT_TRUE(r.copyQuads(quads.data(), 1));
    r.drawPrims(DrawElem::DRAW_QUADS, 1);
  };
  quad(); // 0: first: everything
  quad(); // 1: same states: no setStates
  r.pushGuiState(GuiState{params(5), r.guiStates.back().fontAttr});
  quad(); // 2: GUI state
  r.pushViewport(10, 20, 30, 40);
  quad(); // 3: viewport
  r.setBufAndShader(0, &other);
  quad(); // 4: another shader
  static std::vector<int> commands;
  r.renderCallback = [](CallBackState &s) { commands.push_back(s.command + (int)s.pos0.x); };
  r.execCommand(7, Point2{100, 0}, Point2{0, 0});
  quad(); // 6: after a command, everything again
  r.endChunk();
  fake_d3d::calls.clear();
  r.renderChunk(0);
  EXPECT_EQ(commands, (std::vector<int>{107}));
  const Lines expect = {
      "setview(0, 0, 1280, 720, 0, 1)",
      "sh.setStates(vp 0 0 1280 720, tex -1, 111)",
      "setvsrc_ex(0, gui, 0, 16)",
      "setind(" + ib + ", 0)",
      "drawind(4, 0, 999999, 0, 2, 0, 0)",
      "setvsrc_ex(0, gui, 0, 16)",
      "setind(" + ib + ", 0)",
      "drawind(4, 0, 999999, 6, 2, 0, 0)",
      "sh.setStates(vp 0 0 1280 720, tex 5, 010)",
      "setvsrc_ex(0, gui, 0, 16)",
      "setind(" + ib + ", 0)",
      "drawind(4, 0, 999999, 12, 2, 0, 0)",
      "setview(10, 20, 30, 40, 0, 1)",
      "sh.setStates(vp 10 20 30 40, tex 5, 100)",
      "setvsrc_ex(0, gui, 0, 16)",
      "setind(" + ib + ", 0)",
      "drawind(4, 0, 999999, 18, 2, 0, 0)",
      "sh.cleanup",
      "other.setStates(vp 10 20 30 40, tex 5, 111)",
      "setvsrc_ex(0, gui, 0, 16)",
      "setind(" + ib + ", 0)",
      "drawind(4, 0, 999999, 24, 2, 0, 0)",
      "setview(10, 20, 30, 40, 0, 1)",
      "other.setStates(vp 10 20 30 40, tex 5, 111)",
      "setvsrc_ex(0, gui, 0, 16)",
      "setind(" + ib + ", 0)",
      "drawind(4, 0, 999999, 30, 2, 0, 0)",
      "other.cleanup",
  };
  EXPECT_EQ(fake_d3d::calls, expect);

  fake_d3d::calls.clear();
  r.renderChunk(0);
  EXPECT_EQ(fake_d3d::calls.size(), expect.size()) << "a chunk replays any number of times";
  fake_d3d::calls.clear();
  r.renderChunk(-1);
  r.renderChunk(1);
  EXPECT_TRUE(fake_d3d::calls.empty());
}

TEST_F(Renderer, ASeventeenthShaderIsRefusedAndItsBatchesDropped)
{
  std::vector<TestShader *> many; // with the fixture's own, 16
  for (int i = 0; i < 15; i++) many.push_back(new TestShader("s"));
  for (TestShader *s : many) r.setBufAndShader(0, s);
  EXPECT_EQ(r.currentShaderId, 15);
  TestShader extra{"extra"};
  testsupport::LogRecorder log;
  r.setBufAndShader(0, &extra);
  EXPECT_EQ(log.withFmt("StdGuiRender - more than %d GUI shaders in one renderer: '%s' refused, its batches dropped").size(), 1u);
  std::vector<GuiVertex> quads(4, GuiVertex{0, 0, {0}, 0, 0, 0, 0});
  EXPECT_FALSE(r.copyQuads(quads.data(), 1));
  r.drawPrims(DrawElem::DRAW_QUADS, 1);
  r.qCache.addQuads(params(1), quads.data(), 1);
  r.qCache.flush();
  EXPECT_EQ(r.elems.size(), 0u) << "nothing drawn with shader 0 in its place";
  r.setBufAndShader(0, many[3]);
  EXPECT_TRUE(r.copyQuads(quads.data(), 1));
  r.drawPrims(DrawElem::DRAW_QUADS, 1);
  ASSERT_EQ(r.elems.size(), 1u);
  EXPECT_EQ(r.elems[0].shaderIdx(), 4);
  r.endChunk();
  for (TestShader *s : many) delete s;
}

TEST_F(Renderer, StateIndicesAndCountsPast16BitsDoNotWrap)
{
  r.endChunk();
  ASSERT_TRUE(r.createBuffer(1, GuiVertex::channels, 4, 70000, 0, "big"));
  r.beginChunk();
  r.setBufAndShader(1, &sh);
  for (int i = 1; i <= 70000; i++) r.pushGuiState(GuiState{params(i), r.guiStates.back().fontAttr});
  std::vector<GuiVertex> quads(70000 * 4, GuiVertex{0, 0, {0}, 0, 0, 0, 0});
  ASSERT_TRUE(r.copyQuads(quads.data(), 70000));
  r.drawPrims(DrawElem::DRAW_QUADS, 70000);
  r.endChunk();
  ASSERT_EQ(r.elems.size(), 1u);
  EXPECT_EQ(r.elems[0].guiStateIdx, 70000u);
  EXPECT_EQ(r.elems[0].primCount, 70000u);
  fake_d3d::calls.clear();
  r.renderChunk(1); // chunk 0 ended empty when the big buffer was made
  EXPECT_EQ(fake_d3d::calls_of("sh.setStates"), (Lines{"sh.setStates(vp 0 0 1280 720, tex 70000, 111)"}));
  EXPECT_EQ(fake_d3d::calls_of("drawind"), (Lines{"drawind(4, 0, 999999, 0, 140000, 0, 0)"}));
}

// The quad cache's vector box against the plain loop, over the whole int16
// range and its ends, with the extreme vertex in every position of a quad
// and the other lanes of a vertex (colour, texture) left as noise.
TEST(QuadBox, VectorFormMatchesThePlainLoop)
{
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> any16(-32768, 32767), pick(0, 3);
  const int16_t ends[] = {-32768, -32767, -1, 0, 1, 32766, 32767};
  auto coord = [&]() -> int16_t { return pick(rng) == 0 ? ends[rng() % 7] : (int16_t)any16(rng); };
  for (int quads : {1, 2, 3, 9, 16, 513})
    for (int round = 0; round < 50; round++)
    {
      std::vector<GuiVertex> v(quads * 4);
      for (GuiVertex &x : v)
        x = GuiVertex{coord(), coord(), {(uint32_t)rng()}, (int16_t)rng(), (int16_t)rng(), (int16_t)rng(), (int16_t)rng()};
      const IBBox2 want = quad_box_scalar(v.data(), quads), got = quad_box(v.data(), quads);
      ASSERT_EQ(got.lim[0], want.lim[0]) << quads << " quads, round " << round;
      ASSERT_EQ(got.lim[1], want.lim[1]) << quads << " quads, round " << round;
    }
  const GuiVertex one{-5, 7, {0}, 0, 0, 0, 0};
  const IBBox2 b = quad_box(std::vector<GuiVertex>(4, one).data(), 1);
  EXPECT_EQ(b.lim[0], (IPoint2{-5, 7}));
  EXPECT_EQ(b.lim[1], (IPoint2{-5, 7}));
  EXPECT_TRUE(quad_box(nullptr, 0).isempty());
}
