// Shared materials: one material per distinct description in a group, the
// group releases, and the refusals of descriptions.
#include "../scriptSMat.h"
#include "../shMatRegistry.h"

#include <shaders/shaderBinDump.h>
#include <shaders/shaderDbg.h>
#include <shaders/shaderGlobal.h>
#include <shaders/shaders.h>
#include <shaders/sharedMaterials.h>

#include <memory/memAlloc.h>
#include <util/str.h>

#include <testSupport/fakeDrv3d.h>
#include <testSupport/logRecorder.h>
#include <testSupport/shaderDumpBuilder.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace shaderbindump;
using testsupport::LogRecorder;
using Lines = std::vector<std::string>;

namespace
{
const char *const DUMP = R"(kind:t="dump"
maxRegSize:i=32
class {
  name:t="shared"
  var { name:t="tex"; type:t="texture"; value:i=-1; }
  var { name:t="scale"; type:t="real"; value:r=1; }
  code { varSize:i=16; channel { usage:t="pos"; type:t="float2"; } }
}
)";

class Shared : public ::testing::Test
{
protected:
  void SetUp() override
  {
    fake_d3d::reset();
    testsupport::ShaderDumpBuilder b;
    ASSERT_TRUE(b.build(DUMP, file)) << b.error();
    ASSERT_TRUE(shBinDump.loadData(file.data(), (int)file.size(), true));
    SharedMaterials::init_shared_materials();
  }
  void TearDown() override
  {
    SharedMaterials::release_all_groups();
    SharedMaterials::close_shared_materials();
    shBinDump.clear();
    resetInvalidVariantMarks();
    shaders_internal::close_registries();
  }
  static ShaderMaterial *get(const char *script, int group, const char *cls = "shared")
  {
    MaterialData d;
    d.className = cls ? str_dup(cls, strmem) : nullptr;
    d.matScript = script ? str_dup(script, strmem) : nullptr;
    return SharedMaterials::get_mat(d, group);
  }
  static int group_size(int group)
  {
    const int idx = SharedMaterials::find_group_idx(group, false);
    return idx < 0 ? -1 : SharedMaterials::find_group(group).mats.size();
  }
  testsupport::Bytes file;
};
} // namespace

TEST_F(Shared, EqualDescriptionsGiveOneMaterial)
{
  ShaderMaterial *a = get("scale=2", 1);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->getRefCount(), 1); // the group's only
  EXPECT_EQ(get("scale = 2.0", 1), a);
  ShaderMaterial *lit = get("scale=2\r\nlighting=vltmap", 1);
  EXPECT_NE(lit, a);
  EXPECT_EQ(get("scale=2", 2), get("scale=2", 2));
  EXPECT_NE(get("scale=2", 2), a); // another group, another material
  EXPECT_EQ(group_size(1), 2);

  // Texture variables do not tell materials apart.
  const ScriptedShaderMaterial *sm = static_cast<ScriptedShaderMaterial *>(a);
  const size_t size = ShaderMaterialProperties::blockSize(sm->getProps().sclass);
  std::vector<uint8_t> block(size);
  memcpy(block.data(), &sm->getProps(), sizeof(ShaderMaterialProperties));
  ShaderMaterialProperties *copy = (ShaderMaterialProperties *)block.data();
  copy->stvar = GenSlice<ShaderVarValue>((ShaderVarValue *)(copy + 1), sm->getProps().stvar.size());
  memcpy(copy->stvar.data(), sm->getProps().stvar.data(), sizeof(ShaderVarValue) * size_t(copy->stvar.size()));
  copy->stvar[0].texId = 77;
  EXPECT_EQ(SharedMaterials::get_mat_native(copy, 1), a);
  copy->stvar[1].r = 3;
  EXPECT_NE(SharedMaterials::get_mat_native(copy, 1), a);
  EXPECT_EQ(group_size(1), 3);
}

TEST_F(Shared, RefusedDescriptions)
{
  LogRecorder log({LOGLEVEL_ERR});
  EXPECT_EQ(get("", 1, nullptr), nullptr);
  EXPECT_EQ(get("", 1, ""), nullptr);
  EXPECT_EQ(log.texts(LOGLEVEL_ERR),
            (Lines{"empty material in SharedMaterials::get_mat()", "empty material in SharedMaterials::get_mat()"}));
  log.clear();
  EXPECT_EQ(get("", 1, "missing"), nullptr);
  EXPECT_TRUE(log.texts(LOGLEVEL_ERR).empty());
  EXPECT_EQ(group_size(1), -1); // no group made for them
}

TEST_F(Shared, ReleasingGroups)
{
  ShaderMaterial *held = get("scale=2", 1);
  get("scale=3", 1);
  held->addRef();
  SharedMaterials::release_unused(1, false);
  EXPECT_EQ(group_size(1), 1); // the held one stays
  SharedMaterials::release_unused(1, true);
  EXPECT_EQ(group_size(1), 1); // not emptied: the group stays
  held->delRef();
  SharedMaterials::release_unused(1, false);
  EXPECT_EQ(group_size(1), 0); // emptied, kept without drop
  SharedMaterials::release_unused(1, true);
  EXPECT_EQ(group_size(1), -1);

  SharedMaterials::release_all(5);
  EXPECT_EQ(SharedMaterials::find_group_idx(5, false), -1);
  ShaderMaterial *other = get("scale=2", 6);
  other->addRef();
  SharedMaterials::release_all(6);
  EXPECT_EQ(group_size(6), -1);
  EXPECT_EQ(other->getRefCount(), 1); // only the group's reference went
  other->delRef();
}
