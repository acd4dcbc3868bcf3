// Shader variable ids and global values over a loaded sample dump.
#include <shaders/shaderBinDump.h>
#include <shaders/shaderGlobal.h>

#include <3d/texMgr.h>
#include <3d/textureIDHolder.h>

#include <testSupport/assertRecorder.h>
#include <testSupport/fakeDrv3d.h>
#include <testSupport/shaderDumpSample.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace shaderbindump;
using testsupport::AssertRecorder;
using Lines = std::vector<std::string>;

namespace
{
class ShaderGlobals : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // The image is a member so that its bytes outlive the loaded dump, which TearDown clears
    // before the fixture is destroyed.
    image = testsupport::shdump::build({});
    ASSERT_TRUE(shBinDump.loadData(image.data(), (int)image.size(), true));
  }
  void TearDown() override { shBinDump.clear(); }
  std::vector<uint8_t> image;
};
} // namespace

TEST_F(ShaderGlobals, IdsByName)
{
  // An id packs two numbers: the name id in the low 16 bits and the index among the globals above
  // them. "level" is name 2 and global 1, so its id is 0x10002.
  const int level = VariableMap::getVariableId("level"), scale = VariableMap::getVariableId("scale");
  EXPECT_EQ(level & 0xFFFF, 2); // name ids in sorted order: diffuse_tex fontTex level mode scale tint
  EXPECT_EQ(level >> 16, 1);    // the second global
  // "scale" is a known name (4) without a global behind it, so the upper part holds the NOT_GVAR
  // mark instead of an index.
  EXPECT_EQ(scale, 4 | NOT_GVAR);
  EXPECT_EQ(VariableMap::getVariableId("absent"), -1);
  EXPECT_STREQ(VariableMap::getVariableName(level), "level");
  EXPECT_EQ(VariableMap::getVariableName(-1), nullptr);
  EXPECT_EQ(VariableMap::getGlobalVariableName(-1), nullptr);
  EXPECT_STREQ(VariableMap::getGlobalVariableName(0), "fontTex");
  EXPECT_EQ(VariableMap::getGlobalVariablesCount(), 4);
  EXPECT_EQ(VariableMap::getVariablesCount(), 6);
  EXPECT_EQ(ShaderGlobal::get_var_type(level), SHVT_REAL);
  EXPECT_EQ(ShaderGlobal::get_var_type(scale), -1);

  AssertRecorder asserts;
  // -1 is what a lookup of an absent name returns, so setting through it is refused without a
  // report; the two refusals below each leave one.
  EXPECT_FALSE(ShaderGlobal::set_int(-1, 3)); // silently
  EXPECT_TRUE(asserts.empty());
  EXPECT_FALSE(ShaderGlobal::set_real(scale, 1)); // a material variable
  EXPECT_FALSE(ShaderGlobal::set_int(level, 3));  // a real
  EXPECT_EQ(asserts.reports(),
            (Lines{"var_id | set_real invalid var_id " + std::to_string(scale), "shBinDump().globVars.v[id].type == SHVT_INT"}));
  // The refused set_int must not write its integer into the real's storage.
  EXPECT_FLOAT_EQ(ShaderGlobal::get_real_fast(level), 0.7f); // not overwritten
}

TEST_F(ShaderGlobals, IntervalsFollowTheValues)
{
  const int level = VariableMap::getVariableId("level"), tint = VariableMap::getVariableId("tint");
  // The table is indexed by the global's index, not by the whole id. A negative entry cannot be
  // used as an index, so the test stops here if it finds one.
  const int k = globVarIntervalIdx[level >> 16];
  ASSERT_GE(k, 0);
  const float values[] = {0.4f, 0.5f, 1.49f, 1.5f};
  // The bounds are 0.5 and 1.5, and a value equal to a bound belongs to the interval above it: 0.4
  // gives 0, 0.5 and 1.49 give 1, 1.5 gives 2.
  const int want[] = {0, 1, 1, 2};
  for (int i = 0; i < 4; i++)
  {
    ASSERT_TRUE(ShaderGlobal::set_real(level, values[i]));
    EXPECT_EQ(globIntervalNormValues[k], want[i]) << values[i];
    EXPECT_EQ(ShaderGlobal::get_real_fast(level), values[i]);
  }
  // Taken after the loop, so it holds the values left by level = 1.5. Setting "tint" must not
  // disturb any of them.
  const std::vector<uint8_t> before(globIntervalNormValues.begin(), globIntervalNormValues.end());
  ASSERT_TRUE(ShaderGlobal::set_color4(tint, 5, 6, 7, 8));
  EXPECT_EQ(std::vector<uint8_t>(globIntervalNormValues.begin(), globIntervalNormValues.end()), before);
  Color4 c;
  ASSERT_TRUE(ShaderGlobal::get_color4_by_name("tint", c));
  EXPECT_EQ(c.b, 7);
  EXPECT_FALSE(ShaderGlobal::get_color4_by_name("none", c));
  const int mode = VariableMap::getVariableId("mode");
  EXPECT_EQ(ShaderGlobal::get_int_fast(mode), 2);
  ASSERT_TRUE(ShaderGlobal::set_int(mode, 9));
  EXPECT_EQ(ShaderGlobal::get_int_fast(mode), 9);
  // Reading through the id -1 gives 0.
  EXPECT_EQ(ShaderGlobal::get_int_fast(-1), 0);
}

