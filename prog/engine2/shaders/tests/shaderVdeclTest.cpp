// Vertex declarations of shader channels over the recording fake driver.
#include <shaders/shaderVdecl.h>

#include <3d/drv3d.h>
#include <3d/drv3dVdecl.h>

#include <testSupport/assertRecorder.h>
#include <testSupport/fakeDrv3d.h>
#include <testSupport/fatalRecorder.h>
#include <testSupport/logRecorder.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testsupport::AssertRecorder;
using testsupport::FatalRecorder;
using testsupport::LogRecorder;
using Calls = std::vector<std::string>;

namespace
{
class ShaderVdecl : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // The declaration list is global. It is emptied before the fake driver is reset, so that
    // neither old entries nor the calls that release them reach the test.
    close_vdecl();
    fake_d3d::reset();
  }
  void TearDown() override { close_vdecl(); }
};

// Returns the words in a std::vector, which gtest can compare and print.
std::vector<unsigned long> vsd_of(std::vector<CompiledShaderChannelId> ch)
{
  Tab<unsigned long> out(tmpmem);
  dynrender::convert_channels_to_vsd(ch.data(), (int)ch.size(), out);
  return std::vector<unsigned long>(out.begin(), out.end());
}
} // namespace

TEST_F(ShaderVdecl, StridesAndRegisters)
{
  const CompiledShaderChannelId pc[] = {{SCTYPE_FLOAT3, SCUSAGE_POS, 0}, {SCTYPE_E3DCOLOR, SCUSAGE_VCOL, 0}};
  // 12 bytes for FLOAT3 and 4 for the colour. A null list gives -1, an empty one 0.
  EXPECT_EQ(dynrender::getStride(pc, 2), 16);
  EXPECT_EQ(dynrender::getStride(nullptr, 2), -1);
  EXPECT_EQ(dynrender::getStride(pc, 0), 0);
  const CompiledShaderChannelId all[] = {{SCTYPE_FLOAT1, 0, 0}, {SCTYPE_FLOAT4, 0, 0}, {SCTYPE_SHORT4N, 0, 0},
                                         {SCTYPE_HALF2, 0, 0},  {SCTYPE_UDEC3, 0, 0},  {0x80000, 0, 0}};
  // The last type, 0x80000, is unknown and adds nothing to the sum, which stays 36.
  EXPECT_EQ(dynrender::getStride(all, 6), 4 + 16 + 8 + 4 + 4);

  struct
  {
    int usage, index;
    // Registers do not simply follow the index. For usage 3, indices 0 and 7 give 7 and 14, but 8
    // gives 18 and 14 gives 24, since 15 and 16 already belong to other usages.
    unsigned long reg;
  } regs[] = {{0, 0, 0}, {0, 1, 15}, {1, 0, 3}, {1, 2, 16}, {2, 0, 5}, {2, 1, 6}, {3, 0, 7}, {3, 7, 14}, {3, 8, 18}, {3, 14, 24}};
  // One channel makes three words: the stream, the register word with the type from bit 16 up and
  // the register in the low bits, and the end mark. Usage 3, index 7 gives 0x4001000E.
  for (auto &r : regs)
    EXPECT_EQ(vsd_of({{SCTYPE_FLOAT2, r.usage, r.index}}),
              (std::vector<unsigned long>{0x20000000ul, 0x40000000ul | r.reg | 0x10000ul, 0xFFFFFFFFul}))
        << r.usage << "," << r.index;

  // The first two cases lie just past the accepted range: index 15 after 14 and usage 4 after 3.
  // The third is the type that getStride passed over silently.
  FatalRecorder fatals;
  vsd_of({{SCTYPE_FLOAT2, 3, 15}});
  vsd_of({{SCTYPE_FLOAT2, 4, 0}});
  vsd_of({{0x80000, 0, 0}});
  EXPECT_EQ(fatals.messages(),
            (Calls{"unknown shader channel 3,15", "unknown shader channel 4,0", "unknown shader channel type 524288"}));
}

