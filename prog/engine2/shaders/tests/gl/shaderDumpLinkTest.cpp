// A dump from the test kit's builder, with every GLSL program of the kit, on
// the real driver under the fixture's Xvfb: loaded by level from a mounted
// image through the driver's file name, every pass of every code gets its
// declaration from its channels, and each vertex and fragment program pair
// links with no driver complaint. A pair whose stages do not match (a dump
// of programs written by the test) is the control: the driver refuses it.
#include <gtest/gtest.h> // before Xlib, whose macros clash with it

#include <3d/drv3d.h>
#include <ioSys/virtualRomFs.h>
#include <memory/memAlloc.h>
#include <osApiWrappers/localConv.h>
#include <shaders/shaderBinDump.h>
#include <shaders/shaderVdecl.h>
#include <testSupport/driverWindow.h>
#include <testSupport/logRecorder.h>
#include <testSupport/shaderDumpBuilder.h>
#include <testSupport/tempDir.h>

#include <dlfcn.h>
#include <link.h>
#include <string.h>

namespace
{
// Three classes over the kit's five programs in all three blob forms.
const char *const DUMP = R"(kind:t="dmpZ"
maxRegSize:i=32
global { name:t="viewportRect"; type:t="color4"; value:p4=0.0025,-0.0033,-1,1; }
global { name:t="fontTex"; type:t="texture"; }
stcode { name:t="gui"; op:t="GET_GVEC 0 viewportRect"; op:t="VPR_CONST 0 0"; op:t="GET_GTEX 4 fontTex"; op:t="TEXTURE 0 4"; }
stcode { name:t="solid"; op:t="GLOBTM 0"; op:t="IMM_VEC 4 1 1 1 1"; op:t="FSH_CONST 2 4"; }
vprog { name:t="gui"; file:t="guiDefault.vert"; }
vprog { name:t="solid"; file:t="solid.vert"; form:t="plain"; }
fshader { name:t="gui"; file:t="guiDefault.frag"; form:t="headed"; }
fshader { name:t="font"; file:t="font.frag"; }
fshader { name:t="solid"; file:t="solid.frag"; }
class {
  name:t="font"
  shref { name:t="main"; vprog:t="gui"; fshader:t="font"; stcode:t="gui"; }
  code {
    pass { rpass:t="main"; }
    channel { usage:t="pos"; type:t="float2"; }
    channel { usage:t="vcol"; type:t="e3dcolor"; }
    channel { usage:t="tc"; type:t="float2"; }
  }
}
class {
  name:t="gui_default"
  shref { name:t="main"; vprog:t="gui"; fshader:t="gui"; stcode:t="gui"; }
  code {
    pass { rpass:t="main"; }
    channel { usage:t="pos"; type:t="float2"; }
    channel { usage:t="vcol"; type:t="e3dcolor"; }
    channel { usage:t="tc"; type:t="float2"; }
  }
  code {
    pass { rpass:t="main"; }
    channel { usage:t="pos"; type:t="float3"; }
    channel { usage:t="vcol"; type:t="e3dcolor"; }
    channel { usage:t="tc"; type:t="short2"; }
  }
}
class {
  name:t="solid"
  shref { name:t="main"; vprog:t="solid"; fshader:t="solid"; stcode:t="solid"; }
  code { pass { rpass:t="main"; } channel { usage:t="pos"; type:t="float3"; } channel { usage:t="vcol"; type:t="e3dcolor"; } }
}
block { name:t="!frame"; layerMask:i=3; layerValue:i=0; }
block { name:t="!obj"; layerMask:i=0x30; layerValue:i=0; }
block { name:t="!scene"; layerMask:i=0xC; layerValue:i=0; }
)";

struct ShaderDumpLink : testsupport::DriverWindowTest
{
  ShaderDumpLink() : DriverWindowTest("shader dump link test") {}
  void TearDown() override
  {
    close_vdecl();
    DriverWindowTest::TearDown();
  }
};
} // namespace

