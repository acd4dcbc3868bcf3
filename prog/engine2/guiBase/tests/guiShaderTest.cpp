// Layer parameters (which batches may share a layer) and the standard GUI
// shader's translation of a recorded state into material parameters.
#include "support/guiFixture.h"

#include <gui/guiShader.h>

#include <testSupport/fakeDrv3d.h>
#include <testSupport/fatalRecorder.h>

#include <gtest/gtest.h>

using namespace StdGuiRender;
using Lines = std::vector<std::string>;

namespace
{
LayerParams lp(bool combined, int tex, int blend, int font = -1)
{
  LayerParams p;
  // reset comes first, so that the fields not passed in keep its defaults. An id of -1 stands for
  // no texture.
  p.reset(combined);
  p.texId = tex, p.blendMode = blend, p.fontTexId = font;
  return p;
}
} // namespace

TEST(LayerParams, WhichBatchesShareALayer)
{
  const int T = 10, U = 12;
  // In a combined layer a missing picture or font (-1) goes with a present one, and blends 0 and 1
  // mix, but blend 2 does not join 1. Two different pictures or two different fonts never share.
  // Without combining, picture and blend must both match.
  struct
  {
    const char *what;
    LayerParams a, b;
    bool eq;
  } cases[] = {
      {"box and picture, combined, blends 0 and 1", lp(true, -1, 0), lp(true, T, 1), true},
      {"box and picture, not combined", lp(false, -1, 0), lp(false, T, 1), false},
      {"two pictures, combined", lp(true, T, 1), lp(true, U, 1), false},
      {"same picture, not combined", lp(false, T, 1), lp(false, T, 1), true},
      {"same picture, other blend, not combined", lp(false, T, 0), lp(false, T, 1), false},
      {"blend 2 with 1, combined", lp(true, T, 2), lp(true, T, 1), false},
      {"text and box, combined", lp(true, -1, 1, 7), lp(true, -1, 0), true},
      {"two font textures, combined", lp(true, -1, 1, 7), lp(true, -1, 1, 8), false},
  };
  for (auto &c : cases)
  {
    EXPECT_EQ(c.a.cmpEq(c.b), c.eq) << c.what;
    // Asked both ways round, because the answer must not depend on which batch was recorded first.
    EXPECT_EQ(c.b.cmpEq(c.a), c.eq) << c.what;
  }

  // Masks: equal ids, and then equal matrices.
  LayerParams m1 = lp(false, T, 1), m2 = lp(false, T, 1);
  m1.maskTexId = m2.maskTexId = 3;
  EXPECT_TRUE(m1.cmpEq(m2));
  m2.maskMatrix[1][2] = 0.5f;
  EXPECT_FALSE(m1.cmpEq(m2));
  // Rebuilt without a mask: a masked batch and an unmasked one stay apart here too.
  m2 = lp(false, T, 1);
  EXPECT_FALSE(m1.cmpEq(m2));

  // A font effect compares the font texture and the effect, not blend or picture.
  LayerParams f1 = lp(false, T, 0, 7), f2 = lp(false, U, 1, 7);
  f1.fontFxActive = f2.fontFxActive = true;
  f1.fontFxType = f2.fontFxType = 2;
  EXPECT_TRUE(f1.cmpEq(f2));
  f2.fontFxOfsX = 1;
  EXPECT_FALSE(f1.cmpEq(f2));
}

TEST(LayerParams, ACombinedLayerTakesWhatItLacks)
{
  LayerParams box = lp(true, -1, 0), pic = lp(true, 10, 1);
  pic.texId2 = 11;
  pic.maskTexId = 4;
  pic.maskMatrix[0][2] = 2;
  box.mergeEqLayer(pic);
  EXPECT_EQ(box.texId, 10);
  EXPECT_EQ(box.texId2, 11);
  EXPECT_EQ(box.maskTexId, 4);
  EXPECT_EQ(box.maskMatrix[0][2], 2);
  EXPECT_EQ(box.blendMode, 0) << "the blend of the layer stays";

  // The receiving layer's flag decides: pic is combined, but plain is not and so keeps its -1.
  LayerParams plain = lp(false, -1, 0);
  plain.mergeEqLayer(pic);
  EXPECT_EQ(plain.texId, -1) << "only combined layers merge";
}

TEST(GuiViewportRect, MapsTheViewportToClipSpace)
{
  // Left, top, width and height come first. The viewport spans x 100 to 300 and y 50 to 150, or
  // 400 to 1200 and 200 to 600 in quarter pixels.
  const float vp[5] = {100, 50, 200, 100, 1};
  // Here r = 0.0025, g = -0.005, b = -2 and a = 2. The left edge gives 400 * 0.0025 - 2 = -1 and
  // the top gives 200 * -0.005 + 2 = 1.
  const Color4 c = viewport_rect_consts(vp);
  // Quarter-pixel positions of the viewport's corners land on -1 and 1, y down.
  EXPECT_FLOAT_EQ(400 * c.r + c.b, -1);
  EXPECT_FLOAT_EQ(1200 * c.r + c.b, 1);
  EXPECT_FLOAT_EQ(200 * c.g + c.a, 1);
  EXPECT_FLOAT_EQ(600 * c.g + c.a, -1);

  // A zero width must not be divided by: scale and offset in x become 0, while y is worked out as
  // usual.
  const float zero_w[5] = {10, 20, 0, 40, 1};
  EXPECT_EQ(viewport_rect_consts(zero_w), (Color4{0, -0.5f / 40, 0, 2 * 20.f / 40 + 1}));
}