TEST_F(ShaderVdecl, EqualListsShareOneDriverDeclaration)
{
  const CompiledShaderChannelId a[] = {{SCTYPE_FLOAT3, SCUSAGE_POS, 0}, {SCTYPE_FLOAT2, SCUSAGE_TC, 0}};
  // A separate array with the same contents, so sharing has to come from comparing the channels
  // and not their address.
  const CompiledShaderChannelId b[] = {{SCTYPE_FLOAT3, SCUSAGE_POS, 0}, {SCTYPE_FLOAT2, SCUSAGE_TC, 0}};
  const int ia = add_shader_vdecl(a, 2), ib = add_shader_vdecl(b, 2);
  EXPECT_EQ(ia, ib);
  // Two kinds of number are in play: add_shader_vdecl returns an index into shadervdecl,
  // dynrender::addShaderVdecl the driver's id stored in that entry.
  const int id = shadervdecl[ia].vdecl;
  EXPECT_GE(id, 0);
  EXPECT_EQ(dynrender::addShaderVdecl(a, 2, 0), id);
  EXPECT_EQ(fake_d3d::calls, Calls{"create_vdecl(20000000 40020000 40010007 ffffffff) -> " + std::to_string(id)});

  // Extra words go before the end; an empty append is the same declaration.
  const unsigned long extra[] = {VSD_STREAM(1), VSD_REG(VSDR_TEXC0 + 1, VSDT_FLOAT4)};
  const int ext = dynrender::addShaderVdecl(a, 2, 0, make_slice(extra, 2));
  EXPECT_NE(ext, id);
  EXPECT_EQ(append_vsd_to_vdecl(GenSlice<const unsigned long>(), id), id);
  EXPECT_EQ(append_vsd_to_vdecl(make_slice(extra, 2), id), ext);
  const unsigned long whole[] = {0x20000000ul, 0x40020000ul, 0x40010007ul, VSD_END};
  EXPECT_EQ(dynrender::add_shader_vdecl_from_vsd(make_slice(whole, 4)), id);
  // Two driver calls in all: one for the plain list and one for the extended list. Every other
  // request so far found an existing entry.
  EXPECT_EQ(fake_d3d::calls.size(), 2u);

  // A long append is built off the stack.
  std::vector<unsigned long> many(70, VSD_REG(VSDR_TEXC0 + 2, VSDT_FLOAT1));
  const int big = append_vsd_to_vdecl(make_slice((const unsigned long *)many.data(), 70), id);
  EXPECT_GE(big, 0);
  // The end mark of the base is dropped before the append and written once at the end: 3 + 70 + 1
  // = 74 words.
  EXPECT_EQ(shadervdecl.back().vsdsize, 3 + 70 + 1);

  AssertRecorder asserts;
  EXPECT_EQ(append_vsd_to_vdecl(GenSlice<const unsigned long>(), 9999), -1);
  EXPECT_EQ(asserts.conds(), Calls{"vdecl_no < (unsigned int)shadervdecl.count()"});

  LogRecorder log;
  const int n = (int)shadervdecl.size();
  close_vdecl();
  EXPECT_TRUE(log.hasText("close_vdecl " + std::to_string(n)));
  EXPECT_EQ(shadervdecl.size(), 0);
  fake_d3d::reset();
  add_shader_vdecl(a, 2);
  ASSERT_EQ(fake_d3d::calls.size(), 1u); // made anew
  EXPECT_EQ(fake_d3d::calls[0].rfind("create_vdecl(", 0), 0u);
}

TEST_F(ShaderVdecl, DriverFailureIsFatalUnlessAResetIsForced)
{
  const CompiledShaderChannelId a[] = {{SCTYPE_FLOAT4, SCUSAGE_POS, 0}};
  {
    FatalRecorder fatals;
    fake_d3d::fail_next("create_vdecl");
    // The entry is added even though the driver call failed, with -1 in place of a driver id.
    EXPECT_EQ(shadervdecl[add_shader_vdecl(a, 1)].vdecl, -1);
    EXPECT_EQ(fatals.messages(), Calls{"Driver3d error:\nfake failure of create_vdecl"});
  }
  // Without this the same list would be found in the table and the driver would not be asked
  // again, leaving the second failure untested.
  close_vdecl();
  zarvo_d3d_force_driver_reset = true;
  LogRecorder log;
  FatalRecorder fatals;
  fake_d3d::fail_next("create_vdecl");
  const int idx = add_shader_vdecl(a, 1);
  // The flag is global, so it is lowered right after the call it is meant for.
  zarvo_d3d_force_driver_reset = false;
  EXPECT_EQ(shadervdecl[idx].vdecl, -1); // kept with no driver declaration
  EXPECT_TRUE(fatals.empty());
  EXPECT_TRUE(log.hasText("Driver3d error:\nfake failure of create_vdecl (device reset)"));
  // An entry without a driver declaration is still found by its channels, and no second one is
  // added.
  EXPECT_EQ(add_shader_vdecl(a, 1), idx);
}