namespace
{
// Links the programs of every pass; the number linked, and for each failure its error.
int link_all(const ScriptedShadersBinDump &dump, std::vector<std::string> &failures)
{
  int linked = 0;
  for (const shaderbindump::ShaderClass &cls : dump.classes)
    for (const shaderbindump::ShaderCode &code : cls.code)
    {
      std::vector<CompiledShaderChannelId> ch;
      for (const shaderbindump::ShaderChannelId &c : code.channel) ch.push_back({c.t, c.vbu, c.vbui});
      const int vdecl = dynrender::addShaderVdecl(ch.data(), (int)ch.size(), -1);
      EXPECT_GE(vdecl, 0) << d3d::get_last_error();
      for (const shaderbindump::ShaderCode::Pass &pass : code.passes)
        for (const auto &rp : pass.rpass)
        {
          if (!rp.p) continue;
          const shaderbindump::ShaderCode::ShRef &ref = *rp.p;
          testsupport::LogRecorder log({LOGLEVEL_ERR});
          const int vs = d3d::create_vertex_shader((const uint32_t *)dump.vprogs[ref.vprId].data);
          const int ps = d3d::create_pixel_shader((const uint32_t *)dump.fshaders[ref.fshId].data);
          EXPECT_GE(vs, 0) << cls.name.p << ": " << d3d::get_last_error();
          EXPECT_GE(ps, 0) << cls.name.p << ": " << d3d::get_last_error();
          const int prog = vs >= 0 && ps >= 0 ? d3d::create_program(vs, ps, vdecl) : -1;
          if (prog < 0)
            failures.push_back(std::string(cls.name.p) + ": " + d3d::get_last_error());
          else
          {
            // Every uniform maps to a register or sampler: the driver logs nothing.
            EXPECT_TRUE(log.empty()) << cls.name.p << ": " << log.lines()[0].text;
            EXPECT_TRUE(d3d::set_program(prog));
            EXPECT_TRUE(d3d::set_program(-1));
            linked++;
            d3d::delete_program(prog);
          }
          d3d::delete_vertex_shader(vs);
          d3d::delete_pixel_shader(ps);
        }
    }
  return linked;
}
} // namespace

TEST_F(ShaderDumpLink, TheRealDriverLinksEveryProgramOfABuilderDump)
{
  zd_init_local_conv();
  testsupport::ShaderDumpBuilder builder;
  testsupport::Bytes image;
  ASSERT_TRUE(builder.buildImage(DUMP, "dorovi/game", "ps41", image)) << builder.error();
  VirtualRomFsData *fs =
      load_vromfs_dump_from_mem(GenSlice<const char>((const char *)image.data(), (int64_t)image.size()), tmpmem);
  ASSERT_NE(fs, nullptr);
  add_vromfs(fs);
  ScriptedShadersBinDump dump;
  ASSERT_TRUE(load_shaders_bindump("dorovi/game", 9, dump)); // "GL33" names dorovi/gameGL.ps41.shdump.bin
  ASSERT_EQ(dump.classes.size(), 3);
  std::vector<std::string> failures;
  EXPECT_EQ(link_all(dump, failures), 4);
  EXPECT_TRUE(failures.empty()) << failures[0];
  dump.clear();
  remove_vromfs(fs);
  tmpmem->free(fs);

  // The control: a fragment program reading its colour as another type than the vertex program writes it.
  testsupport::TempDir dir;
  dir.put("solid.vert", testsupport::read_file(testsupport::ShaderDumpBuilder::glsl_dir() + "/solid.vert"));
  dir.put("mismatch.frag",
          "#version 150\nin vec3 v_color;\nout vec4 xlat_oCol0;\nvoid main() { xlat_oCol0 = vec4(v_color, 1.0); }\n");
  testsupport::Bytes plain;
  testsupport::ShaderDumpBuilder other({testsupport::DumpBreak::None, dir.path});
  ASSERT_TRUE(other.build(R"(vprog { name:t="v"; file:t="solid.vert"; }
fshader { name:t="f"; file:t="mismatch.frag"; }
class {
  name:t="mismatch"
  shref { name:t="main"; vprog:t="v"; fshader:t="f"; }
  code { pass { rpass:t="main"; } channel { usage:t="pos"; type:t="float3"; } channel { usage:t="vcol"; type:t="e3dcolor"; } }
}
)",
                          plain))
      << other.error();
  ASSERT_TRUE(dump.loadData(plain.data(), (int)plain.size(), true));
  failures.clear();
  EXPECT_EQ(link_all(dump, failures), 0);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].find("program link error"), std::string::npos) << failures[0];
  dump.clear();
}