namespace
{
struct ShaderStates : testing::Test
{
  guitest::GuiDump dump;
  StdGuiShader sh;
  Lines run(bool combined, const GuiState &s)
  {
    guitest::RecordingMaterial *m = new guitest::RecordingMaterial("gui_default", combined);
    sh.initWith(m);
    // Cleared after initWith and copied before close, so the returned list holds only what
    // setStates did.
    fake_d3d::calls.clear();
    const float vp[5] = {0, 0, 100, 50, 1};
    ExtState ext = {};
    // The first flag is false, meaning the viewport has not changed, so no viewportRect line is
    // expected in the lists.
    sh.setStates(vp, s, &ext, false, true, true, nullptr);
    Lines out = fake_d3d::calls;
    sh.close();
    return out;
  }
  GuiState state(bool combined, int tex, int font)
  {
    GuiState s;
    s.params.reset(combined);
    s.params.texId = tex, s.params.fontTexId = font, s.params.blendMode = 1;
    s.fontAttr.reset();
    return s;
  }
};
} // namespace

TEST_F(ShaderStates, TexturesAndTheirKindByShader)
{
  // The flag is carried in the font's texture id. It is stripped before the id reaches the
  // material, which sees texture 7 either way, and it turns hasTexture into 3.
  const int F = 7 | FONT_TEX_FLAG;
  struct
  {
    // A separate shader has one slot, so the font goes into "tex". A combined one keeps the
    // picture in "tex" and puts the font into "fontTex", and hasTexture then tells only whether
    // the font is flagged: 3 or 0.
    bool combined;
    int tex, font;
    Lines textures;
  } cases[] = {
      {false, -1, -1, {"gui_default.hasTexture = 0"}},
      {false, 5, -1, {"gui_default.hasTexture = 1", "gui_default.tex = tex 5", "gui_default.tex2 = tex -1"}},
      {false, -1, 7, {"gui_default.hasTexture = 2", "gui_default.tex = tex 7", "gui_default.tex2 = tex -1"}},
      {false, -1, F, {"gui_default.hasTexture = 3", "gui_default.tex = tex 7", "gui_default.tex2 = tex -1"}},
      {true,
       5,
       F,
       {"gui_default.tex = tex 5", "gui_default.tex2 = tex -1", "gui_default.hasTexture = 3", "gui_default.fontTex = tex 7"}},
      {true,
       5,
       7,
       {"gui_default.tex = tex 5", "gui_default.tex2 = tex -1", "gui_default.hasTexture = 0", "gui_default.fontTex = tex 7"}},
  };
  for (auto &c : cases)
  {
    // Whole lists are compared, so order counts: these three lines, then the textures, and the
    // material's setStates last, once its parameters are in place.
    Lines expect = {"gui_default.fontTex2 = tex -1", "gui_default.transparent = 1", "gui_default.fontFxType = 0"};
    expect.insert(expect.end(), c.textures.begin(), c.textures.end());
    expect.push_back("gui_default.setStates");
    EXPECT_EQ(run(c.combined, state(c.combined, c.tex, c.font)), expect) << c.combined << " " << c.tex << " " << c.font;
  }
}

TEST_F(ShaderStates, AViewportChangeSetsItsRectAndCleanupDropsTextures)
{
  guitest::RecordingMaterial *m = new guitest::RecordingMaterial("gui_default", false);
  sh.initWith(m);
  EXPECT_FALSE(sh.combinedColTexFontShader);
  fake_d3d::calls.clear();
  // Zero width again: x gives 0 and 0, y gives -0.5 / 40 = -0.0125 and 2 * 20 / 40 + 1 = 2.
  const float vp[5] = {0, 20, 0, 40, 1};
  sh.setStates(vp, state(false, -1, -1), nullptr, true, false, false, nullptr);
  EXPECT_EQ(fake_d3d::calls.front(), "gui_default.viewportRect = (0, -0.0125, 0, 2)");
  fake_d3d::calls.clear();
  sh.cleanup();
  EXPECT_EQ(fake_d3d::calls, (Lines{"gui_default.tex = tex -1", "gui_default.tex2 = tex -1", "gui_default.fontTex2 = tex -1"}));
  sh.close();
}

TEST_F(ShaderStates, AMissingMaterialFailsOrIsFatal)
{
  // The material source is a global hook. The checks up to its restoring are EXPECTs, which do not
  // leave the test early, so a failure cannot leave the hook null for later tests.
  gui_material_by_name = nullptr;
  EXPECT_FALSE(sh.init("gui_default", false));
  EXPECT_FALSE(sh.inited);
  EXPECT_EQ(sh.material, nullptr);
  gui_material_by_name = gui_material_from_shaders; // the sample dump has no "gui_missing"
  testsupport::FatalRecorder fatal;
  // With true as second argument a missing shader is fatal instead of a quiet failure. The
  // recorder lets the call return, and it still reports false.
  EXPECT_FALSE(sh.init("gui_missing", true));
  EXPECT_EQ(fatal.messages(), (Lines{"StdGuiRender - shader 'gui_missing' not found!"}));
}
