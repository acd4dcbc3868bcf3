// Replacing the loaded dump from a file while materials live on it, and the
// driver reset that forgets every driver object.
#include "../scriptSMat.h"
#include "../shMatRegistry.h"
#include "../shStateBlock.h"

#include <shaders/shaderBinDump.h>
#include <shaders/shaderBlock.h>
#include <shaders/shaderDbg.h>
#include <shaders/shaderGlobal.h>
#include <shaders/shaderVdecl.h>
#include <shaders/shaders.h>

#include <3d/texMgr.h>
#include <ioSys/virtualRomFs.h>
#include <osApiWrappers/localConv.h>

#include <testSupport/fakeDrv3d.h>
#include <testSupport/logRecorder.h>
#include <testSupport/shaderDumpBuilder.h>
#include <testSupport/tempDir.h>
#include <testSupport/vromfsWriter.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace shaderbindump;
using testsupport::LogRecorder;
using Lines = std::vector<std::string>;

namespace
{
// `extra` adds one more material variable (one more name, the same
// globals); `scale` changes a default.
std::string dump_text(bool extra, float scale)
{
  // Builds a dump with one class, one texture global and a draw and a block program. The optional
  // variable stands between "tex" and "scale", so it adds a name and also moves "scale" from index
  // 1 to 2. The stVar entries go by name and keep their offsets 0 and 16.
  std::string s = R"(kind:t="dump"
maxRegSize:i=32
global { name:t="gtex"; type:t="texture"; value:i=-1; }
)";
  s += R"(stcode { name:t="draw"; op:t="GET_TEX 0 0"; op:t="TEXTURE 0 0"; }
stcode { name:t="blk"; op:t="STATIC_BLOCK 0 0 0 0 0 0"; op:t="CULL 1"; }
vprog { name:t="gui"; file:t="guiDefault.vert"; }
fshader { name:t="gui"; file:t="guiDefault.frag"; }
class {
  name:t="gui"
  var { name:t="tex"; type:t="texture"; value:i=-1; }
)" + std::string(extra ? "  var { name:t=\"more\"; type:t=\"real\"; value:r=1; }\n" : "") +
       R"(  var { name:t="scale"; type:t="real"; value:r=)" + std::to_string(scale) + R"(; }
  shref { name:t="main"; vprog:t="gui"; fshader:t="gui"; stcode:t="draw"; stblkcode:t="blk"; }
  code { varSize:i=32; pass { rpass:t="main"; } stVar { var:t="tex"; ofs:i=0; } stVar { var:t="scale"; ofs:i=16; }
         channel { usage:t="pos"; type:t="float2"; } }
}
)";
  return s;
}

// Fixture that loads a dump from a temporary file, lets a test overwrite that file and load again,
// and then undoes the global state. Every material from material() is owned through mats, and a
// test that releases one early must take it out of that list.
class Reload : public ::testing::Test
{
protected:
  void SetUp() override
  {
    zd_init_local_conv();
    fake_d3d::reset();
    // The cached block number is global. Without this a value left by an earlier test could match
    // a new block and hide a state change.
    shaders_internal::cached_state_block = -1;
    // Permits a second load while a dump is in use. TearDown switches it off again.
    shaders_internal::shader_reload_allowed = true;
    ::mkdir(dir.file("dorovi").c_str(), 0755);
    base = dir.file("dorovi/game");
    write(dump_text(false, 1));
    ASSERT_TRUE(load_shaders_bindump(base.c_str(), 9));
    tex = d3d::create_tex(nullptr, 4, 4, 0, 1, "gui");
    texId = register_managed_tex("gui.dds", tex);
  }
  void TearDown() override
  {
    for (ShaderMaterial *m : mats) m->delRef();
    mats.clear();
    // A test may have put texId into a shader global, so the globals let go of it before the
    // texture is unregistered and destroyed.
    ShaderGlobal::reset_textures();
    unregister_managed_tex(texId);
    tex->destroy();
    shaders_internal::close_shader_block_stateblocks(true);
    unload_shaders_bindump();
    resetInvalidVariantMarks();
    close_vdecl();
    shaders_internal::close_registries();
    shaders_internal::close_element_state_blocks();
    shaders_internal::shader_reload_allowed = false;
  }
  static testsupport::Bytes built(const std::string &text)
  {
    testsupport::Bytes file;
    testsupport::ShaderDumpBuilder b;
    EXPECT_TRUE(b.build(text, file)) << b.error();
    return file;
  }
  void write(const std::string &text)
  {
    testsupport::Bytes file;
    testsupport::ShaderDumpBuilder b;
    ASSERT_TRUE(b.build(text, file)) << b.error();
    // The base path has no suffix; this one is what the loader finds for it. Truncating replaces
    // the previous dump under the same name, so the next load reads the new content.
    std::ofstream f(base + "GL.ps41.shdump.bin", std::ios::binary | std::ios::trunc);
    f.write((const char *)file.data(), (std::streamsize)file.size());
  }
  ScriptedShaderMaterial *material()
  {
    ShaderMaterial *m = new_shader_material_by_name("gui");
    m->addRef();
    mats.push_back(m);
    m->set_texture_param(VariableMap::getVariableId("tex"), texId);
    return static_cast<ScriptedShaderMaterial *>(m);
  }