TEST_F(ShaderGlobals, TextureGlobalsHoldOneReference)
{
  fake_d3d::reset();
  BaseTexture *t = d3d::create_tex(nullptr, 4, 4, 0, 1, "font");
  // Registering adds nothing to the count read below, which is 0 again once the variable lets go,
  // so the counts are the variable's own references.
  const TEXTUREID tid = register_managed_tex("gui/font.dds", t);
  const int font = VariableMap::getVariableId("fontTex");
  EXPECT_EQ(ShaderGlobal::get_tex_fast(font), BAD_TEXTUREID);
  ASSERT_TRUE(ShaderGlobal::set_texture(font, tid));
  EXPECT_EQ(get_managed_texture_refcount(tid, 2), 1);
  ASSERT_TRUE(ShaderGlobal::set_texture(font, tid)); // its own id again
  // Setting the id already held neither adds a second reference nor loses the first.
  EXPECT_EQ(get_managed_texture_refcount(tid, 2), 1);
  EXPECT_EQ(ShaderGlobal::get_tex_fast(font), tid);
  ASSERT_TRUE(ShaderGlobal::set_texture(font, BAD_TEXTUREID));
  EXPECT_EQ(get_managed_texture_refcount(tid, 2), 0);

  ASSERT_TRUE(ShaderGlobal::set_texture(font, tid));
  // Takes this texture out of the variable holding it and gives the reference back, as happens
  // before a texture's record is removed.
  ShaderGlobal::reset_from_vars(tid);
  EXPECT_EQ(get_managed_texture_refcount(tid, 2), 0);
  EXPECT_EQ(ShaderGlobal::get_tex_fast(font), BAD_TEXTUREID);
  ASSERT_TRUE(ShaderGlobal::set_texture(font, tid));
  // The flag spares textures registered under a name, as "gui/font.dds" is; the call without it
  // empties the variable and releases the reference.
  ShaderGlobal::reset_textures(true); // named: kept
  EXPECT_EQ(ShaderGlobal::get_tex_fast(font), tid);
  ShaderGlobal::reset_textures();
  EXPECT_EQ(get_managed_texture_refcount(tid, 2), 0);

  ASSERT_TRUE(unregister_managed_tex(tid));
  t->destroy();
  AssertRecorder asserts;
  ShaderGlobal::set_texture(font, 4000); // no such record
  // Only the last report is compared, so others may come before it.
  EXPECT_EQ(asserts.conds().back(), "tex_id == BAD_TEXTUREID || get_managed_texture_refcount(tex_id) > 0");
}

TEST_F(ShaderGlobals, TextureIdHolderReachesItsVariable)
{
  fake_d3d::reset();
  const int font = VariableMap::getVariableId("fontTex");
  {
    TextureIDHolder h;
    // The name does two jobs: it registers the texture and it finds the shader variable. The
    // variable itself receives the id only at setVar().
    h.set(d3d::create_tex(nullptr, 4, 4, 0, 1, "font"), "fontTex");
    EXPECT_EQ(h.getVarId(), font);
    h.setVar();
    EXPECT_EQ(ShaderGlobal::get_tex_fast(font), h.getId());
    EXPECT_EQ(get_managed_texture_refcount(h.getId(), 2), 1);
    // Replacing it takes the old id out of the variable before the record goes.
    h.set(d3d::create_tex(nullptr, 4, 4, 0, 1, "other"), "no such variable");
    EXPECT_EQ(ShaderGlobal::get_tex_fast(font), BAD_TEXTUREID);
    // The old record is gone along with its name, and a name that matches no variable leaves the
    // holder with variable id -1.
    EXPECT_EQ(get_managed_texture_id("fontTex"), BAD_TEXTUREID);
    EXPECT_EQ(h.getVarId(), -1);
  }
  // Checked after the inner scope, when the holder is destroyed: both the replaced texture and the
  // last one must have been freed.
  EXPECT_EQ(fake_d3d::live_textures(), 0);
}