  testsupport::TempDir dir;
  std::string base;
  BaseTexture *tex = nullptr;
  TEXTUREID texId = BAD_TEXTUREID;
  std::vector<ShaderMaterial *> mats;
};
} // namespace

TEST_F(Reload, DumpWithAnotherNameIsRefused)
{
  ScriptedShaderMaterial *m = material();
  const ShaderClass *old_class = m->getProps().sclass;
  write(dump_text(true, 2));
  // Read after the file is written but before it is loaded, so this is still the old dump's count.
  // The new dump has one name more.
  const int names = shBinDump.varMap.size();
  LogRecorder log({LOGLEVEL_ERR});
  EXPECT_FALSE(load_shaders_bindump(base.c_str(), 9));
  EXPECT_EQ(log.texts(LOGLEVEL_ERR),
            (Lines{"varMap.count changed: " + std::to_string(names) + " -> " + std::to_string(names + 1)}));
  // Everything stays on the previous dump.
  EXPECT_EQ(shBinDump.findShaderClass("gui"), old_class);
  EXPECT_EQ(m->getProps().sclass, old_class);
  EXPECT_EQ(VariableMap::getVariableId("more"), -1);
}

TEST_F(Reload, MaterialsMoveOntoTheNewDump)
{
  const int gtex = VariableMap::getVariableId("gtex");
  // Gives the global a real texture, because the new dump's own default of -1 must not replace it.
  ASSERT_TRUE(ShaderGlobal::set_texture(gtex, texId));
  ScriptedShaderMaterial *held = material(), *gone = material();
  ShaderElement *kept = held->make_elem();
  ShaderElement *detached = gone->make_elem();
  ASSERT_TRUE(kept && detached);
  ASSERT_TRUE(kept->setStates(0, true));
  // The extra reference keeps the element alive once its material is gone. The material was added
  // last, so pop_back removes exactly that one and TearDown will not release it twice.
  detached->addRef();
  mats.pop_back();
  gone->delRef(); // the element outlives its material
  // Taken after the material is released and before the reload, so the later comparison covers the
  // reload alone.
  const int refs = get_managed_texture_refcount(texId, 2);

  write(dump_text(false, 2));
  LogRecorder log({zar_log_tag("SHST")});
  ASSERT_TRUE(load_shaders_bindump(base.c_str(), 9));
  // The held material's element was made first and has index 0; the detached one has index 1. It
  // has no material left to move it, so the reload has to deal with it separately.
  EXPECT_TRUE(log.hasText("detached elem 1 (of 2/1)"));
  EXPECT_EQ(held->getProps().sclass, shBinDump.findShaderClass("gui"));
  // Comparing addresses proves that the element refers to the code inside the new dump and not to
  // an equal copy.
  EXPECT_EQ(&static_cast<ScriptedShaderElement *>(kept)->getCode(), &shBinDump.findShaderClass("gui")->code[0]);
  // The texture global keeps its texture; no reference was lost or added.
  EXPECT_EQ(ShaderGlobal::get_tex_fast(VariableMap::getVariableId("gtex")), texId);
  EXPECT_EQ(get_managed_texture_refcount(texId, 2), refs);
  fake_d3d::calls.clear();
  EXPECT_TRUE(kept->setStates(0, true));
  EXPECT_EQ(fake_d3d::calls_of("set_tex"), (Lines{"set_tex(1, 0, gui, 1)"}));
  // Gives back the test's own reference, the last one on this element.
  detached->delRef();
}

TEST_F(Reload, DriverResetRemakesProgramsOnNextDraw)
{
  ShaderElement *e = material()->make_elem();
  // The first draw creates the driver programs; the ids below are valid only because of it.
  e->render(0, 4, -1, 2);
  ASSERT_GE(shBinDump.vprId[0], 0);
  ASSERT_GE(shBinDump.fshId[0], 0);
  EXPECT_TRUE(shaders_internal::reload_shaders_materials_on_driver_reset());
  for (int id : shBinDump.vprId) EXPECT_EQ(id, -1);
  for (int id : shBinDump.fshId) EXPECT_EQ(id, -1);
  // The two tables mark a missing program differently: -1 in the dump, -2 in the element's passes.
  // Both must be cleared, or the next draw would use an id the driver has forgotten.
  EXPECT_EQ(static_cast<ScriptedShaderElement *>(e)->passIdsOf(0)[0].pr, -2);
  EXPECT_EQ(static_cast<ScriptedShaderElement *>(e)->passIdsOf(0)[0].id, -2);
  EXPECT_EQ(ShaderStateBlock::blocks.size(), 0);
  fake_d3d::calls.clear();
  // The same draw must rebuild everything once. The cull call comes from "CULL 1" in the block
  // program, so it shows that the state block was recorded again too.
  e->render(0, 4, -1, 2);
  EXPECT_EQ(fake_d3d::calls_of("create_vertex_shader").size(), 1u);
  EXPECT_EQ(fake_d3d::calls_of("create_program").size(), 1u);
  EXPECT_EQ(fake_d3d::calls_of("setcull"), (Lines{"setcull(1)"}));
  EXPECT_EQ(fake_d3d::calls_of("draw").size(), 1u);
}

TEST_F(Reload, ImageReplacementGoesThroughTheReloadToo)
{
  ScriptedShaderMaterial *m = material();
  const ShaderClass *old_class = m->getProps().sclass;
  auto mount = [](const std::string &text)
  {
    const testsupport::Bytes dump = built(text);
    // The entry name is lower case while the loader's suffix has "GL", so the lookup in the image
    // must ignore case.
    const testsupport::Bytes img =
        testsupport::VromfsWriter().add("dorovi/gamegl.ps41.shdump.bin", std::string(dump.begin(), dump.end())).image();
    // The image bytes die with this lambda, but the returned file system is used after it. It is
    // allocated from tmpmem, and the caller frees it there.
    VirtualRomFsData *fs = load_vromfs_dump_from_mem(GenSlice<const char>((const char *)img.data(), (int64_t)img.size()), tmpmem);
    add_vromfs(fs);
    return fs;
  };
  // Other names: refused, the previous dump stays.
  VirtualRomFsData *fs = mount(dump_text(true, 3));
  ASSERT_TRUE(fs);
  {
    LogRecorder log({LOGLEVEL_ERR});
    EXPECT_FALSE(load_shaders_bindump("dorovi/game", 9));
    EXPECT_EQ(log.texts(LOGLEVEL_ERR).size(), 1u);
  }
  EXPECT_EQ(m->getProps().sclass, old_class);
  // Unmounted before it is freed, so no lookup can reach released memory. The refused dump was not
  // adopted, and the material still uses the one loaded from the file.
  remove_vromfs(fs);
  tmpmem->free(fs);

  fs = mount(dump_text(false, 3));
  ASSERT_TRUE(load_shaders_bindump("dorovi/game", 9));
  EXPECT_EQ(m->getProps().sclass, shBinDump.findShaderClass("gui"));
  // The same class name now resolves to another address, which proves that the material moved to
  // the image's dump.
  EXPECT_NE(m->getProps().sclass, old_class);
  remove_vromfs(fs);
  tmpmem->free(fs);
}
